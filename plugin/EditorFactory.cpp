/*
 * Keeps one factory pointer, shared by all processors, in an atomic; creating an editor calls it,
 * or gives null while none is set.
 */
#include "plugin/EditorFactory.h"

#include <atomic>

namespace corvella
{
namespace
{
std::atomic<EditorFactory> installed{nullptr};
} // namespace

void setEditorFactory (EditorFactory factory) noexcept
{
    installed.store (factory);
}

juce::AudioProcessorEditor* createInstrumentEditor (CorvellaProcessor& processor)
{
    const auto factory = installed.load();
    return factory != nullptr ? factory (processor) : nullptr;
}
} // namespace corvella
