#include "tools/samplegen/Calibration.h"

#include "params/StandardTuning.h"
#include "samples/SampleMap.h"
#include "tools/samplegen/FontReference.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <numeric>
#include <thread>

namespace corvella::samplegen
{
namespace
{
constexpr int highestNote[2] = {83, 84};
constexpr double bodyDepth = 0.4;    // how much of the measured body resonances the model keeps
constexpr double airModeDepth = 1.0; // and of the air resonance below airModeTopHz
constexpr double airModeTopHz = 150.0;
constexpr double bodyRangeDb = 8.0;        // and at most how far from their surroundings
constexpr double correctionRangeDb = 24.0; // no band is corrected further
constexpr int calibrationRounds = 6;
constexpr double correctionStiffness = 0.1;  // band corrections: match against step, see below
constexpr double brightnessStiffness = 30.0; // centroid curve along a string, octaves^2 per step^2
constexpr double recordedWeight = 4.0;       // and its hold on the notes compared with a recording
constexpr double maxTilt = 12.0;             // dB per octave
constexpr double layerGap = 0.05;            // octaves of centroid between neighbouring layers, at least
constexpr double ownPluckBudgetDb = 1.5;     // how far a soft or hard pluck may keep from a recording that
                                             // sounds alike at every velocity (third-octave mismatch)
constexpr double ownPluckTiltDb = 4.5;       // and the most it may tilt for it, dB per octave
constexpr double bodyBandsHz = 400.0;        // where the body's resonances lie

/** Where the loader starts a recording: 2 ms before the first frame above its onset threshold. */
std::vector<float> fromPluck (const std::vector<float>& raw)
{
    LoadedSample s;
    s.bytes = encodeWave (raw);
    if (!parseWave (s))
        return raw;
    std::vector<float> out;
    for (int64_t i = s.startOffset; i < s.frames; ++i)
        out.push_back (s.readFrame (0, i));
    return out;
}

sound::Signal signalOf (const std::vector<float>& x)
{
    return {x.data(), x.size(), static_cast<double> (sampleRate)};
}

double noteHz (int note)
{
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}

/** The values at 0 ... count-1 that minimise the (weighted) squared misses at the given points plus
    stiffness times the squared steps between neighbours (a tridiagonal system). */
std::vector<double> smoothCurve (int count, const std::vector<std::pair<int, double>>& points, double stiffness,
                                 const std::vector<double>& weights = {})
{
    const auto n = static_cast<size_t> (std::max (count, 1));
    stiffness = std::max (stiffness, 1.0e-6); // notes between the points need their neighbours
    std::vector<double> diagonal (n, 0.0), off (n, -stiffness), right (n, 0.0);
    for (size_t i = 0; i < n; ++i)
        diagonal[i] = stiffness * ((i > 0 ? 1.0 : 0.0) + (i + 1 < n ? 1.0 : 0.0));
    for (size_t p = 0; p < points.size(); ++p)
        if (const auto [at, value] = points[p]; at >= 0 && static_cast<size_t> (at) < n)
        {
            const double w = p < weights.size() ? weights[p] : 1.0;
            diagonal[static_cast<size_t> (at)] += w;
            right[static_cast<size_t> (at)] += w * value;
        }
    // Thomas algorithm (off[i] couples i and i + 1); the system is diagonally dominant once a
    // point is given.
    for (size_t i = 1; i < n; ++i)
    {
        const double m = off[i - 1] / diagonal[i - 1];
        diagonal[i] -= m * off[i - 1];
        right[i] -= m * right[i - 1];
    }
    std::vector<double> out (n, 0.0);
    if (points.empty())
        return out;
    out[n - 1] = right[n - 1] / diagonal[n - 1];
    for (size_t i = n - 1; i-- > 0;)
        out[i] = (right[i] - off[i] * out[i + 1]) / diagonal[i];
    return out;
}

/** Least squares of rate = a + b (f / 1 kHz)^2, weighted by each partial's level. */
std::pair<double, double> fitLoss (const std::vector<sound::PartialRate>& rates)
{
    double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& r : rates)
    {
        const double w = std::pow (10.0, std::max (r.level, -30.0) / 20.0);
        const double x = (r.frequency / 1000.0) * (r.frequency / 1000.0);
        sw += w;
        sx += w * x;
        sy += w * r.rate;
        sxx += w * x * x;
        sxy += w * x * r.rate;
    }
    const double det = sw * sxx - sx * sx;
    if (rates.size() < 3 || det <= 0.0)
        return {-1.0, -1.0};
    const double b = (sw * sxy - sx * sy) / det;
    return {(sy - b * sx) / sw, b};
}

/** The spectrum between a recording's partials, in dB per body bin: below the fundamental the
    spectrum itself, above it the troughs between neighbouring partials. */
std::vector<double> spectrumFloor (const std::vector<float>& x, double f0, std::vector<double>& weight)
{
    constexpr int order = bodyOrder + 1;
    constexpr int n = 1 << order;
    std::vector<float> buffer (2 * n, 0.0f);
    const size_t length = std::min<size_t> (x.size(), sampleRate / 2);
    for (size_t i = 0; i < length; ++i)
        buffer[i] = x[i] * static_cast<float> (0.5 - 0.5 * std::cos (6.283185307 * (i + 0.5) / length));
    juce::dsp::FFT fft (order);
    fft.performFrequencyOnlyForwardTransform (buffer.data(), true);
    std::vector<double> db (n / 2 + 1);
    for (size_t k = 0; k < db.size(); ++k)
        db[k] = 20.0 * std::log10 (std::max (buffer[k], 1.0e-9f));

    const double binHz = static_cast<double> (sampleRate) / n;
    std::vector<double> out (bodyBins);
    weight.assign (bodyBins, 0.0);
    for (size_t k = 0; k < out.size(); ++k)
    {
        const double f = static_cast<double> (k) * sampleRate / (1 << bodyOrder);
        const auto centre = static_cast<size_t> (f / binHz);
        if (f < 0.75 * f0)
        {
            // 1/24 octave around the bin.
            const auto half = std::max<size_t> (1, static_cast<size_t> (f * 0.0145 / binHz));
            double sum = 0.0;
            int count = 0;
            for (size_t j = centre > half ? centre - half : 0; j <= centre + half && j < db.size(); ++j, ++count)
                sum += db[j];
            out[k] = sum / std::max (count, 1);
            weight[k] = 3.0;
        }
        else
        {
            const auto half = static_cast<size_t> (0.5 * f0 / binHz);
            double low = 1.0e9;
            for (size_t j = centre > half ? centre - half : 0; j <= centre + half && j < db.size(); ++j)
                low = std::min (low, db[j]);
            out[k] = low;
            weight[k] = 1.0;
        }
    }
    return out;
}
} // namespace

