/*
 * Renders sines, clicks and noise through the effects chain and measures the sound that comes out:
 * gain at one frequency, the place of a peak, or how energy dies away. The usual path is a neutral
 * snapshot with one effect turned up, a freshly prepared chain, and a check against a figure
 * worked out by hand. The glide and mixed-out tests instead run one chain twice, because the state
 * kept from the first run is what they examine. The reverb line tests skip the chain and read
 * lengths and gains from `ReverbStage` directly. Echo positions are counted from the chain's
 * latency.
 */
#include "EffectsTestSupport.h"

#include "effects/ReverbStage.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

using namespace corvella;
using namespace corvella::effects_test;

namespace
{
constexpr double rate = 48000.0;

/** Steady-state gain of the chain's left channel at `frequency`, from a sine of `amplitude`. */
double gainAt (const EffectSnapshot& s, double frequency, double sampleRate = rate, float amplitude = 0.1f)
{
    EffectsChain chain;
    chain.prepare (sampleRate, 512, s);
    // Of the 0.3 s rendered only the second half is measured, which gives filters and envelopes
    // 150 ms to settle.
    const auto length = static_cast<size_t> (sampleRate * 0.3);
    const auto out = run (chain, sine (length, frequency, sampleRate, amplitude), s);
    const auto settled = length / 2;
    // Whole cycles keep the single-bin estimate clean.
    const auto cycles = std::floor ((length - settled) * frequency / sampleRate);
    // For 35 Hz at 44.1 kHz the settled 6615 samples hold 5.25 cycles, so 5 cycles, or 6300
    // samples, are used. A frequency below about 6.7 Hz would have no whole cycle here and a count
    // of zero.
    const auto count = static_cast<size_t> (cycles * sampleRate / frequency);
    return toneAmplitude (out.left, settled, count, frequency, sampleRate) / amplitude;
}

/** The frequency where the gain crosses `targetGain`, by bisection on a log scale within [low, high]. */
double crossing (const EffectSnapshot& s, double targetGain, double low, double high, bool falling,
                 double sampleRate = rate)
{
    // Eighteen halvings shrink even the ten octaves from 5 to 5000 Hz to under a ten-thousandth of
    // an octave, far finer than the tolerances of the callers.
    for (int step = 0; step < 18; ++step)
    {
        // The geometric mean is the midpoint on a log scale: between 5 and 5000 Hz it is about 158
        // Hz.
        const double mid = std::sqrt (low * high);
        const bool above = gainAt (s, mid, sampleRate) > targetGain;
        // On a falling curve a gain above the target means the crossing lies higher, so `low`
        // moves up; on a rising curve it means the opposite. The gain must cross the target only
        // once in the range.
        if (above == falling)
            low = mid;
        else
            high = mid;
    }
    return std::sqrt (low * high);
}

// The high cut is not opened here, so tests that look at the low cut or the shelves set
// `params::tone` to 100 themselves.
EffectSnapshot toneOnly()
{
    auto s = neutralSnapshot();
    s.values[rowOf<params::toneMix>] = 100.0f;
    s.values[rowOf<params::lowCut>] = 20.0f;
    return s;
}

// A new chain per call keeps filter and delay memory from one render out of the next, so two
// results differ only by their settings or input.
Stereo runFresh (const EffectSnapshot& s, const Stereo& in, double sampleRate = rate, int block = 512)
{
    EffectsChain chain;
    chain.prepare (sampleRate, block, s);
    return run (chain, in, s, block);
}

// Gain at a filter's corner frequency: 0.7071, or -3 dB.
const double halfPower = std::sqrt (0.5);

/** Starts a glide of `character` from 0 to 2 after 200 ms of the 300 ms `in` and returns, for each of the
    characters 0, 1 and 2 held steady, the RMS distance from the gliding output 2 ms around the glide's middle. */
std::array<double, 3> glideDistances (const EffectSnapshot& s, int EffectSnapshot::*character, const Stereo& in)
{
    // 9600 samples are 200 ms and exactly 40 blocks of 240, so the change falls on a block
    // boundary. The window covers samples 1152 to 1247 after it, which is 24 to 26 ms into the
    // glide.
    constexpr size_t changeAt = 9600, middle = 1152, window = 96;
    EffectsChain gliding;
    gliding.prepare (rate, 240, s);
    Stereo first (changeAt), second (in.size() - changeAt);
    std::copy (in.left.begin(), in.left.begin() + changeAt, first.left.begin());
    std::copy (in.left.begin() + changeAt, in.left.end(), second.left.begin());
    // Only the left channel of `in` is used for the gliding chain, so callers pass the same signal
    // on both sides.
    first.right = first.left;
    second.right = second.left;
    // The output is dropped. This run only fills the chain's filters and lines, so that the glide
    // starts from a sound already under way.
    run (gliding, first, s, 240);
    auto target = s;
    // The member pointer lets the same code glide `driveType` or `modType`.
    target.*character = 2;
    const auto glide = run (gliding, second, target, 240);

    std::array<double, 3> distances{};
    for (int type = 0; type < 3; ++type)
    {
        auto held = s;
        held.*character = type;
        // The held character is rendered over the whole input from its start, so sample changeAt +
        // i has the same input and time behind it as sample i of the glide.
        const auto steady = runFresh (held, in, rate, 240);
        double sum = 0.0;
        for (size_t i = middle; i < middle + window; ++i)
            sum += std::pow (glide.left[i] - steady.left[changeAt + i], 2.0);
        distances[static_cast<size_t> (type)] = std::sqrt (sum / window);
    }
    return distances;
}
} // namespace

