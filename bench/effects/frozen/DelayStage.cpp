/*
 * Computes a two-channel echo one sample at a time: both lines are read at the gliding time,
 * filtered and saturated, then fed back with the input and mixed into the output. `prepare` has to
 * come first because it sizes the lines and sets the rate that `setTime` multiplies by. While
 * `process` is not being called, `skip` keeps the glide moving. The lines, the filter states and
 * the time smoother are the state carried between blocks.
 */
#include "bench/effects/frozen/DelayStage.h"

#include "bench/effects/frozen/DspHelpers.h"

#include <cmath>

namespace corvella::frozen
{
using namespace effect_params;

double DelayStage::syncBeats (int delaySync) noexcept
{
    static constexpr double beats[]{0.0, 0.25, 0.5, 0.75, 1.0, 1.5, 2.0};
    return beats[std::clamp (delaySync, 0, 6)];
}

double DelayStage::delaySeconds (float delayTimeMs, int delaySync, double tempo) noexcept
{
    // Free time returns before the tempo is looked at, so a bad tempo cannot affect it.
    if (delaySync <= 0)
        return static_cast<double> (delayTimeMs) / 1000.0;
    // The finite test comes first because clamping would let NaN through. Choice 2 at 120 BPM
    // gives 0.5 x 60 / 120 = 0.25 s.
    const double bpm = std::isfinite (tempo) ? std::clamp (tempo, 30.0, 300.0) : 100.0;
    return syncBeats (delaySync) * 60.0 / bpm;
}

void DelayStage::prepare (double newSampleRate, double seconds)
{
    sampleRate = newSampleRate;
    for (auto& line : lines)
        line.setSize (static_cast<int> (std::floor (sampleRate * 4.1)) + 4);
    time.reset (static_cast<int> (std::floor (sampleRate * 0.05)));
    time.setCurrentAndTargetValue (static_cast<float> (seconds * sampleRate));
    reset();
}

// The time smoother is left alone, so a glide in progress goes on after a reset.
void DelayStage::reset() noexcept
{
    for (auto& line : lines)
        line.clear();
    highCutState.fill (0.0f);
    lowCutState.fill (0.0f);
}

void DelayStage::setTime (double seconds) noexcept
{
    time.setTargetValue (static_cast<float> (seconds * sampleRate));
}

void DelayStage::skip (int numSamples, bool advanceLines) noexcept
{
    time.skip (numSamples);
    if (advanceLines)
        for (auto& line : lines)
            line.advance (numSamples);
}

void DelayStage::process (float* left, float* right, int numSamples, const ParameterPlane& plane) noexcept
{
    const float* mixRow = plane.row (rowOf<params::delay>);
    const float* feedbackRow = plane.row (rowOf<params::feedback>);
    const float* crossfeedRow = plane.row (rowOf<params::crossfeed>);
    const float* lowRow = plane.row (rowOf<params::delayLow>);
    const float* highRow = plane.row (rowOf<params::delayHigh>);
    const float* colourRow = plane.row (rowOf<params::delayColour>);
    const float* widthRow = plane.row (rowOf<params::delayWidth>);
    const float* on = plane.row (ParameterPlane::switchRow + 4);

    for (int i = 0; i < numSamples; ++i)
    {
        const float d = time.getNextValue();
        const float mix = mixRow[i] * 0.01f * on[i];
        const float cf = crossfeedRow[i] * 0.01f;
        const float fbk = feedbackRow[i] * 0.01f;
        const float colour = colourRow[i] * 0.03f + 1.0f;

        float echo[2];
        for (size_t c = 0; c < 2; ++c)
        {
            const float r = lines[c].read (d);
            const float r1 = dsp_helpers::lowPass (highCutState[c], r, highRow[i]);
            const float r2 = dsp_helpers::lowPass (lowCutState[c], r1, lowRow[i]);
            // Dividing by `colour` again keeps quiet echoes at their level and bounds loud ones to
            // 1 / colour. A setting of 60 gives colour 2.8 and a limit of about 0.36.
            echo[c] = std::tanh ((r1 - r2) * colour) / colour;
        }

        const float l = left[i];
        const float r = right[i];
        // Both echoes must be read before either line is written, since each line takes from the
        // other. At full crossfeed the left line gets the mono input plus the right echo, and the
        // right line only the left echo, so repeats alternate sides.
        lines[0].write (l + cf * ((l + r) * 0.5f - l) + fbk * (echo[0] + cf * (echo[1] - echo[0])));
        lines[1].write ((1.0f - cf) * r + fbk * (echo[1] + cf * (echo[0] - echo[1])));

        const float mid = (echo[0] + echo[1]) * 0.5f;
        const float side = widthRow[i] * 0.01f * (echo[0] - echo[1]) * 0.5f;
        left[i] = l + (mid + side - l) * mix;
        right[i] = r + (mid - side - r) * mix;
    }
}
} // namespace corvella::frozen