void parallelFor (int count, int jobs, const std::function<void (int)>& fn)
{
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    const int threadCount = std::max (1, std::min (jobs, count));
    threads.reserve (static_cast<size_t> (threadCount));
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back (
            [&]
            {
                for (int i = next++; i < count; i = next++)
                    fn (i);
            });
    for (auto& t : threads)
        t.join();
}

int referenceString (int guitar, int note)
{
    for (int s = 5; s >= 0; --s)
        if (note >= standardOpenNotes[static_cast<size_t> (s)])
            return s;
    juce::ignoreUnused (guitar);
    return 0;
}

std::vector<Reference> renderReferences (int guitar, const juce::File& soundFont, int jobs)
{
    std::vector<Reference> refs;
    for (const auto& root : fontRoots (soundFont, fontProgram (guitar)))
        if (root.note >= standardOpenNotes[0] && root.note <= highestNote[guitar == 1 ? 1 : 0])
            for (int layer = 1; layer <= 3; ++layer)
                refs.push_back ({root.note, layer, root.loopStartSeconds, {}});
    // Each recording on a synthesiser of its own: a synthesiser carries a trace of earlier notes.
    parallelFor (static_cast<int> (refs.size()), jobs,
                 [&] (int i)
                 {
                     FontSynth synth (soundFont);
                     if (!synth.ok())
                         return;
                     auto& r = refs[static_cast<size_t> (i)];
                     r.sound =
                         fromPluck (synth.renderNote (fontProgram (guitar), r.note, fontVelocity (r.layer), 3.0, 3.0));
                 });
    refs.erase (std::remove_if (refs.begin(), refs.end(), [] (const Reference& r) { return r.sound.size() < 4800; }),
                refs.end());
    return refs;
}

