/*
 * Exercises the preset store against real files in a temporary folder made for each test. Tests
 * either save through the store or write the bytes of a file themselves, then list, read or load
 * it and compare error texts, parameter values and the store's identity. Later tests make writes
 * fail, put folders and links in the way, and let other processes compete for the save lock. Those
 * processes are this same executable started again with a flag, so the test program must recognise
 * the flags from the worker header.
 */
#include "tests/presets/PresetStoreWorker.h"
#include "tests/presets/PresetsTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <thread>

namespace corvella::test
{
namespace
{
// Splitting the literal ends the hex escape of the dash; otherwise the digits of "48" would be
// read as part of its last byte.
const juce::String nameRuleMessage =
    juce::String::fromUTF8 ("Use 1\xe2\x80\x93"
                            "48 characters without path characters or reserved names.");
// Several refusals share this text: the tests below expect it for a file of 7 bytes, one over 256
// KiB, a pipe and a folder.
const juce::String tooBigMessage = "Cannot read the preset file, or it exceeds 256 KiB.";

// Members are built in the order written, each from the one before, and destroyed in reverse.
// Moving folder above temp or instrument above folder would use an object not yet constructed.
class PresetsStore : public ::testing::Test
{
protected:
    TempFolder temp;
    juce::File folder = temp.child ("Presets");
    PresetTestInstrument instrument{folder};
    GuitarPresets& store = *instrument.presets;

    // Replacing is off unless a test asks for it, so saving a name twice is refused by default.
    juce::Result save (const juce::String& name, bool replace = false)
    {
        return store.savePreset (name, store.captureCurrentState(), replace);
    }

    // Runs the reading step by itself and drops the found file and the state. nameOut is filled
    // even when the read fails, with whatever the store left in the name, so check the result
    // first.
    juce::Result read (const juce::File& file, juce::String* nameOut = nullptr)
    {
        juce::String name;
        juce::File found;
        juce::ValueTree state;
        const auto result = store.readPresetFile (file, name, found, state);
        if (nameOut != nullptr)
            *nameOut = name;
        return result;
    }

    juce::String validState() const { return defaultStateText (instrument.parameters); }

