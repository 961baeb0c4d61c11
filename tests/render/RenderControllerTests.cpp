// Controllers, pitch bend and channel pressure in an offline render: each lands on its own sample and in
// the score's order, whatever the block size, although the host hands them to the plug-in as parameter values.

#include "tests/render/RenderTestSupport.h"
#include "tests/support/WavFixtures.h"
#include "tools/render/CallPlan.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvella::render;
using namespace corvella::render::testing;

namespace
{
// Renders short pieces to WAV files and measures when a controller, bend or pressure takes effect
// and, for bends, at what pitch. The moment is found by rendering a held note with and without one
// more event and comparing the two sample by sample; the pitch comes from an autocorrelation over
// a short window, read as semitones from the unbent note. The planCalls test needs no audio: it
// checks directly which sample an event gets and where calls start. The helpers convert beats and
// pitches with the constants fixed here, so changing one moves the measuring windows too.
constexpr double bpm = 120.0; // one beat = 0.5 s, one tick = 1/960 s
constexpr double rate = 48000.0;
constexpr int note = 64;                          // E above middle C, 329.6 Hz
// With recordings of 0.4 s the note can be measured only from beat 1.0 to about beat 1.8, so the
// bends and their windows have to fit in there.
constexpr double noteBeat = 1.0;                  // at 0.5 s; the fixture's recordings last 0.4 s
constexpr double wheelPerSemitone = 8192.0 / 2.0; // the default bend range of two semitones

double noteHz (double semitones)
{
    return 440.0 * std::pow (2.0, (note - 69 + semitones) / 12.0);
}

// A beat is 24000 samples, which puts beat 1.4 at sample 33600. It rounds because 1.4 has no exact
// binary value, and cutting off could give the sample before.
int sampleAtBeat (double beat)
{
    return (int)std::lround (beat * 0.5 * rate);
}

/** A bend of some semitones as a pitch wheel value, within a bend range. */
int wheel (double semitones, double range = 2.0)
{
    // The wheel rests at 8192. One semitone in a range of two gives 8192 + 4096 = 12288; the full
    // two would give 16384, one more than fourteen bits hold, so the limit makes it 16383.
    return juce::jlimit (0, 16383, (int)std::lround (8192.0 + semitones / range * 8192.0));
}

// Both files take their names from `name`, so a second render under the same name in one folder
// uses the same paths. The function returns a value and can therefore only record a failure, not
// end the test; an unreadable result shows in the wave's ok.
Wave render (const juce::File& folder, const std::vector<PieceEvent>& events, int block, const juce::String& name)
{
    const auto midi = folder.getChildFile (name + ".mid");
    const auto wav = folder.getChildFile (name + ".wav");
    writePiece (midi, bpm, events);
    // The seed is fixed so that two renders to be compared start from the same one.
    const auto run = runRenderer ({midi.getFullPathName(), "-o", wav.getFullPathName(), "--block", juce::String (block),
                                   "--rate", juce::String ((int)rate), "--bits", "32", "--no-picture", "--seed", "7",
                                   "--samples", fixtureSamples().getFullPathName()});
    EXPECT_EQ (run.exitCode, 0) << run.output;
    auto wave = readWave (wav);
    EXPECT_TRUE (wave.ok) << name;
    return wave;
}

/** The first sample where two renders differ, or -1. */
int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    const int n = std::min (a.getNumSamples(), b.getNumSamples());
    // Samples form the outer loop so that the result is the earliest change in whichever channel
    // has it. The comparison is exact: the slightest difference counts.
    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < std::min (a.getNumChannels(), b.getNumChannels()); ++ch)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return i;
    // If the common part is equal but one render is longer, they differ from the sample where the
    // shorter one ends.
    return a.getNumSamples() == b.getNumSamples() ? -1 : n;
}

/** The fundamental of the left channel over [from, to), searched within a fifth either side of `nearHz`: the
    lag of the strongest normalised autocorrelation, refined between its neighbours. */
