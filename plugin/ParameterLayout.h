#pragma once

#include "harmony/StandardTuning.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

namespace corvella
{
/** Number of host parameters the instrument publishes. */
inline constexpr int numParameters = 89;

/** The tuning and chord-string switch IDs per string, low E (string 0) first. */
inline constexpr const char* tuningParameterIds[6]{"tuneLowE", "tuneA", "tuneD", "tuneG", "tuneB", "tuneHighE"};
inline constexpr const char* chordStringParameterIds[6]{"stringLowE", "stringA", "stringD",
                                                        "stringG",    "stringB", "stringHighE"};

/** The 89 parameters in the order hosts list them. Quality, root and bass choices come from the embedded chord
    library. Message thread. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace corvella
