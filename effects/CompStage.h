#pragma once

#include "effects/EffectStage.h"

#include "effects/Dynamics.h"

#include <vector>

namespace corvella
{
/** "Comp": a peak compressor with threshold, ratio, attack, release and make-up gain, blended with its input
    by the compress amount and switch (parallel compression). Audio thread, except `prepare`. */
class CompStage final : public EffectStage
{
public:
    CompStage() noexcept
        : EffectStage (Effect::comp)
    {
    }

    void prepare (const StageSetup& setup, const EffectSnapshot& snapshot) override;
    void reset() noexcept override;
    void setParameters (const EffectSnapshot& snapshot) noexcept override;
    void process (StageBuffer& buffer, const ParameterPlane& plane) noexcept override;

private:
    dsp_helpers::PeakCompressor compressor;
    std::vector<float> compressed, scratch;
};
} // namespace corvella
