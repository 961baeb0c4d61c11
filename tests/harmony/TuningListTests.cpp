/*
 * Runs the tuning list against real files in a temporary folder per test. A test writes a tunings
 * file or lets a save create it, builds a TuningList on that path, and checks the list in memory
 * against the bytes on disk; a second list on the same path plays the part of a restart. The nine
 * factory tunings come first, so index 9 is the first user tuning throughout. Failing saves are
 * provoked for real, through the process's file size limit and the folder's write protection, and
 * both have to be undone before anything else is written.
 */
#include "harmony/TuningList.h"
#include "tests/harmony/RecordingTarget.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <map>
#include <set>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace corvella;

namespace
{
using Notes = std::array<int, 6>;

// Notes run from the lowest string to the highest, the same order in which applyTuningPreset
// writes tuneLowE to tuneHighE.
StringSetup setupOf (const Notes& notes, int capo = 0)
{
    StringSetup setup;
    std::copy (notes.begin(), notes.end(), std::begin (setup.tuning));
    setup.capo = capo;
    return setup;
}

/** A save while files may grow to a few bytes only: to the writer the disk is full. */
TuningSaveResult saveOnAFullDisk (TuningList& list, const juce::String& name, const Notes& notes)
{
    struct rlimit old
    {
    };
    if (getrlimit (RLIMIT_FSIZE, &old) != 0)
        return {};
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. With the signal
    // ignored the write itself fails, and the list sees an ordinary write error.
    const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Lowering the soft limit alone keeps the way back open: a process may raise its soft limit
    // again up to the hard limit without privileges. Eight bytes are too few for a file with even
    // one tuning.
    small.rlim_cur = 8;
    if (setrlimit (RLIMIT_FSIZE, &small) != 0)
        return {};
    const auto saved = list.saveTuning (name, setupOf (notes));
    // The limit holds for the whole process, so it is lifted before the caller checks anything or
    // writes another file. The signal handler goes back after it, once no write can hit the small
    // limit.
    setrlimit (RLIMIT_FSIZE, &old);
    std::signal (SIGXFSZ, oldHandler);
    return saved;
}

/** Compact JSON text of n user tunings named "<prefix> <i>", as a file written by hand or by another version. */
std::string compactTunings (int n, const juce::String& prefix)
{
    // With n = 2 and the prefix "Tuning" this gives entries "Tuning 0" and "Tuning 1" with a comma
    // between them and no blanks or line ends; n = 0 gives "[]". The prefix goes in unescaped, so
    // it must not hold quotes or backslashes.
    std::string text = "[";
    for (int i = 0; i < n; ++i)
        text += (i == 0 ? "" : ",") +
                ("{\"name\":\"" + prefix + " " + juce::String (i) + "\",\"notes\":[38,45,50,55,59,64]}").toStdString();
    return text + "]";
}

/** Makes a folder refuse new files: its write permission off, or for the superuser (whom permissions do not
    stop) its immutable flag on. False when neither can be done here. */
bool setFolderWritable (const juce::File& folder, bool writable)
{
    // For an ordinary user the folder's own permission decides whether files can be created in it.
    // The change is not recursive, so files already inside keep their permissions.
    if (geteuid() != 0)
        return folder.setReadOnly (!writable, false);
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    int flags = 0;
    // The present flags are read first so that only the immutable bit changes. If reading fails,
    // the && below skips the write, which would otherwise store flags made up from zero.
    bool done = ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = writable ? (flags & ~FS_IMMUTABLE_FL) : (flags | FS_IMMUTABLE_FL);
    done = done && ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close (fd);
    // False covers file systems without these flags and processes lacking the right to set them;
    // the test then leaves out its read-only case.
    return done;
}

// Compares files as raw bytes. Reading them as a juce::String would decode UTF-16 and drop a
// byte-order mark, hiding differences that the tests look for.
std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return std::string (static_cast<const char*> (data.getData()), data.getSize());
}

