// Strums, picked chords, automatic picking and smooth chord changes, measured on the rendered output.

#include "tests/engine/EngineTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace corvella;
using namespace corvella::enginetest;

namespace
{
// Measures when and how hard the engine strikes strings, by looking at its output and voice state.
// Constant recordings turn a strike into a step: its position gives the time, once the latency of
// a voice is subtracted, and its height gives the velocity. Steady recordings are used where
// strings ring over each other, short bursts with a level per string where a pick must reveal its
// string. Tests set the snapshot, apply it, then strum or send keys and render. Tests about kept,
// damped or dropped notes read voice slots and the queue instead.
constexpr float dcLevel = 0.1f;
// The velocity expected from tests that leave the pick strength of the snapshot alone.
constexpr float defaultVelocity = 100.0f / 127.0f;

/** Long constant recordings on every note of the E and A major shapes, in every layer. */
const GuitarSampleSet& steadySet()
{
    // Built on first use and then shared by the tests, which receive it as const.
    static const auto set = []
    {
        SampleSetBuilder builder;
        // Pairs of string and note. Besides E and A major they cover C major (48, 52, 55, 60, 64)
        // and A minor (45, 52, 57, 60, 64), which the smooth chord changes need.
        const int notes[][2]{{0, 40}, {1, 45}, {1, 47}, {2, 52}, {2, 50}, {3, 56}, {3, 57},
                             {4, 59}, {4, 60}, {4, 61}, {5, 64}, {3, 55}, {1, 48}};
        for (const auto& n : notes)
            builder.addAllLayers (n[0], n[1], constant (dcLevel), 1.5);
        // The set is a member of the builder, so it has to be moved explicitly to leave the
        // lambda.
        return std::move (builder.set);
    }();
    return *set;
}

/** Short bursts whose level tells the string: string s plays 0.05 x (s + 1). */
float burstLevel (int string)
{
    return 0.05f * static_cast<float> (string + 1);
}

const GuitarSampleSet& burstSet()
{
    static const auto set = []
    {
        SampleSetBuilder builder;
        // Frets 0 to 5 hold every chord shape picked here. At 48000 Hz a burst of 0.03 s lasts
        // 1440 samples, shorter than the fastest pick interval of 2400, so one burst is over
        // before the next begins.
        for (int s = 0; s < 6; ++s)
            for (int fret = 0; fret <= 5; ++fret)
                builder.addAllLayers (s, standardOpenNotes[static_cast<size_t> (s)] + fret, constant (burstLevel (s)),
                                      0.03);
        return std::move (builder.set);
    }();
    return *set;
}

/** The output level a constant recording of the given level reaches at a velocity. */
float plateau (float level, float velocity)
{
    // The same velocity curve as in a rendered voice: level 0.1 at full velocity settles at 0.07.
    return level * std::pow (velocity, 0.9f) * 0.7f;
}

/** Velocity that produced a plateau height from a constant recording. */
float velocityFromHeight (float height, float level)
{
    // Inverse of plateau. A height of 0.035 from level 0.1 is half of the full 0.07 and gives 0.5
    // to the power 1/0.9, about 0.463.
    return std::pow (height / (level * 0.7f), 1.0f / 0.9f);
}

/** Delay from the request to the first audible rise of a voice. */
int voiceLatency()
{
    // Measured on a separate rig, so the test's own engine is left untouched. The attack starts
    // from zero, which puts the first audible sample after the strike itself.
    Rig rig (&steadySet());
    rig.engine.playString (0, 0, 0.8f);
    const auto take = rig.render (100);
    const auto found = onsets (take.left);
    // Returns -1 when nothing sounded.
    return found.empty() ? -1 : found.front();
}

float heightAt (const Take& take, int onset)
{
    // Subtracting the sample before the onset removes the strings already ringing. The onset must
    // be at least 1, and no other string may start within the next 100 samples, by which time the
    // 0.3 ms attack is long over.
    return take.left[static_cast<size_t> (onset + 100)] - take.left[static_cast<size_t> (onset - 1)];
}

int stringFromBurst (const Take& take, int onset, float velocity)
{
    // Takes the absolute height, so earlier bursts must have ended. String 3 plays at 0.2, four
    // times the 0.05 of string 0; rounding gives 4 and subtracting 1 gives the string. A wrong
    // velocity would shift the result.
    const float height = take.left[static_cast<size_t> (onset + 100)];
    return static_cast<int> (std::lround (height / plateau (0.05f, velocity))) - 1;
}
} // namespace