double frequencyBetween (const juce::AudioBuffer<float>& audio, int from, int to, double nearHz)
{
    const float* x = audio.getReadPointer (0);
    // Staying within a fifth keeps out the double period, at which a steady tone correlates just
    // as well. For 329.6 Hz the period is about 145.6 samples and the lags run from 97 to 219.
    const int shortest = (int)std::floor (rate / (nearHz * 1.5)), longest = (int)std::ceil (rate / (nearHz / 1.5));
    // The search compares the same number of samples at each lag, and x[i + lag] needs room for
    // the longest one: a window of 1440 samples leaves 1440 - 219 = 1221.
    const int span = to - from - longest;
    if (from < 0 || span <= 0 || to > audio.getNumSamples())
        return 0.0;
    auto correlation = [&] (int lag)
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int i = from; i < from + span; ++i)
        {
            xy += (double)x[i] * x[i + lag];
            xx += (double)x[i] * x[i];
            yy += (double)x[i + lag] * x[i + lag];
        }
        // Dividing by the energy of both stretches keeps a fading note from favouring short lags.
        // Silence gives 0 rather than a division by zero.
        return xx > 0.0 && yy > 0.0 ? xy / std::sqrt (xx * yy) : 0.0;
    };
    int best = shortest;
    // Below -1, the lowest possible correlation, so the first lag is taken whatever its value.
    double bestValue = -2.0;
    for (int lag = shortest; lag <= longest; ++lag)
        if (const double c = correlation (lag); c > bestValue)
        {
            bestValue = c;
            best = lag;
        }
    // Whole lags are too coarse: near 146 samples one step is about 0.12 semitones, more than the
    // 0.1 the tests allow.
    const double before = correlation (best - 1), after = correlation (best + 1);
    const double curve = before - 2.0 * bestValue + after;
    // The peak of a parabola through the three points. For 0.90, 0.96 and 0.94 the curve is -0.08
    // and the shift 0.5 * -0.04 / -0.08 = 0.25 samples towards the longer lag. Without a downward
    // curve there is no peak, and the whole lag stands.
    const double shift = curve < 0.0 ? 0.5 * (before - after) / curve : 0.0;
    return rate / (best + shift);
}

double semitonesBetween (double hz, double referenceHz)
{
    // frequencyBetween gives 0 for a window it cannot measure; 1000 semitones is then far outside
    // the tolerance of the pitch checks.
    return hz > 0.0 ? 12.0 * std::log2 (hz / referenceHz) : 1000.0;
}

class RenderControllers : public ::testing::Test
{
protected:
    /** The first sample where a held note with one more event differs from the note alone; the render with
        the event goes to `withIt`. */
    int firstChange (const PieceEvent& extra, int block, Wave& withIt)
    {
        const std::vector<PieceEvent> plain{{noteBeat, juce::MidiMessage::noteOn (1, note, (juce::uint8)100)},
                                            {2.0, juce::MidiMessage::noteOff (1, note)}};
        auto more = plain;
        more.push_back (extra);
        // Both renders share the note, block size and seed, so the extra event is what sets them
        // apart.
        const auto reference = render (folder.get(), plain, block, "plain");
        withIt = render (folder.get(), more, block, "more");
        // A result of -1 (no change at all) or -2 (a render failed) is below any real sample
        // number, so the callers' lower bound catches both.
        return reference.ok && withIt.ok ? firstDifference (reference.audio, withIt.audio) : -2;
    }

    // gtest builds a new fixture for each test, so files are shared only between the renders of
    // one test.
    corvella::testing::TemporaryFolder folder;
};
} // namespace