/** A fresh folder per test, removed afterwards; the tunings file lives inside it. */
class HarmonyTuningList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name, so the folder still has to be created.
        folder = juce::File::createTempFile ("corvella-tunings");
        ASSERT_TRUE (folder.createDirectory().wasOk());
        // Just a path: no tunings file exists until a test writes one or a save creates it.
        file = folder.getChildFile ("tunings.json");
    }

    // Runs after a failed ASSERT in the test body too, so a test that stops halfway still gets its
    // folder removed.
    void TearDown() override
    {
        // Write protection has to go first, because entries of a protected folder cannot be
        // deleted. The recursive call after it does the same for whatever lies inside.
        setFolderWritable (folder, true);
        folder.setReadOnly (false, true);
        folder.deleteRecursively();
    }

    // The text is stored as UTF-8 without a byte-order mark and with its line ends as given. A
    // failed ASSERT in here leaves this helper but not the calling test, which goes on with the
    // failure recorded.
    void writeFile (const juce::String& text) { ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr)); }
    void writeBytes (const std::string& bytes) { ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size())); }

    /** Every file of the folder but the tunings file itself, hidden ones too. */
    std::vector<juce::File> otherFiles() const
    {
        std::vector<juce::File> others;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
            if (entry.getFile() != file)
                others.push_back (entry.getFile());
        return others;
    }

    // Names in list order from the first index after the factory tunings; empty when the list
    // holds nothing but those.
    static std::vector<juce::String> userNames (const TuningList& list)
    {
        std::vector<juce::String> names;
        for (int i = TuningList::numFactoryTunings; i < list.size(); ++i)
            names.push_back (list.getName (i));
        return names;
    }

    juce::File folder;
    juce::File file;
};
} // namespace

TEST_F (HarmonyTuningList, FirstStartOffersTheFactoryTunings)
{
    const TuningList list (file);
    // The numbers are MIDI notes: 40 is the low E, and Drop D lowers it by two semitones to 38.
    // The order matters as well, since tunings are addressed by index, for instance 1 for Drop D
    // and 2 for DADGAD.
    const std::vector<std::pair<const char*, Notes>> factory{
        {"Standard E", {40, 45, 50, 55, 59, 64}},     {"Drop D", {38, 45, 50, 55, 59, 64}},
        {"DADGAD", {38, 45, 50, 55, 57, 62}},         {"Open D", {38, 45, 50, 54, 57, 62}},
        {"Open G", {38, 43, 50, 55, 59, 62}},         {"Open E", {40, 47, 52, 56, 59, 64}},
        {"Half step down", {39, 44, 49, 54, 58, 63}}, {"Whole step down", {38, 43, 48, 53, 57, 62}},
        {"Double drop D", {38, 45, 50, 55, 59, 62}},
    };
    ASSERT_EQ (list.size(), 9);
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ (list.getName (i), factory[static_cast<size_t> (i)].first);
        EXPECT_EQ (list.get (i)->notes, factory[static_cast<size_t> (i)].second);
    }
    // Indices outside the list give null instead of being clamped to the nearest entry.
    EXPECT_EQ (list.get (9), nullptr);
    EXPECT_EQ (list.get (-1), nullptr);
    // Building the list does not write: the file first appears with a save.
    EXPECT_FALSE (file.exists());
    // Only the end of the path is compared, because the part before it depends on the user and the
    // machine.
    EXPECT_TRUE (TuningList::defaultFile().getFullPathName().endsWith ("Kalvo Audio/Kalvo Corvella/tunings.json"));
}