    // Lists hidden entries too, so comparing the result with a single name also proves that no
    // temporary file or folder stayed behind.
    juce::StringArray fileNames() const
    {
        juce::StringArray names;
        // Two passes are made: this one skips hidden entries and the next takes those starting
        // with a dot. Without the flag here, dot files would be listed twice.
        for (const auto& f :
             folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
            names.add (f.getFileName());
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, ".*"))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    // Values come in the order of parameterIds, so two snapshots of the same instrument can be
    // compared element by element.
    std::vector<float> values() const
    {
        std::vector<float> result;
        for (const auto& id : parameterIds (instrument.parameters))
            result.push_back (instrument.get (id));
        return result;
    }
};

TEST_F (PresetsStore, DefaultFolderLivesUnderTheUsersApplicationData)
{
    PresetTestInstrument defaults{juce::File()};
    // No folder is passed, which makes the store choose its default. The test only asks for the
    // path and saves nothing there.
    GuitarPresets plain (defaults.parameters, defaults.state, "Kalvo Corvella", ".kcorvella", {});
    EXPECT_EQ (plain.getPresetsFolder(), juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                             .getChildFile ("Kalvo Audio/Kalvo Corvella/Presets"));
    EXPECT_EQ (store.getPresetsFolder(), folder);
}

TEST_F (PresetsStore, SaveListLoadRoundTrip)
{
    // The store does not create its folder when constructed; the first successful save does.
    EXPECT_FALSE (folder.exists());
    instrument.set ("tone", 21.0f);
    instrument.set ("capo", 4.0f);
    instrument.state.setFxPage (3);
    ASSERT_TRUE (save ("Verse").wasOk());
    EXPECT_GE (instrument.hostNotifications, 1);

    const auto file = folder.getChildFile ("Verse.kcorvella");
    ASSERT_TRUE (file.existsAsFile());
    // The file is checked as plain XML rather than through the store, so a matching mistake in
    // writing and reading could not hide a change of format.
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("KalvoCorvellaStatePreset"));
    EXPECT_EQ (xml->getStringAttribute ("format"), "1");
    EXPECT_EQ (xml->getStringAttribute ("name"), "Verse");
    ASSERT_EQ (xml->getNumChildElements(), 1);
    const auto* inner = xml->getFirstChildElement();
    EXPECT_TRUE (inner->hasTagName ("KalvoCorvellaState"));
    EXPECT_EQ (inner->getStringAttribute ("schema"), "4");
    EXPECT_EQ (inner->getStringAttribute ("fxPage"), "3");
    // The saved state must not carry along which sound or user preset was selected at the time;
    // the preset's name belongs to the outer element.
    for (auto* attribute : {"soundPreset", "userPresetName", "userPresetFile", "userPresetBaseline"})
        EXPECT_FALSE (inner->hasAttribute (attribute)) << attribute;
    EXPECT_TRUE (file.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

    auto current = store.getIdentity();
    EXPECT_EQ (current.identity.name, "Verse");
    EXPECT_EQ (current.identity.file, "Verse.kcorvella");
    // -1 means that no factory sound is selected; selecting one puts its index here, as the tests
    // with 2 and 6 show.
    EXPECT_EQ (current.identity.soundPreset, -1);
    EXPECT_FALSE (current.edited);
    // The snapshot is taken before tone and the page are changed, so the load further down has
    // something to bring back.
    const auto saved = values();
    instrument.set ("tone", 80.0f);
    instrument.state.setFxPage (0);
    EXPECT_TRUE (store.getIdentity().edited);

    std::vector<PresetListEntry> list;
    ASSERT_TRUE (store.listPresets (list).wasOk());
    ASSERT_EQ (list.size(), 1u);
    EXPECT_EQ (list[0].name, "Verse");
    EXPECT_EQ (list[0].file, file);

    ASSERT_TRUE (store.loadPreset (file).wasOk());
    EXPECT_EQ (values(), saved);
    EXPECT_EQ (instrument.state.getFxPage(), 3);
    // A successful load also asks for a reset; RefusedLoadChangesNothing checks that a failed one
    // does not.
    EXPECT_TRUE (instrument.resetRequested.load());
    current = store.getIdentity();
    EXPECT_EQ (current.identity.name, "Verse");
    EXPECT_EQ (current.identity.file, "Verse.kcorvella");
    EXPECT_FALSE (current.edited);
    // Loading sets a new baseline, and a change after it must count as an edit again.
    instrument.set ("capo", 5.0f);
    EXPECT_TRUE (store.getIdentity().edited);
}

TEST_F (PresetsStore, SaveNameRules)
{
    // The 49 characters are one past the limit of 48. The last two rows differ from the factory
    // names in letter case only, so that comparison has to ignore case.
    const std::pair<juce::String, juce::String> cases[]{
        {"", nameRuleMessage},
        {"a/b", nameRuleMessage},
        {"..", nameRuleMessage},
        {"CON", nameRuleMessage},
        {juce::String::repeatedString ("x", 49), nameRuleMessage},
        {"natural nylon", "Choose a name different from the factory sounds."},
        {"WIDE & AIRY", "Choose a name different from the factory sounds."},
    };
    for (const auto& [name, message] : cases)
        EXPECT_EQ (save (name).getErrorMessage(), message) << name;
    EXPECT_FALSE (folder.exists());
}

TEST_F (PresetsStore, ExistingNameInOtherCaseIsKeptOrReplacedInPlace)
{
    ASSERT_TRUE (save ("strummy").wasOk());
    const auto original = folder.getChildFile ("strummy.kcorvella").loadFileAsString();
    // Moves the identity away from the saved preset, so the check for 2 below can show that a
    // refused save leaves it alone.
    store.selectFactorySound (2);

    // Without a changed value the replaced file could equal the original, and the later inequality
    // check would prove nothing.
    instrument.set ("tone", 11.0f);
    EXPECT_EQ (save ("Strummy").getErrorMessage(), "A preset with this name already exists.");
    EXPECT_EQ (folder.getChildFile ("strummy.kcorvella").loadFileAsString(), original);
    EXPECT_EQ (store.getIdentity().identity.soundPreset, 2);

    ASSERT_TRUE (save ("Strummy", true).wasOk());
    // Replacing keeps the spelling of the existing file name, while the identity takes the newly
    // typed name. Two files differing only in case must not appear.
    EXPECT_EQ (fileNames(), juce::StringArray ("strummy.kcorvella"));
    EXPECT_NE (folder.getChildFile ("strummy.kcorvella").loadFileAsString(), original);
    EXPECT_EQ (store.getIdentity().identity.file, "strummy.kcorvella");
    EXPECT_EQ (store.getIdentity().identity.name, "Strummy");
}

TEST_F (PresetsStore, SaveRefusesInvalidStateAndOversizedPresets)
{
    auto state = store.captureCurrentState();
    // The captured tree is altered directly, so the bad value reaches savePreset without passing
    // through the parameter.
    state.getChildWithProperty ("id", "mode").setProperty ("value", 0.5f, nullptr);
    EXPECT_EQ (store.savePreset ("Broken", state, false).getErrorMessage(), "Invalid parameter value: mode");

    auto huge = store.captureCurrentState();
    // 270000 characters are already more than the 262144 bytes of 256 KiB, so this property alone
    // breaks the limit.
    huge.setProperty ("notes", juce::String::repeatedString ("n", 270000), nullptr);
    EXPECT_EQ (store.savePreset ("Huge", huge, false).getErrorMessage(), "Preset exceeds 256 KiB.");
    EXPECT_TRUE (fileNames().isEmpty());
}

TEST_F (PresetsStore, FolderErrors)
{
    // A file where the folder should be.
    writeText (folder, "not a folder");
    std::vector<PresetListEntry> list;
    EXPECT_EQ (store.listPresets (list).getErrorMessage(), "The preset folder cannot be opened.");
    EXPECT_EQ (save ("Verse").getErrorMessage(), "The preset folder could not be created.");
    // The failed save must leave the file that occupies the folder's path as it was.
    EXPECT_EQ (folder.loadFileAsString(), "not a folder");

    folder.deleteFile();
    // A missing folder is not an error: it lists as empty, as on a first run before anything is
    // saved.
    EXPECT_TRUE (store.listPresets (list).wasOk());
    EXPECT_TRUE (list.empty());
}

TEST_F (PresetsStore, ListingCountsUnreadableFilesAndSortsByName)
{
    folder.createDirectory();
    // The name inside the envelope differs from the file name on purpose; the list has to show
    // "beta", not "b".
    writeText (folder.getChildFile ("b.kcorvella"), envelopeText ("beta", validState()));
    writeText (folder.getChildFile ("A.kcorvella"), envelopeText ("Alpha", validState()));
    writeText (folder.getChildFile ("Verse.kcorvella"), validState());
    writeText (folder.getChildFile ("bad.kcorvella"), "garbage that is not xml");
    // The content is valid but has no envelope, so the name comes from the file, and 49 characters
    // are too many.
    writeText (folder.getChildFile (juce::String::repeatedString ("n", 49) + ".kcorvella"), validState());
    writeText (folder.getChildFile ("notes.txt"), "ignored");
    folder.getChildFile ("Folder.kcorvella").createDirectory();

    std::vector<PresetListEntry> list;
    // The two are bad.kcorvella and the file with the overlong name. The text file and the folder
    // are passed over without being counted.
    EXPECT_EQ (store.listPresets (list).getErrorMessage(), "2 unreadable preset file(s).");
    ASSERT_EQ (list.size(), 3u);
    EXPECT_EQ (list[0].name, "Alpha");
    // Sorting ignores case: by character code the capital V of "Verse" would come before the small
    // b of "beta".
    EXPECT_EQ (list[1].name, "beta");
    EXPECT_EQ (list[2].name, "Verse");
    EXPECT_EQ (list[2].file, folder.getChildFile ("Verse.kcorvella"));
}

// One row of the reading table. The content is held as bytes because some rows are not valid UTF-8
// and could not pass through a juce::String unchanged.
struct FileCase
{
    const char* name;
    juce::MemoryBlock bytes;
    juce::String message; // empty: reads
};

// The byte count leaves out the terminator, so the block holds exactly the text.
juce::MemoryBlock bytesOf (const juce::String& text)
{
    return {text.toRawUTF8(), text.getNumBytesAsUTF8()};
}

// Puts two integers, a fixed one and a length, in front of the text. A negative declaredLength
// means the true length; zero or more is written as given, so a row can declare a false length,
// zero included.
juce::MemoryBlock wrapped (const juce::String& text, int declaredLength = -1)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt (declaredLength >= 0 ? declaredLength : static_cast<int> (text.getNumBytesAsUTF8()));
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    return block;
}

juce::MemoryBlock afterZero (const juce::String& before, const juce::String& after)
{
    auto block = bytesOf (before);
    block.append ("", 1);
    block.append (after.toRawUTF8(), after.getNumBytesAsUTF8());
    return block;
}

// The raw bytes skip juce::String so that malformed UTF-8 reaches the file unchanged. They are
// measured with strlen and so cannot contain a zero byte.
juce::MemoryBlock withBytes (const juce::String& before, const char* raw, const juce::String& after)
{
    auto block = bytesOf (before);
    block.append (raw, std::strlen (raw));
    block.append (after.toRawUTF8(), after.getNumBytesAsUTF8());
    return block;
}

TEST_F (PresetsStore, ReadingTableOfFiles)
{
    const auto good = validState();
    auto exact = bytesOf (envelopeText ("Exact", good));
    {
        // Pad with a comment to exactly 256 KiB.
        auto text = envelopeText ("Exact", good);
        // The 7 is the comment's own markup, four characters to open and three to close, so text,
        // markup and padding add up to 262144 bytes.
        const auto padding = 262144 - static_cast<int> (text.getNumBytesAsUTF8()) - 7;
        exact = bytesOf (text + "<!--" + juce::String::repeatedString (" ", padding) + "-->");
        ASSERT_EQ (exact.getSize(), 262144u);
    }
    auto over = exact;
    // One trailing space after the root element is still well-formed XML, so only the size, now
    // 262145 bytes, can cause the refusal.
    over.append (" ", 1);

    // 30000 opening tags of 3 bytes and as many closing tags of 4 make 210000 bytes, below the
    // size limit, so the nesting itself has to be refused.
    const auto deep = "<KalvoCorvellaState schema=\"4\">" + juce::String::repeatedString ("<a>", 30000) +
                      juce::String::repeatedString ("</a>", 30000) + "</KalvoCorvellaState>";
    // The document is small and well formed, and its message differs from the one for broken XML,
    // which shows that the declaration is the reason for refusal.
    const auto laughs = juce::String ("<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [<!ENTITY lol \"lol\">"
                                      "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">]>\n"
                                      "<KalvoCorvellaState schema=\"4\">&lol2;</KalvoCorvellaState>");
    const auto wrongFormat = envelopeText ("Verse", good).replace ("format=\"1\"", "format=\"2\"");
    const auto twoChildren = envelopeText ("Verse", good + good);
    const auto unsupported = juce::String ("Unsupported preset for Kalvo Corvella.");

