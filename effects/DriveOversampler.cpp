/*
 * Raises a stereo chunk to four times its rate and brings it back, through two 2x stages each way.
 * `up` fills `twice`, then `fourTimes`, and hands out the latter to be changed in place; `down`
 * reads those same buffers, so the calls belong in pairs with the same length, no longer than
 * `prepare` allowed for. Filter states carry over from chunk to chunk until `reset`.
 */
#include "effects/DriveOversampler.h"

#include "effects/DspHelpers.h"

#include <cmath>

namespace corvella
{
using dsp_helpers::Float4;

void DriveOversampler::Stage::design (float transitionWidth, float stopbandDb)
{
    const auto structure =
        juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth, stopbandDb);
    std::vector<float> direct, delayedPath;
    for (int i = 0; i < structure.directPath.size(); ++i)
        direct.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
    // The delayed branch's first element is its one-sample delay, which the polyphase split itself provides.
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        delayedPath.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

    const auto sections = std::max (direct.size(), delayedPath.size());
    coefficients.assign (sections, {});
    active.assign (sections, {});
    state.assign (sections, {});
    for (size_t s = 0; s < sections; ++s)
        for (size_t lane = 0; lane < 4; ++lane)
        {
            const auto& path = lane % 2 == 0 ? direct : delayedPath;
            coefficients[s][lane] = s < path.size() ? path[s] : 0.0f;
            // A zero coefficient alone would not switch a section off: with a = 0 it outputs its
            // stored state, which is the previous input, and so delays the lane by a sample. The
            // flag lets `sections` skip it.
            active[s][lane] = s < path.size() ? 1.0f : 0.0f;
        }
}

void DriveOversampler::Stage::clear() noexcept
{
    for (auto& s : state)
        s.fill (0.0f);
    delayed.fill (0.0f);
}

// Called once per chunk, after the sample loop: decaying states would otherwise linger as denormal
// numbers, which can be very slow to compute with.
void DriveOversampler::Stage::snapStates() noexcept
{
    for (auto& s : state)
        for (auto& v : s)
            juce::dsp::util::snapToZero (v);
}

Float4 DriveOversampler::Stage::sections (Float4 x) noexcept
{
    // Each lane through its branch's all-pass sections; a lane whose branch is a section short passes it by.
    const auto half = Float4::broadcast (0.5f);
    for (size_t s = 0; s < coefficients.size(); ++s)
    {
        const auto a = Float4::load (coefficients[s].data());
        const auto v = Float4::load (state[s].data());
        // A first-order all-pass with one state per lane. With a = 0.5 and v = 0, an input of 1
        // gives y = 0.5 and leaves v = 0.75, which comes out at the next step. The state is stored
        // before x is replaced, because it needs the section's input.
        const auto y = a * x + v;
        const auto on = Float4::load (active[s].data());
        Float4::ifGreater (on, half, x - a * y, v).store (state[s].data());
        x = Float4::ifGreater (on, half, y, x);
    }
    return x;
}

void DriveOversampler::Stage::up (const float* inL, const float* inR, float* outL, float* outR, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float lanes[4] = {inL[i], inL[i], inR[i], inR[i]};
        float out[4];
        sections (Float4::load (lanes)).store (out);
        // The direct branch supplies the even output samples and the delayed branch the odd ones,
        // so no zeros are inserted and no gain has to be made up.
        outL[2 * i] = out[0];
        outL[2 * i + 1] = out[1];
        outR[2 * i] = out[2];
        outR[2 * i + 1] = out[3];
    }
    snapStates();
}

void DriveOversampler::Stage::down (const float* inL, const float* inR, float* outL, float* outR, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float lanes[4] = {inL[2 * i], inL[2 * i + 1], inR[2 * i], inR[2 * i + 1]};
        float out[4];
        sections (Float4::load (lanes)).store (out);
        // The delayed branch counts one fast-rate sample late, so the direct output is averaged
        // with the delayed output of the previous pair. `delayed` carries that value across chunk
        // borders too.
        outL[i] = (delayed[0] + out[0]) * 0.5f;
        outR[i] = (delayed[1] + out[2]) * 0.5f;
        delayed[0] = out[1];
        delayed[1] = out[3];
    }
    snapStates();
}

DriveOversampler::DriveOversampler()
{
    // JUCE's maximum-quality settings for a two-stage polyphase IIR oversampler.
    for (size_t n = 0; n < 2; ++n)
    {
        // The stage next to the base rate gets half the transition width (0.05 up, 0.06 down), as
        // the signal there reaches closest to the band edge. The outer stage can be gentler, with
        // 0.10 and 0.12.
        const float narrower = n == 0 ? 0.5f : 1.0f;
        upStages[n].design (0.10f * narrower, -90.0f + 10.0f * static_cast<float> (n));
        downStages[n].design (0.12f * narrower, -75.0f + 10.0f * static_cast<float> (n));
    }

    // The filters' own delay, read from JUCE's oversampler with the same filters, then topped up to whole samples
    // by a Thiran fraction as JUCE does.
    juce::dsp::Oversampling<float> same (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    const float latency = same.getLatencyInSamples();
    // A latency of 3.2 needs 0.8 more and becomes 4. One of 3.7 needs 0.3, which is raised to 1.3
    // and makes 5, because a Thiran all-pass behaves badly at very short delays. A whole latency
    // yields 1 here and is set to 0, which makes `down` skip the delay.
    fractionalDelay = 1.0f - (latency - std::floor (latency));
    if (fractionalDelay == 1.0f)
        fractionalDelay = 0.0f;
    else if (fractionalDelay < 0.618f)
        fractionalDelay += 1.0f;
    wholeLatency = static_cast<int> (std::lround (latency + fractionalDelay));
}

void DriveOversampler::prepare (int maxBlockSize)
{
    for (size_t c = 0; c < 2; ++c)
    {
        twice[c].assign (static_cast<size_t> (maxBlockSize) * 2, 0.0f);
        fourTimes[c].assign (static_cast<size_t> (maxBlockSize) * factor, 0.0f);
    }
    fraction.prepare ({0.0, static_cast<juce::uint32> (maxBlockSize), 2});
    fraction.setDelay (fractionalDelay);
    reset();
}

void DriveOversampler::reset() noexcept
{
    for (auto* stages : {&upStages, &downStages})
        for (auto& stage : *stages)
            stage.clear();
    fraction.reset();
}

std::array<float*, 2> DriveOversampler::up (const float* left, const float* right, int numSamples) noexcept
{
    upStages[0].up (left, right, twice[0].data(), twice[1].data(), numSamples);
    upStages[1].up (twice[0].data(), twice[1].data(), fourTimes[0].data(), fourTimes[1].data(), 2 * numSamples);
    return {fourTimes[0].data(), fourTimes[1].data()};
}

void DriveOversampler::down (float* left, float* right, int numSamples) noexcept
{
    // Mirrors `up`, and the count passed is the output length: for 64 samples, stage 1 turns 256
    // into 128 and stage 0 turns those into 64.
    downStages[1].down (fourTimes[0].data(), fourTimes[1].data(), twice[0].data(), twice[1].data(), 2 * numSamples);
    downStages[0].down (twice[0].data(), twice[1].data(), left, right, numSamples);
    if (fractionalDelay > 0.0f)
    {
        float* channels[2] = {left, right};
        juce::dsp::AudioBlock<float> block (channels, 2, static_cast<size_t> (numSamples));
        fraction.process (juce::dsp::ProcessContextReplacing<float> (block));
    }
}
} // namespace corvella
