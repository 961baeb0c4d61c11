#pragma once

#include <cmath>

// The engine's figures, shared by its files (engine-internal; not part of the engine's interface).
namespace corvella::engineconstants
{
inline constexpr double twoPi = 6.283185307179586;
inline constexpr double vibratoIncrement = 32.67256359733385; // 2 pi x 5.2 Hz
inline constexpr float pickStrengthUnit = 0.78740156f;        // 100 / 127, the default pick strength
inline constexpr float minimumVelocity = 0.008f;              // strums, picks and keys never play softer

// Key switches, on any channel and in both MIDI modes.
inline constexpr int keyStrumDown = 24;
inline constexpr int keyStrumUp = 26;
inline constexpr int keyPickChord = 28;
inline constexpr int keyStop = 29;

// Strums and picked chords.
inline constexpr double strumLengthHumanize = 0.08;   // strum length varies by up to +-4 % at full humanize
inline constexpr double strumCurve = 0.86;            // string i of n sounds at span x (i / (n - 1))^0.86
inline constexpr double strumJitterSeconds = 0.004;   // timing jitter range at full humanize (+-2 ms)
inline constexpr double pickJitterSeconds = 0.008;    // the same for a picked chord (+-4 ms)
inline constexpr double velocityHumanize = 0.12;      // velocity varies by up to +-6 % at full humanize
inline constexpr float downStrumBrightness = -0.035f; // onset brightening of a down-strum's strings
inline constexpr float upStrumBrightness = 0.08f;     // and of an up-strum's
inline constexpr float downStrumFalloff = 0.023f;     // down-strum velocity factor 1 - 0.023 x string
inline constexpr float upStrumBase = 0.78f;           // up-strum velocity factor 0.78 + 0.046 x string
inline constexpr float upStrumRise = 0.046f;
inline constexpr float pickedFollowerFactor = 0.92f;  // picked chord: strings after the first
inline constexpr double chordKeyRecentSeconds = 0.04; // a key let go this recently still counts as held
inline constexpr float chordChangeDampShare = 0.18f;  // a smooth change damps changed strings over 18 %
inline constexpr float chordChangeDampMinMs = 12.0f;  // of the release time, within 12 ... 45 ms
inline constexpr float chordChangeDampMaxMs = 45.0f;

// Voices.
inline constexpr float retriggerFadeMs = 9.0f;          // a string's previous voice fades out when it sounds again
inline constexpr float restoreFadeMs = 5.0f;            // a kept voice fades back in at a smooth change
inline constexpr float structuralReleaseMs = 30.0f;     // guitar, mode, capo or tuning changed
inline constexpr float chordStringOffReleaseMs = 15.0f; // its string was switched off for chords
inline constexpr double attackSeconds = 0.0003;         // fade-in from the onset
inline constexpr double tailSeconds = 0.008;            // fade-out before the recording's end
inline constexpr double brightSeconds = 0.065;          // onset brightening, in the recording's time
inline constexpr double detuneCents = 5.0;              // random detune range at full humanize
inline constexpr double brightnessHumanize = 0.2;       // random onset brightening range at full humanize
inline constexpr float velocityCurve = 0.9f;            // gain = velocity^0.9 x sample gain x 0.7
inline constexpr float voiceHeadroom = 0.7f;
inline constexpr double palmDampingRate = 16.0;       // damping envelope exp(-palm^2 x 16 / rate) per sample
inline constexpr float palmDarkeningDepth = 1.0f;     // at full palm only the low-passed signal is left
inline constexpr float timbreBrighteningDepth = 0.8f; // timbre (controller 74) brightens or darkens by up to 0.8
// The palm filter's corner falls by the same musical interval for every step of palm, from the
// onset brightening's 7800 Hz at palm 0 to 250 Hz at full palm: 7800 x (250 / 7800)^palm.
inline constexpr double palmCutoffOpen = 7800.0;
inline constexpr double palmCutoffFloor = 250.0;
inline constexpr double pressureSmoothingSeconds = 0.015;
inline constexpr float modWheelVibratoDepth = 0.0025f; // and at full mod wheel

template<typename T>
T clampValue (T value, T low, T high) noexcept
{
    return value < low ? low : (high < value ? high : value);
}

inline float finiteOr (float value, float fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}
} // namespace corvella::engineconstants