    // The message tells which check stopped a row. In the encoding rows, c0 af is a slash spelt in
    // two bytes, ed a0 80 is U+D800, f4 90 80 80 is U+110000, and e2 82 is a three-byte character
    // missing its last byte. The 200000 sevens stay below 256 KiB, so the value check and not the
    // size check must catch them.
    const FileCase cases[]{
        {"envelope", bytesOf (envelopeText ("Verse", good)), {}},
        {"bare document", bytesOf (good), {}},
        {"wrapped envelope", wrapped (envelopeText ("Verse", good)), {}},
        {"exactly 256 KiB", exact, {}},
        {"7 bytes", bytesOf ("<a></a>"), tooBigMessage},
        {"256 KiB and one byte", over, tooBigMessage},
        {"capture length 0", wrapped (good, 0), "Invalid state capture."},
        {"capture longer than the file", wrapped (good, 1000000), "Invalid state capture."},
        {"stray continuation byte", withBytes ("<KalvoCorvellaState", "\x80", "/>"), "Invalid preset encoding."},
        {"overlong slash", withBytes ("<KalvoCorvellaState a=\"", "\xc0\xaf", "\"/>"), "Invalid preset encoding."},
        {"surrogate", withBytes ("<KalvoCorvellaState a=\"", "\xed\xa0\x80", "\"/>"), "Invalid preset encoding."},
        {"above U+10FFFF", withBytes ("<KalvoCorvellaState a=\"", "\xf4\x90\x80\x80", "\"/>"),
         "Invalid preset encoding."},
        {"cut off at the end", withBytes ("<KalvoCorvellaState/>", "\xe2\x82", ""), "Invalid preset encoding."},
        {"entity expansion", bytesOf (laughs), "Unsupported preset document."},
        {"declaration after a zero byte", afterZero (good, "<!DOCTYPE x>"), "Unsupported preset document."},
        {"lower-case entity", bytesOf ("<KalvoCorvellaState><!entity x \"y\"></KalvoCorvellaState>"),
         "Unsupported preset document."},
        {"not xml", bytesOf ("just some words"), "Invalid preset file."},
        {"deep nesting", bytesOf (deep), "Invalid preset file."},
        {"format 2", bytesOf (wrongFormat), unsupported},
        {"two children", bytesOf (twoChildren), unsupported},
        {"other root", bytesOf ("<OtherSynthPreset format=\"1\" name=\"x\"/>"), unsupported},
        {"bad envelope name", bytesOf (envelopeText ("a:b", good)), "Invalid preset name."},
        {"other instrument inside", bytesOf (envelopeText ("Verse", "<OtherState schema=\"4\"/>")),
         "This preset belongs to another instrument."},
        {"nan value", bytesOf (envelopeText ("Verse", withParam (good, "tone", "<PARAM id=\"tone\" value=\"nan\"/>"))),
         "Invalid parameter value: tone"},
        {"200 KB attribute",
         bytesOf (envelopeText (
             "Verse", withParam (good, "tone",
                                 "<PARAM id=\"tone\" value=\"" + juce::String::repeatedString ("7", 200000) + "\"/>"))),
         "Invalid parameter value: tone"},
    };