TEST_F (HarmonyTuningList, LoadingKeepsValidEntriesInFileOrder)
{
    // The accepted range is twelve semitones either side of standard tuning, string by string.
    // "edge" sits on a limit with all six notes (28 = 40 - 12, 57 = 45 + 12), while 27 and 77 = 64
    // + 13 are one step outside. 4294967336 is 2^32 + 40, which would turn into a valid 40 if it
    // were narrowed to 32 bits before the range check.
    writeFile (R"([
        {"name": "  Low Open C  ", "notes": [36, 43, 48, 55, 60, 64]},
        {"name": "five notes", "notes": [40, 45, 50, 55, 59]},
        {"name": "", "notes": [40, 45, 50, 55, 59, 64]},
        {"name": "   ", "notes": [40, 45, 50, 55, 59, 64]},
        {"name": "too low", "notes": [27, 45, 50, 55, 59, 64]},
        {"name": "too high", "notes": [40, 45, 50, 55, 59, 77]},
        {"name": "edge", "notes": [28, 57, 62, 43, 71, 52]},
        {"name": "text notes", "notes": ["40", "45", "50", "55", "59", "64"]},
        {"name": "huge", "notes": [1e20, 45, 50, 55, 59, 64]},
        {"name": "past int", "notes": [4294967336, 45, 50, 55, 59, 64]},
        {"name": "no notes"},
        {"notes": [40, 45, 50, 55, 59, 64]},
        "not an object",
        {"name": "Drop D", "notes": [38, 45, 50, 55, 59, 64]},
        {"name": "fraction", "notes": [40.7, 45, 50, 55, 59, 64]},
        {"name": "Drop D", "notes": [38, 45, 50, 55, 59, 64]}
    ])");
    const TuningList list (file);
    // Loading is more lenient than saving: a factory name and a repeated name are both kept,
    // though saveUserTuning refuses the first and replaces on the second. Names lose their outer
    // blanks.
    EXPECT_EQ (userNames (list), (std::vector<juce::String>{"Low Open C", "edge", "Drop D", "fraction", "Drop D"}));
    EXPECT_EQ (list.get (9)->notes, (Notes{36, 43, 48, 55, 60, 64}));
    // Index 12 is "fraction", the fourth valid entry. Its 40.7 became 40, so fractions are cut
    // off, not rounded to 41.
    EXPECT_EQ (list.get (12)->notes, (Notes{40, 45, 50, 55, 59, 64}));
}

TEST_F (HarmonyTuningList, HostileFilesLoadNothingAndNeverCrash)
{
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    const std::string good = R"([{"name":"Good","notes":[38,45,50,55,59,64]}])";
    // The truncated case loses its last nine characters, so its only entry is never closed. The
    // deep nesting would exhaust the stack of a parser that recurses without a depth limit. Cases
    // with zero bytes pass their length, since a plain literal would end at the first zero.
    const std::vector<Case> cases{
        {"truncated", good.substr (0, good.size() - 9)},
        {"not an array", R"({"name":"Good","notes":[38,45,50,55,59,64]})"},
        {"nested arrays", std::string (200000, '[') + std::string (200000, ']')},
        {"nested inside an entry", "[{\"name\":\"x\",\"notes\":" + std::string (5000, '[') + "]}]"},
        {"invalid UTF-8", "[{\"name\":\"G\xff\xfe\",\"notes\":[38,45,50,55,59,64]}]"},
        {"binary", std::string ("\0\1\2[", 4)},
        {"empty", ""},
        {"UTF-16", std::string ("\xff\xfe[\0]\0", 6)},
    };
    for (const auto& c : cases)
    {
        // Written directly and not through writeBytes, so that a failure names the case.
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size())) << c.name;
        const TuningList list (file);
        // Nine entries mean that the factory tunings are still there and nothing came from the
        // file.
        EXPECT_EQ (list.size(), 9) << c.name;
    }

    // A byte-order mark in front of good content is tolerated.
    const std::string bom = "\xef\xbb\xbf" + good;
    ASSERT_TRUE (file.replaceWithData (bom.data(), bom.size()));
    EXPECT_EQ (userNames (TuningList (file)), (std::vector<juce::String>{"Good"}));

    // A 50 MB file is not even read.
    ASSERT_TRUE (file.replaceWithData (good.data(), good.size()));
    // Growing the file appends zero bytes and leaves the good entry at the front, so a reader that
    // took just the beginning would show a tenth tuning.
    std::filesystem::resize_file (file.getFullPathName().toStdString(), 50 * 1024 * 1024);
    EXPECT_EQ (TuningList (file).size(), 9);
}

