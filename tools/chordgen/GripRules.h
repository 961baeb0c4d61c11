#pragma once

#include <array>

namespace corvella::chordgen
{
/** A grip in standard tuning: a fret per string, low E first, -1 = muted. */
using Grip = std::array<int, 6>;

inline constexpr int standardOpenNotes[6]{40, 45, 50, 55, 59, 64};

/** Fretting fingers a hand needs for the grip: each fretted string takes a finger, except that
    one finger may barre the lowest fretted fret across adjacent fretted strings. */
int fingersNeeded (const Grip& grip) noexcept;

/** True when a muted string lies between two sounding strings. */
bool hasTrappedMute (const Grip& grip) noexcept;

/** The one damped-string grip guitarists use: a fretted bass note on the low E string whose
    finger also deadens the A string, with the remaining sounding strings from D upwards. */
bool isDampedBassGrip (const Grip& grip) noexcept;

/** Highest minus lowest fretted (non-zero) fret; 0 when at most one fret is pressed. */
int fretSpan (const Grip& grip) noexcept;

/** Every limit a hand and the neck impose: frets -1...19 (inner strings 18), at least three
    sounding strings, a fretted span of at most 3, at most four fingers, and no muted string
    between sounding ones unless it is the damped bass grip. */
bool isHandPlayable (const Grip& grip) noexcept;
} // namespace corvella::chordgen
