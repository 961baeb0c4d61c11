/*
 * Saves and restores one instrument's state by two routes. Host saves go through document(), which
 * adds the MIDI input to what the preset store writes, while preset saves go through saveState and
 * leave it out. Both restores meet in the three-argument restore, where a flag decides whether the
 * MIDI input is taken from the data.
 */
#include "plugin/InstrumentState.h"

#include "plugin/ParameterLayout.h"
#include "presets/FactorySounds.h"
#include "presets/StateFormat.h"

namespace corvella
{
// presets is built from parameters, so parameters must stay declared before it: members initialise
// in declaration order, not in the order listed here.
InstrumentState::InstrumentState (juce::AudioProcessor& owner, const juce::String& presetFolder,
                                  const params::Table& table, std::function<void()> whileRestoring)
    : processor (owner)
    , onRestore (std::move (whileRestoring))
    , parameters (owner, nullptr, stateType, createParameterLayout (table))
    , presets (parameters, *this, owner.getName(), presetExtension, factorySoundNames(), table, presetFolder)
{
}

InstrumentState::~InstrumentState() = default;

void InstrumentState::setFxPage (int page) noexcept
{
    // Both limits are inclusive: page 9 becomes 6 and page -1 becomes 0.
    fxPage.store (juce::jlimit (0, numFxPages - 1, page));
}

void InstrumentState::setPerformancePage (int page) noexcept
{
    performancePage.store (juce::jlimit (0, numPerformancePages - 1, page));
}

void InstrumentState::setMidiInput (const MidiInput& input)
{
    const auto word = input.pack();
    // exchange returns the previous word, so setting an equal value again does not notify the
    // host.
    if (midiInput.exchange (word, std::memory_order_acq_rel) != word)
        stateChangedBesideParameters();
}

juce::ValueTree InstrumentState::document()
{
    auto state = presets.createStateDocument (getFxPage(), getPerformancePage());
    // toXml gives null for the standard layout, and then no element is appended.
    if (const auto input = getMidiInput().toXml())
        state.appendChild (juce::ValueTree::fromXml (*input), nullptr);
    return state;
}

void InstrumentState::save (juce::MemoryBlock& destData)
{
    if (auto xml = document().createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}

void InstrumentState::saveState (juce::MemoryBlock& destData)
{
    presets.writeState (destData, getFxPage(), getPerformancePage());
}

bool InstrumentState::restore (const void* data, int sizeInBytes)
{
    return restore (data, sizeInBytes, true);
}

bool InstrumentState::restore (const void* data, int sizeInBytes, bool withMidiInput)
{
    auto restored = presets.readState (data, sizeInBytes);
    // This check comes before the first store, so rejected data leaves pages, MIDI input and
    // parameters untouched.
    if (!restored.has_value())
        return false;
    if (withMidiInput)
    {
        // The element the preset store leaves out, from the document it has read and checked.
        const auto element = restored->document.getChildWithName (MidiInput::xmlTag);
        // Without the element fromXml receives null and returns the standard layout, so the
        // previous setting is replaced rather than kept.
        const auto xml = element.isValid() ? element.createXml() : nullptr;
        midiInput.store (MidiInput::fromXml (xml.get()).pack(), std::memory_order_release);
    }

    setFxPage (restored->fxPage);
    setPerformancePage (restored->performancePage);
    {
        // The wrapper holds this lock around every block: a block never sees a half-replaced state.
        const juce::ScopedLock lock (processor.getCallbackLock());
        parameters.replaceState (restored->tree);
        if (onRestore)
            onRestore();
    }
    presets.restoreIdentity (restored->tree);
    return true;
}

void InstrumentState::stateChangedBesideParameters()
{
    processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
}
} // namespace corvella
