// The chain's shortcuts (silence after a tail, switched-off effects at rest) against the plain path that
// runs every stage on every sample.
#include "EffectsTestSupport.h"

#include <gtest/gtest.h>

using namespace corvella;
using namespace corvella::effects_test;

namespace
{
/** A decaying two-note chord, `seconds` long. */
Stereo chord (double seconds, double sampleRate)
{
    Stereo s (static_cast<size_t> (seconds * sampleRate));
    for (size_t i = 0; i < s.size(); ++i)
    {
        const double t = static_cast<double> (i) / sampleRate;
        const double v =
            std::exp (-3.0 * t) * (0.4 * std::sin (2 * M_PI * 196.0 * t) + 0.3 * std::sin (2 * M_PI * 247.0 * t));
        s.left[i] = static_cast<float> (v);
        s.right[i] = static_cast<float> (0.7 * v);
    }
    return s;
}

Stereo joined (std::initializer_list<const Stereo*> parts)
{
    Stereo out;
    for (const auto* p : parts)
    {
        out.left.insert (out.left.end(), p->left.begin(), p->left.end());
        out.right.insert (out.right.end(), p->right.begin(), p->right.end());
    }
    return out;
}

double largestDifference (const Stereo& a, const Stereo& b, size_t from, size_t to)
{
    double worst = 0.0;
    for (size_t i = from; i < std::min ({to, a.size(), b.size()}); ++i)
        worst =
            std::max ({worst, (double)std::abs (a.left[i] - b.left[i]), (double)std::abs (a.right[i] - b.right[i])});
    return worst;
}

double largestStep (const Stereo& x, size_t from, size_t to)
{
    double step = 0.0;
    for (size_t i = std::max<size_t> (from, 1); i < std::min (to, x.size()); ++i)
        step = std::max (
            {step, (double)std::abs (x.left[i] - x.left[i - 1]), (double)std::abs (x.right[i] - x.right[i - 1])});
    return step;
}

/** Runs `in` through a fresh chain, the snapshot for each block chosen by `settingAt` (sample position). */
template<class SettingAt>
Stereo render (double sampleRate, const Stereo& in, bool alwaysProcess, SettingAt settingAt, int blockSize = 256)
{
    EffectsChain chain;
    chain.prepare (sampleRate, blockSize, settingAt (size_t{0}));
    chain.setAlwaysProcess (alwaysProcess);
    return runWith (chain, in, settingAt, blockSize);
}

struct SilenceCase
{
    const char* name;
    double sampleRate;
    int setting;
};

EffectSnapshot silenceSetting (int setting)
{
    EffectSnapshot s; // 0: the defaults, a short room and a little compression
    if (setting == 1)
    {
        s.values[rowOf<params::driveMix>] = 60.0f;
        s.values[rowOf<params::chorus>] = 50.0f;
        s.values[rowOf<params::delay>] = 40.0f;
        s.values[rowOf<params::feedback>] = 55.0f;
        s.values[rowOf<params::reverb>] = 40.0f;
        s.values[rowOf<params::compress>] = 70.0f;
    }
    else if (setting == 2)
    {
        s.values[rowOf<params::reverb>] = 80.0f;
        s.values[rowOf<params::reverbDecay>] = 4.0f;
        s.values[rowOf<params::preDelay>] = 200.0f;
        s.reverbType = 1;
    }
    return s;
}

class EffectsSilence : public testing::TestWithParam<SilenceCase>
{
};

TEST_P (EffectsSilence, AfterTheTailTheOutputIsExactZerosAndEverythingElseMatchesThePlainPath)
{
    const auto& c = GetParam();
    const auto s = silenceSetting (c.setting);
    const double tail = EffectsChain::tailLengthSeconds (s);
    const auto first = chord (0.6, c.sampleRate);
    // Long enough for the tail to pass and the output to fall 150 dB (which outlasts it after a loud chord).
    const Stereo gap (static_cast<size_t> ((2.0 * tail + 2.0) * c.sampleRate));
    const auto second = chord (0.4, c.sampleRate);
    const auto in = joined ({&first, &gap, &second});
    auto fixed = [&] (size_t) { return s; };

    const auto plain = render (c.sampleRate, in, true, fixed);
    const auto idle = render (c.sampleRate, in, false, fixed);

    // Audible everywhere the plain path is, to well below anything heard.
    EXPECT_LT (largestDifference (plain, idle, 0, in.size()), 1.0e-6);
    // The last second of the gap is exact silence, and the chord after it sounds again.
    const size_t secondAt = first.size() + gap.size();
    const auto lastSecond = secondAt - static_cast<size_t> (c.sampleRate);
    EXPECT_EQ (peakOf (idle.left, lastSecond, secondAt) + peakOf (idle.right, lastSecond, secondAt), 0.0);
    EXPECT_GT (peakOf (idle.left, secondAt), 0.05);
    // The plain path still rings there, only far below hearing: the shortcut had something to cut.
    EXPECT_GT (peakOf (plain.left, lastSecond, secondAt) + peakOf (plain.right, lastSecond, secondAt), 0.0);
}

INSTANTIATE_TEST_SUITE_P (Cases, EffectsSilence,
                          testing::Values (SilenceCase{"Defaults48k", 48000.0, 0},
                                           SilenceCase{"EveryEffect44k", 44100.0, 1},
                                           SilenceCase{"LongHall96k", 96000.0, 2}),
                          [] (const testing::TestParamInfo<SilenceCase>& row) { return std::string (row.param.name); });

struct SwitchCase
{
    const char* name;
    Effect effect;
    bool settlesLikeThePlainPath; // no memory longer than the off stretch, so both paths agree again
};

EffectSnapshot switchSetting (Effect e)
{
    auto s = neutralSnapshot();
    s.enabled[indexOf (Effect::output)] = e == Effect::output;
    switch (e)
    {
        case Effect::tone:
            s.values[rowOf<params::toneMix>] = 100.0f, s.values[rowOf<params::tone>] = 20.0f,
            s.values[rowOf<params::body>] = 9.0f;
            break;
        case Effect::comp:
            s.values[rowOf<params::compress>] = 100.0f, s.values[rowOf<params::compThreshold>] = -30.0f;
            break;
        case Effect::drive:
            s.values[rowOf<params::driveMix>] = 100.0f, s.values[rowOf<params::driveGain>] = 24.0f;
            break;
        case Effect::mod: s.values[rowOf<params::chorus>] = 100.0f, s.values[rowOf<params::modFeedback>] = 50.0f; break;
        case Effect::delay:
            s.values[rowOf<params::delay>] = 100.0f, s.values[rowOf<params::feedback>] = 60.0f,
            s.values[rowOf<params::delayTime>] = 120.0f;
            break;
        case Effect::reverb:
            s.values[rowOf<params::reverb>] = 100.0f, s.values[rowOf<params::reverbDecay>] = 0.6f;
            break;
        case Effect::output: s.values[rowOf<params::ceiling>] = -12.0f; break;
    }
    return s;
}

class EffectsSwitchRest : public testing::TestWithParam<SwitchCase>
{
};

TEST_P (EffectsSwitchRest, OffMatchesThePlainPathAndBothFadesAreClean)
{
    const auto& c = GetParam();
    const double rate = 48000.0;
    const auto on = switchSetting (c.effect);
    auto off = on;
    off.enabled[indexOf (c.effect)] = false;

    // On, then off for its tail and a second more, then on again.
    const double tail = EffectsChain::tailLengthSeconds (on);
    const auto offAt = static_cast<size_t> (0.5 * rate);
    const auto onAt = offAt + static_cast<size_t> ((tail + 1.0) * rate);
    const auto in = sine (onAt + static_cast<size_t> (rate), 300.0, rate, 0.5f);
    auto setting = [&] (size_t pos) { return pos >= offAt && pos < onAt ? off : on; };

    const auto plain = render (rate, in, true, setting);
    const auto idle = render (rate, in, false, setting);

    // Until the switch comes back, resting changes nothing that is heard.
    EXPECT_LT (largestDifference (plain, idle, 0, onAt), 1.0e-6);

    // No step larger than the steady sound makes, on or off, around either switch.
    const auto window = static_cast<size_t> (0.1 * rate);
    const double steady = std::max (largestStep (idle, offAt - window, offAt), largestStep (idle, onAt - window, onAt));
    EXPECT_LE (largestStep (idle, offAt, offAt + window), 1.1 * steady) << "switching off";
    EXPECT_LE (largestStep (idle, onAt, onAt + window), 1.1 * steady) << "switching on after resting";

    // Back on, the effect sounds again: it differs from the switched-off sound once faded in.
    const auto settled = onAt + static_cast<size_t> (0.3 * rate);
    EXPECT_GT (largestDifference (idle, render (rate, in, false, [&] (size_t pos) { return pos >= offAt ? off : on; }),
                                  settled, in.size()),
               1.0e-3);
    if (c.settlesLikeThePlainPath)
    {
        EXPECT_LT (largestDifference (plain, idle, settled, in.size()), 1.0e-4);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Effects, EffectsSwitchRest,
    testing::Values (SwitchCase{"Tone", Effect::tone, true}, SwitchCase{"Comp", Effect::comp, true},
                     SwitchCase{"Drive", Effect::drive, true}, SwitchCase{"Mod", Effect::mod, true},
                     SwitchCase{"Delay", Effect::delay, false}, SwitchCase{"Reverb", Effect::reverb, false},
                     SwitchCase{"Output", Effect::output, true}),
    [] (const testing::TestParamInfo<SwitchCase>& row) { return std::string (row.param.name); });
} // namespace
