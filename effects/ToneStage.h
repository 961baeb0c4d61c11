#pragma once

#include "effects/EffectStage.h"

#include <array>

namespace corvella
{
/** "Tone": low cut, a body (bass) shelf at its own frequency, an air shelf at 4.5 kHz and a high cut, each a
    one-pole filter, blended with the input by the tone mix and switch. Audio thread, except `prepare`. */
class ToneStage final : public EffectStage
{
public:
    ToneStage() noexcept
        : EffectStage (Effect::tone)
    {
    }

    void prepare (const StageSetup& setup, const EffectSnapshot& snapshot) override;
    void reset() noexcept override;
    void process (StageBuffer& buffer, const ParameterPlane& plane) noexcept override;

private:
    float airCoefficient = 0.0f;
    std::array<float, 2> lowCutState{}, bodyState{}, airState{}, highCutState{};
};
} // namespace corvella