    // These files are written past the store, so no save has created the folder yet.
    folder.createDirectory();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every row overwrites the same file, which is why a document without an envelope reads
        // back with the name "Case".
        const auto file = folder.getChildFile ("Case.kcorvella");
        writeBytes (file, c.bytes.getData(), c.bytes.getSize());
        juce::String name;
        // A successful result has an empty error text, so one comparison serves both the good and
        // the bad rows.
        EXPECT_EQ (read (file, &name).getErrorMessage(), c.message);
        if (c.message.isEmpty())
        {
            EXPECT_TRUE (name == "Verse" || name == "Case" || name == "Exact") << name;
        }
    }
}

TEST_F (PresetsStore, BareDocumentTakesItsNameFromTheFile)
{
    folder.createDirectory();
    const auto file = folder.getChildFile ("Verse.kcorvella");
    writeText (file, validState());
    juce::String name;
    ASSERT_TRUE (read (file, &name).wasOk());
    EXPECT_EQ (name, "Verse");

    // The content is the same as in the accepted file above; only the name taken from the file is
    // too long.
    const auto longName = folder.getChildFile (juce::String::repeatedString ("v", 49) + ".kcorvella");
    writeText (longName, validState());
    EXPECT_EQ (read (longName).getErrorMessage(), "Invalid preset name.");
}

