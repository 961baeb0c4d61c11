#pragma once

#include "params/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace corvella
{
/** Number of host parameters the instrument publishes. */
inline constexpr int numParameters = params::count;

/** The table's parameters in the order hosts list them. Quality, root and bass choices come from the embedded
    chord library. Message thread. */
juce::AudioProcessorValueTreeState::ParameterLayout
createParameterLayout (const params::Table& table = params::instrumentTable());
} // namespace corvella
