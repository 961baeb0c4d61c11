#pragma once

#include "params/ParameterTable.h"
#include "plugin/MidiInput.h"
#include "presets/GuitarPresets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

namespace corvella
{
/**
    Everything of one instrument that a project or a preset keeps: the parameter tree, the two editor pages and
    the preset store with the identity of the current sound, and (in the project only) how MIDI channels are read. The processor, the renderer's host-side settings and
    the preset tests each hold one, so the state is written, read and checked the same way everywhere.

    Threads: the pages are atomic (any thread); save and restore run on whatever thread the host uses for state;
    everything else is message thread.
*/
class InstrumentState final : public PresetStateOwner
{
public:
    /** Pages of the effects panel (effect indices 0...6) and of the performance card (0 playing, 1 tuning). */
    static constexpr int numFxPages = 7;
    static constexpr int numPerformancePages = 2;
    /** Preset file extension. */
    static constexpr const char* presetExtension = ".kcorvella";

    /** processor: the processor the parameters are published on (its name names the product, its callback lock
        guards a restore, its host hears about changes). presetFolder: empty selects the default folder under the
        user's application data. table: the parameters. whileRestoring: called under the callback lock right after
        a restored state has replaced the tree (the processor asks for a reset there). */
    InstrumentState (juce::AudioProcessor& processor, const juce::String& presetFolder = {},
                     const params::Table& table = params::instrumentTable(), std::function<void()> whileRestoring = {});
    ~InstrumentState() override;

    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameters; }
    const juce::AudioProcessorValueTreeState& getParameterTree() const noexcept { return parameters; }
    GuitarPresets& getPresets() noexcept { return presets; }
    const GuitarPresets& getPresets() const noexcept { return presets; }

    /** Effect page 0...6 and performance page 0...1; setting clamps. */
    int getFxPage() const noexcept { return fxPage.load (std::memory_order_relaxed); }
    void setFxPage (int page) noexcept;
    int getPerformancePage() const noexcept { return performancePage.load (std::memory_order_relaxed); }
    void setPerformancePage (int page) noexcept;

    /** How MIDI channels are read (any thread). Setting it tells the host that the project changed. */
    MidiInput getMidiInput() const noexcept { return MidiInput::unpack (getMidiInputWord()); }
    /** The same, packed (MidiInput::pack): what the audio thread compares block by block. */
    int32_t getMidiInputWord() const noexcept { return midiInput.load (std::memory_order_acquire); }
    void setMidiInput (const MidiInput& input);

    /** The state document as it is now (every parameter, the pages, the identity, and the MIDI input when it is
        not the standard one). */
    juce::ValueTree document();
    /** The document in the host wrapper, as getStateInformation gives it. */
    void save (juce::MemoryBlock& destData);
    /** Restores host data: false, changing nothing, for data that is not this instrument's state. The MIDI input
        comes from the data too (the standard one when the data has none, as every older project). */
    bool restore (const void* data, int sizeInBytes);

private:
    // Sound presets keep the sound, not the player's rig: they are written without the MIDI input, and loading one
    // leaves it as it is.
    void saveState (juce::MemoryBlock& destData) override;
    void restoreState (const void* data, int sizeInBytes) override { restore (data, sizeInBytes, false); }
    bool restore (const void* data, int sizeInBytes, bool withMidiInput);
    void stateChangedBesideParameters() override;

    juce::AudioProcessor& processor;
    std::function<void()> onRestore;
    std::atomic<int> fxPage{0};
    std::atomic<int> performancePage{0};
    std::atomic<int32_t> midiInput{MidiInput{}.pack()};
    juce::AudioProcessorValueTreeState parameters;
    GuitarPresets presets;

    JUCE_DECLARE_NON_COPYABLE (InstrumentState)
};
} // namespace corvella
