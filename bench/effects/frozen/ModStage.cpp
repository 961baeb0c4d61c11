/*
 * Modulates stereo audio in place by reading two sine-swept taps from one delay line per channel
 * and running a six-stage all-pass chain, then crossfading between neighbours of these three
 * sounds by the character row. The blend goes to the output and also back into the delay line. The
 * process and advanceLfo methods step the same phase, so the sweep stays continuous whichever of
 * them handles a chunk. Call prepare before any audio, because it sizes the lines for the sample
 * rate.
 */
#include "bench/effects/frozen/ModStage.h"

#include "bench/effects/frozen/DspHelpers.h"

#include <cmath>

namespace corvella::frozen
{
using namespace effect_params;

void ModStage::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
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

void ModStage::clearAudio() noexcept
{
    for (auto& line : lines)
        line.clear();
    clearPhaser();
    // The states are already at rest here, so this flag spares the next process call a second
    // clear.
    phaserRunning = true;
}

void ModStage::reset() noexcept
{
    clearAudio();
    phase = 0.0;
}

void ModStage::advanceLfo (int numSamples, const ParameterPlane& plane) noexcept
{
    const float* rate = plane.row (rowOf<params::modRate>);
    const double step = dsp_helpers::twoPi / sampleRate;
    for (int i = 0; i < numSamples; ++i)
    {
        // Keep this step equal to the one in process. One subtraction wraps the phase as long as
        // the rate stays within the sample rate.
        phase += static_cast<double> (rate[i]) * step;
        if (phase > dsp_helpers::twoPi)
            phase -= dsp_helpers::twoPi;
    }
}

void ModStage::advanceLines (int numSamples) noexcept
{
    for (auto& line : lines)
        line.advance (numSamples);
}

void ModStage::process (float* left, float* right, int numSamples, const ParameterPlane& plane) noexcept
{
    const float* mixRow = plane.row (rowOf<params::chorus>);
    const float* rate = plane.row (rowOf<params::modRate>);
    const float* depthRow = plane.row (rowOf<params::modDepth>);
    const float* centreRow = plane.row (rowOf<params::modCentre>);
    const float* feedbackRow = plane.row (rowOf<params::modFeedback>);
    const float* widthRow = plane.row (rowOf<params::modWidth>);
    const float* on = plane.row (ParameterPlane::switchRow + 3);
    const float* character = plane.row (ParameterPlane::modCharacterRow);

    // The phaser only runs while its character has weight; it restarts from rest when it comes back.
    bool needPhaser = false;
    // One sample above 1 turns the phaser on for the whole chunk; at exactly 1 its blend weight is
    // still zero.
    for (int i = 0; i < numSamples && !needPhaser; ++i)
        needPhaser = character[i] > 1.0f;
    if (needPhaser && !phaserRunning)
        clearPhaser();
    phaserRunning = needPhaser;

    const double step = dsp_helpers::twoPi / sampleRate;
    const float msToSamples = static_cast<float> (sampleRate / 1000.0);
    const float maxPhaserHz = static_cast<float> (0.4 * sampleRate);
    const float piOverRate = static_cast<float> (dsp_helpers::pi / sampleRate);
    const float ln50 = std::log (50.0f);
    const float ln2 = std::log (2.0f);
    float* channels[2] = {left, right};

    for (int i = 0; i < numSamples; ++i)
    {
        const float ch = character[i];
        const float mix = mixRow[i] * 0.01f * on[i];
        const float fb = feedbackRow[i] * 0.01f;
        const float depth = depthRow[i] * 0.01f;
        const float c = centreRow[i];
        const float inputGain = 1.0f - 0.5f * std::abs (fb);
        const bool useChorus = ch < 1.0f;
        const bool useFlanger = ch > 0.0f && ch < 2.0f;

        for (int j = 0; j < 2; ++j)
        {
            const float x = channels[j][i];
            // Width shifts only the right channel's LFO: 100 puts it half a cycle away, 0 keeps
            // both sides in step.
            const double offset = j == 0 ? 0.0 : static_cast<double> (widthRow[i]) * 0.01 * dsp_helpers::pi;
            const float w = std::sin (static_cast<float> (phase + offset)) * depth;
            auto& line = lines[static_cast<size_t> (j)];

            float yC = 0.0f, yF = 0.0f, yP = 0.0f;
            // With c = 50 and w = 0.5 the delay is 0.5 + 15 + 4 = 19.5 ms, or 936 samples at 48
            // kHz. The floor keeps a deep negative swing from asking for a negative delay.
            if (useChorus)
                yC = line.read (std::max (0.5f + 0.3f * c + 8.0f * w, 0.1f) * msToSamples);
            if (useFlanger)
                yF = line.read (std::max (0.1f + 0.05f * c + 2.0f * w, 0.05f) * msToSamples);
            if (needPhaser)
            {
                // The sweep is exponential: c from 0 to 100 moves the centre from 100 to 5000 Hz,
                // and w = 1 adds two octaves. The upper clamp stays below Nyquist, where the
                // tangent would blow up.
                const float hz = std::clamp (100.0f * std::exp (c * 0.01f * ln50 + 2.0f * w * ln2), 40.0f, maxPhaserHz);
                const float t = std::tan (piOverRate * hz);
                const float k = (1.0f - t) / (1.0f + t);
                auto& stages = allPass[static_cast<size_t> (j)];
                float in = x + fb * phaserFeedback[static_cast<size_t> (j)];
                for (auto& s : stages)
                {
                    const float y = s.input - k * in + k * s.output;
                    s.input = in;
                    s.output = y;
                    in = y;
                }
                // The tanh bounds the value fed back to the first stage on the next sample.
                yP = std::tanh (in);
                phaserFeedback[static_cast<size_t> (j)] = yP;
            }

            // At 1 only yF counts and at 2 only yP, so the taps skipped at those points add
            // nothing.
            const float a = ch <= 1.0f ? yC + (yF - yC) * ch : yF + (yP - yF) * (ch - 1.0f);
            // Written even when only the phaser is heard, so the taps find recent audio when the
            // character glides back.
            line.write (inputGain * x + fb * a);
            channels[j][i] = x + mix * (a - x);
        }

        phase += static_cast<double> (rate[i]) * step;
        if (phase > dsp_helpers::twoPi)
            phase -= dsp_helpers::twoPi;
    }
}
} // namespace corvella::frozen
