#pragma once

#include "plugin/InstrumentState.h"
#include "presets/GuitarPresets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace corvella::test
{
/** A minimal instrument around the instrument state the processor holds: the real parameter layout, preset store,
    pages, callback lock and reset request, without engine or effects. */
class PresetTestInstrument : public juce::AudioProcessor
{
public:
    explicit PresetTestInstrument (const juce::File& presetsFolder,
                                   const params::Table& table = params::instrumentTable());
    ~PresetTestInstrument() override;

    std::atomic<bool> resetRequested{false};
    InstrumentState state;
    juce::AudioProcessorValueTreeState& parameters;
    GuitarPresets* const presets;
    int hostNotifications = 0;

    /** Sets a parameter in its own units as a host gesture. */
    void set (const juce::String& id, float value);
    /** A parameter's live value in its own units. */
    float get (const juce::String& id) const;

    const juce::String getName() const override { return "Kalvo Corvella"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

private:
    /** Counts the host notifications about state that is not a parameter. */
    struct HostListener : juce::AudioProcessorListener
    {
        explicit HostListener (PresetTestInstrument& o)
            : owner (o)
        {
        }
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.nonParameterStateChanged)
                ++owner.hostNotifications;
        }
        PresetTestInstrument& owner;
    };
    HostListener listener{*this};
};

/** A fresh folder under the system's temporary folder, removed with everything in it afterwards. */
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    const juce::File& get() const noexcept { return folder; }
    juce::File child (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
};

/** The parameter IDs of the layout in order. */
juce::StringArray parameterIds (const juce::AudioProcessorValueTreeState& tree);

/** Writes bytes to a file, replacing it. */
void writeBytes (const juce::File& file, const void* data, size_t size);
void writeText (const juce::File& file, const juce::String& text);

/** A bare state document with every parameter at its default (as text) and "schema" 4. */
juce::String defaultStateText (const juce::AudioProcessorValueTreeState& tree, int schema = 4);

/** The document with the PARAM line of `id` replaced by `line` (an empty line removes the parameter). */
juce::String withParam (const juce::String& document, const juce::String& id, const juce::String& line);

/** A state document as a host hands it over: "VC2!", the length, the UTF-8 text and a terminating zero. */
juce::MemoryBlock hostStateData (const juce::String& xmlText);

/** The same document inside the preset envelope. */
juce::String envelopeText (const juce::String& name, const juce::String& stateText);
} // namespace corvella::test