namespace
{
/** Where one recording serves every velocity: the soft and hard layers, each first fitted to it,
    get back a pluck of their own: a soft pluck darker, a hard pick brighter, by a tilt about
    1 kHz (up to ownPluckTiltDb per octave, between 300 Hz and 8 kHz) as large as keeps each
    within ownPluckBudgetDb of the recording. Below bodyBandsHz every layer keeps the medium
    pick's correction, so the body's own resonances keep one balance at every velocity. */
void keepOwnPlucks (GuitarModel& model, const std::vector<const Reference*>& fitted,
                    std::map<std::pair<int, int>, sound::BandLevels>& gains, int jobs)
{
    std::vector<const Reference*> outer;
    for (const auto* r : fitted)
        if (r->layer != 2 && gains.count ({2, r->note}) > 0)
            outer.push_back (r);
    std::vector<sound::BandLevels> chosen (outer.size());
    parallelFor (
        static_cast<int> (outer.size()), jobs,
        [&] (int i)
        {
            const auto& r = *outer[static_cast<size_t> (i)];
            const auto& full = gains.at ({r.layer, r.note});
            const auto& medium = gains.at ({2, r.note});
            const auto blend = [&] (double share)
            {
                sound::BandLevels g{};
                for (size_t b = 0; b < g.size(); ++b)
                {
                    const double fc = sound::bandCentre (static_cast<int> (b));
                    g[b] = (fc < bodyBandsHz ? medium[b] : full[b]) +
                           (r.layer < 2 ? -1.0 : 1.0) * (1.0 - share) * ownPluckTiltDb *
                               std::clamp (std::log2 (fc / 1000.0), std::log2 (0.3), std::log2 (8.0));
                }
                return g;
            };
            const auto mismatchAt = [&] (double share)
            {
                auto trial = model;
                trial.corrections[static_cast<size_t> (r.layer - 1)] = {{r.note, blend (share)}};
                auto note = renderString (trial, referenceString (trial.guitar, r.note), r.note, r.layer, {0.6, false});
                shapeAttack (note);
                return sound::thirdOctaveMismatch (sound::thirdOctaveLevels (signalOf (note)),
                                                   sound::thirdOctaveLevels (signalOf (r.sound)));
            };
            // The least share of the fit (the most of the tilt) that holds the budget: the
            // mismatch falls as the share grows.
            double lo = 0.0, hi = 1.0;
            if (mismatchAt (0.0) <= ownPluckBudgetDb)
                hi = 0.0;
            else
                for (int it = 0; it < 7; ++it)
                {
                    const double mid = 0.5 * (lo + hi);
                    (mismatchAt (mid) <= ownPluckBudgetDb ? hi : lo) = mid;
                }
            chosen[static_cast<size_t> (i)] = blend (hi);
        });
    for (size_t i = 0; i < outer.size(); ++i)
        gains[{outer[i]->layer, outer[i]->note}] = chosen[i];
}
} // namespace

