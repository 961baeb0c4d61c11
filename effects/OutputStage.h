#pragma once

#include "effects/EffectStage.h"

#include "effects/Dynamics.h"

#include <array>
#include <vector>

namespace corvella
{
/** "Output": the effects' dry/wet against the chain's dry input, stereo width, gain and balance, then a peak
    limiter that its switch fades in and out, and a final hold inside full scale whatever the switch says.
    Audio thread, except `prepare`. */
class OutputStage final : public EffectStage
{
public:
    /** Every sample leaves the chain inside +-outputLimit. */
    static constexpr float outputLimit = 0.999999f;

    OutputStage() noexcept
        : EffectStage (Effect::output)
    {
    }

    void prepare (const StageSetup& setup, const EffectSnapshot& snapshot) override;
    void reset() noexcept override;
    void setParameters (const EffectSnapshot& snapshot) noexcept override;
    void process (StageBuffer& buffer, const ParameterPlane& plane) noexcept override;

    /** Silence through a cleared limiter leaves it cleared. */
    void keepTime (int numSamples, const ParameterPlane& plane) noexcept override;

    /** The limiter switched off: mix, width, gain and balance still apply, and the hold inside full scale. */
    void bypass (StageBuffer& buffer, const ParameterPlane& plane) noexcept override;

private:
    void mixAndPan (StageBuffer& buffer, const ParameterPlane& plane, bool keepCopy) noexcept;

    dsp_helpers::PeakLimiter limiter;
    std::array<std::vector<float>, 2> preLimiter;
    std::vector<float> scratch;
};
} // namespace corvella
