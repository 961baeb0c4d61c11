/*
 * Checks how the processor writes its state and how it takes one back. Most tests set parameters
 * and pages on one processor, save it to a block, and hand that block or an edited copy to a
 * second processor whose values are then read. The edited copies come from editedState, which
 * opens the block as XML, and go back in through restore, which wraps the XML again before calling
 * setStateInformation. The last test adds audio: it calls prepareToPlay first, then runs
 * single-sample blocks to see that a restore empties the engine's queue.
 */
#include "plugin/CorvellaProcessor.h"
#include "plugin/ParameterLayout.h"
#include "tests/plugin/ExpectedParameters.h"
#include "tests/plugin/StateTestHelpers.h"

#include "engine/GuitarEngine.h"

#include <gtest/gtest.h>

namespace corvella::test
{
namespace
{
/** A saved state with the given parameters removed and attributes replaced. */
std::unique_ptr<juce::XmlElement> editedState (CorvellaProcessor& source, const juce::StringArray& dropIds,
                                               const juce::StringPairArray& attributes = {})
{
    const auto block = stateOf (source);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    // An id without an entry is skipped, so the list may hold absent or repeated names.
    for (const auto& id : dropIds)
        if (auto* child = xml->getChildByAttribute ("id", id))
            xml->removeChildElement (child, true);
    // Pages are written straight into the XML and not through the page setters, so out-of-range
    // numbers reach the restore unchanged.
    for (const auto& key : attributes.getAllKeys())
        xml->setAttribute (key, attributes[key]);
    return xml;
}
} // namespace

TEST (PluginState, SavedStateHoldsSchemaPagesAndEveryParameter)
{
    CorvellaProcessor processor;
    processor.setFxPage (3);
    processor.setPerformancePage (1);
    const auto block = stateOf (processor);

    // The host wrapper: magic "VC2!", little-endian length, UTF-8 XML, terminating zero.
    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    // Read as a little-endian number, 'V' (0x56) is the lowest byte and '!' (0x21) the highest.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    // The nine extra bytes are four of magic, four of length and the closing zero, which the
    // stored length leaves out.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4) + 9, block.getSize());
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("KalvoCorvellaState"));
    EXPECT_EQ (xml->getStringAttribute ("schema"), juce::String ("4"));
    EXPECT_EQ (xml->getIntAttribute ("fxPage"), 3);
    EXPECT_EQ (xml->getIntAttribute ("performancePage"), 1);

    // Stops here on a mismatch, because the loop below uses the child's position as an index into
    // expectedParameters. That pairing also pins the order of the entries.
    ASSERT_EQ (xml->getNumChildElements(), numParameters);
    int i = 0;
    for (auto* child : xml->getChildIterator())
    {
        const auto& expected = expectedParameters[static_cast<size_t> (i++)];
        EXPECT_TRUE (child->hasTagName ("PARAM"));
        EXPECT_EQ (child->getStringAttribute ("id"), juce::String (expected.id));
        // The tolerance grows with the value: a default of 90 may be off by 0.00009, one below 1
        // by 0.000001.
        EXPECT_NEAR (child->getDoubleAttribute ("value"), expected.defaultValue,
                     1.0e-6 * juce::jmax (1.0f, std::abs (expected.defaultValue)))
            << expected.id;
    }
}

TEST (PluginState, RoundTripRestoresEveryValueAndThePages)
{
    CorvellaProcessor source;
    source.setParameterFromUi ("mode", 1.0f);
    source.setParameterFromUi ("quality", 7.0f);
    source.setParameterFromUi ("voicing", 1234.0f);
    source.setParameterFromUi ("strum", 123.0f);
    source.setParameterFromUi ("legato", 0.0f);
    source.setParameterFromUi ("compRatio", 3.3f);
    source.setParameterFromUi ("ceiling", -3.0f);
    source.setParameterFromUi ("stringB", 0.0f);
    source.setParameterFromUi ("tuneLowE", 38.0f);
    source.setParameterFromUi ("capo", 5.0f);
    source.setFxPage (5);
    source.setPerformancePage (1);
    const auto block = stateOf (source);

    CorvellaProcessor target;
    target.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    // The target is compared with what the source reports, not with the numbers typed above, so a
    // range that snaps a value on the way in does not matter here.
    for (const auto& expected : expectedParameters)
        EXPECT_NEAR (target.getParameterValue (expected.id), source.getParameterValue (expected.id), 1.0e-4)
            << expected.id;
    EXPECT_EQ (target.getFxPage(), 5);
    EXPECT_EQ (target.getPerformancePage(), 1);
    // The snapshot must carry the restored tuning of 38, without the capo of 5 added to it.
    EXPECT_EQ (target.readPerformanceSnapshot().openNotes[0], 38);
}

