#include "samples/SampleMap.h"
#include "tests/support/WavFixtures.h"
#include "tools/pitchmeasure/PitchEstimator.h"
#include "tools/pitchmeasure/SoundFigures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace corvella;

namespace
{
constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586;

struct Tone
{
    const char* name;
    int note;
    double detuneCents;   // of the fundamental against the note
    double inharmonicity; // B: partial n sits at n f1 sqrt((1 + B n^2) / (1 + B))
    double fundamentalLevel = 1.0;
};

// A plucked string: 12 stretched partials with falling levels and faster decay upwards, a noisy
// pick transient and a pitch that settles from 20 cents sharp during the first 60 ms.
std::vector<float> pluckedTone (const Tone& t, double seconds)
{
    const double f1 = midiNoteHz (t.note) * std::pow (2.0, t.detuneCents / 1200.0);
    const auto frames = static_cast<size_t> (seconds * rate);
    std::vector<float> out (frames, 0.0f);
    juce::Random noise (1234);
    for (int n = 1; n <= 12; ++n)
    {
        const double fn = n * f1 * std::sqrt ((1.0 + t.inharmonicity * n * n) / (1.0 + t.inharmonicity));
        if (fn > 0.45 * rate)
            break;
        const double level = (n == 1 ? t.fundamentalLevel : 1.0) * 0.3 / n;
        const double decay = 1.5 + 0.6 * n;
        double phase = 0.3 * n;
        for (size_t i = 0; i < frames; ++i)
        {
            const double time = static_cast<double> (i) / rate;
            const double glide = std::pow (2.0, 20.0 * std::exp (-time / 0.02) / 1200.0);
            phase += twoPi * fn * glide / rate;
            out[i] += static_cast<float> (level * std::exp (-decay * time) * std::sin (phase));
        }
    }
    for (size_t i = 0; i < std::min<size_t> (frames, 480); ++i)
        out[i] += 0.2f * (noise.nextFloat() * 2.0f - 1.0f) * (1.0f - static_cast<float> (i) / 480.0f);
    return out;
}

const Tone tones[] = {
    {"low E, flat", 40, -23.7, 0.00008},
    {"low E, sharp, stiff", 40, 31.4, 0.0004},
    {"A2 slightly sharp", 45, 0.6, 0.0001},
    {"G3 flat", 55, -41.9, 0.00015},
    {"high E sharp", 64, 12.3, 0.0002},
    {"E5 flat", 76, -8.8, 0.0003},
    {"C6 sharp", 84, 47.5, 0.0001},
    {"in tune", 59, 0.0, 0.0002},
    {"weak fundamental", 43, -14.2, 0.00002, 0.01},
};
} // namespace

TEST (SamplesPitch, SyntheticPluckedTonesWithinHalfACent)
{
    for (const auto& t : tones)
    {
        SCOPED_TRACE (t.name);
        const auto x = pluckedTone (t, 1.5);
        const auto e = estimatePitch (x.data(), x.size(), rate, midiNoteHz (t.note));
        ASSERT_TRUE (e.valid);
        EXPECT_NEAR (e.cents, t.detuneCents, 0.5);
    }
}

TEST (SamplesPitch, ReadsTheSettledPitchPastAHardPlucksGlide)
{
    // A hard pluck starts up to a sixth of a semitone sharp and falls back over tenths of a
    // second; the table must tune what the note settles to, not the average of its glide.
    constexpr double glideCents = 12.0, glideSeconds = 0.3, detune = -3.0;
    const double f1 = midiNoteHz (45) * std::pow (2.0, detune / 1200.0);
    std::vector<float> x (static_cast<size_t> (3.0 * rate));
    double phase = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double time = static_cast<double> (i) / rate;
        phase += twoPi * f1 * std::pow (2.0, glideCents * std::exp (-time / glideSeconds) / 1200.0) / rate;
        double v = 0.0;
        for (int n = 1; n <= 6; ++n)
            v += std::exp (-0.9 * n * time) * std::sin (n * phase) / n;
        x[i] = static_cast<float> (0.3 * v);
    }
    const auto e = estimatePitch (x.data(), x.size(), rate, midiNoteHz (45));
    ASSERT_TRUE (e.valid);
    EXPECT_NEAR (e.cents, detune, 0.8);
}

TEST (SamplesPitch, CorrectedPlaybackIsInTune)
{
    // Stored as a 24-bit file, read back through the sample reader and played at the corrected
    // speed with the interpolator the voices use: the correction must cancel the detune.
    for (const auto& t : tones)
    {
        SCOPED_TRACE (t.name);
        LoadedSample s;
        s.bytes = corvella::testing::makeWav (pluckedTone (t, 1.5));
        ASSERT_TRUE (parseWave (s));
        std::vector<float> stored;
        for (int64_t i = s.startOffset; i < s.frames; ++i)
            stored.push_back (s.readFrame (0, i));
        const auto measured = estimatePitch (stored.data(), stored.size(), s.sampleRate, midiNoteHz (t.note));
        ASSERT_TRUE (measured.valid);

        s.pitchRatio = pitchRatioFromCents (-measured.cents);
        std::vector<float> played;
        for (double pos = s.startOffset; pos < s.frames; pos += s.pitchRatio)
            played.push_back (s.readInterpolated (0, pos));
        const auto again = estimatePitch (played.data(), played.size(), s.sampleRate, midiNoteHz (t.note));
        ASSERT_TRUE (again.valid);
        EXPECT_NEAR (again.cents, 0.0, 0.5);
    }
}

