#pragma once

#include "effects/DriveOversampler.h"
#include "effects/EffectStage.h"
#include "effects/FractionalDelayLine.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace corvella
{
/** "Drive": a four-times oversampled waveshaper whose character glides from warm saturation through overdrive to
    fuzz, with asymmetry, a tone filter, a cabinet band-limit and level, mixed against a copy of its input
    delayed by the oversampler's latency. Audio thread, except construction and `prepare`. */
class DriveStage final : public EffectStage
{
public:
    DriveStage();

    /** Prepares the oversampler for the largest block and the aligned dry lines. Allocates. */
    void prepare (const StageSetup& setup, const EffectSnapshot& snapshot) override;

    /** Clears the oversampler, the dry lines and the filter states. */
    void reset() noexcept override;

    /** Drives the chunk in place, then blends it with the delayed input by the drive mix and switch. */
    void process (StageBuffer& buffer, const ParameterPlane& plane) noexcept override;

    void keepTime (int numSamples, const ParameterPlane& plane) noexcept override;

    /** Clears the oversampler and the filters; the dry lines keep the input in flight. */
    void rest() noexcept override;

    /** Switched off: the input delayed by the latency, as every other path through the chain is. */
    void bypass (StageBuffer& buffer, const ParameterPlane& plane) noexcept override;

    /** The oversampler's delay in whole samples; valid after `prepare`. */
    int latency() const noexcept override;

private:
    void delayInput (StageBuffer& buffer) noexcept;
    static void shape (float* x, const float* character, int count, bool steadyCharacter) noexcept;

    DriveOversampler oversampler;
    std::array<FractionalDelayLine, 2> dryLines;
    std::array<std::vector<float>, 2> dry;
    std::vector<float> offsets; // the shaper's output at rest, per oversampled sample
    int delay = 0;
    float cabinetHighCoefficient = 0.0f; // 4.2 kHz at the oversampled rate
    float cabinetLowCoefficient = 0.0f;  // 90 Hz at the oversampled rate
    std::array<float, 2> toneState{};
    std::array<float, 2> cabinetHighState{};
    std::array<float, 2> cabinetLowState{};
};
} // namespace corvella
