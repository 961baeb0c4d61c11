// String voices: sample choice, repitching, level, damping, fades, stealing and clicks.

#include "tests/engine/EngineTestKit.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvella;
using namespace corvella::enginetest;

namespace
{
// Expected voice level at a velocity for a recording whose gain is 1. Velocity 1 gives 0.7 and
// velocity 0.8 about 0.573. Tests multiply by it to predict output, or divide by it to recover the
// recording's own value.
float gainFor (float velocity)
{
    return std::pow (velocity, 0.9f) * 0.7f;
}

// Index of the first sample at or after from where both channels are exactly zero, or -1 if there
// is none. A voice's fade-in starts from zero, so sample 0 is silent too and callers looking for
// the end of a note must start later.
int firstSilentFrom (const Take& take, size_t from)
{
    for (size_t i = from; i < take.size(); ++i)
        if (take.left[i] == 0.0f && take.right[i] == 0.0f)
            return static_cast<int> (i);
    return -1;
}
} // namespace

// Builds the engine directly, because the Rig constructor already prepares it and hands it
// parameters. The queries must give their idle answers before any of that has happened.
TEST (EngineVoice, ANewEngineShowsNoStringSounding)
{
    // A host may open the editor before it prepares the instrument.
    GuitarEngine engine{chordLibrary()};
    for (int string = 0; string < 6; ++string)
        EXPECT_EQ (engine.getDisplayFret (string), -1) << "string " << string;
    EXPECT_EQ (engine.getVoiceCount(), 0);
}

// The expected output is computed beside the engine's. Both channels are checked because
// makeSample writes the second one at half level, so a mix-up of channels would show.
TEST (EngineVoice, RendersTheRecordingWithCubicInterpolationAndFades)
{
    // A stereo 44.1 kHz recording one semitone below the played fret: fractional steps through
    // the whole recording, its 0.3 ms fade-in and 8 ms fade-out, against the sample's own reader.
    const int frames = 9000;
    auto sample = makeSample (sine (50.0, 0.6f, 0.0, 44100), frames, 44100, 2);
    // Moving the unique_ptr does not move the object, so this pointer still reaches the recording
    // once the set owns it.
    const auto* recording = sample.get();
    GuitarSampleSet set;
    set.add (std::move (sample), 2, 2, 50);

    Rig rig (&set);
    rig.engine.playString (2, 1, 1.0f);
    const auto take = rig.render (11000);

    // Recording frames per output sample: one semitone up times the ratio of the rates, 1.05946 *
    // 0.91875, or about 0.9734.
    const double step = std::pow (2.0, 1.0 / 12.0) * 44100.0 / 48000.0;
    double position = 0.0;
    const float gain = gainFor (1.0f);
    size_t n = 0;
    // The voice stops two frames before the recording's end, where the fade-out is still slightly
    // above zero. At this step that is about 9245 output samples, so the 11000 rendered leave
    // silence to find.
    for (; position < frames - 2; ++n)
    {
        // Both fades follow the position in the recording, not the output time: the level rises
        // over the first 14.4 frames and falls over the last 384.
        const float attack = static_cast<float> (std::min (position / (48000.0 * 0.0003), 1.0));
        const float tail = static_cast<float> (std::clamp ((frames - position) / (48000.0 * 0.008), 0.0, 1.0));
        const float level = gain * attack * tail;
        ASSERT_NEAR (take.left[n], recording->readInterpolated (0, position) * level, 1.0e-6f) << "sample " << n;
        ASSERT_NEAR (take.right[n], recording->readInterpolated (1, position) * level, 1.0e-6f) << "sample " << n;
        position += step;
    }
    // n is now the first sample past the loop. This also proves that the output held no fully
    // silent sample after sample 0 while the voice was running.
    EXPECT_EQ (firstSilentFrom (take, 1), static_cast<int> (n));
    EXPECT_EQ (rig.engine.getVoiceCount(), 0);
    EXPECT_EQ (rig.engine.getDisplayFret (2), -1);
}

// One row of the pitch test. The wanted note is the string's open note plus the fret plus any
// bend, and the voice must reach it by repitching the single recorded note.
struct PitchCase
{
    const char* name;
    int guitar;
    int lowOpenNote; // tuning of the low E string
    int string;
    int fret;
    int sampleNote;     // the only recording on that string
    double sampleCents; // how far the recording is off its note
    int bend;           // pitch-wheel value sent first, -1 none
    // Output rate only; the recordings stay at 48 kHz, so other values here also test the rate
    // conversion.
    double engineRate;
    double expectedNote;
};

