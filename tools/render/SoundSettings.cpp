#include "tools/render/SoundSettings.h"

#include "plugin/ParameterLayout.h"
#include "presets/FactorySounds.h"
#include "presets/GuitarPresets.h"

namespace corvella::render
{

/** A parameter tree of the instrument's layout with its preset store; it never plays. */
class InstrumentSettings::Shadow final : public juce::AudioProcessor
{
public:
    Shadow()
        : tree (*this, nullptr, stateType, createParameterLayout())
        , presets (tree, ".kcorvella", factorySoundNames())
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

    void getStateInformation (juce::MemoryBlock& destData) override
    {
        presets.writeState (destData, fxPage, performancePage);
    }

    void setStateInformation (const void* data, int sizeInBytes) override
    {
        if (auto restored = presets.readState (data, sizeInBytes))
        {
            fxPage = restored->fxPage;
            performancePage = restored->performancePage;
            tree.replaceState (restored->tree);
            presets.restoreIdentity (restored->tree);
            accepted = true;
        }
    }

    juce::AudioProcessorValueTreeState tree;
    GuitarPresets presets;
    int fxPage = 0;
    int performancePage = 0;
    bool accepted = false;
};

InstrumentSettings::InstrumentSettings()
    : shadow (std::make_unique<Shadow>())
{
}

InstrumentSettings::~InstrumentSettings() = default;

juce::Result InstrumentSettings::takeState (const juce::XmlElement& document)
{
    juce::MemoryBlock bytes;
    juce::AudioProcessor::copyXmlToBinary (document, bytes);
    shadow->accepted = false;
    shadow->setStateInformation (bytes.getData(), (int)bytes.getSize());
    if (!shadow->accepted)
        return juce::Result::fail ("The plug-in's state is not a Kalvo Corvella state.");
    return juce::Result::ok();
}

juce::Result InstrumentSettings::loadPreset (const juce::File& preset)
{
    if (auto loaded = shadow->presets.loadPreset (preset); loaded.failed())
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
    int index = names.indexOf (wanted, true);
    if (index < 0 && wanted.isNotEmpty() && wanted.containsOnly ("0123456789") && wanted.length() <= 3)
        index = wanted.getIntValue() < names.size() ? wanted.getIntValue() : -1;
    if (index < 0)
        return juce::Result::fail ("Unknown sound \"" + wanted +
                                   "\"; the factory sounds are: " + names.joinIntoString (", ") +
                                   " (or their numbers 0-" + juce::String (names.size() - 1) + ").");
    shadow->presets.applyFactorySound (index);
    soundName = names[index];
    return juce::Result::ok();
}

juce::Result InstrumentSettings::setParameter (const juce::String& id, float value)
{
    if (shadow->tree.getParameter (id) == nullptr)
        return juce::Result::fail ("The instrument has no parameter " + id + ".");
    shadow->presets.parameterAccess().set (id, value);
    return juce::Result::ok();
}

std::unique_ptr<juce::XmlElement> InstrumentSettings::getStateDocument()
{
    return shadow->presets.createStateDocument (shadow->fxPage, shadow->performancePage).createXml();
}

} // namespace corvella::render
