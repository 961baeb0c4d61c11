#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

namespace corvella
{
class ChordLibrary;

/**
    Names notes the way a guitarist reads them over the chord being played. The root keeps its fixed name (C, C#,
    D, Eb, E, F, F#, G, Ab, A, Bb, B); every tone of the chord is spelled from the root's letter and its interval,
    so F# major reads F# A# C#, Bb7 reads Bb D F Ab and Ebdim7 reads Eb Gb Bbb Dbb. A note outside the chord
    follows the root's side: sharps after C#, F#, D, E, G, A and B, flats after Eb, Ab, Bb and F, the fixed names
    after C.

    One speller per shown chord serves every name on screen, so a note never has two names at once. Value type;
    the names allocate text and belong on the message thread.
*/
class NoteSpeller
{
public:
    /** A speller for the chord of root (any integer, taken mod 12) and these intervals in semitones above the
        root, as the chord library lists them (compound intervals such as 14 for the ninth included). */
    NoteSpeller (int root, const std::vector<int>& intervals);
    /** A speller for a root alone: every note follows the root's side. */
    explicit NoteSpeller (int root);
    /** The speller of a library quality; a quality out of range spells by the root's side. */
    static NoteSpeller forChord (const ChordLibrary& library, int root, int quality);

    /** Pitch-class name of a note (negative notes wrap): "A#", "Bb", "Cb", "E#", "G##", "Bbb". */
    juce::String name (int note) const;
    /** name followed by the octave of the written letter (60 is "C4", 59 over G# major is "B3", over C# is
        "B#3" for 60). */
    juce::String nameWithOctave (int note) const;
    /** The chord's tones in interval order, spelled: {"F#", "A#", "C#"} for F# major. */
    juce::StringArray chordTones() const;

    /** The fixed name of a root pitch class (the names of the root and bass choices). */
    static juce::String rootName (int pitchClass);

private:
    struct Spelling
    {
        int8_t letter = 0; // 0 = C ... 6 = B
        int8_t alter = 0;  // semitones above the natural letter, -2...2
    };

    void spellSide();

    int root = 0;
    std::vector<int> tones; // pitch classes of the chord tones, interval order
    std::array<Spelling, 12> spellings;
};
} // namespace corvella
