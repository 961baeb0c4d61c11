/*
 * Turns recorded notes into single numbers or small tables: band levels, loudness, brightness,
 * decay rates, partial tracks, body resonance, coherence, string stretch and the drop at the end.
 * Most of the spectral figures take a windowed stretch through complexSpectrum and powerSpectrum,
 * then read peaks with refinedPeak or sum bins. The decay figures fit straight lines through dB
 * levels with slope, either over the whole signal or over partials followed by trackPartials and
 * fitted by trackRate. Nothing is kept between calls, so the public functions can be called in any
 * order.
 */
#include "tools/pitchmeasure/SoundFigures.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>

namespace corvella::sound
{
namespace
{
constexpr double twoPi = 6.283185307179586;

enum class Window
{
    hann,
    blackmanHarris
};

// The half-sample shift makes the window symmetric and keeps it off the exact ends: with n = 4 the
// Hann values for i = 0 and i = 3 are both about 0.146. The caller must pass n > 0.
double windowValue (Window w, size_t i, size_t n)
{
    const double p = twoPi * (static_cast<double> (i) + 0.5) / static_cast<double> (n);
    if (w == Window::hann)
        return 0.5 - 0.5 * std::cos (p);
    return 0.35875 - 0.48829 * std::cos (p) + 0.14128 * std::cos (2 * p) - 0.01168 * std::cos (3 * p);
}

/** Complex spectrum (bins 0 ... N/2) of a windowed stretch, zero-padded to 2^order. */
std::vector<std::complex<double>> complexSpectrum (const Signal& x, size_t from, size_t length, int order, Window w)
{
    const size_t n = size_t{1} << order;
    // A stretch longer than the transform is cut to its first 2^order frames, and the window is
    // then shaped to that shortened length.
    length = std::min (length, n);
    // JUCE's real-only transform works in place and needs room for 2n floats: n samples go in,
    // interleaved real and imaginary parts come out.
    std::vector<float> buffer (2 * n, 0.0f);
    // Frames past the end of the signal stay zero, while the window still spans the full requested
    // length.
    for (size_t i = 0; i < length; ++i)
        if (from + i < x.size)
            buffer[i] = static_cast<float> (x.data[from + i] * windowValue (w, i, length));
    juce::dsp::FFT fft (order);
    fft.performRealOnlyForwardTransform (buffer.data(), true);
    std::vector<std::complex<double>> out (n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k)
        out[k] = {buffer[2 * k], buffer[2 * k + 1]};
    return out;
}

// Powers are not normalised for window gain or stretch length, so they compare only with powers
// taken with the same settings.
std::vector<double> powerSpectrum (const Signal& x, size_t from, size_t length, int order, Window w)
{
    const auto c = complexSpectrum (x, from, length, order, w);
    std::vector<double> p (c.size());
    for (size_t k = 0; k < c.size(); ++k)
        p[k] = std::norm (c[k]);
    return p;
}

// Converts a time to a frame index clamped to [0, size], so loops bounded by the result stay
// inside the signal even for negative or too late times.
size_t frames (const Signal& x, double seconds)
{
    return std::min (x.size, static_cast<size_t> (std::max (0.0, seconds) * x.rate));
}

// The floor joins the curve without a step, since 1e-30 is exactly -300 dB, and digital silence
// gives a finite number that slopes and maxima can use.
double toDb (double power)
{
    return power > 1.0e-30 ? 10.0 * std::log10 (power) : -300.0;
}

/** Least-squares slope of y over x. */
double slope (const std::vector<double>& x, const std::vector<double>& y)
{
    const auto n = static_cast<double> (x.size());
    if (x.size() < 2)
        return 0.0;
    const double mx = std::accumulate (x.begin(), x.end(), 0.0) / n;
    const double my = std::accumulate (y.begin(), y.end(), 0.0) / n;
    double sxy = 0.0, sxx = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
    }
    // Identical x values have no spread to divide by and give a flat slope of 0.
    return sxx > 0.0 ? sxy / sxx : 0.0;
}

/** Peak position near a bin, refined by a parabola through the log powers. */
double refinedPeak (const std::vector<double>& p, size_t lo, size_t hi)
{
    // Keeping the search between bin 1 and the last but one guarantees that both neighbours of the
    // peak exist for the parabola. p needs at least two entries, or the subtraction wraps.
    hi = std::min (hi, p.size() - 2);
    lo = std::max<size_t> (lo, 1);
    if (lo >= hi)
        return static_cast<double> (lo);
    size_t best = lo;
    for (size_t k = lo; k <= hi; ++k)
        if (p[k] > p[best])
            best = k;
    const double a = toDb (p[best - 1]), b = toDb (p[best]), c = toDb (p[best + 1]);
    const double d = a - 2 * b + c;
    // Vertex of the parabola through three dB values: a = -3, b = 0, c = -1 gives d = -4 and an
    // offset of 0.25 bins towards the louder neighbour. When d is not negative there is no summit,
    // so the bin itself is used. The clamp matters when the best bin lies at the edge of the range
    // and is no true local peak.
    const double offset = d < 0.0 ? 0.5 * (a - c) / d : 0.0;
    return static_cast<double> (best) + std::clamp (offset, -0.5, 0.5);
}
} // namespace