// One filter corner to find. `row` is the control under test, and `highCut` decides whether the
// gain is expected to fall or rise through the corner.
struct CornerCase
{
    const char* name;
    int row;
    float value;
    double sampleRate;
    double expectedHz;
    bool highCut;
    double tolerance; // relative
};

class EffectsToneCorners : public testing::TestWithParam<CornerCase>
{
};

TEST_P (EffectsToneCorners, CutsAtTheirFrequencies)
{
    const auto& c = GetParam();
    auto s = toneOnly();
    s.values[static_cast<size_t> (c.row)] = c.value;
    // With the high cut fully open, the passband above the low cut stays near unity and the
    // half-power point belongs to the low cut alone.
    if (!c.highCut)
        s.values[rowOf<params::tone>] = 100.0f;
    // The high cut search stops at 0.49 of the rate, just below Nyquist, because no higher
    // frequency can be rendered.
    const double hz = c.highCut ? crossing (s, halfPower, 200.0, 0.49 * c.sampleRate, true, c.sampleRate)
                                : crossing (s, halfPower, 5.0, 5000.0, false, c.sampleRate);
    EXPECT_NEAR (hz, c.expectedHz, c.expectedHz * c.tolerance) << c.name;
}

// The high cut doubles every 25 steps of tone: 1200 * 2^(25 / 25) = 2400 Hz and 1200 * 2^(100 /
// 25) = 19200 Hz.
INSTANTIATE_TEST_SUITE_P (
    Cases, EffectsToneCorners,
    testing::Values (
        CornerCase{"high cut at tone 0 is 1200 Hz", rowOf<params::tone>, 0.0f, rate, 1200.0, true, 0.03},
        CornerCase{"high cut at tone 25 is 2400 Hz", rowOf<params::tone>, 25.0f, rate, 2400.0, true, 0.03},
        CornerCase{"high cut at tone 100 is 19.2 kHz", rowOf<params::tone>, 100.0f, 192000.0, 19200.0, true, 0.05},
        CornerCase{"low cut 100 Hz", rowOf<params::lowCut>, 100.0f, rate, 100.0, false, 0.03},
        CornerCase{"low cut 35 Hz at 44.1 kHz", rowOf<params::lowCut>, 35.0f, 44100.0, 35.0, false, 0.03},
        CornerCase{"low cut 500 Hz at 192 kHz", rowOf<params::lowCut>, 500.0f, 192000.0, 500.0, false, 0.03}),
    [] (const auto& row) { return std::to_string (row.index); });

TEST (EffectsTone, HighCutIsHeldBelowNyquistAtLowSampleRates)
{
    // At 32 kHz both 95 and 100 ask for more than 0.45 x the rate and land on the same filter.
    const auto in = sine (8000, 5000.0, 32000.0, 0.3f);
    auto a = toneOnly(), b = toneOnly();
    a.values[rowOf<params::tone>] = 95.0f;
    b.values[rowOf<params::tone>] = 100.0f;
    // Tone 95 asks for about 16.7 kHz and 100 for 19.2 kHz, both over the limit of 14.4 kHz, so
    // the outputs must match sample for sample.
    EXPECT_EQ (runFresh (a, in, 32000.0).left, runFresh (b, in, 32000.0).left);
    const auto in48 = sine (8000, 5000.0, rate, 0.3f);
    // At 48 kHz the limit is 21.6 kHz, above both requests, so the two settings must sound
    // different again.
    EXPECT_NE (runFresh (a, in48).left, runFresh (b, in48).left);
}

TEST (EffectsTone, BassAndAirShelvesLiftAndCut)
{
    auto flat = toneOnly();
    flat.values[rowOf<params::tone>] = 100.0f;
    // `flat` is captured by reference, so changing it between calls moves both the shelf render
    // and its baseline. Dividing by the baseline leaves only what the shelf adds.
    auto shelf = [&] (int row, float db, double hz)
    {
        auto s = flat;
        s.values[static_cast<size_t> (row)] = db;
        return toDb (gainAt (s, hz) / gainAt (flat, hz));
    };
    EXPECT_NEAR (shelf (rowOf<params::body>, 12.0f, 10000.0), 0.0, 0.5);
    // At 800 Hz the bass shelf has its corner more than four octaves above the 40 Hz probe, which
    // therefore reads nearly the full 12 dB.
    flat.values[rowOf<params::bodyFreq>] = 800.0f;
    EXPECT_NEAR (shelf (rowOf<params::body>, 12.0f, 40.0), 12.0, 0.6);
    EXPECT_NEAR (shelf (rowOf<params::body>, -12.0f, 40.0), -12.0, 0.6);
    flat.values[rowOf<params::bodyFreq>] = 200.0f;
    // At 16 kHz the air shelf is only required to reach part of its 12 dB, hence one-sided bounds
    // instead of a near match.
    EXPECT_GT (shelf (rowOf<params::air>, 12.0f, 16000.0), 8.0);
    EXPECT_LT (shelf (rowOf<params::air>, -12.0f, 16000.0), -6.0);
    EXPECT_NEAR (shelf (rowOf<params::air>, 12.0f, 200.0), 0.0, 0.3);

    // The bass frequency moves the shelf: at 400 Hz a 800 Hz shelf lifts far more than a 80 Hz one.
    auto low = flat, high = flat;
    low.values[rowOf<params::body>] = high.values[rowOf<params::body>] = 12.0f;
    low.values[rowOf<params::bodyFreq>] = 80.0f;
    high.values[rowOf<params::bodyFreq>] = 800.0f;
    EXPECT_GT (toDb (gainAt (high, 400.0) / gainAt (low, 400.0)), 4.0);
}

