#pragma once

#include "effects/EffectStage.h"
#include "effects/FractionalDelayLine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace corvella
{
/** "Reverb": pre-delay, a two-stage all-pass diffuser per channel and an eight-line feedback delay network
    with per-line damping, then low and high cut and width. "Room", "Hall" and "Plate" scale the lines and the
    diffusion. Audio thread, except `prepare`. */
class ReverbStage final : public EffectStage
{
public:
    static constexpr int numLines = 8;

    ReverbStage() noexcept
        : EffectStage (Effect::reverb)
    {
    }

    /** Seconds until a (clamped) snapshot's reverb has fallen 90 dB after its pre-delay; 0 while mixed out. */
    static double tailFor (const EffectSnapshot& snapshot) noexcept;

    /** Line k's length in seconds for `room` (percent) and `reverbType` (values other than 1 and 2 count as 0). */
    static double lineSeconds (int line, float room, int reverbType) noexcept;

    /** Sizes every line and jumps the line lengths and gains to the snapshot's; later changes glide over
        80 ms. Allocates. */
    void prepare (const StageSetup& setup, const EffectSnapshot& snapshot) override;

    /** Clears every line and filter state. */
    void reset() noexcept override;

    /** Takes size, decay and space as new line targets. */
    void setParameters (const EffectSnapshot& snapshot) noexcept override;

    /** New line lengths and gains from size, decay (seconds for -60 dB) and space; they glide over 80 ms. */
    void setTargets (float room, float decaySeconds, int reverbType) noexcept;

    /** Jumps the line lengths and gains to their targets. */
    void jumpToTargets() noexcept;

    /** Processes the chunk in place from the reverb rows, the Reverb switch and the reverb character. */
    void process (StageBuffer& buffer, const ParameterPlane& plane) noexcept override;

    /** The smoothers advance and the lines roll on through silence. */
    void keepTime (int numSamples, const ParameterPlane& plane) noexcept override;

    /** Advances the length and gain glides by `numSamples` without touching the audio. */
    void skipGlides (int numSamples) noexcept;

    double tailSeconds() const noexcept override { return tail; }

    /** Current length of line k in samples and its loop gain. */
    float lineLength (int line) const noexcept { return lengths[static_cast<size_t> (line)].getCurrentValue(); }
    float lineGain (int line) const noexcept { return gains[static_cast<size_t> (line)].getCurrentValue(); }

private:
    double sampleRate = 48000.0;
    double tail = 0.0;
    std::array<FractionalDelayLine, 2> preDelayLines;
    std::array<FractionalDelayLine, 4> diffusers; // left 3.7 ms, left 7.9 ms, right 5.3 ms, right 11.1 ms
    std::array<FractionalDelayLine::Tap, 4> diffuserTaps{};
    std::array<FractionalDelayLine, numLines> network;
    std::array<float, numLines> dampingState{};
    std::array<float, 2> highCutState{};
    std::array<float, 2> lowCutState{};
    std::array<juce::SmoothedValue<float>, numLines> lengths;
    std::array<juce::SmoothedValue<float>, numLines> gains;
};
} // namespace corvella
