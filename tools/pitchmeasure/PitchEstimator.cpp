#include "tools/pitchmeasure/PitchEstimator.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace corvella
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr int fftOrder = 17;
constexpr int fftSize = 1 << fftOrder;

// 4-term Blackman-Harris: side lobes below -92 dB, so neighbouring partials and the negative
// frequency image cannot pull the fundamental's peak.
std::vector<double> windowed (const float* x, size_t n)
{
    std::vector<double> w (n);
    const double denom = static_cast<double> (n > 1 ? n - 1 : 1);
    for (size_t i = 0; i < n; ++i)
    {
        const double p = twoPi * static_cast<double> (i) / denom;
        const double win = 0.35875 - 0.48829 * std::cos (p) + 0.14128 * std::cos (2 * p) - 0.01168 * std::cos (3 * p);
        w[i] = win * static_cast<double> (x[i]);
    }
    return w;
}

// Power of the windowed signal at one frequency (direct transform, any frequency).
double powerAt (const std::vector<double>& wx, double hz, double sampleRate)
{
    const std::complex<double> step = std::polar (1.0, -twoPi * hz / sampleRate);
    std::complex<double> phasor (1.0, 0.0), sum (0.0, 0.0);
    for (size_t i = 0; i < wx.size(); ++i)
    {
        sum += wx[i] * phasor;
        phasor *= step;
        if ((i & 1023) == 1023)
            phasor /= std::abs (phasor); // keep the rotation on the unit circle
    }
    return std::norm (sum);
}

// Peak of the power within [lo, hi] Hz: FFT grid first, then a golden-section search.
double peakFrequency (const std::vector<double>& wx, double sampleRate, double lo, double hi, double& power)
{
    std::vector<float> buffer (2 * fftSize, 0.0f);
    const size_t n = std::min (wx.size(), static_cast<size_t> (fftSize));
    for (size_t i = 0; i < n; ++i)
        buffer[i] = static_cast<float> (wx[i]);
    juce::dsp::FFT fft (fftOrder);
    fft.performFrequencyOnlyForwardTransform (buffer.data(), true);

    const double binHz = sampleRate / fftSize;
    const int first = std::max (1, static_cast<int> (std::floor (lo / binHz)));
    const int last = std::min (fftSize / 2 - 1, static_cast<int> (std::ceil (hi / binHz)));
    int best = first;
    for (int k = first; k <= last; ++k)
        if (buffer[static_cast<size_t> (k)] > buffer[static_cast<size_t> (best)])
            best = k;

    double a = (best - 1.0) * binHz, b = (best + 1.0) * binHz;
    const double ratio = 0.6180339887498949;
    double c = b - ratio * (b - a), d = a + ratio * (b - a);
    double pc = powerAt (wx, c, sampleRate), pd = powerAt (wx, d, sampleRate);
    while (b - a > 1.0e-7 * b)
    {
        if (pc > pd)
        {
            b = d;
            d = c;
            pd = pc;
            c = b - ratio * (b - a);
            pc = powerAt (wx, c, sampleRate);
        }
        else
        {
            a = c;
            c = d;
            pc = pd;
            d = a + ratio * (b - a);
            pd = powerAt (wx, d, sampleRate);
        }
    }
    const double f = 0.5 * (a + b);
    power = powerAt (wx, f, sampleRate);
    return f;
}
} // namespace

double midiNoteHz (double note)
{
    return 440.0 * std::pow (2.0, (note - 69.0) / 12.0);
}

PitchEstimate estimatePitch (const float* samples, size_t count, double sampleRate, double expectedHz)
{
    PitchEstimate result;
    if (samples == nullptr || sampleRate <= 0.0 || expectedHz <= 0.0 || expectedHz >= sampleRate * 0.45)
        return result;

    // The settled part, up to one second: past the pick transient, the first few periods and the
    // glide of a hard pluck, which starts sharp and settles over tenths of a second (the table
    // tunes what the note settles to).
    const double periods = sampleRate / expectedHz;
    auto skip = static_cast<size_t> (std::max (0.5 * sampleRate, 10.0 * periods));
    if (skip > count / 4)
        skip = count / 4;
    const size_t length = std::min (count - skip, static_cast<size_t> (sampleRate));
    if (static_cast<double> (length) < 16.0 * periods)
        return result;

    const auto wx = windowed (samples + skip, length);
    const double range = std::pow (2.0, 80.0 / 1200.0);
    double p1 = 0.0;
    double f = peakFrequency (wx, sampleRate, expectedHz / range, expectedHz * range, p1);

    // A fundamental buried far below its octave is unreliable; take half the second partial then.
    if (2.0 * expectedHz * range < sampleRate * 0.45)
    {
        double p2 = 0.0;
        const double f2 = peakFrequency (wx, sampleRate, 2.0 * expectedHz / range, 2.0 * expectedHz * range, p2);
        if (p1 < 1.0e-3 * p2)
            f = 0.5 * f2;
    }

    result.valid = std::isfinite (f) && f > 0.0;
    result.frequency = f;
    result.cents = 1200.0 * std::log2 (f / expectedHz);
    return result;
}

} // namespace corvella
