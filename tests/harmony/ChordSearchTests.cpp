/*
 * Checks the path from typed chord text to changed settings: a note name becomes a pitch class, a
 * whole symbol becomes root, quality, bass and voicing, and a search sends these to a target.
 * Qualities are recognised by the chord library's own suffixes, so the symbol tests look the
 * expected index up by suffix. A recording target logs the calls as text, which lets the tests
 * check their order and that a failed search makes none.
 */
#include "harmony/ChordSearch.h"
#include "tests/harmony/HarmonyTestLibrary.h"
#include "tests/harmony/RecordingTarget.h"

#include <gtest/gtest.h>

using namespace corvella;
using namespace corvella::harmony_test;

TEST (HarmonyChordSearch, NoteNames)
{
    struct Case
    {
        const char* text;
        int pitchClass;
    };
    // The letter may be in either case, but a flat is a small b only, so "bb" is B flat and "CB"
    // fails. At most one accidental is read, and it wraps round the octave: Cb is 11 and B# is 0.
    // A space is refused here, though findChord accepts it.
    for (const auto& c :
         {Case{"C", 0},   Case{"c", 0},    Case{"C#", 1},  Case{"Db", 1}, Case{"E", 4},    Case{"e#", 5}, Case{"Fb", 4},
          Case{"Cb", 11}, Case{"B#", 0},   Case{"bb", 10}, Case{"G", 7},  Case{"a", 9},    Case{"", -1},  Case{"H", -1},
          Case{"CB", -1}, Case{"C##", -1}, Case{"Cx", -1}, Case{"#", -1}, Case{"Ebb", -1}, Case{" C", -1}})
        EXPECT_EQ (parsePitchClass (c.text), c.pitchClass) << '"' << c.text << '"';
}

TEST (HarmonyChordSearch, SymbolsToRootQualityAndBass)
{
    struct Case
    {
        const char* text;
        int root;
        const char* suffix; // nullptr: not recognised
        int bass;
    };
    // A slash can belong to the suffix: "C6/9" has no bass, while "Cm6/9/G" has G. A bass that is
    // no note, as in "C/H", is dropped and the chord still found, but "C//" fails. Case matters in
    // the suffix, so "CM7" is not "Cm7".
    const std::vector<Case> cases{
        {"D/F#", 2, "", 6},
        {"Bbmaj9", 10, "maj9", -1},
        {"am7", 9, "m7", -1},
        {"C6/9", 0, "6/9", -1},
        {"Cm6/9", 0, "m6/9", -1},
        {"Cm6/9/G", 0, "m6/9", 7},
        {"C/H", 0, "", -1},
        {"C/", 0, "", -1},
        {"C/Dbb", 0, "", -1},
        {"E#", 5, "", -1},
        {"Cb", 11, "", -1},
        {"  C #m 7\t", 1, "m7", -1},
        {"F m7 / E b", 5, "m7", 3},
        {"G/b", 7, "", 11},
        {"Dsus4/A", 2, "sus4", 9},
        {"F#m11", 6, "m11", -1},
        {"Ebmaj7#11", 3, "maj7#11", -1},
        {"Amaj7add13/C#", 9, "maj7add13", 1},
        {"CM7", -1, nullptr, -1},
        {"Xm", -1, nullptr, -1},
        {"", -1, nullptr, -1},
        {"   ", -1, nullptr, -1},
        {"C##", -1, nullptr, -1},
        {"Am7x", -1, nullptr, -1},
        {"C//", -1, nullptr, -1},
        {"/C", -1, nullptr, -1},
        {"Cmaj7/", 0, "maj7", -1},
        {"#m", -1, nullptr, -1},
    };
    for (const auto& c : cases)
    {
        const auto result = findChord (library(), c.text);
        if (c.suffix == nullptr)
        {
            EXPECT_FALSE (result.found()) << '"' << c.text << '"';
            EXPECT_EQ (result.message, "Try C, Am7, Bbmaj9, F#m11 or D/F#") << c.text;
            continue;
        }
        ASSERT_TRUE (result.found()) << '"' << c.text << '"';
        EXPECT_EQ (result.root, c.root) << c.text;
        EXPECT_EQ (result.quality, qualityOf (c.suffix)) << c.text;
        EXPECT_EQ (result.bass, c.bass) << c.text;
        EXPECT_EQ (result.voicing, 0) << c.text;
        EXPECT_TRUE (result.message.isEmpty()) << c.text;
    }
}

TEST (HarmonyChordSearch, EverySuffixAfterRootsAndWithASlashBass)
{
    const auto& lib = library();
    ASSERT_EQ (lib.getNumQualities(), 48);
    struct Root
    {
        const char* text;
        int pitchClass;
    };
    for (const auto& root : {Root{"C", 0}, Root{"F#", 6}, Root{"Bb", 10}, Root{"e", 4}})
    {
        for (int q = 0; q < lib.getNumQualities(); ++q)
        {
            const auto symbol = juce::String (root.text) + lib.qualitySuffix (q);
            const auto plain = findChord (lib, symbol);
            // Getting q back from its own suffix also shows that no two qualities share one.
            EXPECT_TRUE (plain.found() && plain.root == root.pitchClass && plain.quality == q && plain.bass == -1)
                << symbol;
            const auto slashed = findChord (lib, symbol + "/Eb");
            EXPECT_TRUE (slashed.found() && slashed.root == root.pitchClass && slashed.quality == q &&
                         slashed.bass == 3)
                << symbol << "/Eb";
        }
    }
}

TEST (HarmonyChordSearch, AppliesCompleteChangesInOrderAndForgetsTheChordKey)
{
    test::RecordingTarget target;
    EXPECT_TRUE (searchChord (library(), "D/F#", target).isEmpty());
    // The bass setting is one higher than the pitch class: F# is 6 and is sent as 7. That leaves 0
    // for no bass, as in the next search.
    EXPECT_EQ (target.log, (std::vector<juce::String>{"root=2", "quality=0", "bass=7", "voicing=0", "clearChordKey"}));

    target.log.clear();
    EXPECT_TRUE (searchChord (library(), "Bbmaj9", target).isEmpty());
    EXPECT_EQ (target.log,
               (std::vector<juce::String>{"root=10", "quality=26", "bass=0", "voicing=0", "clearChordKey"}));

    // The same chord again still resets the voicing to the first shape.
    target.log.clear();
    EXPECT_TRUE (searchChord (library(), "Bbmaj9", target).isEmpty());
    EXPECT_EQ (target.log.size(), 5u);

    // A bass no shape can play is still set.
    target.log.clear();
    EXPECT_TRUE (searchChord (library(), "C/C#", target).isEmpty());
    // The bass is the third call; C# is 1, sent as 2.
    EXPECT_EQ (target.log[2], "bass=2");
}

TEST (HarmonyChordSearch, UnrecognisedTextChangesNothing)
{
    test::RecordingTarget target;
    for (const char* text : {"CM7", "Xm", "", "C//"})
    {
        EXPECT_EQ (searchChord (library(), text, target), "Try C, Am7, Bbmaj9, F#m11 or D/F#") << text;
        EXPECT_TRUE (target.log.empty()) << text;
    }

    // Without qualities even the empty suffix of a major chord has no match, so a plain "C" is
    // refused.
    const ChordLibrary empty{juce::String()};
    EXPECT_EQ (searchChord (empty, "C", target), "Try C, Am7, Bbmaj9, F#m11 or D/F#");
    EXPECT_TRUE (target.log.empty());
}
