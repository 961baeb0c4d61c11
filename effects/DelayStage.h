#pragma once

#include "effects/EffectStage.h"
#include "effects/FractionalDelayLine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace corvella
{
/** "Delay": a stereo echo with crossfeed (ping-pong), low and high cut and tanh "tape colour" in the feedback
    path, free or tempo-synced time that glides like tape, and a width control. Audio thread, except `prepare`. */
class DelayStage final : public EffectStage
{
public:
    DelayStage() noexcept
        : EffectStage (Effect::delay)
    {
    }

    /** Beats (quarter notes) of a `delaySync` choice 1...6 (values above 6 count as 6); 0 for "Free time". */
    static double syncBeats (int delaySync) noexcept;

    /** The echo time in seconds for free time `delayTimeMs` or the synced division at `tempo` BPM
        (held to 30...300 BPM). */
    static double delaySeconds (float delayTimeMs, int delaySync, double tempo) noexcept;

    /** The echo time in seconds of a (clamped) snapshot. */
    static double delaySeconds (const EffectSnapshot& snapshot) noexcept;

    /** Seconds until the echoes of a (clamped) snapshot fall 80 dB; 0 while the delay is mixed out. */
    static double tailFor (const EffectSnapshot& snapshot) noexcept;

    /** Sizes the 4.1 s echo lines and jumps the time smoother to the snapshot's time. Allocates. */
    void prepare (const StageSetup& setup, const EffectSnapshot& snapshot) override;

    /** Clears both lines and the filter states. */
    void reset() noexcept override;

    /** New echo time; changes glide over 50 ms. */
    void setParameters (const EffectSnapshot& snapshot) noexcept override;

    /** Processes the chunk in place from the delay rows and the Delay switch. */
    void process (StageBuffer& buffer, const ParameterPlane& plane) noexcept override;

    /** The time smoother advances and the lines roll on through silence. */
    void keepTime (int numSamples, const ParameterPlane& plane) noexcept override;

    double tailSeconds() const noexcept override { return tail; }

    /** The current echo time in samples. */
    float currentTimeSamples() const noexcept { return time.getCurrentValue(); }

private:
    double sampleRate = 48000.0;
    double tail = 0.0;
    juce::SmoothedValue<float> time;
    std::array<FractionalDelayLine, 2> lines;
    std::array<float, 2> highCutState{};
    std::array<float, 2> lowCutState{};
};
} // namespace corvella