TEST_F (PresetsStore, NonFilesAndLinksOutOfTheFolderAreRefused)
{
    folder.createDirectory();
    const auto outside = temp.child ("outside.kcorvella");
    writeText (outside, envelopeText ("Outside", validState()));
    // The object is the link's target and the argument is where the link is created, so
    // Link.kcorvella points out of the folder.
    ASSERT_TRUE (outside.createSymbolicLink (folder.getChildFile ("Link.kcorvella"), true));
    writeText (folder.getChildFile ("Good.kcorvella"), envelopeText ("Good", validState()));
    // A link to a link inside the folder that itself leads outside.
    ASSERT_TRUE (outside.createSymbolicLink (folder.getChildFile ("hop"), true));
    // Chain leads to hop, which lies inside the folder, and hop leads outside. Looking only at the
    // first step would accept it, so links have to be followed to the end.
    ASSERT_TRUE (folder.getChildFile ("hop").createSymbolicLink (folder.getChildFile ("Chain.kcorvella"), true));
    // A link that stays inside is an ordinary preset.
    ASSERT_TRUE (
        folder.getChildFile ("Good.kcorvella").createSymbolicLink (folder.getChildFile ("Alias.kcorvella"), true));
    folder.getChildFile ("Folder.kcorvella").createDirectory();
    const auto pipe = folder.getChildFile ("Pipe.kcorvella");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    // A pipe would block a reader forever; it must be refused without being opened.
    EXPECT_EQ (read (pipe).getErrorMessage(), tooBigMessage);
    EXPECT_EQ (read (folder.getChildFile ("Folder.kcorvella")).getErrorMessage(), tooBigMessage);

    std::vector<PresetListEntry> list;
    // The three are Link, Chain and Pipe. The folder is not counted, and hop lacks the preset
    // extension.
    EXPECT_EQ (store.listPresets (list).getErrorMessage(), "3 unreadable preset file(s).");
    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (list[0].name, "Good");
    EXPECT_EQ (list[1].name, "Good");
    // Both entries carry the name "Good" from the same envelope, so here the order between equal
    // names matters: Alias comes before Good.
    EXPECT_EQ (list[0].file.getFileName(), "Alias.kcorvella");
}

TEST_F (PresetsStore, LoadingFromOutsideTheFolderLeavesTheFileEmpty)
{
    const auto outside = temp.child ("Elsewhere.kcorvella");
    // The tone of 12 proves that the values came from this file.
    writeText (outside,
               envelopeText ("Elsewhere", withParam (validState(), "tone", "<PARAM id=\"tone\" value=\"12\"/>")));
    ASSERT_TRUE (store.loadPreset (outside).wasOk());
    EXPECT_FLOAT_EQ (instrument.get ("tone"), 12.0f);
    const auto current = store.getIdentity();
    EXPECT_EQ (current.identity.name, "Elsewhere");
    // The file part of the identity stands for a preset in the store's own folder, so only the
    // name is kept for a file from elsewhere.
    EXPECT_TRUE (current.identity.file.isEmpty());
    EXPECT_FALSE (current.edited);
}

TEST_F (PresetsStore, RefusedLoadChangesNothing)
{
    instrument.set ("tone", 44.0f);
    store.selectFactorySound (6);
    // Taken after both the tone and the factory sound are set, so it records the state that the
    // refused load must keep.
    const auto before = values();
    const auto file = temp.child ("Broken.kcorvella");
    // The state lacks capo but is otherwise valid, so a load that applied values while still
    // checking could already have changed the tone.
    writeText (file, envelopeText ("Broken", withParam (validState(), "capo", "")));
    EXPECT_EQ (store.loadPreset (file).getErrorMessage(), "Missing parameter: capo");
    EXPECT_EQ (values(), before);
    EXPECT_FALSE (instrument.resetRequested.load());
    EXPECT_EQ (store.getIdentity().identity.soundPreset, 6);
}

