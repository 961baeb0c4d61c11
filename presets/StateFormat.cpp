/*
 * Holds the text rules for preset names and numbers: which names are accepted, how a number is
 * read strictly, and how a list of floats is written. Reading and writing both use the charconv
 * functions, so the process locale cannot change the decimal point.
 */
#include "presets/StateFormat.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace corvella
{
namespace
{
bool isReservedDeviceName (const juce::String& stem)
{
    const auto upper = stem.toUpperCase();
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL")
        return true;
    // Exactly one digit from 1 to 9 may follow, so "COM1" is reserved while "COM0" and "COM10" are
    // not.
    if (upper.length() == 4 && (upper.startsWith ("COM") || upper.startsWith ("LPT")))
    {
        const auto last = upper[3];
        return last >= '1' && last <= '9';
    }
    return false;
}
} // namespace

bool isValidPresetName (const juce::String& name)
{
    // Count code points without walking a hostile 200 KB name twice.
    int length = 0;
    for (auto p = name.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        // Stops at the 49th code point, so the trimming and copying below only handle short names.
        if (++length > 48)
            return false;
        if (c < 0x20 || juce::String ("<>:\"/\\|?*").containsChar (c))
            return false;
    }
    if (length == 0 || name.trim() != name || name.endsWithChar ('.'))
        return false;

    // Only the part before the first dot is compared: "con.old" is refused, "console" is not.
    const auto dot = name.indexOfChar ('.');
    return !isReservedDeviceName (dot < 0 ? name : name.substring (0, dot));
}

std::optional<float> parseStrictFloat (std::string_view text)
{
    const auto isSpace = [] (char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && isSpace (text.front()))
        text.remove_prefix (1);
    while (!text.empty() && isSpace (text.back()))
        text.remove_suffix (1);
    if (text.empty())
        return std::nullopt;

    const char* end = text.data() + text.size();
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars (text.data(), end, value, std::chars_format::general);
    // The end check refuses partly read text: "0x10" stops at the "x" and "1,5" at the comma.
    // from_chars also accepts "inf" and "nan", hence the finite check.
    if (ec != std::errc() || ptr != end || !std::isfinite (value))
        return std::nullopt;
    // 1e39 is finite as a double but too large for a float, so it must be refused before the cast.
    if (std::abs (value) > static_cast<double> (std::numeric_limits<float>::max()))
        return std::nullopt;
    return static_cast<float> (value);
}

std::optional<float> parseStrictFloat (const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();
    return parseStrictFloat (std::string_view (utf8, text.getNumBytesAsUTF8()));
}

juce::String formatBaseline (const std::vector<float>& values)
{
    juce::String text;
    text.preallocateBytes (values.size() * 16);
    // Always a "." before the decimals, whatever number format the host process has chosen: the numbers are
    // joined with ",".
    char buffer[64]; // room for the largest float with 9 decimals
    for (size_t i = 0; i < values.size(); ++i)
    {
        // Widening to double is exact, so 0.1f is written as "0.100000001".
        const auto [end, error] = std::to_chars (buffer, buffer + sizeof (buffer), static_cast<double> (values[i]),
                                                 std::chars_format::fixed, 9);
        if (i > 0)
            text << ",";
        if (error == std::errc())
            text << juce::String (buffer, static_cast<size_t> (end - buffer));
    }
    return text;
}
} // namespace corvella