class EnginePitch : public ::testing::TestWithParam<PitchCase>
{
};

// Plays one note from a lone recording and measures the output frequency. The same recording fills
// all three layers, so the result does not depend on which layer the velocity selects.
TEST_P (EnginePitch, PlaysTheWantedNote)
{
    const auto& c = GetParam();
    GuitarSampleSet set;
    for (int layer = 0; layer < 3; ++layer)
    {
        auto sample = makeSample (sine (c.sampleNote, 0.5f, c.sampleCents), 48000 * 2);
        // makeSample writes the ratio it is given, here the default 1, so the correction is set by
        // hand: a recording 23 cents sharp gets the ratio for 23 cents down.
        sample->pitchRatio = pitchRatioFromCents (-c.sampleCents);
        set.add (std::move (sample), c.string, layer, c.sampleNote);
    }

    Rig rig (&set, c.engineRate);
    rig.snapshot.guitar = c.guitar;
    rig.snapshot.openNotes[0] = c.lowOpenNote;
    rig.apply();
    // Zero is a real wheel value, the full bend down, so only a negative number means that no
    // message is sent. The bend arrives before the note, which therefore starts out bent.
    if (c.bend >= 0)
        rig.engine.handleMidi (juce::MidiMessage::pitchWheel (1, c.bend));
    rig.engine.playString (c.string, c.fret, 0.8f);
    // One second of output. The largest upward shift in the table is two semitones, so the
    // two-second recording cannot run out first.
    const auto take = rig.render (static_cast<int> (c.engineRate));

    // Leaves out 2000 samples at each end, which keeps the start of the note out of the
    // measurement.
    const double hz = measureFrequency (take.left, 2000, take.size() - 2000, c.engineRate);
    EXPECT_NEAR (centsBetween (hz, corvella::testing::noteFrequency (c.expectedNote)), 0.0, 0.5) << hz << " Hz";
}

// In the drop D row the string is tuned to 38, so fret 3 sounds note 41, but the recording is
// found by the fret in standard tuning, 40 + 3 = 43, and played two semitones down. The wheel's
// centre is 8192, so its top value 16383 is 8191 steps up and falls just short of two semitones.
INSTANTIATE_TEST_SUITE_P (
    Cases, EnginePitch,
    ::testing::Values (PitchCase{"ExactRecording", 0, 40, 1, 4, 49, 0.0, -1, 48000.0, 49.0},
                       PitchCase{"SteelLowEFret7UsesTheNoteBelow", 1, 40, 0, 7, 46, 0.0, -1, 48000.0, 47.0},
                       PitchCase{"FallbackOneAbove", 0, 40, 2, 3, 54, 0.0, -1, 48000.0, 53.0},
                       PitchCase{"FallbackTwoBelow", 0, 40, 3, 4, 57, 0.0, -1, 48000.0, 59.0},
                       PitchCase{"SharpRecordingIsCorrected", 0, 40, 4, 0, 59, 23.0, -1, 48000.0, 59.0},
                       PitchCase{"FlatRecordingIsCorrected", 0, 40, 5, 2, 66, -17.5, -1, 48000.0, 66.0},
                       PitchCase{"DropDFret3UsesTheStandardFret3Recording", 0, 38, 0, 3, 43, 0.0, -1, 48000.0, 41.0},
                       PitchCase{"BendUpJustUnderTwoSemitones", 0, 40, 2, 0, 50, 0.0, 16383, 48000.0,
                                 50.0 + 2.0 * 8191.0 / 8192.0},
                       PitchCase{"BendDownTwoSemitones", 0, 40, 2, 0, 50, 0.0, 0, 48000.0, 48.0},
                       PitchCase{"OutputAt44100", 0, 40, 2, 0, 50, 0.0, -1, 44100.0, 50.0},
                       PitchCase{"OutputAt96000", 1, 40, 1, 2, 47, 0.0, -1, 96000.0, 47.0}),
    [] (const auto& row) { return std::string (row.param.name); });