TEST_F (PresetsStore, SchemaTwoPresetLoadsWithLegatoOff)
{
    const auto file = temp.child ("Old.kcorvella");
    auto state = validState().replace ("schema=\"4\"", "schema=\"2\"");
    const auto start = state.indexOf ("<PARAM id=\"legato\"");
    // Cuts out the whole legato element: the search for "/>" begins at the element's start, and
    // adding 2 moves past those two characters.
    state = state.substring (0, start) + state.substring (state.indexOf (start, "/>") + 2);
    writeText (file, envelopeText ("Old", state));
    // Legato is switched on first; if the load merely left the missing parameter alone, it would
    // stay at 1 and the check would fail.
    instrument.set ("legato", 1.0f);
    ASSERT_TRUE (store.loadPreset (file).wasOk());
    EXPECT_EQ (instrument.get ("legato"), 0.0f);
    // The value filled in for legato belongs to the loaded baseline and must not look like an edit
    // by the user.
    EXPECT_FALSE (store.getIdentity().edited);
}

//==============================================================================
/** A store whose preset stream dies part-way through a write, like a full disk. */
class FailingStore : public GuitarPresets
{
public:
    using GuitarPresets::GuitarPresets;
    // The number of bytes each new stream accepts; it has to be smaller than a preset for the save
    // to fail.
    int bytesBeforeFailure = 100;

protected:
    class DyingStream : public juce::FileOutputStream
    {
    public:
        DyingStream (const juce::File& target, int allowance)
            : juce::FileOutputStream (target, 16384)
            , left (allowance)
        {
        }
        // Writes what still fits and reports failure once something had to be cut. With an
        // allowance of 100, a write of 60 succeeds and leaves 40; a second write of 60 stores 40
        // and returns false.
        bool write (const void* data, size_t size) override
        {
            // Taking the smaller of the two keeps left from falling below zero, which would turn
            // into a huge size in the cast.
            const auto part = std::min (size, static_cast<size_t> (left));
            juce::FileOutputStream::write (data, part);
            left -= static_cast<int> (part);
            return part == size;
        }

    private:
        int left;
    };

    // The store obtains its output stream through this virtual method, so the rest of the save
    // runs as usual and only the writing fails.
    std::unique_ptr<juce::FileOutputStream> createPresetStream (const juce::File& temporary) override
    {
        return std::make_unique<DyingStream> (temporary, bytesBeforeFailure);
    }
};

TEST_F (PresetsStore, FailedWriteKeepsTheOldFileByteForByte)
{
    ASSERT_TRUE (save ("Verse").wasOk());
    const auto file = folder.getChildFile ("Verse.kcorvella");
    juce::MemoryBlock original;
    ASSERT_TRUE (file.loadFileAsData (original));
    const auto identityBefore = store.getIdentity().identity;

    // Works on the same parameters, state and folder as the fixture's store, so it aims at the
    // same file, but it keeps an identity of its own.
    FailingStore failing (instrument.parameters, instrument.state, "Kalvo Corvella", ".kcorvella", {},
                          params::instrumentTable(), folder.getFullPathName());
    // Changes the content to be saved, so that even a partly replaced file would differ from the
    // original bytes.
    instrument.set ("tone", 1.0f);
    EXPECT_EQ (failing.savePreset ("Verse", failing.captureCurrentState(), true).getErrorMessage(),
               "Cannot write the preset.");
    juce::MemoryBlock after;
    ASSERT_TRUE (file.loadFileAsData (after));
    EXPECT_EQ (after, original);
    EXPECT_EQ (fileNames(), juce::StringArray ("Verse.kcorvella")); // no temporary file left behind
    // A failed save must not make the store believe that it now holds "Verse".
    EXPECT_TRUE (failing.getIdentity().identity.name.isEmpty());
    EXPECT_EQ (store.getIdentity().identity.name, identityBefore.name);
}

TEST_F (PresetsStore, AFolderInTheWayIsNeverReplaced)
{
    folder.createDirectory();
    const auto dir = folder.getChildFile ("Verse.kcorvella");
    dir.createDirectory();
    writeText (dir.getChildFile ("inside.txt"), "keep me");
    // Without permission to replace, anything of that name counts as an existing preset, even a
    // folder.
    EXPECT_EQ (save ("Verse").getErrorMessage(), "A preset with this name already exists.");
    // Permission to replace covers files only, and the folder must keep its contents.
    EXPECT_EQ (save ("Verse", true).getErrorMessage(), "Cannot replace the preset file.");
    EXPECT_EQ (dir.getChildFile ("inside.txt").loadFileAsString(), "keep me");
    EXPECT_EQ (fileNames(), juce::StringArray ("Verse.kcorvella"));
}

