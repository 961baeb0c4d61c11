/*
 * Turns typed chord symbols into parameter changes on the instrument. The search strips
 * whitespace, splits the text into root, suffix and optional slash bass, and looks the suffix up
 * in the library without touching the target. Applying is a separate step that writes only a found
 * result. Everything passes between the two in the ChordSearchResult, where a negative root or
 * quality means failure.
 */
#include "harmony/ChordSearch.h"

namespace corvella
{
namespace
{
int findSuffix (const ChordLibrary& library, const juce::String& suffix) noexcept
{
    for (int q = 0; q < library.getNumQualities(); ++q)
        if (library.getQuality (q)->suffix == suffix)
            return q;
    // An empty library ends here for every suffix, so each search then yields the hint.
    return -1;
}

bool isAccidental (juce::juce_wchar c) noexcept
{
    return c == '#' || c == 'b';
}
} // namespace

int parsePitchClass (const juce::String& text) noexcept
{
    const int length = text.length();
    if (length == 0 || length > 2)
        return -1;

    int pitchClass = -1;
    // Only the letter is case-folded: "bb" gives 11 - 1 = 10, while "BB" is rejected below.
    switch (juce::CharacterFunctions::toUpperCase (text[0]))
    {
        case 'C': pitchClass = 0; break;
        case 'D': pitchClass = 2; break;
        case 'E': pitchClass = 4; break;
        case 'F': pitchClass = 5; break;
        case 'G': pitchClass = 7; break;
        case 'A': pitchClass = 9; break;
        case 'B': pitchClass = 11; break;
        default: return -1;
    }
    if (length == 2)
    {
        if (text[1] == '#')
            pitchClass += 1;
        else if (text[1] == 'b')
            pitchClass -= 1;
        else
            return -1;
    }
    // Adding 12 first keeps the remainder non-negative: Cb is (0 - 1 + 12) % 12 = 11.
    return (pitchClass + 12) % 12;
}

ChordSearchResult findChord (const ChordLibrary& library, const juce::String& text)
{
    juce::String compact;
    compact.preallocateBytes (text.getNumBytesAsUTF8());
    // Decoded character by character: pasted text can hold malformed UTF-8, which stepping with ++ would run
    // past the end of.
    for (auto p = text.getCharPointer();;)
    {
        const auto c = p.getAndAdvance();
        if (c == 0)
            break;
        if (!juce::CharacterFunctions::isWhitespace (c))
            compact += c;
    }

    ChordSearchResult result;
    const int rootLength = compact.length() >= 2 && isAccidental (compact[1]) ? 2 : 1;
    const int root = parsePitchClass (compact.substring (0, rootLength));
    const auto qualityText = compact.substring (rootLength);

    // The whole rest goes first, so the slash in "C6/9" stays part of the suffix. "Am7/G" fails
    // here and splits into "m7" and bass 7.
    int quality = findSuffix (library, qualityText);
    int bass = -1;
    if (quality < 0)
    {
        const int slash = qualityText.lastIndexOfChar ('/');
        if (slash >= 0)
        {
            quality = findSuffix (library, qualityText.substring (0, slash));
            bass = parsePitchClass (qualityText.substring (slash + 1));
        }
    }

    if (root < 0 || quality < 0)
    {
        // Root and quality both stay -1, even if one of them was readable.
        result.message = chordSearchHint;
        return result;
    }
    result.root = root;
    result.quality = quality;
    result.bass = bass;
    return result;
}

juce::String applyChordSearch (const ChordSearchResult& result, HarmonyTarget& target)
{
    // A default-constructed result has no message, and returning empty text would signal success.
    if (!result.found())
        return result.message.isNotEmpty() ? result.message : juce::String (chordSearchHint);

    target.set (params::root, static_cast<float> (result.root));
    target.set (params::quality, static_cast<float> (result.quality));
    target.set (params::bass, static_cast<float> (result.bass >= 0 ? result.bass + 1 : 0));
    target.set (params::voicing, static_cast<float> (result.voicing));
    target.clearLastChordKey();
    return {};
}

juce::String searchChord (const ChordLibrary& library, const juce::String& text, HarmonyTarget& target)
{
    return applyChordSearch (findChord (library, text), target);
}
} // namespace corvella
