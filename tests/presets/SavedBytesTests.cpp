// What the instrument writes and what it accepts, pinned byte for byte: host state documents, preset files and
// the tunings file written for fixed inputs, and the outcome of reading a table of older and hostile documents.
// A change in any checksum here means saved projects, presets or tunings would come out differently.

#include "tests/plugin/ExpectedParameters.h"
#include "tests/presets/PresetsTestSupport.h"

#include "harmony/TuningList.h"
#include "plugin/CorvellaProcessor.h"
#include "presets/GuitarPresets.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace corvella::test
{
namespace
{
/** FNV-1a over the bytes, as 16 hexadecimal digits. */
juce::String checksum (const void* data, size_t size)
{
    // Starts from the FNV offset basis, which is also the result for zero bytes. The XOR comes
    // before the multiplication, as the 1a variant requires, and the unsigned product wraps modulo
    // 2^64 by design.
    uint64_t hash = 14695981039346656037ull;
    const auto* bytes = static_cast<const uint8_t*> (data);
    for (size_t i = 0; i < size; ++i)
    {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    // toHexString drops leading zeros, so without the padding a sum such as 061ffe0d6cd54b9e would
    // come out with 15 digits and fail to match the text in the tables.
    return juce::String::toHexString (static_cast<juce::int64> (hash)).paddedLeft ('0', 16);
}

juce::String checksum (const juce::MemoryBlock& block)
{
    return checksum (block.getData(), block.getSize());
}

juce::String checksumOfFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    // This word can't equal a 16-digit checksum, so a file that was not written fails the
    // comparison with a readable cause.
    if (!file.loadFileAsData (bytes))
        return "unreadable";
    return checksum (bytes);
}

juce::MemoryBlock stateOf (juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

/** Every parameter at a fixed legal value away from its default, spread over its range. */
void setFixedValues (CorvellaProcessor& processor, int salt)
{
    // The position and the salt together pick a step from 0 to 100, which becomes a fraction of
    // the range. With salt 3 the first parameters get (3 * 37) % 101 = 10, then 47, 84 and 20, so
    // 0.10, 0.47, 0.84 and 0.20. Since 37 and 101 share no factor, 101 neighbouring parameters get
    // different fractions. The order of the parameters therefore decides the values, and with them
    // the checksums.
    int i = 0;
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        const auto& range = ranged->getNormalisableRange();
        const auto fraction = static_cast<float> (((i++ + salt) * 37) % 101) / 100.0f;
        // The setter is given the parameter's own units, so the fraction is converted first and
        // then snapped to a value the range allows, such as a whole step.
        processor.setParameterFromUi (ranged->getParameterID(),
                                      range.snapToLegalValue (range.convertFrom0to1 (fraction)));
    }
}

class SavedBytes : public ::testing::Test
{
protected:
    // Declared before the processor because the processor's folder lies inside it. Destruction
    // runs in reverse, so the processor is gone before the folder is deleted.
    TempFolder temp;
    CorvellaProcessor processor{temp.child ("Presets").getFullPathName()};

    /** The default document of schema `schema`, edited: PARAM lines of `ids` replaced by `lines`. */
    juce::String document (int schema, const juce::StringArray& ids = {}, const juce::StringArray& lines = {},
                           const juce::String& extra = {}) const
    {
        auto text = defaultStateText (processor.getParameterTree(), schema);
        // The two lists run in parallel. An empty entry in lines removes the parameter with the
        // same index in ids.
        for (int i = 0; i < ids.size(); ++i)
            text = withParam (text, ids[i], lines[i]);
        // The extra text lands after the last PARAM line, so an added "tone" element is the second
        // one in the document, not a replacement.
        return text.replace ("</KalvoCorvellaState>", extra + "</KalvoCorvellaState>");
    }

    /** Only the first `count` parameters, as an older schema wrote them. */
    juce::String legacyDocument (int schema, int count, const juce::String& attributes = {}) const
    {
        // Cuts by position in today's layout, which works as long as new parameters are appended
        // at the end. The table below relies on this: 27 parameters leave out "output", the 28th,
        // and 29 leave out "legato", the 30th.
        const auto ids = parameterIds (processor.getParameterTree());
        juce::StringArray dropped, empty;
        for (int i = count; i < ids.size(); ++i)
        {
            dropped.add (ids[i]);
            empty.add ({});
        }
        // The attributes go in front of the existing ones, so they must end with a space. The
        // closing tag has a slash after its bracket and is not touched.
        return document (schema, dropped, empty).replace ("<KalvoCorvellaState ", "<KalvoCorvellaState " + attributes);
    }

    // Goes back to defaults by the host route, with a document that carries no preset identity.
    // The result is not interchangeable with a new processor: the tables expect ce7c942e042c09c3
    // for new defaults, but ef50bc9c236e37c4 after the default document has been restored.
    void resetToDefaults()
    {
        const auto text = defaultStateText (processor.getParameterTree(), 4);
        const auto block = hostStateData (text);
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        processor.setFxPage (0);
        processor.setPerformancePage (0);
    }
};

TEST_F (SavedBytes, HostStateDocumentsForFixedSettings)
{
    struct Case
    {
        const char* name;
        int salt; // -1: defaults
        int fxPage;
        int performancePage;
        int factorySound; // identity; -1 none
        bool userPreset;  // a user preset identity with a full baseline
        const char* expected;
    };
    const Case cases[]{
        {"defaults", -1, 0, 0, -1, false, "ce7c942e042c09c3"},
        {"spread values, pages", 3, 5, 1, -1, false, "d78079a12d035b90"},
        {"other values, factory identity", 11, 2, 0, 4, false, "2cf15640dfbfae14"},
        {"user preset identity", 29, 6, 1, -1, true, "a48710800d3a9fd9"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new processor for each case, so values, pages and identity from one case can't reach
        // the next checksum.
        CorvellaProcessor fresh{temp.child ("Presets").getFullPathName()};
        if (c.salt >= 0)
            setFixedValues (fresh, c.salt);
        fresh.setFxPage (c.fxPage);
        fresh.setPerformancePage (c.performancePage);
        if (c.factorySound >= 0)
            fresh.getPresets().selectFactorySound (c.factorySound);
        if (c.userPreset)
        {
            // The baseline gets one entry per parameter, in layout order, each 0.25 above the live
            // value. A save that wrote the live values in place of the baseline would therefore
            // change the checksum.
            PresetIdentity identity;
            identity.name = "Bridge take";
            identity.file = "Bridge take.kcorvella";
            for (auto* p : fresh.getParameters())
                identity.baseline.push_back (
                    fresh.getParameterValue (dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID()) + 0.25f);
            fresh.getPresets().setIdentity (identity);
        }
        EXPECT_EQ (checksum (stateOf (fresh)), c.expected);
    }
}

TEST_F (SavedBytes, FactorySoundsAndEffectPresetsGiveTheSameStates)
{
    // The sums are joined in order of sound number, so the position of a differing entry names the
    // sound: the third entry belongs to sound 2. The expected text has eleven entries, so adding,
    // removing or reordering factory sounds fails here too.
    juce::StringArray sums;
    for (int sound = 0; sound < processor.getPresets().numFactorySounds(); ++sound)
    {
        resetToDefaults();
        processor.applyFactorySound (sound);
        sums.add (checksum (stateOf (processor)));
    }
    EXPECT_EQ (sums.joinIntoString (" "),
               "211e3d02359f7f0e ad0a932a78ef8453 539deeb4c4366a70 8391fe43cbbbf520 e18883b5eaedf7eb 623c16262952f587 "
               "d4a4332f84324adb 72acf479259d5286 29941d410510eef3 c6691c223d2fe175 def11b8015628ce4");

    // One reset serves the whole double loop, so a state may still carry what earlier effect
    // presets set. The order of the loops is part of the expected value, and the single checksum
    // shows that something changed but not which preset did it.
    resetToDefaults();
    juce::MemoryBlock all;
    for (int effect = 0; effect < CorvellaProcessor::numFxPages; ++effect)
        for (int preset = 0; preset < 16; ++preset)
        {
            processor.applyEffectPreset (effect, preset);
            const auto state = stateOf (processor);
            all.append (state.getData(), state.getSize());
        }
    EXPECT_EQ (checksum (all), "7349d08703d99498");
}

TEST_F (SavedBytes, PresetFilesForFixedSettings)
{
    const std::pair<int, const char*> cases[]{
        {-1, "3e0908fd1aeaaa3d"}, {5, "74e2a667c1b668b7"}, {17, "d31341c38cc52344"}};
    for (const auto& [salt, expected] : cases)
    {
        SCOPED_TRACE (salt);
        resetToDefaults();
        if (salt >= 0)
            setFixedValues (processor, salt);
        auto& store = processor.getPresets();
        // The salts -1, 5 and 17 give "Take 0", "Take 6" and "Take 18". Distinct names matter
        // because savePreset is told not to replace an existing preset.
        const auto name = "Take " + juce::String (salt + 1);
        ASSERT_TRUE (store.savePreset (name, store.captureCurrentState(), false).wasOk());
        EXPECT_EQ (checksumOfFile (store.getPresetsFolder().getChildFile (name + ".kcorvella")), expected);
    }
}

// The tunings file is written by the tuning list; the instrument's state never includes it, but a user's saved
// tunings must come back the same after any change to how the instrument handles its parameters.
TEST_F (SavedBytes, TuningsFileForFixedTunings)
{
    const auto file = temp.child ("tunings.json");
    TuningList list (file);
    // Copies the notes into the setup's tuning array and leaves its other fields at their
    // defaults. The copy has no bound of its own, so the list must not be longer than that array.
    const auto setup = [] (std::initializer_list<int32_t> notes)
    {
        StringSetup s;
        std::copy (notes.begin(), notes.end(), s.tuning);
        return s;
    };
    // The quotes in this name and the accented letters in the next one make the checksum cover
    // escaping and text encoding as well as the notes. Both tunings end up in the same file, so
    // the order of the two saves counts.
    ASSERT_TRUE (list.saveUserTuning ("Drop D \"low\"", setup ({38, 45, 50, 55, 59, 62})));
    ASSERT_TRUE (
        list.saveUserTuning (juce::String::fromUTF8 ("Open C \xc3\xa9t\xc3\xa9"), setup ({36, 43, 48, 55, 60, 64})));
    EXPECT_EQ (checksumOfFile (file), "d51db928f3689e55");
}

/** A document read as host state and as a preset file: what the instrument then saves, or the refusal. */
struct ReadCase
{
    const char* name;
    juce::String text;     // the XML text
    const char* hostState; // checksum of the state saved after restoring it as host state
    const char* bareFile;  // checksum of the state saved after loading it as a bare preset file, or its refusal
    const char* envelope;  // the same for the document inside a preset envelope
};

TEST_F (SavedBytes, OlderAndHostileDocumentsReadTheSame)
{
    // Ends with a space because legacyDocument puts it directly before the schema attribute. The
    // baselines added to it hold one value per parameter: 28 times "1.5," plus a final "1.5" makes
    // 29 for the schema 2 case.
    const juce::String identity =
        "soundPreset=\"-1\" userPresetName=\"Old take\" userPresetFile=\"Old take.kcorvella\" ";
    // The host column holds a checksum even for documents the file columns refuse, because
    // restoring host state reports no result. Where it reads ef50bc9c236e37c4, the instrument
    // ended up as the default document leaves it, as with "schema 5". The two file columns can
    // differ as well: a document without a schema attribute loads bare but is refused inside an
    // envelope, and so is "tone without value".
    const ReadCase cases[]{
        {"schema 4 defaults", document (4), "ef50bc9c236e37c4", "ef3bed2b8ef7b675", "f83df8b4a6b51f38"},
        {"schema 4 edited",
         document (4, {"tone", "capo", "legato", "quality"},
                   {"<PARAM id=\"tone\" value=\"50.5\"/>", "<PARAM id=\"capo\" value=\"3\"/>",
                    "<PARAM id=\"legato\" value=\"0\"/>", "<PARAM id=\"quality\" value=\"7\"/>"}),
         "a22dba8d4394dfe8", "92f50d8f41ed6c66", "c2b6443efa3b3eda"},
        {"schema 3, thirty parameters", legacyDocument (3, 30), "5c1110f1a64ab4b8", "ad34c27d39fa9d88",
         "14954ea0e5ceeafb"},
        {"schema 2, twenty-nine parameters", legacyDocument (2, 29), "19d8850c97a0b5a7", "214b622d08e4c5d3",
         "f626a66eae3e7815"},
        {"schema 1, twenty-eight parameters", legacyDocument (1, 28), "19d8850c97a0b5a7", "a025308f7f5f0f60",
         "f626a66eae3e7815"},
        {"no schema attribute", legacyDocument (1, 28).replace (" schema=\"1\"", ""), "7066082c8baaa057",
         "74b27fd7a5032d71", "Unsupported instrument state version."},
        {"schema 2 with a legacy baseline",
         legacyDocument (2, 29,
                         identity + "userPresetBaseline=\"" + juce::String::repeatedString ("1.5,", 28) + "1.5\" "),
         "061ffe0d6cd54b9e", "3e66f18587d65c52", "a907b8e1b186ae6f"},
        {"schema 4 with a full baseline",
         legacyDocument (4, expectedParameterCount,
                         identity + "userPresetBaseline=\"" +
                             juce::String::repeatedString ("2,", expectedParameterCount - 1) + "2\" "),
         "36030d9edd9220c5", "b2d93303978157e0", "5aefd03985361e4e"},
        {"schema 1 missing output", legacyDocument (1, 27), "19d8850c97a0b5a7", "Missing parameter: output",
         "Missing parameter: output"},
        {"schema 3 missing legato", legacyDocument (3, 29), "19d8850c97a0b5a7", "Missing parameter: legato",
         "Missing parameter: legato"},
        {"schema 5", document (5), "ef50bc9c236e37c4", "Unsupported instrument state version.",
         "Unsupported instrument state version."},
        {"schema 04", document (4).replace ("schema=\"4\"", "schema=\"04\""), "ef50bc9c236e37c4",
         "Unsupported instrument state version.", "Unsupported instrument state version."},
        {"capo 20", document (4, {"capo"}, {"<PARAM id=\"capo\" value=\"20\"/>"}), "38b86c73837e0ed8",
         "Invalid parameter value: capo", "Invalid parameter value: capo"},
        {"velocity 0", document (4, {"velocity"}, {"<PARAM id=\"velocity\" value=\"0\"/>"}), "c0cea1e67abca362",
         "Invalid parameter value: velocity", "Invalid parameter value: velocity"},
        {"quality 99", document (4, {"quality"}, {"<PARAM id=\"quality\" value=\"99\"/>"}), "70354de1493cc6c4",
         "Invalid parameter value: quality", "Invalid parameter value: quality"},
        {"voicing 2.5", document (4, {"voicing"}, {"<PARAM id=\"voicing\" value=\"2.5\"/>"}), "e61cfd08a4bfd422",
         "Invalid parameter value: voicing", "Invalid parameter value: voicing"},
        {"tone not a number", document (4, {"tone"}, {"<PARAM id=\"tone\" value=\"abc\"/>"}), "ef50bc9c236e37c4",
         "Invalid parameter value: tone", "Invalid parameter value: tone"},
        {"tone without value", document (4, {"tone"}, {"<PARAM id=\"tone\"/>"}), "ef50bc9c236e37c4", "10d89a66d337bae4",
         "Invalid parameter value: tone"},
        {"duplicate tone", document (4, {}, {}, "<PARAM id=\"tone\" value=\"9\"/>"), "ef50bc9c236e37c4",
         "Unknown or duplicate parameter: tone", "Unknown or duplicate parameter: tone"},
        {"unknown parameter", document (4, {}, {}, "<PARAM id=\"sparkle\" value=\"1\"/>"), "ef50bc9c236e37c4",
         "Unknown or duplicate parameter: sparkle", "Unknown or duplicate parameter: sparkle"},
        {"other child tag", document (4, {}, {}, "<EXTRA a=\"1\"/>"), "ef50bc9c236e37c4",
         "Unknown or duplicate parameter: ", "Unknown or duplicate parameter: "},
        {"pages out of range",
         document (4).replace ("fxPage=\"0\" performancePage=\"0\"", "fxPage=\"40\" performancePage=\"-3\""),
         "9fe1e5b6c2424f26", "362e133830f05003", "5cc9da0cba7417e2"},
        {"another instrument", "<OtherState schema=\"4\"/>", "ef50bc9c236e37c4",
         "Unsupported preset for Kalvo Corvella.", "This preset belongs to another instrument."},
        {"document type", "<!DOCTYPE x>" + document (4), "ef50bc9c236e37c4", "Unsupported preset document.",
         "Unsupported preset document."},
    };

    int number = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Repeated before each of the three reads, so a refused document shows up as untouched
        // defaults and not as leftovers of the previous read.
        resetToDefaults();
        const auto block = hostStateData (c.text);
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        EXPECT_EQ (checksum (stateOf (processor)), c.hostState);

        resetToDefaults();
        // The number is raised here and reused for the envelope, so the first case reads "Read 1"
        // and "Envelope 1" and no case overwrites another's file.
        const auto file = temp.child ("Read " + juce::String (++number) + ".kcorvella");
        writeText (file, c.text);
        const auto loaded = processor.getPresets().loadPreset (file);
        // One column serves both outcomes: the checksum of the saved state if the load succeeded,
        // otherwise the exact message. Rewording a refusal therefore fails this test too.
        EXPECT_EQ (loaded.wasOk() ? checksum (stateOf (processor)) : loaded.getErrorMessage(), c.bareFile);

        resetToDefaults();
        const auto envelope = temp.child ("Envelope " + juce::String (number) + ".kcorvella");
        // The document goes in unchanged, so the one with a document type puts it inside the
        // envelope's root element, where XML does not allow it; the refusal is still expected to
        // read the same.
        writeText (envelope, envelopeText ("Wrapped", c.text));
        const auto unwrapped = processor.getPresets().loadPreset (envelope);
        EXPECT_EQ (unwrapped.wasOk() ? checksum (stateOf (processor)) : unwrapped.getErrorMessage(), c.envelope);
    }
}
} // namespace
} // namespace corvella::test
