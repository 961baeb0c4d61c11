#include "params/StandardTuning.h"
#include "samples/SampleMap.h"
#include "tools/pitchmeasure/PitchEstimator.h"
#include "tools/pitchmeasure/SoundFigures.h"
#include "tools/samplegen/Calibration.h"
#include "tools/samplegen/FontReference.h"
#include "tools/samplegen/StringModel.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>

using namespace corvella;
using namespace corvella::samplegen;

namespace
{
sound::Signal signalOf (const std::vector<float>& x)
{
    return {x.data(), x.size(), 48000.0};
}

/** A stored file as the instrument loads it: peak, gain and start measured by the loader. */
LoadedSample loaded (const std::vector<float>& x)
{
    LoadedSample s;
    s.bytes = encodeWave (x);
    EXPECT_TRUE (parseWave (s));
    return s;
}

struct Note
{
    const char* name;
    int guitar, string, note, layer;
};

const Note notes[] = {
    {"nylon_low_E_open_finger", 0, 0, 40, 1},   {"nylon_G_fret_7_pick", 0, 3, 62, 2},
    {"nylon_high_E_fret_19_hard", 0, 5, 83, 3}, {"steel_A_open_pick", 1, 1, 45, 2},
    {"steel_B_fret_12_hard", 1, 4, 71, 3},      {"steel_high_E_fret_20_soft", 1, 5, 84, 1},
};

class ModelledNote : public ::testing::TestWithParam<Note>
{
};
} // namespace

TEST_P (ModelledNote, RingsFreelyInTuneToNinetyDecibelsDown)
{
    const auto& n = GetParam();
    const auto model = uncalibratedModel (n.guitar);
    const auto x = renderString (model, n.string, n.note, n.layer);
    ASSERT_GT (x.size(), 48000u);
    for (float v : x)
        ASSERT_TRUE (std::isfinite (v));

    // The string sounds where the model means it to (a stopped string a little sharp of its note,
    // which the pitch table takes out).
    const auto& physics = model.strings[static_cast<size_t> (n.string)];
    const int fret = n.note - standardOpenNotes[static_cast<size_t> (n.string)];
    const double intended = physics.openCents + physics.pressCents * std::sqrt (fret);
    const auto pitch = estimatePitch (x.data(), x.size(), 48000.0, midiNoteHz (n.note));
    ASSERT_TRUE (pitch.valid);
    EXPECT_NEAR (pitch.cents, intended, 0.5);

    // No loop and no fade: the note ends where it has decayed 90 dB, and still decays smoothly.
    EXPECT_GE (sound::endDrop (signalOf (x)), 85.0);
    const auto decay = sound::partialDecay (signalOf (x), midiNoteHz (n.note));
    EXPECT_GE (decay.rankCorrelation, 0.7);
    EXPECT_EQ (renderString (model, n.string, n.note, n.layer), x) << "the same bytes on every run";
}

INSTANTIATE_TEST_SUITE_P (SampleGen, ModelledNote, ::testing::ValuesIn (notes),
                          [] (const auto& row) { return std::string (row.param.name); });

TEST (SampleGen, StoppedStringsAreStifferThanOpenOnes)
{
    for (int guitar = 0; guitar < 2; ++guitar)
        for (int string : {1, 4})
        {
            SCOPED_TRACE (guitar * 10 + string);
            const auto model = uncalibratedModel (guitar);
            const int open = standardOpenNotes[static_cast<size_t> (string)];
            const auto a = renderString (model, string, open, 2, {1.2, false});
            const auto b = renderString (model, string, open + 12, 2, {1.2, false});
            const double bOpen = sound::inharmonicity (signalOf (a), midiNoteHz (open));
            const double bStopped = sound::inharmonicity (signalOf (b), midiNoteHz (open + 12));
            EXPECT_NEAR (bOpen, model.strings[static_cast<size_t> (string)].inharmonicity,
                         0.35 * model.strings[static_cast<size_t> (string)].inharmonicity + 2.0e-6);
            EXPECT_GE (bStopped, 2.0 * bOpen);
        }
}

