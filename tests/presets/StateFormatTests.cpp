/*
 * Checks how instrument state is parsed, validated, saved and restored: number text, preset names,
 * baseline lists, preset documents and the binary block a host keeps. PresetsValidateState edits
 * the default document, passes it to validateState and checks the message or the completed tree.
 * PresetsHostState sends blocks through setStateInformation and reads back parameters, pages,
 * preset identity and the next save. Validation refuses a document with a bad value, while
 * restoring clamps it or uses the default. Several tests depend on parameter order: index 17 is
 * tone, and indexes 0 to 27 are the parameters of schema 1.
 */
#include "tests/plugin/ExpectedParameters.h"
#include "tests/presets/PresetsTestSupport.h"

#include "presets/StateFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>

namespace corvella::test
{
namespace
{
struct FloatCase
{
    // UTF-8 bytes, decoded with fromUTF8 before parsing, so that a row can hold characters outside
    // ASCII.
    const char* text;
    // An empty optional means that the text must be refused, which keeps a refusal apart from a
    // parsed zero.
    std::optional<float> expected;
};

TEST (PresetsStateFormat, ParseStrictFloatAcceptsWholeDecimalNumbersOnly)
{
    // ASCII blanks around a number are accepted, but a no-break space is not. 1e39 still fits a
    // double but exceeds the largest float, about 3.4e38, while 1e400 overflows the double as
    // well, so the two rows cover different overflows. The last literal is split in two because
    // "\xa01" would be read as one hex escape.
    const FloatCase cases[]{
        {"0.5", 0.5f},
        {"1e2", 100.0f},
        {"  -3.25\t", -3.25f},
        {"72", 72.0f},
        {".5", 0.5f},
        {"5.", 5.0f},
        {"-0", -0.0f},
        {"1E-3", 0.001f},
        {"+1", {}},
        {"0x10", {}},
        {"1.0abc", {}},
        {"", {}},
        {"   ", {}},
        {"nan", {}},
        {"inf", {}},
        {"-infinity", {}},
        {"1e39", {}},
        {"1e400", {}},
        {"1,5", {}},
        {"4 4", {}},
        {"--1", {}},
        {"1e", {}},
        {"\xc2\xa0"
         "1",
         {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto parsed = parseStrictFloat (juce::String::fromUTF8 (c.text));
        // This has to be an ASSERT: if the two sides disagree, the comparison below would
        // dereference an empty optional.
        ASSERT_EQ (parsed.has_value(), c.expected.has_value());
        if (c.expected.has_value())
        {
            EXPECT_FLOAT_EQ (*parsed, *c.expected);
        }
    }
}

TEST (PresetsStateFormat, PresetNameRule)
{
    // The length limit is 48 code points, not bytes: the accented row takes 49 bytes in UTF-8 and
    // still passes. Reserved Windows device names are matched without regard to case against the
    // part before the first dot, so "aux.mix" and "Con.Brio" fail. The whole part must match, so
    // "Console", "COM10" and "LPT9x" pass. A dot is refused at the end but allowed in the middle.
    const std::pair<juce::String, bool> cases[]{
        {"Verse", true},
        {"Wide & Airy take 2", true},
        {juce::String::repeatedString ("a", 48), true},
        {juce::String::repeatedString ("a", 49), false},
        {juce::String::fromUTF8 ("\xc3\xa9") + juce::String::repeatedString ("e", 47), true}, // 48 code points
        {"", false},
        {" Verse", false},
        {"Verse ", false},
        {"Verse.", false},
        {"My.Verse", true},
        {"a/b", false},
        {"a\\b", false},
        {"a:b", false},
        {"a<b", false},
        {"a>b", false},
        {"a\"b", false},
        {"a|b", false},
        {"a?b", false},
        {"a*b", false},
        {"tab\there", false},
        {"AUX", false},
        {"aux.mix", false},
        {"Con.Brio", false},
        {"nul", false},
        {"com7", false},
        {"LPT1.song", false},
        {"COM0", true},
        {"COM10", true},
        {"LPT9x", true},
        {"Console", true},
        {"AUXILIARY", true},
    };
    for (const auto& [name, valid] : cases)
        EXPECT_EQ (isValidPresetName (name), valid) << name;
}

TEST (PresetsStateFormat, BaselineIsFixedPointWithNineDecimals)
{
    // An empty list gives empty text rather than a lone zero or separator, and a filled list has
    // no comma after its last number.
    EXPECT_EQ (formatBaseline ({}), "");
    EXPECT_EQ (formatBaseline ({0.5f, -24.0f, 100.0f}), "0.500000000,-24.000000000,100.000000000");
}

//==============================================================================
class PresetsValidateState : public ::testing::Test
{
protected:
    TempFolder folder;
    // Declared after the folder because members are built in order and destroyed in reverse: the
    // instrument gets a folder that exists and is gone before the folder is.
    PresetTestInstrument instrument{folder.get()};

    /** The default document with one edit: the PARAM line of `id` replaced by `line` (empty removes it). */
    juce::String documentWith (int schema, const juce::StringArray& ids, const juce::StringArray& lines,
                               const juce::String& extraChildren = {})
    {
        // Edits are paired by index, so `ids` and `lines` need the same length. The extra children
        // go in just before the closing root tag, after the existing PARAM lines, which is how a
        // table row makes a second "tone" or an unknown id.
        auto text = defaultStateText (instrument.parameters, schema);
        for (int i = 0; i < ids.size(); ++i)
            text = withParam (text, ids[i], lines[i]);
        return text.replace ("</KalvoCorvellaState>", extraChildren + "</KalvoCorvellaState>");
    }

    // Runs the text through the XML parser and validateState, and returns the verdict.
    // validateState may fill in the tree it is given, so `out` receives that tree after the call,
    // whether the document passed or failed. With `plain` set, a missing schema attribute or a
    // PARAM without a value is tolerated.
    juce::Result validate (const juce::String& text, bool plain, juce::ValueTree* out = nullptr)
    {
        const auto xml = juce::parseXML (text);
        // Fails with its own message, so a typing error in a test document cannot be mistaken for
        // one of the expected validation errors.
        if (xml == nullptr)
            return juce::Result::fail ("test document is not XML");
        auto tree = juce::ValueTree::fromXml (*xml);
        const auto result = instrument.presets->validateState (tree, plain);
        if (out != nullptr)
            *out = tree;
        return result;
    }
};

// One row of the document table: the edits made to the default document of the given schema, and
// the exact error expected from it.
struct ValidationCase
{
    const char* name;
    int schema;
    juce::StringArray ids;   // PARAM lines to replace
    juce::StringArray lines; // their replacements ("" removes)
    juce::String extra;      // children added at the end
    bool plain;
    juce::String message; // empty: passes
};

TEST_F (PresetsValidateState, TableOfDocuments)
{
    // Well-formed as a number but far beyond the float range, so it must be refused as a value and
    // not read as infinity or cut short.
    const juce::String bigNumber = juce::String::repeatedString ("9", 200000);
    // The schema decides which parameters may be absent. Schema 1 may lack stroke and legato but
    // not output, schema 2 may lack legato, schema 3 needs legato but may lack capo, and schema 4
    // needs capo too. Values must already be legal here: velocity 1e2 passes as 100, while 130, 0
    // and the half steps of mode and voicing fail instead of being clamped or rounded.
    const ValidationCase cases[]{
        {"defaults", 4, {}, {}, {}, false, {}},
        {"duplicate tone",
         4,
         {},
         {},
         "<PARAM id=\"tone\" value=\"50\"/>",
         false,
         "Unknown or duplicate parameter: tone"},
        {"other tag",
         4,
         {"tone"},
         {"<PARAMETER id=\"tone\" value=\"50\"/>"},
         {},
         false,
         "Unknown or duplicate parameter: tone"},
        {"unknown id",
         4,
         {},
         {},
         "<PARAM id=\"sparkle\" value=\"1\"/>",
         false,
         "Unknown or duplicate parameter: sparkle"},
        {"mode 0.5", 4, {"mode"}, {"<PARAM id=\"mode\" value=\"0.5\"/>"}, {}, false, "Invalid parameter value: mode"},
        {"velocity 130",
         4,
         {"velocity"},
         {"<PARAM id=\"velocity\" value=\"130\"/>"},
         {},
         false,
         "Invalid parameter value: velocity"},
        {"velocity 1e2", 4, {"velocity"}, {"<PARAM id=\"velocity\" value=\"1e2\"/>"}, {}, false, {}},
        {"velocity 0",
         4,
         {"velocity"},
         {"<PARAM id=\"velocity\" value=\"0\"/>"},
         {},
         false,
         "Invalid parameter value: velocity"},
        {"voicing 2.5",
         4,
         {"voicing"},
         {"<PARAM id=\"voicing\" value=\"2.5\"/>"},
         {},
         false,
         "Invalid parameter value: voicing"},
        {"switch 0.3",
         4,
         {"legato"},
         {"<PARAM id=\"legato\" value=\"0.3\"/>"},
         {},
         false,
         "Invalid parameter value: legato"},
        {"capo 13", 4, {"capo"}, {"<PARAM id=\"capo\" value=\"13\"/>"}, {}, false, "Invalid parameter value: capo"},
        {"tone nan", 4, {"tone"}, {"<PARAM id=\"tone\" value=\"nan\"/>"}, {}, false, "Invalid parameter value: tone"},
        {"tone inf", 4, {"tone"}, {"<PARAM id=\"tone\" value=\"inf\"/>"}, {}, false, "Invalid parameter value: tone"},
        {"tone 200 KB of digits",
         4,
         {"tone"},
         {"<PARAM id=\"tone\" value=\"" + bigNumber + "\"/>"},
         {},
         false,
         "Invalid parameter value: tone"},
        {"tone +5", 4, {"tone"}, {"<PARAM id=\"tone\" value=\"+5\"/>"}, {}, false, "Invalid parameter value: tone"},
        {"envelope value missing", 4, {"tone"}, {"<PARAM id=\"tone\"/>"}, {}, false, "Invalid parameter value: tone"},
        {"plain value missing", 4, {"tone"}, {"<PARAM id=\"tone\"/>"}, {}, true, {}},
        {"schema 4 missing capo", 4, {"capo"}, {""}, {}, false, "Missing parameter: capo"},
        {"schema 3 missing legato", 3, {"legato"}, {""}, {}, false, "Missing parameter: legato"},
        {"schema 3 missing capo", 3, {"capo"}, {""}, {}, false, {}},
        {"schema 2 missing legato", 2, {"legato"}, {""}, {}, false, {}},
        {"schema 1 missing output", 1, {"output"}, {""}, {}, false, "Missing parameter: output"},
        {"schema 1 missing stroke and legato", 1, {"stroke", "legato"}, {"", ""}, {}, false, {}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = validate (documentWith (c.schema, c.ids, c.lines, c.extra), c.plain);
        // A passing juce::Result has an empty error message, so this one comparison covers both
        // the passing and the failing rows.
        EXPECT_EQ (result.getErrorMessage(), c.message);
    }
}

TEST_F (PresetsValidateState, SchemaTextMustBeExact)
{
    // The attribute is compared as text, not as a number: "04", " 4" and "4.0" would all convert
    // to 4 and are still refused. A document without the attribute passes only as a plain one.
    const std::tuple<const char*, bool, bool> cases[]{
        // schema attribute text ("-" for none), plain, passes
        {"4", false, true},     {"1", false, true},    {"04", false, false}, {"5", false, false},
        {" 4", false, false},   {"4.0", false, false}, {"0", false, false},  {"-1", false, false},
        {"four", false, false}, {"-", false, false},   {"-", true, true},
    };
    for (const auto& [schema, plain, passes] : cases)
    {
        SCOPED_TRACE (schema);
        auto text = defaultStateText (instrument.parameters, 4);
        // The "-" row removes the attribute together with the space before it. The "-1" row is
        // ordinary text and takes the other branch.
        text = juce::String (schema) == "-" ? text.replace (" schema=\"4\"", "")
                                            : text.replace ("schema=\"4\"", "schema=\"" + juce::String (schema) + "\"");
        const auto result = validate (text, plain);
        EXPECT_EQ (result.wasOk(), passes) << result.getErrorMessage();
        if (!passes)
        {
            EXPECT_EQ (result.getErrorMessage(), "Unsupported instrument state version.");
        }
    }
}

TEST_F (PresetsValidateState, ForeignRootBelongsToAnotherInstrument)
{
    // Checked with `plain` set, the more lenient mode, to show that the root tag is still compared
    // there.
    EXPECT_EQ (validate ("<OtherSynthState schema=\"4\"/>", true).getErrorMessage(),
               "This preset belongs to another instrument.");
}

TEST_F (PresetsValidateState, CompletesOlderSchemasWithDefaultsAndLegatoOff)
{
    juce::ValueTree tree;
    const auto ids = parameterIds (instrument.parameters);
    juce::StringArray removed, empty;
    // Indexes 0 to 27 stay in the document because schema 1 requires them. Everything from stroke
    // at index 28 onwards is removed and has to come back through validation.
    for (int i = 28; i < ids.size(); ++i) // stroke, legato and every later parameter
    {
        removed.add (ids[i]);
        empty.add ({});
    }
    ASSERT_TRUE (validate (documentWith (1, removed, empty), false, &tree).wasOk());
    // The full count shows that validateState added the removed parameters to the tree itself. It
    // is an ASSERT because the lookups below need those children to be there.
    ASSERT_EQ (tree.getNumChildren(), ids.size());
    EXPECT_EQ (static_cast<float> (tree.getChildWithProperty ("id", "legato").getProperty ("value")), 0.0f);
    EXPECT_FLOAT_EQ (static_cast<float> (tree.getChildWithProperty ("id", "stroke").getProperty ("value")), 0.0f);
    EXPECT_FLOAT_EQ (static_cast<float> (tree.getChildWithProperty ("id", "limitRelease").getProperty ("value")),
                     90.0f);
    EXPECT_FLOAT_EQ (static_cast<float> (tree.getChildWithProperty ("id", "tuneB").getProperty ("value")), 59.0f);
    EXPECT_FLOAT_EQ (static_cast<float> (tree.getChildWithProperty ("id", "stringA").getProperty ("value")), 1.0f);

    // A plain document without values gets the defaults written in.
    ASSERT_TRUE (validate (documentWith (4, {"delayTime"}, {"<PARAM id=\"delayTime\"/>"}), true, &tree).wasOk());
    // `tree` was replaced by the second validate call, so this reads the new document: the PARAM
    // line had no value, and 350 was written into it.
    EXPECT_FLOAT_EQ (static_cast<float> (tree.getChildWithProperty ("id", "delayTime").getProperty ("value")), 350.0f);
}

//==============================================================================
class PresetsHostState : public ::testing::Test
{
protected:
    TempFolder folder;
    PresetTestInstrument instrument{folder.get()};

    // Packs XML text into the binary block that setStateInformation expects, so that tests can
    // restore documents which getStateInformation would not write.
    static juce::MemoryBlock wrap (const juce::String& xmlText) { return hostStateData (xmlText); }

    // Goes through the same processor call a host uses, so the unwrapping, size limit and parsing
    // are tested along with the restore.
    void restore (const juce::MemoryBlock& block, PresetTestInstrument& into)
    {
        into.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }

    /** Every parameter at a random legal value in its own units. */
    void randomise (PresetTestInstrument& target, unsigned seed)
    {
        // A fixed seed repeats the same sequence on each run, so a failing seed can be run again.
        std::mt19937 random (seed);
        for (auto* p : target.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            const auto& range = ranged->getNormalisableRange();
            // The random number is drawn from 0 to 1, mapped to the parameter's own units and then
            // snapped. Without the snap, integers, choices and switches would get values between
            // steps, and the exact comparison after a round trip would not be a fair one.
            const auto value = range.snapToLegalValue (
                range.convertFrom0to1 (std::uniform_real_distribution<float> (0.0f, 1.0f) (random)));
            target.set (ranged->getParameterID(), value);
        }
    }

    // Values come in the order of parameterIds, which is also the order of a baseline. The result
    // can therefore be used directly as a baseline or compared with one index by index.
    std::vector<float> values (const PresetTestInstrument& target) const
    {
        std::vector<float> result;
        for (const auto& id : parameterIds (target.parameters))
            result.push_back (target.get (id));
        return result;
    }
};

TEST_F (PresetsHostState, SavedDocumentHoldsEveryParameterPagesAndIdentity)
{
    instrument.state.setFxPage (5);
    instrument.state.setPerformancePage (1);
    juce::MemoryBlock block;
    instrument.getStateInformation (block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("KalvoCorvellaState"));
    EXPECT_EQ (xml->getStringAttribute ("schema"), "4");
    EXPECT_EQ (xml->getStringAttribute ("fxPage"), "5");
    EXPECT_EQ (xml->getStringAttribute ("performancePage"), "1");
    // -1 stands for no factory sound. The user preset attributes are present as well, even though
    // no preset has been chosen.
    EXPECT_EQ (xml->getStringAttribute ("soundPreset"), "-1");
    for (auto* attribute : {"userPresetName", "userPresetFile", "userPresetBaseline"})
        EXPECT_TRUE (xml->hasAttribute (attribute)) << attribute;
    // The seven are schema, the two pages, soundPreset and the three user preset attributes. The
    // exact count makes the test fail if another attribute slips into the saved format.
    EXPECT_EQ (xml->getNumAttributes(), 7);

    const auto ids = parameterIds (instrument.parameters);
    ASSERT_EQ (xml->getNumChildElements(), expectedParameterCount);
    // Children must follow the parameter order one by one, and each value must be text that the
    // strict parser accepts, so that a saved state can be read again.
    for (int i = 0; i < ids.size(); ++i)
    {
        const auto* child = xml->getChildElement (i);
        EXPECT_TRUE (child->hasTagName ("PARAM"));
        EXPECT_EQ (child->getStringAttribute ("id"), ids[i]);
        EXPECT_TRUE (parseStrictFloat (child->getStringAttribute ("value")).has_value());
    }
}

TEST_F (PresetsHostState, RandomValuesPagesAndIdentityRoundTripExactly)
{
    for (unsigned seed = 1; seed <= 5; ++seed)
    {
        SCOPED_TRACE (seed);
        PresetTestInstrument source (folder.get());
        randomise (source, seed);
        // Seeds 1 to 5 give effect pages 1 to 5 and performance pages 1, 0, 1, 0, 1, which stay
        // within the legal ranges of 0 to 6 and 0 to 1.
        source.state.setFxPage (static_cast<int> (seed % 7));
        source.state.setPerformancePage (static_cast<int> (seed % 2));
        PresetIdentity identity;
        identity.name = "Verse " + juce::String (seed);
        identity.file = "Verse " + juce::String (seed) + ".kcorvella";
        identity.baseline = values (source);
        // The shift of 0.25 is far above the edited tolerance of 0.0001, so the restored identity
        // must report an edit although the parameters themselves match the source.
        identity.baseline[17] += 0.25f; // a baseline that differs from the live values: edited
        source.presets->setIdentity (identity);

        juce::MemoryBlock block;
        source.getStateInformation (block);
        PresetTestInstrument target (folder.get());
        restore (block, target);

        // Compared without a tolerance: the value text in the state must carry enough digits to
        // give back the same float.
        EXPECT_EQ (values (target), values (source));
        EXPECT_EQ (target.state.getFxPage(), source.state.getFxPage());
        EXPECT_EQ (target.state.getPerformancePage(), source.state.getPerformancePage());
        EXPECT_TRUE (target.resetRequested.load());
        const auto restored = target.presets->getIdentity();
        EXPECT_EQ (restored.identity.name, identity.name);
        EXPECT_EQ (restored.identity.file, identity.file);
        EXPECT_EQ (restored.identity.soundPreset, -1);
        ASSERT_EQ (restored.identity.baseline.size(), identity.baseline.size());
        // The baseline is stored with nine decimals, so it may differ slightly. The fixed part of
        // the tolerance covers that rounding, at most 5e-10, and the relative part covers rounding
        // to the nearest float, at most about 6e-8 of the value.
        for (size_t i = 0; i < identity.baseline.size(); ++i)
            EXPECT_NEAR (restored.identity.baseline[i], identity.baseline[i],
                         5e-9 + std::abs (identity.baseline[i]) * 1e-7);
        EXPECT_TRUE (restored.edited);
    }
}

/** Switches the process's number format to one that writes a decimal comma (as a host running in a German
    locale does), and back afterwards. The locale is compiled into a temporary folder when the system has none. */
class ScopedDecimalCommaLocale
{
public:
    ScopedDecimalCommaLocale()
    {
        // Passing a null pointer only asks for the current setting. The name is copied into a
        // string because a later setlocale call may overwrite the buffer it returns.
        previous = std::setlocale (LC_NUMERIC, nullptr);
        // A failed setlocale returns null and leaves the setting as it was, so the names can be
        // tried in turn until one is installed.
        for (auto* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
            if (std::setlocale (LC_NUMERIC, name) != nullptr)
                return;

        juce::ChildProcess compiler;
        const auto target = folder.get().getChildFile ("de_DE.UTF-8").getFullPathName();
        if (compiler.start (juce::StringArray{"localedef", "-i", "de_DE", "-f", "UTF-8", target}))
        {
            // Reads until the tool closes its output, which also keeps it from blocking on a full
            // pipe. The exit code is asked for after that.
            compiler.readAllProcessOutput();
            if (compiler.getExitCode() == 0)
            {
                ::setenv ("LOCPATH", folder.get().getFullPathName().toRawUTF8(), 1);
                // glibc looks for compiled locales in LOCPATH, so the variable has to be set
                // before this call. It is needed for this lookup alone and is removed straight
                // afterwards.
                std::setlocale (LC_NUMERIC, "de_DE.UTF-8");
                ::unsetenv ("LOCPATH");
            }
        }
    }

    // The destructor body runs before the members are destroyed, so the old number format is back
    // before the temporary folder goes away.
    ~ScopedDecimalCommaLocale() { std::setlocale (LC_NUMERIC, previous.c_str()); }

    // Formats a real number instead of trusting the constructor, which reports nothing when no
    // locale was found or compiled.
    bool active() const
    {
        char text[16];
        std::snprintf (text, sizeof (text), "%.1f", 0.5);
        return std::string (text) == "0,5";
    }

private:
    TempFolder folder;
    std::string previous;
};

TEST_F (PresetsHostState, BaselineKeepsItsFormatInAHostWithADecimalComma)
{
    // Must stay in scope to the end of the test: formatting, saving and restoring all have to
    // happen while the comma is active.
    ScopedDecimalCommaLocale locale;
    if (!locale.active())
        GTEST_SKIP() << "no locale with a decimal comma can be made here";

    // The comma is also the separator of the list, so a decimal comma would turn these two numbers
    // into four when read back.
    EXPECT_EQ (formatBaseline ({0.5f, -24.0f}), "0.500000000,-24.000000000");

    instrument.set ("tone", 50.0f);
    PresetIdentity identity;
    identity.name = "Verse";
    identity.baseline = values (instrument);
    // 61.25 has an exact float value and differs from the live 50. A baseline misread under the
    // comma locale would therefore show up in the checks below.
    identity.baseline[17] = 61.25f; // tone moved since the preset was saved
    instrument.presets->setIdentity (identity);

    juce::MemoryBlock block;
    instrument.getStateInformation (block);
    PresetTestInstrument target (folder.get());
    restore (block, target);
    const auto restored = target.presets->getIdentity();
    ASSERT_EQ (restored.identity.baseline.size(), identity.baseline.size());
    EXPECT_FLOAT_EQ (restored.identity.baseline[17], 61.25f);
    EXPECT_TRUE (restored.edited);
}

TEST_F (PresetsHostState, FactoryIdentityRoundTrips)
{
    instrument.presets->applyFactorySound (8);
    juce::MemoryBlock block;
    instrument.getStateInformation (block);
    PresetTestInstrument target (folder.get());
    restore (block, target);
    const auto restored = target.presets->getIdentity();
    // The factory index survives on its own: a factory sound has no name and no baseline, and
    // without a baseline the state does not count as edited.
    EXPECT_EQ (restored.identity.soundPreset, 8);
    EXPECT_TRUE (restored.identity.name.isEmpty());
    EXPECT_TRUE (restored.identity.baseline.empty());
    EXPECT_FALSE (restored.edited);
}

TEST_F (PresetsHostState, ForeignOrBrokenDataChangesNothing)
{
    instrument.set ("tone", 33.0f);
    instrument.state.setFxPage (2);
    instrument.presets->selectFactorySound (4);
    const auto before = values (instrument);

    // The elements are nested 100000 levels deep, so a parser that calls itself for each level
    // would exhaust its stack.
    const auto deep = "<KalvoCorvellaState schema=\"4\">" + juce::String::repeatedString ("<PARAM>", 100000) +
                      juce::String::repeatedString ("</PARAM>", 100000) + "</KalvoCorvellaState>";
    // Nested entities multiply when expanded: a is 8 characters, b is 8 times a or 64, and c is 8
    // times b or 512. The document must be refused as a whole and must not reach the instrument
    // with an expanded name.
    const auto laughs =
        juce::String ("<?xml version=\"1.0\"?><!DOCTYPE KalvoCorvellaState [<!ENTITY a \"aaaaaaaa\">"
                      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
                      "<KalvoCorvellaState schema=\"4\" userPresetName=\"&c;\"/>");
    // These cover the wrong root, text that is not XML, bytes that are not valid UTF-8 (a lone
    // surrogate), and damaged wrappers. Where the state names a page, it is 1 or 3, so a partial
    // restore would show against the 2 set above. The sizes are explicit because the data holds
    // zero bytes: 29 is 8 bytes of header and 21 of text, and 33 includes the closing zero.
    const juce::MemoryBlock blocks[]{
        wrap ("<OtherState schema=\"4\"><PARAM id=\"tone\" value=\"90\"/></OtherState>"),
        wrap ("not xml at all"),
        wrap (deep),
        wrap (laughs),
        wrap (juce::String ("<KalvoCorvellaState fxPage=\"1\">") + juce::String::fromUTF8 ("\xed\xa0\x80") +
              "</KalvoCorvellaState>"),
        juce::MemoryBlock ("VC2!", 4),
        juce::MemoryBlock ("\x56\x43\x32\x21\0\0\0\0<KalvoCorvellaState/>", 29), // length 0
        juce::MemoryBlock ("<KalvoCorvellaState fxPage=\"3\"/>", 33),            // no wrapper
    };
    for (const auto& block : blocks)
    {
        restore (block, instrument);
        EXPECT_EQ (values (instrument), before);
        EXPECT_EQ (instrument.state.getFxPage(), 2);
        // An accepted state sets this flag, as the round trip test shows. A refused one must leave
        // it alone as well as the values.
        EXPECT_FALSE (instrument.resetRequested.load());
        EXPECT_EQ (instrument.presets->getIdentity().identity.soundPreset, 4);
    }
}

TEST_F (PresetsHostState, PagesAreClamped)
{
    // The expected pages come after the attributes. A page outside its range goes to the nearest
    // end, so 9 becomes 6 and -3 becomes 0, and a page that is not given becomes 0.
    const std::tuple<const char*, int, int> cases[]{
        {"fxPage=\"9\" performancePage=\"5\"", 6, 1},
        {"fxPage=\"-3\" performancePage=\"-1\"", 0, 0},
        {"", 0, 0},
        {"fxPage=\"4\" performancePage=\"1\"", 4, 1},
    };
    for (const auto& [attributes, fx, performance] : cases)
    {
        SCOPED_TRACE (attributes);
        // Both pages start away from 0, so the row without attributes proves that the restore
        // resets them and does not just leave them.
        instrument.state.setFxPage (3);
        instrument.state.setPerformancePage (1);
        // The document has no PARAM children and is still accepted: a restore fills in what is
        // absent, where validateState would report a missing parameter.
        restore (wrap (juce::String ("<KalvoCorvellaState schema=\"4\" ") + attributes + "/>"), instrument);
        EXPECT_EQ (instrument.state.getFxPage(), fx);
        EXPECT_EQ (instrument.state.getPerformancePage(), performance);
    }
}

TEST_F (PresetsHostState, SchemaOneStatePlaysWithoutSmoothChordChanges)
{
    // Edit everything first, so that the defaults really are written by the restore.
    randomise (instrument, 99);
    // The random values might happen to equal the defaults, so these three are set to something
    // else by hand. The zeros expected below can then come from the restore alone.
    instrument.set ("legato", 1.0f);
    instrument.set ("stroke", 2.0f);
    instrument.set ("capo", 5.0f);

    juce::String text = "<KalvoCorvellaState schema=\"1\">";
    const auto ids = parameterIds (instrument.parameters);
    // Writes just the 28 parameters of schema 1, with their present values except for tone. Tone
    // gets 40 to show that the document was really read, and the later parameters are left for the
    // restore to complete.
    for (int i = 0; i < 28; ++i)
        text << "<PARAM id=\"" << ids[i] << "\" value=\""
             << (ids[i] == "tone" ? "40" : juce::String (instrument.get (ids[i]))) << "\"/>";
    text << "</KalvoCorvellaState>";
    restore (wrap (text), instrument);

    EXPECT_EQ (instrument.get ("tone"), 40.0f);
    EXPECT_EQ (instrument.get ("legato"), 0.0f);
    EXPECT_EQ (instrument.get ("stroke"), 0.0f);
    EXPECT_EQ (instrument.get ("capo"), 0.0f);
    EXPECT_FLOAT_EQ (instrument.get ("limitRelease"), 90.0f);
    EXPECT_FLOAT_EQ (instrument.get ("tuneLowE"), 40.0f);
    EXPECT_EQ (instrument.get ("stringHighE"), 1.0f);
}

TEST_F (PresetsHostState, UnreadableNumbersFallBackToDefaultsAndRangesClamp)
{
    // Both start at 10, which is neither the default nor a range end, so a value that was simply
    // left alone would fail the checks.
    instrument.set ("tone", 10.0f);
    instrument.set ("room", 10.0f);
    restore (wrap ("<KalvoCorvellaState schema=\"4\"><PARAM id=\"tone\" value=\"nan\"/>"
                   "<PARAM id=\"room\" value=\"1e30\"/><PARAM id=\"capo\" value=\"-4\"/></KalvoCorvellaState>"),
             instrument);
    // "nan" is not a readable number, so tone takes its default of 72 and does not keep the 10 it
    // held. 1e30 is readable and fits a float, so room is clamped to the top of its range instead.
    EXPECT_FLOAT_EQ (instrument.get ("tone"), 72.0f);
    EXPECT_FLOAT_EQ (instrument.get ("room"), 100.0f);
    EXPECT_FLOAT_EQ (instrument.get ("capo"), 0.0f);
}

// In each row `held` equals `expected`, so the restore ends on the value the parameter already
// has. That is the awkward case: the parameter does not move, yet the next save must not repeat
// the illegal text it was given.
struct RangeCase
{
    const char* id;
    float held;      // the value before the state arrives
    juce::String in; // the value the state gives
    float expected;  // what the parameter holds and the next save writes
};

TEST_F (PresetsHostState, EveryRestoredValueIsOneTheParameterHoldsAndSavesAgain)
{
    const RangeCase cases[]{
        // integers: outside the range on either side, between two steps
        {"capo", 12.0f, "20", 12.0f},
        {"capo", 0.0f, "-5", 0.0f},
        {"capo", 5.0f, "5.4", 5.0f},
        {"voicing", 2.0f, "2.5", 2.0f},
        {"tuneLowE", 52.0f, "60", 52.0f},
        // choices
        {"quality", 47.0f, "99", 47.0f},
        {"mode", 1.0f, "1.3", 1.0f},
        {"delaySync", 0.0f, "-1", 0.0f},
        // switches
        {"legato", 1.0f, "0.7", 1.0f},
        {"toneOn", 0.0f, "-3", 0.0f},
        {"ring", 1.0f, "2", 1.0f},
        // floats: clamped, never snapped inside the range
        {"tone", 100.0f, "250", 100.0f},
        {"delayTime", 40.0f, "10", 40.0f},
        {"velocity", 1.0f, "0", 1.0f},
        {"ceiling", -0.5f, "-0.5", -0.5f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " held " + juce::String (c.held) + ", given " + c.in);
        instrument.set (c.id, c.held);
        ASSERT_FLOAT_EQ (instrument.get (c.id), c.held);
        // The content is not examined. The call is here for its place in the order: save, then
        // restore, then save again.
        juce::MemoryBlock projectSave; // the host saves the project before it loads the state
        instrument.getStateInformation (projectSave);
        // The new value goes in front of the old one, which ends up in a spare attribute, so the
        // old text need not be known. For tone given 250, value="72" becomes value="250" was="72",
        // which is still well-formed XML.
        restore (wrap (defaultStateText (instrument.parameters)
                           .replace ("<PARAM id=\"" + juce::String (c.id) + "\" value=\"",
                                     "<PARAM id=\"" + juce::String (c.id) + "\" value=\"" + c.in + "\" was=\"")),
                 instrument);
        EXPECT_FLOAT_EQ (instrument.get (c.id), c.expected);

        // The saved state says what the host sees, and it is a state a preset can be made of.
        juce::MemoryBlock saved;
        instrument.getStateInformation (saved);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
        ASSERT_NE (xml, nullptr);
        // Compares the whole document, not just the parameter under test, so a restore that
        // disturbs another parameter's saved value is noticed too.
        for (auto* child : xml->getChildIterator())
        {
            const auto id = child->getStringAttribute ("id");
            EXPECT_FLOAT_EQ (static_cast<float> (child->getDoubleAttribute ("value")), instrument.get (id)) << id;
        }
        // `c` refers into the array, so the pointer difference is the row number. The names run
        // Range 0, Range 1 and so on, and no two rows save under the same one.
        const auto name = "Range " + juce::String (&c - cases);
        EXPECT_EQ (
            instrument.presets->savePreset (name, instrument.presets->captureCurrentState(), false).getErrorMessage(),
            "");
    }
}

TEST_F (PresetsHostState, StateBeyondTheBoundIsRefusedAtOnce)
{
    instrument.set ("tone", 33.0f);
    juce::MemoryBlock before;
    instrument.getStateInformation (before);

    // A real document padded to just over the bound with a comment: refused whole, before any parsing.
    const auto document = defaultStateText (instrument.parameters);
    // Padding plus document equals the bound, and the comment marks add 7 more bytes, so the first
    // text is 7 bytes too long. The second has 64 fewer spaces and ends 57 bytes under the bound,
    // which leaves room for the wrapper's own header.
    const auto padding = GuitarPresets::maxHostStateBytes - static_cast<int> (document.getNumBytesAsUTF8());
    restore (wrap ("<!--" + juce::String::repeatedString (" ", padding) + "-->" + document), instrument);
    EXPECT_FLOAT_EQ (instrument.get ("tone"), 33.0f);
    juce::MemoryBlock after;
    instrument.getStateInformation (after);
    // Comparing the saved bytes covers pages and identity as well as the parameters.
    EXPECT_EQ (after, before);

    // The same document under the bound is taken.
    restore (wrap ("<!--" + juce::String::repeatedString (" ", padding - 64) + "-->" + document), instrument);
    // 72 is the tone value in the default document. It shows that size alone caused the first
    // refusal, since the two texts differ just in the number of spaces.
    EXPECT_FLOAT_EQ (instrument.get ("tone"), 72.0f);
}

TEST_F (PresetsHostState, AttributesTheFormatDoesNotDefineAreNotSavedAgain)
{
    const auto block =
        wrap (defaultStateText (instrument.parameters)
                  .replace ("<KalvoCorvellaState ", "<KalvoCorvellaState padding=\"" +
                                                        juce::String::repeatedString ("x", 100000) +
                                                        "\" userPresetName=\"Take\" ")
                  .replace ("<PARAM id=\"tone\" value=\"72\"", "<PARAM id=\"tone\" value=\"50\" extra=\"1\""));
    restore (block, instrument);
    EXPECT_FLOAT_EQ (instrument.get ("tone"), 50.0f);
    EXPECT_EQ (instrument.presets->getIdentity().identity.name, "Take");

    juce::MemoryBlock saved;
    instrument.getStateInformation (saved);
    // The restored text held 100000 characters of padding, so a save this small proves that the
    // unknown attribute was dropped and not carried along in the state.
    EXPECT_LT (saved.getSize(), 8192u);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_FALSE (xml->hasAttribute ("padding"));
    EXPECT_EQ (xml->getStringAttribute ("userPresetName"), "Take");
    // The same rule applies to the children: the value of 50 was taken, but the extra attribute
    // beside it was not kept.
    EXPECT_FALSE (xml->getChildByAttribute ("id", "tone")->hasAttribute ("extra"));
}

//==============================================================================
struct IdentityCase
{
    const char* name;
    // Raw attribute text placed in the root tag of the default document. The parameters therefore
    // hold their defaults in each row, and only the identity varies.
    juce::String attributes;
    juce::String expectedName;
    juce::String expectedFile;
    int expectedSound;
    bool storedBaseline; // baseline taken from "userPresetBaseline" (else from the values)
};

TEST_F (PresetsHostState, RestoredIdentityTable)
{
    const auto ids = parameterIds (instrument.parameters);
    std::vector<float> stored (static_cast<size_t> (ids.size()), 0.0f);
    // Multiples of 0.125 are exact both as floats and with nine decimals, so a stored baseline can
    // be compared for equality after the trip through text.
    for (size_t i = 0; i < stored.size(); ++i)
        stored[i] = 0.125f * static_cast<float> (i);
    const auto full = formatBaseline (stored);
    const auto short88 = formatBaseline (std::vector<float> (stored.begin(), stored.end() - 1));
    const auto legacy28 = formatBaseline (std::vector<float> (stored.begin(), stored.begin() + 28));

    // A bad file name costs just the file, while the preset name stays. An extension in capitals
    // is accepted and kept as written. A reserved preset name drops the user identity, and the
    // factory index beside it then counts. Index 10 is the highest factory sound accepted, and 11
    // and -5 become -1.
    const IdentityCase cases[]{
        {"user preset",
         "userPresetName=\"Verse\" userPresetFile=\"Verse.kcorvella\" userPresetBaseline=\"" + full + "\"", "Verse",
         "Verse.kcorvella", -1, true},
        {"88 numbers ignored", "userPresetName=\"Verse\" userPresetBaseline=\"" + short88 + "\"", "Verse", "", -1,
         false},
        {"file with other extension", "userPresetName=\"Verse\" userPresetFile=\"Verse.txt\"", "Verse", "", -1, false},
        {"file with path", "userPresetName=\"Verse\" userPresetFile=\"../Verse.kcorvella\"", "Verse", "", -1, false},
        {"file extension case", "userPresetName=\"Verse\" userPresetFile=\"VERSE.KCORVELLA\"", "Verse",
         "VERSE.KCORVELLA", -1, false},
        {"reserved AUX.mix", "userPresetName=\"AUX.mix\" soundPreset=\"3\"", "", "", 3, false},
        {"reserved com7", "userPresetName=\"com7\" soundPreset=\"2\"", "", "", 2, false},
        {"factory 10", "soundPreset=\"10\"", "", "", 10, false},
        {"factory 11", "soundPreset=\"11\"", "", "", -1, false},
        {"factory -5", "soundPreset=\"-5\"", "", "", -1, false},
        {"nothing", "", "", "", -1, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        restore (wrap (defaultStateText (instrument.parameters)
                           .replace ("<KalvoCorvellaState ", "<KalvoCorvellaState " + c.attributes + " ")),
                 instrument);
        const auto current = instrument.presets->getIdentity();
        EXPECT_EQ (current.identity.name, c.expectedName);
        EXPECT_EQ (current.identity.file, c.expectedFile);
        EXPECT_EQ (current.identity.soundPreset, c.expectedSound);
        // Without a user preset name there is nothing to compare against, so the baseline must be
        // empty and the remaining checks do not apply.
        if (c.expectedName.isEmpty())
        {
            EXPECT_TRUE (current.identity.baseline.empty());
            continue;
        }
        ASSERT_EQ (current.identity.baseline.size(), stored.size());
        EXPECT_EQ (current.identity.baseline == stored, c.storedBaseline);
        const auto live = values (instrument);
        // The loop runs just for rows whose baseline was absent or had the wrong count. The
        // restore then takes the values of the document itself as the baseline.
        for (size_t i = 0; i < stored.size() && !c.storedBaseline; ++i)
            EXPECT_NEAR (current.identity.baseline[i], live[i], std::abs (live[i]) * 1e-6f)
                << ids[static_cast<int> (i)];
        // The stored numbers differ from the default values, so using them gives an edited preset.
        // A baseline taken from the document's own values matches the parameters and gives an
        // unedited one.
        EXPECT_EQ (current.edited, c.storedBaseline);
    }

    // A schema-1 document may carry the 28 numbers of its time; a bad number keeps the document's own value.
    auto legacy = legacy28.replace ("0.250000000", "oops");
    // replace changes every match, but the 28 numbers run from 0 to 3.375, so just index 2, the
    // 0.25, becomes unreadable.
    restore (wrap ("<KalvoCorvellaState schema=\"1\" userPresetName=\"Old\" userPresetBaseline=\"" + legacy + "\"/>"),
             instrument);
    const auto old = instrument.presets->getIdentity().identity;
    ASSERT_EQ (old.baseline.size(), stored.size());
    const auto live = values (instrument);
    // Index 3 must be the stored 0.375, index 2 falls back to the live value because its text was
    // bad, and indexes from 28 on are live because the old list ends there.
    for (size_t i = 0; i < stored.size(); ++i)
        EXPECT_EQ (old.baseline[i], i < 28 && i != 2 ? stored[i] : live[i]) << ids[static_cast<int> (i)];
}

TEST_F (PresetsHostState, HugeBaselineIsIgnoredWithoutStalling)
{
    // This gives 300001 numbers, far more than there are parameters. The count does not fit, so
    // the list is ignored and the document's own values become the baseline, while the name is
    // still restored. Had the ones been used, tone at 72 would count as edited.
    const auto baseline = juce::String::repeatedString ("1,", 300000) + "1";
    restore (
        wrap ("<KalvoCorvellaState schema=\"4\" userPresetName=\"Long\" userPresetBaseline=\"" + baseline + "\"/>"),
        instrument);
    const auto current = instrument.presets->getIdentity();
    EXPECT_EQ (current.identity.name, "Long");
    EXPECT_FALSE (current.edited);
}

TEST_F (PresetsHostState, EditedOnlyBeyondTheTolerance)
{
    instrument.set ("tone", 50.0f);
    PresetIdentity identity;
    identity.name = "Verse";
    identity.baseline = values (instrument);
    instrument.presets->setIdentity (identity);
    EXPECT_FALSE (instrument.presets->getIdentity().edited);

    // Half of the tolerance, yet well above the float spacing near 50, about 0.000004, so the
    // difference is not lost in rounding.
    identity.baseline[17] = instrument.get ("tone") + 0.00005f; // within 0.0001
    instrument.presets->setIdentity (identity);
    EXPECT_FALSE (instrument.presets->getIdentity().edited);

    // The live value is now about 0.00995 away from the baseline of 50.00005. The identity is not
    // set again, so the edited flag has to follow the live parameters and not the moment of
    // setIdentity.
    instrument.set ("tone", 50.01f);
    EXPECT_TRUE (instrument.presets->getIdentity().edited);

    // Selecting a factory sound replaces the user identity, so even the move of tone from 50.01 to
    // 5 is not reported.
    instrument.presets->selectFactorySound (0); // no baseline: never edited
    instrument.set ("tone", 5.0f);
    EXPECT_FALSE (instrument.presets->getIdentity().edited);
}
} // namespace
} // namespace corvella::test
