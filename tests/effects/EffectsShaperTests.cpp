// The drive's fast curves against the same curves from the C library, by their harmonic spectra.
#include "effects/DspHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
/** The drive's waveshaper written with the C library's tanh and atan. */
float libraryShaper (float x, float character)
{
    // Reference for character 0 and below: plain tanh, with no share of the other two curves.
    if (character <= 0.0f)
        return std::tanh (x);
    // The factor 2/pi scales atan so that this curve levels off at -1 and 1, as tanh does.
    const float a = (2.0f / corvella::dsp_helpers::pi) * std::atan (1.8f * x);
    if (character <= 1.0f)
    {
        // Characters between 0 and 1 blend linearly from tanh to the atan curve; at 0.5 the result
        // is their average.
        const float t = std::tanh (x);
        return t + (a - t) * character;
    }
    // The clip runs straight up to |x| = 0.4, where 2.5 * 0.4 reaches 1. Beyond that the divisor
    // lets it sag: about 0.94 at 0.4 and 0.77 at 2.
    const float f = std::clamp (2.5f * x, -1.0f, 1.0f) / (1.0f + 0.15f * std::abs (x));
    // Character 1 gives the atan curve alone, 1.5 the midpoint and 2 the clipped curve alone.
    return a + (f - a) * (character - 1.0f);
}

/** Peak amplitudes of harmonics 1...count of a sine of `periods` cycles in `x`, by DFT at their bins. */
std::vector<double> harmonics (const std::vector<float>& x, int periods, int count)
{
    std::vector<double> out;
    const auto n = static_cast<double> (x.size());
    for (int h = 1; h <= count; ++h)
    {
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            // Harmonic h completes h * periods whole cycles in the buffer, so it falls exactly on
            // a bin and does not leak into its neighbours. This holds only if `x` contains a whole
            // number of cycles.
            const double phase = 2.0 * M_PI * h * periods * static_cast<double> (i) / n;
            re += x[i] * std::cos (phase);
            im += x[i] * std::sin (phase);
        }
        // A sine of amplitude A sums to A * n / 2 here, so 2 / n restores its peak amplitude.
        // Harmonic h ends up at index h - 1.
        out.push_back (2.0 * std::sqrt (re * re + im * im) / n);
    }
    return out;
}

struct ShaperCase
{
    float character;
    float gainDb;
    float bias; // the drive's asymmetry at its full 100 %, or none
};

class EffectsShaper : public testing::TestWithParam<ShaperCase>
{
};
} // namespace

TEST_P (EffectsShaper, EveryHarmonicAboveMinus100DbIsWithinATenthOfADbOfTheLibraryCurve)
{
    const auto& c = GetParam();
    // One cycle takes 8192 / 16 = 512 samples, and harmonic 60 sits at bin 960, well below the
    // Nyquist bin 4096.
    constexpr int length = 8192, periods = 16, count = 60;
    const float gain = std::pow (10.0f, c.gainDb / 20.0f);
    std::vector<float> fast (length), exact (length);
    // The curve's value at the bias alone is subtracted, so that zero input gives zero output. As
    // a constant, it does not alter harmonics 1 and up.
    const float fastRest = c.bias == 0.0f ? 0.0f : corvella::dsp_helpers::driveShaper (c.bias, c.character);
    const float exactRest = c.bias == 0.0f ? 0.0f : libraryShaper (c.bias, c.character);
    for (int i = 0; i < length; ++i)
    {
        // The bias is added after the gain, so it stays the same size at any drive. At 36 dB the
        // 0.5 sine peaks at about 31.5.
        const auto x = static_cast<float> (0.5 * std::sin (2.0 * M_PI * periods * i / length)) * gain + c.bias;
        fast[static_cast<size_t> (i)] = corvella::dsp_helpers::driveShaper (x, c.character) - fastRest;
        exact[static_cast<size_t> (i)] = libraryShaper (x, c.character) - exactRest;
    }

    const auto a = harmonics (fast, periods, count);
    const auto b = harmonics (exact, periods, count);
    int compared = 0;
    for (int h = 0; h < count; ++h)
    {
        // Even harmonics of a symmetric curve are little more than rounding residue, where a ratio
        // in dB would mean nothing.
        if (b[static_cast<size_t> (h)] < 1.0e-5) // below -100 dBFS
            continue;
        ++compared;
        const double db = 20.0 * std::log10 (a[static_cast<size_t> (h)] / b[static_cast<size_t> (h)]);
        EXPECT_LT (std::abs (db), 0.1) << "harmonic " << h + 1 << " at "
                                       << 20.0 * std::log10 (b[static_cast<size_t> (h)]) << " dBFS";
    }
    // The fundamental alone would pass easily; at least one overtone must have been compared too.
    EXPECT_GT (compared, 1) << "the case drives no harmonics to compare";
}

INSTANTIATE_TEST_SUITE_P (Curves, EffectsShaper,
                          testing::Values (ShaperCase{0.0f, 0.0f, 0.0f}, ShaperCase{0.0f, 12.0f, 0.35f},
                                           ShaperCase{0.0f, 36.0f, 0.0f}, ShaperCase{0.5f, 6.0f, 0.35f},
                                           ShaperCase{1.0f, 0.0f, 0.0f}, ShaperCase{1.0f, 24.0f, 0.35f},
                                           ShaperCase{1.5f, 12.0f, 0.0f}, ShaperCase{2.0f, 6.0f, 0.35f},
                                           ShaperCase{2.0f, 36.0f, 0.0f}),
                          [] (const testing::TestParamInfo<ShaperCase>& row)
                          {
                              const auto& p = row.param;
                              return "Character" + std::to_string (static_cast<int> (p.character * 10)) + "Gain" +
                                     std::to_string (static_cast<int> (p.gainDb)) +
                                     (p.bias > 0.0f ? "Asymmetric" : "Symmetric");
                          });

TEST (EffectsGainPower, IsWithinTwoMillionthsOfTheLibraryPowerOverEveryRatioAndLevel)
{
    // Levels from the threshold to 120 dB over it, every ratio from 1:1 to 1000:1 (the limiter's), in runs
    // that are not a multiple of four so both the four-wide and the single steps are checked.
    std::vector<float> levels;
    for (double db = 0.0; db <= 120.0; db += 0.37)
        levels.push_back (static_cast<float> (std::pow (10.0, db / 20.0)));
    // The loop yields 325 levels, so this one makes 326 = 4 * 81 + 2 and puts a level exactly at
    // the threshold in the leftover steps.
    levels.push_back (1.0f);
    std::vector<float> gains (levels.size());
    for (float ratio : {1.0f, 1.5f, 2.0f, 4.0f, 6.0f, 12.0f, 1000.0f})
    {
        // Gain is level to the power 1 / ratio - 1. At 4:1 a level 20 dB over gets 10^-0.75, or
        // -15 dB, and ends 5 dB over.
        const float p = 1.0f / ratio - 1.0f;
        corvella::dsp_helpers::fastGainPower (levels.data(), p, gains.data(), static_cast<int> (levels.size()));
        double worst = 0.0;
        for (size_t i = 0; i < levels.size(); ++i)
        {
            const double exact = std::pow (static_cast<double> (levels[i]), static_cast<double> (p));
            worst = std::max (worst, std::abs (gains[i] / exact - 1.0));
        }
        EXPECT_LT (worst, 2.0e-6) << "ratio " << ratio; // -114 dB
    }
}
