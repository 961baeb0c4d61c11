/*
 * Adds reverb to the stereo input in place, one sample at a time: pre-delay, diffusers, the
 * feedback network, the cut filters and width, then the dry/wet blend. `prepare` must run first,
 * since it sizes the lines and fixes the diffuser taps. `setParameters` only sets glide targets;
 * `process` and `keepTime` each move the glides by the chunk's length, so either call keeps the
 * same time. Line contents and filter states carry over from chunk to chunk until `reset`.
 */
#include "effects/ReverbStage.h"

#include "effects/DspHelpers.h"
#include "effects/ParameterPlane.h"

#include <cmath>

namespace corvella
{
using namespace effect_params;

namespace
{
constexpr double baseSeconds[ReverbStage::numLines]{0.0297, 0.0371, 0.0411, 0.0437, 0.0531, 0.0593, 0.0617, 0.0713};
constexpr double diffuserMs[4]{3.7, 7.9, 5.3, 11.1};
constexpr float diffusion = 0.6f;
constexpr float networkInput = 0.23f;

int lineSize (double sampleRate, double seconds)
{
    return static_cast<int> (std::floor (sampleRate * seconds)) + 4;
}

// The room's lines are cleared, never forgotten, so they are always settled.
float allPass (FractionalDelayLine& line, const FractionalDelayLine::Tap& tap, float x) noexcept
{
    // The read comes before the write, so the line's own output feeds back into it. An impulse of
    // 1 leaves at once as -0.6 and stores 1 - 0.36 = 0.64, which comes out one delay later.
    const float v = line.readSettled (tap);
    const float y = v - diffusion * x;
    line.write (x + diffusion * y);
    return y;
}
} // namespace

double ReverbStage::lineSeconds (int line, float room, int reverbType) noexcept
{
    const double space = reverbType == 1 ? 1.25 : (reverbType == 2 ? 0.9 : 0.7);
    return (static_cast<double> (room) * 0.0135 + 0.45) * baseSeconds[std::clamp (line, 0, numLines - 1)] * space;
}

double ReverbStage::tailFor (const EffectSnapshot& s) noexcept
{
    // The decay is the time for -60 dB, so 90 dB takes 1.5 times as long: 20 ms of pre-delay and a
    // 2 s decay give 0.02 + 3 = 3.02 s.
    return s.values[rowOf<params::reverb>] > 0.0f
               ? s.values[rowOf<params::preDelay>] / 1000.0 + 1.5 * s.values[rowOf<params::reverbDecay>]
               : 0.0;
}

void ReverbStage::prepare (const StageSetup& setup, const EffectSnapshot& snapshot)
{
    sampleRate = setup.sampleRate;
    for (auto& line : preDelayLines)
        line.setSize (lineSize (sampleRate, 0.26));
    for (size_t d = 0; d < diffusers.size(); ++d)
    {
        diffusers[d].setSize (lineSize (sampleRate, 0.025));
        diffuserTaps[d] = diffusers[d].tapFor (static_cast<float> (diffuserMs[d] * sampleRate / 1000.0));
    }
    for (auto& line : network)
        line.setSize (lineSize (sampleRate, 0.2));

    const int steps = static_cast<int> (std::floor (sampleRate * 0.08));
    for (auto& s : lengths)
        s.reset (steps);
    for (auto& s : gains)
        s.reset (steps);
    // The sample rate and glide length must be in place before the targets are set; the jump then
    // cancels the glide that setting them started.
    setParameters (snapshot);
    jumpToTargets();
    reset();
}

void ReverbStage::setParameters (const EffectSnapshot& s) noexcept
{
    setTargets (s.values[rowOf<params::room>], s.values[rowOf<params::reverbDecay>], s.reverbType);
    tail = tailFor (s);
}

void ReverbStage::reset() noexcept
{
    for (auto& line : preDelayLines)
        line.clear();
    for (auto& line : diffusers)
        line.clear();
    for (auto& line : network)
        line.clear();
    dampingState.fill (0.0f);
    highCutState.fill (0.0f);
    lowCutState.fill (0.0f);
}

void ReverbStage::setTargets (float room, float decaySeconds, int reverbType) noexcept
{
    const double decay = std::max (static_cast<double> (decaySeconds), 0.01);
    for (int k = 0; k < numLines; ++k)
    {
        const double seconds = lineSeconds (k, room, reverbType);
        lengths[static_cast<size_t> (k)].setTargetValue (static_cast<float> (seconds * sampleRate));
        // One pass through a line loses its share of 60 dB: 0.05 s with a 2 s decay gives
        // 0.001^0.025 = 0.84, about -1.5 dB, so long and short lines die away together.
        gains[static_cast<size_t> (k)].setTargetValue (static_cast<float> (std::pow (0.001, seconds / decay)));
    }
}

void ReverbStage::jumpToTargets() noexcept
{
    for (auto& s : lengths)
        s.setCurrentAndTargetValue (s.getTargetValue());
    for (auto& s : gains)
        s.setCurrentAndTargetValue (s.getTargetValue());
}

void ReverbStage::skipGlides (int numSamples) noexcept
{
    for (auto& s : lengths)
        s.skip (numSamples);
    for (auto& s : gains)
        s.skip (numSamples);
}

void ReverbStage::keepTime (int numSamples, const ParameterPlane&) noexcept
{
    skipGlides (numSamples);
    for (auto& line : preDelayLines)
        line.advance (numSamples);
    for (auto& line : diffusers)
        line.advance (numSamples);
    for (auto& line : network)
        line.advance (numSamples);
}

void ReverbStage::process (StageBuffer& buffer, const ParameterPlane& plane) noexcept
{
    const int numSamples = buffer.numSamples;
    float* left = buffer.channels[0];
    float* right = buffer.channels[1];
    const float* mixRow = plane.row (rowOf<params::reverb>);
    const float* preDelayRow = plane.row (rowOf<params::preDelay>);
    const float* dampingRow = plane.row (rowOf<params::damping>);
    const float* widthRow = plane.row (rowOf<params::reverbWidth>);
    const float* lowRow = plane.row (rowOf<params::reverbLow>);
    const float* highRow = plane.row (rowOf<params::reverbHigh>);
    const float* on = plane.switchFade (effect());
    const float* character = plane.reverbCharacter();
    const float msToSamples = static_cast<float> (sampleRate / 1000.0);

    // Asked once per chunk: if any length or gain still moves, every tap is renewed per sample. A
    // glide that ends midway keeps returning its target.
    bool gliding = false;
    for (int k = 0; k < numLines; ++k)
        gliding =
            gliding || lengths[static_cast<size_t> (k)].isSmoothing() || gains[static_cast<size_t> (k)].isSmoothing();

    // Settled lengths read the same taps all chunk long; gliding ones are worked out sample by sample.
    std::array<float, numLines> g{};
    std::array<FractionalDelayLine::Tap, numLines> taps;
    for (size_t k = 0; k < numLines; ++k)
    {
        taps[k] = network[k].tapFor (lengths[k].getCurrentValue());
        g[k] = gains[k].getCurrentValue();
    }
    const bool steadyPreDelay = plane.isSteady (rowOf<params::preDelay>);
    const float settledPreDelay = preDelayRow[0] * msToSamples;
    const auto preDelayTap = preDelayLines[0].tapFor (settledPreDelay);
    const auto& d = diffuserTaps;

    for (int i = 0; i < numSamples; ++i)
    {
        if (gliding)
            for (size_t k = 0; k < numLines; ++k)
            {
                taps[k] = network[k].tapFor (lengths[k].getNextValue());
                g[k] = gains[k].getNextValue();
            }

        const float mix = mixRow[i] * 0.01f * on[i];
        const float l = left[i];
        const float r = right[i];
        // The room takes the input through the switch fade, so it fills cleanly when switched back on.
        const float lIn = l * on[i];
        const float rIn = r * on[i];

        const float p = steadyPreDelay ? settledPreDelay : preDelayRow[i] * msToSamples;
        float pL = lIn, pR = rIn;
        // This sample is not written yet, so the newest one in the line is one sample old; a
        // shorter pre-delay takes the input itself. At 48 kHz, 0.01 ms is 0.48 samples and counts
        // as none.
        if (p >= 1.0f)
        {
            const auto tap = steadyPreDelay ? preDelayTap : preDelayLines[0].tapFor (p);
            pL = preDelayLines[0].readSettled (tap);
            pR = preDelayLines[1].readSettled (tap);
        }
        // Written even when the pre-delay is bypassed, so the history is there once it rises.
        preDelayLines[0].write (lIn);
        preDelayLines[1].write (rIn);

        const float dL = allPass (diffusers[1], d[1], allPass (diffusers[0], d[0], pL));
        const float dR = allPass (diffusers[3], d[3], allPass (diffusers[2], d[2], pR));

        const float ch = character[i];
        // Character 0, 1 and 2 give 0.25, 0.75 and 1 of the diffused signal; the two slopes meet
        // at 1, so a moving character makes no jump.
        const float a = ch <= 1.0f ? 0.25f + 0.5f * ch : 0.75f + 0.25f * (ch - 1.0f);
        const float inL = pL + (dL - pL) * a;
        const float inR = pR + (dR - pR) * a;

        // The eight lines' damping and mixing run side by side; only the reads and writes go line by line.
        const float damp = dampingRow[i];
        std::array<float, numLines> o;
        for (size_t k = 0; k < numLines; ++k)
            o[k] = network[k].readSettled (taps[k]);
        // A one-pole low-pass inside the loop: 0 passes the line unchanged, and values nearer 1
        // lean more on the previous output, so highs fade faster than lows.
        for (size_t k = 0; k < numLines; ++k)
            o[k] = dampingState[k] = o[k] + damp * (dampingState[k] - o[k]);
        float sum = 0.0f;
        for (size_t k = 0; k < numLines; ++k)
            sum += o[k];
        const float quarter = sum * 0.25f;
        const float in[2] = {networkInput * inL, networkInput * inR};
        std::array<float, numLines> feed;
        // A Householder mix, which keeps the energy: a lone 1 comes back as -0.75 in its own line
        // and 0.25 in the seven others, 0.5625 + 7 x 0.0625 = 1. The factor 0.25 is therefore tied
        // to eight lines. Even lines take the left input, odd lines the right.
        for (size_t k = 0; k < numLines; ++k)
            feed[k] = (quarter - o[k]) * g[k] + in[k & 1];
        for (size_t k = 0; k < numLines; ++k)
            network[k].write (feed[k]);

        const float wL = (o[0] + o[2] - o[4] + o[6]) * 0.5f;
        const float wR = (o[1] - o[3] + o[5] + o[7]) * 0.5f;
        const float hL = dsp_helpers::lowPass (highCutState[0], wL, highRow[i]);
        const float hR = dsp_helpers::lowPass (highCutState[1], wR, highRow[i]);
        const float cutL = hL - dsp_helpers::lowPass (lowCutState[0], hL, lowRow[i]);
        const float cutR = hR - dsp_helpers::lowPass (lowCutState[1], hR, lowRow[i]);

        // Width scales only the difference: with 1 on the left and 0 on the right, width 50 gives
        // 0.75 and 0.25, width 0 gives 0.5 on both.
        const float mid = (cutL + cutR) * 0.5f;
        const float side = widthRow[i] * 0.01f * (cutL - cutR) * 0.5f;
        left[i] = l + (mid + side - l) * mix;
        right[i] = r + (mid - side - r) * mix;
    }
}
} // namespace corvella