struct CompCase
{
    // All in dB except `ratio`; the input level is the peak of the sine.
    float threshold, ratio, inputDb, makeupDb;
};

class EffectsCompressor : public testing::TestWithParam<CompCase>
{
};

TEST_P (EffectsCompressor, ReducesGainByItsRatioAboveThreshold)
{
    const auto& c = GetParam();
    auto s = neutralSnapshot();
    s.values[rowOf<params::compress>] = 100.0f;
    s.values[rowOf<params::compThreshold>] = c.threshold;
    s.values[rowOf<params::compRatio>] = c.ratio;
    // A very fast attack with a long release keeps the gain reduction almost constant between the
    // peaks of the sine, so the measured level can be held against the static curve.
    s.values[rowOf<params::compAttack>] = 0.1f;
    s.values[rowOf<params::compRelease>] = 1000.0f;
    s.values[rowOf<params::compMakeup>] = c.makeupDb;
    const float amplitude = std::pow (10.0f, c.inputDb / 20.0f);
    // For threshold -24, ratio 4 and input -6, the 18 dB above the threshold shrink to 4.5, giving
    // -19.5 dB. An input at or below the threshold passes unchanged, and makeup is added in both
    // cases.
    const double expected =
        (c.inputDb > c.threshold ? c.threshold + (c.inputDb - c.threshold) / c.ratio : c.inputDb) + c.makeupDb;
    // `gainAt` returns output over input, so multiplying by the amplitude turns it back into an
    // output level.
    EXPECT_NEAR (toDb (gainAt (s, 1000.0, rate, amplitude) * amplitude), expected, 0.5)
        << "threshold " << c.threshold << " ratio " << c.ratio << " input " << c.inputDb;
}

INSTANTIATE_TEST_SUITE_P (Cases, EffectsCompressor,
                          testing::Values (CompCase{-24.0f, 4.0f, -6.0f, 0.0f}, CompCase{-12.0f, 2.0f, 0.0f, 0.0f},
                                           CompCase{-24.0f, 12.0f, -12.0f, 0.0f}, CompCase{-20.0f, 4.0f, -8.0f, 6.0f},
                                           CompCase{-24.0f, 6.0f, -30.0f, 0.0f}, CompCase{-48.0f, 1.0f, -20.0f, 0.0f}));

namespace
{
struct Harmonics
{
    double second, third; // relative to the fundamental
};

// Drives a 200 Hz sine at full mix and returns its second and third harmonics. The cabinet is off
// and the drive tone set high, to keep later filtering from hiding the harmonics.
Harmonics driveHarmonics (int type, float gainDb, float bias)
{
    auto s = neutralSnapshot();
    s.values[rowOf<params::driveMix>] = 100.0f;
    s.values[rowOf<params::driveGain>] = gainDb;
    s.values[rowOf<params::driveBias>] = bias;
    s.values[rowOf<params::cabinet>] = 0.0f;
    s.values[rowOf<params::driveTone>] = 16000.0f;
    s.driveType = type;
    const auto out = runFresh (s, sine (24000, 200.0, rate, 0.25f));
    // The last 12000 samples hold 50 cycles of 200 Hz, 100 of 400 Hz and 150 of 600 Hz, so the
    // three measurements use whole cycles.
    const double f1 = toneAmplitude (out.left, 12000, 12000, 200.0, rate);
    return {toneAmplitude (out.left, 12000, 12000, 400.0, rate) / f1,
            toneAmplitude (out.left, 12000, 12000, 600.0, rate) / f1};
}
} // namespace

TEST (EffectsDrive, HarmonicsRiseWithGainInEveryCharacter)
{
    for (int type = 0; type < 3; ++type)
    {
        double previous = 0.0;
        for (float gain : {0.0f, 12.0f, 24.0f, 36.0f})
        {
            const auto h = driveHarmonics (type, gain, 0.0f);
            // Each step must raise the third harmonic by over 5 %. The first gain is compared with
            // zero and only has to produce some.
            EXPECT_GT (h.third, previous * 1.05) << "type " << type << " at " << gain << " dB";
            EXPECT_LT (h.second, 1.0e-3) << "a symmetric curve makes no even harmonics";
            previous = h.third;
        }
        // After the loop `previous` holds the value at 36 dB.
        EXPECT_GT (previous, 0.1) << "full drive is clearly distorted, type " << type;
    }
}

TEST (EffectsDrive, AsymmetryAddsEvenHarmonics)
{
    EXPECT_GT (driveHarmonics (0, 12.0f, 60.0f).second, 0.01);
    // For type 1 only the trend is checked: more bias must give more second harmonic.
    EXPECT_GT (driveHarmonics (1, 12.0f, 60.0f).second, driveHarmonics (1, 12.0f, 10.0f).second);
}

TEST (EffectsDrive, CharacterChangeGlidesThroughOverdrive)
{
    // 25 ms into a change from "Warm saturation" to "Fuzz" the drive sounds like steady "Overdrive".
    auto s = neutralSnapshot();
    s.values[rowOf<params::driveMix>] = 100.0f;
    s.values[rowOf<params::driveGain>] = 24.0f;
    s.values[rowOf<params::cabinet>] = 0.0f;
    const auto d = glideDistances (s, &EffectSnapshot::driveType, sine (14400, 300.0, rate, 0.3f));
    // The middle of the glide must be over three times closer to type 1 than to either end, so the
    // path has to lead through it and not straight from 0 to 2.
    EXPECT_LT (d[1], 0.3 * d[0]);
    EXPECT_LT (d[1], 0.3 * d[2]);
}