GuitarModel calibrate (int guitar, const std::vector<Reference>& references, int jobs, CalibrationSummary* summary)
{
    auto model = uncalibratedModel (guitar);
    const auto say = [&] (const juce::String& line)
    {
        if (summary != nullptr)
            summary->lines.push_back (line);
    };

    // Losses: each recording's partial decay before its loop, fitted per note as a decay at 0 Hz
    // plus a share growing with the partial's frequency squared. The first part grows with the
    // note's fundamental across the recordings (the bridge takes its share at every reflection);
    // the second is the string's own, shared out to the strings whose range holds the note.
    std::vector<std::pair<int, std::pair<double, double>>> fits;
    for (const auto& r : references)
    {
        if (r.layer != 2)
            continue;
        const double to = std::clamp (r.loopStartSeconds - 0.05, 0.4, 2.0);
        const auto fit = fitLoss (sound::partialRates (signalOf (r.sound), noteHz (r.note), 12, 0.1, to));
        if (fit.first > 0.0)
            fits.push_back ({r.note, {fit.first, std::max (fit.second, 0.3)}});
        say (juce::String::formatted ("note %d: decay %.2f dB/s + %.2f dB/s per kHz^2 (to %.2f s)", r.note, fit.first,
                                      fit.second, to));
    }
    if (fits.size() >= 2)
    {
        std::vector<double> f0, zero;
        for (const auto& [note, fit] : fits)
        {
            f0.push_back (noteHz (note) * bridgeShare (guitar, referenceString (guitar, note)));
            zero.push_back (fit.first);
        }
        const double mf = std::accumulate (f0.begin(), f0.end(), 0.0) / static_cast<double> (f0.size());
        const double mz = std::accumulate (zero.begin(), zero.end(), 0.0) / static_cast<double> (zero.size());
        double sxy = 0.0, sxx = 0.0;
        for (size_t i = 0; i < f0.size(); ++i)
        {
            sxy += (f0[i] - mf) * (zero[i] - mz);
            sxx += (f0[i] - mf) * (f0[i] - mf);
        }
        const double perHz = sxx > 0.0 ? std::clamp (sxy / sxx, 0.0, 0.2) : 0.0;
        const double atZero = std::clamp (mz - perHz * mf, 0.5, 20.0);
        for (int s = 0; s < 6; ++s)
        {
            model.strings[static_cast<size_t> (s)].lossAtZero = atZero;
            model.strings[static_cast<size_t> (s)].lossPerHz = perHz * bridgeShare (guitar, s);
        }
    }
    for (size_t s = 0; s < 6; ++s)
    {
        const double middle = standardOpenNotes[s] + 6.0;
        double w = 0.0, b = 0.0;
        for (const auto& [note, fit] : fits)
        {
            const double weight = std::exp (-std::abs (note - middle) / 5.0);
            w += weight;
            b += weight * fit.second;
        }
        if (w > 0.0)
            model.strings[s].lossPerKHz2 = std::clamp (b / w, 0.3, 60.0);
        say (juce::String::formatted ("string %d: B %.2e, loss %.2f + %.4f f0 + %.2f f^2 dB/s", static_cast<int> (s),
                                      model.strings[s].inharmonicity, model.strings[s].lossAtZero,
                                      model.strings[s].lossPerHz, model.strings[s].lossPerKHz2));
    }

    // Body: the spectra between the partials of every recording, averaged with the level taken out.
    {
        std::vector<double> sum (bodyBins, 0.0), weights (bodyBins, 0.0), weight;
        for (const auto& r : references)
        {
            if (r.layer != 2)
                continue;
            const auto floor = spectrumFloor (r.sound, noteHz (r.note), weight);
            double mean = 0.0;
            int count = 0;
            for (size_t k = 0; k < floor.size(); ++k)
            {
                const double f = static_cast<double> (k) * sampleRate / (1 << bodyOrder);
                if (f >= 200.0 && f <= 4000.0)
                {
                    mean += floor[k];
                    ++count;
                }
            }
            mean /= std::max (count, 1);
            for (size_t k = 0; k < floor.size(); ++k)
            {
                sum[k] += weight[k] * (floor[k] - mean);
                weights[k] += weight[k];
            }
        }
        std::vector<double> raw (bodyBins, 0.0);
        for (size_t k = 0; k < raw.size(); ++k)
            raw[k] = weights[k] > 0.0 ? sum[k] / weights[k] : 0.0;
        // The body keeps only its resonances, its peaks and dips against the octave around them:
        // the broad balance is the spectral correction's. The low modes are kept sharp; above them
        // the estimate is smoothed to a third of an octave, where the many plate modes blend and the
        // estimate between the partials is noisy.
        const double binHz = static_cast<double> (sampleRate) / (1 << bodyOrder);
        const auto smoothed = [&] (const std::vector<double>& in, bool wide)
        {
            std::vector<double> out (in.size());
            for (size_t k = 0; k < in.size(); ++k)
            {
                const double f = std::max (binHz, static_cast<double> (k) * binHz);
                const double octaves =
                    wide ? 1.0 : (f < 300.0 ? 1.0 / 6.0 : (f > 600.0 ? 1.0 / 3.0 : 1.0 / 6.0 + (f - 300.0) / 1800.0));
                const auto lo = static_cast<size_t> (f * std::pow (2.0, -0.5 * octaves) / binHz);
                const auto hi =
                    std::min (in.size() - 1, static_cast<size_t> (f * std::pow (2.0, 0.5 * octaves) / binHz));
                double total = 0.0;
                for (size_t j = lo; j <= hi; ++j)
                    total += in[j];
                out[k] = total / static_cast<double> (hi - lo + 1);
            }
            return out;
        };
        const auto fine = smoothed (raw, false);
        const auto broad = smoothed (raw, true);
        for (size_t k = 0; k < raw.size(); ++k)
        {
            // The air resonance (the lowest mode, below airModeTopHz) is kept in full: it is the
            // body's strongest low resonance in every note, whatever the pluck does to the modes
            // of the top above it.
            const double f = static_cast<double> (k) * binHz;
            const double depth = bodyDepth + (airModeDepth - bodyDepth) *
                                                 std::clamp ((airModeTopHz * 1.2 - f) / (airModeTopHz * 0.2), 0.0, 1.0);
            model.bodyDb[k] = static_cast<float> (bodyRangeDb * std::tanh (depth * (fine[k] - broad[k]) / bodyRangeDb));
        }
    }

    {
        juce::String line = "body dB:";
        for (double f = 60.0; f < 2000.0; f *= std::pow (2.0, 1.0 / 6.0))
            line << juce::String::formatted (" %.0f:%.1f", f,
                                             model.bodyDb[static_cast<size_t> (f * (1 << bodyOrder) / sampleRate)]);
        say (line);
    }

    // Spectral correction per recorded note and layer, refined over a few rounds. Where the
    // recordings sound alike at every velocity (the sound font's steel guitar), every layer is
    // first fitted to the one recording and then given back a brightness of its own as far as
    // keeps it within ownPluckBudgetDb of that recording (keepOwnPlucks).
    bool layersDiffer = false;
    {
        double sum = 0.0;
        int count = 0;
        for (const auto& r : references)
            for (const auto& m : references)
                if (r.note == m.note && r.layer != 2 && m.layer == 2)
                {
                    sum += sound::thirdOctaveMismatch (sound::thirdOctaveLevels (signalOf (r.sound)),
                                                       sound::thirdOctaveLevels (signalOf (m.sound)));
                    ++count;
                }
        layersDiffer = count > 0 && sum / count > 1.0;
        say (juce::String ("the recordings' layers ") + (layersDiffer ? "differ" : "sound alike"));
    }
    std::vector<const Reference*> fitted;
    for (const auto& r : references)
        fitted.push_back (&r);
    std::map<std::pair<int, int>, sound::BandLevels> gains; // (layer, note)
    for (const auto* r : fitted)
        gains[{r->layer, r->note}] = {};
    std::vector<double> mismatch (fitted.size(), 0.0);
    std::vector<std::array<bool, sound::numBands>> heardBands (fitted.size());
    for (size_t i = 0; i < fitted.size(); ++i)
    {
        const auto levels = sound::thirdOctaveLevels (signalOf (fitted[i]->sound));
        const double strongest = *std::max_element (levels.begin(), levels.end());
        for (size_t b = 0; b < levels.size(); ++b)
            heardBands[i][b] = levels[b] >= strongest - 30.0;
    }
    for (int round = 0; round < calibrationRounds; ++round)
    {
        for (int layer = 1; layer <= 3; ++layer)
        {
            auto& list = model.corrections[static_cast<size_t> (layer - 1)];
            list.clear();
            for (const auto& [key, g] : gains)
                if (key.first == layer)
                    list.push_back ({key.second, g});
        }
        std::vector<sound::BandLevels> differences (fitted.size());
        parallelFor (
            static_cast<int> (fitted.size()), jobs,
            [&] (int i)
            {
                const auto& r = *fitted[static_cast<size_t> (i)];
                auto note = renderString (model, referenceString (guitar, r.note), r.note, r.layer, {0.6, false});
                shapeAttack (note); // as the stored file will be
                mismatch[static_cast<size_t> (i)] = sound::thirdOctaveMismatch (
                    sound::thirdOctaveLevels (signalOf (note)), sound::thirdOctaveLevels (signalOf (r.sound)),
                    &differences[static_cast<size_t> (i)]);
            });
        for (size_t i = 0; i < fitted.size(); ++i)
        {
            // Only the bands that the comparison hears (within 30 dB of the recording's strongest)
            // are fitted; the others take the correction of the nearest band that is, so no band
            // the recording says nothing about is raised or lowered against its neighbours (and
            // the body's own resonances keep their balance there).
            auto& g = gains[{fitted[i]->layer, fitted[i]->note}];
            const auto& heard = heardBands[i];
            for (size_t b = 0; b < g.size(); ++b)
                if (heard[b])
                    g[b] = std::clamp (g[b] + differences[i][b], -correctionRangeDb, correctionRangeDb);
            for (size_t b = 0; b < g.size(); ++b)
                if (!heard[b])
                {
                    size_t nearest = b;
                    for (size_t d = 1; d < g.size() && nearest == b; ++d)
                    {
                        if (b >= d && heard[b - d])
                            nearest = b - d;
                        else if (b + d < g.size() && heard[b + d])
                            nearest = b + d;
                    }
                    g[b] = g[nearest];
                }
        }
    }
    if (!layersDiffer)
        keepOwnPlucks (model, fitted, gains, jobs);

    // Along the neck each band's correction is the smoothest curve that stays close to the
    // recorded notes' own: the recordings differ from one to the next far more than neighbouring
    // notes of a string may (two recorded notes a whole tone apart can lie several semitones apart
    // in brightness), so the curve trades a little of the match at each recorded note for small
    // steps between semitones (a penalised least-squares fit: the match at the recorded notes plus
    // correctionStiffness times the squared step between neighbouring notes).
    const int lowNote = standardOpenNotes[0], highNote = highestNote[guitar == 1 ? 1 : 0];
    for (int layer = 1; layer <= 3; ++layer)
    {
        std::vector<std::pair<int, sound::BandLevels>> roots;
        for (const auto& [key, g] : gains)
            if (key.first == layer)
                roots.push_back ({key.second, g});
        auto& list = model.corrections[static_cast<size_t> (layer - 1)];
        list.clear();
        if (roots.empty())
            continue;
        std::vector<std::vector<double>> curves (sound::numBands);
        for (size_t b = 0; b < curves.size(); ++b)
        {
            std::vector<std::pair<int, double>> points;
            for (const auto& [root, g] : roots)
                points.push_back ({root - lowNote, g[b]});
            curves[b] = smoothCurve (highNote - lowNote + 1, points, correctionStiffness);
        }
        for (int note = lowNote; note <= highNote; ++note)
        {
            GuitarModel::Correction c;
            c.note = note;
            for (size_t b = 0; b < c.gainDb.size(); ++b)
                c.gainDb[b] = curves[b][static_cast<size_t> (note - lowNote)];
            list.push_back (c);
        }
    }
    for (size_t i = 0; i < fitted.size(); ++i)
    {
        juce::String line = juce::String::formatted (
            "note %d layer %d: third-octave mismatch before the last round %.2f dB, correction", fitted[i]->note,
            fitted[i]->layer, mismatch[i]);
        for (double g : gains[{fitted[i]->layer, fitted[i]->note}])
            line << juce::String::formatted (" %.1f", g);
        say (line);
    }
    return model;
}

