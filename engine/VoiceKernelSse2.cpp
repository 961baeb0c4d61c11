// Four string voices per SSE2 register (every x86-64 processor has it), and the lane sums.

#include "engine/VoiceKernel.h"

#include <cstring>

#if defined(__SSE2__) && !defined(CORVELLA_PORTABLE_VOICES)
#define CORVELLA_KERNEL_SSE2 1
#include "engine/VoiceKernelBody.h"
#include "engine/VoiceKernelFourLanes.h"

#include <emmintrin.h>
#else
#define CORVELLA_KERNEL_SSE2 0
#endif

namespace corvella::voicekernel
{
#if CORVELLA_KERNEL_SSE2
namespace
{
/** The vector operations of the shared render body, four lanes wide. */
struct Sse2 : FourLaneOps
{
    struct P
    {
        __m128i low, high; // lanes 0-1 and 2-3
    };

    // SSE2 has no blend instruction, so both inputs are masked and merged; each mask lane must be
    // all ones or all zeros.
    static F select (F mask, F a, F b) noexcept { return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b)); }
    // Also true when either value is NaN, just as the scalar test with < does not take a NaN level
    // for silence.
    static F notBelow (F a, F b) noexcept { return _mm_cmpnlt_ps (a, b); }
    static F laneMask (int bits) noexcept
    {
        // _mm_set_epi32 takes the highest lane first: bits = 5 sets lanes 0 and 2.
        return _mm_castsi128_ps (_mm_set_epi32 ((bits & 8) != 0 ? -1 : 0, (bits & 4) != 0 ? -1 : 0,
                                                (bits & 2) != 0 ? -1 : 0, (bits & 1) != 0 ? -1 : 0));
    }

    static I castI (F x) noexcept { return _mm_castps_si128 (x); }
    static void storeI (int32_t* p, I x) noexcept { _mm_storeu_si128 (reinterpret_cast<__m128i*> (p), x); }
    static I addI (I a, I b) noexcept { return _mm_add_epi32 (a, b); }

    static P loadP (const int64_t* p) noexcept
    {
        return {_mm_loadu_si128 (reinterpret_cast<const __m128i*> (p)),
                _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p + 2))};
    }
    static void storeP (int64_t* p, P x) noexcept
    {
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (p), x.low);
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (p + 2), x.high);
    }
    static P addP (P a, P b) noexcept { return {_mm_add_epi64 (a.low, b.low), _mm_add_epi64 (a.high, b.high)}; }
    /** The lower 32 bits of each position shifted right by `shift`, in lane order. */
    template<int shift>
    static I shiftedLow (P x) noexcept
    {
        // SSE2 lacks an arithmetic 64-bit right shift, but for shifts up to 32 the zeros brought
        // in stay above the 32 bits kept. The shuffle takes words 0 and 2 of each half.
        return _mm_castps_si128 (_mm_shuffle_ps (_mm_castsi128_ps (_mm_srli_epi64 (x.low, shift)),
                                                 _mm_castsi128_ps (_mm_srli_epi64 (x.high, shift)),
                                                 _MM_SHUFFLE (2, 0, 2, 0)));
    }
    /** The nearest fixed-point value of speed x bendScaled per lane, as roundToFixed rounds it. */
    static P fixedStep (F speed, const double* bendScaled) noexcept
    {
        const __m128d magic = _mm_set1_pd (6755399441055744.0);
        const __m128i magicBits = _mm_castpd_si128 (magic);
        // Speeds are widened to double before the multiplication, as in renderScalar; multiplying
        // in float would round differently and let the positions drift apart.
        const __m128d a = _mm_add_pd (_mm_mul_pd (_mm_cvtps_pd (speed), _mm_loadu_pd (bendScaled)), magic);
        const __m128d b =
            _mm_add_pd (_mm_mul_pd (_mm_cvtps_pd (_mm_movehl_ps (speed, speed)), _mm_loadu_pd (bendScaled + 2)), magic);
        return {_mm_sub_epi64 (_mm_castpd_si128 (a), magicBits), _mm_sub_epi64 (_mm_castpd_si128 (b), magicBits)};
    }

    static int32_t word (const uint8_t* p) noexcept
    {
        int32_t w;
        std::memcpy (&w, p, sizeof (w));
        return w;
    }

    /** Where each lane's frames whole - 1 ... whole + 2 start in the stored bytes, into q. */
    static void frameAddresses (const VoiceBlock& b, P, I whole, const uint8_t** q) noexcept
    {
        alignas (16) int32_t index[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (index), whole);
        // readBack puts the sample in the top bytes of the word read. For 24-bit mono at whole =
        // 10 the address is 3 x 9 - 1 = 26 bytes past data, so the word covers bytes 26 to 29 and
        // the sample is its upper three.
        for (int j = 0; j < 4; ++j)
            q[j] = b.data[j] + b.stride[j] * (index[j] - 1) - b.readBack[j];
    }

    /** Frames whole - 1 ... whole + 2 of every lane from those addresses, as integers scaled to 2^31. */
    template<bool mono>
    static void readFrames (const VoiceBlock& b, const uint8_t* const* q, F (&left)[4], F (&right)[4]) noexcept
    {
        // Clears the bytes read ahead of each sample. A mask per lane lets 16-bit and 24-bit lanes
        // share a block, and at most 24 significant bits remain, so the conversion to float is
        // exact.
        const I mask = loadI (b.readMask);
        for (int k = 0; k < 4; ++k)
        {
            // An ended lane has stride 0, so all four reads fall on the same place.
            const int o0 = k * b.stride[0], o1 = k * b.stride[1], o2 = k * b.stride[2], o3 = k * b.stride[3];
            left[k] = toFloat (_mm_and_si128 (
                _mm_set_epi32 (word (q[3] + o3), word (q[2] + o2), word (q[1] + o1), word (q[0] + o0)), mask));
            // For mono, right stays unwritten and must not be read; renderBlock adds the left sums
            // to both sides then.
            if constexpr (!mono)
                right[k] = toFloat (_mm_and_si128 (
                    _mm_set_epi32 (word (q[3] + o3 + b.rightOffset[3]), word (q[2] + o2 + b.rightOffset[2]),
                                   word (q[1] + o1 + b.rightOffset[1]), word (q[0] + o0 + b.rightOffset[0])),
                    mask));
        }
    }
};