TEST_F (PresetsStore, SavingOverALinkReplacesTheLinkNotItsTarget)
{
    folder.createDirectory();
    const auto outside = temp.child ("precious.txt");
    writeText (outside, "precious");
    ASSERT_TRUE (outside.createSymbolicLink (folder.getChildFile ("Verse.kcorvella"), true));
    // Writing through the link would overwrite precious.txt outside the presets folder; the link
    // itself has to give way to an ordinary file.
    ASSERT_TRUE (save ("Verse", true).wasOk());
    EXPECT_EQ (outside.loadFileAsString(), "precious");
    EXPECT_FALSE (folder.getChildFile ("Verse.kcorvella").isSymbolicLink());
    EXPECT_TRUE (read (folder.getChildFile ("Verse.kcorvella")).wasOk());
}

TEST_F (PresetsStore, FullDiskKeepsTheOldFile)
{
    // A tiny tmpfs fills up half-way through the second save.
    const auto mountPoint = temp.child ("tiny");
    mountPoint.createDirectory();
    // Mounting normally needs special rights, so failure is expected on many machines; the error
    // output is hidden and the test is skipped.
    const auto command = "mount -t tmpfs -o size=24k tmpfs '" + mountPoint.getFullPathName() + "' 2>/dev/null";
    if (std::system (command.toRawUTF8()) != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here; the injected failing stream covers this path";
    // Runs on every way out, including a failed ASSERT. The instrument below is declared later and
    // so destroyed earlier, which means the mount is released after it and before the fixture
    // removes the temporary folder.
    const juce::ScopeGuard unmount{[&]
                                   { std::system (("umount '" + mountPoint.getFullPathName() + "'").toRawUTF8()); }};

    PresetTestInstrument small (mountPoint);
    ASSERT_TRUE (small.presets->savePreset ("Verse", small.presets->captureCurrentState(), false).wasOk());
    const auto file = mountPoint.getChildFile ("Verse.kcorvella");
    juce::MemoryBlock original;
    ASSERT_TRUE (file.loadFileAsData (original));

    // Fill the rest of the disk, then try to replace the preset.
    juce::MemoryBlock filler (20000, true);
    // The disk holds 24576 bytes, so 20000 of filler would leave 4576, and the first preset
    // already uses part of those. The filler must come after that first save, which needs the
    // room.
    mountPoint.getChildFile ("filler.bin").replaceWithData (filler.getData(), filler.getSize());
    small.set ("tone", 3.0f);
    const auto result = small.presets->savePreset ("Verse", small.presets->captureCurrentState(), true);
    EXPECT_TRUE (result.failed());
    juce::MemoryBlock after;
    ASSERT_TRUE (file.loadFileAsData (after));
    EXPECT_EQ (after, original);
    EXPECT_EQ (mountPoint.findChildFiles (juce::File::findFiles, false, "*.saving").size(), 0);
    // Searches for dot files as well, so a leftover under another ending would also be noticed.
    EXPECT_EQ (mountPoint.findChildFiles (juce::File::findFiles, false, ".*").size(), 0);
}

//==============================================================================
juce::String executable()
{
    // The path of the running test program, so that the tests can start it again as a helper
    // process.
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
}

TEST_F (PresetsStore, AnotherProcessHoldingTheLockMakesTheSaveWait)
{
    juce::ChildProcess holder;
    const auto release = temp.child ("release-the-lock");
    ASSERT_TRUE (holder.start (
        juce::StringArray{executable(), lockHolderFlag, store.saveLockName(), release.getFullPathName()}));
    // Creating this file is the signal for the helper to let go. The guard gives it even when an
    // ASSERT leaves the test early, so the helper is not left waiting.
    const juce::ScopeGuard letGo{[&] { release.create(); }};
    // Wait until the other process really holds the lock.
    juce::String output;
    // The limit counts received bytes as well as pauses. With no output at all, 500 pauses of 10
    // ms end the wait after about five seconds.
    for (int i = 0; i < 500 && !output.contains ("locked"); ++i)
    {
        char byte = 0; // one byte at a time: a larger read would wait for the process to end
        if (holder.readProcessOutput (&byte, 1) == 1)
            output += juce::String::charToString (static_cast<juce::juce_wchar> (byte));
        else
            juce::Thread::sleep (10);
    }
    ASSERT_TRUE (output.contains ("locked"));

    EXPECT_EQ (save ("Verse").getErrorMessage(), lockBusyMessage);
    // The failed save must not have written the preset without holding the lock.
    EXPECT_FALSE (folder.getChildFile ("Verse.kcorvella").exists());
    // The guard creates the same file again at the end, which does no harm because create succeeds
    // on an existing file.
    ASSERT_TRUE (release.create().wasOk());
    ASSERT_TRUE (holder.waitForProcessToFinish (60000));
    EXPECT_EQ (holder.getExitCode(), 0u);

    EXPECT_TRUE (save ("Verse").wasOk());
}

TEST_F (PresetsStore, LockNameFollowsTheFolderInAnyLetterCase)
{
    // Only the lock name is asked for, so the folder in capital letters need not exist.
    PresetTestInstrument upper (juce::File (folder.getFullPathName().toUpperCase()));
    EXPECT_EQ (upper.presets->saveLockName(), store.saveLockName());
    EXPECT_TRUE (store.saveLockName().startsWith ("Kalvo Corvella-"));
    // The product name contains no dash, so the first dash marks where the hex number begins.
    const auto hex = store.saveLockName().fromFirstOccurrenceOf ("-", false, false);
    EXPECT_TRUE (hex.containsOnly ("0123456789abcdef"));
    // The number is written without leading zeros.
    EXPECT_NE (hex[0], '0');
}

TEST_F (PresetsStore, ConcurrentSavesFromTwoProcessesAndAThreadLeaveNoTornFile)
{
    constexpr int perWorker = 15;
    folder.createDirectory();
    juce::ChildProcess first, second;
    const auto path = folder.getFullPathName();
    ASSERT_TRUE (first.start (juce::StringArray{executable(), saveWorkerFlag, path, "1", juce::String (perWorker)}));
    ASSERT_TRUE (second.start (juce::StringArray{executable(), saveWorkerFlag, path, "2", juce::String (perWorker)}));
    // Starts at -1 so that a count that was never stored cannot pass for success. It is read only
    // after join, because the thread writes it without other synchronisation.
    int threadFailures = -1;
    // From here to join only EXPECT may be used: an ASSERT would return while the thread is still
    // joinable, and destroying it then ends the program. The pointer into path stays valid because
    // path outlives the join.
    std::thread third ([&] { threadFailures = saveMany (path.toRawUTF8(), 3, perWorker); });

    // Meanwhile keep listing: a half-written preset must never show up, as listed or unreadable.
    // A ChildProcess asked whether it runs after it has already seen its process end forgets the exit code (and
    // reports 0), so each is asked only until it has ended.
    int listings = 0;
    // Both start as true, so at least one listing takes place however quickly the workers finish.
    bool firstRunning = true, secondRunning = true;
    while (firstRunning || secondRunning)
    {
        firstRunning = firstRunning && first.isRunning();
        secondRunning = secondRunning && second.isRunning();
        std::vector<PresetListEntry> list;
        EXPECT_EQ (store.listPresets (list).getErrorMessage(), "");
        ++listings;
    }
    // Only after this and the end of both processes have all saves finished, so the exact counts
    // below are checked from here on.
    third.join();
    EXPECT_EQ (first.getExitCode(), 0u) << first.readAllProcessOutput();
    EXPECT_EQ (second.getExitCode(), 0u) << second.readAllProcessOutput();
    EXPECT_EQ (threadFailures, 0);
    EXPECT_GT (listings, 0);

    std::vector<PresetListEntry> list;
    ASSERT_TRUE (store.listPresets (list).wasOk());
    // Three workers with 15 presets each make 45, and the Shared preset makes 46.
    EXPECT_EQ (list.size(), static_cast<size_t> (3 * perWorker + 1));
    for (int worker = 1; worker <= 3; ++worker)
        for (int i = 0; i < perWorker; ++i)
        {
            const auto file =
                folder.getChildFile ("Worker" + juce::String (worker) + "-" + juce::String (i) + ".kcorvella");
            juce::ValueTree state;
            juce::String name;
            juce::File found;
            ASSERT_TRUE (store.readPresetFile (file, name, found, state).wasOk()) << file.getFileName();
            // Each worker's presets carry its own number as the tone, so content that ended up in
            // another worker's file would show.
            EXPECT_EQ (static_cast<float> (state.getChildWithProperty ("id", "tone").getProperty ("value")),
                       static_cast<float> (worker));
        }
    // The last writer of this file is not known, so it only has to be readable.
    EXPECT_TRUE (read (folder.getChildFile ("Shared.kcorvella")).wasOk());
    // Temporary files start with a dot, so none may remain once every save is done.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, ".*").size(), 0);
}
} // namespace
} // namespace corvella::test
