/*
 * Runs whole signals through the effects chain and checks latency, the dry path, block slicing,
 * silence, fades, the output stage, tail length and allocations. A typical test builds a snapshot,
 * prepares a chain with it, feeds a signal through run() and compares the result with a second
 * chain or with a value worked out by hand. A chain carries echoes, reverb and LFO position from
 * one call to the next, so comparisons use separate chains. Where slicing or leftover state is in
 * question the samples must match exactly; elsewhere a tolerance applies.
 */
#include "EffectsTestSupport.h"

#include <gtest/gtest.h>

#include "tests/support/AllocationGuard.h"

#include <random>

using namespace corvella;
using namespace corvella::effects_test;

namespace
{
constexpr double rate = 48000.0;

/** A guitar-like test signal: a decaying chord with a DC offset, so the DC blocker has work. */
Stereo testSignal (size_t length, double sampleRate = rate)
{
    Stereo s (length);
    for (size_t i = 0; i < length; ++i)
    {
        const double t = static_cast<double> (i) / sampleRate;
        const double env = std::exp (-3.0 * t);
        const double v = env * (0.3 * std::sin (2 * M_PI * 196.0 * t) + 0.2 * std::sin (2 * M_PI * 293.7 * t) +
                                0.1 * std::sin (2 * M_PI * 2349.0 * t));
        // The channels get different offsets, and the right one an extra steady 440 Hz tone, so
        // swapped or merged channels would show up in a comparison.
        s.left[i] = static_cast<float> (v + 0.05);
        s.right[i] = static_cast<float> (0.8 * v - 0.02 + 0.05 * std::sin (2 * M_PI * 440.0 * t));
    }
    return s;
}

/** The DC blocker alone, then a delay of `latency` samples. */
std::vector<float> dcBlockedAndDelayed (const std::vector<float>& x, int latency, double sampleRate = rate)
{
    // Pole of a one-pole high-pass with its corner at 5 Hz. At 48 kHz this is exp(-0.000654),
    // about 0.99935; a higher rate moves it closer to 1.
    const double r = std::exp (-2.0 * M_PI * 5.0 / sampleRate);
    std::vector<float> out (x.size(), 0.0f);
    double xp = 0.0, ep = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        // Input difference plus the decaying previous output: a constant input contributes only
        // its first step, which then shrinks by r per sample. The state stays in double so that
        // rounding does not eat into the 1e-5 tolerance of the callers.
        const double e = x[i] - xp + r * ep;
        xp = x[i];
        ep = e;
        // The first `latency` outputs stay zero, and samples that would land past the end are
        // dropped, so the result keeps the input's length.
        if (i + static_cast<size_t> (latency) < x.size())
            out[i + static_cast<size_t> (latency)] = static_cast<float> (e);
    }
    return out;
}

void expectClose (const std::vector<float>& a, const std::vector<float>& b, double tolerance, const char* what)
{
    // Stops before the loop, which indexes b by the size of a. An ASSERT leaves only this helper;
    // the calling test carries on.
    ASSERT_EQ (a.size(), b.size());
    double worst = 0.0;
    size_t where = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::abs (a[i] - b[i]) > worst)
        {
            worst = std::abs (a[i] - b[i]);
            where = i;
        }
    EXPECT_LE (worst, tolerance) << what << ": worst difference at sample " << where;
}

// Raises the mixes only: a default snapshot already has its switches on, so this is enough to make
// the effects audible. Tests that compare exact output rely on it to put echoes, reverb and
// modulation in play.
EffectSnapshot everythingOn()
{
    EffectSnapshot s;
    s.values[rowOf<params::driveMix>] = 60.0f;
    s.values[rowOf<params::chorus>] = 50.0f;
    s.values[rowOf<params::delay>] = 40.0f;
    s.values[rowOf<params::feedback>] = 60.0f;
    s.values[rowOf<params::reverb>] = 40.0f;
    s.values[rowOf<params::compress>] = 70.0f;
    return s;
}
} // namespace

