#include "params/StandardTuning.h"
#include "samples/SampleMap.h"
#include "tools/pitchmeasure/PitchEstimator.h"
#include "tools/pitchmeasure/SoundFigures.h"
#include "tools/samplegen/Calibration.h"
#include "tools/samplegen/FontReference.h"
#include "tools/samplegen/StringModel.h"

#include <gtest/gtest.h>

#include <cmath>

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
        const auto x = renderString (model, referenceString (0, r.note), r.note, r.layer, {0.6, false});
        const double d = sound::thirdOctaveMismatch (sound::thirdOctaveLevels (signalOf (x)),
                                                     sound::thirdOctaveLevels (signalOf (r.sound)));
        worst = std::max (worst, d);
        sum += d;
    }
    EXPECT_LT (sum / static_cast<double> (refs.size()), 3.0);
    EXPECT_LT (worst, 8.0);
}