namespace
{
// Wet signal only, one echo without repeats or crossfeed, and the delay filters wide open, so a
// click comes back as a nearly unchanged copy.
EffectSnapshot echoOnly()
{
    auto s = neutralSnapshot();
    s.values[rowOf<params::delay>] = 100.0f;
    s.values[rowOf<params::feedback>] = 0.0f;
    s.values[rowOf<params::crossfeed>] = 0.0f;
    s.values[rowOf<params::delayLow>] = 20.0f;
    s.values[rowOf<params::delayHigh>] = 20000.0f;
    return s;
}
} // namespace

// One delay setting and the echo time it should give. With `sync` 0 the time comes from `timeMs`;
// otherwise from the note value and `tempo`.
struct EchoCase
{
    const char* name;
    float timeMs;
    int sync;
    double tempo;
    double expectedSeconds;
};

class EffectsDelayTime : public testing::TestWithParam<EchoCase>
{
};

TEST_P (EffectsDelayTime, FirstEchoArrivesOnTime)
{
    const auto& c = GetParam();
    auto s = echoOnly();
    s.values[rowOf<params::delayTime>] = c.timeMs;
    s.delaySync = c.sync;
    s.tempo = c.tempo;
    EffectsChain chain;
    chain.prepare (rate, 512, s);
    const auto length = static_cast<size_t> (rate * (c.expectedSeconds + 0.1));
    const auto out = run (chain, impulse (length, 0.1f, 0.1f), s);
    // With no dry signal in the mix, the loudest sample is the echo itself. It should sit at the
    // delay plus the latency: 40 ms is 1920 samples.
    const auto expected = static_cast<size_t> (std::lround (c.expectedSeconds * rate)) + chain.latency();
    EXPECT_EQ (indexOfPeak (out.left), expected) << c.name;
    EXPECT_GT (peakOf (out.left), 0.05) << c.name;
}

// Synced times are beats * 60 / tempo: a dotted eighth at 100 is 0.75 * 0.6 = 0.45 s, and a half
// at 300 is 2 * 0.2 = 0.4 s. Tempos below 30 are held there, so a quarter at 20 BPM lasts 2 s.
INSTANTIATE_TEST_SUITE_P (Cases, EffectsDelayTime,
                          testing::Values (EchoCase{"free 40 ms", 40.0f, 0, 120.0, 0.04},
                                           EchoCase{"free 350 ms", 350.0f, 0, 120.0, 0.35},
                                           EchoCase{"free 1500 ms", 1500.0f, 0, 120.0, 1.5},
                                           EchoCase{"quarter at 120", 350.0f, 4, 120.0, 0.5},
                                           EchoCase{"dotted eighth at 100", 350.0f, 3, 100.0, 0.45},
                                           EchoCase{"sixteenth at 90", 350.0f, 1, 90.0, 60.0 / 90.0 / 4.0},
                                           EchoCase{"half at 300", 350.0f, 6, 300.0, 0.4},
                                           EchoCase{"20 BPM counts as 30", 350.0f, 4, 20.0, 2.0},
                                           EchoCase{"half at 30 is the longest", 350.0f, 6, 30.0, 4.0},
                                           EchoCase{"sync above 6 counts as a half", 350.0f, 9, 120.0, 1.0}),
                          [] (const auto& row) { return std::to_string (row.index); });

TEST (EffectsDelay, FullCrossfeedPingPongsFromTheLeft)
{
    auto s = echoOnly();
    s.values[rowOf<params::delayTime>] = 100.0f;
    s.values[rowOf<params::feedback>] = 50.0f;
    s.values[rowOf<params::crossfeed>] = 100.0f;
    EffectsChain chain;
    chain.prepare (rate, 512, s);
    const auto out = run (chain, impulse (24000, 0.0f, 0.2f), s);
    const auto lat = static_cast<size_t> (chain.latency());
    // Echo n is due n * 100 ms, or n * 4800 samples, after the latency. The window of 50 samples
    // either side tolerates some smearing yet keeps neighbouring echoes apart.
    auto around = [&] (const std::vector<float>& x, size_t echo)
    { return peakOf (x, echo * 4800 + lat - 50, echo * 4800 + lat + 50); };
    // Odd echoes must be on the left and even ones on the right, with the opposite side nearly
    // silent. The lower bounds shrink because feedback weakens each pass.
    EXPECT_GT (around (out.left, 1), 0.05);
    EXPECT_LT (around (out.right, 1), 1.0e-4);
    EXPECT_GT (around (out.right, 2), 0.02);
    EXPECT_LT (around (out.left, 2), 1.0e-4);
    EXPECT_GT (around (out.left, 3), 0.01);
    EXPECT_LT (around (out.right, 3), 1.0e-4);
}

