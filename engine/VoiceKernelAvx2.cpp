// Eight string voices per AVX2 register. Built with -mavx2 (never fused multiply-adds); run only after
// avx2Available().

#include "engine/VoiceKernel.h"

#if defined(__AVX2__) && !defined(CORVELLA_PORTABLE_VOICES)
#include "engine/VoiceKernelBody.h"
#include "engine/VoiceKernelFourLanes.h"

#include <immintrin.h>

#include <cstring>

namespace corvella::voicekernel
{
namespace
{
/** Frames whole - 1 ... whole + 2 of every lane read a word at a time: the words at q[lane] + k x stride
    on the left and rightOffset bytes on for the right. */
template<typename S>
void readWords (const VoiceBlock& b, const uint8_t* const* q, typename S::I mask, typename S::F (&left)[4],
                typename S::F (&right)[4]) noexcept
{
    int offset[S::lanes]{};
    for (int k = 0; k < 4; ++k)
    {
        left[k] = S::frame (q, offset, mask);
        int rightAt[S::lanes];
        for (int j = 0; j < S::lanes; ++j)
            rightAt[j] = offset[j] + b.rightOffset[j];
        right[k] = S::frame (q, rightAt, mask);
        for (int j = 0; j < S::lanes; ++j)
            offset[j] += b.stride[j];
    }
}

/** The four-lane transpose within each 128-bit half: x[k] becomes point k of the four rows, per half. */
inline void transposeHalves (__m256 (&x)[4]) noexcept
{
    const __m256 t0 = _mm256_unpacklo_ps (x[0], x[1]), t1 = _mm256_unpackhi_ps (x[0], x[1]);
    const __m256 t2 = _mm256_unpacklo_ps (x[2], x[3]), t3 = _mm256_unpackhi_ps (x[2], x[3]);
    x[0] = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (1, 0, 1, 0));
    x[1] = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (3, 2, 3, 2));
    x[2] = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (1, 0, 1, 0));
    x[3] = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (3, 2, 3, 2));
}

/** The vector operations of the shared render body, eight lanes wide. */
struct Avx2
{
    static constexpr int lanes = 8;
    using F = __m256;
    using I = __m256i;
    struct P
    {
        __m256i low, high; // lanes 0-3 and 4-7
    };

    static F set1 (float x) noexcept { return _mm256_set1_ps (x); }
    static F load (const float* p) noexcept { return _mm256_loadu_ps (p); }
    static void store (float* p, F x) noexcept { _mm256_storeu_ps (p, x); }
    static F add (F a, F b) noexcept { return _mm256_add_ps (a, b); }
    static F sub (F a, F b) noexcept { return _mm256_sub_ps (a, b); }
    static F mul (F a, F b) noexcept { return _mm256_mul_ps (a, b); }
    static F min (F a, F b) noexcept { return _mm256_min_ps (a, b); }
    static F andF (F a, F b) noexcept { return _mm256_and_ps (a, b); }
    static F orF (F a, F b) noexcept { return _mm256_or_ps (a, b); }
    // Masks are whole lanes of ones or zeros, so a blend picks exactly what and/or would.
    static F select (F mask, F a, F b) noexcept { return _mm256_blendv_ps (b, a, mask); }
    static F notBelow (F a, F b) noexcept { return _mm256_cmp_ps (a, b, _CMP_NLT_UQ); }
    static F andNot (F mask, F x) noexcept { return _mm256_andnot_ps (mask, x); }
    static F isZero (I x) noexcept { return _mm256_castsi256_ps (_mm256_cmpeq_epi32 (x, _mm256_setzero_si256())); }
    static F laneMask (int bits) noexcept
    {
        const __m256i bit = _mm256_setr_epi32 (1, 2, 4, 8, 16, 32, 64, 128);
        return _mm256_castsi256_ps (_mm256_cmpeq_epi32 (_mm256_and_si256 (_mm256_set1_epi32 (bits), bit), bit));
    }
    static int bits (F mask) noexcept { return _mm256_movemask_ps (mask); }

