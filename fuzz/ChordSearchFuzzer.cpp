// Chord-name search: any typed text. A found chord names a real root, quality and bass; a miss carries the hint.

#include "harmony/ChordSearch.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const corvella::ChordLibrary library;
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), static_cast<int> (size));
    const auto result = corvella::findChord (library, text);
    if (result.found())
    {
        if (result.root > 11 || result.quality >= library.getNumQualities() || result.bass < -1 || result.bass > 11 ||
            result.voicing != 0 || result.message.isNotEmpty())
            std::abort();
        // The name the library gives the found chord must read back as the same chord.
        const auto again = corvella::findChord (library, library.chordName (result.root, result.quality));
        if (!again.found() || again.root != result.root ||
            library.qualitySuffix (again.quality) != library.qualitySuffix (result.quality))
            std::abort();
    }
    else if (result.message != corvella::chordSearchHint)
        std::abort();
    (void)corvella::parsePitchClass (text);
    return 0;
}
