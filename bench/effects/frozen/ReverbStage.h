#pragma once

#include "bench/effects/frozen/FractionalDelayLine.h"
#include "bench/effects/frozen/ParameterPlane.h"

#include <array>

namespace corvella::frozen
{
/** "Reverb": pre-delay, a two-stage all-pass diffuser per channel and an eight-line feedback delay network
    with per-line damping, then low and high cut and width. "Room", "Hall" and "Plate" scale the lines and the
    diffusion. Audio thread, except `prepare`. */
class ReverbStage
{
public:
    static constexpr int numLines = 8;

    /** Line k's length in seconds for `room` (percent) and `reverbType` (values other than 1 and 2 count as 0). */
    static double lineSeconds (int line, float room, int reverbType) noexcept;

    /** Sizes every line and resets the 16 length and gain smoothers to 80 ms ramps. Allocates. */
    void prepare (double sampleRate);

    /** Clears every line and filter state. */
    void reset() noexcept;

    /** New line lengths and gains from size, decay (seconds for -60 dB) and space; they glide over 80 ms. */
    void setTargets (float room, float decaySeconds, int reverbType) noexcept;

    /** Jumps the line lengths and gains to their targets. */
    void jumpToTargets() noexcept;

    /** Processes the first `numSamples` of L and R in place from rows 32...39, the Reverb switch and the
        reverb character. */
    void process (float* left, float* right, int numSamples, const ParameterPlane& plane) noexcept;

    /** Keeps time while the stage does not run: the smoothers advance (and, through silence, the lines). */
    void skip (int numSamples, bool advanceLines) noexcept;

    /** Current length of line k in samples and its loop gain. */
    float lineLength (int line) const noexcept { return lengths[static_cast<size_t> (line)].getCurrentValue(); }
    float lineGain (int line) const noexcept { return gains[static_cast<size_t> (line)].getCurrentValue(); }

private:
    double sampleRate = 48000.0;
    std::array<FractionalDelayLine, 2> preDelayLines;
    std::array<FractionalDelayLine, 4> diffusers; // left 3.7 ms, left 7.9 ms, right 5.3 ms, right 11.1 ms
    std::array<float, 4> diffuserDelay{};
    std::array<FractionalDelayLine, numLines> network;
    std::array<float, numLines> dampingState{};
    std::array<float, 2> highCutState{};
    std::array<float, 2> lowCutState{};
    std::array<juce::SmoothedValue<float>, numLines> lengths;
    std::array<juce::SmoothedValue<float>, numLines> gains;
};
} // namespace corvella::frozen
