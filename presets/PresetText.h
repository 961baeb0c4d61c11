#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace corvella::preset_text
{
/** Deepest element nesting a state document may have; ours has three levels. */
inline constexpr int maxElementDepth = 32;

/** True when the bytes up to the first zero (or the end) are well-formed UTF-8: no stray continuation bytes,
    overlong forms, surrogates, code points above U+10FFFF or sequences cut off by the end. */
bool isWellFormedUtf8 (const char* data, size_t size) noexcept;

/** True when the bytes contain "<!DOCTYPE" or "<!ENTITY" in any letter case. */
bool declaresDocumentType (const char* data, size_t size) noexcept;

/** True when no element is nested deeper than maxElementDepth (a cheap scan that runs before parsing, so a
    hostile file cannot exhaust the parser's stack). */
bool nestingIsShallow (const char* data, size_t size) noexcept;

/** True when a processing instruction ("<?") appears anywhere but as the declaration that opens the text (after
    white space). The XML reader loops for ever on one that is followed by text inside an element. */
bool hasInnerProcessingInstruction (const char* data, size_t size) noexcept;

/** The bytes up to the first zero, or all of them when there is none. */
size_t textLength (const char* data, size_t size) noexcept;

/** Parses the text as XML when it passes the checks above; nullptr otherwise or when it is not XML. */
std::unique_ptr<juce::XmlElement> parseCheckedXml (const char* data, size_t size);
} // namespace corvella::preset_text