    static I castI (F x) noexcept { return _mm256_castps_si256 (x); }
    static I set1I (int x) noexcept { return _mm256_set1_epi32 (x); }
    static I loadI (const int32_t* p) noexcept { return _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (p)); }
    static void storeI (int32_t* p, I x) noexcept { _mm256_storeu_si256 (reinterpret_cast<__m256i*> (p), x); }
    static I andI (I a, I b) noexcept { return _mm256_and_si256 (a, b); }
    static I addI (I a, I b) noexcept { return _mm256_add_epi32 (a, b); }
    static I subI (I a, I b) noexcept { return _mm256_sub_epi32 (a, b); }
    static F toFloat (I x) noexcept { return _mm256_cvtepi32_ps (x); }

    static P loadP (const int64_t* p) noexcept
    {
        return {_mm256_loadu_si256 (reinterpret_cast<const __m256i*> (p)),
                _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (p + 4))};
    }
    static void storeP (int64_t* p, P x) noexcept
    {
        _mm256_storeu_si256 (reinterpret_cast<__m256i*> (p), x.low);
        _mm256_storeu_si256 (reinterpret_cast<__m256i*> (p + 4), x.high);
    }
    static P addP (P a, P b) noexcept { return {_mm256_add_epi64 (a.low, b.low), _mm256_add_epi64 (a.high, b.high)}; }
    /** The lower 32 bits of each position shifted right by `shift`, in lane order. */
    template<int shift>
    static I shiftedLow (P x) noexcept
    {
        // Per 128 bits the shuffle gives lanes (0, 1, 4, 5) and (2, 3, 6, 7); the permute restores the order.
        const __m256 mixed =
            _mm256_shuffle_ps (_mm256_castsi256_ps (_mm256_srli_epi64 (x.low, shift)),
                               _mm256_castsi256_ps (_mm256_srli_epi64 (x.high, shift)), _MM_SHUFFLE (2, 0, 2, 0));
        return _mm256_permute4x64_epi64 (_mm256_castps_si256 (mixed), _MM_SHUFFLE (3, 1, 2, 0));
    }
    /** The nearest fixed-point value of speed x bendScaled per lane, as roundToFixed rounds it. */
    static P fixedStep (F speed, const double* bendScaled) noexcept
    {
        const __m256d magic = _mm256_set1_pd (6755399441055744.0);
        const __m256i magicBits = _mm256_castpd_si256 (magic);
        const __m256d a = _mm256_add_pd (
            _mm256_mul_pd (_mm256_cvtps_pd (_mm256_castps256_ps128 (speed)), _mm256_loadu_pd (bendScaled)), magic);
        const __m256d b = _mm256_add_pd (
            _mm256_mul_pd (_mm256_cvtps_pd (_mm256_extractf128_ps (speed, 1)), _mm256_loadu_pd (bendScaled + 4)),
            magic);
        return {_mm256_sub_epi64 (_mm256_castpd_si256 (a), magicBits),
                _mm256_sub_epi64 (_mm256_castpd_si256 (b), magicBits)};
    }

    static int32_t word (const uint8_t* p) noexcept
    {
        int32_t w;
        std::memcpy (&w, p, sizeof (w));
        return w;
    }

    /** One frame of every lane: the 4-byte words at q[lane] + offset[lane], each kept to its value's bytes. */
    static F frame (const uint8_t* const* q, const int* offset, I mask) noexcept
    {
        const __m256i words = _mm256_setr_epi32 (
            word (q[0] + offset[0]), word (q[1] + offset[1]), word (q[2] + offset[2]), word (q[3] + offset[3]),
            word (q[4] + offset[4]), word (q[5] + offset[5]), word (q[6] + offset[6]), word (q[7] + offset[7]));
        return toFloat (_mm256_and_si256 (words, mask));
    }

    /** Mono 24-bit recordings keep their four frames in twelve neighbouring bytes: one read and one byte
        shuffle per lane, then the lanes transposed. */
    static void monoWindow (const uint8_t* const* q, F (&p)[4]) noexcept
    {
        // Read from 3 bytes before q: frame i-1 is at bytes 4...6, frame i+2 ends the read at byte 15.
        // Lanes j and j + 4 share one register, so one byte shuffle spreads both.
        const __m256i spread = _mm256_setr_epi8 (-128, 4, 5, 6, -128, 7, 8, 9, -128, 10, 11, 12, -128, 13, 14, 15, -128,
                                                 4, 5, 6, -128, 7, 8, 9, -128, 10, 11, 12, -128, 13, 14, 15);
        for (int j = 0; j < 4; ++j)
        {
            const __m256i both = _mm256_inserti128_si256 (
                _mm256_castsi128_si256 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (q[j] - 3))),
                _mm_loadu_si128 (reinterpret_cast<const __m128i*> (q[j + 4] - 3)), 1);
            p[j] = _mm256_cvtepi32_ps (_mm256_shuffle_epi8 (both, spread));
        }
        transposeHalves (p);
    }

    /** Where each lane's frames whole - 1 ... whole + 2 start in the stored bytes, data + stride x
        (whole - 1) - readBack: (data - stride - readBack) + stride x whole, the whole frames taken
        straight from the positions, into q. */
    static void frameAddresses (const VoiceBlock& b, P pos, I, const uint8_t** q) noexcept
    {
        const I stride = loadI (b.stride), back = loadI (b.readBack);
        const auto* data = reinterpret_cast<const __m256i*> (b.data);
        const auto widen = [] (I x, int half) noexcept
        { return _mm256_cvtepi32_epi64 (half == 0 ? _mm256_castsi256_si128 (x) : _mm256_extracti128_si256 (x, 1)); };
        const auto at = [&] (__m256i position, int half) noexcept
        {
            const __m256i strides = widen (stride, half);
            const __m256i base =
                _mm256_sub_epi64 (_mm256_sub_epi64 (_mm256_loadu_si256 (data + half), strides), widen (back, half));
            return _mm256_add_epi64 (base, _mm256_mul_epu32 (_mm256_srli_epi64 (position, fixedShift), strides));
        };
        _mm256_store_si256 (reinterpret_cast<__m256i*> (q), at (pos.low, 0));
        _mm256_store_si256 (reinterpret_cast<__m256i*> (q + 4), at (pos.high, 1));
    }

    /** Frames whole - 1 ... whole + 2 of every lane from the addresses frameAddresses gave, as integers
        scaled to 2^31. */
    template<bool mono>
    static void readFrames (const VoiceBlock& b, const uint8_t* const* q, F (&left)[4], F (&right)[4]) noexcept
    {
        if constexpr (mono)
            monoWindow (q, left);
        else
            readWords<Avx2> (b, q, loadI (b.readMask), left, right);
    }
};

