/*
 * Drives an EffectsChain with extreme settings and signals and checks coarse properties of what
 * comes out: finite samples, a bounded level, decay once the input stops, and recovery after a
 * reset. The random-jump test feeds blocks by hand so that it can draw a new snapshot and
 * sometimes reset between them; the other tests go through run, which hands over one unchanging
 * snapshot before every block. Generators have fixed seeds, so a failure comes back on the next
 * run with the same standard library.
 */
#include "EffectsTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace corvella;
using namespace corvella::effects_test;

namespace
{
// The generator comes in by reference and moves on with every draw, so successive calls give
// different snapshots. Adding, removing or reordering a draw changes everything a test sees after
// it.
EffectSnapshot randomSnapshot (std::mt19937& random)
{
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    EffectSnapshot s;
    // Row r of the table supplies the limits for values[r], so both must keep the same order and
    // the table must be at least as long.
    const auto& rows = table();
    for (size_t r = 0; r < s.values.size(); ++r)
    {
        // This draw picks the region: about 30 % land on the minimum, 30 % on the maximum, and the
        // rest take a second draw inside the range. For example u = 0.8 gives v = 1, the row's
        // maximum.
        const float u = unit (random);
        // Mostly corners: where feedback and resonance live.
        const float v = u < 0.3f ? 0.0f : (u > 0.7f ? 1.0f : unit (random));
        s.values[r] = rows[r].minimum + v * (rows[r].maximum - rows[r].minimum);
    }
    // Each effect is on in about four snapshots of five. The output effect is switched off at
    // times too, so the level bound in the test has to hold without it.
    for (auto& on : s.enabled)
        on = unit (random) > 0.2f;
    s.driveType = static_cast<int> (random() % 3);
    s.modType = static_cast<int> (random() % 3);
    s.reverbType = static_cast<int> (random() % 3);
    s.delaySync = static_cast<int> (random() % 7);
    s.tempo = 20.0 + 300.0 * unit (random);
    return s;
}

/** Loud, varied input: noise bursts, low sines, clicks and silence. */
float inputSample (std::mt19937& random, size_t i, double sampleRate)
{
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const auto second = static_cast<size_t> (sampleRate);
    // Each quarter second has its own kind of signal, repeating every second. At 44100 Hz a
    // quarter is 11025 samples: noise from 0, the sine from 11025, clicks from 22050, silence from
    // 33075, and noise again at 44100. Rates below 4 Hz would make the divisor zero.
    switch ((i / (second / 4)) % 4)
    {
        case 0: return 1.5f * noise (random);
        // Peaks at twice full scale, so the chain must bring the level down itself to meet the
        // bound.
        case 1: return 2.0f * static_cast<float> (std::sin (2.0 * M_PI * 55.0 * i / sampleRate));
        case 2: return i % 997 == 0 ? 1.0f : 0.0f;
        default: return 0.0f;
    }
}

struct StressCase
{
    double sampleRate;
    int blockSize;
};

class EffectsStress : public testing::TestWithParam<StressCase>
{
};

TEST_P (EffectsStress, RandomJumpsEveryBlockStayFiniteAndBounded)
{
    const auto& c = GetParam();
    // The seed depends on the case, 44100 + 512 = 44612 for the first one, so the cases follow
    // different random sequences.
    std::mt19937 random (static_cast<unsigned> (c.sampleRate) + static_cast<unsigned> (c.blockSize));
    EffectsChain chain;
    chain.prepare (c.sampleRate, c.blockSize, randomSnapshot (random));

    const auto total = static_cast<size_t> (c.sampleRate * 30.0);
    juce::AudioBuffer<float> buffer (2, c.blockSize);
    size_t bad = 0;
    // Blocks are never cut short, so the last one may run past total: 1323000 samples at 44100 Hz
    // take 2584 blocks of 512, which is 1323008 samples.
    for (size_t pos = 0; pos < total; pos += static_cast<size_t> (c.blockSize))
    {
        chain.setParameters (randomSnapshot (random));
        // Resets the chain once in 500 blocks on average, between the new parameters and the
        // audio, so the restart happens under settings that have just jumped.
        if (random() % 500 == 0)
            chain.reset();
        for (int i = 0; i < c.blockSize; ++i)
        {
            const float x = inputSample (random, pos + static_cast<size_t> (i), c.sampleRate);
            buffer.setSample (0, i, x);
            // The right channel is an inverted, quieter copy, so the two sides are never
            // interchangeable while there is signal: x = 1 gives 1 and -0.7.
            buffer.setSample (1, i, -0.7f * x);
        }
        chain.process (buffer, 0, c.blockSize);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.blockSize; ++i)
            {
                const float y = buffer.getSample (ch, i);
                // The finite check is needed beside the bound because comparing NaN with a number
                // is false, so a NaN would slip past the second test. Counting keeps a bad run to
                // one failure message instead of millions.
                if (!std::isfinite (y) || std::abs (y) > 0.999999f)
                    ++bad;
            }
    }
    EXPECT_EQ (bad, 0u);
}