std::vector<double> brightnessTilts (const GuitarModel& model, const std::vector<NoteKey>& notes,
                                     const std::vector<int>& recordedNotes, int jobs)
{
    const auto centroidOf = [&] (const NoteKey& k, double tilt)
    {
        auto x = renderString (model, k.string, k.note, k.layer, {0.6, false}, tilt);
        shapeAttack (x);
        return std::log2 (std::max (sound::spectralCentroid (signalOf (x)), 1.0));
    };
    std::vector<double> natural (notes.size(), 0.0), tilts (notes.size(), 0.0);
    parallelFor (static_cast<int> (notes.size()), jobs,
                 [&] (int i) { natural[static_cast<size_t> (i)] = centroidOf (notes[static_cast<size_t> (i)], 0.0); });

    // The smooth curve per string and layer, in octaves of centroid against the note.
    std::vector<double> target (notes.size(), 0.0);
    std::map<std::pair<int, int>, std::vector<size_t>> runs; // (string, layer) -> notes
    for (size_t i = 0; i < notes.size(); ++i)
        runs[{notes[i].string, notes[i].layer}].push_back (i);
    for (const auto& [key, members] : runs)
    {
        int low = 1000, high = -1000;
        for (size_t i : members)
        {
            low = std::min (low, notes[i].note);
            high = std::max (high, notes[i].note);
        }
        std::vector<std::pair<int, double>> points;
        std::vector<double> weights;
        for (size_t i : members)
        {
            // Only where a recording is compared (on the highest string that has its note) is
            // the match to keep.
            const bool recorded =
                std::find (recordedNotes.begin(), recordedNotes.end(), notes[i].note) != recordedNotes.end() &&
                referenceString (model.guitar, notes[i].note) == notes[i].string;
            points.push_back ({notes[i].note - low, natural[i]});
            weights.push_back (recorded ? recordedWeight : 1.0);
        }
        const auto curve = smoothCurve (high - low + 1, points, brightnessStiffness, weights);
        for (size_t i : members)
            target[i] = curve[static_cast<size_t> (notes[i].note - low)];
    }

    // A harder pluck is always the brighter one: where the curves of two layers cross at a note,
    // the harder layer's target is raised to lie at least layerGap above the softer one's.
    std::map<std::pair<int, int>, std::array<int, 3>> layersAt; // (string, note) -> index per layer
    for (size_t i = 0; i < notes.size(); ++i)
    {
        auto [it, added] = layersAt.try_emplace ({notes[i].string, notes[i].note}, std::array<int, 3>{-1, -1, -1});
        it->second[static_cast<size_t> (std::clamp (notes[i].layer, 1, 3) - 1)] = static_cast<int> (i);
    }
    for (const auto& [key, index] : layersAt)
        for (size_t l = 1; l < 3; ++l)
            if (index[l - 1] >= 0 && index[l] >= 0)
            {
                const auto soft = static_cast<size_t> (index[l - 1]), hard = static_cast<size_t> (index[l]);
                target[hard] = std::max (target[hard], target[soft] + layerGap);
            }

    // Each note's tilt by secant steps from a first guess of 4 dB per octave per octave of
    // centroid, within +-6 dB per octave; the tilt that came closest is kept.
    parallelFor (static_cast<int> (notes.size()), jobs,
                 [&] (int index)
                 {
                     const auto i = static_cast<size_t> (index);
                     if (std::abs (target[i] - natural[i]) < 0.01)
                         return;
                     double t0 = 0.0, c0 = natural[i];
                     double t1 = std::clamp (4.0 * (target[i] - natural[i]), -maxTilt, maxTilt);
                     double c1 = centroidOf (notes[i], t1);
                     double best = 0.0, bestMiss = std::abs (c0 - target[i]);
                     for (int step = 0;; ++step)
                     {
                         if (std::abs (c1 - target[i]) < bestMiss)
                         {
                             best = t1;
                             bestMiss = std::abs (c1 - target[i]);
                         }
                         if (step == 3 || std::abs (c1 - c0) < 1.0e-4 || bestMiss < 0.005)
                             break;
                         const double t2 =
                             std::clamp (t1 + (target[i] - c1) * (t1 - t0) / (c1 - c0), -maxTilt, maxTilt);
                         t0 = t1;
                         c0 = c1;
                         t1 = t2;
                         c1 = centroidOf (notes[i], t1);
                     }
                     tilts[i] = best;
                 });
    return tilts;
}

} // namespace corvella::samplegen