// Three bands make an octave: band 0 is 100 Hz, band 3 is 200 Hz.
double bandCentre (int band) noexcept
{
    return 100.0 * std::pow (2.0, band / 3.0);
}

BandLevels thirdOctaveLevels (const Signal& x)
{
    const size_t length = frames (x, 0.5);
    const int order = 15;
    const auto p = powerSpectrum (x, 0, length, order, Window::hann);
    const double binHz = x.rate / static_cast<double> (size_t{1} << order);
    BandLevels out{};
    for (int b = 0; b < numBands; ++b)
    {
        const double lo = bandCentre (b) * std::pow (2.0, -1.0 / 6.0), hi = bandCentre (b) * std::pow (2.0, 1.0 / 6.0);
        double sum = 0.0;
        // The range is half-open, lower edge in and upper edge out, so adjoining bands do not
        // share a bin. At 48 kHz a bin is about 1.46 Hz, and band 0 (89.1 to 112.2 Hz) sums bins
        // 61 to 76.
        for (auto k = static_cast<size_t> (std::ceil (lo / binHz)); k < p.size() && k * binHz < hi; ++k)
            sum += p[k];
        out[static_cast<size_t> (b)] = toDb (sum);
    }
    return out;
}

// Mean absolute difference in dB after the overall level difference is removed, so a quieter copy
// of the same sound scores 0. Only bands within 30 dB of the reference's strongest count. With
// reference {0, -10} and sound {-6, -12} the raw differences are 6 and 2, the offset is 4, the
// remainders are 2 and -2, and the mismatch is 2.
double thirdOctaveMismatch (const BandLevels& sound, const BandLevels& reference, BandLevels* difference)
{
    const double strongest = *std::max_element (reference.begin(), reference.end());
    double offset = 0.0;
    int used = 0;
    for (int b = 0; b < numBands; ++b)
        if (reference[static_cast<size_t> (b)] >= strongest - 30.0)
        {
            offset += reference[static_cast<size_t> (b)] - sound[static_cast<size_t> (b)];
            ++used;
        }
    if (used == 0)
        return 0.0;
    offset /= used;
    double sum = 0.0;
    for (int b = 0; b < numBands; ++b)
    {
        const auto i = static_cast<size_t> (b);
        const double d = reference[i] - sound[i] - offset;
        // Filled for every band, including those too weak to count in the score. Positive means
        // the reference has more in that band than the level-matched sound.
        if (difference != nullptr)
            (*difference)[i] = d;
        if (reference[i] >= strongest - 30.0)
            sum += std::abs (d);
    }
    return sum / used;
}

double rmsDb (const Signal& x, double from, double to)
{
    const size_t a = frames (x, from), b = frames (x, to);
    double sum = 0.0;
    for (size_t i = a; i < b; ++i)
        sum += static_cast<double> (x.data[i]) * x.data[i];
    // An empty interval gives -200, which differs from the -300 of a silent one.
    return b > a ? toDb (sum / static_cast<double> (b - a)) : -200.0;
}

