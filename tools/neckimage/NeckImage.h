#pragma once

#include <juce_graphics/juce_graphics.h>

namespace corvella::neckimage
{
/** Size of the neck photograph the fretboard draws behind its frets and strings. */
inline constexpr int imageWidth = 2172;
inline constexpr int imageHeight = 724;

/**
    Renders the studio photograph of the guitar neck: a bound rosewood fretboard with grain and pores under a
    soft key light, the bone nut at the left, the spruce top and soundhole at the right, a dark backdrop and a
    vignette. No frets, strings or inlays: the fretboard draws those itself.

    Deterministic: the same build always produces the same pixels (integer hashing, no global random state).
    Returns an RGB image of imageWidth x imageHeight. Any thread.
*/
juce::Image renderNeckImage();

/** Encodes an image as PNG. Empty when encoding fails. */
juce::MemoryBlock encodePng (const juce::Image& image);
} // namespace corvella::neckimage