// The test name comes from the rate alone, so two cases with the same rate would clash; add the
// block size to the name before adding one.
INSTANTIATE_TEST_SUITE_P (Rates, EffectsStress,
                          testing::Values (StressCase{44100.0, 512}, StressCase{48000.0, 128},
                                           StressCase{96000.0, 1024}, StressCase{192000.0, 2048}),
                          [] (const auto& row) { return std::to_string (static_cast<int> (row.param.sampleRate)); });

class EffectsFeedbackCorner : public testing::TestWithParam<double>
{
};

TEST_P (EffectsFeedbackCorner, MaximumFeedbackAndMixDieAwayAfterTheInputStops)
{
    const double sr = GetParam();
    for (int modType = 0; modType < 3; ++modType)
        for (float colour : {0.0f, 100.0f})
        {
            const float modFb = modType == 1 ? -90.0f : 90.0f;
            // Rows that are not set below keep the snapshot's defaults.
            EffectSnapshot s;
            for (int row : {rowOf<params::toneMix>, rowOf<params::compress>, rowOf<params::driveMix>,
                            rowOf<params::chorus>, rowOf<params::delay>, rowOf<params::reverb>, rowOf<params::fxMix>})
                s.values[static_cast<size_t> (row)] = 100.0f;
            s.values[rowOf<params::feedback>] = 85.0f;
            s.values[rowOf<params::delayColour>] = colour;
            s.values[rowOf<params::delayLow>] = 20.0f;
            s.values[rowOf<params::delayHigh>] = 20000.0f;
            s.values[rowOf<params::crossfeed>] = 100.0f;
            s.values[rowOf<params::delayTime>] = 40.0f;
            s.values[rowOf<params::modFeedback>] = modFb;
            s.values[rowOf<params::reverbDecay>] = 12.0f;
            s.values[rowOf<params::room>] = 100.0f;
            s.values[rowOf<params::damping>] = 0.0f;
            s.values[rowOf<params::reverbHigh>] = 20000.0f;
            s.values[rowOf<params::reverbLow>] = 20.0f;
            s.values[rowOf<params::driveGain>] = 36.0f;
            s.values[rowOf<params::compMakeup>] = 24.0f;
            s.values[rowOf<params::output>] = 6.0f;
            s.modType = modType;
            s.reverbType = 1;
            // With the output effect off, its limiting cannot flatten the burst and so distort the
            // comparison of early and late levels.
            s.enabled[indexOf (Effect::output)] = false;

            EffectsChain chain;
            chain.prepare (sr, 512, s);
            std::mt19937 random (3);
            std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
            const auto second = static_cast<size_t> (sr);
            // Eight seconds that start out as zeros; only the first second is filled with noise,
            // so seven seconds of silence follow.
            Stereo in (second * 8);
            for (size_t i = 0; i < second; ++i)
            {
                in.left[i] = noise (random);
                in.right[i] = noise (random);
            }
            const auto out = run (chain, in, s);
            double early = 0.0, late = 0.0;
            for (size_t i = 0; i < second; ++i)
            {
                // Early covers the first second and late the last, from 7 s to 8 s. Both sum the
                // same number of samples, so the root of their ratio is an RMS ratio: late / early
                // = 0.01 gives 0.1, which is -20 dB.
                early += out.left[i] * out.left[i];
                late += out.left[out.size() - 1 - i] * out.left[out.size() - 1 - i];
            }
            SCOPED_TRACE (testing::Message() << "mod " << modType << " colour " << colour << " mod fb " << modFb);
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << i;
            // 7 s after the input, a 12 s reverb and 85 % echoes have fallen well below the burst.
            EXPECT_LT (toDb (std::sqrt (late / early)), -20.0);
        }
}

