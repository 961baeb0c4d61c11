// Eight string voices per AVX2 register: each lane computes exactly what the scalar reference computes
// for one voice (the same operations in the same order, no fused multiply-adds). Built with -mavx2;
// run only after avx2Available().

#include "engine/VoiceKernel.h"

#if defined(__AVX2__) && !defined(CORVELLA_PORTABLE_VOICES)
#include <immintrin.h>

#include <cstring>

namespace corvella::voicekernel
{
namespace
{
// Masks are whole lanes of ones or zeros, so a blend picks exactly what and/or would.
inline __m256 select (__m256 mask, __m256 a, __m256 b) noexcept
{
    return _mm256_blendv_ps (b, a, mask);
}

inline __m256d select (__m256d mask, __m256d a, __m256d b) noexcept
{
    return _mm256_blendv_pd (b, a, mask);
}

/** Eight floats from two quads of doubles, rounded as a scalar conversion would. */
inline __m256 narrow (__m256d low, __m256d high) noexcept
{
    return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm256_cvtpd_ps (low)), _mm256_cvtpd_ps (high), 1);
}

/** An eight-lane mask from two four-lane double masks. */
inline __m256 narrowMask (__m256d low, __m256d high) noexcept
{
    const __m256i pick = _mm256_setr_epi32 (0, 2, 4, 6, 0, 2, 4, 6);
    const __m128 l = _mm256_castps256_ps128 (_mm256_permutevar8x32_ps (_mm256_castpd_ps (low), pick));
    const __m128 h = _mm256_castps256_ps128 (_mm256_permutevar8x32_ps (_mm256_castpd_ps (high), pick));
    return _mm256_insertf128_ps (_mm256_castps128_ps256 (l), h, 1);
}

/** Two four-lane double masks from an eight-lane mask. */
inline __m256d widenLow (__m256 mask) noexcept
{
    return _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (_mm256_castsi256_si128 (_mm256_castps_si256 (mask))));
}

inline __m256d widenHigh (__m256 mask) noexcept
{
    return _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (_mm256_extracti128_si256 (_mm256_castps_si256 (mask), 1)));
}

inline __m256 laneMask (int bits) noexcept
{
    const __m256i bit = _mm256_setr_epi32 (1, 2, 4, 8, 16, 32, 64, 128);
    return _mm256_castsi256_ps (_mm256_cmpeq_epi32 (_mm256_and_si256 (_mm256_set1_epi32 (bits), bit), bit));
}

inline int below (__m256d a0, __m256d a1, __m256d b0, __m256d b1) noexcept
{
    return _mm256_movemask_pd (_mm256_cmp_pd (a0, b0, _CMP_LT_OQ)) |
           (_mm256_movemask_pd (_mm256_cmp_pd (a1, b1, _CMP_LT_OQ)) << 4);
}

/** x < length ? x / length (x at least 0) : 1, dividing only while a fade runs. */
inline __m256 fadeIn (__m256d x0, __m256d x1, __m256d length0, __m256d length1) noexcept
{
    const __m256d running0 = _mm256_cmp_pd (x0, length0, _CMP_LT_OQ);
    const __m256d running1 = _mm256_cmp_pd (x1, length1, _CMP_LT_OQ);
    const __m256 one = _mm256_set1_ps (1.0f);
    if ((_mm256_movemask_pd (running0) | _mm256_movemask_pd (running1)) == 0)
        return one;
    const __m256d zero = _mm256_setzero_pd();
    return select (
        narrowMask (running0, running1),
        narrow (_mm256_div_pd (_mm256_max_pd (zero, x0), length0), _mm256_div_pd (_mm256_max_pd (zero, x1), length1)),
        one);
}

