#pragma once

#include <juce_graphics/juce_graphics.h>

namespace corvella::neckimage
{
/** Size of the neck photograph the fretboard draws behind its frets and strings. */
inline constexpr int imageWidth = 2172;
inline constexpr int imageHeight = 724;

/** The two necks: the classical nylon-string guitar and the steel-string acoustic. */
enum class Guitar
{
    nylon,
    steel
};

/**
    Renders the studio photograph of a guitar's neck: the fretboard with its grain and pores under a soft key light,
    crowned fret wires with their highlights and shadows, the binding, the bone nut at the left, the top and
    soundhole at the right, a dark backdrop and a vignette. The steel neck is narrower, bound in ivory and inlaid
    with pearl dots, with 20 frets and a spruce top; the classical neck is wider with a wooden edge, no dots,
    19 frets, a cedar top and a mosaic rosette. Fret wires sit exactly where the fretboard's geometry puts them at
    its width of 1272 units. No strings or notes: the fretboard draws those itself.

    Deterministic: the same build always produces the same pixels (integer hashing, no global random state).
    Returns an RGB image of imageWidth x imageHeight. Any thread.
*/
juce::Image renderNeckImage (Guitar guitar);

/** The resource file of a guitar's neck: "neck_nylon.png" or "neck_studio.png" (steel). */
const char* neckImageFileName (Guitar guitar) noexcept;

/** Encodes an image as PNG. Empty when encoding fails. */
juce::MemoryBlock encodePng (const juce::Image& image);
} // namespace corvella::neckimage
