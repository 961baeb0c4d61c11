/*
 * Builds a reverb tail by sending each channel through an optional pre-delay and two all-pass
 * diffusers into eight delay lines that feed back into each other, then filtering, widening and
 * mixing the result with the dry input. The line lengths and loop gains are smoothed values:
 * setTargets aims them, process steps them per sample, and skip keeps them moving while no audio
 * is processed. Lengths are held in samples, so setTargets has to follow prepare when the sample
 * rate changes. Clearing with reset empties the audio state but leaves these glides alone.
 */
#include "bench/effects/frozen/ReverbStage.h"

#include "bench/effects/frozen/DspHelpers.h"

#include <cmath>

namespace corvella::frozen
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

// Schroeder all-pass: it smears transients without colouring the long-term spectrum. An impulse of
// 1 comes out at once as -0.6, then as 0.64 after the delay and 0.384 after another. The read has
// to come before the write, and both formulas must use the same coefficient to keep the response
// flat.
float allPass (FractionalDelayLine& line, float delay, float x) noexcept
{
    const float v = line.read (delay);
    const float y = v - diffusion * x;
    line.write (x + diffusion * y);
    return y;
}
} // namespace

double ReverbStage::lineSeconds (int line, float room, int reverbType) noexcept
{
    // For type 1 at room 100 the longest line is 1.8 * 0.0713 * 1.25, about 0.16 s, which fits the
    // 0.2 s that prepare reserves. Larger factors here need larger lines there.
    const double space = reverbType == 1 ? 1.25 : (reverbType == 2 ? 0.9 : 0.7);
    return (static_cast<double> (room) * 0.0135 + 0.45) * baseSeconds[std::clamp (line, 0, numLines - 1)] * space;
}

