// How MIDI channels are read: kept in the host's project, restored with it, left out of sound presets.

#include "plugin/CorvellaProcessor.h"
#include "tests/plugin/StateTestHelpers.h"

#include <gtest/gtest.h>

namespace corvella::test
{
namespace
{
// Gives the XML inside a saved state, or null when the block does not hold JUCE's binary XML form.
// Going through the document lets the tests look at single elements, and add one before restoring,
// without knowing the byte format.
std::unique_ptr<juce::XmlElement> documentOf (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
}

// Stores the first channel unchecked, so the clamping test can pass -5 through it. The fields of
// the other layout keep their defaults.
MidiInput strings (int first, bool highFirst)
{
    MidiInput m;
    m.layout = MidiInput::stringChannels;
    m.firstChannel = first;
    m.highStringFirst = highFirst;
    return m;
}

// Sets only what the MPE layout uses; the member count is stored as given, without a range check.
MidiInput zone (bool upper, int members)
{
    MidiInput m;
    m.layout = MidiInput::mpe;
    m.upperZone = upper;
    m.members = members;
    return m;
}

// One setting and the exact text expected for it. The text is compared as a whole, so attribute
// names, order and spelling are all pinned, not just the values.
struct SavedCase
{
    const char* name;
    MidiInput input;
    const char* element; // the element the project holds, empty for none
};

class MidiInputSaved : public ::testing::TestWithParam<SavedCase>
{
};
} // namespace

// Runs each case in both directions: the setting to its element, then the saved bytes into other
// instances.
TEST_P (MidiInputSaved, IsWrittenIntoTheProjectAndRestored)
{
    const auto& c = GetParam();
    CorvellaProcessor source;
    source.setMidiInput (c.input);
    const auto saved = stateOf (source);
    const auto document = documentOf (saved);
    ASSERT_NE (document, nullptr);
    // A missing child gives a null pointer, which becomes an empty string below. One comparison
    // thus covers both "the right element" and "no element at all".
    const auto* element = document->getChildByName ("MIDIINPUT");
    EXPECT_EQ (element != nullptr ? element->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                  : juce::String(),
               juce::String (c.element));

    // A fresh instance, and one that had another setting: both end up with the saved one.
    for (const auto& before : {MidiInput{}, strings (4, true)})
    {
        CorvellaProcessor target;
        // The second starting value matters most for the standard case: its document has no
        // element, so the restore must actively reset the input instead of leaving what was there.
        target.setMidiInput (before);
        target.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        // The packed word stands for the whole setting in one comparison, and describe() makes a
        // mismatch readable.
        EXPECT_EQ (target.getMidiInput().pack(), c.input.pack()) << target.getMidiInput().describe();
        EXPECT_EQ (stateOf (target), saved) << "the restored project saves the same bytes";
    }
}

// The row names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P (
    Layouts, MidiInputSaved,
    ::testing::Values (
        SavedCase{"standard_writes_nothing", MidiInput{}, ""},
        SavedCase{"string_channels_low_e_first", strings (1, false),
                  R"(<MIDIINPUT layout="stringChannels" firstChannel="1" order="lowFirst"/>)"},
        SavedCase{"string_channels_from_11_high_e_first", strings (11, true),
                  R"(<MIDIINPUT layout="stringChannels" firstChannel="11" order="highFirst"/>)"},
        SavedCase{"mpe_lower_zone", zone (false, 15), R"(<MIDIINPUT layout="mpe" zone="lower" members="15"/>)"},
        SavedCase{"mpe_upper_zone_of_four", zone (true, 4), R"(<MIDIINPUT layout="mpe" zone="upper" members="4"/>)"}),
    [] (const auto& row) { return std::string (row.param.name); });

// Passing through MPE and back must leave no trace in the saved bytes, so a project that uses the
// standard input looks the same whether or not the setting was ever touched.
TEST (MidiInputState, StandardInputSavesTheBytesOfAnInstanceThatNeverHadTheSetting)
{
    CorvellaProcessor untouched, switchedBack;
    switchedBack.setMidiInput (zone (false, 15));
    switchedBack.setMidiInput (MidiInput{});
    EXPECT_EQ (stateOf (switchedBack), stateOf (untouched));
}

