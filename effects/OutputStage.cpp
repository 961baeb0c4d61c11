/*
 * Blends the processed signal with the chain's dry input, then applies width, gain and balance in
 * `mixAndPan`, which both paths share. `process` goes on to run the limiter in place and fades
 * between its result and a copy taken before it, while `bypass` needs neither. Both end with the
 * same clamp.
 */
#include "effects/OutputStage.h"

#include "effects/ParameterPlane.h"

namespace corvella
{
using namespace effect_params;

void OutputStage::prepare (const StageSetup& setup, const EffectSnapshot&)
{
    for (auto& channel : preLimiter)
        channel.assign (static_cast<size_t> (setup.maxBlockSize), 0.0f);
    scratch.assign (static_cast<size_t> (setup.maxBlockSize), 0.0f);
    limiter.prepare (setup.sampleRate);
}

void OutputStage::reset() noexcept
{
    limiter.reset();
}

void OutputStage::setParameters (const EffectSnapshot& s) noexcept
{
    // These two come straight from the snapshot, not from the plane's smoothed rows.
    limiter.set (s.values[rowOf<params::ceiling>], s.values[rowOf<params::limitRelease>]);
}

void OutputStage::keepTime (int, const ParameterPlane&) noexcept
{
    // Resetting settles the limiter's output gain the way silence would.
    limiter.reset();
}

void OutputStage::mixAndPan (StageBuffer& buffer, const ParameterPlane& plane, bool keepCopy) noexcept
{
    const int n = buffer.numSamples;
    float* left = buffer.channels[0];
    float* right = buffer.channels[1];
    const float* fx = plane.row (rowOf<params::fxMix>);
    const float* widthRow = plane.row (rowOf<params::width>);
    const float* gainRow = plane.row (rowOf<params::output>);
    const float* panRow = plane.row (rowOf<params::pan>);
    const float* dryL = buffer.dry[0];
    const float* dryR = buffer.dry[1];
    float* preL = preLimiter[0].data();
    float* preR = preLimiter[1].data();

    for (int i = 0; i < n; ++i)
    {
        const float amount = fx[i] * 0.01f;
        float l = dryL[i] + (left[i] - dryL[i]) * amount;
        float r = dryR[i] + (right[i] - dryR[i]) * amount;

        const float mid = (l + r) * 0.5f;
        // Width scales only the difference between the channels: 0 gives mono and 100 changes
        // nothing. With l = 0.8, r = 0.2 and width 50, side falls from 0.3 to 0.15, giving 0.65
        // and 0.35.
        const float side = (l - r) * 0.5f * widthRow[i] * 0.01f;
        l = mid + side;
        r = mid - side;

        // The plane has already turned this row from decibels into a linear gain.
        const float gain = gainRow[i];
        const float balance = panRow[i] * 0.01f;
        // Balance only turns down the far side: pan 50 halves the left and leaves the right at
        // full level.
        l *= gain * (balance > 0.0f ? 1.0f - balance : 1.0f);
        r *= gain * (balance < 0.0f ? 1.0f + balance : 1.0f);

        left[i] = l;
        right[i] = r;
        if (keepCopy)
        {
            preL[i] = l;
            preR[i] = r;
        }
    }
}

void OutputStage::bypass (StageBuffer& buffer, const ParameterPlane& plane) noexcept
{
    mixAndPan (buffer, plane, false);
    for (float* x : buffer.channels)
        for (int i = 0; i < buffer.numSamples; ++i)
            x[i] = std::clamp (x[i], -outputLimit, outputLimit);
}

void OutputStage::process (StageBuffer& buffer, const ParameterPlane& plane) noexcept
{
    // The copy is needed because the limiter overwrites the channels.
    mixAndPan (buffer, plane, true);
    const int n = buffer.numSamples;
    float* preL = preLimiter[0].data();
    float* preR = preLimiter[1].data();

    limiter.process (buffer.channels, scratch.data(), n);

    const float* on = plane.switchFade (effect());
    const float* pre[2] = {preL, preR};
    for (size_t c = 0; c < 2; ++c)
    {
        float* x = buffer.channels[c];
        for (int i = 0; i < n; ++i)
        {
            // Part way through the fade some unlimited signal is still mixed in, so peaks can pass
            // the limiter's ceiling; the clamp comes last for that reason.
            const float y = pre[c][i] + (x[i] - pre[c][i]) * on[i];
            x[i] = std::clamp (y, -outputLimit, outputLimit);
        }
    }
}
} // namespace corvella