void ReverbStage::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    for (auto& line : preDelayLines)
        line.setSize (lineSize (sampleRate, 0.26));
    for (size_t d = 0; d < diffusers.size(); ++d)
    {
        diffusers[d].setSize (lineSize (sampleRate, 0.025));
        diffuserDelay[d] = static_cast<float> (diffuserMs[d] * sampleRate / 1000.0);
    }
    for (auto& line : network)
        line.setSize (lineSize (sampleRate, 0.2));

    // Resetting a smoother sets its ramp length and ends any glide at the existing target.
    const int steps = static_cast<int> (std::floor (sampleRate * 0.08));
    for (auto& s : lengths)
        s.reset (steps);
    for (auto& s : gains)
        s.reset (steps);
    reset();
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
    // The floor keeps the division below from meeting a zero decay time.
    const double decay = std::max (static_cast<double> (decaySeconds), 0.01);
    for (int k = 0; k < numLines; ++k)
    {
        const double seconds = lineSeconds (k, room, reverbType);
        lengths[static_cast<size_t> (k)].setTargetValue (static_cast<float> (seconds * sampleRate));
        // Each line loses in one pass its share of 60 dB, so long and short lines die away
        // together. A 0.1 s line with a 2 s decay gets 0.001^0.05, about 0.71.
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

void ReverbStage::skip (int numSamples, bool advanceLines) noexcept
{
    for (auto& s : lengths)
        s.skip (numSamples);
    for (auto& s : gains)
        s.skip (numSamples);
    // The glides have already moved on at this point; only the line positions are optional.
    if (!advanceLines)
        return;
    for (auto& line : preDelayLines)
        line.advance (numSamples);
    for (auto& line : diffusers)
        line.advance (numSamples);
    for (auto& line : network)
        line.advance (numSamples);
}

void ReverbStage::process (float* left, float* right, int numSamples, const ParameterPlane& plane) noexcept
{
    const float* mixRow = plane.row (rowOf<params::reverb>);
    const float* preDelayRow = plane.row (rowOf<params::preDelay>);
    const float* dampingRow = plane.row (rowOf<params::damping>);
    const float* widthRow = plane.row (rowOf<params::reverbWidth>);
    const float* lowRow = plane.row (rowOf<params::reverbLow>);
    const float* highRow = plane.row (rowOf<params::reverbHigh>);
    const float* on = plane.row (ParameterPlane::switchRow + 5);
    const float* character = plane.row (ParameterPlane::reverbCharacterRow);
    const float msToSamples = static_cast<float> (sampleRate / 1000.0);

    // Checked once per call: when nothing glides, the values fetched below hold for every sample
    // and the per-sample stepping is skipped.
    bool gliding = false;
    for (int k = 0; k < numLines; ++k)
        gliding =
            gliding || lengths[static_cast<size_t> (k)].isSmoothing() || gains[static_cast<size_t> (k)].isSmoothing();

    std::array<float, numLines> n{}, g{};
    for (size_t k = 0; k < numLines; ++k)
    {
        n[k] = lengths[k].getCurrentValue();
        g[k] = gains[k].getCurrentValue();
    }

    for (int i = 0; i < numSamples; ++i)
    {
        if (gliding)
            for (size_t k = 0; k < numLines; ++k)
            {
                n[k] = lengths[k].getNextValue();
                g[k] = gains[k].getNextValue();
            }

        const float mix = mixRow[i] * 0.01f * on[i];
        const float l = left[i];
        const float r = right[i];

        const float p = preDelayRow[i] * msToSamples;
        float pL = l, pR = r;
        if (p >= 1.0f)
        {
            pL = preDelayLines[0].read (p);
            pR = preDelayLines[1].read (p);
        }
        // The lines are fed even when the pre-delay is under one sample and bypassed, so their
        // history is ready when it rises.
        preDelayLines[0].write (l);
        preDelayLines[1].write (r);

        const float dL = allPass (diffusers[1], diffuserDelay[1], allPass (diffusers[0], diffuserDelay[0], pL));
        const float dR = allPass (diffusers[3], diffuserDelay[3], allPass (diffusers[2], diffuserDelay[2], pR));

        const float ch = character[i];
        // The diffused share rises from 0.25 at character 0 to 0.75 at 1 and 1.0 at 2, with no
        // jump where the two slopes meet.
        const float a = ch <= 1.0f ? 0.25f + 0.5f * ch : 0.75f + 0.25f * (ch - 1.0f);
        const float inL = pL + (dL - pL) * a;
        const float inR = pR + (dR - pR) * a;

        const float damp = dampingRow[i];
        std::array<float, numLines> o;
        float sum = 0.0f;
        for (size_t k = 0; k < numLines; ++k)
        {
            o[k] = dsp_helpers::lowPass (dampingState[k], network[k].read (n[k]), damp);
            sum += o[k];
        }
        // A quarter of the sum minus each line's own output is an energy-preserving mix for eight
        // lines: a lone 1 becomes -0.75 in its own line and 0.25 in the seven others, whose
        // squares again add up to 1. Loss therefore comes from the gains and damping. All outputs
        // must be read before the first write, as each line receives the full sum.
        const float quarter = sum * 0.25f;
        for (size_t k = 0; k < numLines; ++k)
            network[k].write ((quarter - o[k]) * g[k] + networkInput * ((k & 1) == 0 ? inL : inR));

        // Left is taken from even lines and right from odd ones, matching how the inputs were fed
        // in.
        const float wL = (o[0] + o[2] - o[4] + o[6]) * 0.5f;
        const float wR = (o[1] - o[3] + o[5] + o[7]) * 0.5f;
        const float hL = dsp_helpers::lowPass (highCutState[0], wL, highRow[i]);
        const float hR = dsp_helpers::lowPass (highCutState[1], wR, highRow[i]);
        // Subtracting the low-passed signal from itself leaves the highs, which makes the low cut.
        const float cutL = hL - dsp_helpers::lowPass (lowCutState[0], hL, lowRow[i]);
        const float cutR = hR - dsp_helpers::lowPass (lowCutState[1], hR, lowRow[i]);

        const float mid = (cutL + cutR) * 0.5f;
        // Width 0 gives mono and 100 restores cutL and cutR unchanged.
        const float side = widthRow[i] * 0.01f * (cutL - cutR) * 0.5f;
        left[i] = l + (mid + side - l) * mix;
        right[i] = r + (mid - side - r) * mix;
    }
}
} // namespace corvella::frozen