TEST_F (HarmonyTuningList, SavingRules)
{
    TuningList list (file);
    const Notes openC{36, 43, 48, 55, 60, 64};
    const Notes other{38, 43, 50, 55, 59, 62};

    // Factory names are reserved whatever their case or outer blanks, and a name has to hold more
    // than blanks.
    for (const char* refused : {"Open G", "  Open G  ", "open g", "DROP D", "standard e", "", "   "})
        EXPECT_FALSE (list.saveUserTuning (refused, setupOf (openC))) << '"' << refused << '"';
    EXPECT_FALSE (list.saveUserTuning ("Low C", setupOf ({27, 45, 50, 55, 59, 64})));
    EXPECT_FALSE (list.saveUserTuning ("High", setupOf ({40, 45, 50, 55, 59, 77})));
    // A refused save leaves no trace: the list has not grown and no file was created.
    EXPECT_EQ (list.size(), 9);
    EXPECT_FALSE (file.exists());

    // The reserved names are compared whole, so "Open G2" is allowed although it begins with one.
    // The capo of 7 is no obstacle to saving.
    EXPECT_TRUE (list.saveUserTuning ("Open G2", setupOf (openC, 7)));
    EXPECT_TRUE (list.saveUserTuning ("  Open C  ", setupOf (openC)));
    // The previous save was trimmed to "Open C", so this one replaces its notes.
    EXPECT_TRUE (list.saveUserTuning ("Open C", setupOf (other)));
    // User names are told apart by case, unlike the factory names, so this adds a separate entry.
    EXPECT_TRUE (list.saveUserTuning ("open c", setupOf (openC)));
    const juce::String sixty = juce::String::repeatedString ("abcdefghij", 6);
    EXPECT_TRUE (list.saveUserTuning (sixty, setupOf (openC)));
    // Saving under an existing name replaces the notes in place: the tuning stays at index 9 and
    // does not move to the end.
    EXPECT_TRUE (list.saveUserTuning ("Open G2", setupOf (other)));

    // Six saves leave four tunings, in the order of their first save. The sixty-character name is
    // cut to 48.
    const std::vector<juce::String> expected{"Open G2", "Open C", "open c", sixty.substring (0, 48)};
    EXPECT_EQ (userNames (list), expected);
    EXPECT_EQ (list.get (9)->notes, other);
    EXPECT_EQ (list.get (10)->notes, other);
    EXPECT_EQ (list.get (11)->notes, openC);

    // The file holds exactly the user tunings, and a new list reads them back.
    const TuningList reread (file);
    EXPECT_EQ (userNames (reread), expected);
    for (int i = 0; i < list.size(); ++i)
        EXPECT_EQ (reread.get (i)->notes, list.get (i)->notes);

    juce::MemoryBlock raw;
    ASSERT_TRUE (file.loadFileAsData (raw));
    const std::string text (static_cast<const char*> (raw.getData()), raw.getSize());
    EXPECT_EQ (text.rfind ("[\r\n", 0), 0u) << text;
    // Factory tunings are not written to the file; a new list adds them itself.
    EXPECT_EQ (text.find ("Standard E"), std::string::npos);
    for (size_t i = 0; i < text.size(); ++i)
        EXPECT_TRUE (text[i] != '\n' || text[i - 1] == '\r') << "bare line feed at " << i;

    // Only the tunings file is left behind: no temporary files, hidden or not.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST_F (HarmonyTuningList, NameCutAtABlankReadsBackAsSaved)
{
    // The 48-character cut falls on a blank; saving the same long name after a restart replaces
    // the tuning instead of adding a second one that looks the same.
    const auto longName = juce::String::repeatedString ("x", 47) + " and more";
    // 47 letters and the blank make up the 48 characters kept by the cut. Trimming after the cut
    // removes the blank, which leaves 47.
    const auto expected = juce::String::repeatedString ("x", 47);
    {
        TuningList list (file);
        ASSERT_TRUE (list.saveUserTuning (longName, setupOf ({38, 45, 50, 55, 59, 64})));
        EXPECT_EQ (userNames (list), (std::vector<juce::String>{expected}));
    }
    // Had the first save stored the trailing blank, this list would have read the name back
    // trimmed, and the next save would not have found it.
    TuningList restarted (file);
    ASSERT_TRUE (restarted.saveUserTuning (longName, setupOf ({36, 45, 50, 55, 59, 64})));
    EXPECT_EQ (userNames (restarted), (std::vector<juce::String>{expected}));
    EXPECT_EQ (restarted.get (9)->notes, (Notes{36, 45, 50, 55, 59, 64}));
}

TEST_F (HarmonyTuningList, SavingCreatesTheFolders)
{
    // Neither parent folder exists yet, so the save has to create both levels.
    const auto nested = folder.getChildFile ("Kalvo Audio/Kalvo Corvella/tunings.json");
    TuningList list (nested);
    EXPECT_TRUE (list.saveUserTuning ("Mine", setupOf ({38, 45, 50, 55, 59, 64})));
    EXPECT_TRUE (nested.existsAsFile());
}

TEST_F (HarmonyTuningList, FailedSaveLeavesFileAndListUntouched)
{
    writeFile (R"([{"name":"Keep me","notes":[38,45,50,55,59,64]}])");
    const auto before = file.loadFileAsString();

    // Checks memory and disk together, since a failed save must not leave the two apart. It reads
    // the fixture's file, so it suits only lists built on that path.
    const auto expectUntouched = [&] (const TuningList& list, const char* why)
    {
        EXPECT_EQ (userNames (list), (std::vector<juce::String>{"Keep me"})) << why;
        EXPECT_EQ (file.loadFileAsString(), before) << why;
    };
    using Outcome = TuningSaveResult::Outcome;
    std::map<Outcome, juce::String> messages; // each cause is told apart on the tuning page

    {
        // The disk fills up while the new file is written.
        TuningList list (file);
        const auto saved = saveOnAFullDisk (list, "Lost", {40, 45, 50, 55, 59, 62});
        EXPECT_EQ (saved.outcome, Outcome::diskFull);
        messages[saved.outcome] = saved.message;
        expectUntouched (list, "disk full");
    }
    {
        // The name is taken by a folder, so the new file cannot be renamed into place.
        const auto blocked = folder.getChildFile ("blocked.json");
        // A file cannot be renamed over a folder, and the subfolder keeps "blocked.json" from
        // being empty, so it cannot simply be removed to make room either.
        ASSERT_TRUE (blocked.getChildFile ("inside").createDirectory().wasOk());
        TuningList list (blocked);
        EXPECT_FALSE (list.saveUserTuning ("Lost", setupOf ({40, 45, 50, 55, 59, 62})));
        EXPECT_EQ (list.size(), 9);
        EXPECT_TRUE (blocked.getChildFile ("inside").isDirectory());
    }
    {
        // The folder cannot be created because a file has its name.
        const auto notAFolder = folder.getChildFile ("plain");
        // An ordinary file stands where the parent folder would have to be. It is also the second
        // of the two files counted at the end of the test, next to tunings.json; the folder
        // "blocked.json" does not count there.
        ASSERT_TRUE (notAFolder.replaceWithText ("x"));
        TuningList list (notAFolder.getChildFile ("tunings.json"));
        const auto saved = list.saveTuning ("Lost", setupOf ({40, 45, 50, 55, 59, 62}));
        EXPECT_EQ (saved.outcome, Outcome::folderUnavailable);
        messages[saved.outcome] = saved.message;
        EXPECT_EQ (list.size(), 9);
        EXPECT_EQ (notAFolder.loadFileAsString(), "x");
    }
    {
        TuningList list (file);
        const auto saved = list.saveTuning ("drop d", setupOf ({40, 45, 50, 55, 59, 62}));
        EXPECT_EQ (saved.outcome, Outcome::invalidName);
        EXPECT_EQ (saved.message, "Use a custom name and try again.");
        messages[saved.outcome] = saved.message;
    }
    // Skipped where the folder cannot be protected; the comparison of messages below then works
    // with one cause fewer.
    if (setFolderWritable (folder, false))
    {
        TuningList list (file);
        const auto saved = list.saveTuning ("Lost", setupOf ({40, 45, 50, 55, 59, 62}));
        // Write access comes back before the checks, so a failing one cannot leave the folder
        // locked for the rest of the test.
        setFolderWritable (folder, true);
        EXPECT_EQ (saved.outcome, Outcome::readOnlyFolder);
        EXPECT_TRUE (saved.message.contains (folder.getFullPathName())) << saved.message;
        messages[saved.outcome] = saved.message;
        expectUntouched (list, "read-only folder");
    }
    // Equal messages collapse in the set, so a size below that of the map means that two causes
    // read the same to the user.
    std::set<juce::String> distinct;
    for (const auto& [outcome, message] : messages)
    {
        EXPECT_TRUE (message.isNotEmpty());
        distinct.insert (message);
    }
    EXPECT_EQ (distinct.size(), messages.size());
    // No temporary file is left behind by any of the failures.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 2);
}

TEST_F (HarmonyTuningList, LongListSurvivesSaves)
{
    // Ten thousand tunings read back after a save, and after a restart and another save.
    writeBytes (compactTunings (10000, "Tuning"));
    {
        TuningList list (file);
        ASSERT_EQ (list.size(), 9 + 10000);
        ASSERT_TRUE (list.saveUserTuning ("One more", setupOf ({36, 45, 50, 55, 59, 64})));
    }
    TuningList restarted (file);
    ASSERT_EQ (restarted.size(), 9 + 10001);
    ASSERT_TRUE (restarted.saveUserTuning ("And another", setupOf ({36, 43, 50, 55, 59, 64})));
    const TuningList reread (file);
    ASSERT_EQ (reread.size(), 9 + 10002);
    // File order survives both saves: the entry numbered 4321 from zero is still 4321 places after
    // the factory tunings.
    EXPECT_EQ (reread.getName (9 + 4321), "Tuning 4321");
    EXPECT_EQ (reread.getName (9 + 10001), "And another");
    EXPECT_EQ (reread.get (9 + 10000)->notes, (Notes{36, 45, 50, 55, 59, 64}));
    // The saved file must stay within what the reader accepts, or the next start would lose the
    // whole list.
    EXPECT_LE (file.getSize(), TuningList::maxFileBytes);
    EXPECT_TRUE (otherFiles().empty());
}

TEST_F (HarmonyTuningList, SaveBeyondTheReaderBoundIsRefusedAndChangesNothing)
{
    // Grow a list one tuning at a time in memory until the file it needs would pass the bound: the last save
    // is refused, and both the file and the list keep what they had.
    std::vector<Tuning> user;
    // Eight digits and forty letters make 48 characters, the longest name kept uncut. Equal
    // lengths mean that each tuning takes the same number of bytes, which the estimate below
    // relies on.
    const auto longName = [] (int i)
    { return juce::String (i).paddedLeft ('0', 8) + juce::String::repeatedString ("x", 40); };
    // Also refills the user list with n tunings, so after the last call it holds exactly the
    // tunings that were measured.
    const auto bytesFor = [&] (size_t n)
    {
        user.resize (n);
        for (size_t i = 0; i < n; ++i)
            user[i] = {longName (static_cast<int> (i)), {38, 45, 50, 55, 59, 64}};
        return TuningList::formatUserTunings (user).getNumBytesAsUTF8();
    };
    // The difference between two tunings and one is the cost of one more entry, separator
    // included.
    const auto perTuning = bytesFor (2) - bytesFor (1);
    auto count = static_cast<size_t> (TuningList::maxFileBytes) / perTuning;
    // The estimate ignores the brackets around the list, so the count is lowered until at least
    // 200 bytes are free. That leaves room for a few more saves before the bound is met.
    while (bytesFor (count) > static_cast<size_t> (TuningList::maxFileBytes) - 200)
        --count;
    const auto full = TuningList::formatUserTunings (user);
    writeFile (full);

    TuningList list (file);
    ASSERT_EQ (list.size(), 9 + static_cast<int> (user.size()));
    int added = 0;
    TuningSaveResult saved;
    // Ends at the first refused save and keeps its result. The cap of ten stops the loop if no
    // save is refused. Numbers from 1000000 stay clear of the names already in the list while
    // keeping their length at 48.
    while (added < 10 &&
           (saved = list.saveTuning (longName (1000000 + added), setupOf ({36, 45, 50, 55, 59, 64}))).stored())
        ++added;
    EXPECT_EQ (saved.outcome, TuningSaveResult::Outcome::listFull);
    EXPECT_TRUE (saved.message.contains ("1 MiB")) << saved.message;
    EXPECT_LE (added, 3);
    // The refused tuning is not in the list either, which holds just the saves that were stored.
    EXPECT_EQ (list.size(), 9 + static_cast<int> (user.size()) + added);
    EXPECT_LE (file.getSize(), TuningList::maxFileBytes);
    ASSERT_EQ (TuningList (file).size(), list.size());

    // Retuning a saved tuning still works at the bound: the file does not grow.
    EXPECT_TRUE (list.saveUserTuning (longName (5), setupOf ({36, 43, 50, 55, 59, 64})));
    const TuningList reread (file);
    ASSERT_EQ (reread.size(), list.size());
    EXPECT_EQ (reread.get (9 + 5)->notes, (Notes{36, 43, 50, 55, 59, 64}));
}

TEST_F (HarmonyTuningList, FileTheReaderCouldNotUseIsKeptAsideBeforeASave)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::vector<juce::String> readable; // what the list took from the file
    };
    // Little-endian UTF-16 made by hand: the mark FF FE, then each ASCII character followed by a
    // zero byte, so "[" becomes 5B 00.
    const auto utf16 = []
    {
        const std::string text = R"([{"name":"Wide","notes":[38,45,50,55,59,64]}])";
        std::string bytes ("\xff\xfe");
        for (const char c : text)
            bytes += std::string ({c, '\0'});
        return bytes;
    }();
    // The cut-off file yields nothing although its first entry is complete, because the text as a
    // whole is not valid JSON. The last case comes to about 1.69 million bytes, above the bound of
    // 1 MiB.
    const std::vector<Case> cases{
        {"UTF-16 with byte-order mark", utf16, {}},
        {"object instead of list", R"({"name":"Lone","notes":[38,45,50,55,59,64]})", {}},
        {"notes written as text",
         R"([{"name":"Good","notes":[38,45,50,55,59,64]},{"name":"Quoted","notes":["38","45","50","55","59","64"]}])",
         {"Good"}},
        {"entry out of range",
         R"([{"name":"Far","notes":[20,45,50,55,59,64]},{"name":"Near","notes":[40,45,50,55,59,62]}])",
         {"Near"}},
        {"truncated", R"([{"name":"Cut","notes":[38,45,50,55,59,64]},{"na)", {}},
        {"larger than the reader takes", compactTunings (20000, "A rather long tuning name to fill it up"), {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The cases share one folder, so the copy kept for the previous case has to go before the
        // copies are counted again.
        for (const auto& other : otherFiles())
            other.deleteFile();
        writeBytes (c.bytes);
        TuningList list (file);
        EXPECT_EQ (userNames (list), c.readable);
        EXPECT_TRUE (list.fileNeedsKeepingAside());

        const auto saved = list.saveTuning ("New", setupOf ({36, 45, 50, 55, 59, 64}));
        ASSERT_TRUE (saved.stored()) << saved.message;
        // What could be read stays in the new file, followed by the new tuning; the rest survives
        // only in the copy.
        auto expected = c.readable;
        expected.push_back ("New");
        EXPECT_EQ (userNames (TuningList (file)), expected);

        // The earlier file is kept byte for byte under a dated name, and the user is told where.
        const auto others = otherFiles();
        ASSERT_EQ (others.size(), 1u);
        EXPECT_EQ (saved.keptAside, others[0]);
        EXPECT_EQ (bytesOf (others[0]), c.bytes);
        EXPECT_TRUE (others[0].getFileName().startsWith ("tunings-" + juce::Time::getCurrentTime().formatted ("%Y-")))
            << others[0].getFileName();
        EXPECT_TRUE (others[0].getFileName().endsWith (".json"));
        EXPECT_TRUE (saved.message.contains (others[0].getFileName())) << saved.message;

        // Once the file is the list's own, later saves keep nothing more aside.
        const auto again = list.saveTuning ("Newer", setupOf ({36, 43, 50, 55, 59, 64}));
        EXPECT_TRUE (again.stored());
        EXPECT_TRUE (again.message.isEmpty()) << again.message;
        EXPECT_EQ (otherFiles().size(), 1u);
    }

    // A clean file and an empty one need nothing kept aside.
    for (const std::string& clean : {std::string (R"([{"name":"Fine","notes":[38,45,50,55,59,64]}])"), std::string()})
    {
        // Removes the copies left by earlier rounds, so that any file found afterwards comes from
        // this save.
        for (const auto& other : otherFiles())
            other.deleteFile();
        writeBytes (clean);
        TuningList list (file);
        EXPECT_FALSE (list.fileNeedsKeepingAside());
        const auto saved = list.saveTuning ("New", setupOf ({36, 45, 50, 55, 59, 64}));
        EXPECT_TRUE (saved.stored());
        EXPECT_EQ (saved.keptAside, juce::File());
        EXPECT_TRUE (otherFiles().empty());
    }
}

TEST_F (HarmonyTuningList, KeptAsideCopyGoesWhenTheSaveFails)
{
    // The save after a partly read file fails on a full disk: the file is as it was and no copy stays.
    const std::string original = R"([{"name":"Good","notes":[38,45,50,55,59,64]},{"name":"Bad","notes":[1,2,3]}])";
    // "Bad" has three notes, so the list drops it and marks the file as one to keep aside.
    writeBytes (original);
    TuningList list (file);
    const auto saved = saveOnAFullDisk (list, "New", {36, 45, 50, 55, 59, 64});
    EXPECT_EQ (saved.outcome, TuningSaveResult::Outcome::diskFull);
    EXPECT_EQ (bytesOf (file), original);
    EXPECT_TRUE (otherFiles().empty());
    EXPECT_EQ (userNames (list), (std::vector<juce::String>{"Good"}));
    // The mark has to outlast the failure, or the next successful save would overwrite the unread
    // entry without a copy.
    EXPECT_TRUE (list.fileNeedsKeepingAside());
}

TEST_F (HarmonyTuningList, SaveClearsStaleTemporaryFilesOfItsOwnOnly)
{
    // Old files are dated back by an hour; the others keep the present time, as if a save were
    // still running.
    const auto make = [this] (const char* name, bool old)
    {
        const auto f = folder.getChildFile (name);
        EXPECT_TRUE (f.replaceWithText ("half a save"));
        if (old)
            f.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));
        return f;
    };
    // The two stale names show that the part after "_temp" may be hexadecimal of either case and
    // of different lengths.
    const auto stale = make (".tunings_temp1a2b3c4d.json", true);
    const auto staleToo = make (".tunings_tempFFFF.json", true);
    const auto fresh = make (".tunings_temp5e6f7a8b.json", false); // perhaps another instance saving now
    // Names that come close but do not fit: letters that are not hexadecimal, no leading dot,
    // another base name, a further extension, and a hidden file of another kind.
    const std::vector<juce::File> notOurs{
        make (".tunings_tempnothex.json", true),
        make ("tunings_temp1234.json", true),
        make (".presets_temp1234.json", true),
        make (".tunings_temp1234.json.bak", true),
        make (".hidden", true),
    };
    TuningList list (file);
    ASSERT_TRUE (list.saveUserTuning ("New", setupOf ({36, 45, 50, 55, 59, 64})));
    EXPECT_FALSE (stale.exists());
    EXPECT_FALSE (staleToo.exists());
    EXPECT_TRUE (fresh.exists());
    for (const auto& f : notOurs)
        EXPECT_TRUE (f.exists()) << f.getFileName();
}

