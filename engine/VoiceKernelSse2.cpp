// Four string voices per SSE2 register (every x86-64 processor has it): each lane computes exactly what
// the scalar reference computes for one voice, the same operations in the same order.

#include "engine/VoiceKernel.h"

#include "samples/SampleMap.h"

#include <cstring>

#if defined(__SSE2__) && !defined(CORVELLA_PORTABLE_VOICES)
#define CORVELLA_KERNEL_SSE2 1
#include <emmintrin.h>
#else
#define CORVELLA_KERNEL_SSE2 0
#endif

namespace corvella::voicekernel
{
#if CORVELLA_KERNEL_SSE2
namespace
{
inline __m128 select (__m128 mask, __m128 a, __m128 b) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
}

/** Four floats from two pairs of doubles, rounded as a scalar conversion would. */
inline __m128 narrow (__m128d low, __m128d high) noexcept
{
    return _mm_movelh_ps (_mm_cvtpd_ps (low), _mm_cvtpd_ps (high));
}

/** A four-lane mask from two two-lane double masks. */
inline __m128 narrowMask (__m128d low, __m128d high) noexcept
{
    return _mm_shuffle_ps (_mm_castpd_ps (low), _mm_castpd_ps (high), _MM_SHUFFLE (2, 0, 2, 0));
}

inline __m128 laneMask (int bits) noexcept
{
    return _mm_castsi128_ps (_mm_set_epi32 ((bits & 8) != 0 ? -1 : 0, (bits & 4) != 0 ? -1 : 0,
                                            (bits & 2) != 0 ? -1 : 0, (bits & 1) != 0 ? -1 : 0));
}

/** Four lanes of x < length ? x / length (x at least 0) : 1, dividing only while a fade runs. */
inline __m128 fadeIn (__m128d x0, __m128d x1, __m128d length0, __m128d length1) noexcept
{
    const __m128d running0 = _mm_cmplt_pd (x0, length0), running1 = _mm_cmplt_pd (x1, length1);
    const __m128 one = _mm_set1_ps (1.0f);
    if ((_mm_movemask_pd (running0) | _mm_movemask_pd (running1)) == 0)
        return one;
    const __m128d zero = _mm_setzero_pd();
    return select (narrowMask (running0, running1),
                   narrow (_mm_div_pd (_mm_max_pd (zero, x0), length0), _mm_div_pd (_mm_max_pd (zero, x1), length1)),
                   one);
}

inline __m128 catmullRom4 (__m128 p0, __m128 p1, __m128 p2, __m128 p3, __m128 t) noexcept
{
    // The same operations in the same order as the scalar read, lane by lane.
    const __m128 inner =
        _mm_sub_ps (_mm_add_ps (_mm_sub_ps (_mm_mul_ps (_mm_set1_ps (2.0f), p0), _mm_mul_ps (_mm_set1_ps (5.0f), p1)),
                                _mm_mul_ps (_mm_set1_ps (4.0f), p2)),
                    p3);
    const __m128 outer = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (_mm_set1_ps (3.0f), _mm_sub_ps (p1, p2)), p3), p0);
    const __m128 x = _mm_add_ps (inner, _mm_mul_ps (t, outer));
    const __m128 y = _mm_add_ps (_mm_sub_ps (p2, p0), _mm_mul_ps (t, x));
    return _mm_add_ps (p1, _mm_mul_ps (_mm_mul_ps (_mm_set1_ps (0.5f), t), y));
}

/** The 24-bit value whose three bytes follow p[0], shifted up by 8 (p[0] itself is dropped). */
inline __m128i word24 (const uint8_t* p) noexcept
{
    int32_t w;
    std::memcpy (&w, p, sizeof (w));
    return _mm_cvtsi32_si128 (w);
}

/** Four lanes of stored 24-bit frames as -1 ... 1: exactly value / 2^23, as value x 2^8 / 2^31. */
inline __m128 frames24 (const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* d) noexcept
{
    const __m128i ab = _mm_unpacklo_epi32 (word24 (a), word24 (b));
    const __m128i cd = _mm_unpacklo_epi32 (word24 (c), word24 (d));
    const __m128i words = _mm_and_si128 (_mm_unpacklo_epi64 (ab, cd), _mm_set1_epi32 (static_cast<int> (0xFFFFFF00u)));
    return _mm_mul_ps (_mm_cvtepi32_ps (words), _mm_set1_ps (1.0f / 2147483648.0f));
}

