// The chain's exact output for a few fixed settings at three rates. Any change to the arithmetic shows here;
// when one is meant, run the suite with CORVELLA_PRINT_GOLDEN=1 to print the new checksums and paste them in.
#include "EffectsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>

using namespace corvella;
using namespace corvella::effects_test;

namespace
{
// One render to reproduce: the sample rate, the setting passed to goldenSetting() and the checksum
// its output must have. The field order matches the line printed by the test, so a printed line
// can be pasted as an initialiser.
struct GoldenCase
{
    const char* name;
    double sampleRate;
    int setting;
    std::uint64_t checksum;
};

EffectSnapshot goldenSetting (int setting)
{
    EffectSnapshot s;
    s.values[rowOf<params::driveMix>] = 60.0f;
    s.values[rowOf<params::chorus>] = 45.0f;
    s.values[rowOf<params::delay>] = 35.0f;
    s.values[rowOf<params::feedback>] = 55.0f;
    s.values[rowOf<params::reverb>] = 40.0f;
    s.values[rowOf<params::compress>] = 70.0f;
    // Setting 1 is laid over the values above, for example feedback 85 in place of 55. Any other
    // number leaves the base setting as it is.
    if (setting == 1)
    {
        // Everything at its heaviest: every mix full, phaser, hall, long decay, fuzz with asymmetry.
        for (int row : {rowOf<params::toneMix>, rowOf<params::compress>, rowOf<params::driveMix>, rowOf<params::chorus>,
                        rowOf<params::delay>, rowOf<params::reverb>})
            s.values[static_cast<size_t> (row)] = 100.0f;
        s.values[rowOf<params::driveGain>] = 30.0f;
        s.values[rowOf<params::driveBias>] = 60.0f;
        s.values[rowOf<params::reverbDecay>] = 12.0f;
        s.values[rowOf<params::room>] = 100.0f;
        s.values[rowOf<params::feedback>] = 85.0f;
        s.values[rowOf<params::crossfeed>] = 70.0f;
        s.values[rowOf<params::modFeedback>] = 60.0f;
        s.driveType = 2;
        s.modType = 2;
        s.reverbType = 1;
    }
    return s;
}

/** Changes made while the render runs: characters glide, switches fade, times move, the tempo syncs. */
EffectSnapshot movedSetting (EffectSnapshot s, int step)
{
    // s is a copy of the base setting, so moves do not pile up: each step undoes the one before
    // it. Two seconds hold steps 0 to 7, and each case comes up twice.
    switch (step % 4)
    {
        case 0: s.driveType = (s.driveType + 1) % 3; break;
        case 1:
            s.modType = (s.modType + 2) % 3;
            // Reached at steps 1 and 5, which switch off effects 1 and 5. The following step
            // starts from the base again and so fades them back in.
            s.enabled[static_cast<size_t> (step % effect_params::numEffects)] = false;
            break;
        case 2:
            s.values[rowOf<params::delayTime>] = 180.0f;
            s.values[rowOf<params::room>] = 20.0f;
            s.reverbType = (s.reverbType + 1) % 3;
            break;
        default:
            s.delaySync = 3;
            s.tempo = 132.0;
            break;
    }
    return s;
}

/** 64-bit FNV-1a over the bit patterns of both channels, interleaved. */
std::uint64_t checksumOf (const Stereo& x)
{
    std::uint64_t h = 1469598103934665603ull;
    auto add = [&h] (float v)
    {
        std::uint32_t bits = 0;
        // Copying the bits makes the checksum stricter than comparing floats: even 0.0 and -0.0
        // give different results.
        std::memcpy (&bits, &v, sizeof bits);
        for (int b = 0; b < 4; ++b)
        {
            // Bytes are taken lowest first by shifting, so the result does not depend on the byte
            // order of the machine.
            h ^= (bits >> (8 * b)) & 0xffu;
            h *= 1099511628211ull;
        }
    };
    for (size_t i = 0; i < x.size(); ++i)
    {
        add (x.left[i]);
        add (x.right[i]);
    }
    return h;
}

/** Two seconds: a decaying chord with noise, half a second of exact silence, then clicks, in uneven blocks,
    with the setting moved every quarter second. */
Stereo renderGolden (double sampleRate, int setting)
{
    const auto length = static_cast<size_t> (2.0 * sampleRate);
    Stereo in (length);
    // The seed and the order of the draws, left before right for each sample, are part of the
    // input. An extra or swapped draw changes the noise and with it the checksums.
    std::mt19937 random (29);
    std::uniform_real_distribution<float> noise (-0.1f, 0.1f);
    for (size_t i = 0; i < length; ++i)
    {
        const double t = static_cast<double> (i) / sampleRate;
        if (t < 0.9)
        {
            const double env = std::exp (-4.0 * t);
            const double v = env * (0.4 * std::sin (2 * M_PI * 110.0 * t) + 0.3 * std::sin (2 * M_PI * 164.8 * t) +
                                    0.2 * std::sin (2 * M_PI * 246.9 * t));
            in.left[i] = static_cast<float> (v) + static_cast<float> (env) * noise (random);
            in.right[i] = static_cast<float> (0.8 * v) + static_cast<float> (env) * noise (random);
        }
        else if (t >= 1.4 && i % 2000 == 0)
        {
            // Clicks are spaced in samples, not in time: 2000 samples are about 42 ms at 48 kHz
            // and 21 ms at 96 kHz. The channels differ in sign and size, so mid and side both get
            // a signal.
            in.left[i] = 0.9f;
            in.right[i] = -0.7f;
        }
    }

    const auto base = goldenSetting (setting);
    EffectsChain chain;
    chain.prepare (sampleRate, 512, base);

    Stereo out = in;
    juce::AudioBuffer<float> buffer (2, 700);
    // The 700-sample block is longer than the 512 given to prepare(), so the render also passes
    // through the chain's own chunking. The buffer above is sized for this largest block.
    static constexpr int blockSizes[]{97, 512, 33, 700, 256};
    const auto quarter = static_cast<size_t> (sampleRate / 4.0);
    size_t pos = 0;
    for (int b = 0; pos < length; ++b)
    {
        const auto n = std::min (length - pos, static_cast<size_t> (blockSizes[b % 5]));
        for (size_t i = 0; i < n; ++i)
        {
            buffer.setSample (0, static_cast<int> (i), in.left[pos + i]);
            buffer.setSample (1, static_cast<int> (i), in.right[pos + i]);
        }
        // The step follows from the block's first sample, so a move waits for the next block. At
        // 48 kHz a quarter is 12000 samples: the block starting at 11828 still uses step 0, and
        // step 1 begins with the one at 12528. Changing the block sizes therefore changes the
        // checksums.
        chain.setParameters (movedSetting (base, static_cast<int> (pos / quarter)));
        chain.process (buffer, 0, static_cast<int> (n));
        for (size_t i = 0; i < n; ++i)
        {
            out.left[pos + i] = buffer.getSample (0, static_cast<int> (i));
            out.right[pos + i] = buffer.getSample (1, static_cast<int> (i));
        }
        pos += n;
    }
    return out;
}

class EffectsGolden : public testing::TestWithParam<GoldenCase>
{
};
} // namespace