TEST (EnginePitch, BendReachesVoicesAlreadyFading)
{
    GuitarSampleSet set;
    set.add (makeSample (sine (50.0), 48000 * 3), 2, 2, 50);
    Rig rig (&set);
    // 1600 ms is 76800 samples, so the fade that starts at sample 100 is still running through the
    // whole measurement below.
    rig.snapshot.releaseMs = 1600.0f;
    rig.apply();
    rig.render (4800, {{0, noteOn (50)}, {100, noteOff (50)}}); // Notes mode: D string open, now fading
    ASSERT_TRUE (rig.engine.getVoiceInfo (0).releasing);
    // Wheel value 0 asks for two semitones down, so the open D string, note 50, must move to 48
    // even though its key is already up.
    rig.engine.handleMidi (juce::MidiMessage::pitchWheel (1, 0));
    const auto take = rig.render (24000);
    const double hz = measureFrequency (take.left, 200, 24000);
    EXPECT_NEAR (centsBetween (hz, corvella::testing::noteFrequency (48.0)), 0.0, 0.5);
}

// One row of the layer test: which of the three recordings a guitar, playing style and velocity
// must select.
struct LayerCase
{
    const char* name;
    int guitar;
    int style;
    float velocity;
    int layer;
};

class EngineLayer : public ::testing::TestWithParam<LayerCase>
{
};

// Each layer holds a different constant, so the output level reveals which recording was played.
// Dividing by the velocity gain gives back 0.1, 0.2 or 0.3.
TEST_P (EngineLayer, VelocityChoosesTheRecording)
{
    const auto& c = GetParam();
    const float levels[]{0.1f, 0.2f, 0.3f};
    GuitarSampleSet set;
    for (int layer = 0; layer < 3; ++layer)
        set.add (makeSample (constant (levels[layer]), 4800), 1, layer, 45);

    Rig rig (&set);
    rig.snapshot.guitar = c.guitar;
    rig.snapshot.style = c.style;
    rig.apply();
    rig.engine.playString (1, 0, c.velocity);
    const auto take = rig.render (1000);
    // Sample 900 lies after the short fade-in and well before the fade-out, which starts 384
    // frames before the end of the 4800, so only the velocity gain is left to divide out.
    const float level = take.left[900] / gainFor (c.velocity);
    EXPECT_NEAR (level, levels[c.layer], 1.0e-4f);
}

// The rows sit on and beside the limits. A nylon pick gives layer 1 even at velocity 0.1 and layer
// 2 from 0.74 on, while the nylon finger style stays on layer 0 at full velocity. On steel, 48/127
// and 96/127 still belong to the lower layer, and 0.76 is just above 96/127, about 0.756.
INSTANTIATE_TEST_SUITE_P (Velocities, EngineLayer,
                          ::testing::Values (LayerCase{"NylonPickAt074", 0, 2, 0.74f, 2},
                                             LayerCase{"NylonPickJustBelow074", 0, 2, 0.7399f, 1},
                                             LayerCase{"NylonPickSoft", 0, 2, 0.1f, 1},
                                             LayerCase{"NylonFingerLoud", 0, 1, 1.0f, 0},
                                             LayerCase{"NylonAutoSoft", 0, 0, 0.3f, 0},
                                             LayerCase{"NylonAutoMedium", 0, 0, 0.6f, 1},
                                             LayerCase{"SteelAt48Of127", 1, 2, 48.0f / 127.0f, 0},
                                             LayerCase{"SteelAt96Of127", 1, 1, 96.0f / 127.0f, 1},
                                             LayerCase{"SteelAbove96Of127", 1, 0, 0.76f, 2}),
                          [] (const auto& row) { return std::string (row.param.name); });

