#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace corvella::render
{

/** What --vary draws for one file from its seed. */
struct VariationDraw
{
    int guitar = 0;         // 0 nylon, 1 steel
    int sound = 0;          // factory sound number
    float humanize = 30.0f; // percent
    float strumMs = 70.0f;  // strum duration
    int capo = 0;           // fret
    int tuning = 0;         // factory tuning number
    juce::String soundName, tuningName;

    /** The draw as the annotations record it. */
    juce::var toVar() const;
};

/** The draw for a seed: the same seed gives the same draw on every machine. numSounds and numTunings are
    how many factory sounds and tunings there are to choose from. */
VariationDraw drawVariation (uint32_t seed, int numSounds, int numTunings) noexcept;

/** The factory tunings by number, as the tuning box lists them. */
juce::StringArray factoryTuningNames();

/** A factory tuning by name (any letter case) or number; fails with the list of names. */
juce::Result findFactoryTuning (const juce::String& nameOrNumber, int& index, std::array<int, 6>& notes);

} // namespace corvella::render
