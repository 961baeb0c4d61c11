#pragma once

// The SIMD voice render, written once over a small set of vector operations that each kernel file
// provides for its instruction set (four lanes of SSE2, eight of AVX2) before including this file.
// Every lane computes exactly what renderScalar computes for one voice: the same operations in the
// same order. Which work a stretch needs is a template choice made once per stretch, so the loop over
// its samples tests nothing.

#include "engine/VoiceKernel.h"

#include <limits>

namespace corvella::voicekernel::body
{
enum Work
{
    monoFrames = 1, // every lane mono 24-bit
    edges = 2,      // some lane in its fade-in or fade-out
    filter = 4,     // some lane's palm filter follows the sample (palm damping or brightening)
    envelope = 8,   // some lane fades, damps or may fall silent
    vibrato = 16    // the speed follows the vibrato oscillator
};

/** The whole frame of each position. */
template<typename S>
typename S::I wholeFrames (typename S::P x) noexcept
{
    return S::template shiftedLow<fixedShift> (x);
}

/** The upper 31 bits of each position's fraction. */
template<typename S>
typename S::I fractionBits (typename S::P x) noexcept
{
    return S::andI (S::template shiftedLow<fixedShift - 31> (x), S::set1I (0x7FFFFFFF));
}

/** The four-point Catmull-Rom read at t: the same operations in the same order as the scalar read. */
template<typename S>
typename S::F catmullRom (const typename S::F* p, typename S::F t) noexcept
{
    using F = typename S::F;
    const auto c = [] (float x) noexcept { return S::set1 (x); };
    const F inner =
        S::sub (S::add (S::sub (S::mul (c (2.0f), p[0]), S::mul (c (5.0f), p[1])), S::mul (c (4.0f), p[2])), p[3]);
    const F outer = S::sub (S::add (S::mul (c (3.0f), S::sub (p[1], p[2])), p[3]), p[0]);
    const F x = S::add (inner, S::mul (t, outer));
    const F y = S::add (S::sub (p[2], p[0]), S::mul (t, x));
    return S::add (p[1], S::mul (S::mul (c (0.5f), t), y));
}

template<typename S, int work>
void render (VoiceBlock& b) noexcept
{
    using F = typename S::F;
    using I = typename S::I;
    using P = typename S::P;
    constexpr int n = S::lanes;
    constexpr bool mono = (work & monoFrames) != 0;
    constexpr bool withEdges = (work & edges) != 0;
    constexpr bool withFilter = (work & filter) != 0;
    constexpr bool withEnvelope = (work & envelope) != 0;
    constexpr bool withVibrato = (work & vibrato) != 0;

    const F one = S::set1 (1.0f), zero = S::set1 (0.0f), scale = S::set1 (frameScale);
    P pos = S::loadP (b.position);
    const P step = S::loadP (b.step);
    const I startFrame = S::loadI (b.startFrame), frameCount = S::loadI (b.frameCount);
    const F invAttack = S::load (b.invAttack), invTail = S::load (b.invTail), invBright = S::load (b.invBright);
    const F gain = S::load (b.gain), decay = S::load (b.decay), brightness = S::load (b.brightness);
    const F expression = S::load (b.expression), modDepth = S::load (b.modDepth);
    const F pressureTarget = S::mul (S::set1 (b.pressureComplement), S::load (b.pressureTarget));
    const F palmCoeff = S::set1 (b.palmCoeff), palmComplement = S::set1 (b.palmComplement);
    const F darkening = S::load (b.darkening), pressureCoeff = S::set1 (b.pressureCoeff);
    const F fadeStart = S::load (b.fadeStart), fadeRange = S::load (b.fadeRange), fadeStep = S::load (b.fadeStep);
    const F attackLanes = S::laneMask (b.attackLanes), tailLanes = S::laneMask (b.tailLanes);
    const F brightLanes = S::laneMask (b.brightLanes), filterLanes = S::laneMask (b.filterLanes);
    const F fadeLanes = S::laneMask (b.fadeLanes);
    // A lane that may fall silent is over below silenceLevel; the others are held to a level nothing is below.
    const F silenceBelow = S::select (S::laneMask (b.silenceLanes), S::set1 (silenceLevel),
                                      S::set1 (-std::numeric_limits<float>::infinity()));
    // Outside the brightening 0 - onset x 0 is 0, as the brightening's own 1 - onset x invBright falls to it.
    const F brightOne = S::andF (brightLanes, one), brightInv = S::andF (brightLanes, invBright);
    // Every sounding lane's palm filter follows the sample: no lane holds it or plays unfiltered.
    const bool allFiltered = (b.live & ~b.filterLanes) == 0;

    F amp = S::load (b.amp), env = S::load (b.env);
    F lowLeft = S::load (b.lowpassLeft), lowRight = S::load (b.lowpassRight), pressure = S::load (b.pressure);
    F fadeProgress = S::load (b.fadeProgress);
    F alive = S::laneMask (b.live);

    // Without fades, damping or edges the level stays put through the stretch.
    const F steadyLevel = S::mul (S::mul (S::mul (S::mul (amp, gain), env), expression), scale);

    // Two passes, each with fewer values to keep at hand: first the positions and the interpolated
    // frames (into the output buffers, with each lane's onset and distance to the end where the
    // shaping needs them), then the shaping, which turns them into the output in place. The first pass
    // goes a few samples at a time in three loops: the read addresses and fractions of those samples,
    // their frames read and spread into place, then the interpolation, so that no sample waits on its
    // own address arithmetic or reads while later samples' work is ready.
    alignas (32) float onsets[(withEdges || withFilter) ? maxStretch * n : 1];
    alignas (32) float toEnds[withEdges ? maxStretch * n : 1];
    constexpr int chunk = 32;
    alignas (32) const uint8_t* where[chunk * n];
    alignas (32) float fractions[chunk * n];
    alignas (32) float firstFrames[chunk * n];
    alignas (32) float frames[(mono ? 4 : 8) * chunk * n]; // [sample][point][lane], the right side after the left
    // A voice reads its frame -1 (silence, not the bytes before its first frame) only in its first
    // frame: positions only grow, so a stretch that starts past it in every lane never does.
    const bool fromFirstFrame = (S::bits (S::isZero (wholeFrames<S> (pos))) & b.live) != 0;
    for (int from = 0; from < b.numSamples; from += chunk)
    {
        const int count = b.numSamples - from < chunk ? b.numSamples - from : chunk;
        for (int k = 0; k < count; ++k)
        {
            const int i = from + k;
            const I whole = wholeFrames<S> (pos);
            const F t = S::mul (S::toFloat (fractionBits<S> (pos)), scale);
            S::store (fractions + n * k, t);
            S::frameAddresses (b, pos, whole, where + n * k);
            if (fromFirstFrame)
                S::store (firstFrames + n * k, S::isZero (whole));
            if constexpr (withEdges || withFilter)
                S::store (onsets + n * i, S::add (S::toFloat (S::subI (whole, startFrame)), t));
            if constexpr (withEdges)
                S::store (toEnds + n * i, S::sub (S::toFloat (S::subI (frameCount, whole)), t));

            if constexpr (withVibrato)
            {
                pressure = S::add (S::mul (pressureCoeff, pressure), pressureTarget);
                const F depth = S::add (modDepth, S::mul (pressure, S::set1 (pressureVibratoDepth)));
                const F speed = S::add (S::mul (depth, S::set1 (b.lfo[i])), one);
                pos = S::addP (pos, S::fixedStep (speed, b.bendScaled));
            }
            else
            {
                pos = S::addP (pos, step);
            }
        }
        for (int k = 0; k < count; ++k)
        {
            F left[4], right[4];
            S::template readFrames<mono> (b, where + n * k, left, right);
            if (fromFirstFrame)
            {
                const F first = S::load (firstFrames + n * k);
                left[0] = S::andNot (first, left[0]);
                if constexpr (!mono)
                    right[0] = S::andNot (first, right[0]);
            }
            for (int p = 0; p < 4; ++p)
            {
                S::store (frames + n * (4 * k + p), left[p]);
                if constexpr (!mono)
                    S::store (frames + n * (4 * (chunk + k) + p), right[p]);
            }
        }
        for (int k = 0; k < count; ++k)
        {
            const int i = from + k;
            const F t = S::load (fractions + n * k);
            F p[4];
            for (int c = 0; c < 4; ++c)
                p[c] = S::load (frames + n * (4 * k + c));
            S::store (b.outLeft + n * i, catmullRom<S> (p, t));
            if constexpr (!mono)
            {
                for (int c = 0; c < 4; ++c)
                    p[c] = S::load (frames + n * (4 * (chunk + k) + c));
                S::store (b.outRight + n * i, catmullRom<S> (p, t));
            }
        }
    }

    for (int i = 0; i < b.numSamples; ++i)
    {
        if constexpr (withEnvelope)
            alive = S::andF (alive, S::notBelow (S::mul (env, amp), silenceBelow));

        const F sampleLeft = S::load (b.outLeft + n * i);
        const F sampleRight = mono ? sampleLeft : S::load (b.outRight + n * i);
        F level = steadyLevel;
        F onset = zero;
        if constexpr (withEdges || withFilter)
            onset = S::load (onsets + n * i);
        if constexpr (withEdges || withEnvelope)
        {
            F shaped = S::mul (S::mul (amp, gain), env);
            if constexpr (withEdges)
            {
                const F attack = S::select (attackLanes, S::mul (onset, invAttack), one);
                const F tail = S::select (tailLanes, S::mul (S::load (toEnds + n * i), invTail), one);
                shaped = S::mul (S::mul (shaped, attack), tail);
            }
            level = S::mul (S::mul (shaped, expression), scale);
        }

        F outLeft = zero, outRight = zero;
        if constexpr (withFilter)
        {
            const F onsetBrightness = S::sub (brightOne, S::mul (onset, brightInv));
            const F brighten = S::sub (S::mul (onsetBrightness, brightness), darkening);
            const auto filtered = [&] (F sample, F& low) noexcept
            {
                low = S::add (S::mul (palmCoeff, low), S::mul (palmComplement, sample));
                return S::mul (S::add (S::mul (S::sub (sample, low), brighten), sample), level);
            };
            if (allFiltered)
            {
                outLeft = filtered (sampleLeft, lowLeft);
                if constexpr (!mono)
                    outRight = filtered (sampleRight, lowRight);
            }
            else
            {
                F low = lowLeft;
                const F out = filtered (sampleLeft, low);
                lowLeft = S::select (filterLanes, low, sampleLeft);
                outLeft = S::select (filterLanes, out, S::mul (sampleLeft, level));
                if constexpr (!mono)
                {
                    low = lowRight;
                    const F outR = filtered (sampleRight, low);
                    lowRight = S::select (filterLanes, low, sampleRight);
                    outRight = S::select (filterLanes, outR, S::mul (sampleRight, level));
                }
            }
        }
        else
        {
            outLeft = S::mul (sampleLeft, level);
            outRight = S::mul (sampleRight, level);
            lowLeft = sampleLeft;
            lowRight = sampleRight;
        }
        S::store (b.outLeft + n * i, S::andF (outLeft, alive));
        if constexpr (!mono)
            S::store (b.outRight + n * i, S::andF (outRight, alive));

        if constexpr (withEnvelope)
        {
            amp = S::mul (amp, decay);
            const F p = S::min (S::add (fadeProgress, fadeStep), one);
            fadeProgress = S::select (fadeLanes, p, fadeProgress);
            const F faded = S::add (fadeStart, S::mul (S::mul (S::mul (fadeRange, p), p),
                                                       S::sub (S::set1 (3.0f), S::mul (S::set1 (2.0f), p))));
            env = S::select (fadeLanes, faded, env);
        }
    }

    S::storeP (b.position, pos);
    S::store (b.amp, amp);
    S::store (b.env, env);
    S::store (b.fadeProgress, fadeProgress);
    S::store (b.lowpassLeft, lowLeft);
    S::store (b.lowpassRight, mono ? lowLeft : lowRight);
    S::store (b.pressure, pressure);
    b.live &= S::bits (alive);
}

/** The render for every combination of work, chosen once per stretch. */
template<typename S>
void renderAny (VoiceBlock& b) noexcept
{
    using Render = void (*) (VoiceBlock&) noexcept;
    static constexpr Render table[32]{
        render<S, 0>,  render<S, 1>,  render<S, 2>,  render<S, 3>,  render<S, 4>,  render<S, 5>,  render<S, 6>,
        render<S, 7>,  render<S, 8>,  render<S, 9>,  render<S, 10>, render<S, 11>, render<S, 12>, render<S, 13>,
        render<S, 14>, render<S, 15>, render<S, 16>, render<S, 17>, render<S, 18>, render<S, 19>, render<S, 20>,
        render<S, 21>, render<S, 22>, render<S, 23>, render<S, 24>, render<S, 25>, render<S, 26>, render<S, 27>,
        render<S, 28>, render<S, 29>, render<S, 30>, render<S, 31>};
    const int live = b.live;
    const int work = (b.mono24 ? monoFrames : 0) | (((b.attackLanes | b.tailLanes) & live) != 0 ? edges : 0) |
                     ((b.filterLanes & live) != 0 ? filter : 0) |
                     (b.decays || ((b.fadeLanes | b.silenceLanes) & live) != 0 ? envelope : 0) |
                     (b.vibrato ? vibrato : 0);
    table[work](b);
}
} // namespace corvella::voicekernel::body