double spectralCentroid (const Signal& x)
{
    const int order = 15;
    const auto p = powerSpectrum (x, 0, frames (x, 0.5), order, Window::hann);
    const double binHz = x.rate / static_cast<double> (size_t{1} << order);
    double weighted = 0.0, total = 0.0;
    for (size_t k = 1; k < p.size(); ++k)
    {
        const double f = static_cast<double> (k) * binHz;
        if (f < 20.0 || f > 20000.0)
            continue;
        // Weights by amplitude, not power, so weak high partials count for more: amplitudes 3 at
        // 100 Hz and 1 at 200 Hz give 125 Hz, where power weights would give 110 Hz.
        const double a = std::sqrt (p[k]);
        weighted += f * a;
        total += a;
    }
    return total > 0.0 ? weighted / total : 0.0;
}

// Fits a line through the levels of consecutive 10 ms blocks and flips its sign, so a falling
// sound has a positive rate in dB per second. A block that would run past the end is left out, and
// fewer than two blocks give 0.
double decayRate (const Signal& x, double from, double to)
{
    const auto hop = static_cast<size_t> (0.01 * x.rate);
    std::vector<double> t, level;
    for (size_t i = frames (x, from); i + hop <= frames (x, to); i += hop)
    {
        double sum = 0.0;
        for (size_t j = i; j < i + hop; ++j)
            sum += static_cast<double> (x.data[j]) * x.data[j];
        t.push_back (static_cast<double> (i) / x.rate);
        level.push_back (toDb (sum / static_cast<double> (hop)));
    }
    return -slope (t, level);
}

// Spearman correlation: the Pearson formula applied to ranks, so only the order of the values
// matters. Unequal sizes, fewer than three pairs or a constant list give 0. Values must not be
// NaN, because the sort needs a consistent order.
double rankCorrelation (const std::vector<double>& a, const std::vector<double>& b)
{
    const auto ranks = [] (const std::vector<double>& v)
    {
        std::vector<size_t> order (v.size());
        std::iota (order.begin(), order.end(), size_t{0});
        std::sort (order.begin(), order.end(), [&] (size_t i, size_t j) { return v[i] < v[j]; });
        std::vector<double> r (v.size());
        for (size_t i = 0; i < order.size();)
        {
            size_t j = i;
            while (j + 1 < order.size() && v[order[j + 1]] == v[order[i]])
                ++j;
            // Tied values share the mean of the positions they occupy: {5, 7, 7, 9} gets ranks 0,
            // 1.5, 1.5, 3. This keeps the rank sum unchanged, which is why the mean below can be
            // written as (size - 1) / 2.
            for (size_t k = i; k <= j; ++k)
                r[order[k]] = 0.5 * static_cast<double> (i + j);
            i = j + 1;
        }
        return r;
    };
    if (a.size() != b.size() || a.size() < 3)
        return 0.0;
    const auto ra = ranks (a), rb = ranks (b);
    const double mean = 0.5 * static_cast<double> (a.size() - 1);
    double sab = 0.0, saa = 0.0, sbb = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        sab += (ra[i] - mean) * (rb[i] - mean);
        saa += (ra[i] - mean) * (ra[i] - mean);
        sbb += (rb[i] - mean) * (rb[i] - mean);
    }
    return saa > 0.0 && sbb > 0.0 ? sab / std::sqrt (saa * sbb) : 0.0;
}

