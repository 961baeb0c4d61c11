#pragma once

#include "tools/pitchmeasure/SoundFigures.h"

#include <array>
#include <cstdint>
#include <vector>

namespace corvella::samplegen
{

/** Resolution of the body response: bins of a 2^bodyOrder transform at 48 kHz (2.9 Hz apart). */
static constexpr int bodyOrder = 14;
static constexpr int bodyBins = (1 << bodyOrder) / 2 + 1;

/** One guitar as the model plays it: six strings and one body. */
struct GuitarModel
{
    int guitar = 0; // 0 nylon, 1 steel

    struct StringPhysics
    {
        double inharmonicity = 0.0; // B of the open string (from its core's stiffness and tension)
        double pressCents = 1.0;    // a stopped note's rise from pressing the string to the fret, at fret 1
        double openCents = 0.0;     // how far the open string is tuned off its note
        double lossAtZero = 3.0;    // decay of a partial near 0 Hz, dB per second
        double lossPerHz = 0.02;    // extra decay per Hz of the note's fundamental (the bridge
                                    // takes a share at every reflection), dB per second
        double beatCents = 0.3;     // pitch difference of the two polarisations
        double lossPerKHz2 = 4.0;   // extra decay per (partial frequency in kHz)^2, dB per second
    };
    std::array<StringPhysics, 6> strings{};

    /** The body's gain in dB per bin (bodyBins values, fixed in Hz for every note). */
    std::vector<float> bodyDb = std::vector<float> (bodyBins, 0.0f);

    /** Spectral correction of a layer at a recorded note, in dB per third-octave band. */
    struct Correction
    {
        int note = 0;
        sound::BandLevels gainDb{};
    };
    std::array<std::vector<Correction>, 3> corrections{}; // per layer 1 ... 3, by rising note
};

/** How much of its energy a string gives the bridge at each reflection, against the guitar's
    average string: a lighter string (lower impedance, sqrt(tension x mass per length)) gives more. */
double bridgeShare (int guitar, int string);

/** The physics of a guitar's strings before calibration: open-string inharmonicity from each
    string's core and tension, typical losses, a flat body. */
GuitarModel uncalibratedModel (int guitar);

/** How far the note may ring: until 90 dB below its peak, or cut off at a time (calibration). */
struct RenderLength
{
    double maxSeconds = 30.0;
    bool untilSilent = true;
};

/** One plucked note of a string (0 low E ... 5 high E) at a MIDI note, layer 1 ... 3, at 48 kHz,
    from the pluck until it has decayed 90 dB below its peak, its excitation tilted by
    tiltDbPerOctave around 1 kHz (between 300 Hz and 8 kHz, flat beyond: the body modes below keep their balance) to set its brightness. The level is the model's own; the
    result is the same on every run. */
std::vector<float> renderString (const GuitarModel& model, int string, int note, int layer, RenderLength length = {},
                                 double tiltDbPerOctave = 0.0);

/** The correction the model applies to a layer at a note, in dB per band, interpolated between
    the calibrated notes. */
sound::BandLevels correctionAt (const GuitarModel& model, int layer, int note);

/** The instrument measures a file's peak on every fourth frame from its first (the frames it
    normalises by); the peak of a mono note measured the same way. */
static constexpr size_t peakStride = 4;
double loaderPeak (const std::vector<float>& note);

/** Brings a note's peak (as the instrument measures it, loaderPeak) to exactly attackCrestDb above its RMS over the first 0.5 s. The click
    at the very start of a modelled pluck is sharper than a recording's and the instrument scales
    every file by its peak, so the click alone would decide each note's loudness: a peak above
    the mark is limited (over the first 100 ms, with gain that moves over a millisecond), one below
    it has the click of its first 10 ms lifted onto the mark by a bump of gain a millisecond wide,
    the rest of the note untouched. Every note then plays at the same
    level against its neighbours once the instrument has normalised it. */
void shapeAttack (std::vector<float>& note);

/** The recordings' peaks lie 9 ... 20 dB above their first half second's RMS, most near 13 dB. */
static constexpr double attackCrestDb = 12.0;

/** Shapes each layer's attack (shapeAttack) and scales the three layers of one note (soft
    finger, medium pick, hard pick) to their stored levels. The hard layer peaks at 0.7 (the
    instrument brings every file's peak to the same level); the medium and soft layers are stored
    quieter, below the point where the instrument's gain limit (x12) holds them, so that after its
    normalisation they sound mediumLayerBelowHardDb and softLayerBelowHardDb under the hard layer,
    before the velocity law adds its own span. */
void levelLayers (std::vector<float>& soft, std::vector<float>& medium, std::vector<float>& hard);

/** How far the soft and medium layers sit under the hard one after the instrument's
    normalisation, in dB: with the velocity law's 10.5 dB from velocity 30 to 115 the soft finger
    and the hard pick lie 18.5 dB apart, and the finger layer (the only one the finger style plays)
    sits half that step under the medium pick. */
static constexpr double softLayerBelowHardDb = 8.0;
static constexpr double mediumLayerBelowHardDb = 4.0;

} // namespace corvella::samplegen