TEST (EffectsChain, ReportsTheOversamplerLatencyAsTheDelayOfAnImpulse)
{
    for (double sr : {44100.0, 48000.0, 96000.0})
    {
        EffectsChain chain;
        chain.prepare (sr, 256, neutralSnapshot());
        // Without this check a chain that reported zero latency and added none would pass the peak
        // comparison too.
        ASSERT_GT (chain.latency(), 0) << sr;
        const auto out = run (chain, impulse (2048, 1.0f, 1.0f, 100), neutralSnapshot());
        // The impulse sits at sample 100, so its peak must come out exactly latency() samples
        // later on both channels. The DC blocker does not move it, because it passes the first
        // sample of a jump unchanged.
        EXPECT_EQ (indexOfPeak (out.left), 100u + static_cast<size_t> (chain.latency())) << sr;
        EXPECT_EQ (indexOfPeak (out.right), 100u + static_cast<size_t> (chain.latency())) << sr;
    }
}

TEST (EffectsChain, AllMixesAtZeroGiveTheDelayedDcBlockedInput)
{
    EffectsChain chain;
    chain.prepare (rate, 512, neutralSnapshot());
    const auto in = testSignal (24000);
    // Blocks of 333 divide neither 512 nor 24000, so the last block is a short one.
    const auto out = run (chain, in, neutralSnapshot(), 333);
    expectClose (out.left, dcBlockedAndDelayed (in.left, chain.latency()), 1.0e-5, "left");
    expectClose (out.right, dcBlockedAndDelayed (in.right, chain.latency()), 1.0e-5, "right");
}

TEST (EffectsChain, FxMixAtZeroGivesTheDryReferenceWhateverTheEffectsDo)
{
    auto s = everythingOn();
    s.values[rowOf<params::driveMix>] = 100.0f;
    s.values[rowOf<params::driveGain>] = 36.0f;
    s.values[rowOf<params::reverb>] = 100.0f;
    s.values[rowOf<params::fxMix>] = 0.0f;
    s.values[rowOf<params::output>] = -6.0f;
    // With the limiter off, only the DC blocker, the latency and the output gain are left to act
    // on the dry signal.
    s.enabled[indexOf (Effect::output)] = false;

    EffectsChain chain;
    chain.prepare (rate, 512, s);
    const auto in = testSignal (24000);
    const auto out = run (chain, in, s);
    // The output gain also applies to the dry path: -6 dB is 10^(-6/20), about 0.501, so a dry
    // sample of 0.4 is expected as roughly 0.2.
    auto expected = dcBlockedAndDelayed (in.left, chain.latency());
    for (auto& v : expected)
        v *= std::pow (10.0f, -6.0f / 20.0f);
    expectClose (out.left, expected, 1.0e-5, "left at -6 dB");
}

TEST (EffectsChain, LongBlocksAreCutIntoChunksOfTheBlockSize)
{
    // 3000 samples at once through a 512-sample chain must equal 5 x 512 + 440 fed by hand.
    const auto s = everythingOn();
    const auto in = testSignal (3000);

    // Two chains are needed because the first pass leaves echoes and reverb behind that would
    // colour a second one.
    EffectsChain whole, pieces;
    whole.prepare (rate, 512, s);
    pieces.prepare (rate, 512, s);

    juce::AudioBuffer<float> buffer (2, 3000);
    for (int i = 0; i < 3000; ++i)
    {
        buffer.setSample (0, i, in.left[static_cast<size_t> (i)]);
        buffer.setSample (1, i, in.right[static_cast<size_t> (i)]);
    }
    whole.setParameters (s);
    whole.process (buffer, 0, 3000);

    const auto byHand = run (pieces, in, s, 512);
    for (int i = 0; i < 3000; ++i)
    {
        // Exact equality is intended: cutting a long block must run the same arithmetic on the
        // same samples, not merely come close.
        ASSERT_EQ (buffer.getSample (0, i), byHand.left[static_cast<size_t> (i)]) << i;
        ASSERT_EQ (buffer.getSample (1, i), byHand.right[static_cast<size_t> (i)]) << i;
    }
}