namespace
{
/** Levels of the first partials of a note in 10 ms frames, each partial followed at the strongest
    bin near n f0 of the first half second. */
struct PartialTracks
{
    // Index n holds partial n + 1 in frequency, strength and level alike.
    std::vector<double> frequency, strength; // Hz and dB at the first half second
    std::vector<double> time;                // frame centres, seconds
    std::vector<std::vector<double>> level;  // [partial][frame], dB
};

// Uses two resolutions: a long spectrum to locate each partial precisely, then short overlapping
// windows to follow its level in time. A signal shorter than one short window still yields
// frequencies and strengths, but no frames.
PartialTracks trackPartials (const Signal& x, double f0, int count, double toSeconds)
{
    PartialTracks out;
    constexpr int order = 12;
    constexpr size_t window = size_t{1} << order;
    const auto hop = static_cast<size_t> (0.01 * x.rate);
    const double binHz = x.rate / static_cast<double> (window);

    const int longOrder = 16;
    const auto whole = powerSpectrum (x, 0, frames (x, 0.5), longOrder, Window::blackmanHarris);
    const double longBin = x.rate / static_cast<double> (size_t{1} << longOrder);
    std::vector<size_t> bin;
    for (int n = 1; n <= count; ++n)
    {
        const double centre = n * f0;
        // Stops at the first partial whose search range comes too near half the sample rate.
        // Stopping instead of skipping keeps the index tied to the partial number.
        if (centre + 0.3 * f0 > 0.45 * x.rate)
            break;
        // Reaching 0.3 f0 to each side leaves a gap of 0.4 f0 between neighbouring ranges, so two
        // partials cannot claim the same peak.
        const auto lo = static_cast<size_t> (std::max (1.0, (centre - 0.3 * f0) / longBin));
        const auto hi = static_cast<size_t> ((centre + 0.3 * f0) / longBin);
        const double at = refinedPeak (whole, lo, hi);
        out.frequency.push_back (at * longBin);
        out.strength.push_back (toDb (whole[static_cast<size_t> (std::lround (at))]));
        // Converts from the long spectrum's bins to the short one's, which are 16 times wider:
        // long bin 1200 becomes short bin 75.
        bin.push_back (static_cast<size_t> (std::lround (at * longBin / binHz)));
    }
    out.level.resize (bin.size());
    for (size_t start = 0; start + window <= x.size && static_cast<double> (start) / x.rate <= toSeconds; start += hop)
    {
        const auto p = powerSpectrum (x, start, window, order, Window::blackmanHarris);
        // Time is taken at the window's middle, so at 48 kHz the first frame is stamped about
        // 0.043 s, not 0.
        out.time.push_back ((static_cast<double> (start) + 0.5 * static_cast<double> (window)) / x.rate);
        for (size_t n = 0; n < bin.size(); ++n)
        {
            // The strongest of three bins is taken, so a partial lying between bins or drifting
            // slightly keeps its level.
            double best = 0.0;
            for (size_t k = bin[n] > 0 ? bin[n] - 1 : 0; k <= bin[n] + 1 && k < p.size(); ++k)
                best = std::max (best, p[k]);
            out.level[n].push_back (toDb (best));
        }
    }
    return out;
}

/** Decay rate of one followed partial over [from, to) seconds while it stays within `range` dB of
    its loudest; false when fewer than `minimum` frames qualify. */
bool trackRate (const PartialTracks& t, size_t n, double from, double to, double range, size_t minimum, double& rate)
{
    // The loudest level is sought over the whole track, not just [from, to), so a late interval
    // may hold no frame within range.
    double top = -300.0;
    for (double l : t.level[n])
        top = std::max (top, l);
    std::vector<double> time, y;
    for (size_t f = 0; f < t.time.size(); ++f)
        if (t.time[f] >= from && t.time[f] < to && t.level[n][f] > top - range)
        {
            time.push_back (t.time[f]);
            y.push_back (t.level[n][f]);
        }
    if (time.size() < minimum)
        return false;
    // Written only on success; on false the caller's value is left as it was.
    rate = -slope (time, y);
    return true;
}
} // namespace