TEST (SamplesPitch, RejectsWhatCannotBeMeasured)
{
    const auto x = pluckedTone (tones[0], 0.05); // far too short for a low E
    EXPECT_FALSE (estimatePitch (x.data(), x.size(), rate, midiNoteHz (40)).valid);
    EXPECT_FALSE (estimatePitch (nullptr, 0, rate, 440.0).valid);
    EXPECT_FALSE (estimatePitch (x.data(), x.size(), rate, 30000.0).valid);
}

TEST (SamplesSoundFigures, ReadThePartialsOfAKnownTone)
{
    // The synthetic tones' partial n decays at (1.5 + 0.6 n) nepers per second.
    for (const auto& t : tones)
    {
        if (t.fundamentalLevel < 1.0)
            continue;
        SCOPED_TRACE (t.name);
        const auto x = pluckedTone (t, 2.5);
        const sound::Signal s{x.data(), x.size(), rate};
        const double f0 = midiNoteHz (t.note) * std::pow (2.0, t.detuneCents / 1200.0);
        const auto decay = sound::partialDecay (s, f0);
        EXPECT_GE (decay.rankCorrelation, 0.95);
        EXPECT_LE (decay.worstWindowChange, 1.5);
        for (size_t n = 0; n < 8; ++n)
        {
            if (decay.measured[n])
            {
                EXPECT_NEAR (decay.rate[n], 8.6859 * (1.5 + 0.6 * static_cast<double> (n + 1)), 1.5) << n;
            }
        }
        if (t.inharmonicity >= 0.0001 && f0 < 700.0)
        {
            EXPECT_NEAR (sound::inharmonicity (s, f0), t.inharmonicity, 0.25 * t.inharmonicity);
        }
    }
}

TEST (SamplesSoundFigures, AWeakPartialBetweenStrongNeighboursDecaysSteadily)
{
    // A partial 30 dB under its neighbours (a pluck near its node) decays as steadily as they do:
    // the neighbours' leakage into its bins must not beat through it.
    const double f0 = midiNoteHz (44);
    std::vector<float> x (static_cast<size_t> (2.5 * rate));
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double time = static_cast<double> (i) / rate;
        double v = 0.0;
        for (int n = 1; n <= 8; ++n)
            v += (n == 5 ? 0.03 : 1.0) * std::exp (-(0.8 + 0.05 * n) * time) * std::sin (twoPi * n * f0 * time + n);
        x[i] = static_cast<float> (0.05 * v);
    }
    const auto decay = sound::partialDecay ({x.data(), x.size(), rate}, f0);
    ASSERT_TRUE (decay.measured[4]);
    EXPECT_NEAR (decay.rate[4], 8.6859 * 1.05, 0.5);
    EXPECT_LE (decay.worstWindowChange, 1.3);
}

TEST (SamplesSoundFigures, CoherenceTellsACopyFromAnotherNote)
{
    const auto a = pluckedTone (tones[2], 1.2);
    auto louder = a;
    float previous = 0.0f;
    for (auto& v : louder)
    {
        const float in = v;
        v = 2.0f * (in + 0.5f * previous); // a gain and a gentle filter
        previous = in;
    }
    Tone other = tones[2];
    other.detuneCents += 25.0;
    const auto b = pluckedTone (other, 1.2);
    const sound::Signal sa{a.data(), a.size(), rate}, sl{louder.data(), louder.size(), rate},
        sb{b.data(), b.size(), rate};
    EXPECT_GT (sound::coherence (sa, sl), 0.99);
    EXPECT_LT (sound::coherence (sa, sb), 0.9);

    // The same spectrum at another level matches; a darker one does not.
    auto darker = a;
    for (size_t i = 1; i < darker.size(); ++i)
        darker[i] = 0.9f * darker[i - 1] + 0.1f * a[i];
    const sound::Signal sd{darker.data(), darker.size(), rate};
    auto quieter = a;
    for (auto& v : quieter)
        v *= 0.25f;
    const sound::Signal sq{quieter.data(), quieter.size(), rate};
    EXPECT_NEAR (sound::thirdOctaveMismatch (sound::thirdOctaveLevels (sq), sound::thirdOctaveLevels (sa)), 0.0, 1e-6);
    EXPECT_GT (sound::thirdOctaveMismatch (sound::thirdOctaveLevels (sd), sound::thirdOctaveLevels (sa)), 1.0);
    EXPECT_NEAR (sound::endDrop (sa), sound::endDrop (sl), 1.0);
}