TEST (EffectsChain, OutputDoesNotDependOnHowTheHostSlicesBlocks)
{
    const auto s = everythingOn();
    const auto in = testSignal (20000);
    EffectsChain a, b;
    a.prepare (rate, 1024, s);
    b.prepare (rate, 1024, s);
    const auto reference = run (a, in, s, 1024);

    // Odd slices, some of them a single sample, through the first-sample / length interface.
    juce::AudioBuffer<float> buffer (2, 20000);
    for (int i = 0; i < 20000; ++i)
    {
        buffer.setSample (0, i, in.left[static_cast<size_t> (i)]);
        buffer.setSample (1, i, in.right[static_cast<size_t> (i)]);
    }
    // The fixed seed gives the same slices on each run, so a failure can be repeated.
    std::mt19937 random (7);
    b.setParameters (s);
    for (int pos = 0; pos < 20000;)
    {
        // Lengths run from 1 to 700, below the prepared 1024, and the min() makes the last slice
        // end exactly at sample 20000.
        const int n = std::min (20000 - pos, static_cast<int> (random() % 700) + 1);
        b.process (buffer, pos, n);
        pos += n;
    }
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ (buffer.getSample (0, i), reference.left[static_cast<size_t> (i)]) << i;
}

TEST (EffectsChain, LeavesBuffersAloneWhenItCannotProcess)
{
    juce::AudioBuffer<float> mono (1, 64);
    for (int i = 0; i < 64; ++i)
        mono.setSample (0, i, 0.5f);

    EffectsChain unprepared;
    juce::AudioBuffer<float> stereo (2, 64);
    stereo.clear();
    // A single marked sample shows whether any of the calls below wrote to the buffer.
    stereo.setSample (0, 3, 0.7f);
    unprepared.process (stereo, 0, 64);
    EXPECT_EQ (stereo.getSample (0, 3), 0.7f);
    EXPECT_EQ (unprepared.getMaxBlockSize(), 0);
    EXPECT_DOUBLE_EQ (unprepared.getSampleRate(), 48000.0);

    EffectsChain chain;
    chain.prepare (rate, 64, EffectSnapshot{});
    // The chain is prepared here, so the missing second channel is the only reason for it to leave
    // the buffer alone.
    chain.process (mono, 0, 64);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (mono.getSample (0, i), 0.5f);

    // Empty and out-of-range ranges touch nothing.
    chain.process (stereo, 10, 0);
    chain.process (stereo, 64, 10);
    // Samples -50 to -11 lie wholly before the buffer, just as the call above starts at its very
    // end.
    chain.process (stereo, -50, 40);
    EXPECT_EQ (stereo.getSample (0, 3), 0.7f);
}

TEST (EffectsChain, SilenceAfterResetStaysExactlySilentUntilTheFirstSound)
{
    auto s = everythingOn();
    s.values[rowOf<params::driveBias>] = 80.0f; // an asymmetric shaper must not leak an offset into silence
    s.values[rowOf<params::driveMix>] = 100.0f;
    EffectsChain chain;
    chain.prepare (rate, 256, s);

    const auto silent = run (chain, Stereo (48000), s, 256);
    // Peaks cannot be negative, so the sum is zero only when both channels are exactly silent. One
    // second of silence gives a slow leak time to appear.
    EXPECT_EQ (peakOf (silent.left) + peakOf (silent.right), 0.0);

    // One sample of sound switches to full processing: the reverb and echoes ring on through their tail.
    Stereo click (48000);
    click.left[10] = 0.5f;
    // The click is on the left only, so the right channel can ring only through what the effects
    // carry across. Both are measured from half a second after the start.
    const auto ringing = run (chain, click, s, 256);
    EXPECT_GT (peakOf (ringing.left, 24000), 1.0e-4);
    EXPECT_GT (peakOf (ringing.right, 24000), 1.0e-4);

    // A reset cuts the tail at once.
    chain.reset();
    const auto after = run (chain, Stereo (4800), s, 256);
    EXPECT_EQ (peakOf (after.left) + peakOf (after.right), 0.0);
}

