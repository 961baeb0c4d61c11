#include "tools/samplegen/StringModel.h"

#include "params/StandardTuning.h"
#include "tools/samplegen/FontReference.h"

#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace corvella::samplegen
{
namespace
{
constexpr double pi = 3.141592653589793;
constexpr double fs = sampleRate;

double noteHz (double note)
{
    return 440.0 * std::pow (2.0, (note - 69.0) / 12.0);
}

/** Phase delay in samples of a first-order all-pass (c + z^-1) / (1 + c z^-1) at w radians per sample. */
double allpassDelay (double c, double w)
{
    const std::complex<double> z = std::polar (1.0, -w);
    return -std::arg ((c + z) / (1.0 + c * z)) / w;
}

/** Phase delay of the one-pole loss filter g (1 - p) / (1 - p z^-1). */
double lossDelay (double p, double w)
{
    const std::complex<double> z = std::polar (1.0, -w);
    return std::arg (1.0 - p * z) / w;
}

double lossShape (double p, double w)
{
    return (1.0 - p) / std::sqrt (1.0 - 2.0 * p * std::cos (w) + p * p);
}

/** Dispersion of a stiff string as a chain of identical first-order all-passes, fitted so that the
    partials of the loop fall at n f1 sqrt((1 + B n^2) / (1 + B)). */
struct Dispersion
{
    int sections = 0;
    double coefficient = 0.0;
};

Dispersion designDispersion (double f1, double b)
{
    const double period = fs / f1;
    std::vector<double> w, shift;
    for (int n = 2; n <= 40; ++n)
    {
        const double fn = n * f1 * std::sqrt ((1.0 + b * n * n) / (1.0 + b));
        if (fn > 12000.0)
            break;
        w.push_back (2.0 * pi * fn / fs);
        shift.push_back (n * fs / fn - period);
    }
    const double w1 = 2.0 * pi * f1 / fs;
    Dispersion best;
    double bestCost = 0.0;
    for (double s : shift)
        bestCost += s * s;
    for (int m : {1, 2, 3, 4, 6, 8, 12, 16})
    {
        const auto cost = [&] (double c)
        {
            double sum = 0.0;
            const double base = allpassDelay (c, w1);
            for (size_t i = 0; i < w.size(); ++i)
            {
                const double e = m * (allpassDelay (c, w[i]) - base) - shift[i];
                sum += e * e;
            }
            return sum;
        };
        double lo = -0.95, hi = 0.0;
        for (int it = 0; it < 60; ++it)
        {
            const double a = lo + (hi - lo) * 0.382, c = lo + (hi - lo) * 0.618;
            if (cost (a) < cost (c))
                hi = c;
            else
                lo = a;
        }
        const double c = 0.5 * (lo + hi);
        if (m * allpassDelay (c, w1) > period - 4.0)
            continue;
        const double e = cost (c) * (1.0 + 0.02 * m);
        if (e < bestCost)
        {
            bestCost = e;
            best = {m, c};
        }
    }
    return best;
}

/** One polarisation of the string: delay line, fractional-delay all-pass, dispersion, loss. */
class StringLoop
{
public:
    /** nominalF1 sets the integer part of the delay: the string's two polarisations, a hair apart
        in pitch, then differ only in their fractional all-pass, so every partial of the one sits as
        near the same partial of the other as their fundamentals do. Were one line a frame longer
        than the other, the all-passes' phase delays (apart across the band) would pull the upper
        partials of the two several cents apart, and their sum would beat through a null within
        the first half second. */
    StringLoop (double f1, double nominalF1, const Dispersion& dispersion, double lossAtZero, double lossPerKHz2)
        : sections (dispersion.sections)
        , dispersionCoefficient (dispersion.coefficient)
    {
        // Loss per period at the fundamental and at a partial near 8 f1, as a one-pole filter.
        const auto perPeriod = [&] (double f)
        { return std::pow (10.0, -(lossAtZero + lossPerKHz2 * (f / 1000.0) * (f / 1000.0)) / (20.0 * f1)); };
        const double fHigh = std::min (8.0 * f1, 6000.0);
        const double w1 = 2.0 * pi * f1 / fs, wHigh = 2.0 * pi * fHigh / fs;
        const double ratio = perPeriod (fHigh) / perPeriod (f1);
        double lo = 0.0, hi = 0.999;
        for (int it = 0; it < 60; ++it)
        {
            const double p = 0.5 * (lo + hi);
            if (lossShape (p, wHigh) / lossShape (p, w1) > ratio)
                lo = p;
            else
                hi = p;
        }
        pole = 0.5 * (lo + hi);
        lossGain = std::min (0.99999, perPeriod (f1) / lossShape (pole, w1));

        // Tuning: the integer delay and the fractional all-pass make up the rest of one period.
        const auto restAt = [&] (double f)
        {
            const double w = 2.0 * pi * f / fs;
            return fs / f - sections * allpassDelay (dispersionCoefficient, w) - lossDelay (pole, w);
        };
        const double rest = restAt (f1);
        length = std::max (2, static_cast<int> (std::floor (restAt (nominalF1) - 0.6)));
        double d = rest - length;
        for (int it = 0; it < 8; ++it)
            d += rest - length - allpassDelay ((1.0 - d) / (1.0 + d), w1);
        fraction = (1.0 - d) / (1.0 + d);
        line.assign (static_cast<size_t> (length), 0.0);
    }

    double process (double input)
    {
        double v = line[position];
        const double t = fraction * v + fractionIn - fraction * fractionOut;
        fractionIn = v;
        fractionOut = t;
        v = t;
        for (int s = 0; s < sections; ++s)
        {
            const double y = dispersionCoefficient * v + apIn[s] - dispersionCoefficient * apOut[s];
            apIn[s] = v;
            apOut[s] = y;
            v = y;
        }
        lossState = lossGain * (1.0 - pole) * v + pole * lossState;
        const double out = input + lossState;
        line[position] = out;
        if (++position == line.size())
            position = 0;
        return out;
    }

private:
    int sections;
    double dispersionCoefficient;
    double pole = 0.0, lossGain = 0.0, fraction = 0.0;
    int length = 2;
    std::vector<double> line;
    size_t position = 0;
    double fractionIn = 0.0, fractionOut = 0.0, lossState = 0.0;
    std::array<double, 16> apIn{}, apOut{};
};

/** Minimum-phase impulse response of a magnitude given in dB per bin (bodyBins values). */
std::vector<float> minimumPhase (const std::vector<double>& magnitudeDb)
{
    constexpr int n = 1 << bodyOrder;
    juce::dsp::FFT fft (bodyOrder);
    std::vector<juce::dsp::Complex<float>> a (n), b (n);
    for (int k = 0; k < n; ++k)
    {
        const int bin = k <= n / 2 ? k : n - k;
        a[static_cast<size_t> (k)] = {static_cast<float> (magnitudeDb[static_cast<size_t> (bin)] * 0.1151292546), 0.0f};
    }
    fft.perform (a.data(), b.data(), true); // real cepstrum
    for (int k = 0; k < n; ++k)
    {
        const float fold = k == 0 || k == n / 2 ? 1.0f : (k < n / 2 ? 2.0f : 0.0f);
        a[static_cast<size_t> (k)] = b[static_cast<size_t> (k)] * fold;
    }
    fft.perform (a.data(), b.data(), false);
    for (int k = 0; k < n; ++k)
        a[static_cast<size_t> (k)] = std::exp (b[static_cast<size_t> (k)]);
    fft.perform (a.data(), b.data(), true);
    std::vector<float> h (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
    {
        const int tailStart = n * 3 / 4;
        const double tailLength = n / 4.0;
        const double tail = i > tailStart ? 0.5 + 0.5 * std::cos (pi * (i - tailStart) / tailLength) : 1.0;
        h[static_cast<size_t> (i)] = static_cast<float> (b[static_cast<size_t> (i)].real() * tail);
    }
    return h;
}

/** What changes with the pluck: soft finger, medium pick, hard pick. */
struct Pluck
{
    double distanceFromBridge; // metres
    double contactCornerHz;    // the contact's width as a low-pass corner
    double angleDegrees;       // 0 across the top (the fast-decaying polarisation), 90 along it
    double attackNoise;        // scrape level against the excitation's peak
    double glideCents;         // tension-modulation rise at the pluck
};

constexpr Pluck plucks[2][3] = {
    {{0.125, 1100.0, 70.0, 0.015, 0.8}, {0.105, 2600.0, 40.0, 0.05, 2.0}, {0.085, 6000.0, 15.0, 0.10, 4.0}},
    {{0.130, 1500.0, 65.0, 0.02, 0.8}, {0.110, 3400.0, 38.0, 0.06, 2.0}, {0.088, 7500.0, 15.0, 0.12, 4.0}},
};

constexpr double scaleLength[2] = {0.650, 0.648};

/** Catmull-Rom value of a buffer at a fractional position. */
double interpolate (const std::vector<double>& y, double pos)
{
    const auto i = static_cast<size_t> (pos);
    const double t = pos - static_cast<double> (i);
    const auto at = [&] (size_t k) { return k < y.size() ? y[k] : 0.0; };
    const double p0 = i > 0 ? at (i - 1) : 0.0, p1 = at (i), p2 = at (i + 1), p3 = at (i + 2);
    return p1 + 0.5 * t * ((p2 - p0) + t * ((2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) + t * (3.0 * (p1 - p2) + p3 - p0)));
}

struct Core
{
    double diameterMm, tensionN, youngsModulus;
    bool wound;
};
// Low E to high E. Nylon basses are wound on a soft multi-filament core, which their metal wrap
// stiffens well beyond the core's own; steel basses on a solid steel core, which the wrap
// stiffens a little.
constexpr Core nylonStrings[6] = {{0.50, 70.0, 5.0e9, true},  {0.45, 72.0, 5.0e9, true},  {0.40, 70.0, 5.0e9, true},
                                  {1.03, 55.0, 5.0e9, false}, {0.82, 60.0, 5.0e9, false}, {0.72, 70.0, 5.0e9, false}};
constexpr Core steelStrings[6] = {{0.43, 78.0, 2.0e11, true},   {0.38, 87.0, 2.0e11, true},
                                  {0.33, 85.0, 2.0e11, true},   {0.305, 82.0, 2.0e11, true},
                                  {0.330, 68.0, 2.0e11, false}, {0.254, 72.0, 2.0e11, false}};

const Core& coreOf (int guitar, int string)
{
    const int s = string < 0 ? 0 : (string > 5 ? 5 : string);
    return (guitar == 1 ? steelStrings : nylonStrings)[s];
}

/** 1 / impedance up to a constant: impedance = tension / (2 x length x open frequency). */
double admittance (int guitar, int string)
{
    const int s = string < 0 ? 0 : (string > 5 ? 5 : string);
    return noteHz (standardOpenNotes[static_cast<size_t> (s)]) / coreOf (guitar, s).tensionN;
}
} // namespace

double bridgeShare (int guitar, int string)
{
    double mean = 0.0;
    for (int s = 0; s < 6; ++s)
        mean += admittance (guitar, s) / 6.0;
    return admittance (guitar, string) / mean;
}

GuitarModel uncalibratedModel (int guitar)
{
    GuitarModel m;
    m.guitar = guitar;
    const double length = scaleLength[guitar == 1 ? 1 : 0];
    for (size_t s = 0; s < 6; ++s)
    {
        const auto& c = coreOf (guitar, static_cast<int> (s));
        const double d = c.diameterMm * 1.0e-3;
        // A nylon bass's metal wrap stiffens it the more, the heavier the wrap: the low E carries
        // the thickest wire, the D the finest, so the same pitch on two of them stretches its
        // partials apart differently.
        constexpr double nylonWrap[3] = {6.0, 4.0, 2.5};
        const double wrap = c.wound ? (guitar == 1 ? 1.3 : nylonWrap[std::min<size_t> (s, 2)]) : 1.0;
        m.strings[s].inharmonicity =
            wrap * pi * pi * pi * c.youngsModulus * d * d * d * d / (64.0 * c.tensionN * length * length);
        m.strings[s].lossAtZero = guitar == 1 ? 4.0 : 5.0;
        m.strings[s].lossPerHz = (guitar == 1 ? 0.02 : 0.03) * bridgeShare (guitar, static_cast<int> (s));
        // Each string tuned by ear, a little off; the polarisations of each string apart by its own amount.
        juce::Random r (guitar * 16 + static_cast<int64_t> (s) + 101);
        m.strings[s].openCents = r.nextDouble() * 2.4 - 1.2;
        m.strings[s].beatCents = 0.04 + 0.08 * r.nextDouble();
        m.strings[s].pressCents = c.wound ? 1.0 : 0.6;
        m.strings[s].lossPerKHz2 = guitar == 1 ? 4.0 : 10.0;
    }
    return m;
}

sound::BandLevels correctionAt (const GuitarModel& model, int layer, int note)
{
    const auto& list = model.corrections[static_cast<size_t> (std::clamp (layer, 1, 3) - 1)];
    if (list.empty())
        return {};
    if (note <= list.front().note)
        return list.front().gainDb;
    if (note >= list.back().note)
        return list.back().gainDb;
    for (size_t i = 0; i + 1 < list.size(); ++i)
        if (note < list[i + 1].note)
        {
            const double t = static_cast<double> (note - list[i].note) / (list[i + 1].note - list[i].note);
            sound::BandLevels out{};
            for (size_t b = 0; b < out.size(); ++b)
                out[b] = (1.0 - t) * list[i].gainDb[b] + t * list[i + 1].gainDb[b];
            return out;
        }
    return list.back().gainDb;
}

std::vector<float> renderString (const GuitarModel& model, int string, int note, int layer, RenderLength length,
                                 double tiltDbPerOctave)
{
    string = std::clamp (string, 0, 5);
    layer = std::clamp (layer, 1, 3);
    const int guitar = model.guitar == 1 ? 1 : 0;
    const auto& physics = model.strings[static_cast<size_t> (string)];
    const int fret = note - standardOpenNotes[static_cast<size_t> (string)];
    // Pressing a string to the fret stretches it a little: stopped notes are slightly sharp (the
    // pitch table brings every file to its note).
    const double f1 =
        noteHz (note) *
        std::pow (2.0, (physics.openCents + physics.pressCents * std::sqrt (std::max (fret, 0))) / 1200.0);
    const double period = fs / f1;
    juce::Random random (static_cast<int64_t> (((guitar * 8 + string) * 128 + note) * 4 + layer) * 7919);
    const auto jitter = [&] (double range) { return (random.nextDouble() * 2.0 - 1.0) * range; };

    // A stopped string is shorter: stiffer against its tension, plucked further along it.
    const double stopped = std::pow (2.0, -fret / 12.0);
    const double b = physics.inharmonicity / (stopped * stopped);
    const auto& pluck = plucks[guitar][layer - 1];
    double beta =
        std::clamp ((pluck.distanceFromBridge + jitter (0.003)) / (scaleLength[guitar] * stopped), 0.03, 0.97);
    beta = std::min (beta, 1.0 - beta); // past the middle, the comb is that of the nearer end

    // Excitation: body x contact x correction, as one minimum-phase response.
    const auto correction = correctionAt (model, layer, note);
    std::vector<double> db (bodyBins);
    for (size_t k = 0; k < db.size(); ++k)
    {
        const double f = std::max (1.0, static_cast<double> (k) * fs / (1 << bodyOrder));
        const double contact = -10.0 * std::log10 (1.0 + std::pow (f / pluck.contactCornerHz, 4.0));
        const double position = std::log2 (f / sound::bandCentre (0)) * 3.0;
        double corr;
        if (position <= 0.0)
            corr = correction[0];
        else if (position >= sound::numBands - 1)
        {
            const double fade = std::clamp (1.0 - std::log2 (f / 10000.0) / std::log2 (1.6), 0.0, 1.0);
            corr = correction[sound::numBands - 1] * (f < 10000.0 ? 1.0 : fade);
        }
        else
        {
            const auto i = static_cast<size_t> (position);
            const double t = position - static_cast<double> (i);
            corr = (1.0 - t) * correction[i] + t * correction[i + 1];
        }
        const double highPass = f < 40.0 ? 40.0 * std::log10 (f / 40.0) : 0.0;
        const double tilt = tiltDbPerOctave * std::clamp (std::log2 (f / 1000.0), std::log2 (0.3), std::log2 (8.0));
        db[k] = model.bodyDb[k] + contact + corr + highPass + tilt;
    }
    auto excitation = minimumPhase (db);

    // The scrape of the finger or pick: a short burst of band-limited noise at the pluck.
    float peak = 0.0f;
    for (float v : excitation)
        peak = std::max (peak, std::abs (v));
    {
        const double w = 2.0 * pi * (guitar == 1 ? 3500.0 : 2500.0) * (0.8 + 0.4 * layer / 3.0) / fs;
        const double r = 0.75, a1 = -2.0 * r * std::cos (w), a2 = r * r;
        double y1 = 0.0, y2 = 0.0;
        const auto burst = static_cast<size_t> (0.008 * fs);
        for (size_t i = 0; i < burst; ++i)
        {
            const double env = std::exp (-static_cast<double> (i) / (0.0015 * fs));
            const double y = (random.nextDouble() * 2.0 - 1.0) - a1 * y1 - a2 * y2;
            y2 = y1;
            y1 = y;
            excitation[i] += static_cast<float> (pluck.attackNoise * peak * 0.35 * env * y);
        }
    }

    // The pluck point as a comb: partials with a node there are not excited.
    {
        const double delay = beta * period;
        std::vector<float> combed (excitation.size());
        for (size_t i = 0; i < combed.size(); ++i)
        {
            const double back = static_cast<double> (i) - delay;
            double earlier = 0.0;
            if (back >= 0.0)
            {
                const auto j = static_cast<size_t> (back);
                const double t = back - static_cast<double> (j);
                earlier = (1.0 - t) * excitation[j] + (j + 1 < excitation.size() ? t * excitation[j + 1] : 0.0);
            }
            combed[i] = static_cast<float> (excitation[i] - earlier);
        }
        excitation = std::move (combed);
    }

    // Two polarisations: across the top the bridge takes energy fast (short, strong ring), along
    // it the string keeps ringing; the string's own losses (air, material) are the same for both.
    // Slightly apart in pitch, so the sum beats gently.
    const auto dispersion = designDispersion (f1, b);
    const double detune = 0.5 * physics.beatCents + jitter (0.03);
    const double lossAtZero = physics.lossAtZero + physics.lossPerHz * f1;
    StringLoop across (f1 * std::pow (2.0, -detune / 1200.0), f1, dispersion, lossAtZero * 1.5, physics.lossPerKHz2);
    StringLoop along (f1 * std::pow (2.0, detune / 1200.0), f1, dispersion, lossAtZero * 0.65, physics.lossPerKHz2);
    // The player's angle varies a little from note to note, by no more than keeps neighbouring
    // notes' double decay alike (a hard pick near 15 degrees gives the slow polarisation a
    // share that a few degrees change several times over).
    const double angle = (pluck.angleDegrees + jitter (2.5)) * pi / 180.0;
    const double toAcross = std::cos (angle), toAlong = std::sin (angle) * 0.8;

    const auto maxFrames = static_cast<size_t> (length.maxSeconds * fs);
    std::vector<double> y;
    y.reserve (std::min<size_t> (maxFrames, static_cast<size_t> (12.0 * fs)));
    const double dcPole = 1.0 - 2.0 * pi * 20.0 / fs;
    double dcIn = 0.0, dcOut = 0.0, loudest = 0.0;
    constexpr size_t block = 960; // 20 ms
    int quietBlocks = 0;
    while (y.size() < maxFrames)
    {
        double blockPeak = 0.0;
        for (size_t i = 0; i < block && y.size() < maxFrames; ++i)
        {
            const double e = y.size() < excitation.size() ? excitation[y.size()] : 0.0;
            const double v = toAcross * across.process (toAcross * e) + toAlong * along.process (toAlong * e);
            dcOut = v - dcIn + dcPole * dcOut;
            dcIn = v;
            y.push_back (dcOut);
            blockPeak = std::max (blockPeak, std::abs (dcOut));
        }
        loudest = std::max (loudest, blockPeak);
        quietBlocks = blockPeak < loudest * 3.1623e-5 ? quietBlocks + 1 : 0; // -90 dB
        if (length.untilSilent && quietBlocks >= 2 && y.size() > excitation.size())
            break;
    }

    // A hard pluck stretches the string: the pitch starts a little high and settles as the swing
    // dies away. The rise follows the square of the swing, so it fades at twice the rate of the
    // low partials that carry most of it (a third of a second on a bass note, a tenth high up the
    // neck). The lower strings swing wider at the same pluck (12 % more rise per string below the
    // high E), and so does a stopped string, plucked the same distance from the bridge but nearer
    // its middle: the rise grows with the square of beta (1 - beta) against the open string's (at
    // most 2.5 times, high up the neck), so the same pitch on two strings drifts apart in its
    // first second as it does on a guitar. Read with a speed that falls back to 1, the glide's
    // total shift rounded to whole frames.
    const double openBeta = std::min (0.97, pluck.distanceFromBridge / scaleLength[guitar]);
    const double reach = (beta * (1.0 - beta)) / (openBeta * (1.0 - openBeta));
    const double glideCents = pluck.glideCents * (1.0 + 0.12 * (5 - string)) * std::min (reach * reach, 2.5);
    const double tau = std::clamp (8.686 / (2.6 * lossAtZero), 0.1, 0.35) * fs;
    const auto glideFrames = static_cast<size_t> (12.0 * tau);
    double shift = 0.0;
    for (size_t i = 0; i < glideFrames; ++i)
        shift += std::pow (2.0, glideCents * std::exp (-static_cast<double> (i) / tau) / 1200.0) - 1.0;
    const double cents = shift >= 0.5 ? glideCents * std::round (shift) / shift : 0.0;
    std::vector<float> out;
    out.reserve (y.size());
    double pos = 0.0;
    for (size_t i = 0; pos < static_cast<double> (y.size()) - 2.0; ++i)
    {
        out.push_back (static_cast<float> (interpolate (y, pos)));
        if (i < glideFrames)
            pos += std::pow (2.0, cents * std::exp (-static_cast<double> (i) / tau) / 1200.0);
        else
            pos = std::round (pos + 1.0);
    }
    const size_t fade = std::min<size_t> (out.size(), 240);
    for (size_t i = 0; i < fade; ++i)
        out[out.size() - 1 - i] *= static_cast<float> (i) / static_cast<float> (fade);
    return out;
}

double loaderPeak (const std::vector<float>& note)
{
    float peak = 0.0f;
    for (size_t i = 0; i < note.size(); i += peakStride)
        peak = std::max (peak, std::abs (note[i]));
    return peak;
}

void shapeAttack (std::vector<float>& note)
{
    if (note.empty())
        return;
    const double rms = std::pow (10.0, sound::rmsDb ({note.data(), note.size(), fs}, 0.0, 0.5) / 20.0);
    const double ceiling = rms * std::pow (10.0, attackCrestDb / 20.0);

    // Above the mark: the gain needed at each frame, spread half a millisecond either side (a
    // minimum, then a moving average of the same width, which never exceeds the minimum at the
    // peak itself).
    const size_t span = std::min (note.size(), static_cast<size_t> (0.1 * fs));
    constexpr int half = 24;
    std::vector<double> need (span + 2 * half, 1.0), spread (span + 2 * half, 1.0);
    bool any = false;
    for (size_t i = 0; i < span; ++i)
        if (std::abs (note[i]) > ceiling)
        {
            need[i + half] = ceiling / std::abs (note[i]);
            any = true;
        }
    if (any)
    {
        for (size_t i = half; i < span + half; ++i)
            for (size_t j = i - half; j <= i + half; ++j)
                spread[i] = std::min (spread[i], need[j]);
        for (size_t i = 0; i < span; ++i)
        {
            double sum = 0.0;
            // At the note's first frames the window reaches before the pluck: the gain there is
            // taken as that of the first frame, so the very first (often the largest) frame is
            // limited as fully as any other.
            for (size_t j = i; j <= i + 2 * half; ++j)
                sum += j >= span + half ? 1.0 : spread[std::max<size_t> (j, half)];
            note[i] = static_cast<float> (note[i] * sum / (2 * half + 1));
        }
    }

    // Below the mark (or brought under it by the smoothing): lift the pluck's own click, the
    // loudest frame the instrument sees in the first 10 ms, with a raised-cosine bump of gain
    // centred on it, to the mark. A note that swells (a soft pluck of a low string builds over
    // a tenth of a second) keeps its sustain untouched: a bump at its later peak would be a
    // click in the middle of the tone.
    if (loaderPeak (note) >= ceiling)
        return;
    size_t at = 0;
    const auto onset = std::min (note.size(), static_cast<size_t> (0.01 * fs));
    for (size_t i = 0; i < onset; i += peakStride)
        if (std::abs (note[i]) > std::abs (note[at]))
            at = i;
    const double peak = std::abs (note[at]);
    if (peak <= 0.0)
        return;
    const double lift = ceiling / peak - 1.0;
    for (int k = -half; k <= half; ++k)
    {
        const auto i = static_cast<std::ptrdiff_t> (at) + k;
        if (i < 0 || i >= static_cast<std::ptrdiff_t> (note.size()))
            continue;
        const double w = 0.5 + 0.5 * std::cos (pi * k / (half + 1));
        note[static_cast<size_t> (i)] = static_cast<float> (note[static_cast<size_t> (i)] * (1.0 + lift * w));
    }
}

void levelLayers (std::vector<float>& soft, std::vector<float>& medium, std::vector<float>& hard)
{
    const auto peakOf = [] (const std::vector<float>& x) { return loaderPeak (x); };
    const auto scale = [] (std::vector<float>& x, double gain)
    {
        for (auto& v : x)
            v = static_cast<float> (v * gain);
    };
    const auto rmsOf = [] (const std::vector<float>& x) { return sound::rmsDb ({x.data(), x.size(), fs}, 0.0, 0.5); };

    for (auto* x : {&soft, &medium, &hard})
        shapeAttack (*x);

    // The hard layer's level once the instrument has brought its peak to 0.48.
    const double hardPeak = peakOf (hard);
    const double hardLevel = 20.0 * std::log10 (0.48 / std::max (hardPeak, 1.0e-9)) + rmsOf (hard);
    if (hardPeak > 0.0)
        scale (hard, 0.7 / hardPeak);

    // The quieter layers under it, played at the gain limit; their peaks stay below the point
    // (0.04) where the instrument would lower that gain again.
    const auto under = [&] (std::vector<float>& x, double belowDb)
    {
        const double peak = peakOf (x);
        if (peak <= 0.0)
            return;
        const double wanted = hardLevel - belowDb - 20.0 * std::log10 (12.0);
        scale (x, std::min (std::pow (10.0, (wanted - rmsOf (x)) / 20.0), 0.039 / peak));
    };
    under (medium, mediumLayerBelowHardDb);
    under (soft, softLayerBelowHardDb);
}

} // namespace corvella::samplegen