TEST (RenderCallPlan, ControllersStartCallsOfTheirOwnInTheScoresOrder)
{
    using M = juce::MidiMessage;
    struct Case
    {
        const char* name;
        std::vector<ScoreEvent> events; // times in samples at 1 Hz, so seconds are samples
        // `samples` has one entry per event, in the order of the events. `callStarts` lists only
        // the samples where a controller needs a new call, so it is empty for notes alone.
        std::vector<juce::int64> samples, callStarts;
    };
    // A controller stands at the start of its call, ahead of the notes on that sample. The pedal
    // at 30 therefore moves to 31, or it would overtake the note-off before it, and the note-on
    // after it moves along. Controllers on different channels can share a call if no note comes
    // between them; successive ones on one channel each take a new sample, so 0, 0, 0, 1 becomes
    // 0, 1, 2, 3 while the note at 9 stays.
    const Case cases[] = {
        {"notes alone stay where they are and need no extra calls",
         {{0.0, M::noteOn (1, 60, (juce::uint8)90)},
          {10.0, M::noteOn (1, 64, (juce::uint8)90)},
          {10.0, M::noteOn (2, 67, (juce::uint8)90)},
          {20.0, M::noteOff (1, 60)}},
         {0, 10, 10, 20},
         {}},
        {"a bend between notes starts its own call on its own sample",
         {{0.0, M::noteOn (1, 60, (juce::uint8)90)}, {37.0, M::pitchWheel (1, 12288)}, {50.0, M::noteOff (1, 60)}},
         {0, 37, 50},
         {37}},
        {"a ramp of bends: one call per step",
         {{5.0, M::pitchWheel (1, 9000)}, {6.0, M::pitchWheel (1, 10000)}, {7.0, M::pitchWheel (1, 11000)}},
         {5, 6, 7},
         {5, 6, 7}},
        {"a bend range chosen and set on one tick: every part on a sample of its own, in order",
         {{100.0, M::controllerEvent (1, 101, 0)},
          {100.0, M::controllerEvent (1, 100, 0)},
          {100.0, M::controllerEvent (1, 6, 12)},
          {100.0, M::controllerEvent (1, 38, 0)}},
         {100, 101, 102, 103},
         {100, 101, 102, 103}},
        {"the same controller on six channels at once shares one call",
         {{8.0, M::pitchWheel (1, 0)},
          {8.0, M::pitchWheel (2, 0)},
          {8.0, M::pitchWheel (3, 0)},
          {8.0, M::pitchWheel (4, 0)},
          {8.0, M::pitchWheel (5, 0)},
          {8.0, M::pitchWheel (6, 0)}},
         {8, 8, 8, 8, 8, 8},
         {8}},
        {"a note before a pedal on the same sample is played first; the note after it waits for it",
         {{30.0, M::noteOff (1, 60)},
          {30.0, M::controllerEvent (1, 64, 127)},
          {30.0, M::noteOn (1, 62, (juce::uint8)80)},
          {31.0, M::noteOn (1, 65, (juce::uint8)80)}},
         {30, 31, 31, 31},
         {31}},
        {"a note between two controllers of different channels on one sample keeps them apart",
         {{4.0, M::controllerEvent (1, 1, 20)},
          {4.0, M::noteOn (1, 60, (juce::uint8)80)},
          {4.0, M::channelPressureChange (2, 50)},
          {9.0, M::noteOff (1, 60)}},
         {4, 4, 5, 9},
         {4, 5}},
        {"a pile-up moves later events only as far as it must",
         {{0.0, M::controllerEvent (1, 7, 100)},
          {0.0, M::controllerEvent (1, 7, 90)},
          {0.0, M::controllerEvent (1, 7, 80)},
          {1.0, M::controllerEvent (1, 7, 70)},
          {9.0, M::noteOn (1, 60, (juce::uint8)80)}},
         {0, 1, 2, 3, 9},
         {0, 1, 2, 3}},
    };
    for (const auto& c : cases)
    {
        const auto plan = planCalls (c.events, 1.0);
        EXPECT_EQ (plan.samples, c.samples) << c.name;
        EXPECT_EQ (plan.callStarts, c.callStarts) << c.name;
    }
}