TEST (EngineVoice, PalmDampingSetsTheDecayRate)
{
    GuitarSampleSet set;
    for (int layer = 0; layer < 3; ++layer)
        set.add (makeSample (constant (0.2f), 48000 * 2), 0, layer, 40);

    // Without damping the voice's own level stays put until the recording's last 8 ms.
    {
        Rig rig (&set);
        rig.engine.playString (0, 0, 0.8f);
        const auto take = rig.render (96000);
        const float steady = take.left[1000];
        EXPECT_GT (steady, 0.05f);
        // The last 2 frames are not played and the fade-out covers the last 384, so 10 samples
        // more of margin lands just before it. The comparison is exact: without damping not even
        // rounding may creep into the level.
        EXPECT_EQ (take.left[96000 - 2 - 384 - 10], steady);
    }

    // Fully damped: 1/e every 62.5 ms, and the voice ends once its level falls below 0.00005.
    Rig rig (&set);
    rig.snapshot.palm = 1.0f;
    rig.apply();
    rig.engine.playString (0, 0, 0.8f);
    const auto take = rig.render (96000);
    // 3000 samples are 62.5 ms, one time constant at a decay rate of 16 per second.
    const double ratio = take.left[4800 + 3000] / take.left[4800];
    EXPECT_NEAR (ratio, std::exp (-1.0), 1.0e-3);
    const int end = firstSilentFrom (take, 1);
    // The limit applies to the voice's own envelope, which starts at 1, not to the output level:
    // ln(20000) / 16 is about 0.619 s, or 29711 samples. The recording is far longer, so the end
    // found here comes from the damping.
    const int expectedEnd = static_cast<int> (std::ceil (std::log (1.0 / 0.00005) / 16.0 * 48000.0));
    EXPECT_NEAR (end, expectedEnd, 20);
}

// One step of the palm control with the range of extra treble loss it must produce.
struct PalmCase
{
    const char* name;
    float palm;
    double tiltMinDb; // a high partial (2 kHz) loses at least this much more than the fundamental
    double tiltMaxDb; // and at most this much
};

class EnginePalm : public ::testing::TestWithParam<PalmCase>
{
};

/** Level of a steady sine at a MIDI note played through the engine at a palm setting, over
    50 ... 150 ms, in dB, with the damping envelope's own share over that window taken out. */
double palmFilterLevelDb (int note, float palm)
{
    GuitarSampleSet set;
    // The sine is filed under note 40 whatever its real pitch, so the open low string plays it
    // without repitching and any note can be sent through the filter.
    for (int layer = 0; layer < 3; ++layer)
        set.add (makeSample (sine (note, 0.5f), 48000), 0, layer, 40);
    Rig rig (&set);
    rig.snapshot.palm = palm;
    rig.apply();
    rig.engine.playString (0, 0, 0.8f);
    const auto take = rig.render (7200);
    double sum = 0.0, envelope = 0.0;
    for (size_t i = 2400; i < 7200; ++i)
    {
        sum += static_cast<double> (take.left[i]) * take.left[i];
        // Energy the damping alone would leave: the amplitude decays at 16 * palm * palm per
        // second, and the 2 in the exponent squares it. At palm 0.5 the rate would be 4 per
        // second; at palm 0 every term is 1.
        envelope += std::exp (-2.0 * palm * palm * 16.0 * static_cast<double> (i) / 48000.0);
    }
    // A ratio of energies, hence 10 and not 20 times the logarithm. Velocity gain and sine level
    // are still included, so only differences between two results mean anything.
    return 10.0 * std::log10 (sum / envelope);
}

TEST_P (EnginePalm, DarkensStepByStepWhileTheFundamentalStays)
{
    // Palm damping takes the high partials down further with every step of the control, from a
    // light touch to a muffled thud, and leaves a low E's fundamental (note 40) nearly as it was.
    const auto& c = GetParam();
    // Subtracting from the undamped level cancels the velocity gain and the sine's own level,
    // leaving the loss caused by the filter.
    const double lowLoss = palmFilterLevelDb (40, 0.0f) - palmFilterLevelDb (40, c.palm);
    const double highLoss = palmFilterLevelDb (95, 0.0f) - palmFilterLevelDb (95, c.palm); // 1976 Hz
    EXPECT_LE (lowLoss, 1.0);
    EXPECT_GE (highLoss - lowLoss, c.tiltMinDb);
    EXPECT_LE (highLoss - lowLoss, c.tiltMaxDb);
}

// The ranges do not overlap, so passing every row also proves that each step is darker than the
// one before.
INSTANTIATE_TEST_SUITE_P (Steps, EnginePalm,
                          ::testing::Values (PalmCase{"Palm20", 0.2f, 0.15, 0.6}, PalmCase{"Palm40", 0.4f, 1.0, 2.2},
                                             PalmCase{"Palm60", 0.6f, 3.5, 5.5}, PalmCase{"Palm80", 0.8f, 8.0, 11.5},
                                             PalmCase{"Palm100", 1.0f, 15.0, 20.0}),
                          [] (const auto& row) { return std::string (row.param.name); });

struct ReleaseCase
{
    const char* name;
    float releaseMs;
};

class EngineRelease : public ::testing::TestWithParam<ReleaseCase>
{
};

