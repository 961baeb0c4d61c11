/*
 * Passes each channel through its own delay line for a chorus or flanger, or through six
 * all-passes for a phaser, and blends the result with the input. One LFO phase drives all three:
 * `stepLfo` works out its sine and the all-pass coefficient at knots, and `process` reads the
 * values drawn between them, so that step has to come first in each chunk. Phase and knot state
 * carry over from chunk to chunk, and `keepTime` moves them on through silence.
 */
#include "effects/ModStage.h"

#include "effects/DspHelpers.h"
#include "effects/ParameterPlane.h"

#include <cmath>

namespace corvella
{
using namespace effect_params;

void ModStage::prepare (const StageSetup& setup, const EffectSnapshot&)
{
    sampleRate = setup.sampleRate;
    const auto block = static_cast<size_t> (setup.maxBlockSize);
    for (size_t j = 0; j < 2; ++j)
    {
        lfoScratch[j].assign (block, 0.0f);
        coefficientScratch[j].assign (block, 0.0f);
    }
    // At 48 kHz this gives 3840 + 4 samples; a tap is held to N - 2, so a delay of the full 80 ms
    // still fits.
    for (auto& line : lines)
        line.setSize (static_cast<int> (std::floor (sampleRate * 0.08)) + 4);
    reset();
}

void ModStage::clearPhaser() noexcept
{
    for (auto& channel : allPass)
        channel.fill ({});
    phaserFeedback.fill (0.0f);
}

void ModStage::fallSilent() noexcept
{
    for (auto& line : lines)
        line.clear();
    clearPhaser();
    // The states were just cleared, so `process` need not clear them again when the phaser next
    // runs.
    phaserRunning = true;
}

void ModStage::reset() noexcept
{
    fallSilent();
    phase = 0.0;
    knotPosition = 0;
    // Makes the next `stepLfo` work out both ends of its first segment, as there is no earlier
    // knot to start from.
    knotsValid = false;
}

void ModStage::keepTime (int numSamples, const ParameterPlane& plane) noexcept
{
    stepLfo (numSamples, plane, false);
    // The lines must already hold silence: `advance` moves the position without zeroing what it
    // passes.
    for (auto& line : lines)
        line.advance (numSamples);
}

void ModStage::knot (size_t channel, const ParameterPlane& plane, int i) noexcept
{
    knotAt (channel, plane, i, phase);
}

void ModStage::knotAt (size_t channel, const ParameterPlane& plane, int i, double at) noexcept
{
    // A width of 100 puts the right channel half a cycle ahead, so the two sines are opposite; 0
    // keeps them together.
    const double offset =
        channel == 0 ? 0.0 : static_cast<double> (plane.row (rowOf<params::modWidth>)[i]) * 0.01 * dsp_helpers::pi;
    const float lfo = std::sin (static_cast<float> (at + offset));
    const float w = lfo * plane.row (rowOf<params::modDepth>)[i] * 0.01f;
    // This is 100 Hz * 50^(centre / 100) * 4^w. Centre 50 gives about 707 Hz, and full depth
    // sweeps it two octaves each way, from about 177 to 2828 Hz. The upper limit stays below half
    // the sample rate, where the tangent below would run away.
    const float hz = std::clamp (100.0f * std::exp (plane.row (rowOf<params::modCentre>)[i] * 0.01f * std::log (50.0f) +
                                                    2.0f * w * std::log (2.0f)),
                                 40.0f, static_cast<float> (0.4 * sampleRate));
    const float t = std::tan (static_cast<float> (dsp_helpers::pi / sampleRate) * hz);
    // The sine is kept without depth, which `process` applies per sample; the coefficient already
    // includes it.
    lfoTo[channel] = lfo;
    allPassTo[channel] = (1.0f - t) / (1.0f + t);
}

void ModStage::stepLfo (int numSamples, const ParameterPlane& plane, bool keep) noexcept
{
    // The LFO turns and the phaser's all-pass coefficient is worked out every `knotSpacing` samples of the
    // stream (whatever the chunks), drawn straight in between: at 8 Hz at most, far below hearing.
    const float* rate = plane.row (rowOf<params::modRate>);
    const double step = dsp_helpers::twoPi / sampleRate;
    // Has to leave the same state as the full loop below. It needs valid knots, because a chunk
    // with no knot or just one takes values from the segment already under way.
    if (!keep && knotsValid)
    {
        // Through silence only the phase moves knot by knot; the sines are needed at the last two knots only.
        int previous = -1, last = -1;
        double previousPhase = phase;
        // The first knot falls where the running segment ends: at position 5 it is sample 11, and
        // a chunk of 40 then has knots at 11 and 27 and ends at position 13.
        for (int i = (knotSpacing - knotPosition) % knotSpacing; i < numSamples; i += knotSpacing)
        {
            previous = last;
            previousPhase = phase;
            last = i;
            phase += knotSpacing * static_cast<double> (rate[i]) * step;
            if (phase > dsp_helpers::twoPi)
                phase -= dsp_helpers::twoPi;
        }
        if (last >= 0)
            for (size_t j = 0; j < 2; ++j)
            {
                // `previousPhase` is the phase as it stood after the previous knot's step, the one
                // that knot's end value belongs to. With a single knot in the chunk, `lfoTo` and
                // `allPassTo` already hold that value.
                if (previous >= 0)
                    knotAt (j, plane, previous, previousPhase);
                lfoFrom[j] = lfoTo[j];
                allPassFrom[j] = allPassTo[j];
                knot (j, plane, last);
            }
        knotPosition = static_cast<int> ((knotPosition + numSamples) % knotSpacing);
        return;
    }
    for (int i = 0; i < numSamples; ++i)
    {
        if (knotPosition == 0)
        {
            // The old end becomes the new start, so the drawn curve does not jump between
            // segments.
            for (size_t j = 0; j < 2; ++j)
            {
                if (!knotsValid)
                    knot (j, plane, i);
                lfoFrom[j] = lfoTo[j];
                allPassFrom[j] = allPassTo[j];
            }
            knotsValid = true;
            // The phase is moved a whole segment ahead before the new end is worked out, so
            // `phase` belongs to the end of the segment and not to sample i.
            phase += knotSpacing * static_cast<double> (rate[i]) * step;
            if (phase > dsp_helpers::twoPi)
                phase -= dsp_helpers::twoPi;
            for (size_t j = 0; j < 2; ++j)
                knot (j, plane, i);
        }
        if (keep)
        {
            const float t = static_cast<float> (knotPosition) * (1.0f / knotSpacing);
            for (size_t j = 0; j < 2; ++j)
            {
                lfoScratch[j][static_cast<size_t> (i)] = lfoFrom[j] + (lfoTo[j] - lfoFrom[j]) * t;
                coefficientScratch[j][static_cast<size_t> (i)] = allPassFrom[j] + (allPassTo[j] - allPassFrom[j]) * t;
            }
        }
        knotPosition = (knotPosition + 1) % knotSpacing;
    }
}

void ModStage::process (StageBuffer& buffer, const ParameterPlane& plane) noexcept
{
    const int numSamples = buffer.numSamples;
    const float* mixRow = plane.row (rowOf<params::chorus>);
    const float* depthRow = plane.row (rowOf<params::modDepth>);
    const float* centreRow = plane.row (rowOf<params::modCentre>);
    const float* feedbackRow = plane.row (rowOf<params::modFeedback>);
    const float* on = plane.switchFade (effect());
    const float* character = plane.modCharacter();

    // The phaser only runs while its character has weight; it restarts from rest when it comes back.
    bool needPhaser = false;
    for (int i = 0; i < numSamples && !needPhaser; ++i)
        needPhaser = character[i] > 1.0f;
    // What the all-passes held when the phaser last stopped is stale and would sound as a burst of
    // old signal.
    if (needPhaser && !phaserRunning)
        clearPhaser();
    phaserRunning = needPhaser;

    const float msToSamples = static_cast<float> (sampleRate / 1000.0);
    float* const* channels = buffer.channels;

    stepLfo (numSamples, plane, true);

    for (int i = 0; i < numSamples; ++i)
    {
        const float ch = character[i];
        const float mix = mixRow[i] * 0.01f * on[i];
        const float fb = feedbackRow[i] * 0.01f;
        const float depth = depthRow[i] * 0.01f;
        const float c = centreRow[i];
        // Stronger feedback of either sign lowers what enters the line: 0.8 gives a gain of 0.6.
        const float inputGain = 1.0f - 0.5f * std::abs (fb);
        // A character of 0 is chorus, 1 flanger and 2 phaser; a voice is left out where its weight
        // in the blend is zero.
        const bool useChorus = ch < 1.0f;
        const bool useFlanger = ch > 0.0f && ch < 2.0f;

        for (size_t j = 0; j < 2; ++j)
        {
            const float x = channels[j][i];
            const float w = lfoScratch[j][static_cast<size_t> (i)] * depth;
            auto& line = lines[j];

            float yC = 0.0f, yF = 0.0f, yP = 0.0f;
            // At centre 50 the delay is 15.5 ms, swinging 8 ms each way at full depth. At centre 0
            // the swing would go negative, so it is held at 0.1 ms. The line is read before this
            // sample is written, as it requires.
            if (useChorus)
                yC = line.read (std::max (0.5f + 0.3f * c + 8.0f * w, 0.1f) * msToSamples);
            if (useFlanger)
                yF = line.read (std::max (0.1f + 0.05f * c + 2.0f * w, 0.05f) * msToSamples);
            if (needPhaser)
            {
                const float k = coefficientScratch[j][static_cast<size_t> (i)];
                auto& stages = allPass[j];
                float in = x + fb * phaserFeedback[j];
                for (auto& s : stages)
                {
                    // First-order all-pass, y[n] = x[n-1] - k * x[n] + k * y[n-1]; each stage
                    // feeds the next.
                    const float y = s.input - k * in + k * s.output;
                    s.input = in;
                    s.output = y;
                    in = y;
                }
                yP = dsp_helpers::fastTanh (in);
                phaserFeedback[j] = yP;
            }

            // At 1.5 this is half flanger and half phaser. The blend also feeds the line, which is
            // written whatever the character, so chorus and flanger find recent signal when they
            // return.
            const float a = ch <= 1.0f ? yC + (yF - yC) * ch : yF + (yP - yF) * (ch - 1.0f);
            line.write (inputGain * (x * on[i]) + fb * a); // switched on from rest, the line fills faded in
            channels[j][i] = x + mix * (a - x);
        }
    }
}
} // namespace corvella