namespace
{
/** The fundamental's frequency over [from, to) seconds: the peak of a long zero-padded transform. */
double fundamentalHz (const std::vector<float>& x, double expected, double from, double to)
{
    const auto a = static_cast<size_t> (from * 48000.0), b = std::min (x.size(), static_cast<size_t> (to * 48000.0));
    double best = expected, bestPower = -1.0;
    const auto powerAt = [&] (double f)
    {
        double re = 0.0, im = 0.0;
        for (size_t i = a; i < b; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos (2.0 * 3.14159265358979 * static_cast<double> (i - a) /
                                                   static_cast<double> (b - a));
            const double phase = 2.0 * 3.14159265358979 * f * static_cast<double> (i) / 48000.0;
            re += w * x[i] * std::cos (phase);
            im += w * x[i] * std::sin (phase);
        }
        return re * re + im * im;
    };
    // A coarse search over +-25 cents, then a fine one around its best.
    for (const double step : {3.0e-4, 3.0e-6})
    {
        const double centre = best;
        for (int k = -100; k <= 100; ++k)
        {
            const double f = centre * (1.0 + k * step);
            if (const double p = powerAt (f); p > bestPower)
            {
                bestPower = p;
                best = f;
            }
        }
    }
    return best;
}
} // namespace

TEST (SampleGen, AHardPluckSettlesFromSharpAndFurtherOnAStoppedString)
{
    // Plucking stretches the string: the pitch starts high and falls back as the swing dies away,
    // over tenths of a second, not milliseconds. A stopped string is plucked nearer its middle and
    // swings wider than the open string of the same pitch, so it starts further sharp: the same
    // pitch on two strings drifts apart in its first second.
    for (int guitar = 0; guitar < 2; ++guitar)
    {
        SCOPED_TRACE (guitar);
        const auto model = uncalibratedModel (guitar);
        const int note = standardOpenNotes[1]; // A2: the low E at fret 5, the A string open
        const double hz = midiNoteHz (note);
        double early[2], later[2];
        for (int i = 0; i < 2; ++i)
        {
            const auto x = renderString (model, i == 0 ? 0 : 1, note, 3, {2.5, false});
            const double settled = fundamentalHz (x, hz, 1.6, 2.4);
            early[i] = 1200.0 * std::log2 (fundamentalHz (x, hz, 0.02, 0.22) / settled);
            later[i] = 1200.0 * std::log2 (fundamentalHz (x, hz, 0.3, 0.5) / settled);
        }
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_GT (early[i], 2.0) << i;
            EXPECT_GT (later[i], 0.2 * early[i]) << i << ": still sharp a third of a second on";
            EXPECT_LT (later[i], early[i]) << i;
        }
        EXPECT_GT (early[0], 1.3 * early[1]) << "the stopped low E against the open A";
    }
}

TEST (SampleGen, LayersAreDifferentPlucksSpanningTheVelocityRange)
{
    // Through the loader's normalisation and the velocity law (velocity^0.9), velocity 30 on the
    // soft layer and 115 on the hard one lie at least 18 dB apart; the hard pluck is brighter and
    // not a filtered copy of the soft one.
    for (int guitar = 0; guitar < 2; ++guitar)
        for (int note : {45, 52, 64})
        {
            SCOPED_TRACE (guitar * 100 + note);
            const auto model = uncalibratedModel (guitar);
            std::vector<float> layer[3];
            for (int l = 1; l <= 3; ++l)
                layer[l - 1] = renderString (model, 1, note, l, {2.0, false});
            levelLayers (layer[0], layer[1], layer[2]);
            double levelDb[3];
            for (int l = 0; l < 3; ++l)
                levelDb[l] = 20.0 * std::log10 (loaded (layer[l]).gain) + sound::rmsDb (signalOf (layer[l]), 0.0, 0.5);
            EXPECT_GE (levelDb[2] - levelDb[0] + 0.9 * 20.0 * std::log10 (115.0 / 30.0), 18.0);
            // Each layer louder than the one below, the finger layer close under the medium pick
            // (the finger style plays only the finger layer and must not sound far quieter).
            EXPECT_LT (levelDb[0], levelDb[1]);
            EXPECT_LT (levelDb[1], levelDb[2]);
            EXPECT_LE (levelDb[1] - levelDb[0], 5.0);
            EXPECT_LT (sound::spectralCentroid (signalOf (layer[0])), sound::spectralCentroid (signalOf (layer[1])));
            EXPECT_LT (sound::spectralCentroid (signalOf (layer[1])), sound::spectralCentroid (signalOf (layer[2])));
            EXPECT_LT (sound::coherence (signalOf (layer[0]), signalOf (layer[2])), 0.995);
        }
}

