#pragma once

#include "bench/effects/frozen/FractionalDelayLine.h"
#include "bench/effects/frozen/ParameterPlane.h"

#include <array>

namespace corvella::frozen
{
/** "Delay": a stereo echo with crossfeed (ping-pong), low and high cut and tanh "tape colour" in the feedback
    path, free or tempo-synced time that glides like tape, and a width control. Audio thread, except `prepare`. */
class DelayStage
{
public:
    /** Beats (quarter notes) of a `delaySync` choice 1...6 (values above 6 count as 6); 0 for "Free time". */
    static double syncBeats (int delaySync) noexcept;

    /** The echo time in seconds for free time `delayTimeMs` or the synced division at `tempo` BPM
        (held to 30...300 BPM). */
    static double delaySeconds (float delayTimeMs, int delaySync, double tempo) noexcept;

    /** Sizes the 4.1 s echo lines and jumps the time smoother to `seconds`. Allocates. */
    void prepare (double sampleRate, double seconds);

    /** Clears both lines and the filter states. */
    void reset() noexcept;

    /** New echo time; changes glide over 50 ms. */
    void setTime (double seconds) noexcept;

    /** Processes the first `numSamples` of L and R in place from rows 24...31 and the Delay switch. */
    void process (float* left, float* right, int numSamples, const ParameterPlane& plane) noexcept;

    /** Keeps time while the stage does not run: the time smoother advances (and, through silence, the lines). */
    void skip (int numSamples, bool advanceLines) noexcept;

    /** The current echo time in samples. */
    float currentTimeSamples() const noexcept { return time.getCurrentValue(); }

private:
    double sampleRate = 48000.0;
    juce::SmoothedValue<float> time;
    std::array<FractionalDelayLine, 2> lines;
    std::array<float, 2> highCutState{};
    std::array<float, 2> lowCutState{};
};
} // namespace corvella::frozen