/** Four lanes in 128-bit registers with the same instruction set: the blends, byte shuffles and
    address arithmetic the eight-lane render uses, for blocks with voices in four slots only. */
struct Avx2Four : FourLaneOps
{
    struct P
    {
        __m256i all; // lanes 0-3
    };

    static F select (F mask, F a, F b) noexcept { return _mm_blendv_ps (b, a, mask); }
    static F notBelow (F a, F b) noexcept { return _mm_cmp_ps (a, b, _CMP_NLT_UQ); }
    static F laneMask (int bits) noexcept
    {
        const __m128i bit = _mm_setr_epi32 (1, 2, 4, 8);
        return _mm_castsi128_ps (_mm_cmpeq_epi32 (_mm_and_si128 (_mm_set1_epi32 (bits), bit), bit));
    }

    static P loadP (const int64_t* p) noexcept { return {_mm256_loadu_si256 (reinterpret_cast<const __m256i*> (p))}; }
    static void storeP (int64_t* p, P x) noexcept { _mm256_storeu_si256 (reinterpret_cast<__m256i*> (p), x.all); }
    static P addP (P a, P b) noexcept { return {_mm256_add_epi64 (a.all, b.all)}; }
    /** The lower 32 bits of each position shifted right by `shift`, in lane order. */
    template<int shift>
    static I shiftedLow (P x) noexcept
    {
        const __m256i shifted = _mm256_srli_epi64 (x.all, shift);
        return _mm_castps_si128 (_mm_shuffle_ps (_mm_castsi128_ps (_mm256_castsi256_si128 (shifted)),
                                                 _mm_castsi128_ps (_mm256_extracti128_si256 (shifted, 1)),
                                                 _MM_SHUFFLE (2, 0, 2, 0)));
    }
    /** The nearest fixed-point value of speed x bendScaled per lane, as roundToFixed rounds it. */
    static P fixedStep (F speed, const double* bendScaled) noexcept
    {
        const __m256d magic = _mm256_set1_pd (6755399441055744.0);
        const __m256d a = _mm256_add_pd (_mm256_mul_pd (_mm256_cvtps_pd (speed), _mm256_loadu_pd (bendScaled)), magic);
        return {_mm256_sub_epi64 (_mm256_castpd_si256 (a), _mm256_castpd_si256 (magic))};
    }