TEST (SampleGen, CalibrationBringsTheRecordedNotesClose)
{
    const auto font = defaultSoundFont();
    if (!font.existsAsFile())
        GTEST_SKIP() << "no sound font at " << font.getFullPathName();
    const auto roots = fontRoots (font, fontProgram (0));
    ASSERT_GE (roots.size(), 3u);
    for (const auto& r : roots)
    {
        EXPECT_GE (r.note, 24);
        EXPECT_LE (r.note, 100);
        EXPECT_GT (r.loopStartSeconds, 0.0);
    }

    const auto refs = renderReferences (0, font, 4);
    ASSERT_FALSE (refs.empty());
    const auto model = calibrate (0, refs, 4);
    double worst = 0.0, sum = 0.0;
    for (const auto& r : refs)
    {
        auto x = renderString (model, referenceString (0, r.note), r.note, r.layer, {0.6, false});
        shapeAttack (x); // as the set stores it
        const double d = sound::thirdOctaveMismatch (sound::thirdOctaveLevels (signalOf (x)),
                                                     sound::thirdOctaveLevels (signalOf (r.sound)));
        worst = std::max (worst, d);
        sum += d;
    }
    EXPECT_LT (sum / static_cast<double> (refs.size()), 3.0);
    EXPECT_LT (worst, 8.0);
    // Every recorded note and layer of the nylon guitar within the 3 dB the set promises.
    EXPECT_LE (worst, 3.0);
}

TEST (SampleGen, CalibrationKeepsEachPluckNearARecordingThatSoundsAlikeAtEveryVelocity)
{
    // The sound font's steel guitar plays one recording at every velocity: each layer keeps as
    // much of its own brightness as stays within the 3 dB the set promises: the soft pluck
    // darker, the hard pick clearly brighter than the medium.
    const auto font = defaultSoundFont();
    if (!font.existsAsFile())
        GTEST_SKIP() << "no sound font at " << font.getFullPathName();
    const auto refs = renderReferences (1, font, 4);
    ASSERT_FALSE (refs.empty());
    const auto model = calibrate (1, refs, 4);
    std::map<int, std::array<double, 3>> centroids;
    for (const auto& r : refs)
    {
        SCOPED_TRACE (r.note * 10 + r.layer);
        auto x = renderString (model, referenceString (1, r.note), r.note, r.layer, {0.6, false});
        shapeAttack (x);
        EXPECT_LE (sound::thirdOctaveMismatch (sound::thirdOctaveLevels (signalOf (x)),
                                               sound::thirdOctaveLevels (signalOf (r.sound))),
                   3.0);
        centroids[r.note][static_cast<size_t> (r.layer - 1)] = sound::spectralCentroid (signalOf (x));
    }
    for (const auto& [note, c] : centroids)
    {
        EXPECT_LT (c[0], c[1]) << note;
        EXPECT_GT (c[2], 1.15 * c[1]) << note << ": the hard pick clearly the brighter";
    }
}

TEST (SampleGen, CalibratedStringDecaysSmoothlyInEveryPartial)
{
    // Along a whole calibrated string, in every layer, each of the first partials decays at a
    // steady rate: no 100 ms window more than twice as fast (or slow) as the one before. The two
    // polarisations of a string, a hair apart in pitch, must stay that close in every partial;
    // were they pulled a few cents apart in the upper partials, their sum would beat through a
    // null within the first half second.
    const auto font = defaultSoundFont();
    if (!font.existsAsFile())
        GTEST_SKIP() << "no sound font at " << font.getFullPathName();
    const auto model = calibrate (0, renderReferences (0, font, 4), 4);
    constexpr int string = 4; // B
    for (int fret = 0; fret <= 19; ++fret)
        for (int layer = 1; layer <= 3; ++layer)
        {
            const int note = standardOpenNotes[static_cast<size_t> (string)] + fret;
            auto x = renderString (model, string, note, layer, {2.2, false});
            shapeAttack (x);
            const auto decay = sound::partialDecay (signalOf (x), 440.0 * std::pow (2.0, (note - 69) / 12.0));
            EXPECT_LE (decay.worstWindowChange, 2.0) << "fret " << fret << ", layer " << layer;
        }
}

struct AttackCase
{
    const char* name;
    double clickLevel; // a click at the note's first frame, against the note's 0.5 s RMS (dB)
    double bodyPeak;   // the plucked tone's own peak, against the same RMS (dB)
};

class ShapedAttack : public ::testing::TestWithParam<AttackCase>
{
};