TEST (EffectsChain, TheLfoKeepsTurningThroughSilence)
{
    // After half a second of silence the chorus must sound as if its LFO had run all along: a chain that
    // saw the same half second as a sub-audible signal (so it never took the silent path) agrees closely.
    auto s = neutralSnapshot();
    s.values[rowOf<params::chorus>] = 100.0f;
    s.values[rowOf<params::modRate>] = 1.5f; // three quarters of a cycle in the lead-in
    s.values[rowOf<params::modDepth>] = 100.0f;
    s.values[rowOf<params::modFeedback>] = 0.0f;
    const auto tone = sine (24000, 440.0, rate, 0.5f);

    auto runAfter = [&] (float leadIn)
    {
        EffectsChain chain;
        chain.prepare (rate, 512, s);
        Stereo in (24000 + 24000);
        // Flipping the sign on each sample keeps the lead-in free of DC. At 1e-9 it is far below
        // hearing, yet it is not zero, which is what separates the two runs.
        for (size_t i = 0; i < 24000; ++i)
            in.left[i] = in.right[i] = leadIn * ((i % 2) ? 1.0f : -1.0f);
        std::copy (tone.left.begin(), tone.left.end(), in.left.begin() + 24000);
        std::copy (tone.right.begin(), tone.right.end(), in.right.begin() + 24000);
        return run (chain, in, s, 512);
    };
    const auto silentLead = runAfter (0.0f);
    const auto tinyLead = runAfter (1.0e-9f);
    // Plays the tone from sample 0, so its LFO starts at the initial phase. This is what
    // silentLead would sound like if the LFO stood still during the lead-in.
    const auto stoppedLfo = [&]
    {
        EffectsChain chain;
        chain.prepare (rate, 512, s);
        return run (chain, tone, s, 512);
    }();

    double differenceRunning = 0.0, differenceStopped = 0.0;
    // The comparison starts 2000 samples after the tone's onset, about 42 ms, which leaves the
    // start-up out. stoppedLfo has no lead-in, hence the index shifted by 24000.
    for (size_t i = 26000; i < 48000; ++i)
    {
        differenceRunning = std::max (differenceRunning, (double)std::abs (silentLead.left[i] - tinyLead.left[i]));
        differenceStopped =
            std::max (differenceStopped, (double)std::abs (silentLead.left[i] - stoppedLfo.left[i - 24000]));
    }
    // The two limits work as a pair. A frozen LFO would make silentLead follow stoppedLfo and fail
    // the second check, which also proves that the LFO position is audible in this setting at all.
    EXPECT_LT (differenceRunning, 1.0e-3);
    EXPECT_GT (differenceStopped, 1.0e-2);
}