PartialDecay partialDecay (const Signal& x, double f0)
{
    PartialDecay out;
    const auto tracks = trackPartials (x, f0, 8, 2.05);
    if (tracks.strength.empty())
        return out;
    const double strongest = *std::max_element (tracks.strength.begin(), tracks.strength.end());
    std::vector<double> numbers, rates;
    for (size_t n = 0; n < tracks.level.size(); ++n)
    {
        if (tracks.strength[n] < strongest - 40.0 || !trackRate (tracks, n, 0.1, 1.5, 50.0, 10, out.rate[n]))
            continue;
        out.measured[n] = true;
        numbers.push_back (static_cast<double> (n + 1));
        rates.push_back (out.rate[n]);

        // Neighbouring 100 ms windows from 0.1 s to 2 s; rising counts as no decay, and rates
        // within a 2 dB/s floor count as alike.
        constexpr double floor = 2.0;
        // -1 marks that there is no earlier window yet; real rates are clamped to 0 or more, so
        // the two cannot be confused.
        double previous = -1.0, r = 0.0;
        for (int w = 1; w < 20; ++w)
        {
            // The first window without enough frames ends the comparison, so rates are never
            // compared across a gap.
            if (!trackRate (tracks, n, 0.1 * w, 0.1 * (w + 1) - 1.0e-9, 45.0, 8, r))
                break;
            r = std::max (0.0, r);
            // Ratio of the larger to the smaller rate with the floor added to both: 10 then 4 dB/s
            // gives 12 / 6 = 2, while 0.5 then 0 gives only 1.25. The floor also prevents division
            // by zero.
            if (previous >= 0.0)
                out.worstWindowChange = std::max (out.worstWindowChange,
                                                  (std::max (r, previous) + floor) / (std::min (r, previous) + floor));
            previous = r;
        }
    }
    // Positive when higher partials die away faster; 0 when fewer than three were measured.
    out.rankCorrelation = rankCorrelation (numbers, rates);
    return out;
}

std::vector<PartialRate> partialRates (const Signal& x, double f0, int count, double from, double to)
{
    std::vector<PartialRate> out;
    const auto tracks = trackPartials (x, f0, count, to + 0.05);
    if (tracks.strength.empty())
        return out;
    const double strongest = *std::max_element (tracks.strength.begin(), tracks.strength.end());
    for (size_t n = 0; n < tracks.level.size(); ++n)
    {
        double rate = 0.0;
        // Partials that fail a test are left out, so a position in the result is not a partial
        // number; the frequency identifies the entry. Strength is relative to the strongest
        // partial, hence 0 or below.
        if (tracks.strength[n] >= strongest - 40.0 && trackRate (tracks, n, from, to, 50.0, 10, rate))
            out.push_back ({tracks.frequency[n], rate, tracks.strength[n] - strongest});
    }
    return out;
}

double bodyPeak (const Signal& x, double f0)
{
    const int order = 16;
    const auto p = powerSpectrum (x, 0, frames (x, 0.5), order, Window::blackmanHarris);
    const double binHz = x.rate / static_cast<double> (size_t{1} << order);
    // A peak is a bin above its neighbours within 3 Hz; the skirt of the fundamental is not searched.
    const auto reach = static_cast<size_t> (3.0 / binHz) + 1;
    // For f0 below about 89 Hz the upper limit falls under 80 Hz, the search is empty and the
    // result is 0.
    const auto lo = static_cast<size_t> (80.0 / binHz), hi = static_cast<size_t> (std::min (300.0, 0.9 * f0) / binHz);
    size_t best = 0;
    for (size_t k = lo; k <= hi && k + reach < p.size(); ++k)
    {
        bool peak = true;
        // The strict comparison rejects plateaus, so silence yields no peak.
        for (size_t j = k - reach; j <= k + reach && peak; ++j)
            peak = j == k || p[j] < p[k];
        if (peak && (best == 0 || p[k] > p[best]))
            best = k;
    }
    return best == 0 ? 0.0 : refinedPeak (p, best - 1, best + 1) * binHz;
}

// Averages cross and power spectra over half-overlapping segments before taking the ratio, which
// is 1 where the two signals keep a fixed gain and phase relation and drops where it wanders. With
// a single segment the ratio is 1 whatever the signals are, so the figure needs several segments
// to mean anything. Less than one segment gives 0. Both signals must share a sample rate, since
// a's is used for both.
double coherence (const Signal& a, const Signal& b)
{
    constexpr int order = 11;
    constexpr size_t segment = size_t{1} << order;
    const size_t length = std::min (frames (a, 1.0), frames (b, 1.0));
    std::vector<std::complex<double>> cross (segment / 2 + 1);
    std::vector<double> pa (segment / 2 + 1), pb (segment / 2 + 1);
    for (size_t start = 0; start + segment <= length; start += segment / 2)
    {
        const auto x = complexSpectrum (a, start, segment, order, Window::hann);
        const auto y = complexSpectrum (b, start, segment, order, Window::hann);
        for (size_t k = 0; k < x.size(); ++k)
        {
            cross[k] += x[k] * std::conj (y[k]);
            pa[k] += std::norm (x[k]);
            pb[k] += std::norm (y[k]);
        }
    }
    const double binHz = a.rate / static_cast<double> (segment);
    double sum = 0.0, weights = 0.0;
    for (size_t k = 0; k < cross.size(); ++k)
    {
        const double f = static_cast<double> (k) * binHz;
        if (f < 60.0 || f > 8000.0 || pa[k] <= 0.0 || pb[k] <= 0.0)
            continue;
        // Weighting by the geometric mean of the powers lets loud bins dominate. A constant gain
        // on either signal cancels out of the result.
        const double w = std::sqrt (pa[k] * pb[k]);
        sum += w * std::norm (cross[k]) / (pa[k] * pb[k]);
        weights += w;
    }
    return weights > 0.0 ? sum / weights : 0.0;
}

