#include "harmony/NoteSpeller.h"

#include "harmony/ChordLibrary.h"

#include <algorithm>

namespace corvella
{
namespace
{
constexpr int naturalPitch[7]{0, 2, 4, 5, 7, 9, 11};
constexpr char letterNames[7]{'C', 'D', 'E', 'F', 'G', 'A', 'B'};

// Letter and alteration of each fixed root name: C C# D Eb E F F# G Ab A Bb B.
constexpr int8_t rootLetter[12]{0, 0, 1, 2, 2, 3, 3, 4, 5, 5, 6, 6};

// Notes outside the chord: sharps, flats or the fixed names, by the side of the root.
constexpr int8_t sharpLetter[12]{0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
constexpr int8_t flatLetter[12]{0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6};

enum class Side
{
    sharps,
    flats,
    fixed
};

Side sideOf (int root) noexcept
{
    switch (root)
    {
        case 0: return Side::fixed;
        case 3:
        case 5:
        case 8:
        case 10: return Side::flats;
        default: return Side::sharps;
    }
}

int wrap12 (int value) noexcept
{
    return ((value % 12) + 12) % 12;
}

// Semitones from the natural letter to the pitch class, in -6...5 (a spelled chord tone stays within -2...2).
int alterFor (int letter, int pitchClass) noexcept
{
    return wrap12 (pitchClass - naturalPitch[letter] + 6) - 6;
}

// The scale degree (0 = root ... 6 = seventh) an interval stands for. A major sixth is a diminished seventh in a
// chord built of minor thirds (a flat fifth and no other seventh).
int degreeOf (int interval, bool diminishedSeventh) noexcept
{
    switch (interval)
    {
        case 0: return 0;
        case 1:
        case 2:
        case 13:
        case 14:
        case 15: return 1;
        case 3:
        case 4: return 2;
        case 5:
        case 17:
        case 18: return 3;
        case 6:
        case 7:
        case 8: return 4;
        case 9: return diminishedSeventh ? 6 : 5;
        case 20:
        case 21: return 5;
        case 10:
        case 11: return 6;
        default: break;
    }
    // Anything else: the degree whose natural interval from C lies nearest.
    const auto within = wrap12 (interval);
    for (int d = 6; d >= 0; --d)
        if (naturalPitch[d] <= within)
            return d;
    return 0;
}

juce::String spelled (int letter, int alter)
{
    juce::String text;
    text << juce::String::charToString (static_cast<juce::juce_wchar> (letterNames[letter]));
    for (int i = 0; i < alter; ++i)
        text << "#";
    for (int i = 0; i > alter; --i)
        text << "b";
    return text;
}
} // namespace

NoteSpeller::NoteSpeller (int rootPitchClass)
    : root (wrap12 (rootPitchClass))
{
    spellSide();
    tones.push_back (root);
}

NoteSpeller::NoteSpeller (int rootPitchClass, const std::vector<int>& intervals)
    : root (wrap12 (rootPitchClass))
{
    spellSide();

    const auto has = [&intervals] (int i)
    { return std::find (intervals.begin(), intervals.end(), i) != intervals.end(); };
    const auto diminishedSeventh = has (6) && !has (7) && !has (10) && !has (11);
    const int letter = static_cast<unsigned char> (rootLetter[root]);
    for (auto interval : intervals)
    {
        const auto pitchClass = wrap12 (root + interval);
        if (std::find (tones.begin(), tones.end(), pitchClass) != tones.end())
            continue;
        const auto toneLetter = (letter + degreeOf (interval, diminishedSeventh)) % 7;
        const auto alter = alterFor (toneLetter, pitchClass);
        if (alter < -2 || alter > 2)
            continue; // no sensible spelling on that letter: the side's name stays
        tones.push_back (pitchClass);
        spellings[static_cast<size_t> (pitchClass)] = {static_cast<int8_t> (toneLetter), static_cast<int8_t> (alter)};
    }
    if (tones.empty() || tones.front() != root)
        tones.insert (tones.begin(), root);
}

NoteSpeller NoteSpeller::forChord (const ChordLibrary& library, int root, int quality)
{
    if (quality < 0 || quality >= library.getNumQualities())
        return NoteSpeller (root);
    return NoteSpeller (root, library.qualityIntervals (quality));
}

void NoteSpeller::spellSide()
{
    const auto side = sideOf (root);
    for (int pc = 0; pc < 12; ++pc)
    {
        const auto letter =
            side == Side::sharps ? sharpLetter[pc] : (side == Side::flats ? flatLetter[pc] : rootLetter[pc]);
        spellings[static_cast<size_t> (pc)] = {letter, static_cast<int8_t> (alterFor (letter, pc))};
    }
}

juce::String NoteSpeller::name (int note) const
{
    const auto& s = spellings[static_cast<size_t> (wrap12 (note))];
    return spelled (s.letter, s.alter);
}

juce::String NoteSpeller::nameWithOctave (int note) const
{
    const auto& s = spellings[static_cast<size_t> (wrap12 (note))];
    // The octave belongs to the written letter: B#3 sounds as C4, Cb4 as B3.
    const auto natural = note - s.alter;
    const auto octave = (natural >= 0 ? natural / 12 : (natural - 11) / 12) - 1;
    return spelled (s.letter, s.alter) + juce::String (octave);
}

juce::StringArray NoteSpeller::chordTones() const
{
    juce::StringArray names;
    for (auto pc : tones)
        names.add (name (pc));
    return names;
}

juce::String NoteSpeller::rootName (int pitchClass)
{
    return ChordLibrary::noteName (pitchClass);
}
} // namespace corvella
