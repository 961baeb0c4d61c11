#include "harmony/TuningList.h"
#include "tests/harmony/RecordingTarget.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <unistd.h>

using namespace corvella;

namespace
{
using Notes = std::array<int, 6>;

StringSetup setupOf (const Notes& notes, int capo = 0)
{
    StringSetup setup;
    std::copy (notes.begin(), notes.end(), std::begin (setup.tuning));
    setup.capo = capo;
    return setup;
}

/** A fresh folder per test, removed afterwards; the tunings file lives inside it. */
class HarmonyTuningList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("corvella-tunings");
        ASSERT_TRUE (folder.createDirectory().wasOk());
        file = folder.getChildFile ("tunings.json");
    }

    void TearDown() override
    {
        folder.setReadOnly (false, true);
        folder.deleteRecursively();
    }

    void writeFile (const juce::String& text) { ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr)); }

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
    EXPECT_EQ (list.get (9), nullptr);
    EXPECT_EQ (list.get (-1), nullptr);
    EXPECT_FALSE (file.exists());
    EXPECT_TRUE (TuningList::defaultFile().getFullPathName().endsWith ("Kalvo Audio/Kalvo Corvella/tunings.json"));
}

TEST_F (HarmonyTuningList, LoadingKeepsValidEntriesInFileOrder)
{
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
    EXPECT_EQ (userNames (list), (std::vector<juce::String>{"Low Open C", "edge", "Drop D", "fraction", "Drop D"}));
    EXPECT_EQ (list.get (9)->notes, (Notes{36, 43, 48, 55, 60, 64}));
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
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size())) << c.name;
        const TuningList list (file);
        EXPECT_EQ (list.size(), 9) << c.name;
    }

    // A byte-order mark in front of good content is tolerated.
    const std::string bom = "\xef\xbb\xbf" + good;
    ASSERT_TRUE (file.replaceWithData (bom.data(), bom.size()));
    EXPECT_EQ (userNames (TuningList (file)), (std::vector<juce::String>{"Good"}));

    // A 50 MB file is not even read.
    ASSERT_TRUE (file.replaceWithData (good.data(), good.size()));
    std::filesystem::resize_file (file.getFullPathName().toStdString(), 50 * 1024 * 1024);
    EXPECT_EQ (TuningList (file).size(), 9);
}

TEST_F (HarmonyTuningList, SavingRules)
{
    TuningList list (file);
    const Notes openC{36, 43, 48, 55, 60, 64};
    const Notes other{38, 43, 50, 55, 59, 62};

    for (const char* refused : {"Open G", "  Open G  ", "open g", "DROP D", "standard e", "", "   "})
        EXPECT_FALSE (list.saveUserTuning (refused, setupOf (openC))) << '"' << refused << '"';
    EXPECT_FALSE (list.saveUserTuning ("Low C", setupOf ({27, 45, 50, 55, 59, 64})));
    EXPECT_FALSE (list.saveUserTuning ("High", setupOf ({40, 45, 50, 55, 59, 77})));
    EXPECT_EQ (list.size(), 9);
    EXPECT_FALSE (file.exists());

    EXPECT_TRUE (list.saveUserTuning ("Open G2", setupOf (openC, 7)));
    EXPECT_TRUE (list.saveUserTuning ("  Open C  ", setupOf (openC)));
    EXPECT_TRUE (list.saveUserTuning ("Open C", setupOf (other)));
    EXPECT_TRUE (list.saveUserTuning ("open c", setupOf (openC)));
    const juce::String sixty = juce::String::repeatedString ("abcdefghij", 6);
    EXPECT_TRUE (list.saveUserTuning (sixty, setupOf (openC)));
    EXPECT_TRUE (list.saveUserTuning ("Open G2", setupOf (other)));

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
    const auto expected = juce::String::repeatedString ("x", 47);
    {
        TuningList list (file);
        ASSERT_TRUE (list.saveUserTuning (longName, setupOf ({38, 45, 50, 55, 59, 64})));
        EXPECT_EQ (userNames (list), (std::vector<juce::String>{expected}));
    }
    TuningList restarted (file);
    ASSERT_TRUE (restarted.saveUserTuning (longName, setupOf ({36, 45, 50, 55, 59, 64})));
    EXPECT_EQ (userNames (restarted), (std::vector<juce::String>{expected}));
    EXPECT_EQ (restarted.get (9)->notes, (Notes{36, 45, 50, 55, 59, 64}));
}

