/*
 * Raises the block to the oversampled rate, bends each sample through the shaper, filters it and
 * brings it back down, then blends it with a dry copy supplied by the caller. `prepare` must run
 * before `process` and `latency`. The caller uses `latency` to delay the dry copy, because the
 * oversampler delays the wet path. The oversampler and three filter states per channel carry over
 * between blocks, and `reset` clears them together.
 */
#include "bench/effects/frozen/DriveStage.h"

#include "bench/effects/frozen/DspHelpers.h"

#include <cmath>

namespace corvella::frozen
{
using namespace effect_params;

DriveStage::DriveStage()
    : oversampler (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true)
{
}

void DriveStage::prepare (double sampleRate, int maxBlockSize)
{
    oversampler.initProcessing (static_cast<size_t> (maxBlockSize));
    // The cabinet filters run inside the oversampled loop, so their coefficients need the raised
    // rate; with the base rate their corners would land too high.
    const double rate = ParameterPlane::oversampling * sampleRate;
    cabinetHighCoefficient = dsp_helpers::onePoleCoefficient (4200.0, rate);
    cabinetLowCoefficient = dsp_helpers::onePoleCoefficient (90.0, rate);
    reset();
}

int DriveStage::latency() const noexcept
{
    return static_cast<int> (std::lround (oversampler.getLatencyInSamples()));
}

void DriveStage::reset() noexcept
{
    oversampler.reset();
    toneState.fill (0.0f);
    cabinetHighState.fill (0.0f);
    cabinetLowState.fill (0.0f);
}

void DriveStage::process (float* left, float* right, int numSamples, const float* dryLeft, const float* dryRight,
                          const ParameterPlane& plane) noexcept
{
    float* channels[2] = {left, right};
    juce::dsp::AudioBlock<float> block (channels, 2, static_cast<size_t> (numSamples));
    // `up` refers to the oversampler's own memory. The loop edits it in place, and the later down
    // step reads the result from there.
    auto up = oversampler.processSamplesUp (block);

    const float* mixRow = plane.row (rowOf<params::driveMix>);
    const float* gainRow = plane.row (rowOf<params::driveGain>);
    const float* toneRow = plane.row (rowOf<params::driveTone>);
    const float* biasRow = plane.row (rowOf<params::driveBias>);
    const float* cabinetRow = plane.row (rowOf<params::cabinet>);
    const float* levelRow = plane.row (rowOf<params::driveLevel>);
    const float* on = plane.row (ParameterPlane::switchRow + 2);
    const float* character = plane.driveCharacter();

    float* upChannels[2] = {up.getChannelPointer (0), up.getChannelPointer (1)};
    const int total = static_cast<int> (up.getNumSamples());
    // The shaper's output at rest, taken off so the asymmetry adds no offset; it only moves with bias or type.
    float restBias = 0.0f, restType = -1.0f, offset = 0.0f;
    for (int j = 0; j < total; ++j)
    {
        // Parameter rows hold one value per base-rate sample, so each serves four oversampled
        // ones: j = 4...7 all read entry 1. The character has a value for each oversampled sample.
        const int p = j / ParameterPlane::oversampling;
        const float ty = character[j];
        const float bias = biasRow[p] * 0.0035f;
        // Recomputed only on a change, which saves a second shaper call per sample while the
        // settings rest.
        if (bias != restBias || ty != restType)
        {
            restBias = bias;
            restType = ty;
            offset = bias == 0.0f ? 0.0f : dsp_helpers::driveShaper (bias, ty);
        }
        const float gain = gainRow[p];
        const float toneCoefficient = toneRow[p];
        const float cab = cabinetRow[p] * 0.01f;
        const float level = levelRow[p];

        for (size_t c = 0; c < 2; ++c)
        {
            float& x = upChannels[c][j];
            // With zero input the shaper returns exactly `offset`, so silence stays at zero
            // whatever the bias.
            const float u = dsp_helpers::driveShaper (gain * x + bias, ty) - offset;
            const float h = dsp_helpers::lowPass (toneState[c], u, toneCoefficient);
            const float v = dsp_helpers::lowPass (cabinetHighState[c], h, cabinetHighCoefficient);
            const float w = dsp_helpers::lowPass (cabinetLowState[c], v, cabinetLowCoefficient);
            // At `cab` 0 this is the tone filter's output, at 1 the band between the two cabinet
            // corners. The cabinet filters run in both cases, so turning the cabinet up meets
            // settled states.
            x = (h + cab * ((v - w) - h)) * level;
        }
    }

    oversampler.processSamplesDown (block);

    for (int i = 0; i < numSamples; ++i)
    {
        const float amount = mixRow[i] * 0.01f * on[i];
        left[i] = dryLeft[i] + (left[i] - dryLeft[i]) * amount;
        right[i] = dryRight[i] + (right[i] - dryRight[i]) * amount;
    }
}
} // namespace corvella::frozen
