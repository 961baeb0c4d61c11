/*
 * Holds the instrument's settings in a private processor, Shadow, whose InstrumentState does the
 * real work without producing sound. The caller starts with takeState, so that settings nobody
 * touches keep the plug-in's own values, then layers a preset, a factory sound, single parameters
 * and the MIDI input on top. Where two steps touch the same setting, the later one wins. At the
 * end getStateDocument turns the result into the XML that goes back to the plug-in.
 */
#include "tools/render/SoundSettings.h"

#include "plugin/InstrumentState.h"
#include "presets/FactorySounds.h"
#include "presets/GuitarPresets.h"

namespace corvella::render
{

/** The instrument's state on a processor that never plays. */
class InstrumentSettings::Shadow final : public juce::AudioProcessor
{
public:
    // The state is constructed on a processor, which is the reason this class exists; the
    // overrides below are the least that juce::AudioProcessor demands.
    Shadow()
        : state (*this)
    {
    }

    const juce::String getName() const override { return "Kalvo Corvella"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.clear(); }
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
    void getStateInformation (juce::MemoryBlock& destData) override { state.save (destData); }
    void setStateInformation (const void* data, int sizeInBytes) override { state.restore (data, sizeInBytes); }

    InstrumentState state;
};

InstrumentSettings::InstrumentSettings()
    : shadow (std::make_unique<Shadow>())
{
}

// Defined here, where Shadow is a complete type: the unique_ptr could not delete it from the
// header.
InstrumentSettings::~InstrumentSettings() = default;

juce::Result InstrumentSettings::takeState (const juce::XmlElement& document)
{
    juce::MemoryBlock bytes;
    // restore() reads the binary form a host hands over, so the XML is wrapped in it first;
    // setStateInformation above goes through the same call.
    juce::AudioProcessor::copyXmlToBinary (document, bytes);
    if (!shadow->state.restore (bytes.getData(), (int)bytes.getSize()))
        return juce::Result::fail ("The plug-in's state is not a Kalvo Corvella state.");
    return juce::Result::ok();
}

juce::Result InstrumentSettings::loadPreset (const juce::File& preset)
{
    // The file's path goes in front of the store's message, which makes clear which preset failed.
    if (auto loaded = shadow->state.getPresets().loadPreset (preset); loaded.failed())
        return juce::Result::fail (preset.getFullPathName() + ": " + loaded.getErrorMessage());
    return juce::Result::ok();
}

juce::StringArray InstrumentSettings::factorySounds()
{
    return factorySoundNames();
}

juce::Result InstrumentSettings::applyFactorySound (const juce::String& nameOrNumber)
{
    const auto names = factorySoundNames();
    const auto wanted = nameOrNumber.trim();
    // Names are tried first, ignoring letter case; only then is a text of one to three digits read
    // as a number. With 20 sounds, "19" picks the last one and "20" is unknown. The length limit
    // keeps the conversion far from integer overflow.
    int index = names.indexOf (wanted, true);
    if (index < 0 && wanted.isNotEmpty() && wanted.containsOnly ("0123456789") && wanted.length() <= 3)
        index = wanted.getIntValue() < names.size() ? wanted.getIntValue() : -1;
    if (index < 0)
        return juce::Result::fail ("Unknown sound \"" + wanted +
                                   "\"; the factory sounds are: " + names.joinIntoString (", ") +
                                   " (or their numbers 0-" + juce::String (names.size() - 1) + ").");
    shadow->state.getPresets().applyFactorySound (index);
    // The list's own spelling is kept, not what the user typed. loadPreset leaves this name alone.
    soundName = names[index];
    return juce::Result::ok();
}

juce::Result InstrumentSettings::setParameter (const juce::String& id, float value)
{
    // Looked up first so that a mistyped ID comes back as an error before the parameter access is
    // asked to set it.
    if (shadow->state.getParameterTree().getParameter (id) == nullptr)
        return juce::Result::fail ("The instrument has no parameter " + id + ".");
    shadow->state.getPresets().parameterAccess().set (id, value);
    return juce::Result::ok();
}

void InstrumentSettings::setMidiInput (const MidiInput& input)
{
    shadow->state.setMidiInput (input);
}

std::unique_ptr<juce::XmlElement> InstrumentSettings::getStateDocument()
{
    return shadow->state.document().createXml();
}

} // namespace corvella::render
