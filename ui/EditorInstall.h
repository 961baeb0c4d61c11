#pragma once

namespace corvella
{
/** Makes every processor open the instrument's own editor (CorvellaEditor). The plug-in and the editor tests
    call it once before they create processors. */
void installEditorFactory() noexcept;
} // namespace corvella
