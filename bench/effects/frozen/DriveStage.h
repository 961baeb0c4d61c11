#pragma once

#include "bench/effects/frozen/ParameterPlane.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace corvella::frozen
{
/** "Drive": a four-times oversampled waveshaper whose character glides from warm saturation through overdrive to
    fuzz, with asymmetry, a tone filter, a cabinet band-limit and level, mixed against a latency-aligned dry
    copy. Audio thread, except construction and `prepare`. */
class DriveStage
{
public:
    DriveStage();

    /** Prepares the oversampler for `maxBlockSize` base-rate samples. Allocates. */
    void prepare (double sampleRate, int maxBlockSize);

    /** The oversampler's delay in whole samples; valid after `prepare`. */
    int latency() const noexcept;

    /** Clears the oversampler and the filter states. */
    void reset() noexcept;

    /** Drives L and R (the compressor output, `numSamples` long) in place, then blends with `dryLeft` and
        `dryRight` (the same signal delayed by the latency) by the drive mix and switch. */
    void process (float* left, float* right, int numSamples, const float* dryLeft, const float* dryRight,
                  const ParameterPlane& plane) noexcept;

private:
    juce::dsp::Oversampling<float> oversampler;
    float cabinetHighCoefficient = 0.0f; // 4.2 kHz at the oversampled rate
    float cabinetLowCoefficient = 0.0f;  // 90 Hz at the oversampled rate
    std::array<float, 2> toneState{};
    std::array<float, 2> cabinetHighState{};
    std::array<float, 2> cabinetLowState{};
};
} // namespace corvella::frozen