TEST (EffectsDelay, EchoesRepeatWithFeedbackAndTapeColourHoldsThemDown)
{
    auto s = echoOnly();
    s.values[rowOf<params::delayTime>] = 50.0f;
    s.values[rowOf<params::feedback>] = 85.0f;
    s.values[rowOf<params::crossfeed>] = 0.0f;
    const auto clean = runFresh (s, impulse (48000, 0.5f, 0.5f));
    // Each echo is a little quieter than the one before.
    const double first = peakOf (clean.left, 2300, 2500), fifth = peakOf (clean.left, 11900, 12200);
    // Echoes come every 2400 samples, so the fifth is near 12000. Taking feedback 85 as a factor
    // of 0.85, four more passes leave about 0.52 of the first, between the two bounds.
    EXPECT_GT (first, 0.3);
    EXPECT_LT (fifth, first);
    EXPECT_GT (fifth, first * 0.3);

    s.values[rowOf<params::delayColour>] = 100.0f;
    // 300 Hz makes exactly 15 cycles in 50 ms, so the repeats add up in phase, the hardest case
    // for the level. Without saturation, a feedback factor of 0.85 would build up towards 1 /
    // 0.15, almost seven times the input.
    const auto coloured = runFresh (s, sine (96000, 300.0, rate, 1.0f));
    EXPECT_LT (peakOf (coloured.left, 48000), 1.0) << "tanh at colour 4 holds each echo below 1/4";
}

TEST (EffectsMod, StereoPhaseSeparatesTheChannels)
{
    auto s = neutralSnapshot();
    s.values[rowOf<params::chorus>] = 100.0f;
    s.values[rowOf<params::modDepth>] = 100.0f;
    s.values[rowOf<params::modRate>] = 1.0f;
    const auto in = sine (24000, 500.0, rate, 0.4f);
    for (int type = 0; type < 3; ++type)
    {
        s.modType = type;
        s.values[rowOf<params::modWidth>] = 0.0f;
        const auto same = runFresh (s, in);
        // At width 0 both channels must be bit-identical, so exact equality is asked for and not a
        // tolerance.
        EXPECT_EQ (same.left, same.right) << type;
        s.values[rowOf<params::modWidth>] = 100.0f;
        const auto wide = runFresh (s, in);
        double difference = 0.0;
        for (size_t i = 0; i < in.size(); ++i)
            difference = std::max (difference, (double)std::abs (wide.left[i] - wide.right[i]));
        // Full depth gives the modulation enough swing for the width to show as a clear difference
        // between the sides.
        EXPECT_GT (difference, 0.05) << type;
    }
}

struct SweepCase
{
    const char* name;
    int type;
    float centre;
    // Ends of the tap's travel, in milliseconds.
    double shortestMs, longestMs;
};

class EffectsModSweep : public testing::TestWithParam<SweepCase>
{
};

TEST_P (EffectsModSweep, TapDelaySweepsWithTheLfo)
{
    // A click train through the wet signal only: each click's echo sits where the LFO has moved the tap.
    const auto& c = GetParam();
    auto s = neutralSnapshot();
    s.values[rowOf<params::chorus>] = 100.0f;
    s.values[rowOf<params::modDepth>] = 100.0f;
    s.values[rowOf<params::modCentre>] = c.centre;
    s.values[rowOf<params::modRate>] = 0.5f;
    s.values[rowOf<params::modFeedback>] = 0.0f;
    s.modType = c.type;
    Stereo in (96000);
    // One click every 1200 samples, or 25 ms. That is longer than the longest delay of 23.5 ms, so
    // an echo arrives before the next click.
    for (size_t i = 0; i < in.size(); i += 1200)
        in.left[i] = in.right[i] = 0.5f;
    EffectsChain chain;
    chain.prepare (rate, 512, s);
    const auto out = run (chain, in, s);
    double shortest = 1e9, longest = 0.0;
    // The last click is left out because the loop needs a full 1200 samples and more after it.
    for (size_t click = 0; click + 1200 < in.size(); click += 1200)
    {
        // The search covers only this click's own slot. Removing the latency leaves the tap delay:
        // a peak 360 samples after the click means 7.5 ms.
        const auto at = indexOfPeak (out.left, click + 1, click + 1200) - static_cast<size_t> (chain.latency());
        const double ms = (at - click) * 1000.0 / rate;
        shortest = std::min (shortest, ms);
        longest = std::max (longest, ms);
    }
    EXPECT_NEAR (shortest, c.shortestMs, 0.1) << c.name;
    EXPECT_NEAR (longest, c.longestMs, 0.1) << c.name;
}

// The chorus swings 8 ms either way, so 15.5 gives 7.5 and 23.5; the flanger swings 2 ms. With the
// centre at 0 the long end still follows, but the short end would fall below zero and is held at a
// small minimum.
INSTANTIATE_TEST_SUITE_P (Cases, EffectsModSweep,
                          testing::Values (SweepCase{"chorus around 15.5 ms", 0, 50.0f, 7.5, 23.5},
                                           SweepCase{"chorus held at 0.1 ms", 0, 0.0f, 0.1, 8.5},
                                           SweepCase{"flanger around 2.6 ms", 1, 50.0f, 0.6, 4.6},
                                           SweepCase{"flanger held at 0.05 ms", 1, 0.0f, 0.05, 2.1}),
                          [] (const auto& row) { return std::to_string (row.index); });

struct KeepsRunningCase
{
    const char* name;
    int mixRow;
};

class EffectsMixedOut : public testing::TestWithParam<KeepsRunningCase>
{
};