    /** One frame of every lane: the 4-byte words at q[lane] + offset[lane], each kept to its value's bytes. */
    static F frame (const uint8_t* const* q, const int* offset, I mask) noexcept
    {
        return toFloat (_mm_and_si128 (_mm_setr_epi32 (Avx2::word (q[0] + offset[0]), Avx2::word (q[1] + offset[1]),
                                                       Avx2::word (q[2] + offset[2]), Avx2::word (q[3] + offset[3])),
                                       mask));
    }

    /** Where each lane's frames start, as the eight-lane version works them out. */
    static void frameAddresses (const VoiceBlock& b, P pos, I, const uint8_t** q) noexcept
    {
        const __m256i strides = _mm256_cvtepi32_epi64 (loadI (b.stride));
        const __m256i base = _mm256_sub_epi64 (
            _mm256_sub_epi64 (_mm256_loadu_si256 (reinterpret_cast<const __m256i*> (b.data)), strides),
            _mm256_cvtepi32_epi64 (loadI (b.readBack)));
        _mm256_store_si256 (
            reinterpret_cast<__m256i*> (q),
            _mm256_add_epi64 (base, _mm256_mul_epu32 (_mm256_srli_epi64 (pos.all, fixedShift), strides)));
    }

    /** Frames whole - 1 ... whole + 2 of every lane, as the eight-lane read gives them. */
    template<bool mono>
    static void readFrames (const VoiceBlock& b, const uint8_t* const* q, F (&left)[4], F (&right)[4]) noexcept
    {
        if constexpr (mono)
        {
            // Read from 3 bytes before q: frame i-1 is at bytes 4...6, frame i+2 ends the read at byte 15.
            const __m128i spread = _mm_setr_epi8 (-128, 4, 5, 6, -128, 7, 8, 9, -128, 10, 11, 12, -128, 13, 14, 15);
            for (int j = 0; j < 4; ++j)
                left[j] = _mm_cvtepi32_ps (
                    _mm_shuffle_epi8 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (q[j] - 3)), spread));
            _MM_TRANSPOSE4_PS (left[0], left[1], left[2], left[3]);
        }
        else
        {
            readWords<Avx2Four> (b, q, loadI (b.readMask), left, right);
        }
    }
};
} // namespace

bool avx2Available() noexcept
{
    return __builtin_cpu_supports ("avx2") != 0;
}

void renderAvx2 (VoiceBlock& block) noexcept
{
    if (block.lanes == 8)
        body::renderAny<Avx2> (block);
    else
        body::renderAny<Avx2Four> (block);
}

void addLanesAvx2 (float* dst, const float* laneValues, int laneCount, int numSamples) noexcept
{
    int i = 0;
    if (laneCount == 8)
    {
        // Samples s and s + 4 of each eight share a register (their lanes 0-3, or 4-7), so two in-half
        // transposes give every lane's eight samples.
        for (; i + 8 <= numSamples; i += 8)
        {
            const float* x = laneValues + 8 * i;
            __m256 low[4], high[4];
            for (int s = 0; s < 4; ++s)
            {
                low[s] = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_load_ps (x + 8 * s)),
                                               _mm_load_ps (x + 8 * s + 32), 1);
                high[s] = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_load_ps (x + 8 * s + 4)),
                                                _mm_load_ps (x + 8 * s + 36), 1);
            }
            transposeHalves (low);
            transposeHalves (high);
            __m256 sum = _mm256_loadu_ps (dst + i);
            for (int k = 0; k < 4; ++k)
                sum = _mm256_add_ps (sum, low[k]);
            for (int k = 0; k < 4; ++k)
                sum = _mm256_add_ps (sum, high[k]);
            _mm256_storeu_ps (dst + i, sum);
        }
    }
    addLanes (dst + i, laneValues + laneCount * i, laneCount, numSamples - i);
}
} // namespace corvella::voicekernel

#else

namespace corvella::voicekernel
{
bool avx2Available() noexcept
{
    return false;
}

void renderAvx2 (VoiceBlock& block) noexcept
{
    renderScalar (block);
}

void addLanesAvx2 (float* dst, const float* laneValues, int laneCount, int numSamples) noexcept
{
    addLanes (dst, laneValues, laneCount, numSamples);
}
} // namespace corvella::voicekernel

#endif