TEST (EffectsChain, SwitchingTheDriveOffFadesItOutOver20Ms)
{
    auto on = neutralSnapshot();
    on.values[rowOf<params::driveMix>] = 100.0f;
    on.values[rowOf<params::driveGain>] = 30.0f;
    auto off = on;
    off.enabled[indexOf (Effect::drive)] = false;

    const auto in = sine (48000, 220.0, rate, 0.4f);
    EffectsChain switching, reference;
    switching.prepare (rate, 480, on);
    reference.prepare (rate, 480, off);

    // 0.5 s with the drive on, then off: compare against a chain that never had it on.
    Stereo first (24000), second (24000);
    std::copy (in.left.begin(), in.left.begin() + 24000, first.left.begin());
    std::copy (in.right.begin(), in.right.begin() + 24000, first.right.begin());
    std::copy (in.left.begin() + 24000, in.left.end(), second.left.begin());
    std::copy (in.right.begin() + 24000, in.right.end(), second.right.begin());
    // Only the state left in the chains matters here, so the output is dropped. Both chains must
    // see the same first half, or the DC blockers would differ in the second.
    run (switching, first, on, 480);
    run (reference, first, off, 480);
    const auto faded = run (switching, second, off, 480);
    const auto dry = run (reference, second, off, 480);

    const size_t fade = 960; // 20 ms
    auto differencePeak = [&] (size_t from, size_t to)
    {
        double peak = 0.0;
        for (size_t i = from; i < to; ++i)
            peak = std::max (peak, (double)std::abs (faded.left[i] - dry.left[i]));
        return peak;
    };
    const size_t period = 218; // one cycle of 220 Hz
    const double early = differencePeak (0, period);
    // Peaks are taken over a whole cycle so that the phase of the sine does not matter. This
    // window covers samples 742 to 959; a linear fade would have 218/960, about 0.23, left at its
    // start, under the 0.35 allowed.
    const double late = differencePeak (fade - period, fade);
    EXPECT_GT (early, 0.05);
    EXPECT_LT (late, early * 0.35);
    // Once the fade has ended the output must match the chain that never had the drive on, bit for
    // bit.
    EXPECT_EQ (differencePeak (fade, 24000), 0.0);
}

TEST (EffectsChain, OutputStaysInsideFullScaleWithTheLimiterOff)
{
    auto s = neutralSnapshot();
    s.values[rowOf<params::output>] = 6.0f;
    s.values[rowOf<params::width>] = 200.0f;
    EffectsChain chain;
    chain.prepare (rate, 512, s);
    // The left input peaks at 4 and the right is silent. Width 200 turns that into 6 and 2, and +6
    // dB roughly doubles both, so each channel goes well past full scale and has to stop at
    // 0.999999.
    auto in = sine (4800, 1000.0, rate, 4.0f);
    in.right = std::vector<float> (in.size(), 0.0f);
    const auto out = run (chain, in, s);
    EXPECT_FLOAT_EQ (static_cast<float> (peakOf (out.left)), 0.999999f);
    EXPECT_FLOAT_EQ (static_cast<float> (peakOf (out.right)), 0.999999f);
}

TEST (EffectsChain, TheLimiterHoldsLoudPeaksNearTheCeiling)
{
    auto s = neutralSnapshot();
    s.enabled[indexOf (Effect::output)] = true;
    s.values[rowOf<params::ceiling>] = -6.0f;
    s.values[rowOf<params::output>] = 6.0f;
    EffectsChain chain;
    chain.prepare (rate, 512, s);
    const auto out = run (chain, sine (48000, 500.0, rate, 0.9f), s);
    // The limiter works towards its ceiling and then scales that to full scale: no sample clips past it.
    const double peak = peakOf (out.left, 24000);
    // Measured over the second half only, once the limiter has settled. The lower bound keeps a
    // limiter that turns the signal down too far from passing.
    EXPECT_LE (peak, 0.999999);
    EXPECT_GT (peak, 0.5);
}

// One pan and width setting with the gains expected from it. The gains are compared with measured
// amplitudes, so they carry no sign: a right channel that comes out inverted still counts as
// positive.
struct BalanceCase
{
    const char* name;
    float pan;
    float width;
    double leftGain, rightGain; // for a signal on the left only
};

class EffectsOutputStage : public testing::TestWithParam<BalanceCase>
{
};