inline __m256 catmullRom8 (__m256 p0, __m256 p1, __m256 p2, __m256 p3, __m256 t) noexcept
{
    const __m256 inner = _mm256_sub_ps (_mm256_add_ps (_mm256_sub_ps (_mm256_mul_ps (_mm256_set1_ps (2.0f), p0),
                                                                      _mm256_mul_ps (_mm256_set1_ps (5.0f), p1)),
                                                       _mm256_mul_ps (_mm256_set1_ps (4.0f), p2)),
                                        p3);
    const __m256 outer =
        _mm256_sub_ps (_mm256_add_ps (_mm256_mul_ps (_mm256_set1_ps (3.0f), _mm256_sub_ps (p1, p2)), p3), p0);
    const __m256 x = _mm256_add_ps (inner, _mm256_mul_ps (t, outer));
    const __m256 y = _mm256_add_ps (_mm256_sub_ps (p2, p0), _mm256_mul_ps (t, x));
    return _mm256_add_ps (p1, _mm256_mul_ps (_mm256_mul_ps (_mm256_set1_ps (0.5f), t), y));
}

inline int word24 (const uint8_t* p) noexcept
{
    int32_t w;
    std::memcpy (&w, p, sizeof (w));
    return w;
}

/** Eight lanes of stored 24-bit values whose three bytes follow p[lane] + offset: value / 2^23 exactly. */
inline __m256 frames24 (const uint8_t* const* p, const int* offset) noexcept
{
    const __m256i words = _mm256_setr_epi32 (
        word24 (p[0] + offset[0]), word24 (p[1] + offset[1]), word24 (p[2] + offset[2]), word24 (p[3] + offset[3]),
        word24 (p[4] + offset[4]), word24 (p[5] + offset[5]), word24 (p[6] + offset[6]), word24 (p[7] + offset[7]));
    const __m256i shifted = _mm256_and_si256 (words, _mm256_set1_epi32 (static_cast<int> (0xFFFFFF00u)));
    return _mm256_mul_ps (_mm256_cvtepi32_ps (shifted), _mm256_set1_ps (1.0f / 2147483648.0f));
}

/** The four frames i-1 ... i+2 of every lane (frame -1 reads silence), one channel. */
inline void window (const uint8_t* const* q, const int* stride, __m256 beforeStart, __m256 (&p)[4]) noexcept
{
    int offset[8]{};
    for (int k = 0; k < 4; ++k)
    {
        p[k] = frames24 (q, offset);
        for (int j = 0; j < 8; ++j)
            offset[j] += stride[j];
    }
    p[0] = _mm256_andnot_ps (beforeStart, p[0]);
}

/** The same for mono recordings, whose four frames are twelve neighbouring bytes: one read and
    one byte shuffle per lane, then the lanes transposed. */
inline void monoWindow (const uint8_t* const* q, __m256 beforeStart, __m256 (&p)[4]) noexcept
{
    // Read from 3 bytes before q: frame i-1 is at bytes 4...6, frame i+2 ends the read at byte 15.
    const __m128i spread = _mm_setr_epi8 (-128, 4, 5, 6, -128, 7, 8, 9, -128, 10, 11, 12, -128, 13, 14, 15);
    __m256 v[4];
    for (int j = 0; j < 4; ++j)
    {
        const __m128i a = _mm_shuffle_epi8 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (q[j] - 3)), spread);
        const __m128i b = _mm_shuffle_epi8 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (q[j + 4] - 3)), spread);
        v[j] = _mm256_cvtepi32_ps (_mm256_inserti128_si256 (_mm256_castsi128_si256 (a), b, 1));
    }
    const __m256 t0 = _mm256_unpacklo_ps (v[0], v[1]), t1 = _mm256_unpackhi_ps (v[0], v[1]);
    const __m256 t2 = _mm256_unpacklo_ps (v[2], v[3]), t3 = _mm256_unpackhi_ps (v[2], v[3]);
    const __m256 scale = _mm256_set1_ps (1.0f / 2147483648.0f);
    p[0] = _mm256_andnot_ps (beforeStart, _mm256_mul_ps (_mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (1, 0, 1, 0)), scale));
    p[1] = _mm256_mul_ps (_mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (3, 2, 3, 2)), scale);
    p[2] = _mm256_mul_ps (_mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (1, 0, 1, 0)), scale);
    p[3] = _mm256_mul_ps (_mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (3, 2, 3, 2)), scale);
}
} // namespace