// Holds a constant level, lets the key go and compares the fade with a smooth S-shaped curve at
// three points, then checks when the voice ends.
TEST_P (EngineRelease, KeyUpFadesOverTheReleaseTime)
{
    const auto& c = GetParam();
    GuitarSampleSet set;
    for (int layer = 0; layer < 3; ++layer)
        set.add (makeSample (constant (0.2f), 48000 * 3), 1, layer, 45);

    Rig rig (&set);
    rig.snapshot.releaseMs = c.releaseMs;
    rig.apply();
    const int up = 2000;
    // The recording lasts three seconds, so neither its end nor its fade-out falls into the
    // rendered stretch, even with the longest release.
    const auto take = rig.render (up + 48000 * 2, {{0, noteOn (45)}, {up, noteOff (45)}});

    const float steady = take.left[size_t (up - 1)];
    const double length = c.releaseMs * 48.0;
    for (const double p : {0.25, 0.5, 0.75})
    {
        const auto at = static_cast<size_t> (up + p * length);
        const double progress = std::floor (p * length) / length; // fade progress after that many samples
        // Smoothstep turned upside down: the level is 0.84375 at a quarter of the fade, 0.5 at the
        // middle and 0.15625 at three quarters.
        const double expected = 1.0 - progress * progress * (3.0 - 2.0 * progress);
        EXPECT_NEAR (take.left[at] / steady, expected, 2.0e-3) << "at " << p;
    }
    const int end = firstSilentFrom (take, size_t (up));
    EXPECT_LE (end, up + static_cast<int> (length) + 1);
    // The voice may stop up to a tenth early, where the curve is already close to zero. This bound
    // also catches a voice that never ends, since the -1 returned then would pass the check above.
    EXPECT_GE (end, up + static_cast<int> (length * 0.9));
}

INSTANTIATE_TEST_SUITE_P (Times, EngineRelease,
                          ::testing::Values (ReleaseCase{"Shortest", 20.0f}, ReleaseCase{"Default", 180.0f},
                                             ReleaseCase{"Longest", 1600.0f}),
                          [] (const auto& row) { return std::string (row.param.name); });

// The overlap is 432 samples at 48 kHz, so the count is read on both sides of it: after 100
// samples both voices are present, after 440 only the new one.
TEST (EngineVoice, SecondNoteOnAStringOverlapsTheFirstFor9ms)
{
    GuitarSampleSet set;
    for (int fret = 0; fret < 3; ++fret)
        set.add (makeSample (constant (0.1f), 48000), 2, 2, 50 + fret);
    Rig rig (&set);
    rig.engine.playString (2, 0, 0.8f);
    rig.render (1000);
    rig.engine.playString (2, 2, 0.8f);
    rig.render (100);
    EXPECT_EQ (rig.engine.getVoiceCount(), 2) << "the fading first note still counts";
    // The display follows the new note although the old one is still sounding on the same string.
    EXPECT_EQ (rig.engine.getDisplayFret (2), 2);
    rig.render (340);
    EXPECT_EQ (rig.engine.getVoiceCount(), 1);
}

// Fills every voice slot, then checks that one more note replaces the oldest voice and leaves the
// rest alone.
TEST (EngineVoice, FortyNinthVoiceTakesOverTheOldestAtOnce)
{
    SampleSetBuilder builder;
    for (int s = 0; s < 6; ++s)
        for (int fret = 0; fret < 9; ++fret)
            builder.add (s, 2, standardOpenNotes[size_t (s)] + fret, constant (0.01f), 1.0);
    Rig rig (builder.set.get());

    // Eight notes go to each string, at frets 0 to 7. Only one sample passes between notes, so the
    // whole run is shorter than the 9 ms fade of a replaced note and every earlier voice still
    // holds its slot.
    for (int v = 0; v < 48; ++v)
    {
        rig.engine.playString (v % 6, v / 6, 0.8f);
        rig.render (1);
    }
    EXPECT_EQ (rig.engine.getVoiceCount(), 48);
    const auto oldest = rig.engine.getVoiceInfo (0);
    ASSERT_EQ (oldest.stamp, 1u);

    rig.engine.playString (3, 8, 0.8f);
    rig.render (1);
    const auto taken = rig.engine.getVoiceInfo (0);
    // Stamps count notes from 1, so the 49th note in slot 0 shows that the voice with the lowest
    // stamp gave way.
    EXPECT_EQ (taken.stamp, 49u);
    EXPECT_EQ (taken.string, 3);
    // The new voice starts with its envelope at full value instead of inheriting a fade from the
    // voice it replaced.
    EXPECT_EQ (taken.env, 1.0f);
    EXPECT_EQ (rig.engine.getVoiceCount(), 48);
    // The remaining slots keep the stamps they got in starting order, slot 1 holding stamp 2 and
    // so on.
    for (int slot = 1; slot < 48; ++slot)
        EXPECT_EQ (rig.engine.getVoiceInfo (slot).stamp, uint64_t (slot + 1));
}