TEST_P (EffectsOutputStage, AppliesWidthAndBalance)
{
    const auto& c = GetParam();
    auto s = neutralSnapshot();
    s.values[rowOf<params::pan>] = c.pan;
    s.values[rowOf<params::width>] = c.width;
    EffectsChain chain;
    chain.prepare (rate, 512, s);
    auto in = sine (9600, 1000.0, rate, 0.5f);
    in.right.assign (in.size(), 0.0f);
    const auto out = run (chain, in, s);
    // Skips the first 4800 samples to let the chain settle, then measures over 4800 more, which
    // hold exactly 100 cycles of 1 kHz.
    EXPECT_NEAR (toneAmplitude (out.left, 4800, 4800, 1000.0, rate), 0.5 * c.leftGain, 0.002) << c.name;
    EXPECT_NEAR (toneAmplitude (out.right, 4800, 4800, 1000.0, rate), 0.5 * c.rightGain, 0.002) << c.name;
}

// For a left-only signal, mid and side are both 0.5, and width scales the side. At 200 the left is
// 0.5 + 1.0 = 1.5 and the right 0.5 - 1.0, an amplitude of 0.5. Balance then lowers the opposite
// channel: pan 50 halves the left, and pan -100 silences the right. Tests are named by index
// because the case names contain spaces, which GoogleTest does not accept.
INSTANTIATE_TEST_SUITE_P (Cases, EffectsOutputStage,
                          testing::Values (BalanceCase{"centre", 0.0f, 100.0f, 1.0, 0.0},
                                           BalanceCase{"mono", 0.0f, 0.0f, 0.5, 0.5},
                                           BalanceCase{"wide", 0.0f, 200.0f, 1.5, 0.5},
                                           BalanceCase{"right", 50.0f, 100.0f, 0.5, 0.0},
                                           BalanceCase{"hard left of mono", -100.0f, 0.0f, 0.5, 0.0}),
                          [] (const auto& row) { return std::to_string (row.index); });

TEST (EffectsChain, TailLengthCountsReverbAndEchoes)
{
    EffectSnapshot s;
    s.values[rowOf<params::reverb>] = 20.0f;
    s.values[rowOf<params::reverbDecay>] = 2.0f;
    s.values[rowOf<params::preDelay>] = 50.0f;
    s.values[rowOf<params::delay>] = 0.0f;
    // The pre-delay gives 0.05 s and the reverb one and a half times its 2 s decay. A delay mix of
    // zero adds nothing, although the switch is on.
    EXPECT_NEAR (EffectsChain::tailLengthSeconds (s), 0.05 + 3.0, 1e-9);

    s.values[rowOf<params::delay>] = 30.0f;
    s.values[rowOf<params::delayTime>] = 400.0f;
    s.values[rowOf<params::feedback>] = 50.0f; // ceil(ln 1e-4 / ln 0.5) = 14 echoes
    EXPECT_NEAR (EffectsChain::tailLengthSeconds (s), 3.05 + 0.4 * 14, 1e-6);

    s.values[rowOf<params::feedback>] = 0.0f;
    // With no feedback there is still one echo to wait for, and the logarithm of zero must not
    // reach the result.
    EXPECT_NEAR (EffectsChain::tailLengthSeconds (s), 3.05 + 0.4, 1e-6);

    s.delaySync = 4; // a quarter note at 120 BPM
    s.tempo = 120.0;
    // The synced time replaces the 400 ms setting: a quarter note at 120 BPM lasts 60/120 = 0.5 s.
    EXPECT_NEAR (EffectsChain::tailLengthSeconds (s), 3.05 + 0.5, 1e-6);

    s.enabled[indexOf (Effect::reverb)] = false;
    s.enabled[indexOf (Effect::delay)] = false;
    EXPECT_EQ (EffectsChain::tailLengthSeconds (s), 0.0);

    EffectsChain chain;
    chain.prepare (rate, 128, everythingOn());
    // The member overload must answer for the snapshot given to prepare(), before any audio has
    // been processed.
    EXPECT_NEAR (chain.tailLengthSeconds(), EffectsChain::tailLengthSeconds (everythingOn()), 1e-12);
}

