/*
 * Wraps SSE intrinsics as static functions on four floats or four 32-bit integers, so that a
 * render body templated on an operations type can use them by name. Sse2 inherits them and adds
 * positions, selection and frame reading; nothing here holds state. Loads and stores accept
 * unaligned addresses, and isZero gives a mask with all bits of a lane set or clear.
 */
#pragma once

// The plain four-lane operations both four-lane kernels share (SSE2, and four lanes of the AVX2 kernel),
// compiled with each kernel file's own instruction set.

#include <emmintrin.h>

#include <cstdint>

namespace corvella::voicekernel
{
namespace
{
struct FourLaneOps
{
    static constexpr int lanes = 4;
    using F = __m128;
    using I = __m128i;

    static F set1 (float x) noexcept { return _mm_set1_ps (x); }
    static F load (const float* p) noexcept { return _mm_loadu_ps (p); }
    static void store (float* p, F x) noexcept { _mm_storeu_ps (p, x); }
    static F add (F a, F b) noexcept { return _mm_add_ps (a, b); }
    static F sub (F a, F b) noexcept { return _mm_sub_ps (a, b); }
    static F mul (F a, F b) noexcept { return _mm_mul_ps (a, b); }
    static F min (F a, F b) noexcept { return _mm_min_ps (a, b); }
    static F andF (F a, F b) noexcept { return _mm_and_ps (a, b); }
    static F orF (F a, F b) noexcept { return _mm_or_ps (a, b); }
    static int bits (F mask) noexcept { return _mm_movemask_ps (mask); }
    // Keeps x where the mask is clear: the first operand is the inverted one, so the arguments
    // can't be swapped.
    static F andNot (F mask, F x) noexcept { return _mm_andnot_ps (mask, x); }
    static F isZero (I x) noexcept { return _mm_castsi128_ps (_mm_cmpeq_epi32 (x, _mm_setzero_si128())); }

    static I set1I (int x) noexcept { return _mm_set1_epi32 (x); }
    static I loadI (const int32_t* p) noexcept { return _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p)); }
    static I andI (I a, I b) noexcept { return _mm_and_si128 (a, b); }
    static I subI (I a, I b) noexcept { return _mm_sub_epi32 (a, b); }
    static F toFloat (I x) noexcept { return _mm_cvtepi32_ps (x); }
};
} // namespace
} // namespace corvella::voicekernel