TEST (EngineStrum, DownStrumSpreadsSixStringsOverTheStrumTime)
{
    Rig rig (&steadySet());
    rig.snapshot.root = 4; // E major: all six strings
    rig.apply();
    const int latency = voiceLatency();
    // The height measurement reads the sample before the onset, so a latency of 0 or -1 would
    // spoil what follows.
    ASSERT_GT (latency, 0);

    rig.engine.strum (+1, false, -1, 1, 0);
    const auto take = rig.render (4000);
    const auto found = onsets (take.left);

    // The strings fall at 3360 x (i / 5)^0.86 samples, rounded down: string 1 at 841.8 becomes 841
    // and string 5 ends the spread at 3360. At 48000 Hz that is 70 ms.
    const int expected[]{0, 841, 1527, 2165, 2773, 3360};
    ASSERT_EQ (found.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ (found[i] - latency, expected[i]) << "string " << i;
        const float velocity = velocityFromHeight (heightAt (take, found[i]), dcLevel);
        // A down strum loses 2.3 percent of the pick velocity per string, so the last string plays
        // at 0.885 of it, about 0.697.
        EXPECT_NEAR (velocity, (1.0f - 0.023f * static_cast<float> (i)) * defaultVelocity, 1.0e-3f) << "string " << i;
    }
}

