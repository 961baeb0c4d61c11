#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace corvella::sound
{

/** A mono recording from its pluck on, at its sample rate. */
struct Signal
{
    const float* data = nullptr;
    size_t size = 0;
    double rate = 48000.0;
};

/** Third-octave bands from 100 Hz to 8 kHz (centres 100 * 2^(k/3)). */
static constexpr int numBands = 20;
using BandLevels = std::array<double, numBands>;

/** Band centre in Hz. */
double bandCentre (int band) noexcept;

/** Power of each third-octave band over the first 0.5 s, in dB. */
BandLevels thirdOctaveLevels (const Signal& x);

/** Mean absolute band difference of a sound against a reference, in dB, after the overall level
    difference is taken out; only the bands within 30 dB of the reference's strongest count.
    difference (if given) receives reference minus sound per band, level offset removed. */
double thirdOctaveMismatch (const BandLevels& sound, const BandLevels& reference, BandLevels* difference = nullptr);

/** RMS over [from, to) seconds, in dB (-200 for silence). */
double rmsDb (const Signal& x, double from, double to);

/** Amplitude-weighted spectral centroid of the first 0.5 s, in Hz. */
double spectralCentroid (const Signal& x);

/** Level fall from `from` to `to` seconds, dB per second (positive while decaying): the slope of
    the 10 ms RMS levels. */
double decayRate (const Signal& x, double from, double to);

/** Decay of the first eight partials of a note of fundamental f0. */
struct PartialDecay
{
    std::array<double, 8> rate{};   // dB per second over 0.1 ... 1.5 s (0 where unmeasured)
    std::array<bool, 8> measured{}; // partials strong enough to follow
    double rankCorrelation = 0.0;   // Spearman rank correlation of rate against partial number
    double worstWindowChange = 1.0; // largest ratio between neighbouring 100 ms windows' rates
};

PartialDecay partialDecay (const Signal& x, double f0);

/** One partial's frequency (Hz), decay (dB per second) and level against the strongest (dB). */
struct PartialRate
{
    double frequency = 0.0, rate = 0.0, level = 0.0;
};

/** Decay rates of the first `count` partials over [from, to) seconds, those within 40 dB of the
    strongest and followed long enough. */
std::vector<PartialRate> partialRates (const Signal& x, double f0, int count, double from, double to);

/** Frequency of the strongest spectral peak (a local maximum) between 80 and 300 Hz over the
    first 0.5 s, below the skirt of a fundamental f0 (at most 0.9 f0), in Hz; 0 when none. */
double bodyPeak (const Signal& x, double f0);

/** Power-weighted mean magnitude-squared coherence (Welch, 2048-frame segments, 60 Hz ... 8 kHz)
    of two sounds over their first second: 1 for one sound and a filtered copy of it. */
double coherence (const Signal& a, const Signal& b);

/** Inharmonicity coefficient B of a note (partial n at n f sqrt(1 + B n^2)), fitted to the partial
    frequencies measured over the first second; 0 when too few partials are found. */
double inharmonicity (const Signal& x, double f0);

/** How far below its peak a recording ends: peak minus the peak of its last 100 ms, in dB. */
double endDrop (const Signal& x);

/** Spearman rank correlation of two equally long series. */
double rankCorrelation (const std::vector<double>& a, const std::vector<double>& b);

} // namespace corvella::sound
