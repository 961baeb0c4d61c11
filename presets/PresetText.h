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

/** What keeps a text from being read as a state document or preset, first found first. */
enum class TextProblem
{
    none,
    encoding,     // not well-formed UTF-8 up to the first zero
    documentType, // a document type or entity declaration
    structure     // nested too deep, or a processing instruction inside
};

/** Runs the checks above in that order (the declaration check over all the bytes, the others up to the first
    zero); host state and preset files share them. */
TextProblem checkText (const char* data, size_t size) noexcept;

/** The checked text (up to the first zero) parsed as XML; nullptr when a check fails or it is not XML. */
std::unique_ptr<juce::XmlElement> parseCheckedXml (const char* data, size_t size);
} // namespace corvella::preset_text