TEST_P (EffectsMixedOut, KeepsRunningAtMixZero)
{
    // Mixed out, the signal passes untouched, yet the lines keep filling: raising the mix brings in the tail.
    auto out = neutralSnapshot();
    out.values[rowOf<params::feedback>] = 70.0f;
    out.values[rowOf<params::delayTime>] = 300.0f;
    auto in = out;
    // The same settings as `out` with only one mix raised, so whatever appears later comes from
    // that effect.
    in.values[static_cast<size_t> (GetParam().mixRow)] = 100.0f;

    EffectsChain chain;
    chain.prepare (rate, 480, out);
    const auto mixedOut = run (chain, impulse (4800, 0.5f, 0.5f), out, 480);
    // The first 100 samples are skipped to leave out the dry click; after them nothing of the wet
    // signal may leak through.
    EXPECT_LT (peakOf (mixedOut.left, 100), 1.0e-3) << "only the click itself";
    // The input is now silent, so sound can only come from the click stored while the effect was
    // mixed out. The 300 ms echo is due about 9600 samples into this run, past the 2400 that are
    // skipped.
    const auto mixedIn = run (chain, Stereo (24000), in, 480);
    EXPECT_GT (peakOf (mixedIn.left, 2400), 1.0e-3) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P (Cases, EffectsMixedOut,
                          testing::Values (KeepsRunningCase{"delay", rowOf<params::delay>},
                                           KeepsRunningCase{"reverb", rowOf<params::reverb>}),
                          [] (const auto& row) { return std::string (row.param.name); });

namespace
{
// Wet reverb with no pre-delay, no damping and open filters. Tests close or lengthen these again
// where they matter.
EffectSnapshot reverbOnly (float decaySeconds, int type)
{
    auto s = neutralSnapshot();
    s.values[rowOf<params::reverb>] = 100.0f;
    s.values[rowOf<params::reverbDecay>] = decaySeconds;
    s.values[rowOf<params::preDelay>] = 0.0f;
    s.values[rowOf<params::damping>] = 0.0f;
    s.values[rowOf<params::reverbLow>] = 20.0f;
    s.values[rowOf<params::reverbHigh>] = 20000.0f;
    s.reverbType = type;
    return s;
}

/** RT60 from the impulse response by backward integration, fitted between -5 and -35 dB. The chain's own
    low and high cut band-limit the response to the mids, where the line damping has no say. */
double measuredRt60 (const Stereo& ir, double sampleRate)
{
    std::vector<double> energy (ir.size());
    double sum = 0.0;
    // Summing from the end makes `energy[i]` what is still to come after sample i. It can only
    // fall with time, so `timeAt` meets each level once, however ragged the response is.
    for (size_t i = ir.size(); i-- > 0;)
    {
        sum += ir.left[i] * ir.left[i] + ir.right[i] * ir.right[i];
        energy[i] = sum;
    }
    auto timeAt = [&] (double db)
    {
        // Energy uses 10 dB per decade, so -35 dB is about 0.0003 of the total. A level never
        // reached yields the full length of the response.
        const double level = energy[0] * std::pow (10.0, db / 10.0);
        size_t i = 0;
        while (i < energy.size() && energy[i] > level)
            ++i;
        return static_cast<double> (i) / sampleRate;
    };
    // The two points are 30 dB apart, and doubling their distance gives the time for 60 dB.
    return 2.0 * (timeAt (-35.0) - timeAt (-5.0));
}
} // namespace

struct Rt60Case
{
    float decay;
    int type;
    double sampleRate;
};

class EffectsReverbDecay : public testing::TestWithParam<Rt60Case>
{
};

TEST_P (EffectsReverbDecay, Rt60MatchesTheDecayControl)
{
    const auto& c = GetParam();
    auto s = reverbOnly (c.decay, c.type);
    s.values[rowOf<params::reverbLow>] = 250.0f;
    s.values[rowOf<params::reverbHigh>] = 2000.0f;
    // At 1.2 times the decay the sound is about 72 dB down, so cutting the response off there
    // hardly disturbs the sum taken from its end.
    const auto length = static_cast<size_t> (c.sampleRate * (1.2 * c.decay + 0.3));
    const auto ir = runFresh (s, impulse (length, 0.5f, 0.5f), c.sampleRate);
    const double rt60 = measuredRt60 (ir, c.sampleRate);
    EXPECT_NEAR (rt60, c.decay, 0.1 * c.decay) << "type " << c.type << " at " << c.sampleRate;
    std::cout << "[ reverb  ] type " << c.type << " decay " << c.decay << " s at " << c.sampleRate
              << " Hz: measured RT60 " << rt60 << " s\n";
}

INSTANTIATE_TEST_SUITE_P (Cases, EffectsReverbDecay,
                          testing::Values (Rt60Case{0.5f, 0, rate}, Rt60Case{1.8f, 0, rate}, Rt60Case{1.8f, 1, rate},
                                           Rt60Case{1.8f, 2, rate}, Rt60Case{4.0f, 1, 44100.0},
                                           Rt60Case{8.0f, 2, 96000.0}, Rt60Case{0.2f, 0, rate}));

struct ReverbLineCase
{
    const char* name;
    float size;
    float decay;
    int type;
    int line;
    double seconds; // the line's length
    double gain;    // its loop gain
};

class EffectsReverbLines : public testing::TestWithParam<ReverbLineCase>
{
};

TEST_P (EffectsReverbLines, LengthsFollowSizeAndSpaceAndGainsTheDecay)
{
    const auto& c = GetParam();
    ReverbStage stage;
    stage.prepare ({rate, 512}, EffectSnapshot{});
    stage.setTargets (c.size, c.decay, c.type);
    // Without this jump the lengths would still be gliding from the prepared settings when they
    // are read.
    stage.jumpToTargets();
    EXPECT_NEAR (stage.lineLength (c.line) / rate, c.seconds, 1.0e-4);
    EXPECT_NEAR (stage.lineGain (c.line), c.gain, 1.0e-3);
}

// A length is size factor * base length * space factor. Size runs from 0.45 to 1.8 (0.99 at 40);
// room is 0.7, hall 1.25 and plate 0.9. The gain is 10^(-3 * length / decay): 9.36 ms at a 0.2 s
// decay gives 0.724, so lines of different lengths fade at the same rate.
INSTANTIATE_TEST_SUITE_P (
    Cases, EffectsReverbLines,
    testing::Values (ReverbLineCase{"small_room_first", 0.0f, 0.2f, 0, 0, 0.45 * 0.0297 * 0.7, 0.724},
                     ReverbLineCase{"small_room_last", 0.0f, 0.2f, 0, 7, 0.45 * 0.0713 * 0.7, 0.460},
                     ReverbLineCase{"largest_hall_first", 100.0f, 1.0f, 1, 0, 0.0668, 0.6303},
                     ReverbLineCase{"largest_hall_last", 100.0f, 1.0f, 1, 7, 0.1604, 0.3302},
                     ReverbLineCase{"plate_line_3", 40.0f, 1.8f, 2, 3, 0.99 * 0.0437 * 0.9, 0.8612},
                     ReverbLineCase{"unknown_space_is_a_room", 40.0f, 1.8f, 7, 5, 0.99 * 0.0593 * 0.7, 0.8541}),
    [] (const auto& row) { return std::string (row.param.name); });

TEST (EffectsReverb, LineLengthsGlideOver80Ms)
{
    ReverbStage stage;
    stage.prepare ({rate, 512}, EffectSnapshot{});
    stage.setTargets (40.0f, 1.8f, 0);
    // The room length must be settled before it is read, since both expectations below are built
    // on it.
    stage.jumpToTargets();
    const float room = stage.lineLength (7);
    stage.setTargets (40.0f, 1.8f, 1); // Room to Hall
    stage.skipGlides (static_cast<int> (rate * 0.04));
    // A linear glide is midway between both lengths after half its time: from about 2372 samples
    // towards 4235, that is about 3303.
    EXPECT_NEAR (stage.lineLength (7), room * (1.0f + 1.25f / 0.7f) / 2.0f, 0.5f) << "halfway after 40 ms";
    stage.skipGlides (static_cast<int> (rate * 0.04));
    EXPECT_NEAR (stage.lineLength (7), room * 1.25f / 0.7f, 1.0e-3f);
}

TEST (EffectsReverb, WetSignalIsDecorrelatedUnlessWidthIsZero)
{
    // Normalised correlation of both channels after the first 50 ms: 1 for identical signals, near
    // 0 for unrelated ones.
    auto correlation = [] (const Stereo& x)
    {
        double lr = 0.0, ll = 0.0, rr = 0.0;
        for (size_t i = 2400; i < x.size(); ++i)
        {
            lr += x.left[i] * x.right[i];
            ll += x.left[i] * x.left[i];
            rr += x.right[i] * x.right[i];
        }
        return lr / std::sqrt (ll * rr);
    };
    auto s = reverbOnly (1.5f, 1);
    const auto wide = runFresh (s, impulse (48000, 0.5f, 0.5f));
    // The absolute value also rejects a reverb whose sides are merely inverted copies of each
    // other.
    EXPECT_LT (std::abs (correlation (wide)), 0.3);
    s.values[rowOf<params::reverbWidth>] = 0.0f;
    const auto mono = runFresh (s, impulse (48000, 0.5f, 0.5f));
    EXPECT_GT (correlation (mono), 0.9999);
}

TEST (EffectsReverb, PreDelayHoldsBackTheWetSignal)
{
    auto s = reverbOnly (1.0f, 0);
    s.values[rowOf<params::preDelay>] = 100.0f;
    EffectsChain chain;
    chain.prepare (rate, 512, s);
    const auto out = run (chain, impulse (12000, 0.5f, 0.5f), s);
    const auto onset = static_cast<size_t> (chain.latency()) + 4800;
    // At full mix no dry click passes, so the output must be exactly zero until 100 ms (4800
    // samples) after the latency.
    EXPECT_EQ (peakOf (out.left, 0, onset) + peakOf (out.right, 0, onset), 0.0);
    EXPECT_GT (peakOf (out.left, onset, onset + 2400), 1.0e-3);
}

TEST (EffectsReverb, SpaceAndSizeChangeTheDensityOfEarlyEchoes)
{
    // Larger spaces push the first network echo later.
    auto firstEcho = [] (int type, float size)
    {
        auto s = reverbOnly (1.0f, type);
        s.values[rowOf<params::room>] = size;
        s.values[rowOf<params::reverbWidth>] = 0.0f;
        s.values[rowOf<params::reverbLow>] = 20.0f;
        const auto out = runFresh (s, impulse (24000, 0.5f, 0.5f));
        // The first sample above the threshold marks the echo. A render without one returns its
        // full length and so counts as latest.
        for (size_t i = 0; i < out.size(); ++i)
            if (std::abs (out.left[i]) > 1.0e-3)
                return i;
        return out.size();
    };
    // By the line lengths above, the first line grows from about 9.4 ms in the smallest room to
    // 16.7 ms in the smallest hall and 66.8 ms in the largest.
    EXPECT_LT (firstEcho (0, 0.0f), firstEcho (1, 0.0f));
    EXPECT_LT (firstEcho (1, 0.0f), firstEcho (1, 100.0f));
}

namespace
{
/** Seconds until the output stays below -80 dB of its peak. */
double decayTo80Db (const Stereo& out, double sampleRate)
{
    // The floor is relative to the louder channel's peak, and the last sample above it on either
    // side counts, so a quiet gap between echoes does not end the measurement early.
    const double floor = std::max (peakOf (out.left), peakOf (out.right)) * 1.0e-4;
    size_t last = 0;
    for (size_t i = 0; i < out.size(); ++i)
        if (std::abs (out.left[i]) > floor || std::abs (out.right[i]) > floor)
            last = i;
    return static_cast<double> (last) / sampleRate;
}
} // namespace

TEST (EffectsChain, TailLengthCoversTheMeasuredDecay)
{
    struct Case
    {
        const char* name;
        EffectSnapshot snapshot;
        // Smallest part of the reported tail that the sound must really fill, so that an overlong
        // estimate fails as well as a short one.
        double leastShare;
    };
    auto echoes = echoOnly();
    echoes.values[rowOf<params::delayTime>] = 200.0f;
    echoes.values[rowOf<params::feedback>] = 70.0f;
    echoes.values[rowOf<params::crossfeed>] = 50.0f;
    auto both = reverbOnly (2.5f, 1);
    both.values[rowOf<params::delay>] = 40.0f;
    both.values[rowOf<params::feedback>] = 40.0f;
    both.values[rowOf<params::preDelay>] = 30.0f;
    both.values[rowOf<params::damping>] = 45.0f;
    // Reverb and echoes die away side by side, so together they end well before the sum of their tails.
    const Case cases[]{{"reverb", reverbOnly (1.8f, 0), 0.5}, {"echoes", echoes, 0.5}, {"both", both, 0.3}};
    for (const auto& c : cases)
    {
        const double tail = EffectsChain::tailLengthSeconds (c.snapshot);
        // One second beyond the reported tail is rendered, so that sound outlasting it is seen and
        // not cut off.
        const auto out = runFresh (c.snapshot, impulse (static_cast<size_t> (rate * (tail + 1.0)), 0.5f, 0.5f));
        const double measured = decayTo80Db (out, rate);
        EXPECT_LE (measured, tail) << c.name;
        EXPECT_GT (measured, c.leastShare * tail) << c.name;
        std::cout << "[ tail    ] " << c.name << ": reported " << tail << " s, -80 dB after " << measured << " s\n";
    }
}

struct NotchCase
{
    float centre;
    double notchHz;
};

class EffectsPhaser : public testing::TestWithParam<NotchCase>
{
};

TEST_P (EffectsPhaser, HalfMixCutsANotchAtTheCentreFrequency)
{
    // Six all-passes turn by 540 degrees at the centre frequency, so half dry, half phased cancels there.
    auto s = neutralSnapshot();
    s.values[rowOf<params::chorus>] = 50.0f;
    // Depth 0 holds the notches still, so a steady sine can measure them.
    s.values[rowOf<params::modDepth>] = 0.0f;
    s.values[rowOf<params::modFeedback>] = 0.0f;
    s.values[rowOf<params::modCentre>] = GetParam().centre;
    s.modType = 2;
    const double notch = GetParam().notchHz;
    EXPECT_LT (toDb (gainAt (s, notch)), -30.0) << notch;
    // Between the notches, where each stage turns by 60 or 120 degrees, dry and phased add up again.
    const double t = std::tan (M_PI * notch / rate);
    // With `t` as the centre on the filter's warped frequency scale, a stage turns by 2 *
    // atan(tan(pi * f / rate) / t), so 60 and 120 degrees need factors tan(30°) and tan(60°). Six
    // stages then make one or two full turns. For 707.1 Hz the peaks are near 408 and 1223 Hz.
    for (double turn : {std::tan (M_PI / 6.0), std::tan (M_PI / 3.0)})
    {
        const double peak = rate / M_PI * std::atan (t * turn);
        EXPECT_GT (toDb (gainAt (s, peak)), -0.5) << notch << " peak at " << peak;
    }
}

// The centre control is logarithmic: its middle is the geometric mean of the ends, sqrt(100 *
// 5000) = 707.1 Hz.
INSTANTIATE_TEST_SUITE_P (Cases, EffectsPhaser,
                          testing::Values (NotchCase{0.0f, 100.0}, NotchCase{50.0f, 707.1}, NotchCase{100.0f, 5000.0}));

TEST (EffectsMod, ChorusToPhaserGlidesThroughTheFlanger)
{
    auto s = neutralSnapshot();
    s.values[rowOf<params::chorus>] = 100.0f;
    s.values[rowOf<params::modDepth>] = 0.0f; // fixed taps: the three characters differ only by their taps
    s.values[rowOf<params::modFeedback>] = 0.0f;
    s.values[rowOf<params::modCentre>] = 60.0f;
    Stereo in (14400);
    // A fixed seed gives the same noise on each run. Noise is used because a sine could look alike
    // through different taps if their delays happened to match its period.
    std::mt19937 random (2);
    std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
    for (size_t i = 0; i < in.size(); ++i)
        in.left[i] = in.right[i] = noise (random);
    const auto d = glideDistances (s, &EffectSnapshot::modType, in);
    // As for the drive, the middle of the change must lie far closer to type 1, here the flanger,
    // than to the chorus or the phaser.
    EXPECT_LT (d[1], 0.3 * d[0]);
    EXPECT_LT (d[1], 0.3 * d[2]);
}