TEST_F (RenderControllers, BendTakesEffectOnItsSampleAtEveryBlockSize)
{
    // Bends in the middle of a block of 512 and of 8192 (a block starts every 512 or 8192 samples).
    struct Case
    {
        int block;
        double bendBeat;
    };
    // Beat 1.4 is sample 33600, which lies 320 samples into a block of 512, 832 into one of 8192
    // and 28 into one of 77. Beat 1.56 is sample 37440, 4672 samples into the large block.
    const Case cases[] = {{512, 1.4}, {8192, 1.4}, {8192, 1.56}, {77, 1.4}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.block) + " samples a block, bend at beat " + juce::String (c.bendBeat));
        const int bendSample = sampleAtBeat (c.bendBeat);
        // On a block boundary the bend would be on time even if values were taken over only at the
        // start of a block, and the case would prove nothing.
        ASSERT_NE (bendSample % c.block, 0) << "the case must put the bend inside a block";
        Wave bent;
        const int changed = firstChange ({c.bendBeat, juce::MidiMessage::pitchWheel (1, wheel (1.0))}, c.block, bent);
        EXPECT_GE (changed, bendSample) << "the bend was heard before its time";
        // The limit is 0.002 * 48000 = 96 samples, far less than the distance to the next block of
        // 512 or 8192.
        EXPECT_LT (changed, bendSample + (int)(0.002 * rate)) << "the bend was heard late";

        // And what changed is the pitch: a semitone up from there on, the same before.
        const int window = (int)(0.03 * rate);
        // The window stops 200 samples short of the bend, and the one after it starts 200 samples
        // late, so neither mixes the two pitches.
        EXPECT_NEAR (
            semitonesBetween (frequencyBetween (bent.audio, bendSample - window - 200, bendSample - 200, noteHz (0.0)),
                              noteHz (0.0)),
            0.0, 0.1);
        // The search is centred on the bent pitch but also covers the unbent one a semitone below,
        // so a bend without effect reads as 0 and fails.
        EXPECT_NEAR (
            semitonesBetween (frequencyBetween (bent.audio, bendSample + 200, bendSample + 200 + window, noteHz (1.0)),
                              noteHz (0.0)),
            1.0, 0.1);
    }
}

TEST_F (RenderControllers, ControllersAndPressureTakeEffectOnTheirSample)
{
    using M = juce::MidiMessage;
    struct Case
    {
        const char* name;
        M message; // at beat 1.4 (sample 33600, in the middle of a block of 512 and of 8192)
    };
    const Case cases[] = {
        {"expression", M::controllerEvent (1, 11, 40)},
        {"channel pressure", M::channelPressureChange (1, 127)},
        {"mod wheel", M::controllerEvent (1, 1, 127)},
    };
    const int at = sampleAtBeat (1.4);
    for (const auto& c : cases)
        for (int block : {512, 8192})
        {
            Wave changedWave;
            // Only the moment of the change is tested here, not what the controller does to the
            // sound.
            const int changed = firstChange ({1.4, c.message}, block, changedWave);
            EXPECT_GE (changed, at) << c.name << ", block " << block << ": heard before its time (-1: never)";
            EXPECT_LT (changed, at + (int)(0.002 * rate)) << c.name << ", block " << block << ": heard late";
        }
}

