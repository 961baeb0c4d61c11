/*
 * Turns parameter targets into rows of per-sample values that the stages read, already mapped to
 * gains or filter coefficients where `mappingOf` says so. `prepare` sizes the rows and jumps to a
 * snapshot, `setTargets` starts the ramps, and then each chunk calls either `fill`, to write the
 * rows, or `skip`, to pass the same time in silence. Much of the state here records which rows are
 * already right, so that steady parameters cost little.
 */
#include "effects/ParameterPlane.h"

#include "effects/DspHelpers.h"

#include <algorithm>
#include <cmath>

namespace corvella
{
namespace
{
using namespace effect_params;

// How a row's smoothed value becomes the number a stage works with; `plain` passes it on
// unchanged.
enum class Mapping
{
    plain,
    toneCutoff,
    gain,
    coefficient,
    oversampledCoefficient,
    damping
};

Mapping mappingOf (int row) noexcept
{
    switch (row)
    {
        case rowOf<params::tone>: return Mapping::toneCutoff;
        case rowOf<params::body>:
        case rowOf<params::air>:
        case rowOf<params::compMakeup>:
        case rowOf<params::driveGain>:
        case rowOf<params::driveLevel>:
        case rowOf<params::output>: return Mapping::gain;
        case rowOf<params::lowCut>:
        case rowOf<params::bodyFreq>:
        case rowOf<params::delayLow>:
        case rowOf<params::delayHigh>:
        case rowOf<params::reverbLow>:
        case rowOf<params::reverbHigh>: return Mapping::coefficient;
        case rowOf<params::driveTone>: return Mapping::oversampledCoefficient;
        case rowOf<params::damping>: return Mapping::damping;
        default: return Mapping::plain;
    }
}

int rampSteps (double sampleRate, double seconds) noexcept
{
    return static_cast<int> (std::floor (sampleRate * seconds));
}
} // namespace

float ParameterPlane::mapRow (int row, float value, double rate) noexcept
{
    switch (mappingOf (row))
    {
        // Equal steps of the control multiply the cutoff equally: 0 gives 1200 Hz, 50 gives 4800
        // Hz and 100 gives 19200 Hz.
        case Mapping::toneCutoff:
            return dsp_helpers::onePoleCoefficient (1200.0 * std::pow (16.0, value / 100.0), rate);
        case Mapping::gain: return dsp_helpers::decibelsToGain (value);
        case Mapping::coefficient: return dsp_helpers::onePoleCoefficient (value, rate);
        // This coefficient is for a filter stepped at the oversampled rate, so the same cutoff
        // needs the higher rate here.
        case Mapping::oversampledCoefficient: return dsp_helpers::onePoleCoefficient (value, oversampling * rate);
        // More damping lowers the cutoff: 0 gives 16000 Hz, 50 about 2993 Hz and 100 gives 560 Hz.
        case Mapping::damping: return dsp_helpers::onePoleCoefficient (16000.0 * std::pow (0.035, value / 100.0), rate);
        case Mapping::plain: break;
    }
    return value;
}

void ParameterPlane::prepare (double newSampleRate, int maxBlockSize, const EffectSnapshot& snapshot)
{
    sampleRate = newSampleRate;
    stride = static_cast<size_t> (maxBlockSize);
    // The rows lie one after another, row r starting at r * stride. The drive character has a
    // buffer of its own because it holds `oversampling` values per sample.
    data.assign (stride * numPlaneRows, 0.0f);
    driveCharacterData.assign (stride * oversampling, 0.0f);
    // The buffers were just zeroed, so no row may count as holding its value yet.
    constantLength.fill (0);
    steady.fill (false);
    settled = false;

    for (size_t r = 0; r < params.size(); ++r)
    {
        params[r].reset (rampSteps (sampleRate, 0.04));
        params[r].setCurrentAndTargetValue (snapshot.values[r]);
        mappedFor[r] = snapshot.values[r];
        // Worked out again even for an unchanged value, since the coefficients depend on the
        // sample rate.
        mappedTarget[r] = mapRow (static_cast<int> (r), snapshot.values[r], sampleRate);
    }
    for (size_t e = 0; e < switches.size(); ++e)
    {
        switches[e].reset (rampSteps (sampleRate, 0.02));
        switches[e].setCurrentAndTargetValue (snapshot.enabled[e] ? 1.0f : 0.0f);
    }
    // Steps are counted at the oversampled rate, so the glide still lasts 50 ms; at 48 kHz and 4x
    // that is 9600 steps.
    driveCharacterSmoother.reset (rampSteps (oversampling * sampleRate, 0.05));
    driveCharacterSmoother.setCurrentAndTargetValue (static_cast<float> (snapshot.driveType));
    modCharacterSmoother.reset (rampSteps (sampleRate, 0.05));
    modCharacterSmoother.setCurrentAndTargetValue (static_cast<float> (snapshot.modType));
    reverbCharacterSmoother.reset (rampSteps (sampleRate, 0.05));
    reverbCharacterSmoother.setCurrentAndTargetValue (static_cast<float> (snapshot.reverbType));
}

void ParameterPlane::setTargets (const EffectSnapshot& snapshot) noexcept
{
    // Cleared even if no target moves; `fillRow` then finds the rows unchanged and leaves them.
    settled = false;
    for (size_t r = 0; r < params.size(); ++r)
        params[r].setTargetValue (snapshot.values[r]);
    for (size_t e = 0; e < switches.size(); ++e)
        switches[e].setTargetValue (snapshot.enabled[e] ? 1.0f : 0.0f);
    driveCharacterSmoother.setTargetValue (static_cast<float> (snapshot.driveType));
    modCharacterSmoother.setTargetValue (static_cast<float> (snapshot.modType));
    reverbCharacterSmoother.setTargetValue (static_cast<float> (snapshot.reverbType));
}

// Writes one row for the chunk. `planeRow` picks the bookkeeping slot, and `mappedRow` the
// parameter whose mapping applies, with -1 for none.
void ParameterPlane::fillRow (Smoother& smoother, int planeRow, float* out, int numSamples, int mappedRow) noexcept
{
    const auto k = static_cast<size_t> (planeRow);
    if (!smoother.isSmoothing())
    {
        float value = smoother.getTargetValue();
        if (mappedRow >= 0)
        {
            // The arrived value is mapped once and cached until the target moves.
            const auto r = static_cast<size_t> (mappedRow);
            if (mappedFor[r] != value)
            {
                mappedFor[r] = value;
                mappedTarget[r] = mapRow (mappedRow, value, sampleRate);
            }
            value = mappedTarget[r];
        }
        steady[k] = true;
        // A row that already holds the value from the last chunks is left as it is.
        if (constantValue[k] == value && constantLength[k] >= numSamples)
            return;
        std::fill (out, out + numSamples, value);
        constantLength[k] = constantValue[k] == value ? std::max (constantLength[k], numSamples) : numSamples;
        constantValue[k] = value;
        return;
    }

    steady[k] = false;
    // A ramp leaves mixed values in the row, so the next steady chunk has to fill it from the
    // start.
    constantLength[k] = 0;
    int i = 0;
    if (mappedRow >= 0)
    {
        // The ramp runs in the parameter's own units and each step is mapped after it, so a gain
        // moves through decibel values. The mapping is costly per sample, but is only paid while
        // the ramp lasts.
        for (; i < numSamples && smoother.isSmoothing(); ++i)
            out[i] = mapRow (mappedRow, smoother.getNextValue(), sampleRate);
        const auto r = static_cast<size_t> (mappedRow);
        const float target = smoother.getTargetValue();
        // `mappedFor` and `mappedTarget` must change together, as the steady path trusts the pair.
        if (mappedFor[r] != target)
        {
            mappedFor[r] = target;
            mappedTarget[r] = mapRow (mappedRow, target, sampleRate);
        }
        // If the ramp has 100 steps left in a chunk of 256, the other 156 samples take the mapped
        // target.
        std::fill (out + i, out + numSamples, mappedTarget[r]);
        return;
    }
    for (; i < numSamples && smoother.isSmoothing(); ++i)
        out[i] = smoother.getNextValue();
    std::fill (out + i, out + numSamples, smoother.getTargetValue());
}

void ParameterPlane::fill (int numSamples) noexcept
{
    // Holding the count to the stride keeps a row from running into the next one.
    const auto n = std::clamp (numSamples, 0, static_cast<int> (stride));
    // Nothing moves and every row already holds its value this far: at small blocks this is most chunks.
    if (settled && n <= settledLength)
        return;
    for (size_t r = 0; r < params.size(); ++r)
        fillRow (params[r], static_cast<int> (r), data.data() + r * stride, n, static_cast<int> (r));

    for (size_t e = 0; e < switches.size(); ++e)
    {
        const auto r = firstSwitchRow + static_cast<int> (e);
        fillRow (switches[e], r, data.data() + static_cast<size_t> (r) * stride, n, -1);
    }
    fillRow (modCharacterSmoother, modCharacterRow, data.data() + static_cast<size_t> (modCharacterRow) * stride, n,
             -1);
    fillRow (reverbCharacterSmoother, reverbCharacterRow,
             data.data() + static_cast<size_t> (reverbCharacterRow) * stride, n, -1);
    fillRow (driveCharacterSmoother, driveCharacterSlot, driveCharacterData.data(), n * oversampling, -1);

    // One moving row is enough to make the next `fill` visit them all. `settledLength` matters
    // because a longer chunk would read past what was filled.
    settled = std::all_of (steady.begin(), steady.end(), [] (bool s) { return s; });
    settledLength = n;
}

void ParameterPlane::skip (int numSamples) noexcept
{
    // The smoothers move on without their rows being written, so the next `fill` must not take its
    // early return.
    settled = false;
    // The LFO keeps running through silence, so the rows it reads are still filled.
    const auto n = std::clamp (numSamples, 0, static_cast<int> (stride));
    // A skipped row keeps its old samples along with the record of what they hold, so the next
    // `fill` can still tell whether it must be rewritten.
    for (size_t r = 0; r < params.size(); ++r)
    {
        if (r == static_cast<size_t> (rowOf<params::modRate>) || r == static_cast<size_t> (rowOf<params::modDepth>) ||
            r == static_cast<size_t> (rowOf<params::modCentre>) || r == static_cast<size_t> (rowOf<params::modWidth>))
            fillRow (params[r], static_cast<int> (r), data.data() + r * stride, n, static_cast<int> (r));
        else
            params[r].skip (n);
    }
    for (auto& smoother : switches)
        smoother.skip (n);
    modCharacterSmoother.skip (n);
    reverbCharacterSmoother.skip (n);
    // This smoother takes `oversampling` steps per sample, so it has to skip as many to stay in
    // time with the others.
    driveCharacterSmoother.skip (n * oversampling);
}
} // namespace corvella
