/*
 * Checks that a saved state brings back parameter values, pages and preset identity without loss.
 * The first test does this directly between two processors. The second does it through the built
 * VST3 module loaded in a host, where pages and identity can be reached only inside the saved
 * state. For that, splitHostState unpacks the host's state down to the instrument's own document
 * and joinHostState packs an edited document up again. Both tests start from randomNormalised,
 * whose values are already legal, so they can be compared exactly.
 */
#include "plugin/CorvellaProcessor.h"
#include "presets/GuitarPresets.h"
#include "tests/plugin/ExpectedParameters.h"
#include "tests/support/PluginHost.h"

#include <gtest/gtest.h>

#include <random>

namespace corvella::test
{
namespace
{
/** A random legal value for every parameter (choices, ints and switches whole), as normalised values. */
std::vector<float> randomNormalised (const juce::Array<juce::AudioProcessorParameter*>& parameters, unsigned seed)
{
    // One number is drawn per parameter in list order, so the same seed and list give the same
    // values.
    std::mt19937 random (seed);
    std::vector<float> values;
    for (auto* p : parameters)
    {
        auto value = std::uniform_real_distribution<float> (0.0f, 1.0f) (random);
        // Going to the real value and back snaps to a legal step. For a switch, 0.7 becomes 1 and
        // is stored as 1.0.
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            value = ranged->convertTo0to1 (ranged->convertFrom0to1 (value));
        else if (p->isDiscrete() && p->getNumSteps() > 1)
            value = std::round (value * static_cast<float> (p->getNumSteps() - 1)) /
                    static_cast<float> (p->getNumSteps() - 1);
        values.push_back (value);
    }
    return values;
}

// Takes the base class, so it serves both the processor and the hosted module.
juce::MemoryBlock stateOf (juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

TEST (PresetsHostRoundTrip, ProcessorRestoresEveryValuePagesAndIdentityExactly)
{
    for (unsigned seed = 11; seed <= 13; ++seed)
    {
        SCOPED_TRACE (seed);
        CorvellaProcessor source;
        const auto normalised = randomNormalised (source.getParameters(), seed);
        for (int i = 0; i < source.getParameters().size(); ++i)
            source.getParameters()[i]->setValueNotifyingHost (normalised[static_cast<size_t> (i)]);
        // Seeds 11, 12 and 13 give pages 4, 5 and 6.
        source.setFxPage (static_cast<int> (seed % 7));
        source.setPerformancePage (1);

        PresetIdentity identity;
        identity.name = "Bridge";
        identity.file = "Bridge.kcorvella";
        // The baseline is read after the random values are set and in parameter order, so it
        // equals the current state. That is why the restored identity must report no edits at the
        // end.
        for (auto* p : source.getParameters())
            identity.baseline.push_back (
                source.getParameterValue (dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID()));
        source.getPresets().setIdentity (identity);

        const auto block = stateOf (source);
        CorvellaProcessor target;
        target.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

        for (auto* p : source.getParameters())
        {
            const auto id = dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID();
            // Exact comparison is intended: the values were already legal, so saving and loading
            // has nothing to round.
            EXPECT_EQ (target.getParameterValue (id), source.getParameterValue (id)) << id;
        }
        EXPECT_EQ (target.getFxPage(), source.getFxPage());
        EXPECT_EQ (target.getPerformancePage(), 1);
        const auto restored = target.getPresets().getIdentity();
        EXPECT_EQ (restored.identity.name, "Bridge");
        EXPECT_EQ (restored.identity.file, "Bridge.kcorvella");
        EXPECT_EQ (restored.identity.soundPreset, -1);
        // Holds only if both the values and the baseline came through, since a difference between
        // them would count as an edit.
        EXPECT_FALSE (restored.edited);
    }
}

/** The instrument's own document inside the host's VST3 state, and the bytes the wrapper keeps after it. */
struct ComponentState
{
    std::unique_ptr<juce::XmlElement> host;
    // Stays null if a step of the unpacking fails, so callers check it before using the rest. When
    // it is set, host is set too and has an IComponent child.
    std::unique_ptr<juce::XmlElement> document;
    juce::MemoryBlock trailer;
};

// Unpacks in three layers: the host's XML, the base64 text in its IComponent child, and the
// instrument's XML inside those bytes. A failure at one layer returns what was found so far.
ComponentState splitHostState (const juce::MemoryBlock& saved)
{
    ComponentState state;
    state.host = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
    if (state.host == nullptr)
        return state;
    auto* component = state.host->getChildByName ("IComponent");
    if (component == nullptr)
        return state;
    juce::MemoryBlock bytes;
    // At least 8 bytes are needed because the length is read from bytes 4 to 7 below.
    if (!bytes.fromBase64Encoding (component->getAllSubText()) || bytes.getSize() < 8)
        return state;
    state.document = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), static_cast<int> (bytes.getSize()));
    // Header, text and closing zero: a stored length of 100 makes 109 bytes, and whatever follows
    // belongs to the wrapper.
    const auto used =
        8 + static_cast<size_t> (juce::ByteOrder::littleEndianInt (static_cast<const char*> (bytes.getData()) + 4)) + 1;
    if (used < bytes.getSize())
        state.trailer.append (static_cast<const char*> (bytes.getData()) + used, bytes.getSize() - used);
    return state;
}

// The reverse of splitHostState. It needs a state whose document is not null.
juce::MemoryBlock joinHostState (const ComponentState& state)
{
    juce::MemoryBlock bytes;
    juce::AudioProcessor::copyXmlToBinary (*state.document, bytes);
    // The trailer goes after the freshly written document, whose length field already fits the
    // edited text.
    bytes.append (state.trailer.getData(), state.trailer.getSize());
    // Works on a copy, so the state passed in keeps its original host document.
    auto host = std::make_unique<juce::XmlElement> (*state.host);
    auto* component = host->getChildByName ("IComponent");
    // The old base64 text must go first, or the new text would be added after it.
    component->deleteAllTextElements();
    component->addTextElement (bytes.toBase64Encoding());
    juce::MemoryBlock saved;
    juce::AudioProcessor::copyXmlToBinary (*host, saved);
    return saved;
}

TEST (PresetsHostRoundTrip, BuiltModuleRestoresEveryValuePagesAndIdentity)
{
    auto source = loadBuiltVst3();
    ASSERT_NE (source.instance, nullptr) << source.error;
    // The wrapper appends its own MIDI controller parameters after the instrument's own.
    juce::Array<juce::AudioProcessorParameter*> parameters (source.instance->getParameters().getRawDataPointer(),
                                                            expectedParameterCount);
    const auto normalised = randomNormalised (parameters, 21);
    for (int i = 0; i < parameters.size(); ++i)
        parameters[i]->setValueNotifyingHost (normalised[static_cast<size_t> (i)]);

    // Pages and identity reach the module only through its state: write them into the document the host keeps.
    auto split = splitHostState (stateOf (*source.instance));
    ASSERT_NE (split.document, nullptr);
    ASSERT_EQ (split.document->getNumChildElements(), expectedParameterCount);
    // Takes the values as the text the module wrote, in the order of its entries, to serve as the
    // preset's baseline.
    juce::StringArray baseline;
    for (auto* child : split.document->getChildIterator())
        baseline.add (child->getStringAttribute ("value"));
    split.document->setAttribute ("fxPage", 4);
    split.document->setAttribute ("performancePage", 1);
    split.document->setAttribute ("userPresetName", "Chorus Take");
    split.document->setAttribute ("userPresetFile", "Chorus Take.kcorvella");
    split.document->setAttribute ("userPresetBaseline", baseline.joinIntoString (","));
    const auto crafted = joinHostState (split);
    // The edited state goes back into the source, so that the module itself holds the pages and
    // identity.
    source.instance->setStateInformation (crafted.getData(), static_cast<int> (crafted.getSize()));

    auto target = loadBuiltVst3();
    ASSERT_NE (target.instance, nullptr) << target.error;
    // Saved afresh from the source, so the target receives what the module wrote and not the
    // document edited above.
    const auto saved = stateOf (*source.instance);
    target.instance->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    auto& restoredParameters = target.instance->getParameters();
    // The list may be longer because of the wrapper's own parameters; the loop compares just the
    // leading ones.
    ASSERT_GE (restoredParameters.size(), parameters.size());
    for (int i = 0; i < parameters.size(); ++i)
        EXPECT_EQ (restoredParameters[i]->getValue(), parameters[i]->getValue()) << parameters[i]->getName (64);

    const auto before = splitHostState (saved);
    const auto after = splitHostState (stateOf (*target.instance));
    ASSERT_NE (before.document, nullptr);
    ASSERT_NE (after.document, nullptr);
    EXPECT_EQ (after.document->getStringAttribute ("fxPage"), "4");
    EXPECT_EQ (after.document->getStringAttribute ("performancePage"), "1");
    EXPECT_EQ (after.document->getStringAttribute ("userPresetName"), "Chorus Take");
    EXPECT_EQ (after.document->getStringAttribute ("userPresetFile"), "Chorus Take.kcorvella");
    EXPECT_EQ (after.document->getStringAttribute ("soundPreset"), "-1");
    ASSERT_EQ (after.document->getNumChildElements(), expectedParameterCount);
    for (int i = 0; i < expectedParameterCount; ++i)
    {
        const auto* a = before.document->getChildElement (i);
        const auto* b = after.document->getChildElement (i);
        EXPECT_EQ (b->getStringAttribute ("id"), a->getStringAttribute ("id"));
        // Compared as text: after the round trip the module must write the same characters again.
        EXPECT_EQ (b->getStringAttribute ("value"), a->getStringAttribute ("value")) << a->getStringAttribute ("id");
    }
    // The baseline survives as numbers equal to the values it was made from.
    juce::StringArray stored;
    stored.addTokens (after.document->getStringAttribute ("userPresetBaseline"), ",", "");
    ASSERT_EQ (stored.size(), expectedParameterCount);
    // The baseline may be written with different digits than the entries, so it is compared as
    // numbers, with an allowance of 0.0065 for a value of 6500.
    for (int i = 0; i < expectedParameterCount; ++i)
        EXPECT_NEAR (stored[i].getDoubleValue(), baseline[i].getDoubleValue(),
                     1e-6 * juce::jmax (1.0, std::abs (baseline[i].getDoubleValue())));
}
} // namespace
} // namespace corvella::test
