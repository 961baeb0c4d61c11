/*
 * Pushes plain sample vectors through an EffectsChain and measures what comes back. Generated
 * signals travel as Stereo into run or runWith, which copy them block by block through a JUCE
 * buffer and collect the output at the same positions; the measuring helpers then work on one
 * channel's vector. The caller prepares the chain first. Its state carries over between calls, so
 * a second run continues where the first one ended unless the chain is reset.
 */
#pragma once

#include "effects/EffectSnapshot.h"
#include "effects/EffectsChain.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

namespace corvella::effects_test
{
using namespace effect_params;

/** Two channels of audio as plain vectors. */
struct Stereo
{
    // Both vectors must keep the same length: size() looks at the left one only, and runWith uses
    // it to index the right one too.
    std::vector<float> left, right;

    explicit Stereo (size_t length = 0)
        : left (length, 0.0f)
        , right (length, 0.0f)
    {
    }
    size_t size() const { return left.size(); }
};

/** Every effect mixed out (fx dry/wet at 100 %), the limiter off: the chain is then a delayed DC blocker. */
inline EffectSnapshot neutralSnapshot()
{
    EffectSnapshot s;
    for (int row : {rowOf<params::toneMix>, rowOf<params::compress>, rowOf<params::driveMix>, rowOf<params::chorus>,
                    rowOf<params::delay>, rowOf<params::reverb>})
        s.values[static_cast<size_t> (row)] = 0.0f;
    s.enabled[indexOf (Effect::output)] = false;
    return s;
}

/** Runs `in` through `chain` in blocks of `blockSize`, giving it `settingAt (position)` before every block. */
template<class SettingAt>
Stereo runWith (EffectsChain& chain, const Stereo& in, SettingAt settingAt, int blockSize = 512)
{
    // The copy only provides the length; every sample is overwritten below. blockSize must be
    // positive, since zero would never move the position on.
    Stereo out = in;
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (size_t pos = 0; pos < in.size(); pos += static_cast<size_t> (blockSize))
    {
        // The last block holds what is left: 1200 samples in blocks of 512 run as 512, 512 and
        // 176.
        const int n = static_cast<int> (std::min (in.size() - pos, static_cast<size_t> (blockSize)));
        for (int i = 0; i < n; ++i)
        {
            buffer.setSample (0, i, in.left[pos + static_cast<size_t> (i)]);
            buffer.setSample (1, i, in.right[pos + static_cast<size_t> (i)]);
        }
        chain.setParameters (settingAt (pos));
        chain.process (buffer, 0, n);
        for (int i = 0; i < n; ++i)
        {
            out.left[pos + static_cast<size_t> (i)] = buffer.getSample (0, i);
            out.right[pos + static_cast<size_t> (i)] = buffer.getSample (1, i);
        }
    }
    return out;
}

/** Runs `in` through `chain` in blocks of `blockSize`, giving it `snapshot` before every block. */
inline Stereo run (EffectsChain& chain, const Stereo& in, const EffectSnapshot& snapshot, int blockSize = 512)
{
    return runWith (
        chain, in, [&snapshot] (size_t) -> const EffectSnapshot& { return snapshot; }, blockSize);
}

// One non-zero sample per channel; `at` must be below length, as it is not checked.
inline Stereo impulse (size_t length, float leftValue = 1.0f, float rightValue = 1.0f, size_t at = 0)
{
    Stereo s (length);
    s.left[at] = leftValue;
    s.right[at] = rightValue;
    return s;
}

inline Stereo sine (size_t length, double frequency, double sampleRate, float amplitude)
{
    Stereo s (length);
    for (size_t i = 0; i < length; ++i)
        s.left[i] = s.right[i] =
            amplitude *
            static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate));
    return s;
}

/** Amplitude of the `frequency` component of x[from, from + count), by a single-bin DFT. */
inline double toneAmplitude (const std::vector<float>& x, size_t from, size_t count, double frequency,
                             double sampleRate)
{
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        // The phase counts from the start of x, not from `from`. Choose count to span whole
        // periods, otherwise the partial period skews the result.
        const double phase = 2.0 * juce::MathConstants<double>::pi * frequency * (from + i) / sampleRate;
        re += x[from + i] * std::cos (phase);
        im += x[from + i] * std::sin (phase);
    }
    // A sine of amplitude A that fills whole periods sums to A * count / 2, hence the factor 2 /
    // count: 0.5 over 48000 samples sums to 12000, and 2 * 12000 / 48000 = 0.5.
    return 2.0 * std::sqrt (re * re + im * im) / static_cast<double> (count);
}

// An empty range gives 0. A NaN sample does not raise the peak, because std::max keeps its first
// argument when the comparison is false, so check for finite samples separately.
inline double peakOf (const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    double peak = 0.0;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        peak = std::max (peak, static_cast<double> (std::abs (x[i])));
    return peak;
}

// Of equal peaks the first wins. An empty range returns `from` itself, which may lie outside x.
inline size_t indexOfPeak (const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    size_t best = from;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        if (std::abs (x[i]) > std::abs (x[best]))
            best = i;
    return best;
}

inline double toDb (double gain)
{
    // The floor turns a gain of zero into -240 dB instead of minus infinity.
    return 20.0 * std::log10 (std::max (gain, 1.0e-12));
}
} // namespace corvella::effects_test