TEST_P (ShapedAttack, PutsThePeakTheInstrumentSeesOnTheMark)
{
    // A decaying tone with a click at its first frame, too sharp (above the mark) or too soft
    // (below it): after shaping, the loader's own peak lies attackCrestDb above the first half
    // second's RMS, so the instrument's peak normalisation plays every note at the same level.
    const auto& c = GetParam();
    std::vector<float> x (48000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float> (std::exp (-static_cast<double> (i) / 20000.0) *
                                   std::sin (2.0 * 3.141592653589793 * 196.0 * static_cast<double> (i) / 48000.0));
    const double rms = std::pow (10.0, sound::rmsDb (signalOf (x), 0.0, 0.5) / 20.0);
    for (auto& v : x)
        v = static_cast<float> (v * std::pow (10.0, c.bodyPeak / 20.0));
    x[0] = static_cast<float> (rms * std::pow (10.0, c.clickLevel / 20.0));
    for (auto& v : x)
        v *= 0.05f / static_cast<float> (rms);

    shapeAttack (x);
    const auto s = loaded (x);
    const double crest = 20.0 * std::log10 (s.peak) - sound::rmsDb (signalOf (x), 0.0, 0.5);
    EXPECT_NEAR (crest, attackCrestDb, 0.2);
    EXPECT_NEAR (loaderPeak (x), s.peak, 1.0e-6);
}

TEST (SampleGen, ShapedAttackLeavesASwellingToneUntouchedAfterItsClick)
{
    // A soft pluck of a low string swells for a tenth of a second and peaks well below the mark:
    // the lift goes to its click in the first 10 ms, and the tone from 20 ms on is the tone as
    // rendered (a bump of gain at its later peak would click in the middle of the sustain).
    std::vector<float> x (48000);
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t = static_cast<double> (i) / 48000.0;
        const double swell = std::min (1.0, 0.5 + t / 0.24) * std::exp (-t / 0.8);
        x[i] = static_cast<float> (0.2 * swell * std::sin (2.0 * 3.141592653589793 * 123.47 * t));
    }
    const auto original = x;
    shapeAttack (x);
    const auto s = loaded (x);
    EXPECT_NEAR (20.0 * std::log10 (s.peak) - sound::rmsDb (signalOf (x), 0.0, 0.5), attackCrestDb, 0.2);
    double moved = 0.0;
    for (size_t i = 960; i < x.size(); ++i)
        moved = std::max (moved, static_cast<double> (std::abs (x[i] - original[i])));
    EXPECT_EQ (moved, 0.0);
}

INSTANTIATE_TEST_SUITE_P (SampleGen, ShapedAttack,
                          ::testing::Values (AttackCase{"SharpClickAtTheFirstFrame", 22.0, 0.0},
                                             AttackCase{"SoftPluck", 6.0, 0.0}, AttackCase{"NoClick", -40.0, 0.0}),
                          [] (const auto& row) { return std::string (row.param.name); });

TEST (SampleGen, BrightnessFollowsASmoothCurveAlongTheString)
{
    // A correction that brightens one note by 12 dB in the upper bands and none of its neighbours
    // makes that note jump in brightness; the tilts bring every note within 1.5 semitones of
    // centroid of its neighbour, and hold a recorded note (on the string compared with it) near
    // its own brightness.
    auto model = uncalibratedModel (0);
    auto& layer = model.corrections[1];
    for (int note = 64; note <= 70; ++note)
    {
        GuitarModel::Correction c;
        c.note = note;
        if (note == 67)
            for (size_t b = 10; b < c.gainDb.size(); ++b)
                c.gainDb[b] = 12.0;
        layer.push_back (c);
    }
    std::vector<NoteKey> keys;
    for (int note = 64; note <= 70; ++note)
        keys.push_back ({5, note, 2});
    const auto centroidOf = [&] (const NoteKey& k, double tilt)
    {
        auto x = renderString (model, k.string, k.note, k.layer, {0.6, false}, tilt);
        shapeAttack (x);
        return sound::spectralCentroid (signalOf (x));
    };
    const double jump = 12.0 * std::log2 (centroidOf (keys[3], 0.0) / centroidOf (keys[2], 0.0));
    ASSERT_GT (jump, 2.0) << "the fixture must jump";

    const auto tilts = brightnessTilts (model, keys, {64}, 4);
    ASSERT_EQ (tilts.size(), keys.size());
    std::vector<double> centroid;
    for (size_t i = 0; i < keys.size(); ++i)
        centroid.push_back (centroidOf (keys[i], tilts[i]));
    for (size_t i = 0; i + 1 < keys.size(); ++i)
        EXPECT_LE (std::abs (12.0 * std::log2 (centroid[i + 1] / centroid[i])), 1.5) << "note " << keys[i].note;
    // Held by its recording, note 64 moves less than it does when nothing holds it.
    const auto loose = brightnessTilts (model, keys, {}, 4);
    const double held = std::abs (12.0 * std::log2 (centroid[0] / centroidOf (keys[0], 0.0)));
    const double free = std::abs (12.0 * std::log2 (centroidOf (keys[0], loose[0]) / centroidOf (keys[0], 0.0)));
    EXPECT_LT (held, 0.75);
    EXPECT_LT (held, 0.8 * free);
}
