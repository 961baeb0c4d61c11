#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvella::dsp_helpers
{
static constexpr double twoPi = 6.283185307179586476925286766559;
static constexpr float pi = 3.14159265358979323846f;

/** exp(-2 pi f / rate) with f held to 5 Hz ... 0.45 x rate: the feedback coefficient of a one-pole low-pass. */
inline float onePoleCoefficient (double frequency, double rate) noexcept
{
    const double f = std::clamp (frequency, 5.0, 0.45 * rate);
    return static_cast<float> (std::exp (-twoPi * f / rate));
}

/** One step of the one-pole low-pass y = (1 - c) x + c y_prev; updates and returns the state. */
inline float lowPass (float& state, float input, float coefficient) noexcept
{
    state = input + coefficient * (state - input);
    return state;
}

/** 10^(dB / 20), or 0 at -100 dB and below. */
inline float decibelsToGain (float decibels) noexcept
{
    return decibels <= -100.0f ? 0.0f : std::pow (10.0f, decibels * 0.05f);
}

/** Four floats side by side: SSE2 where the processor has it, else four plain floats with the same IEEE
    arithmetic lane by lane, so both give the same bits. */
struct Float4
{
#if defined(__SSE2__)
    __m128 v;
    static Float4 load (const float* p) noexcept
    {
        return {_mm_loadu_ps (p)};
    }
    static Float4 broadcast (float x) noexcept
    {
        return {_mm_set1_ps (x)};
    }
    void store (float* p) const noexcept
    {
        _mm_storeu_ps (p, v);
    }
    friend Float4 operator+ (Float4 a, Float4 b) noexcept
    {
        return {_mm_add_ps (a.v, b.v)};
    }
    friend Float4 operator- (Float4 a, Float4 b) noexcept
    {
        return {_mm_sub_ps (a.v, b.v)};
    }
    friend Float4 operator* (Float4 a, Float4 b) noexcept
    {
        return {_mm_mul_ps (a.v, b.v)};
    }
    friend Float4 operator/ (Float4 a, Float4 b) noexcept
    {
        return {_mm_div_ps (a.v, b.v)};
    }
    /** a > b ? a : b and a < b ? a : b, lane by lane. */
    static Float4 max (Float4 a, Float4 b) noexcept
    {
        return {_mm_max_ps (a.v, b.v)};
    }
    static Float4 min (Float4 a, Float4 b) noexcept
    {
        return {_mm_min_ps (a.v, b.v)};
    }
    static Float4 abs (Float4 a) noexcept
    {
        return {_mm_andnot_ps (_mm_set1_ps (-0.0f), a.v)};
    }
    /** `magnitude` with the sign of `sign`, lane by lane. */
    static Float4 withSignOf (Float4 magnitude, Float4 sign) noexcept
    {
        const __m128 bit = _mm_set1_ps (-0.0f);
        return {_mm_or_ps (_mm_andnot_ps (bit, magnitude.v), _mm_and_ps (bit, sign.v))};
    }
    /** a > b ? x : y, lane by lane. */
    static Float4 ifGreater (Float4 a, Float4 b, Float4 x, Float4 y) noexcept
    {
        const __m128 m = _mm_cmpgt_ps (a.v, b.v);
        return {_mm_or_ps (_mm_and_ps (m, x.v), _mm_andnot_ps (m, y.v))};
    }
#else
    float v[4];
    template<class Op>
    static Float4 each (Op op) noexcept
    {
        Float4 r;
        for (int k = 0; k < 4; ++k)
            r.v[k] = op (k);
        return r;
    }
    static Float4 load (const float* p) noexcept
    {
        return each ([p] (int k) { return p[k]; });
    }
    static Float4 broadcast (float x) noexcept
    {
        return each ([x] (int) { return x; });
    }
    void store (float* p) const noexcept
    {
        std::memcpy (p, v, sizeof v);
    }
    friend Float4 operator+ (Float4 a, Float4 b) noexcept
    {
        return each ([&] (int k) { return a.v[k] + b.v[k]; });
    }
    friend Float4 operator- (Float4 a, Float4 b) noexcept
    {
        return each ([&] (int k) { return a.v[k] - b.v[k]; });
    }
    friend Float4 operator* (Float4 a, Float4 b) noexcept
    {
        return each ([&] (int k) { return a.v[k] * b.v[k]; });
    }
    friend Float4 operator/ (Float4 a, Float4 b) noexcept
    {
        return each ([&] (int k) { return a.v[k] / b.v[k]; });
    }
    static Float4 max (Float4 a, Float4 b) noexcept
    {
        return each ([&] (int k) { return a.v[k] > b.v[k] ? a.v[k] : b.v[k]; });
    }
    static Float4 min (Float4 a, Float4 b) noexcept
    {
        return each ([&] (int k) { return a.v[k] < b.v[k] ? a.v[k] : b.v[k]; });
    }
    static Float4 abs (Float4 a) noexcept
    {
        return each ([&] (int k) { return std::abs (a.v[k]); });
    }
    static Float4 withSignOf (Float4 m, Float4 s) noexcept
    {
        return each ([&] (int k) { return std::copysign (m.v[k], s.v[k]); });
    }
    static Float4 ifGreater (Float4 a, Float4 b, Float4 x, Float4 y) noexcept
    {
        return each ([&] (int k) { return a.v[k] > b.v[k] ? x.v[k] : y.v[k]; });
    }
#endif
};

/** tanh within 4e-7 of the exact value for every float, four at a time: a rational fit with the input held to
    +-7.9, where tanh is 1 to within a float's precision. */
inline Float4 fastTanh (Float4 x) noexcept
{
    using F = Float4;
    x = F::min (F::max (x, F::broadcast (-7.90531110763549805f)), F::broadcast (7.90531110763549805f));
    const F x2 = x * x;
    F p = x2 * F::broadcast (-2.76076847742355e-16f) + F::broadcast (2.00018790482477e-13f);
    p = x2 * p + F::broadcast (-8.60467152213735e-11f);
    p = x2 * p + F::broadcast (5.12229709037114e-08f);
    p = x2 * p + F::broadcast (1.48572235717979e-05f);
    p = x2 * p + F::broadcast (6.37261928875436e-04f);
    p = x2 * p + F::broadcast (4.89352455891786e-03f);
    F q = x2 * F::broadcast (1.19825839466702e-06f) + F::broadcast (1.18534705686654e-04f);
    q = x2 * q + F::broadcast (2.26843463243900e-03f);
    q = x2 * q + F::broadcast (4.89352518554385e-03f);
    return x * p / q;
}

/** atan within 2e-7 of the exact value, four at a time: an odd polynomial on [0, 1] and
    atan x = pi/2 - atan (1/x) beyond. */
inline Float4 fastAtan (Float4 x) noexcept
{
    using F = Float4;
    const F a = F::abs (x);
    const F one = F::broadcast (1.0f);
    const F z = F::ifGreater (a, one, one / a, a);
    const F z2 = z * z;
    F p = F::broadcast (0.0028662257f);
    p = p * z2 - F::broadcast (0.0161657367f);
    p = p * z2 + F::broadcast (0.0429096138f);
    p = p * z2 - F::broadcast (0.0752896400f);
    p = p * z2 + F::broadcast (0.1065626393f);
    p = p * z2 - F::broadcast (0.1420889944f);
    p = p * z2 + F::broadcast (0.1999355085f);
    p = p * z2 - F::broadcast (0.3333314528f);
    const F r = z + z * z2 * p;
    return F::withSignOf (F::ifGreater (a, one, F::broadcast (1.57079632679489662f) - r, r), x);
}

/** u^p for u >= 1 and -1 <= p <= 0 (a compressor's gain), four at a time, within 2e-6 of the exact value (-114 dB):
    p log2 u from the exponent and a series in the mantissa, then 2 to that power from its nearest integer and a
    series in the rest. Lanes outside that range give a finite value the caller selects away. */
inline void fastGainPower (const float* u, float p, float* out, int n) noexcept
{
    constexpr float c1 = 2.88539008177792681f; // 2 / ln 2
    int i = 0;
#if defined(__SSE2__)
    // The same steps as the loop below, four lanes at a time.
    const __m128 pv = _mm_set1_ps (p), one = _mm_set1_ps (1.0f), half = _mm_set1_ps (0.5f);
    for (; i + 4 <= n; i += 4)
    {
        const __m128 v = _mm_max_ps (_mm_loadu_ps (u + i), _mm_set1_ps (1.1754944e-38f));
        const __m128i bits = _mm_castps_si128 (v);
        __m128 e = _mm_cvtepi32_ps (_mm_sub_epi32 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (127)));
        __m128 m = _mm_castsi128_ps (
            _mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007fffff)), _mm_set1_epi32 (0x3f800000)));
        const __m128 high = _mm_cmpgt_ps (m, _mm_set1_ps (1.41421356f));
        m = _mm_or_ps (_mm_and_ps (high, _mm_mul_ps (m, half)), _mm_andnot_ps (high, m));
        e = _mm_or_ps (_mm_and_ps (high, _mm_add_ps (e, one)), _mm_andnot_ps (high, e));
        const __m128 t = _mm_div_ps (_mm_sub_ps (m, one), _mm_add_ps (m, one));
        const __m128 t2 = _mm_mul_ps (t, t);
        __m128 series = _mm_add_ps (_mm_set1_ps (c1 / 7.0f), _mm_mul_ps (t2, _mm_set1_ps (c1 / 9.0f)));
        series = _mm_add_ps (_mm_set1_ps (c1 / 5.0f), _mm_mul_ps (t2, series));
        series = _mm_add_ps (_mm_set1_ps (c1 / 3.0f), _mm_mul_ps (t2, series));
        series = _mm_add_ps (_mm_set1_ps (c1), _mm_mul_ps (t2, series));
        const __m128 z = _mm_max_ps (_mm_mul_ps (pv, _mm_add_ps (e, _mm_mul_ps (t, series))), _mm_set1_ps (-126.0f));

        const __m128i k = _mm_cvttps_epi32 (_mm_sub_ps (half, z));
        const __m128 whole = _mm_sub_ps (_mm_setzero_ps(), _mm_cvtepi32_ps (k));
        const __m128 f = _mm_mul_ps (_mm_sub_ps (z, whole), _mm_set1_ps (0.693147180559945309f));
        __m128 g = _mm_add_ps (_mm_set1_ps (1.0f / 720.0f), _mm_mul_ps (f, _mm_set1_ps (1.0f / 5040.0f)));
        g = _mm_add_ps (_mm_set1_ps (1.0f / 120.0f), _mm_mul_ps (f, g));
        g = _mm_add_ps (_mm_set1_ps (1.0f / 24.0f), _mm_mul_ps (f, g));
        g = _mm_add_ps (_mm_set1_ps (1.0f / 6.0f), _mm_mul_ps (f, g));
        g = _mm_add_ps (half, _mm_mul_ps (f, g));
        g = _mm_add_ps (one, _mm_mul_ps (f, g));
        g = _mm_add_ps (one, _mm_mul_ps (f, g));
        const __m128 scale = _mm_castsi128_ps (_mm_slli_epi32 (_mm_sub_epi32 (_mm_set1_epi32 (127), k), 23));
        _mm_storeu_ps (out + i, _mm_mul_ps (g, scale));
    }