TEST (EngineVoice, GuitarSwitchFadesOldVoicesAndNewNotesUseTheNewGuitar)
{
    // The engine gets plain pointers to these sets, so both builders are declared before the rig
    // and are destroyed after it.
    SampleSetBuilder nylon, steel;
    for (int layer = 0; layer < 3; ++layer)
    {
        nylon.add (1, layer, 45, constant (0.1f), 1.0);
        steel.add (1, layer, 45, constant (0.3f), 1.0);
    }
    Rig rig (nylon.set.get());
    rig.engine.playString (1, 0, 0.8f);
    const auto before = rig.render (1000);
    EXPECT_NEAR (before.left[999], 0.1f * gainFor (0.8f), 1.0e-5f);

    rig.snapshot.guitar = 1;
    rig.apply();
    rig.engine.setSampleSet (steel.set.get());
    // 1440 samples are the full 30 ms fade. The new set is already in place, so this stretch shows
    // that the old voice goes on with its nylon recording.
    auto fade = rig.render (1440);
    EXPECT_GT (fade.left[500], 0.0f);
    EXPECT_LT (fade.left[500], 0.1f * gainFor (0.8f)) << "the old guitar's voice fades";
    rig.render (2);
    EXPECT_EQ (rig.engine.getVoiceCount(), 0) << "gone after 30 ms";

    rig.engine.playString (1, 0, 0.8f);
    const auto after = rig.render (1000);
    // The steel constant is three times the nylon one, so the level alone shows which set the new
    // note used.
    EXPECT_NEAR (after.left[999], 0.3f * gainFor (0.8f), 1.0e-5f);
}

TEST (EngineVoice, NoSampleSetMeansSilenceButEventsStillRun)
{
    Rig rig (nullptr);
    // Root 4 has a shape in both qualities of the test chord table, so the strum has strings to
    // play.
    rig.snapshot.root = 4;
    rig.apply();
    const auto take = rig.render (5000, {{0, noteOn (24)}});
    for (const float v : take.left)
        ASSERT_EQ (v, 0.0f);
    // An empty queue tells apart events that ran without finding a recording from events left
    // waiting.
    EXPECT_EQ (rig.engine.getQueueSize(), 0) << "the strum's events fell due and found no samples";
}

TEST (EngineVoice, SoundingVoicesKeepTheirSamplesWhenTheSetIsReplaced)
{
    SampleSetBuilder a;
    a.add (1, 2, 45, constant (0.2f), 1.0);
    Rig rig (a.set.get());
    rig.engine.playString (1, 0, 0.8f);
    rig.render (500);
    // Only the set is replaced and the guitar setting stays, so the sounding voice must not fade.
    // The builder still owns the recording while the voice reads it.
    rig.engine.setSampleSet (nullptr);
    const auto take = rig.render (500);
    EXPECT_NEAR (take.left[499], 0.2f * gainFor (0.8f), 1.0e-5f);
    rig.engine.playString (2, 0, 0.8f);
    rig.render (10);
    // The second note finds no set and starts no voice, so the one counted is the first note.
    EXPECT_EQ (rig.engine.getVoiceCount(), 1);
}

//==============================================================================
namespace
{
// Shared material for the click tests: one plucked recording filed under every note from open
// string to fret 5, in every layer. Each note therefore plays at its original speed, and the
// recording's own largest step limits what one voice can produce.
struct ClickRig
{
    std::vector<float> recording = pluckOf (45.0, 1.0, 0.6f);
    std::unique_ptr<GuitarSampleSet> set;
    float onsetStep = 0.0f;  // largest step of the recording
    float steadyStep = 0.0f; // largest step after its first 20 ms

