#pragma once

#include "harmony/ChordLibrary.h"
#include "harmony/HarmonyTarget.h"

namespace corvella
{
/** The message line text after a chord symbol that could not be read. */
inline constexpr const char* chordSearchHint = "Try C, Am7, Bbmaj9, F#m11 or D/F#";

/** Pitch class 0...11 of a note name: a letter C D E F G A B in either case, optionally followed by
    '#' or a lower-case 'b' ("Cb" is 11, "B#" is 0); -1 for anything else. */
int parsePitchClass (const juce::String& text) noexcept;

/** A chord symbol read against the chord library. */
struct ChordSearchResult
{
    int root = -1;        // pitch class 0...11
    int quality = -1;     // index into the library's qualities
    int bass = -1;        // pitch class of the slash bass, -1 for any bass
    int voicing = 0;      // a search always starts at the first shape
    juce::String message; // the message line: empty when found, else the hint

    bool found() const noexcept { return root >= 0 && quality >= 0; }
};

/** Reads a typed chord symbol such as "F#m7", "Bbmaj9", "D/F#" or "C6/9": blanks are ignored, the
    suffix must match one of the library's exactly (letter case included) and the last slash, when
    the whole rest is no suffix, introduces the bass note. Any thread; allocates text. */
ChordSearchResult findChord (const ChordLibrary& library, const juce::String& text);

/** Applies a found chord to the instrument: root, quality, bass (pitch class + 1, 0 = any bass) and
    voicing 0, in that order and each as a complete gesture, then forgets the last chord key. A result
    that was not found changes nothing. Returns the message line text. Message thread. */
juce::String applyChordSearch (const ChordSearchResult& result, HarmonyTarget& target);

/** findChord followed by applyChordSearch: what Return in the chord search field does. */
juce::String searchChord (const ChordLibrary& library, const juce::String& text, HarmonyTarget& target);
} // namespace corvella