/** dst[i] += lanes[8i], then lanes[8i + 1] ... lanes[8i + 7]: eight voices summed in slot order. */
inline void addEightLanes (float* dst, const float* lanes, int numSamples) noexcept
{
    int i = 0;
    // After the transposes a holds voice 0 at four successive samples, and h voice 7. The aligned
    // loads need lanes on a 16-byte boundary; dst may lie anywhere.
    for (; i + 4 <= numSamples; i += 4)
    {
        const float* x = lanes + 8 * i;
        __m128 a = _mm_load_ps (x), b = _mm_load_ps (x + 8), c = _mm_load_ps (x + 16), d = _mm_load_ps (x + 24);
        __m128 e = _mm_load_ps (x + 4), f = _mm_load_ps (x + 12), g = _mm_load_ps (x + 20), h = _mm_load_ps (x + 28);
        _MM_TRANSPOSE4_PS (a, b, c, d);
        _MM_TRANSPOSE4_PS (e, f, g, h);
        __m128 sum = _mm_loadu_ps (dst + i);
        // One voice is added after another because float addition rounds by order; summing in
        // pairs could differ from the leftover loop below.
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
} // namespace

bool sse2Compiled() noexcept
{
    return true;
}

void renderSse2 (VoiceBlock& block) noexcept
{
    // Pairs are rendered only at the AVX2 level, so renderBlock passes four-lane blocks here.
    body::renderAny<Sse2> (block);
}

void addLanes (float* dst, const float* laneValues, int laneCount, int numSamples) noexcept
{
    // Every count but 8 is taken as four lanes.
    if (laneCount == 8)
        addEightLanes (dst, laneValues, numSamples);
    else
        addFourLanes (dst, laneValues, numSamples);
}
#else
bool sse2Compiled() noexcept
{
    // bestLevel then falls back to scalar unless AVX2 is available.
    return false;
}

void renderSse2 (VoiceBlock& block) noexcept
{
    // renderScalar takes its lane count from the block, so no regrouping is needed.
    renderScalar (block);
}

void addLanes (float* dst, const float* laneValues, int laneCount, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        // Starting from dst[i] and adding in lane order rounds as the SSE2 sums do.
        float sum = dst[i];
        for (int j = 0; j < laneCount; ++j)
            sum += laneValues[laneCount * i + j];
        dst[i] = sum;
    }
}
#endif
} // namespace corvella::voicekernel
