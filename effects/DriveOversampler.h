#pragma once

#include "effects/DspHelpers.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

namespace corvella
{
/** Four-times oversampling of a stereo signal through two half-band stages of polyphase all-pass filters, with
    its latency rounded up to whole samples by a fractional delay at the end: the drive's oversampler. The
    filters and the arithmetic are JUCE's maximum-quality polyphase IIR oversampler's, sample for sample; both
    channels and both branches of each stage run four lanes side by side.

    `prepare` allocates; the rest is audio-thread. */
class DriveOversampler
{
public:
    static constexpr int factor = 4;

    DriveOversampler();

    /** Sizes the buffers for chunks of up to `maxBlockSize` base-rate samples, and clears. Allocates. */
    void prepare (int maxBlockSize);

    /** Clears every filter and the delay. */
    void reset() noexcept;

    /** Delay from input to output, whole samples at the base rate. */
    int latency() const noexcept { return wholeLatency; }

    /** Upsamples `numSamples` of L and R; returns the four-times rate channels (4 x numSamples each), valid until
        `down`. */
    std::array<float*, 2> up (const float* left, const float* right, int numSamples) noexcept;

    /** Downsamples the oversampled channels `up` returned into L and R, `numSamples` each. */
    void down (float* left, float* right, int numSamples) noexcept;

private:
    /** One 2x stage: per section the coefficient for each lane (left direct, left delayed, right direct, right
        delayed) and whether the lane has that section. */
    struct Stage
    {
        std::vector<std::array<float, 4>> coefficients;
        std::vector<std::array<float, 4>> active;
        std::vector<std::array<float, 4>> state;
        std::array<float, 2> delayed{}; // the downsampler's held delayed-branch output per channel

        void design (float transitionWidth, float stopbandDb);
        void clear() noexcept;
        void snapStates() noexcept;
        dsp_helpers::Float4 sections (dsp_helpers::Float4 lanes) noexcept;
        void up (const float* inL, const float* inR, float* outL, float* outR, int n) noexcept;
        void down (const float* inL, const float* inR, float* outL, float* outR, int n) noexcept;
    };

    std::array<Stage, 2> upStages, downStages;
    std::array<std::vector<float>, 2> twice, fourTimes;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Thiran> fraction{8};
    float fractionalDelay = 0.0f;
    int wholeLatency = 0;
};
} // namespace corvella
