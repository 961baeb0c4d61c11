/*
 * Screens raw bytes before the XML parser sees them, then parses what passed. checkText runs the
 * scans in a fixed order and reports the first problem found, while parseCheckedXml cuts the text
 * at its first zero, puts that prefix through checkText and builds the document only when nothing
 * was found. The scans read the bytes in place and keep no state between calls.
 */
#include "presets/PresetText.h"

#include <cstring>

namespace corvella::preset_text
{
size_t textLength (const char* data, size_t size) noexcept
{
    const auto* zero = static_cast<const char*> (std::memchr (data, 0, size));
    return zero != nullptr ? static_cast<size_t> (zero - data) : size;
}

// Goes one sequence at a time: the lead byte fixes the length and the range allowed for the second
// byte. For 0xe0 0x80 0x80 the second byte is below 0xa0, so the text is refused.
bool isWellFormedUtf8 (const char* data, size_t size) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (data);
    const auto end = textLength (data, size);
    size_t i = 0;
    while (i < end)
    {
        const auto lead = bytes[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        size_t length = 0;
        unsigned char low = 0x80, high = 0xbf; // allowed range of the second byte
        if (lead >= 0xc2 && lead <= 0xdf)
            length = 2;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            length = 3;
            if (lead == 0xe0)
                low = 0xa0; // no overlong forms
            else if (lead == 0xed)
                high = 0x9f; // no surrogates
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            length = 4;
            if (lead == 0xf0)
                low = 0x90; // no overlong forms
            else if (lead == 0xf4)
                high = 0x8f; // nothing above U+10FFFF
        }
        else
            return false;

        // Must come before the reads below, which could run past the end on a sequence cut short:
        // a final 0xe2 needs 3 bytes and has 1.
        if (end - i < length)
            return false;
        if (bytes[i + 1] < low || bytes[i + 1] > high)
            return false;
        for (size_t k = 2; k < length; ++k)
            if ((bytes[i + k] & 0xc0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

namespace
{
// The word must be in upper case, since only the data is folded. `at` must not exceed `size`, or
// the unsigned subtraction would wrap.
bool matchesIgnoringCase (const char* data, size_t size, size_t at, const char* word) noexcept
{
    const auto length = std::strlen (word);
    if (size - at < length)
        return false;
    for (size_t k = 0; k < length; ++k)
    {
        auto c = data[at + k];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char> (c - 'a' + 'A');
        if (c != word[k])
            return false;
    }
    return true;
}

/** Index just past the first occurrence of `terminator` at or after `from`, or `size` when there is none. */
size_t skipPast (const char* data, size_t size, size_t from, const char* terminator) noexcept
{
    const auto length = std::strlen (terminator);
    for (size_t i = from; i + length <= size; ++i)
        if (std::memcmp (data + i, terminator, length) == 0)
            return i + length;
    return size;
}
} // namespace

bool declaresDocumentType (const char* data, size_t size) noexcept
{
    for (size_t i = 0; i < size; ++i)
        if (data[i] == '<' &&
            (matchesIgnoringCase (data, size, i, "<!DOCTYPE") || matchesIgnoringCase (data, size, i, "<!ENTITY")))
            return true;
    return false;
}

bool hasInnerProcessingInstruction (const char* data, size_t size) noexcept
{
    size_t start = 0;
    while (start < size && (data[start] == ' ' || data[start] == '\t' || data[start] == '\r' || data[start] == '\n'))
        ++start;
    // Starting one past the first visible character lets a "<?" that opens the text through. The
    // search does not follow markup, so a "<?" within a comment or CDATA section counts too.
    for (size_t i = start + 1; i + 1 < size; ++i)
        if (data[i] == '<' && data[i + 1] == '?')
            return true;
    return false;
}

bool nestingIsShallow (const char* data, size_t size) noexcept
{
    // Raised by opening tags and lowered by closing ones. With a limit of 32, the 32nd nested
    // element passes and the 33rd ends the scan.
    int depth = 0;
    size_t i = 0;
    while (i < size)
    {
        if (data[i] != '<')
        {
            ++i;
            continue;
        }
        // Comments and CDATA sections are tried before the general "<!" case because they may hold
        // ">" and tags that must not be counted.
        if (matchesIgnoringCase (data, size, i, "<!--"))
            i = skipPast (data, size, i + 4, "-->");
        else if (matchesIgnoringCase (data, size, i, "<![CDATA["))
            i = skipPast (data, size, i + 9, "]]>");
        else if (i + 1 < size && (data[i + 1] == '?' || data[i + 1] == '!'))
            i = skipPast (data, size, i + 2, ">");
        else if (i + 1 < size && data[i + 1] == '/')
        {
            --depth;
            i = skipPast (data, size, i + 2, ">");
        }
        else
        {
            // An opening tag: find its end outside quoted attribute values.
            char quote = 0;
            size_t k = i + 1;
            for (; k < size; ++k)
            {
                const auto c = data[k];
                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '>')
                    break;
            }
            // A self-closing tag leaves the depth alone, as no closing tag will lower it again. k
            // is at least i + 1, so k - 1 stays inside the text.
            const bool selfClosing = k < size && data[k - 1] == '/';
            if (!selfClosing && ++depth > maxElementDepth)
                return false;
            i = k + 1;
        }
    }
    return true;
}

TextProblem checkText (const char* data, size_t size) noexcept
{
    if (!isWellFormedUtf8 (data, size))
        return TextProblem::encoding;
    if (declaresDocumentType (data, size))
        return TextProblem::documentType;
    const auto length = textLength (data, size);
    // Document types are already ruled out here, so the nesting scan never has to skip one with
    // its own bracketed declarations.
    if (!nestingIsShallow (data, length) || hasInnerProcessingInstruction (data, length))
        return TextProblem::structure;
    return TextProblem::none;
}

std::unique_ptr<juce::XmlElement> parseCheckedXml (const char* data, size_t size)
{
    // Only the text before a zero is read, so only it is checked.
    const auto length = textLength (data, size);
    if (checkText (data, length) != TextProblem::none)
        return nullptr;
    return juce::parseXML (juce::String::fromUTF8 (data, static_cast<int> (length)));
}
} // namespace corvella::preset_text