TEST (EffectsChain, ProcessingNeverAllocates)
{
    auto s = everythingOn();
    EffectsChain chain;
    chain.prepare (rate, 512, s);
    juce::AudioBuffer<float> buffer (2, 3000);
    const auto in = testSignal (3000);
    std::mt19937 random (5);

    // Created after the chain, the buffer and the test signal, so that their own allocations are
    // not counted.
    test::AllocationGuard guard;
    for (int round = 0; round < 40; ++round)
    {
        for (int i = 0; i < 3000; ++i)
        {
            buffer.setSample (0, i, round % 5 == 0 ? 0.0f : in.left[static_cast<size_t> (i)]);
            buffer.setSample (1, i, round % 5 == 0 ? 0.0f : in.right[static_cast<size_t> (i)]);
        }
        // Parameter jumps, character glides, switch fades, stops and silent stretches.
        s.values[rowOf<params::delayTime>] = 40.0f + static_cast<float> (random() % 1400);
        s.values[rowOf<params::room>] = static_cast<float> (random() % 100);
        s.driveType = round % 3;
        s.modType = (round / 3) % 3;
        s.reverbType = (round / 2) % 3;
        s.delaySync = round % 7;
        // Flips one switch per round, so a pass over the effects turns each off and the next pass
        // turns it on again. The change stays in s across rounds, unlike the values that are set
        // anew.
        s.enabled[static_cast<size_t> (round % effectCount)] = !s.enabled[static_cast<size_t> (round % effectCount)];
        chain.setParameters (s);
        if (round % 9 == 0)
            chain.reset();
        chain.process (buffer, 0, 3000);
        // A single sample from the middle of the buffer covers the shortest block right after one
        // that has to be cut into chunks.
        chain.process (buffer, 17, 1);
    }
    // Read while the chain and buffer are still alive, so freeing them at the end of the test does
    // not count.
    EXPECT_EQ (guard.allocations(), 0);
    EXPECT_EQ (guard.deallocations(), 0);
}

TEST (EffectsChain, AnEffectSwitchedOffRunsOnThroughItsTailAndFadesBackIn)
{
    // Switched off, the delay runs on unheard through its own tail (12.6 s of echoes here): switched on
    // again within it, the echoes return, faded in without a jump.
    auto on = neutralSnapshot();
    on.values[rowOf<params::delay>] = 100.0f;
    on.values[rowOf<params::delayTime>] = 300.0f;
    // An echo falls below 1e-4 after ceil(ln 1e-4 / ln 0.8) = 42 repeats, and 42 times 0.3 s gives
    // the 12.6 s named above.
    on.values[rowOf<params::feedback>] = 80.0f;
    auto off = on;
    off.enabled[indexOf (Effect::delay)] = false;

    EffectsChain chain;
    chain.prepare (rate, 480, on);
    run (chain, impulse (4800, 0.5f, 0.5f), on, 480); // a click into the echoes
    // One second off stays well inside the tail, so the delay must still be running when it is
    // switched back on.
    const auto whileOff = run (chain, Stereo (48000), off, 480);
    const auto backOn = run (chain, Stereo (48000), on, 480);
    // Past the 20 ms fade only the DC blocker's last breath of the click remains while off; a second
    // later the filtered echoes are still clearly audible when the switch comes back.
    EXPECT_LT (peakOf (whileOff.left, 960), 1.0e-4);
    EXPECT_GT (peakOf (backOn.left), 0.01);

    // 9600 samples hold exactly 60 cycles of 300 Hz, so the tone runs on smoothly from one call to
    // the next and adds no jump of its own.
    auto tone = sine (9600, 300.0, rate, 0.5f);
    run (chain, tone, off, 480);
    const auto fadeIn = run (chain, tone, on, 480);
    double jump = 0.0;
    for (size_t i = 1; i < fadeIn.size(); ++i)
        jump = std::max (jump, (double)std::abs (fadeIn.left[i] - fadeIn.left[i - 1]));
    EXPECT_LT (jump, 0.05); // a 300 Hz sine of 0.5 moves at most 0.02 per sample
}