/** dst[i] += lanes[8i], then lanes[8i + 1] ... lanes[8i + 7]: eight voices summed in slot order. */
inline void addEightLanes (float* dst, const float* lanes, int numSamples) noexcept
{
    int i = 0;
    for (; i + 4 <= numSamples; i += 4)
    {
        const float* x = lanes + 8 * i;
        __m128 a = _mm_load_ps (x), b = _mm_load_ps (x + 8), c = _mm_load_ps (x + 16), d = _mm_load_ps (x + 24);
        __m128 e = _mm_load_ps (x + 4), f = _mm_load_ps (x + 12), g = _mm_load_ps (x + 20), h = _mm_load_ps (x + 28);
        _MM_TRANSPOSE4_PS (a, b, c, d);
        _MM_TRANSPOSE4_PS (e, f, g, h);
        __m128 sum = _mm_loadu_ps (dst + i);
        sum = _mm_add_ps (_mm_add_ps (_mm_add_ps (_mm_add_ps (sum, a), b), c), d);
        sum = _mm_add_ps (_mm_add_ps (_mm_add_ps (_mm_add_ps (sum, e), f), g), h);
        _mm_storeu_ps (dst + i, sum);
    }
    for (; i < numSamples; ++i)
    {
        float sum = dst[i];
        for (int j = 0; j < 8; ++j)
            sum += lanes[8 * i + j];
        dst[i] = sum;
    }
}