TEST_F (HarmonyTuningList, SavingCreatesTheFolders)
{
    const auto nested = folder.getChildFile ("Kalvo Audio/Kalvo Corvella/tunings.json");
    TuningList list (nested);
    EXPECT_TRUE (list.saveUserTuning ("Mine", setupOf ({38, 45, 50, 55, 59, 64})));
    EXPECT_TRUE (nested.existsAsFile());
}

TEST_F (HarmonyTuningList, FailedSaveLeavesFileAndListUntouched)
{
    writeFile (R"([{"name":"Keep me","notes":[38,45,50,55,59,64]}])");
    const auto before = file.loadFileAsString();

    const auto expectUntouched = [&] (const TuningList& list, const char* why)
    {
        EXPECT_EQ (userNames (list), (std::vector<juce::String>{"Keep me"})) << why;
        EXPECT_EQ (file.loadFileAsString(), before) << why;
    };

    {
        // The disk fills up while the new file is written.
        TuningList list (file);
        struct rlimit old
        {
        };
        ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &old), 0);
        const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = 16;
        ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);
        const bool saved = list.saveUserTuning ("Lost", setupOf ({40, 45, 50, 55, 59, 62}));
        setrlimit (RLIMIT_FSIZE, &old);
        std::signal (SIGXFSZ, oldHandler);
        EXPECT_FALSE (saved);
        expectUntouched (list, "disk full");
    }
    {
        // The name is taken by a folder, so the new file cannot be renamed into place.
        const auto blocked = folder.getChildFile ("blocked.json");
        ASSERT_TRUE (blocked.getChildFile ("inside").createDirectory().wasOk());
        TuningList list (blocked);
        EXPECT_FALSE (list.saveUserTuning ("Lost", setupOf ({40, 45, 50, 55, 59, 62})));
        EXPECT_EQ (list.size(), 9);
        EXPECT_TRUE (blocked.getChildFile ("inside").isDirectory());
    }
    {
        // The folder cannot be created because a file has its name.
        const auto notAFolder = folder.getChildFile ("plain");
        ASSERT_TRUE (notAFolder.replaceWithText ("x"));
        TuningList list (notAFolder.getChildFile ("tunings.json"));
        EXPECT_FALSE (list.saveUserTuning ("Lost", setupOf ({40, 45, 50, 55, 59, 62})));
        EXPECT_EQ (list.size(), 9);
        EXPECT_EQ (notAFolder.loadFileAsString(), "x");
    }
    if (geteuid() != 0)
    {
        // A read-only folder (the superuser writes anywhere, so this case needs a normal user).
        TuningList list (file);
        ASSERT_TRUE (folder.setReadOnly (true, false));
        EXPECT_FALSE (list.saveUserTuning ("Lost", setupOf ({40, 45, 50, 55, 59, 62})));
        folder.setReadOnly (false, false);
        expectUntouched (list, "read-only folder");
    }
    // No temporary file is left behind by any of the failures.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 2);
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
    EXPECT_EQ (target.log, (std::vector<juce::String>{"tuneLowE=38", "tuneA=45", "tuneD=50", "tuneG=55", "tuneB=57",
                                                      "tuneHighE=62"}));
    target.log.clear();
    applyTuningPreset (list, 9, target);
    EXPECT_EQ (target.log.front(), "tuneLowE=36");
    target.log.clear();
    applyTuningPreset (list, -1, target);
    applyTuningPreset (list, 10, target);
    EXPECT_TRUE (target.log.empty());
}
