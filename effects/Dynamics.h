#pragma once

#include "effects/DspHelpers.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace corvella::dsp_helpers
{
/** A feed-forward peak compressor: a peak follower with attack and release, and above the threshold a gain
    of (level / threshold)^(1 / ratio - 1). Two channels. The arithmetic is JUCE's compressor's, sample for
    sample except for the gain's power, worked out within 2e-6 for a block at a time.
    Audio thread, except `prepare`. */
class PeakCompressor
{
public:
    void prepare (double sampleRate) noexcept
    {
        expFactor = -2.0 * 3.14159265358979323846 * 1000.0 / sampleRate;
        update();
        reset();
    }
    void reset() noexcept { level[0] = level[1] = 0.0f; }

    /** Threshold dB, ratio (at least 1), attack and release ms. */
    void set (float thresholdDecibels, float newRatio, float attackMs, float releaseMs) noexcept
    {
        thresholdDb = thresholdDecibels;
        ratio = newRatio;
        attack = attackMs;
        release = releaseMs;
        update();
    }

    /** Compresses `numSamples` of one channel from `in` into `out` (which may be `in`); `scratch` holds as
        many floats. */
    void process (int channel, const float* in, float* out, float* scratch, int numSamples) noexcept
    {
        // The level follows sample by sample; the gains are worked out afterwards, all at once.
        float y = level[channel];
        for (int i = 0; i < numSamples; ++i)
        {
            const float a = std::abs (in[i]);
            y = a + (a > y ? attackCoefficient : releaseCoefficient) * (y - a);
            scratch[i] = y * thresholdInverse;
        }
        level[channel] = y;
        bool over = false;
        for (int i = 0; i < numSamples; ++i)
        {
            over = over || scratch[i] > 1.0f;
            scratch[i] = std::max (scratch[i], 1.0f); // at or below the threshold the gain is 1
        }
        if (!over)
        {
            std::copy (in, in + numSamples, out);
            return;
        }
        fastGainPower (scratch, ratioInverse - 1.0f, scratch, numSamples);
        for (int i = 0; i < numSamples; ++i)
            out[i] = scratch[i] * in[i];
    }

private:
    float coefficientFor (float ms) const noexcept
    {
        return ms < 1.0e-3f ? 0.0f : static_cast<float> (std::exp (expFactor / ms));
    }
    void update() noexcept
    {
        threshold = thresholdDb > -200.0f ? std::pow (10.0f, thresholdDb * 0.05f) : 0.0f;
        thresholdInverse = 1.0f / threshold;
        ratioInverse = 1.0f / ratio;
        attackCoefficient = coefficientFor (attack);
        releaseCoefficient = coefficientFor (release);
    }

    double expFactor = 0.0;
    float thresholdDb = 0.0f, ratio = 1.0f, attack = 1.0f, release = 100.0f;
    float threshold = 1.0f, thresholdInverse = 1.0f, ratioInverse = 1.0f;
    float attackCoefficient = 0.0f, releaseCoefficient = 0.0f;
    float level[2]{};
};

/** A peak limiter: a gentle 4:1 compressor at -10 dB, a 1000:1 one at the ceiling, and make-up back to full
    scale, held inside +-1. Two channels, processed in place, with the arithmetic of JUCE's limiter but for
    the compressors' gain powers. Audio thread, except `prepare`. */
class PeakLimiter
{
public:
    void prepare (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        first.prepare (sampleRate);
        second.prepare (sampleRate);
        update();
        reset();
    }
    void reset() noexcept
    {
        first.reset();
        second.reset();
        outputVolume.reset (sampleRate, 0.001);
    }

    /** Ceiling in dB and release in ms. */
    void set (float ceilingDecibels, float releaseMs) noexcept
    {
        ceiling = ceilingDecibels;
        release = releaseMs;
        update();
    }

    /** Limits `numSamples` of both channels in place; `scratch` holds as many floats. */
    void process (float* const* channels, float* scratch, int numSamples) noexcept
    {
        for (auto* compressor : {&first, &second})
            for (int c = 0; c < 2; ++c)
                compressor->process (c, channels[c], channels[c], scratch, numSamples);

        if (!outputVolume.isSmoothing())
        {
            const float gain = outputVolume.getTargetValue();
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < numSamples; ++i)
                    channels[c][i] *= gain;
        }
        else
            for (int i = 0; i < numSamples; ++i)
            {
                const float gain = outputVolume.getNextValue();
                channels[0][i] *= gain;
                channels[1][i] *= gain;
            }

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < numSamples; ++i)
                channels[c][i] = std::max (std::min (channels[c][i], 1.0f), -1.0f);
    }

private:
    void update() noexcept
    {
        first.set (-10.0f, 4.0f, 2.0f, 200.0f);
        second.set (ceiling, 1000.0f, 0.001f, release);
        const float ratioInverse = 1.0f / 4.0f;
        float gain = static_cast<float> (std::pow (10.0, 10.0 * (1.0 - ratioInverse) / 40.0));
        gain *= juce::Decibels::decibelsToGain (-ceiling, -100.0f);
        outputVolume.setTargetValue (gain);
    }

    double sampleRate = 44100.0;
    float ceiling = -10.0f, release = 100.0f;
    PeakCompressor first, second;
    juce::SmoothedValue<float> outputVolume;
};
} // namespace corvella::dsp_helpers
