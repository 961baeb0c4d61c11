#include "harmony/ChordLibrary.h"
#include "harmony/NoteSpeller.h"
#include "tests/harmony/HarmonyTestLibrary.h"

#include <gtest/gtest.h>

using namespace corvella;
using namespace corvella::harmony_test;

namespace
{
// The pitch class a spelled name stands for, read letter by letter ("Bbb" is 9, "G##" is 9); -1 when malformed.
int pitchOfName (const juce::String& name)
{
    static const juce::String letters ("CDEFGAB");
    constexpr int natural[7]{0, 2, 4, 5, 7, 9, 11};
    const auto letter = letters.indexOfChar (name[0]);
    if (letter < 0)
        return -1;
    auto pitch = natural[letter];
    for (int i = 1; i < name.length(); ++i)
    {
        if (name[i] == '#')
            ++pitch;
        else if (name[i] == 'b')
            --pitch;
        else
            return -1;
    }
    return ((pitch % 12) + 12) % 12;
}
} // namespace

TEST (HarmonyNoteSpeller, ChordTonesAreSpelledFromTheRootAndQuality)
{
    struct Case
    {
        int root;
        const char* suffix;
        const char* tones;
    };
    for (const auto& c :
         {Case{6, "", "F# A# C#"},         Case{1, "", "C# E# G#"},       Case{1, "m", "C# E G#"},
          Case{10, "7", "Bb D F Ab"},      Case{8, "", "Ab C Eb"},        Case{3, "m", "Eb Gb Bb"},
          Case{11, "", "B D# F#"},         Case{5, "maj7", "F A C E"},    Case{0, "dim7", "C Eb Gb Bbb"},
          Case{6, "dim7", "F# A C Eb"},    Case{9, "dim7", "A C Eb Gb"},  Case{1, "aug", "C# E# G##"},
          Case{3, "dim", "Eb Gb Bbb"},     Case{0, "7#9", "C E G Bb D#"}, Case{0, "7b9", "C E G Bb Db"},
          Case{2, "7#11", "D F# A C G#"},  Case{7, "m6", "G Bb D E"},     Case{4, "7b13", "E G# B D C"},
          Case{10, "m7b5", "Bb Db Fb Ab"}, Case{8, "13", "Ab C Gb Bb F"}, Case{9, "sus2", "A B E"}})
    {
        const auto quality = qualityOf (c.suffix);
        ASSERT_GE (quality, 0) << c.suffix;
        const auto speller = NoteSpeller::forChord (library(), c.root, quality);
        EXPECT_EQ (speller.chordTones().joinIntoString (" "), c.tones) << NoteSpeller::rootName (c.root) << c.suffix;
    }
}

// Every chord of the library in every root: each tone is named on its own letter (no two tones share one), the
// name stands for the tone's pitch, and the root keeps its fixed name.
TEST (HarmonyNoteSpeller, EveryLibraryChordGetsOneLetterPerTone)
{
    ASSERT_GT (library().getNumQualities(), 0);
    for (int q = 0; q < library().getNumQualities(); ++q)
    {
        const auto intervals = library().qualityIntervals (q);
        for (int root = 0; root < 12; ++root)
        {
            const auto speller = NoteSpeller::forChord (library(), root, q);
            const auto tones = speller.chordTones();
            SCOPED_TRACE (
                (NoteSpeller::rootName (root) + library().qualitySuffix (q) + ": " + tones.joinIntoString (" "))
                    .toStdString());
            EXPECT_EQ (tones[0], NoteSpeller::rootName (root));
            EXPECT_EQ (static_cast<size_t> (tones.size()), intervals.size());
            juce::String letters;
            for (size_t i = 0; i < intervals.size(); ++i)
            {
                const auto& name = tones[static_cast<int> (i)];
                EXPECT_EQ (pitchOfName (name), (root + intervals[i]) % 12) << name;
                EXPECT_LE (name.length(), 3) << name;
                EXPECT_FALSE (letters.containsChar (name[0])) << name;
                letters << name.substring (0, 1);
            }
        }
    }
}

// Notes outside the chord follow the root's side; the octave belongs to the written letter.
TEST (HarmonyNoteSpeller, OtherNotesFollowTheRootsSide)
{
    struct Case
    {
        int root;
        int note;
        const char* name;
    };
    for (const auto& c : {Case{6, 58, "A#3"}, Case{1, 63, "D#4"}, Case{9, 61, "C#4"}, Case{10, 66, "Gb4"},
                          Case{3, 61, "Db4"}, Case{5, 70, "Bb4"}, Case{0, 70, "Bb4"}, Case{0, 61, "C#4"},
                          Case{0, 63, "Eb4"}, Case{7, 68, "G#4"}, Case{-2, 66, "Gb4"}})
        EXPECT_EQ (NoteSpeller (c.root).nameWithOctave (c.note), c.name) << "root " << c.root << " note " << c.note;

    const auto cSharp = NoteSpeller::forChord (library(), 1, qualityOf (""));
    EXPECT_EQ (cSharp.nameWithOctave (65), "E#4"); // the major third of C#, not F
    const auto fSharpAug = NoteSpeller::forChord (library(), 6, qualityOf ("aug"));
    EXPECT_EQ (fSharpAug.nameWithOctave (62), "C##4");
    const auto cFlatTone = NoteSpeller::forChord (library(), 8, qualityOf ("m"));
    EXPECT_EQ (cFlatTone.nameWithOctave (59), "Cb4"); // Ab minor: the third is Cb, written in octave 4, sounding B3
    EXPECT_EQ (NoteSpeller::forChord (library(), 1, qualityOf ("maj7")).nameWithOctave (60),
               "B#3"); // the seventh of C#maj7
    EXPECT_EQ (NoteSpeller (4, {}).name (-1), "B");
}