// Fits the stiff-string law fn = n f0 sqrt(1 + B n^2) in the form (fn / n)^2 = a + c n^2, a
// straight line in n^2 with B = c / a. With f0 = 100 and B = 0.0001, partial 10 lies near 1005 Hz,
// (fn / n)^2 is 10100, and the line has a = 10000 and c = 1.
double inharmonicity (const Signal& x, double f0)
{
    const int order = 17;
    const size_t from = frames (x, 0.05);
    const auto p = powerSpectrum (x, from, frames (x, 1.05) - from, order, Window::blackmanHarris);
    const double binHz = x.rate / static_cast<double> (size_t{1} << order);
    const double top = toDb (*std::max_element (p.begin(), p.end()));

    // Partials found one by one upwards, each searched where the stretch fitted so far puts it.
    std::vector<double> n2, y;
    double a = f0 * f0, c = 0.0;
    const int highest = std::min (30, static_cast<int> (8000.0 / f0));
    for (int n = 1; n <= highest; ++n)
    {
        const double guess = n * std::sqrt (std::max (a + c * n * n, 1.0));
        const double lo = guess - 0.25 * f0, hi = guess + 0.25 * f0;
        const double at = refinedPeak (p, static_cast<size_t> (lo / binHz), static_cast<size_t> (hi / binHz));
        // Partials more than 60 dB below the spectrum's top are skipped, so noise does not enter
        // the fit; the search still goes on to higher ones.
        if (toDb (p[static_cast<size_t> (std::lround (at))]) < top - 60.0)
            continue;
        const double fn = at * binHz / n;
        n2.push_back (static_cast<double> (n * n));
        y.push_back (fn * fn);
        if (n2.size() >= 3)
        {
            // Until three partials are found the guess assumes no stretch. The clamp keeps noise
            // in the first few points from steering the search downwards; the returned slope is
            // not clamped and may be negative.
            c = std::max (0.0, slope (n2, y));
            const double mean = std::accumulate (y.begin(), y.end(), 0.0) / static_cast<double> (y.size()) -
                                c * std::accumulate (n2.begin(), n2.end(), 0.0) / static_cast<double> (n2.size());
            a = mean;
        }
    }
    if (n2.size() < 5 || a <= 0.0)
        return 0.0;
    return slope (n2, y) / a;
}

// Level drop in dB from the overall peak to the peak of the last 0.1 s: 0.5 against 0.005 gives
// 40. The tail is part of the whole, so the result is not negative, and a signal of 0.1 s or less
// gives 0.
double endDrop (const Signal& x)
{
    float peak = 0.0f, tail = 0.0f;
    // Capped at the signal's size so the unsigned subtraction in the loop cannot wrap.
    const size_t lastFrames = std::min (x.size, static_cast<size_t> (0.1 * x.rate));
    for (size_t i = 0; i < x.size; ++i)
    {
        peak = std::max (peak, std::abs (x.data[i]));
        if (i >= x.size - lastFrames)
            tail = std::max (tail, std::abs (x.data[i]));
    }
    return 20.0 * std::log10 (std::max (peak, 1.0e-12f)) - 20.0 * std::log10 (std::max (tail, 1.0e-12f));
}

} // namespace corvella::sound
