/*
 * Blends a compressed copy of each channel back into the input. `prepare` must come first, because
 * `process` writes through the two work buffers without checking their size. `setParameters`
 * passes the compressor its four settings per call, while mix, make-up and the switch fade are
 * read sample by sample from the plane.
 */
#include "effects/CompStage.h"

#include "effects/ParameterPlane.h"

namespace corvella
{
using namespace effect_params;

void CompStage::prepare (const StageSetup& setup, const EffectSnapshot&)
{
    compressor.prepare (setup.sampleRate);
    compressed.assign (static_cast<size_t> (setup.maxBlockSize), 0.0f);
    scratch.assign (static_cast<size_t> (setup.maxBlockSize), 0.0f);
}

void CompStage::reset() noexcept
{
    compressor.reset();
}

void CompStage::setParameters (const EffectSnapshot& s) noexcept
{
    compressor.set (s.values[rowOf<params::compThreshold>], s.values[rowOf<params::compRatio>],
                    s.values[rowOf<params::compAttack>], s.values[rowOf<params::compRelease>]);
}

void CompStage::process (StageBuffer& buffer, const ParameterPlane& plane) noexcept
{
    const float* mixRow = plane.row (rowOf<params::compress>);
    const float* makeup = plane.row (rowOf<params::compMakeup>);
    const float* on = plane.switchFade (effect());

    for (size_t c = 0; c < 2; ++c)
    {
        float* x = buffer.channels[c];
        float* squeezed = compressed.data();
        compressor.process (static_cast<int> (c), x, squeezed, scratch.data(), buffer.numSamples);
        for (int i = 0; i < buffer.numSamples; ++i)
        {
            const float t = x[i];
            // With t = 0.5, squeezed 0.3, make-up 1.5, mix 50 and the fade at 1, this gives 0.5 +
            // 0.5 * (0.45 - 0.5) = 0.475.
            x[i] = t + mixRow[i] * 0.01f * on[i] * (squeezed[i] * makeup[i] - t);
        }
    }
}
} // namespace corvella
