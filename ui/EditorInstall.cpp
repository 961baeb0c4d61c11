/*
 * Registers a function that builds a heap-allocated CorvellaEditor for whichever processor it is
 * given, through setEditorFactory.
 */
#include "ui/EditorInstall.h"

#include "plugin/EditorFactory.h"
#include "ui/CorvellaEditor.h"

namespace corvella
{
namespace
{
juce::AudioProcessorEditor* makeEditor (CorvellaProcessor& processor)
{
    return new CorvellaEditor (processor);
}
} // namespace

void installEditorFactory() noexcept
{
    setEditorFactory (&makeEditor);
}
} // namespace corvella