bool avx2Available() noexcept
{
    return __builtin_cpu_supports ("avx2") != 0;
}

int renderAvx2 (VoiceBlock& r) noexcept
{
    const bool mono = r.format == FrameFormat::mono24;
    const __m256 oneF = _mm256_set1_ps (1.0f);
    const __m256d zeroD = _mm256_setzero_pd(), oneD = _mm256_set1_pd (1.0);
    const __m256 silence = _mm256_set1_ps (silenceLevel);

    __m256d pos0 = _mm256_loadu_pd (r.position), pos1 = _mm256_loadu_pd (r.position + 4);
    __m256d bendRate0 = _mm256_load_pd (r.bendRate), bendRate1 = _mm256_load_pd (r.bendRate + 4);
    __m256d startOffset0 = _mm256_loadu_pd (r.startOffset), startOffset1 = _mm256_loadu_pd (r.startOffset + 4);
    __m256d frames0 = _mm256_loadu_pd (r.frames), frames1 = _mm256_loadu_pd (r.frames + 4);
    __m256d end0 = _mm256_loadu_pd (r.endPosition), end1 = _mm256_loadu_pd (r.endPosition + 4);
    __m256d attackLen0 = _mm256_loadu_pd (r.attackLength), attackLen1 = _mm256_loadu_pd (r.attackLength + 4);
    __m256d tailLen0 = _mm256_loadu_pd (r.tailLength), tailLen1 = _mm256_loadu_pd (r.tailLength + 4);
    __m256d brightLen0 = _mm256_loadu_pd (r.brightLength), brightLen1 = _mm256_loadu_pd (r.brightLength + 4);

    const __m256 gain = _mm256_loadu_ps (r.gain);
    const __m256 decay = _mm256_loadu_ps (r.decay);
    const __m256 brightness = _mm256_loadu_ps (r.brightness);
    const __m256 expression = _mm256_load_ps (r.expression);
    const __m256 modDepth = _mm256_load_ps (r.modDepth);
    const __m256 pressureTarget =
        _mm256_mul_ps (_mm256_set1_ps (r.pressureComplement), _mm256_load_ps (r.pressureTarget));
    const __m256 palmCoeff = _mm256_set1_ps (r.palmCoeff), palmComplement = _mm256_set1_ps (r.palmComplement);
    const __m256 palmDarkening = _mm256_set1_ps (r.palmDarkening);
    const __m256 pressureCoeff = _mm256_set1_ps (r.pressureCoeff);
    const __m256 fadeStart = _mm256_loadu_ps (r.fadeStart);
    const __m256 fadeRange = _mm256_sub_ps (_mm256_loadu_ps (r.fadeTarget), fadeStart);
    const __m256 fadeStep = _mm256_loadu_ps (r.fadeStep);

    __m256 amp = _mm256_loadu_ps (r.amp);
    __m256 env = _mm256_loadu_ps (r.env);
    __m256 progress = _mm256_loadu_ps (r.fadeProgress);
    __m256 lowLeft = _mm256_loadu_ps (r.lowpassLeft);
    __m256 lowRight = _mm256_loadu_ps (r.lowpassRight);
    __m256 pressure = _mm256_loadu_ps (r.pressure);

    int live = r.live;
    __m256 liveMask = laneMask (live);
    int rendered = 0;
    for (; rendered < r.numSamples; ++rendered)
    {
        const int ended = ((_mm256_movemask_pd (_mm256_cmp_pd (pos0, end0, _CMP_GE_OQ)) |
                            (_mm256_movemask_pd (_mm256_cmp_pd (pos1, end1, _CMP_GE_OQ)) << 4)) |
                           _mm256_movemask_ps (_mm256_cmp_ps (_mm256_mul_ps (env, amp), silence, _CMP_LT_OQ))) &
                          live;
        if (ended != 0)
        {
            // A voice is over: from here its lane reads silence and stays out of the mix.
            live &= ~ended;
            if (live == 0)
                break;
            liveMask = laneMask (live);
            const __m256d keep0 = widenLow (liveMask), keep1 = widenHigh (liveMask);
            pos0 = select (keep0, pos0, oneD), pos1 = select (keep1, pos1, oneD);
            bendRate0 = select (keep0, bendRate0, zeroD), bendRate1 = select (keep1, bendRate1, zeroD);
            startOffset0 = select (keep0, startOffset0, zeroD), startOffset1 = select (keep1, startOffset1, zeroD);
            const __m256d far = _mm256_set1_pd (1.0e9);
            frames0 = select (keep0, frames0, far), frames1 = select (keep1, frames1, far);
            attackLen0 = select (keep0, attackLen0, zeroD), attackLen1 = select (keep1, attackLen1, zeroD);
            tailLen0 = select (keep0, tailLen0, zeroD), tailLen1 = select (keep1, tailLen1, zeroD);
            brightLen0 = select (keep0, brightLen0, zeroD), brightLen1 = select (keep1, brightLen1, zeroD);
            progress = select (liveMask, progress, oneF);
            for (int j = 0; j < 8; ++j)
            {
                if ((ended >> j & 1) != 0)
                {
                    r.data[j] = r.silence;
                    r.stride[j] = 3;
                    r.rightOffset[j] = 0;
                }
            }
        }

        // Read position: whole frame and fraction.
        const __m128i whole0 = _mm256_cvttpd_epi32 (pos0), whole1 = _mm256_cvttpd_epi32 (pos1);
        const __m256 t = narrow (_mm256_sub_pd (pos0, _mm256_cvtepi32_pd (whole0)),
                                 _mm256_sub_pd (pos1, _mm256_cvtepi32_pd (whole1)));
        alignas (32) int index[8];
        _mm_store_si128 (reinterpret_cast<__m128i*> (index), whole0);
        _mm_store_si128 (reinterpret_cast<__m128i*> (index + 4), whole1);
        const __m256 beforeStart = _mm256_castsi256_ps (_mm256_cmpeq_epi32 (
            _mm256_insertf128_si256 (_mm256_castsi128_si256 (whole0), whole1, 1), _mm256_setzero_si256()));

        // Frames i-1 ... i+2 straight from the stored bytes; each 4-byte read starts one byte
        // before its value, in the previous frame or the header.
        const uint8_t* q[8];
        for (int j = 0; j < 8; ++j)
            q[j] = r.data[j] + r.stride[j] * (index[j] - 1) - 1;
        __m256 left4[4];
        if (mono)
            monoWindow (q, beforeStart, left4);
        else
            window (q, r.stride, beforeStart, left4);
        const __m256 sampleLeft = catmullRom8 (left4[0], left4[1], left4[2], left4[3], t);
        __m256 sampleRight = sampleLeft;
        if (!mono)
        {
            const uint8_t* q2[8];
            for (int j = 0; j < 8; ++j)
                q2[j] = q[j] + r.rightOffset[j];
            __m256 right4[4];
            window (q2, r.stride, beforeStart, right4);
            sampleRight = catmullRom8 (right4[0], right4[1], right4[2], right4[3], t);
        }

        const __m256d onset0 = _mm256_sub_pd (pos0, startOffset0), onset1 = _mm256_sub_pd (pos1, startOffset1);
        const __m256 attack = fadeIn (onset0, onset1, attackLen0, attackLen1);
        const __m256 tail = fadeIn (_mm256_sub_pd (frames0, pos0), _mm256_sub_pd (frames1, pos1), tailLen0, tailLen1);
        const __m256 level = _mm256_mul_ps (
            _mm256_mul_ps (_mm256_mul_ps (_mm256_mul_ps (_mm256_mul_ps (amp, gain), env), attack), tail), expression);

        lowLeft = _mm256_add_ps (_mm256_mul_ps (palmCoeff, lowLeft), _mm256_mul_ps (palmComplement, sampleLeft));
        if (!mono)
            lowRight = _mm256_add_ps (_mm256_mul_ps (palmCoeff, lowRight), _mm256_mul_ps (palmComplement, sampleRight));

        const __m256 onsetBrightness =
            below (onset0, onset1, brightLen0, brightLen1) == 0
                ? _mm256_setzero_ps()
                : select (narrowMask (_mm256_cmp_pd (onset0, brightLen0, _CMP_LT_OQ),
                                      _mm256_cmp_pd (onset1, brightLen1, _CMP_LT_OQ)),
                          narrow (_mm256_max_pd (_mm256_sub_pd (oneD, _mm256_div_pd (onset0, brightLen0)), zeroD),
                                  _mm256_max_pd (_mm256_sub_pd (oneD, _mm256_div_pd (onset1, brightLen1)), zeroD)),
                          _mm256_setzero_ps());
        const __m256 brighten = _mm256_sub_ps (_mm256_mul_ps (onsetBrightness, brightness), palmDarkening);

        const __m256 left = _mm256_mul_ps (
            _mm256_add_ps (_mm256_mul_ps (_mm256_sub_ps (sampleLeft, lowLeft), brighten), sampleLeft), level);
        _mm256_store_ps (r.outLeft + 8 * rendered, _mm256_and_ps (left, liveMask));
        if (!mono)
        {
            const __m256 right = _mm256_mul_ps (
                _mm256_add_ps (_mm256_mul_ps (_mm256_sub_ps (sampleRight, lowRight), brighten), sampleRight), level);
            _mm256_store_ps (r.outRight + 8 * rendered, _mm256_and_ps (right, liveMask));
        }

        pressure = _mm256_add_ps (_mm256_mul_ps (pressureCoeff, pressure), pressureTarget);
        amp = _mm256_mul_ps (amp, decay);
        const __m256 speed = _mm256_add_ps (
            _mm256_mul_ps (_mm256_add_ps (modDepth, _mm256_mul_ps (pressure, _mm256_set1_ps (pressureVibratoDepth))),
                           _mm256_set1_ps (r.lfo[rendered])),
            oneF);
        pos0 = _mm256_add_pd (pos0, _mm256_mul_pd (_mm256_cvtps_pd (_mm256_castps256_ps128 (speed)), bendRate0));
        pos1 = _mm256_add_pd (pos1, _mm256_mul_pd (_mm256_cvtps_pd (_mm256_extractf128_ps (speed, 1)), bendRate1));

        const __m256 fading = _mm256_cmp_ps (progress, oneF, _CMP_LT_OQ);
        if (_mm256_movemask_ps (fading) != 0)
        {
            const __m256 p = _mm256_min_ps (_mm256_add_ps (progress, fadeStep), oneF);
            const __m256 faded = _mm256_add_ps (
                fadeStart,
                _mm256_mul_ps (_mm256_mul_ps (_mm256_mul_ps (fadeRange, p), p),
                               _mm256_sub_ps (_mm256_set1_ps (3.0f), _mm256_mul_ps (_mm256_set1_ps (2.0f), p))));
            progress = select (fading, p, progress);
            env = select (fading, faded, env);
        }
    }

    _mm256_storeu_pd (r.position, pos0);
    _mm256_storeu_pd (r.position + 4, pos1);
    _mm256_storeu_ps (r.amp, amp);
    _mm256_storeu_ps (r.env, env);
    _mm256_storeu_ps (r.fadeProgress, progress);
    _mm256_storeu_ps (r.lowpassLeft, lowLeft);
    _mm256_storeu_ps (r.lowpassRight, mono ? lowLeft : lowRight);
    _mm256_storeu_ps (r.pressure, pressure);
    r.live = live;
    return rendered;
}
} // namespace corvella::voicekernel

#else

namespace corvella::voicekernel
{
bool avx2Available() noexcept
{
    return false;
}

int renderAvx2 (VoiceBlock&) noexcept
{
    return 0;
}
} // namespace corvella::voicekernel

#endif