TEST_P (EffectsGolden, RenderMatchesItsChecksum)
{
    const auto& c = GetParam();
    const auto out = renderGolden (c.sampleRate, c.setting);
    const auto checksum = checksumOf (out);
    // Any value of the variable turns printing on, even 0. The comparison below still runs, so
    // changed output fails until the new checksums are pasted in.
    if (std::getenv ("CORVELLA_PRINT_GOLDEN") != nullptr)
        std::printf ("    {\"%s\", %.0f, %d, 0x%016llxull},\n", c.name, c.sampleRate, c.setting,
                     static_cast<unsigned long long> (checksum));
    EXPECT_EQ (checksum, c.checksum) << "output changed: 0x" << std::hex << checksum;
}

// Each rate has its own checksum because both the input and the chain's arithmetic depend on it.
// The names also become test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P (Cases, EffectsGolden,
                          testing::Values (GoldenCase{"Default44k", 44100, 0, 0x3446b3d44c6234c4ull},
                                           GoldenCase{"Default48k", 48000, 0, 0x184cbff32b47490aull},
                                           GoldenCase{"Default96k", 96000, 0, 0x0b5c4c386a5c9d3bull},
                                           GoldenCase{"Heaviest44k", 44100, 1, 0x4a6cfc457c54fbb3ull},
                                           GoldenCase{"Heaviest48k", 48000, 1, 0xb1569ef96d2f2cfcull},
                                           GoldenCase{"Heaviest96k", 96000, 1, 0x216c0b8435b9b965ull}),
                          [] (const testing::TestParamInfo<GoldenCase>& row) { return std::string (row.param.name); });
