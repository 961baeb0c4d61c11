/*
 * Filters both channels in place through four one-pole steps in series, each feeding the next.
 * Gains and coefficients come per sample from the plane, which must be filled first; only the air
 * corner is fixed, in `prepare`. Filter states carry over between chunks until `reset`.
 */
#include "effects/ToneStage.h"

#include "effects/DspHelpers.h"
#include "effects/ParameterPlane.h"

namespace corvella
{
using namespace effect_params;

void ToneStage::prepare (const StageSetup& setup, const EffectSnapshot&)
{
    airCoefficient = dsp_helpers::onePoleCoefficient (4500.0, setup.sampleRate);
    reset();
}

void ToneStage::reset() noexcept
{
    for (auto* state : {&lowCutState, &bodyState, &airState, &highCutState})
        state->fill (0.0f);
}

void ToneStage::process (StageBuffer& buffer, const ParameterPlane& plane) noexcept
{
    const float* highCut = plane.row (rowOf<params::tone>);
    const float* bassGain = plane.row (rowOf<params::body>);
    const float* airGain = plane.row (rowOf<params::air>);
    const float* lowCutRow = plane.row (rowOf<params::lowCut>);
    const float* bassFreq = plane.row (rowOf<params::bodyFreq>);
    const float* mixRow = plane.row (rowOf<params::toneMix>);
    const float* on = plane.switchFade (effect());

    for (size_t c = 0; c < 2; ++c)
    {
        float* x = buffer.channels[c];
        for (int i = 0; i < buffer.numSamples; ++i)
        {
            const float e = x[i];
            const float h = e - dsp_helpers::lowPass (lowCutState[c], e, lowCutRow[i]);
            // The low-passed part is added at gain minus one: gain 1 leaves the signal alone, gain
            // 2 doubles the lows, gain 0.5 halves them.
            const float h2 = h + (bassGain[i] - 1.0f) * dsp_helpers::lowPass (bodyState[c], h, bassFreq[i]);
            const float h3 = h2 + (airGain[i] - 1.0f) * (h2 - dsp_helpers::lowPass (airState[c], h2, airCoefficient));
            const float h4 = dsp_helpers::lowPass (highCutState[c], h3, highCut[i]);
            // The filters run even at mix 0, so their states stay current.
            x[i] = e + mixRow[i] * 0.01f * on[i] * (h4 - e);
        }
    }
}
} // namespace corvella
