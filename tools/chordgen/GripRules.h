#pragma once

#include <array>

namespace corvella::chordgen
{
/** A grip in standard tuning: a fret per string, low E first, -1 = muted. */
using Grip = std::array<int, 6>;

inline constexpr int standardOpenNotes[6]{40, 45, 50, 55, 59, 64};

/** How a fretting hand holds a grip, found by the cheapest fingering the hand model allows.

    The hand has four fretting fingers, ordered index to little from the lowest fret up; two
    neighbouring fingers reach at most two frets apart. The index may barre its fret when that is
    the lowest fret of the grip, across neighbouring strings that are all pressed there or higher
    (an open or muted string under it would sound the barre); no other finger then presses that
    fret. The ring or little finger may lay a second, partial barre on the highest fret across
    neighbouring strings all pressed at that fret. The thumb over the neck may fret the low E
    string, within a fret of the hand and with the A string not ringing open under it, but only as
    a fifth finger when four do not suffice. */
struct HandFit
{
    bool playable = false; // the grip keeps every limit of the hand and the neck
    int fingers = 0;       // fretting fingers, a barre counting once, the thumb not counted
    int barres = 0;        // 0 to 2
    bool thumb = false;    // the thumb frets the low E string
    int stretch = 0;       // highest minus lowest fretted (non-zero) fret
    int position = 0;      // lowest fretted fret; 0 when no string is fretted
    int damped = 0;        // muted strings between sounding ones, each deadened by a fretting neighbour
};

/** The fingering and measures of a grip (see HandFit). A grip is playable when its frets lie in
    -1...19 (18 on the inner four strings), at least three strings sound, the fretted span is at
    most 3, every muted string between sounding strings lies next to a fretted string, and the
    hand model finds a fingering. */
HandFit fitHand (const Grip& grip) noexcept;

/** Highest minus lowest fretted (non-zero) fret; 0 when at most one fret is pressed. */
int fretSpan (const Grip& grip) noexcept;

/** The string that sounds the bass (0 = low E), or -1 when no string sounds. */
int bassString (const Grip& grip) noexcept;

/** Pitch class (0 = C) of the lowest sounding note; 8 (128 mod 12) when no string sounds. */
int bassPitchClass (const Grip& grip) noexcept;

/** Where a grip puts the root of its chord: in the bass on the low E (6th), A (5th), D (4th) or a
    higher string, or not in the bass at all (an inversion). */
enum class StringSet
{
    rootOn6th,
    rootOn5th,
    rootOn4th,
    rootHigher,
    inversion
};

/** The string set of the grip for a chord on root (pitch class 0...11). */
StringSet stringSet (const Grip& grip, int root) noexcept;
/** The pitch classes sounding in the grip, as a bit mask (bit 0 = C). */
int tonesOf (const Grip& grip) noexcept;

/** Two grips alike but for one more string, below or above all the others, that doubles a tone
    the other grip has, over the same bass: the same hand shape strummed wider or narrower. */
bool nearDuplicates (const Grip& a, const Grip& b) noexcept;
} // namespace corvella::chordgen
