#pragma once

#include <juce_graphics/juce_graphics.h>

namespace corvella
{
/** The six colours the whole interface is painted with. */
struct Palette
{
    static inline const juce::Colour ink{0xff16191b};   // window background, dark text on lit buttons
    static inline const juce::Colour panel{0xff23282b}; // card fills, popup-menu background
    static inline const juce::Colour brass{0xffdfb67d}; // accent: lit buttons, value arcs, titles
    static inline const juce::Colour cream{0xfff0eade}; // main text, lit strings
    static inline const juce::Colour muted{0xffaeb6b8}; // secondary text and captions
    static inline const juce::Colour sage{0xff9cbfb5};  // second accent: non-root chord notes, meter, ticks
};
} // namespace corvella