/** dst[i] += lanes[4i], then lanes[4i + 1] ... lanes[4i + 3]: four voices summed in slot order. */
inline void addFourLanes (float* dst, const float* lanes, int numSamples) noexcept
{
    int i = 0;
    for (; i + 4 <= numSamples; i += 4)
    {
        __m128 a = _mm_load_ps (lanes + 4 * i), b = _mm_load_ps (lanes + 4 * i + 4);
        __m128 c = _mm_load_ps (lanes + 4 * i + 8), d = _mm_load_ps (lanes + 4 * i + 12);
        _MM_TRANSPOSE4_PS (a, b, c, d);
        __m128 sum = _mm_loadu_ps (dst + i);
        sum = _mm_add_ps (_mm_add_ps (_mm_add_ps (_mm_add_ps (sum, a), b), c), d);
        _mm_storeu_ps (dst + i, sum);
    }
    for (; i < numSamples; ++i)
        dst[i] = (((dst[i] + lanes[4 * i]) + lanes[4 * i + 1]) + lanes[4 * i + 2]) + lanes[4 * i + 3];
}
template<FrameFormat format>
int renderFour (VoiceBlock& run) noexcept
{
    // Four voices at once, each lane computing exactly what one voice computes alone, through a
    // stretch of samples with no event in it; the state stays in registers for the whole stretch.
    const __m128 oneF = _mm_set1_ps (1.0f);
    const __m128d zeroD = _mm_setzero_pd(), oneD = _mm_set1_pd (1.0);
    const __m128 silence = _mm_set1_ps (silenceLevel);

    __m128d pos0 = _mm_loadu_pd (run.position), pos1 = _mm_loadu_pd (run.position + 2);
    __m128d bendRate0 = _mm_loadu_pd (run.bendRate), bendRate1 = _mm_loadu_pd (run.bendRate + 2);
    __m128d startOffset0 = _mm_loadu_pd (run.startOffset), startOffset1 = _mm_loadu_pd (run.startOffset + 2);
    __m128d frames0 = _mm_loadu_pd (run.frames), frames1 = _mm_loadu_pd (run.frames + 2);
    __m128d end0 = _mm_loadu_pd (run.endPosition), end1 = _mm_loadu_pd (run.endPosition + 2);
    __m128d attackLen0 = _mm_loadu_pd (run.attackLength), attackLen1 = _mm_loadu_pd (run.attackLength + 2);
    __m128d tailLen0 = _mm_loadu_pd (run.tailLength), tailLen1 = _mm_loadu_pd (run.tailLength + 2);
    __m128d brightLen0 = _mm_loadu_pd (run.brightLength), brightLen1 = _mm_loadu_pd (run.brightLength + 2);

    const __m128 gain = _mm_loadu_ps (run.gain);
    const __m128 decay = _mm_loadu_ps (run.decay);
    const __m128 brightness = _mm_loadu_ps (run.brightness);
    const __m128 expression = _mm_load_ps (run.expression);
    const __m128 modDepth = _mm_load_ps (run.modDepth);
    const __m128 pressureTarget = _mm_mul_ps (_mm_set1_ps (run.pressureComplement), _mm_load_ps (run.pressureTarget));
    const __m128 palmCoeff = _mm_set1_ps (run.palmCoeff), palmComplement = _mm_set1_ps (run.palmComplement);
    const __m128 palmDarkening = _mm_set1_ps (run.palmDarkening);
    const __m128 pressureCoeff = _mm_set1_ps (run.pressureCoeff);
    const __m128 fadeStart = _mm_loadu_ps (run.fadeStart);
    const __m128 fadeRange = _mm_sub_ps (_mm_loadu_ps (run.fadeTarget), fadeStart);
    const __m128 fadeStep = _mm_loadu_ps (run.fadeStep);

    __m128 amp = _mm_loadu_ps (run.amp);
    __m128 env = _mm_loadu_ps (run.env);
    __m128 progress = _mm_loadu_ps (run.fadeProgress);
    __m128 lowLeft = _mm_loadu_ps (run.lowpassLeft);
    __m128 lowRight = _mm_loadu_ps (run.lowpassRight);
    __m128 pressure = _mm_loadu_ps (run.pressure);

    int live = run.live;
    __m128 liveMask = laneMask (live);
    int rendered = 0;
    for (; rendered < run.numSamples; ++rendered)
    {
        const int ended =
            (_mm_movemask_pd (_mm_cmpge_pd (pos0, end0)) | (_mm_movemask_pd (_mm_cmpge_pd (pos1, end1)) << 2) |
             _mm_movemask_ps (_mm_cmplt_ps (_mm_mul_ps (env, amp), silence))) &
            live;
        if (ended != 0)
        {
            // A voice is over: from here its lane reads silence and stays out of the mix.
            live &= ~ended;
            if (live == 0)
                break;
            liveMask = laneMask (live);
            const __m128d keep0 = _mm_castps_pd (_mm_unpacklo_ps (liveMask, liveMask));
            const __m128d keep1 = _mm_castps_pd (_mm_unpackhi_ps (liveMask, liveMask));
            const auto park = [] (__m128d keep, __m128d value, __m128d parked) noexcept
            { return _mm_or_pd (_mm_and_pd (keep, value), _mm_andnot_pd (keep, parked)); };
            pos0 = park (keep0, pos0, oneD), pos1 = park (keep1, pos1, oneD);
            bendRate0 = park (keep0, bendRate0, zeroD), bendRate1 = park (keep1, bendRate1, zeroD);
            startOffset0 = park (keep0, startOffset0, zeroD), startOffset1 = park (keep1, startOffset1, zeroD);
            frames0 = park (keep0, frames0, _mm_set1_pd (1.0e9)), frames1 = park (keep1, frames1, _mm_set1_pd (1.0e9));
            attackLen0 = park (keep0, attackLen0, zeroD), attackLen1 = park (keep1, attackLen1, zeroD);
            tailLen0 = park (keep0, tailLen0, zeroD), tailLen1 = park (keep1, tailLen1, zeroD);
            brightLen0 = park (keep0, brightLen0, zeroD), brightLen1 = park (keep1, brightLen1, zeroD);
            progress = select (liveMask, progress, oneF);
            for (int j = 0; j < 4; ++j)
            {
                if ((ended >> j & 1) != 0)
                {
                    run.data[j] = run.silence;
                    run.stride[j] = 3;
                    run.rightOffset[j] = 0;
                }
            }
        }

        // Read position: whole frame and fraction.
        const __m128i whole0 = _mm_cvttpd_epi32 (pos0), whole1 = _mm_cvttpd_epi32 (pos1);
        const __m128 t =
            narrow (_mm_sub_pd (pos0, _mm_cvtepi32_pd (whole0)), _mm_sub_pd (pos1, _mm_cvtepi32_pd (whole1)));
        const int index[4]{_mm_cvtsi128_si32 (whole0), _mm_cvtsi128_si32 (_mm_shuffle_epi32 (whole0, 1)),
                           _mm_cvtsi128_si32 (whole1), _mm_cvtsi128_si32 (_mm_shuffle_epi32 (whole1, 1))};

        __m128 sampleLeft, sampleRight;
        if constexpr (format == FrameFormat::generic)
        {
            alignas (16) float left[4][4], right[4][4];
            for (int j = 0; j < 4; ++j)
            {
                const auto* s = (live >> j & 1) != 0 ? run.sample[j] : nullptr;
                for (int k = 0; k < 4; ++k)
                {
                    left[k][j] = s != nullptr ? s->readFrame (0, index[j] - 1 + k) : 0.0f;
                    right[k][j] = s != nullptr ? s->readFrame (1, index[j] - 1 + k) : 0.0f;
                }
            }
            sampleLeft = catmullRom4 (_mm_load_ps (left[0]), _mm_load_ps (left[1]), _mm_load_ps (left[2]),
                                      _mm_load_ps (left[3]), t);
            sampleRight = catmullRom4 (_mm_load_ps (right[0]), _mm_load_ps (right[1]), _mm_load_ps (right[2]),
                                       _mm_load_ps (right[3]), t);
        }
        else
        {
            // Frames i-1 ... i+2 straight from the stored bytes; each 4-byte read starts one byte
            // before its value, in the previous frame or the header.
            const uint8_t* q[4];
            for (int j = 0; j < 4; ++j)
                q[j] = run.data[j] + run.stride[j] * (index[j] - 1) - 1;
            const int s0 = run.stride[0], s1 = run.stride[1], s2 = run.stride[2], s3 = run.stride[3];
            // Frame -1, read while a voice is in its first frame, is silence rather than header bytes.
            const __m128 beforeStart =
                _mm_castsi128_ps (_mm_cmpeq_epi32 (_mm_unpacklo_epi64 (whole0, whole1), _mm_setzero_si128()));
            sampleLeft = catmullRom4 (_mm_andnot_ps (beforeStart, frames24 (q[0], q[1], q[2], q[3])),
                                      frames24 (q[0] + s0, q[1] + s1, q[2] + s2, q[3] + s3),
                                      frames24 (q[0] + 2 * s0, q[1] + 2 * s1, q[2] + 2 * s2, q[3] + 2 * s3),
                                      frames24 (q[0] + 3 * s0, q[1] + 3 * s1, q[2] + 3 * s2, q[3] + 3 * s3), t);
            if constexpr (format == FrameFormat::mono24)
            {
                sampleRight = sampleLeft;
            }
            else
            {
                const uint8_t* r[4];
                for (int j = 0; j < 4; ++j)
                    r[j] = q[j] + run.rightOffset[j];
                sampleRight = catmullRom4 (_mm_andnot_ps (beforeStart, frames24 (r[0], r[1], r[2], r[3])),
                                           frames24 (r[0] + s0, r[1] + s1, r[2] + s2, r[3] + s3),
                                           frames24 (r[0] + 2 * s0, r[1] + 2 * s1, r[2] + 2 * s2, r[3] + 2 * s3),
                                           frames24 (r[0] + 3 * s0, r[1] + 3 * s1, r[2] + 3 * s2, r[3] + 3 * s3), t);
            }
        }

        const __m128d onset0 = _mm_sub_pd (pos0, startOffset0), onset1 = _mm_sub_pd (pos1, startOffset1);
        const __m128 attack = fadeIn (onset0, onset1, attackLen0, attackLen1);
        const __m128 tail = fadeIn (_mm_sub_pd (frames0, pos0), _mm_sub_pd (frames1, pos1), tailLen0, tailLen1);
        const __m128 level =
            _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (_mm_mul_ps (_mm_mul_ps (amp, gain), env), attack), tail), expression);

        lowLeft = _mm_add_ps (_mm_mul_ps (palmCoeff, lowLeft), _mm_mul_ps (palmComplement, sampleLeft));
        if constexpr (format != FrameFormat::mono24)
            lowRight = _mm_add_ps (_mm_mul_ps (palmCoeff, lowRight), _mm_mul_ps (palmComplement, sampleRight));

        const __m128d brightening0 = _mm_cmplt_pd (onset0, brightLen0),
                      brightening1 = _mm_cmplt_pd (onset1, brightLen1);
        const __m128 onsetBrightness =
            (_mm_movemask_pd (brightening0) | _mm_movemask_pd (brightening1)) == 0
                ? _mm_setzero_ps()
                : select (narrowMask (brightening0, brightening1),
                          narrow (_mm_max_pd (_mm_sub_pd (oneD, _mm_div_pd (onset0, brightLen0)), zeroD),
                                  _mm_max_pd (_mm_sub_pd (oneD, _mm_div_pd (onset1, brightLen1)), zeroD)),
                          _mm_setzero_ps());
        const __m128 brighten = _mm_sub_ps (_mm_mul_ps (onsetBrightness, brightness), palmDarkening);

        const __m128 left =
            _mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_sub_ps (sampleLeft, lowLeft), brighten), sampleLeft), level);
        _mm_store_ps (run.outLeft + 4 * rendered, _mm_and_ps (left, liveMask));
        if constexpr (format != FrameFormat::mono24)
        {
            const __m128 right =
                _mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_sub_ps (sampleRight, lowRight), brighten), sampleRight), level);
            _mm_store_ps (run.outRight + 4 * rendered, _mm_and_ps (right, liveMask));
        }

        pressure = _mm_add_ps (_mm_mul_ps (pressureCoeff, pressure), pressureTarget);
        amp = _mm_mul_ps (amp, decay);
        const __m128 speed =
            _mm_add_ps (_mm_mul_ps (_mm_add_ps (modDepth, _mm_mul_ps (pressure, _mm_set1_ps (pressureVibratoDepth))),
                                    _mm_set1_ps (run.lfo[rendered])),
                        oneF);
        pos0 = _mm_add_pd (pos0, _mm_mul_pd (_mm_cvtps_pd (speed), bendRate0));
        pos1 = _mm_add_pd (pos1, _mm_mul_pd (_mm_cvtps_pd (_mm_movehl_ps (speed, speed)), bendRate1));

        const __m128 fading = _mm_cmplt_ps (progress, oneF);
        if (_mm_movemask_ps (fading) != 0)
        {
            const __m128 p = _mm_min_ps (_mm_add_ps (progress, fadeStep), oneF);
            const __m128 faded = _mm_add_ps (
                fadeStart, _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (fadeRange, p), p),
                                       _mm_sub_ps (_mm_set1_ps (3.0f), _mm_mul_ps (_mm_set1_ps (2.0f), p))));
            progress = select (fading, p, progress);
            env = select (fading, faded, env);
        }
    }

    _mm_storeu_pd (run.position, pos0);
    _mm_storeu_pd (run.position + 2, pos1);
    _mm_storeu_ps (run.amp, amp);
    _mm_storeu_ps (run.env, env);
    _mm_storeu_ps (run.fadeProgress, progress);
    _mm_storeu_ps (run.lowpassLeft, lowLeft);
    _mm_storeu_ps (run.lowpassRight, format == FrameFormat::mono24 ? lowLeft : lowRight);
    _mm_storeu_ps (run.pressure, pressure);
    run.live = live;
    return rendered;
}
} // namespace

bool sse2Compiled() noexcept
{
    return true;
}

int renderSse2 (VoiceBlock& block) noexcept
{
    switch (block.format)
    {
        case FrameFormat::mono24: return renderFour<FrameFormat::mono24> (block);
        case FrameFormat::any24: return renderFour<FrameFormat::any24> (block);
        case FrameFormat::generic: break;
    }
    return renderFour<FrameFormat::generic> (block);
}

void addLanes (float* dst, const float* laneValues, int laneCount, int numSamples) noexcept
{
    if (laneCount == 8)
        addEightLanes (dst, laneValues, numSamples);
    else
        addFourLanes (dst, laneValues, numSamples);
}
#else
bool sse2Compiled() noexcept
{
    return false;
}

int renderSse2 (VoiceBlock& block) noexcept
{
    return renderScalar (block);
}

void addLanes (float* dst, const float* laneValues, int laneCount, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        float sum = dst[i];
        for (int j = 0; j < laneCount; ++j)
            sum += laneValues[laneCount * i + j];
        dst[i] = sum;
    }
}
#endif
} // namespace corvella::voicekernel