#endif
    for (; i < n; ++i)
    {
        std::uint32_t bits = 0;
        const float v = u[i] > 1.1754944e-38f ? u[i] : 1.1754944e-38f;
        std::memcpy (&bits, &v, sizeof bits);
        float e = static_cast<float> (static_cast<int> (bits >> 23) - 127);
        const std::uint32_t mantissaBits = (bits & 0x007fffffu) | 0x3f800000u;
        float m = 0.0f;
        std::memcpy (&m, &mantissaBits, sizeof m);
        const bool high = m > 1.41421356f;
        m = high ? m * 0.5f : m;
        e = high ? e + 1.0f : e;
        const float t = (m - 1.0f) / (m + 1.0f);
        const float t2 = t * t;
        const float series = c1 + t2 * (c1 / 3.0f + t2 * (c1 / 5.0f + t2 * (c1 / 7.0f + t2 * (c1 / 9.0f))));
        const float y = p * (e + t * series);
        const float z = y > -126.0f ? y : -126.0f;

        const int k = static_cast<int> (0.5f - z); // z <= 0: minus the nearest integer
        const float whole = 0.0f - static_cast<float> (k);
        const float f = (z - whole) * 0.693147180559945309f;
        const float g =
            1.0f + f * (1.0f + f * (0.5f + f * (1.0f / 6.0f + f * (1.0f / 24.0f +
                                                                   f * (1.0f / 120.0f +
                                                                        f * (1.0f / 720.0f + f * (1.0f / 5040.0f)))))));
        const std::uint32_t scaleBits = static_cast<std::uint32_t> (127 - k) << 23;
        float scale = 0.0f;
        std::memcpy (&scale, &scaleBits, sizeof scale);
        out[i] = g * scale;
    }
}