INSTANTIATE_TEST_SUITE_P (Rates, EffectsFeedbackCorner, testing::Values (44100.0, 48000.0, 96000.0, 192000.0),
                          [] (const auto& row) { return std::to_string (static_cast<int> (row.param)); });

TEST (EffectsStress, NonFiniteInputAndParametersAreContained)
{
    EffectsChain chain;
    EffectSnapshot s;
    s.values[rowOf<params::delay>] = 50.0f;
    s.values[rowOf<params::reverb>] = 50.0f;
    // The chain is prepared with valid settings, so the broken ones first reach it through
    // setParameters inside run.
    chain.prepare (48000.0, 256, s);

    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto broken = s;
    broken.values[rowOf<params::feedback>] = nan;
    broken.values[rowOf<params::reverbDecay>] = inf;
    broken.values[rowOf<params::delayTime>] = -inf;
    // Finite but enormous, so a check for NaN and infinity alone would let it through; the same
    // goes for the 1.0e30 input sample below, whose square already overflows a float.
    broken.values[rowOf<params::modRate>] = 1.0e30f;
    broken.tempo = nan;
    broken.delaySync = -3;
    broken.driveType = 17;
    broken.reverbType = -1;

    Stereo in = sine (48000, 330.0, 48000.0, 0.5f);
    // A hundred samples alternate between infinity (even) and NaN (odd), on the left only; the
    // right gets its bad samples later, at 2000 and 2001.
    for (size_t i = 1000; i < 1100; ++i)
        in.left[i] = (i % 2) ? nan : inf;
    in.right[2000] = -inf;
    in.right[2001] = 1.0e30f;
    const auto out = run (chain, in, broken, 256);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << i;

    // After a stop the chain sounds as a fresh one does: nothing got stuck at NaN or at full scale.
    chain.reset();
    const auto clean = sine (24000, 330.0, 48000.0, 0.5f);
    const auto after = run (chain, clean, broken, 256);
    // Prepared directly with the broken settings, so prepare has to cope with them as well. Both
    // chains then run the same input and settings and differ only in their past.
    EffectsChain fresh;
    fresh.prepare (48000.0, 256, broken);
    const auto reference = run (fresh, clean, broken, 256);
    // Without this the comparison below would also pass if both chains were silent.
    EXPECT_GT (peakOf (reference.left), 0.1);
    EXPECT_NEAR (peakOf (after.left), peakOf (reference.left), 0.01);

    EXPECT_TRUE (std::isfinite (EffectsChain::tailLengthSeconds (broken)));
    EXPECT_GT (EffectsChain::tailLengthSeconds (broken), 0.0);
}

TEST (EffectsStress, OddPreparationsStillProcess)
{
    // Covers zero, negative and NaN rates and block sizes of zero, one and far above the usual.
    // The 333-sample blocks used below are larger than several of these prepared sizes, so process
    // is also given more than it was prepared for.
    for (auto [sr, block] : std::initializer_list<std::pair<double, int>>{
             {0.0, 512}, {-1.0, 64}, {std::nan (""), 64}, {22050.0, 0}, {8000.0, 1}, {384000.0, 100000}})
    {
        EffectsChain chain;
        chain.prepare (sr, block, EffectSnapshot{});
        EXPECT_GE (chain.getMaxBlockSize(), 1);
        EXPECT_GT (chain.getSampleRate(), 0.0);
        const auto out = run (chain, sine (20000, 100.0, 48000.0, 0.5f), EffectSnapshot{}, 333);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_TRUE (std::isfinite (out.left[i])) << sr << " " << block;
        EXPECT_GT (peakOf (out.left), 0.1) << sr << " " << block;
    }
}
} // namespace