TEST (EngineStrum, UpStrumMirrorsTheTimingAndRisesInVelocity)
{
    Rig rig (&steadySet());
    rig.snapshot.root = 4;
    rig.snapshot.velocity = 1.0f; // the high E string would reach 1.01 and is clamped to 1
    rig.apply();
    const int latency = voiceLatency();

    rig.engine.strum (-1, false, -1, 1, 0);
    const auto take = rig.render (4000);
    const auto found = onsets (take.left);

    const int expected[]{0, 841, 1527, 2165, 2773, 3360};
    ASSERT_EQ (found.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
    {
        // The first onset belongs to string 5 and the last to string 0, while the times are those
        // of the down strum.
        const int string = 5 - static_cast<int> (i);
        EXPECT_EQ (found[i] - latency, expected[i]) << "string " << string;
        const float velocity = velocityFromHeight (heightAt (take, found[i]), dcLevel);
        // The low E string, struck last, gets 0.78; the strength then grows by 0.046 per string up
        // to the limit of 1.
        EXPECT_NEAR (velocity, std::min (1.0f, 0.78f + 0.046f * static_cast<float> (string)), 1.0e-3f)
            << "string " << string;
    }
}

TEST (EngineStrum, OneSoundingStringStrikesAtOnceAndNoneQueuesNothing)
{
    Rig rig (&steadySet());
    rig.snapshot.root = 4;
    // Bit s of the mask lets string s sound, so 0x01 leaves the low E string alone.
    rig.snapshot.chordStringMask = 0x01;
    rig.apply();
    const int latency = voiceLatency();
    rig.engine.strum (+1, false, -1, 1, 0);
    auto take = rig.render (3000);
    auto found = onsets (take.left);
    ASSERT_EQ (found.size(), 1u);
    EXPECT_EQ (found[0], latency);

    // With an empty mask the strum must return without queuing anything.
    rig.snapshot.chordStringMask = 0;
    rig.apply();
    rig.engine.strum (+1, false, -1, 1, 0);
    EXPECT_EQ (rig.engine.getQueueSize(), 0);
}

TEST (EngineStrum, SkippedStringsTakeNoRandomDraws)
{
    // Skipping the D string of a six-string strum draws exactly what a strum of the same chord
    // without that string draws, so with humanize on both leave the generator in the same state:
    // a note played afterwards gets the same detune and brightness, sample for sample.
    static const auto set = []
    {
        SampleSetBuilder builder;
        for (const auto& n : {std::pair{0, 40}, {1, 47}, {2, 52}, {3, 56}, {4, 59}, {5, 64}})
            builder.addAllLayers (n.first, n.second, sine (n.second), 0.5);
        return std::move (builder.set);
    }();

    const auto playAfterStrum = [] (int chordStringMask, int skipMask)
    {
        // A new rig for each call starts the random generator from the same state, which makes the
        // three results comparable.
        Rig rig (set.get());
        rig.snapshot.root = 4; // E major, every string
        rig.snapshot.humanize = 1.0f;
        rig.snapshot.chordStringMask = chordStringMask;
        rig.apply();
        rig.engine.strum (+1, false, -1, 1, skipMask);
        // 6000 samples cover the whole spread of 3360, so the strum has been played out before the
        // generator's state is probed.
        rig.render (6000);
        // Silences the strum, leaving the probe note alone in the compared output.
        rig.engine.stopAll();
        rig.engine.playString (0, 0, 0.8f);
        return rig.render (4000).left;
    };

    const auto skipped = playAfterStrum (0x3F, 1 << 2);
    // Clearing bit 2 turns 0x3F into 0x3B, the same chord without its D string.
    const auto without = playAfterStrum (0x3F & ~(1 << 2), 0);
    const auto struck = playAfterStrum (0x3F, 0);
    EXPECT_EQ (skipped, without);
    EXPECT_NE (skipped, struck) << "the struck D string draws, so the later note differs";
}

TEST (EngineStrum, KeySwitchesStrumWithTheKeyVelocity)
{
    // Key 24 strums down in either play mode; the key's velocity scales the pick strength.
    for (const int mode : {0, 1})
    {
        Rig rig (&steadySet());
        rig.snapshot.root = 4;
        rig.snapshot.midiMode = mode;
        rig.apply();
        const int latency = voiceLatency();
        const auto take = rig.render (4000, {{0, noteOn (24, 64)}});
        const auto found = onsets (take.left);
        ASSERT_EQ (found.size(), 6u) << "mode " << mode;
        EXPECT_EQ (found[0], latency);
        EXPECT_EQ (found[5] - latency, 3360);
        // The default strength of 100 leaves the key velocity unscaled, so the first string gets
        // 64/127, about 0.504.
        EXPECT_NEAR (velocityFromHeight (heightAt (take, found[0]), dcLevel), 64.0f / 127.0f, 1.0e-3f);
        EXPECT_EQ (rig.engine.getChordKey(), -1) << "a key switch is not a chord key";
    }
}

// The interval is the expected distance between picks in samples at 48000 Hz; the division selects
// quarters (0), eighths (1), sixteenths (2) or eighth triplets (3).
struct PickCase
{
    const char* name;
    double tempo;
    int division;
    int interval;
};

class EnginePickChord : public ::testing::TestWithParam<PickCase>
{
};

TEST_P (EnginePickChord, StringsFollowThePickRate)
{
    const auto& c = GetParam();
    Rig rig (&burstSet());
    rig.snapshot.root = 4;
    rig.snapshot.tempo = c.tempo;
    rig.snapshot.division = c.division;
    rig.apply();
    const int latency = voiceLatency();

    // The second argument asks for a picked chord: the strings follow at the pick rate instead of
    // the strum time.
    rig.engine.strum (+1, true, -1, 1, 0);
    // Five intervals reach the sixth string, and the extra 2000 samples leave room to read its
    // height.
    const auto take = rig.render (c.interval * 5 + 2000);
    const auto found = onsets (take.left);

    ASSERT_EQ (found.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ (found[i] - latency, c.interval * static_cast<int> (i)) << "string " << i;
        // The first string has the full pick velocity and the following ones 0.92 of it, about
        // 0.724 at the default strength.
        const float velocity = (i == 0 ? 1.0f : 0.92f) * defaultVelocity;
        EXPECT_EQ (stringFromBurst (take, found[i], velocity), static_cast<int> (i));
        EXPECT_NEAR (velocityFromHeight (take.left[static_cast<size_t> (found[i] + 100)], burstLevel (int (i))),
                     velocity, 1.0e-3f);
    }
}

// A quarter lasts 24000 samples at 120 BPM. Tempo is held between 30 and 300: 20 BPM gives the
// 96000-sample quarter of 30, and 400 BPM gives the 9600-sample quarter of 300, split into
// sixteenths of 2400.
INSTANTIATE_TEST_SUITE_P (Rates, EnginePickChord,
                          ::testing::Values (PickCase{"Eighths120", 120.0, 1, 12000},
                                             PickCase{"EighthTriplets120", 120.0, 3, 8000},
                                             PickCase{"QuartersAt20CountAs30", 20.0, 0, 96000},
                                             PickCase{"SixteenthsAt400CountAs300", 400.0, 2, 2400}),
                          [] (const auto& row) { return std::string (row.param.name); });

struct PatternCase
{
    const char* name;
    int pattern;
    int stringMask;
    // The strings in the order they must be picked; the length of this list also decides how long
    // the test renders.
    std::vector<int> strings;
};

class EngineAutoPickPattern : public ::testing::TestWithParam<PatternCase>
{
};

TEST_P (EngineAutoPickPattern, PlaysOnTheTempoGrid)
{
    const auto& c = GetParam();
    Rig rig (&burstSet());
    rig.snapshot.root = 4;
    rig.snapshot.tempo = 120.0;
    rig.snapshot.division = 2; // a pick every 6000 samples
    rig.snapshot.pattern = c.pattern;
    rig.snapshot.chordStringMask = c.stringMask;
    rig.snapshot.arp = true;
    rig.apply();
    const int latency = voiceLatency();

    const int picks = static_cast<int> (c.strings.size());
    // Rendering stops halfway between the last expected pick and the next, so an extra or missing
    // pick changes the count. Eight picks take 45000 samples, with the eighth at 42000.
    const auto take = rig.render (6000 * picks - 3000);
    const auto found = onsets (take.left);

    ASSERT_EQ (found.size(), c.strings.size());
    for (int k = 0; k < picks; ++k)
    {
        EXPECT_EQ (found[size_t (k)] - latency, 6000 * k) << "pick " << k;
        EXPECT_EQ (stringFromBurst (take, found[size_t (k)], defaultVelocity), c.strings[size_t (k)]) << "pick " << k;
    }
}

// Up and down turns at the outer strings without repeating them, so four strings make a cycle of
// six picks. With a single string there is nothing to turn between, and it is picked again and
// again.
INSTANTIATE_TEST_SUITE_P (Patterns, EngineAutoPickPattern,
                          ::testing::Values (PatternCase{"Ascending", 0, 0x3F, {0, 1, 2, 3, 4, 5, 0, 1}},
                                             PatternCase{"Descending", 1, 0x3F, {5, 4, 3, 2, 1, 0, 5}},
                                             PatternCase{
                                                 "UpAndDownFourStrings", 2, 0x0F, {0, 1, 2, 3, 2, 1, 0, 1, 2, 3}},
                                             PatternCase{"UpAndDownOneString", 2, 0x04, {2, 2, 2, 2}}),
                          [] (const auto& row) { return std::string (row.param.name); });

TEST (EngineAutoPick, RandomPatternPicksOnlySoundingStrings)
{
    Rig rig (&burstSet());
    rig.snapshot.root = 0; // C major: the low E string is muted
    rig.snapshot.tempo = 120.0;
    rig.snapshot.division = 2;
    rig.snapshot.pattern = 3;
    rig.snapshot.arp = true;
    rig.apply();

    const auto take = rig.render (6000 * 24 - 3000);
    const auto found = onsets (take.left);
    ASSERT_EQ (found.size(), 24u);
    std::set<int> seen;
    for (const int onset : found)
    {
        const int s = stringFromBurst (take, onset, defaultVelocity);
        // The muted string 0 must not turn up, which leaves strings 1 to 5.
        EXPECT_GE (s, 1);
        EXPECT_LE (s, 5);
        seen.insert (s);
    }
    // Requiring four of the five strings over 24 picks catches a choice that is stuck on a few
    // strings without demanding that each one appears.
    EXPECT_GE (seen.size(), 4u);
}

TEST (EngineAutoPick, PicksOfAChordKeyPlayWithItsVelocity)
{
    struct Row
    {
        int keyVelocity;
        float pickStrength; // the parameter, 1 ... 127
        float expected;
    };
    // The expected velocity is key / 127 x strength / 100, held between 0.008 and 1. Key 127 at
    // strength 50 gives 0.5; at strength 127 it would be 1.27 and becomes 1; key 1 at strength 1
    // falls far below 0.008 and is raised to it.
    const Row rows[]{{64, 100.0f, 64.0f / 127.0f}, {127, 50.0f, 0.5f}, {127, 127.0f, 1.0f}, {1, 1.0f, 0.008f}};
    for (const auto& row : rows)
    {
        Rig rig (&burstSet());
        rig.snapshot.root = 4;
        rig.snapshot.midiMode = 1;
        rig.snapshot.tempo = 120.0;
        rig.snapshot.division = 2;
        rig.snapshot.arp = true;
        rig.snapshot.velocity = row.pickStrength / 127.0f;
        rig.apply();
        const int latency = voiceLatency();

        // Key 52 (E major) after the picking already started with the editor's chord.
        const auto take = rig.render (9000, {{3000, noteOn (52, row.keyVelocity)}});
        // The softest row reaches a height of only about 0.00045, so the onset search gets a much
        // lower threshold.
        const auto found = onsets (take.left, 1.0e-6f);
        // One pick comes from the editor's chord at 0 and one from the key, which restarts the
        // grid at 3000. The next would fall at 9000, just past the end of the take.
        ASSERT_EQ (found.size(), 2u) << "key velocity " << row.keyVelocity;
        EXPECT_EQ (found[1] - latency, 3000);
        EXPECT_NEAR (velocityFromHeight (take.left[static_cast<size_t> (found[1] + 100)], burstLevel (0)), row.expected,
                     1.0e-3f)
            << "key velocity " << row.keyVelocity << ", pick strength " << row.pickStrength;
    }
}

TEST (EngineAutoPick, NonIntegerIntervalsStayOnTheGrid)
{
    Rig rig (&burstSet());
    rig.snapshot.root = 4;
    rig.snapshot.tempo = 90.0;
    rig.snapshot.division = 3; // 10666.67 samples
    rig.snapshot.arp = true;
    rig.apply();
    const int latency = voiceLatency();
    const double interval = rig.engine.pickInterval();
    EXPECT_NEAR (interval, 48000.0 * 60.0 / 90.0 / 3.0, 1.0e-9);

    // Eleven and a half intervals hold the picks 0 to 11, with half an interval to spare for the
    // latency.
    const auto take = rig.render (static_cast<int> (interval * 11.5));
    const auto found = onsets (take.left);
    ASSERT_EQ (found.size(), 12u);
    // A pick falls on the first sample at or after its exact time: 10666.67 becomes 10667,
    // 21333.33 becomes 21334 and the third is exactly 32000. Subtracting the small amount keeps
    // rounding noise from turning 32000 into 32001. Adding up a rounded interval would drift off
    // these positions.
    for (size_t k = 0; k < found.size(); ++k)
        EXPECT_EQ (found[k] - latency, static_cast<int> (std::ceil (interval * double (k) - 1.0e-6))) << k;
}

// Times are in samples from the start of the take; the last two fields give the first pick
// expected after the second key and the string it must hit.
struct RestartCase
{
    const char* name;
    int releaseAt;
    int pressAt;
    int nextPick;
    int nextString;
};

class EngineAutoPickRestart : public ::testing::TestWithParam<RestartCase>
{
};

TEST_P (EngineAutoPickRestart, SecondChordKeyContinuesOrRestartsTheGrid)
{
    // E major picked from key 52 on a 6000-sample grid; then A major from key 57.
    const auto& c = GetParam();
    Rig rig (&burstSet());
    rig.snapshot.midiMode = 1;
    rig.snapshot.tempo = 120.0;
    rig.snapshot.division = 2;
    rig.snapshot.arp = true;
    rig.snapshot.legato = true;
    rig.apply();
    const int latency = voiceLatency();

    // The take ends 3000 samples after the expected pick, enough to measure its burst.
    const auto take =
        rig.render (c.nextPick + 3000, {{0, noteOn (52)}, {c.releaseAt, noteOff (52)}, {c.pressAt, noteOn (57)}});
    const auto found = onsets (take.left);

    std::vector<int> before, after;
    // Splits the picks at the moment the second key goes down, with the latency removed so that
    // the comparison uses strike times.
    for (const int onset : found)
        (onset - latency < c.pressAt ? before : after).push_back (onset - latency);

    // The calls to front below need at least one pick after the second key.
    ASSERT_FALSE (after.empty());
    EXPECT_EQ (after.front(), c.nextPick);
    EXPECT_EQ (stringFromBurst (take, after.front() + latency, defaultVelocity), c.nextString);
    for (size_t k = 0; k < before.size(); ++k)
        EXPECT_EQ (before[k], 6000 * int (k));
}

// The window is 40 ms, 1920 samples. A gap of 960 keeps the grid: step 3 at 18000 is string 4, as
// A major begins on string 1. A gap of 2400 restarts at 16400 with string 1. In the last case the
// tick at 18000 finds no key held, yet its step still counts, so 24000 plays step 4 on string 5.
INSTANTIATE_TEST_SUITE_P (Window, EngineAutoPickRestart,
                          ::testing::Values (RestartCase{"PressedWithin40msContinues", 14000, 14960, 18000, 4},
                                             RestartCase{"PressedLaterRestartsAtStepZero", 14000, 16400, 16400, 1},
                                             RestartCase{"ContinuedGridSkipsMissedTicks", 17990, 18010, 24000, 5}),
                          [] (const auto& row) { return std::string (row.param.name); });

TEST (EngineAutoPick, StopHaltsPickingUntilTheNextChordKey)
{
    Rig rig (&burstSet());
    rig.snapshot.midiMode = 1;
    rig.snapshot.tempo = 120.0;
    rig.snapshot.division = 2;
    rig.snapshot.arp = true;
    rig.apply();

    // Key 29 at 7000 suppresses the picks due at 12000 and 18000. Key 52 at 20000 begins a new
    // grid there, so the next pick comes at 26000 and not at the old tick of 24000.
    const auto take = rig.render (30000, {{0, noteOn (52)}, {7000, noteOn (29)}, {20000, noteOn (52)}});
    std::vector<int> found = onsets (take.left);
    const int latency = voiceLatency();
    for (auto& f : found)
        f -= latency;
    EXPECT_EQ (found, (std::vector<int>{0, 6000, 20000, 26000}));
}

TEST (EngineSmoothChange, SharedStringsKeepRingingAndChangedOnesAreDamped)
{
    Rig rig (&steadySet());
    rig.snapshot.midiMode = 1;
    rig.snapshot.legato = true;
    rig.apply();

    // 5000 samples are longer than the strum, so the five strings of the chord sound before the
    // change.
    rig.render (5000, {{0, noteOn (48)}}); // C major [-1, 3, 2, 0, 1, 0]
    GuitarEngine::VoiceInfo before[GuitarEngine::maxVoices];
    // The voices are recorded before the key so that each slot can be compared with its former
    // occupant.
    for (int slot = 0; slot < GuitarEngine::maxVoices; ++slot)
        before[slot] = rig.engine.getVoiceInfo (slot);

    rig.snapshot.quality = 1; // minor: the next key gives A minor [-1, 0, 2, 2, 1, 0]
    rig.apply();
    rig.engine.handleMidi (noteOn (57));

    int kept = 0;
    for (int slot = 0; slot < GuitarEngine::maxVoices; ++slot)
    {
        const auto& old = before[slot];
        if (!old.active)
            continue;
        // Nothing has been rendered since the key, so the old voices are still in their slots. The
        // stamp tells a continuing voice from a new one in the same slot.
        const auto now = rig.engine.getVoiceInfo (slot);
        ASSERT_TRUE (now.active);
        EXPECT_EQ (now.stamp, old.stamp);
        // C major and A minor share the notes 52, 60 and 64 on these strings. The A string goes
        // from fret 3 to 0 and the G string from 0 to 2, so their old voices are released.
        if (old.string == 2 || old.string == 4 || old.string == 5)
        {
            EXPECT_FALSE (now.releasing) << "string " << old.string;
            // The kept voice now belongs to the new key.
            EXPECT_EQ (now.key, 57);
            ++kept;
        }
        else
        {
            EXPECT_TRUE (now.releasing) << "string " << old.string;
        }
    }
    EXPECT_EQ (kept, 3);

    // Only the A and G strings are struck: the A string at once, the G string at its place in a
    // five-string strum (3360 x (2/4)^0.86). The old G note is damped over 0.18 x 180 = 32.4 ms.
    int oldG = -1;
    for (int slot = 0; slot < GuitarEngine::maxVoices; ++slot)
        if (before[slot].active && before[slot].string == 3)
            oldG = slot;
    ASSERT_GE (oldG, 0);

    const auto oldGStamp = before[oldG].stamp;
    int oldGEnded = -1;
    std::vector<int> struckStrings;
    uint64_t lastStamp = 0;
    // Voices struck from here on carry higher stamps than the highest one found now, which is how
    // the loop below recognises them.
    for (int slot = 0; slot < GuitarEngine::maxVoices; ++slot)
        lastStamp = std::max (lastStamp, before[slot].stamp);

    // Rendering single samples allows the voice slots to be read at every step, so a strike is
    // dated to the exact sample.
    for (int i = 0; i < 4000; ++i)
    {
        float l, r;
        rig.engine.renderSample (l, r);
        const auto g = rig.engine.getVoiceInfo (oldG);
        // The old voice is gone when its slot is free or when a newer voice has taken the slot
        // over.
        if (oldGEnded < 0 && (!g.active || g.stamp != oldGStamp))
            oldGEnded = i;
        for (int slot = 0; slot < GuitarEngine::maxVoices; ++slot)
        {
            const auto v = rig.engine.getVoiceInfo (slot);
            if (v.active && v.stamp > lastStamp)
            {
                // Raising the mark makes each new voice count once.
                lastStamp = v.stamp;
                struckStrings.push_back (v.string);
                if (v.string == 3)
                {
                    // Works out as 3360 x 0.551, which is 1851 after rounding down.
                    EXPECT_EQ (i, static_cast<int> (3360.0 * std::pow (0.5, 0.86)));
                }
            }
        }
    }
    EXPECT_EQ (struckStrings, (std::vector<int>{1, 3}));
    // At 48000 Hz the damping of 32.4 ms lasts 1555.2 samples. The voice may end a little earlier
    // because it is dropped as soon as it is inaudible, but not so early that the fade was cut
    // short.
    EXPECT_GE (oldGEnded, 1400);
    EXPECT_LE (oldGEnded, 1556);
}

struct KeepCase
{
    const char* name;
    int releaseAt; // sample the C major key goes up, -1 = still held
    int pressAt;   // sample the A minor key goes down
    int channel;   // channel of the A minor key (C major is on channel 1)
    bool kept;     // the shared E3 on the D string keeps its voice
};

class EngineSmoothChangeKeep : public ::testing::TestWithParam<KeepCase>
{
};

TEST_P (EngineSmoothChangeKeep, SharedNoteStaysOnlyWhileItsKeyIsHeldOrJustWentUp)
{
    const auto& c = GetParam();
    Rig rig (&steadySet());
    rig.snapshot.midiMode = 1;
    rig.snapshot.legato = true;
    rig.apply();

    std::vector<Midi> script{{0, noteOn (48)}};
    if (c.releaseAt >= 0)
        script.push_back ({c.releaseAt, noteOff (48)});
    // Renders exactly up to the moment of the second key, which is then sent by hand once the old
    // voice has been found.
    rig.render (c.pressAt, script);

    // Remembers the slot of the D string's voice, so the same slot can be examined after the
    // change.
    int oldD = -1;
    for (int slot = 0; slot < GuitarEngine::maxVoices; ++slot)
        if (rig.engine.getVoiceInfo (slot).active && rig.engine.getVoiceInfo (slot).string == 2)
            oldD = slot;
    ASSERT_GE (oldD, 0);
    const auto before = rig.engine.getVoiceInfo (oldD);

    rig.snapshot.quality = 1; // A minor [-1, 0, 2, 2, 1, 0] shares E3 on the D string
    rig.apply();
    rig.engine.handleMidi (noteOn (57, 100, c.channel));
    // 2000 samples reach beyond the D string's place in the five-string strum, 3360 x 0.25^0.86 or
    // about 1020, so a second strike would have happened by now.
    rig.render (2000);

    const auto after = rig.engine.getVoiceInfo (oldD);
    // Counts voices on the D string that are newer than the old one.
    int newD = 0;
    for (int slot = 0; slot < GuitarEngine::maxVoices; ++slot)
    {
        const auto v = rig.engine.getVoiceInfo (slot);
        newD += (v.active && v.string == 2 && v.stamp > before.stamp) ? 1 : 0;
    }

    if (c.kept)
    {
        ASSERT_TRUE (after.active);
        EXPECT_EQ (after.stamp, before.stamp);
        EXPECT_FALSE (after.releasing);
        // Taking the note over also clears the key-up of the first key, otherwise the voice would
        // still count as let go.
        EXPECT_FALSE (after.keyReleased);
        EXPECT_EQ (after.key, 57);
        EXPECT_FLOAT_EQ (after.env, 1.0f) << "back at full level after 5 ms";
        EXPECT_EQ (newD, 0) << "a kept string is not struck again";
    }
    else
    {
        EXPECT_EQ (newD, 1) << "the D string is struck for the new chord";
        // The old voice may have ended, lost its slot to a newer one or still be fading; all three
        // mean that it was not kept.
        EXPECT_TRUE (!after.active || after.stamp != before.stamp || after.releasing);
    }
}

// The limit itself no longer counts: 1919 samples after the key-up the note is kept, and at 1920,
// exactly 40 ms, it is struck again. A key on another channel does not take the note over even
// while the first is held.
INSTANTIATE_TEST_SUITE_P (KeyAndChannel, EngineSmoothChangeKeep,
                          ::testing::Values (KeepCase{"KeyStillHeld", -1, 5000, 1, true},
                                             KeepCase{"KeyUpJustUnder40ms", 5000, 5000 + 1919, 1, true},
                                             KeepCase{"KeyUp40msAgo", 5000, 5000 + 1920, 1, false},
                                             KeepCase{"NewChordOnAnotherChannel", -1, 5000, 2, false}),
                          [] (const auto& row) { return std::string (row.param.name); });

TEST (EngineSmoothChange, OffStrikesEveryStringOfTheNewChord)
{
    Rig rig (&steadySet());
    rig.snapshot.midiMode = 1;
    rig.snapshot.legato = false;
    rig.apply();
    rig.render (5000, {{0, noteOn (48)}});
    rig.snapshot.quality = 1;
    rig.apply();
    rig.render (5000, {{0, noteOn (57)}});
    int voicesOfNewChord = 0;
    for (int slot = 0; slot < GuitarEngine::maxVoices; ++slot)
    {
        const auto v = rig.engine.getVoiceInfo (slot);
        // Old voices keep the key 48 or are releasing, so this finds just the voices struck for
        // the new chord.
        if (v.active && v.key == 57 && !v.releasing)
            ++voicesOfNewChord;
    }
    // All five strings of A minor, including the three notes shared with C major.
    EXPECT_EQ (voicesOfNewChord, 5);
}

TEST (EngineQueue, EqualTimesKeepTheirOrderAndAFullQueueDropsTheNewEvent)
{
    Rig rig (&steadySet());
    rig.snapshot.root = 4; // E major: six strings per strum
    // A spread of 250 ms keeps the strings after the first waiting in the queue while the test
    // looks at it.
    rig.snapshot.strumMs = 250.0f;
    rig.apply();

    // Two requests for the A string in one sample: the later one becomes the string's newest voice.
    rig.engine.playString (1, 2, 0.8f);
    rig.engine.playString (1, 0, 0.8f);
    rig.render (1);
    // Fret 0 comes from the second request; in the opposite order the display would show 2.
    EXPECT_EQ (rig.engine.getDisplayFret (1), 0);
    rig.engine.stopAll();

    // 43 strums of six strings want 258 places: the last strum's two latest strings find none,
    // and a note due at once is dropped too rather than pushing a later event out.
    for (int i = 0; i < 43; ++i)
        rig.engine.strum (+1, false, -1, 1, 0);
    EXPECT_EQ (rig.engine.getQueueSize(), GuitarEngine::queueCapacity);
    // Would start an E major chord if there were room for its strings.
    rig.engine.handleMidi (noteOn (52));
    EXPECT_EQ (rig.engine.getQueueSize(), GuitarEngine::queueCapacity);
    rig.render (1);
    for (int slot = 0; slot < GuitarEngine::maxVoices; ++slot)
        EXPECT_NE (rig.engine.getVoiceInfo (slot).key, 52) << "slot " << slot;
    // The one rendered sample released the first string of each of the 43 strums; the other
    // strings are due later and remain queued.
    EXPECT_EQ (rig.engine.getQueueSize(), GuitarEngine::queueCapacity - 43);
}

TEST (EngineStop, StopKeyCutsAStrumInTheSameSample)
{
    Rig rig (&steadySet());
    rig.snapshot.root = 4;
    rig.apply();
    // By 1600 the strings due at 0, 841 and 1527 sound, while those due at 2165, 2773 and 3360 are
    // still queued. The stop has to deal with both.
    const auto take = rig.render (6000, {{0, noteOn (24)}, {1600, noteOn (29)}});
    // Proves that the strum was audible one sample before the stop, so the silence after it means
    // something.
    EXPECT_GT (std::abs (take.left[1599]), 0.01f);
    // Exact zeros from the very sample of the key leave no room for a fade, and a leftover queued
    // string would break them later on.
    for (size_t i = 1600; i < take.size(); ++i)
        ASSERT_EQ (take.left[i], 0.0f) << "sample " << i;
    EXPECT_EQ (rig.engine.getVoiceCount(), 0);
    EXPECT_EQ (rig.engine.getQueueSize(), 0);
}