TEST_F (HarmonyTuningList, CurrentTuningMatch)
{
    writeFile (R"([{"name":"My drop","notes":[38,45,50,55,59,64]},{"name":"Open C","notes":[36,43,48,55,60,64]}])");
    const TuningList list (file);
    struct Case
    {
        Notes notes;
        int capo;
        int index;
        const char* name;
    };
    // The first match wins, so the notes shared by "My drop" at 9 and the factory tuning at 1 give
    // 1. The capo plays no part. One note off, 65 for 64, gives -1 and the name "Custom tuning".
    for (const auto& c :
         {Case{{38, 45, 50, 55, 59, 64}, 0, 1, "Drop D"}, Case{{38, 45, 50, 55, 59, 64}, 7, 1, "Drop D"},
          Case{{38, 45, 50, 55, 59, 65}, 0, -1, "Custom tuning"}, Case{{36, 43, 48, 55, 60, 64}, 3, 10, "Open C"},
          Case{{40, 45, 50, 55, 59, 64}, 12, 0, "Standard E"}})
    {
        EXPECT_EQ (list.findMatch (setupOf (c.notes, c.capo)), c.index) << c.name;
        EXPECT_EQ (list.matchName (setupOf (c.notes, c.capo)), c.name);
    }
}

TEST_F (HarmonyTuningList, ApplyingATuningSetsTheSixStrings)
{
    writeFile (R"([{"name":"Open C","notes":[36,43,48,55,60,64]}])");
    const TuningList list (file);
    test::RecordingTarget target;
    applyTuningPreset (list, 2, target);
    // The whole log is compared, so a seventh write, such as a capo or a cleared chord key, would
    // fail here too.
    EXPECT_EQ (target.log, (std::vector<juce::String>{"tuneLowE=38", "tuneA=45", "tuneD=50", "tuneG=55", "tuneB=57",
                                                      "tuneHighE=62"}));
    target.log.clear();
    applyTuningPreset (list, 9, target);
    EXPECT_EQ (target.log.front(), "tuneLowE=36");
    target.log.clear();
    // The list has ten entries, so 10 is the first index past its end. Both calls must leave the
    // target untouched.
    applyTuningPreset (list, -1, target);
    applyTuningPreset (list, 10, target);
    EXPECT_TRUE (target.log.empty());
}