/** A four-wide curve applied to one value: the same bits as each lane would give. */
template<Float4 (*curve) (Float4)>
inline float oneLane (float x) noexcept
{
    float lanes[4];
    curve (Float4::broadcast (x)).store (lanes);
    return lanes[0];
}

inline float fastTanh (float x) noexcept
{
    return oneLane<fastTanh> (x);
}

inline float fastAtan (float x) noexcept
{
    return oneLane<fastAtan> (x);
}

/** The drive's "Overdrive" curve, an arctangent scaled to +-1, four at a time. */
inline Float4 overdriveCurve (Float4 x) noexcept
{
    return Float4::broadcast (2.0f / pi) * fastAtan (Float4::broadcast (1.8f) * x);
}

/** The drive's "Fuzz" curve, a hard clip softened towards the extremes, four at a time. */
inline Float4 fuzzCurve (Float4 x) noexcept
{
    using F = Float4;
    const F clipped = F::min (F::max (F::broadcast (2.5f) * x, F::broadcast (-1.0f)), F::broadcast (1.0f));
    return clipped / (F::broadcast (1.0f) + F::broadcast (0.15f) * F::abs (x));
}

/** The drive's "Overdrive" curve, an arctangent scaled to +-1. */
inline float overdriveCurve (float x) noexcept
{
    return oneLane<overdriveCurve> (x);
}

/** The drive's "Fuzz" curve, a hard clip softened towards the extremes. */
inline float fuzzCurve (float x) noexcept
{
    return oneLane<fuzzCurve> (x);
}

/** The drive's waveshaper: tanh ("Warm saturation") at character 0, gliding to the overdrive curve at 1 and
    the fuzz curve at 2. */
inline float driveShaper (float x, float character) noexcept
{
    if (character <= 0.0f)
        return fastTanh (x);

    const float a = overdriveCurve (x);
    if (character <= 1.0f)
    {
        const float t = fastTanh (x);
        return t + (a - t) * character;
    }
    return a + (fuzzCurve (x) - a) * (character - 1.0f);
}
} // namespace corvella::dsp_helpers
