/*
 * Produces stereo echoes from two delay lines that can feed each other. `setParameters` sets the
 * time to glide to and the tail length; `process` reads both lines, filters and saturates what it
 * reads, writes input plus feedback back, and mixes the echoes into the buffer. `keepTime` moves
 * the smoother and the lines on by the chunk length without making any sound. `prepare` has to run
 * first, since it sizes the lines and stores the sample rate that turns seconds into samples.
 */
#include "effects/DelayStage.h"

#include "effects/DspHelpers.h"
#include "effects/ParameterPlane.h"

#include <cmath>

namespace corvella
{
using namespace effect_params;

double DelayStage::syncBeats (int delaySync) noexcept
{
    static constexpr double beats[]{0.0, 0.25, 0.5, 0.75, 1.0, 1.5, 2.0};
    return beats[std::clamp (delaySync, 0, 6)];
}

double DelayStage::delaySeconds (float delayTimeMs, int delaySync, double tempo) noexcept
{
    if (delaySync <= 0)
        return static_cast<double> (delayTimeMs) / 1000.0;
    // The finite check is needed because a NaN would pass through the clamp. Choice 3 (0.75 beats)
    // at 120 BPM gives 0.75 * 60 / 120 = 0.375 s.
    const double bpm = std::isfinite (tempo) ? std::clamp (tempo, 30.0, 300.0) : 100.0;
    return syncBeats (delaySync) * 60.0 / bpm;
}

double DelayStage::delaySeconds (const EffectSnapshot& s) noexcept
{
    return delaySeconds (s.values[rowOf<params::delayTime>], s.delaySync, s.tempo);
}

double DelayStage::tailFor (const EffectSnapshot& s) noexcept
{
    // Negated so that a NaN amount also counts as mixed out.
    if (!(s.values[rowOf<params::delay>] > 0.0f))
        return 0.0;
    const double fb = s.values[rowOf<params::feedback>] / 100.0;
    // Solves fb^n = 0.0001 for n: at 50 % feedback 13.3 rounds up to 14 repeats. With no feedback
    // the formula would give 0 and lose the single echo, hence the fixed 1.
    const double repeats = fb > 0.001 ? std::ceil (std::log (0.0001) / std::log (fb)) : 1.0;
    return delaySeconds (s) * repeats;
}

void DelayStage::prepare (const StageSetup& setup, const EffectSnapshot& snapshot)
{
    sampleRate = setup.sampleRate;
    const double seconds = delaySeconds (snapshot);
    // The longest synced time is 2 beats at 30 BPM, or 4 s, which these lines hold with a little
    // to spare.
    for (auto& line : lines)
        line.setSize (static_cast<int> (std::floor (sampleRate * 4.1)) + 4);
    time.reset (static_cast<int> (std::floor (sampleRate * 0.05)));
    time.setCurrentAndTargetValue (static_cast<float> (seconds * sampleRate));
    reset();
}

void DelayStage::reset() noexcept
{
    for (auto& line : lines)
        line.forget(); // 4.1 s lines: forgotten at once rather than swept in one block
    highCutState.fill (0.0f);
    lowCutState.fill (0.0f);
}

void DelayStage::setParameters (const EffectSnapshot& s) noexcept
{
    time.setTargetValue (static_cast<float> (delaySeconds (s) * sampleRate));
    tail = tailFor (s);
}

void DelayStage::keepTime (int numSamples, const ParameterPlane&) noexcept
{
    time.skip (numSamples);
    for (auto& line : lines)
        line.advance (numSamples);
}

void DelayStage::process (StageBuffer& buffer, const ParameterPlane& plane) noexcept
{
    const int numSamples = buffer.numSamples;
    float* left = buffer.channels[0];
    float* right = buffer.channels[1];
    const float* mixRow = plane.row (rowOf<params::delay>);
    const float* feedbackRow = plane.row (rowOf<params::feedback>);
    const float* crossfeedRow = plane.row (rowOf<params::crossfeed>);
    const float* lowRow = plane.row (rowOf<params::delayLow>);
    const float* highRow = plane.row (rowOf<params::delayHigh>);
    const float* colourRow = plane.row (rowOf<params::delayColour>);
    const float* widthRow = plane.row (rowOf<params::delayWidth>);
    const float* on = plane.switchFade (effect());

    // At a settled time every sample reads the same tap; only a gliding time is worked out sample by sample.
    const bool gliding = time.isSmoothing();
    const auto settledL = lines[0].tapFor (time.getTargetValue());
    const auto settledR = lines[1].tapFor (time.getTargetValue());

    for (int i = 0; i < numSamples; ++i)
    {
        // Taken once per sample for both lines; one call per channel would run the glide at double
        // speed.
        const float d = gliding ? time.getNextValue() : 0.0f;
        const FractionalDelayLine::Tap taps[2] = {gliding ? lines[0].tapFor (d) : settledL,
                                                  gliding ? lines[1].tapFor (d) : settledR};
        const float mix = mixRow[i] * 0.01f * on[i];
        const float cf = crossfeedRow[i] * 0.01f;
        const float fbk = feedbackRow[i] * 0.01f;
        const float colour = colourRow[i] * 0.03f + 1.0f;

        float echo[2];
        for (size_t c = 0; c < 2; ++c)
        {
            const float r = lines[c].read (taps[c]);
            const float r1 = dsp_helpers::lowPass (highCutState[c], r, highRow[i]);
            // r2 holds the lows of r1, so r1 - r2 keeps the band between the two corners.
            const float r2 = dsp_helpers::lowPass (lowCutState[c], r1, lowRow[i]);
            // Dividing by the drive keeps quiet echoes at their level, so colour adds saturation
            // rather than loudness.
            echo[c] = dsp_helpers::fastTanh ((r1 - r2) * colour) / colour;
        }

        const float l = left[i];
        const float r = right[i];
        // The lines take the input through the switch fade, so echoes start clean when it comes back on.
        const float lIn = l * on[i];
        const float rIn = r * on[i];
        // At cf = 1 the left line takes the mono input, the right takes none, and each is fed back
        // from the other's echo, so repeats swap sides. At cf = 0 each side keeps to itself.
        lines[0].write (lIn + cf * ((lIn + rIn) * 0.5f - lIn) + fbk * (echo[0] + cf * (echo[1] - echo[0])));
        lines[1].write ((1.0f - cf) * rIn + fbk * (echo[1] + cf * (echo[0] - echo[1])));

        const float mid = (echo[0] + echo[1]) * 0.5f;
        // At width 100, mid + side is exactly the left echo and mid - side the right; at 0 both
        // sides get the mono mid.
        const float side = widthRow[i] * 0.01f * (echo[0] - echo[1]) * 0.5f;
        left[i] = l + (mid + side - l) * mix;
        right[i] = r + (mid - side - r) * mix;
    }
}
} // namespace corvella