TEST_F (RenderControllers, RampWithinOneBlockIsFollowedStepByStep)
{
    // Four steps of a bend 35 ms apart, all inside the block of 8192 samples that starts at 0.683 s.
    const double steps[] = {1.0, 2.0, -1.0, 0.5};
    // 0.07 beats are 1680 samples, so the steps fall on 33600, 35280, 36960 and 38640.
    const double firstStepBeat = 1.4, stepBeats = 0.07;
    std::vector<PieceEvent> events{{noteBeat, juce::MidiMessage::noteOn (1, note, (juce::uint8)100)},
                                   {2.0, juce::MidiMessage::noteOff (1, note)}};
    for (size_t i = 0; i < std::size (steps); ++i)
        events.push_back ({firstStepBeat + stepBeats * (double)i, juce::MidiMessage::pitchWheel (1, wheel (steps[i]))});
    // Both ends must lie in block 4, samples 32768 to 40959. Otherwise the ramp would be spread
    // over blocks and no longer test several bends within one.
    ASSERT_EQ (sampleAtBeat (firstStepBeat) / 8192, sampleAtBeat (firstStepBeat + stepBeats * 3.0) / 8192);

    for (int block : {8192, 512})
    {
        SCOPED_TRACE (juce::String (block) + " samples a block");
        const auto wave = render (folder.get(), events, block, "ramp");
        ASSERT_TRUE (wave.ok);
        for (size_t i = 0; i < std::size (steps); ++i)
        {
            // The 25 ms of each step after 5 ms for the instrument to settle on it.
            const int from = sampleAtBeat (firstStepBeat + stepBeats * (double)i) + (int)(0.005 * rate);
            // The window ends 5 + 25 = 30 ms into a step of 35 ms, before the next bend.
            const double hz = frequencyBetween (wave.audio, from, from + (int)(0.025 * rate), noteHz (steps[i]));
            // If only the last bend of the block counted, the earlier steps would not read their
            // own, different values.
            EXPECT_NEAR (semitonesBetween (hz, noteHz (0.0)), steps[i], 0.1) << "step " << i;
        }
    }
}

TEST_F (RenderControllers, BendRangeSentOnOneTickTakesEffect)
{
    using M = juce::MidiMessage;
    auto bendRange = [] (double beat, int semitones)
    {
        // 101 and 100 at zero choose the bend range, 6 sets its semitones and 38 the cents. The
        // four share one tick but work only in this order.
        return std::vector<PieceEvent>{{beat, M::controllerEvent (1, 101, 0)},
                                       {beat, M::controllerEvent (1, 100, 0)},
                                       {beat, M::controllerEvent (1, 6, semitones)},
                                       {beat, M::controllerEvent (1, 38, 0)}};
    };
    struct Case
    {
        const char* name;
        std::vector<PieceEvent> setUp; // before the note's bend to `bent` semitones at beat 1.4
        // This range also scales the wheel value, so the expected pitch is reached only if the
        // instrument has taken it over.
        double range;
        double bent;
    };
    // Seven of twelve semitones is wheel value 12971, which under the default range of two would
    // sound only about 1.17 semitones up. A range that was lost or came too late therefore misses
    // the target clearly.
    const Case cases[] = {
        {"twelve semitones, chosen at the start", bendRange (0.0, 12), 12.0, 7.0},
        {"twelve semitones, chosen with the note", bendRange (noteBeat, 12), 12.0, -5.0},
        {"five semitones, chosen on the bend's own tick", bendRange (1.4, 5), 5.0, 3.0},
    };
    for (const auto& c : cases)
    {
        // The set-up goes in first so that in the third case, where both fall on beat 1.4, the
        // range stands ahead of the bend that relies on it.
        auto events = c.setUp;
        events.push_back ({noteBeat, M::noteOn (1, note, (juce::uint8)100)});
        events.push_back ({1.4, M::pitchWheel (1, wheel (c.bent, c.range))});
        events.push_back ({2.0, M::noteOff (1, note)});
        for (int block : {512, 8192})
        {
            const auto wave = render (folder.get(), events, block, "range");
            ASSERT_TRUE (wave.ok) << c.name;
            // Events that share a tick may be moved on by a few samples to keep their order, as
            // the planCalls cases show; the 5 ms, or 240 samples, leave room for that and for the
            // instrument to settle.
            const int from = sampleAtBeat (1.4) + (int)(0.005 * rate);
            const double hz = frequencyBetween (wave.audio, from, from + (int)(0.03 * rate), noteHz (c.bent));
            EXPECT_NEAR (semitonesBetween (hz, noteHz (0.0)), c.bent, 0.1) << c.name << ", block " << block;
        }
    }
}