    ClickRig()
    {
        SampleSetBuilder builder;
        for (int s = 0; s < 6; ++s)
            for (int fret = 0; fret <= 5; ++fret)
                for (int layer = 0; layer < 3; ++layer)
                    builder.add (s, layer, standardOpenNotes[size_t (s)] + fret, fromVector (recording), 1.0);
        set = std::move (builder.set);
        onsetStep = largestStep (recording, 0, recording.size());
        steadyStep = largestStep (recording, 960, recording.size());
    }
};

const ClickRig& clickRig()
{
    // Built on first use and shared by all cases, since filling the table takes 108 copies of a
    // one-second recording.
    static const ClickRig rig;
    return rig;
}
} // namespace

// One click scenario. The script runs at fixed samples, while during is called before every sample
// and can act on the rig directly; either function may be null.
struct ClickCase
{
    const char* name;
    std::function<void (Rig&)> setUp;
    std::vector<Midi> script;
    std::function<void (Rig&, int sample)> during;
    int frames;
};

class EngineClicks : public ::testing::TestWithParam<ClickCase>
{
};

TEST_P (EngineClicks, NoStepLargerThanTheRecordingHolds)
{
    // Every voice plays the same recording, so no sample-to-sample step of the output may exceed the
    // recording's own largest step times the summed gains of the voices sounding at that moment.
    const auto& c = GetParam();
    const auto& click = clickRig();
    Rig rig (click.set.get());
    // Set before the case's own setUp, so a case could still choose another mode; apply then sends
    // everything to the engine together.
    rig.snapshot.midiMode = 1;
    if (c.setUp)
        c.setUp (rig);
    rig.apply();

    std::vector<float> gainSum (size_t (c.frames), 0.0f);
    const auto take = rig.render (c.frames, c.script,
                                  [&] (int i)
                                  {
                                      // The case acts before the voices are counted, so a note it
                                      // starts at this sample is already in the sum.
                                      if (c.during)
                                          c.during (rig, i);
                                      float sum = 0.0f;
                                      for (int slot = 0; slot < GuitarEngine::maxVoices; ++slot)
                                          if (rig.engine.getVoiceInfo (slot).active)
                                              sum += gainFor (1.0f);
                                      gainSum[size_t (i)] = sum;
                                  });

    for (size_t i = 1; i < take.size(); ++i)
    {
        // Voices are counted before the sample's script messages and rendering, so a change in
        // their number can show up one entry late; taking the larger of two neighbouring sums
        // covers both sides of it. The 2 percent and the small constant leave room for rounding.
        const float allowed = click.onsetStep * std::max (gainSum[i], gainSum[i - 1]) * 1.02f + 1.0e-6f;
        ASSERT_LE (std::abs (take.left[i] - take.left[i - 1]), allowed) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Scenarios, EngineClicks,
    ::testing::Values (ClickCase{"StrumAndKeyUp", nullptr, {{0, noteOn (48)}, {6000, noteOff (48)}}, nullptr, 20000},
                       ClickCase{"ShortestRelease",
                                 [] (Rig& r) { r.snapshot.releaseMs = 20.0f; },
                                 {{0, noteOn (52)}, {5000, noteOff (52)}},
                                 nullptr,
                                 8000},
                       ClickCase{"SameStringRetrigger",
                                 nullptr,
                                 {},
                                 [] (Rig& r, int i)
                                 {
                                     // 700 samples are longer than the 432-sample overlap, so each
                                     // replaced note has finished fading before the next one is
                                     // struck.
                                     if (i % 700 == 0)
                                         r.engine.playString (1, (i / 700) % 5, 1.0f);
                                 },
                                 10000},
                       ClickCase{"SmoothChordChange",
                                 [] (Rig& r) { r.snapshot.legato = true; },
                                 {{0, noteOn (48)}, {5000, noteOff (48)}, {5010, noteOn (57)}},
                                 nullptr,
                                 12000},
                       ClickCase{"GuitarSwitch",
                                 nullptr,
                                 {{0, noteOn (52)}},
                                 [] (Rig& r, int i)
                                 {
                                     if (i == 5000)
                                     {
                                         // The guitar changes in the middle of a ringing chord and
                                         // no new set is handed over, so the step limit applies to
                                         // the fade of the old voices.
                                         r.snapshot.guitar = 1;
                                         r.apply();
                                     }
                                 },
                                 9000},
                       ClickCase{"ChordStringSwitchedOff",
                                 nullptr,
                                 {{0, noteOn (52)}},
                                 [] (Rig& r, int i)
                                 {
                                     if (i == 5000)
                                     {
                                         // Leaves only the three lowest bits set while the chord
                                         // is ringing, so voices on strings taken out of the mask
                                         // have to end without a jump.
                                         r.snapshot.chordStringMask = 0x07;
                                         r.apply();
                                     }
                                 },
                                 9000},
                       ClickCase{"AutomaticPicking",
                                 [] (Rig& r)
                                 {
                                     r.snapshot.arp = true;
                                     r.snapshot.division = 2;
                                     // A beat at this tempo lasts 16000 samples, so the key, held
                                     // for 20000, stays down for more than one beat.
                                     r.snapshot.tempo = 180.0;
                                 },
                                 {{0, noteOn (50)}, {20000, noteOff (50)}},
                                 nullptr,
                                 30000}),
    [] (const auto& row) { return std::string (row.param.name); });

struct VibratoCase
{
    const char* name;
    int modWheel;
    int channelPressure;
    int polyPressure;
    double depth; // peak frequency deviation, relative
};

class EngineVibrato : public ::testing::TestWithParam<VibratoCase>
{
};

// Measures the length of every single period rather than an average, because an average over whole
// swings would hide the vibrato.
TEST_P (EngineVibrato, ModWheelAndPressureSwingThePitchAt5Hz)
{
    const auto& c = GetParam();
    GuitarSampleSet set;
    set.add (makeSample (sine (57.0), 48000 * 3), 3, 2, 57);
    Rig rig (&set);
    // Messages with the same sample go out in list order, so wheel and channel pressure are set
    // before the note begins. Key pressure follows one sample later, when its key is already down.
    rig.render (10, {{0, controller (1, c.modWheel)},
                     {0, juce::MidiMessage::channelPressureChange (1, c.channelPressure)},
                     {0, noteOn (57)},
                     {1, juce::MidiMessage::aftertouchChange (1, 57, c.polyPressure)}});
    const auto take = rig.render (48000 * 2);

    // Frequency of every period from its rising zero crossings, after the pressure has settled.
    std::vector<double> periods;
    double last = -1.0;
    for (size_t i = 4800; i < take.size(); ++i)
        if (take.left[i - 1] < 0.0f && take.left[i] >= 0.0f)
        {
            // Straight-line estimate of the crossing between two samples: with -0.1 followed by
            // 0.3 it lies a quarter of the way along.
            const double t = double (i - 1) + take.left[i - 1] / double (take.left[i - 1] - take.left[i]);
            if (last >= 0.0)
                periods.push_back (48000.0 / (t - last));
            last = t;
        }
    // At 220 Hz the 1.9 seconds examined hold about 418 periods, so this fails if the note stops
    // early or does not sound.
    ASSERT_GT (periods.size(), 300u);
    const auto [low, high] = std::minmax_element (periods.begin(), periods.end());
    const double centre = corvella::testing::noteFrequency (57.0);
    // Half the distance between the extremes, relative to the note: a depth of 0.0025 at 220 Hz
    // means a swing of 0.55 Hz to either side.
    const double swing = (*high - *low) / (2.0 * centre);
    // Ten percent of the depth is allowed, with a small floor so that the row without vibrato need
    // not measure exactly zero.
    EXPECT_NEAR (swing, c.depth, std::max (0.1 * c.depth, 2.0e-5));
    // The swing must be even around the note, so vibrato does not shift the pitch as a whole.
    EXPECT_NEAR ((*high + *low) / 2.0, centre, centre * 2.0e-4);
}

// Wheel and pressure add up: 0.0025 + 0.0145 = 0.0170. Key pressure on the sounding note reaches
// the same depth as channel pressure.
INSTANTIATE_TEST_SUITE_P (Controllers, EngineVibrato,
                          ::testing::Values (VibratoCase{"None", 0, 0, 0, 0.0},
                                             VibratoCase{"FullModWheel", 127, 0, 0, 0.0025},
                                             VibratoCase{"FullChannelPressure", 0, 127, 0, 0.0145},
                                             VibratoCase{"PolyPressureOfTheKey", 0, 0, 127, 0.0145},
                                             VibratoCase{"Both", 127, 127, 0, 0.0170}),
                          [] (const auto& row) { return std::string (row.param.name); });
