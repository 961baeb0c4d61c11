/*
 * Distorts the signal at the oversampled rate and blends it with a dry copy held back by the
 * oversampler's latency. `process` saves the dry copy, upsamples, applies gain and bias, shapes,
 * removes the shaper's resting offset, filters for tone and cabinet, downsamples and mixes.
 * `process`, `bypass` and `keepTime` each move the dry lines on by the chunk length, so the dry
 * path stays in step whichever of them handles a chunk. `prepare` must come before them, as it
 * sets the latency and sizes the buffers.
 */
#include "effects/DriveStage.h"

#include "effects/DspHelpers.h"
#include "effects/ParameterPlane.h"

#include <cmath>

namespace corvella
{
using namespace effect_params;

DriveStage::DriveStage()
    : EffectStage (Effect::drive)
{
}

void DriveStage::prepare (const StageSetup& setup, const EffectSnapshot&)
{
    oversampler.prepare (setup.maxBlockSize);
    delay = oversampler.latency();
    for (size_t c = 0; c < 2; ++c)
    {
        dryLines[c].setSize (std::max (delay + 8, 4));
        dry[c].assign (static_cast<size_t> (setup.maxBlockSize), 0.0f);
    }
    offsets.assign (static_cast<size_t> (setup.maxBlockSize * ParameterPlane::oversampling), 0.0f);
    const double rate = ParameterPlane::oversampling * setup.sampleRate;
    // Both corners are worked out for the oversampled rate, where `process` runs these filters;
    // with the base rate they would land several times too high.
    cabinetHighCoefficient = dsp_helpers::onePoleCoefficient (4200.0, rate);
    cabinetLowCoefficient = dsp_helpers::onePoleCoefficient (90.0, rate);
    reset();
}

int DriveStage::latency() const noexcept
{
    return delay;
}

void DriveStage::reset() noexcept
{
    rest();
    for (auto& line : dryLines)
        line.clear();
}

// Clears only the wet path. The dry lines keep their contents, since emptying them would leave a
// gap of `delay` samples in the dry signal; `reset` clears them as well.
void DriveStage::rest() noexcept
{
    oversampler.reset();
    toneState.fill (0.0f);
    cabinetHighState.fill (0.0f);
    cabinetLowState.fill (0.0f);
}

void DriveStage::keepTime (int numSamples, const ParameterPlane&) noexcept
{
    for (auto& line : dryLines)
        line.advance (numSamples);
}

void DriveStage::shape (float* x, const float* character, int count, bool steadyCharacter) noexcept
{
    if (!steadyCharacter)
    {
        for (int j = 0; j < count; ++j)
            x[j] = dsp_helpers::driveShaper (x[j], character[j]);
        return;
    }

    // One character for the whole chunk: one curve or one blend of two, four samples at a time (the
    // oversampled chunk is a multiple of four long).
    using dsp_helpers::Float4;
    const float ch = character[0];
    // Character 0 is plain tanh, 1 the overdrive curve and 2 the fuzz curve, with blends in
    // between. At 1.25 the amount is 0.25, so the result is three quarters overdrive and one
    // quarter fuzz.
    const auto amount = Float4::broadcast (ch <= 1.0f ? ch : ch - 1.0f);
    for (int j = 0; j + 4 <= count; j += 4)
    {
        const auto v = Float4::load (x + j);
        Float4 y;
        if (ch <= 0.0f)
            y = dsp_helpers::fastTanh (v);
        else if (ch <= 1.0f)
        {
            const auto t = dsp_helpers::fastTanh (v);
            y = t + (dsp_helpers::overdriveCurve (v) - t) * amount;
        }
        else
        {
            const auto a = dsp_helpers::overdriveCurve (v);
            y = a + (dsp_helpers::fuzzCurve (v) - a) * amount;
        }
        y.store (x + j);
    }
}

// Has to run before anything writes to the buffer, because both callers then overwrite the input
// in place. With no latency the input is copied straight across.
void DriveStage::delayInput (StageBuffer& buffer) noexcept
{
    for (size_t c = 0; c < 2; ++c)
    {
        const float* x = buffer.channels[c];
        float* copy = dry[c].data();
        auto& line = dryLines[c];
        for (int i = 0; i < buffer.numSamples; ++i)
        {
            copy[i] = delay > 0 ? line.readWhole (delay) : x[i];
            line.write (x[i]);
        }
    }
}

// The output is still `delay` samples late, so changing between this and `process` does not shift
// the signal in time.
void DriveStage::bypass (StageBuffer& buffer, const ParameterPlane&) noexcept
{
    delayInput (buffer);
    for (size_t c = 0; c < 2; ++c)
        std::copy (dry[c].begin(), dry[c].begin() + buffer.numSamples, buffer.channels[c]);
}

void DriveStage::process (StageBuffer& buffer, const ParameterPlane& plane) noexcept
{
    const int numSamples = buffer.numSamples;
    float* left = buffer.channels[0];
    float* right = buffer.channels[1];
    delayInput (buffer);
    const float* dryLeft = dry[0].data();
    const float* dryRight = dry[1].data();

    // These point into the oversampler's own buffers; the loops below work on them in place until
    // `down` reads them back.
    const auto upChannels = oversampler.up (left, right, numSamples);

    const float* mixRow = plane.row (rowOf<params::driveMix>);
    const float* gainRow = plane.row (rowOf<params::driveGain>);
    const float* toneRow = plane.row (rowOf<params::driveTone>);
    const float* biasRow = plane.row (rowOf<params::driveBias>);
    const float* cabinetRow = plane.row (rowOf<params::cabinet>);
    const float* levelRow = plane.row (rowOf<params::driveLevel>);
    const float* on = plane.switchFade (effect());
    const float* character = plane.driveCharacter();

    const int total = numSamples * DriveOversampler::factor;
    constexpr int factor = ParameterPlane::oversampling;

    // The shaper's output at rest, taken off so the asymmetry adds no offset; it only moves with bias or type.
    const bool steadyRest = plane.isSteady (rowOf<params::driveBias>) && plane.driveCharacterIsSteady();
    if (steadyRest)
    {
        // A bias of 100 shifts the input by 0.35, and the shaper's value at 0.35 is what silence
        // would turn into, so that is the offset. Zero bias needs none.
        const float bias = biasRow[0] * 0.0035f;
        std::fill (offsets.begin(), offsets.begin() + total,
                   bias == 0.0f ? 0.0f : dsp_helpers::driveShaper (bias, character[0]));
    }
    else
    {
        // The -1 lies below the curve positions `shape` blends between, so the first sample starts
        // a fresh offset. After that the shaper is called only where bias or character changes.
        float restBias = 0.0f, restType = -1.0f, offset = 0.0f;
        for (int j = 0; j < total; ++j)
        {
            const float bias = biasRow[j / factor] * 0.0035f;
            if (bias != restBias || character[j] != restType)
            {
                restBias = bias;
                restType = character[j];
                offset = bias == 0.0f ? 0.0f : dsp_helpers::driveShaper (bias, restType);
            }
            offsets[static_cast<size_t> (j)] = offset;
        }
    }

    for (float* x : upChannels)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            // One gain and one bias serve all `factor` samples of a base-rate sample. Adding the
            // bias after the gain keeps the shift independent of the drive, which is why `offsets`
            // depends on bias and character alone and can be shared by both channels.
            const float gain = gainRow[i];
            const float bias = biasRow[i] * 0.0035f;
            for (int k = 0; k < factor; ++k)
                x[i * factor + k] = gain * x[i * factor + k] + bias;
        }
        shape (x, character, total, plane.driveCharacterIsSteady());
        for (int j = 0; j < total; ++j)
            x[j] -= offsets[static_cast<size_t> (j)];
    }

    // The filters run at the oversampled rate, the two channels side by side.
    for (int j = 0; j < total; ++j)
    {
        const int p = j / factor;
        const float toneCoefficient = toneRow[p];
        const float cab = cabinetRow[p] * 0.01f;
        const float level = levelRow[p];
        for (size_t c = 0; c < 2; ++c)
        {
            float& x = upChannels[c][j];
            // The cabinet is a band-pass built from two low-passes: v drops what lies above 4200
            // Hz, and v - w also drops what lies below 90 Hz. All three filters run even with the
            // cabinet at 0, so their states are current when it is turned up.
            const float h = dsp_helpers::lowPass (toneState[c], x, toneCoefficient);
            const float v = dsp_helpers::lowPass (cabinetHighState[c], h, cabinetHighCoefficient);
            const float w = dsp_helpers::lowPass (cabinetLowState[c], v, cabinetLowCoefficient);
            // Cabinet 0 leaves the tone-filtered h, 100 gives only the band v - w, and 50 the
            // average of the two.
            x = (h + cab * ((v - w) - h)) * level;
        }
    }

    // Overwrites left and right with the wet signal, now as late as the saved dry copy, so the
    // blend below does not comb-filter.
    oversampler.down (left, right, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        // With the mix or the switch fade at 0, the output is the delayed dry sample, the same as
        // `bypass` writes, so passing from one to the other makes no jump.
        const float amount = mixRow[i] * 0.01f * on[i];
        left[i] = dryLeft[i] + (left[i] - dryLeft[i]) * amount;
        right[i] = dryRight[i] + (right[i] - dryRight[i]) * amount;
    }
}
} // namespace corvella