TEST (PluginState, ForeignOrBrokenDataChangesNothing)
{
    CorvellaProcessor processor;
    // Capo and page are moved off their starting value of 0, so a reset to defaults would show up
    // as well as a wrong load.
    processor.setParameterFromUi ("capo", 4.0f);
    processor.setFxPage (2);

    juce::XmlElement foreign ("SomeOtherSynthState");
    // The entry uses a real parameter id under an unfamiliar root tag, so a restore that ignored
    // the root name could disturb capo.
    foreign.createNewChildElement ("PARAM")->setAttribute ("id", "capo");
    restore (processor, foreign);

    // The magic is right but the length field reads 0x7fffffff, far more than the 16 bytes handed
    // over, and the text after it is not XML.
    const char garbage[]{"VC2!\xff\xff\xff\x7fnot xml"};
    processor.setStateInformation (garbage, static_cast<int> (sizeof (garbage)));
    processor.setStateInformation (nullptr, 0);
    // Three bytes are too few to hold even the magic.
    processor.setStateInformation (garbage, 3);

    EXPECT_FLOAT_EQ (processor.getParameterValue ("capo"), 4.0f);
    EXPECT_EQ (processor.getFxPage(), 2);
}

TEST (PluginState, MissingValuesAreFilledAndPagesClamped)
{
    struct Case
    {
        const char* name;
        juce::StringArray dropped;
        juce::StringPairArray attributes;
        int fxPage;
        int performancePage;
    };
    juce::StringPairArray outOfRange;
    outOfRange.set ("fxPage", "9");
    outOfRange.set ("performancePage", "5");
    juce::StringPairArray negative;
    negative.set ("fxPage", "-3");
    negative.set ("performancePage", "-1");

    juce::StringArray schemaOne{"stroke", "legato"};
    // Drops the table entries from index 30 to the end, together with stroke and legato.
    for (int i = 30; i < numParameters; ++i)
        schemaOne.add (expectedParameters[static_cast<size_t> (i)].id);

    const Case cases[]{
        {"pages beyond the range", {}, outOfRange, 6, 1},
        {"negative pages", {}, negative, 0, 0},
        {"no legato entry", {"legato"}, {}, 0, 0},
        {"an old state without stroke, legato and the later parameters", schemaOne, {}, 0, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CorvellaProcessor source;
        source.setParameterFromUi ("capo", 7.0f); // not in the old state: must come back to its default there
        source.setParameterFromUi ("stroke", 2.0f);
        source.setParameterFromUi ("velocity", 50.0f);
        // The schema attribute stays as it was saved even in the old-state case, so the gaps must
        // be noticed from the missing entries themselves.
        auto xml = editedState (source, c.dropped, c.attributes);

        CorvellaProcessor target;
        target.setParameterFromUi ("legato", 1.0f);
        // The source stays on page 0, so this 3 must give way even in the cases that leave the
        // page attributes alone.
        target.setFxPage (3);
        restore (target, *xml);

        EXPECT_EQ (target.getFxPage(), c.fxPage);
        EXPECT_EQ (target.getPerformancePage(), c.performancePage);
        EXPECT_FLOAT_EQ (target.getParameterValue ("velocity"), 50.0f); // always present
        // A missing legato must become 0, although the source, which does not touch it, saves 1.
        // It is therefore not filled with the value a new processor starts with.
        const auto droppedLegato = c.dropped.contains ("legato");
        EXPECT_FLOAT_EQ (target.getParameterValue ("legato"), droppedLegato ? 0.0f : 1.0f);
        EXPECT_FLOAT_EQ (target.getParameterValue ("stroke"), c.dropped.contains ("stroke") ? 0.0f : 2.0f);
        EXPECT_FLOAT_EQ (target.getParameterValue ("capo"), c.dropped.contains ("capo") ? 0.0f : 7.0f);
        if (c.dropped.contains ("tuneLowE"))
        {
            // Later parameters missing from the state must end at these values and not at zero.
            EXPECT_FLOAT_EQ (target.getParameterValue ("tuneLowE"), 40.0f);
            EXPECT_FLOAT_EQ (target.getParameterValue ("reverbOn"), 1.0f);
            EXPECT_FLOAT_EQ (target.getParameterValue ("limitRelease"), 90.0f);
        }
    }
}

TEST (PluginState, RestoringStopsEveryVoiceAtTheNextBlock)
{
    CorvellaProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    const auto block = stateOf (processor);

    UiEvent strum;
    strum.kind = UiEvent::strumDown;
    // With one sample per block, the strum still has events waiting in the queue after the first
    // call.
    juce::AudioBuffer<float> buffer (2, 1);
    juce::MidiBuffer midi;
    processor.pushUiEvent (strum);
    processor.processBlock (buffer, midi);
    // Without something in the queue at this point, the zero expected at the end would prove
    // nothing.
    ASSERT_GT (processor.getEngine().getQueueSize(), 0);

    // Editor events queued before the restore are dropped with everything else.
    processor.pushUiEvent (strum);
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    processor.processBlock (buffer, midi);
    EXPECT_EQ (processor.getEngine().getQueueSize(), 0);
    processor.releaseResources();
}
} // namespace corvella::test