TEST (MidiInputState, ElementsFromOlderOrOddProjectsAreReadSafely)
{
    struct Case
    {
        const char* element; // inside the saved document; empty: none (every project before the setting)
        MidiInput expected;
    };
    // Numbers are clamped: six strings on consecutive channels can start at 11 at the latest (11
    // to 16), so 99 becomes 11 and 0 becomes 1. Zone members stay within 1 to 15. An unknown order
    // reads as low string first, missing MPE attributes give a lower zone of 15, and an unknown or
    // missing layout gives the standard input.
    const Case cases[]{
        {"", MidiInput{}},
        {R"(<MIDIINPUT layout="stringChannels" firstChannel="0" order="sideways"/>)", strings (1, false)},
        {R"(<MIDIINPUT layout="stringChannels" firstChannel="99" order="highFirst"/>)", strings (11, true)},
        {R"(<MIDIINPUT layout="mpe" zone="upper" members="40"/>)", zone (true, 15)},
        {R"(<MIDIINPUT layout="mpe" zone="lower" members="-3"/>)", zone (false, 1)},
        {R"(<MIDIINPUT layout="mpe"/>)", zone (false, 15)},
        {R"(<MIDIINPUT layout="tablature" firstChannel="3"/>)", MidiInput{}},
        {R"(<MIDIINPUT/>)", MidiInput{}},
    };
    for (const auto& c : cases)
    {
        CorvellaProcessor source;
        auto document = documentOf (stateOf (source));
        // addChildElement takes ownership of the raw pointer, hence the release().
        if (juce::String (c.element).isNotEmpty())
            document->addChildElement (juce::parseXML (c.element).release());

        CorvellaProcessor target;
        target.setMidiInput (strings (6, true)); // whatever the instance had goes
        restore (target, *document);
        EXPECT_EQ (target.getMidiInput().pack(), c.expected.pack())
            << c.element << " gave " << target.getMidiInput().describe();
    }
}

// Covers both directions: saving must not write the setting, and loading must not reset it.
TEST (MidiInputState, SoundPresetsNeitherKeepNorChangeIt)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("corvella-midi-input", "", false);
    {
        // The inner scope destroys the processor before its folder is deleted.
        CorvellaProcessor processor (folder.getFullPathName());
        processor.setMidiInput (strings (3, true));
        auto& presets = processor.getPresets();
        ASSERT_TRUE (presets.savePreset ("Rig test", presets.captureCurrentState(), false).wasOk());
        const auto file = presets.getPresetsFolder().getChildFile ("Rig test.kcorvella");
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_FALSE (file.loadFileAsString().contains ("MIDIINPUT")) << "a sound preset holds no rig setting";

        // Differs from the setting in force when the preset was saved, so a load that brought the
        // old one back, or fell back to the default, would show.
        processor.setMidiInput (zone (true, 5));
        ASSERT_TRUE (presets.loadPreset (file).wasOk());
        EXPECT_EQ (processor.getMidiInput().pack(), zone (true, 5).pack()) << "loading a sound keeps the rig";
    }
    folder.deleteRecursively();
}

// Checks that unpack undoes pack for each layout, including both ends of the channel and member
// ranges, and that out-of-range fields come back as valid ones.
TEST (MidiInputState, PackedWordCarriesEveryFieldAndClamps)
{
    const MidiInput values[]{MidiInput{},     strings (1, false), strings (11, true), strings (7, false),
                             zone (false, 1), zone (true, 15),    zone (true, 9)};
    for (const auto& v : values)
    {
        const auto back = MidiInput::unpack (v.pack());
        EXPECT_EQ (back.layout, v.layout);
        EXPECT_EQ (back.pack(), v.pack()) << v.describe();
        EXPECT_EQ (back.describe(), v.describe());
    }
    // Layout 9 matches no known layout and reads back as standard, even with a channel that is out
    // of range too.
    MidiInput wild;
    wild.layout = 9;
    wild.firstChannel = 40;
    EXPECT_EQ (MidiInput::unpack (wild.pack()).layout, MidiInput::standard);
    EXPECT_EQ (MidiInput::unpack (strings (-5, false).pack()).firstChannel, 1);
}
} // namespace corvella::test
