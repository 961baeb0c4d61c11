// The reference voice render: one voice at a time through a stretch in which no voice changes state,
// every stored format through the recording's own frame reader. The SIMD kernels compute exactly
// this, lane by lane.

#include "engine/VoiceKernel.h"

#include "samples/SampleMap.h"

#include <algorithm>
#include <cstring>

namespace corvella::voicekernel
{
namespace
{
// A free lane is parked on whole frame 1 with readBack 1, and its stride is zeroed before a
// render, so its four-byte reads cover bytes 23 to 26. The zeros on both sides of the base keep
// such reads inside the array.
alignas (16) constexpr uint8_t silentBytes[64]{};
constexpr int silentBase = 24; // frame 0 of the silent stand-in
constexpr float scaleUp = 2147483648.0f;

// The cubic gives p[1] at t = 0 and p[2] at t = 1; p[0] and p[3] only shape the slopes. For 0, 0,
// 1, 0 at t = 0.5 it gives 0.5625.
inline float catmullRom (const float* p, float t) noexcept
{
    return p[1] + 0.5f * t *
                      ((p[2] - p[0]) + t * ((2.0f * p[0] - 5.0f * p[1] + 4.0f * p[2] - p[3]) +
                                            t * (3.0f * (p[1] - p[2]) + p[3] - p[0])));
}

/** Frames whole - 1 ... whole + 2 of one channel, scaled like the kernels' direct reads. */
inline float interpolate (const LoadedSample& sample, int channel, int whole, float t) noexcept
{
    float p[4];
    // A voice ends two frames before its recording does, so whole is at most frames - 3 and whole
    // + 2 is still a recorded frame.
    for (int k = 0; k < 4; ++k)
        p[k] = sample.readFrame (channel, whole - 1 + k) * scaleUp;
    return catmullRom (p, t);
}
} // namespace

const uint8_t* silentFrames() noexcept
{
    return silentBytes + silentBase;
}

// Holds while x stays within about 2^51 either way, where the sum keeps the magic number's
// exponent and neighbouring doubles are 1 apart. The difference of the two bit patterns is then
// the signed integer: 2.5 gives 2, 3.5 gives 4.
int64_t roundToFixed (double x) noexcept
{
    // Adding 1.5 x 2^52 leaves the nearest integer (ties to even) in the low mantissa bits.
    constexpr double magic = 6755399441055744.0;
    const double shifted = x + magic;
    int64_t bits, magicBits;
    std::memcpy (&bits, &shifted, sizeof (bits));
    std::memcpy (&magicBits, &magic, sizeof (magicBits));
    return bits - magicBits;
}

Level bestLevel() noexcept
{
    if (avx2Available())
        return Level::avx2;
    return sse2Compiled() ? Level::sse2 : Level::scalar;
}

const char* levelName (Level level) noexcept
{
    switch (level)
    {
        case Level::avx2: return "AVX2";
        case Level::sse2: return "SSE2";
        case Level::scalar: break;
    }
    return "scalar";
}

// Each lane runs through the whole stretch before the next one, its output interleaved as n * i +
// j. The lane flags are read once, because renderBlock ends a call where a lane changes state.
void renderScalar (VoiceBlock& b) noexcept
{
    const int n = b.lanes;
    for (int j = 0; j < n; ++j)
    {
        const int bit = 1 << j;
        const auto* sample = (b.live & bit) != 0 ? b.sample[j] : nullptr;
        const bool attackOn = (b.attackLanes & bit) != 0, tailOn = (b.tailLanes & bit) != 0;
        const bool brightOn = (b.brightLanes & bit) != 0, fadeOn = (b.fadeLanes & bit) != 0;
        const bool filterOn = (b.filterLanes & bit) != 0, mayFallSilent = (b.silenceLanes & bit) != 0;
        for (int i = 0; i < b.numSamples; ++i)
        {
            if (sample != nullptr && mayFallSilent && b.env[j] * b.amp[j] < silenceLevel)
            {
                b.live &= ~bit;
                sample = nullptr;
            }
            if (sample == nullptr)
            {
                // Zeros must still be written: renderBlock's lane buffers start uninitialised and
                // every lane is summed.
                b.outLeft[n * i + j] = b.outRight[n * i + j] = 0.0f;
                continue;
            }

            const auto whole = static_cast<int32_t> (b.position[j] >> fixedShift);
            const auto fraction = static_cast<int32_t> ((b.position[j] >> (fixedShift - 31)) & 0x7FFFFFFF);
            const float t = static_cast<float> (fraction) * frameScale;
            // Subtracting as integers first keeps the fraction: near frame 20,000,000 floats are 2
            // apart, so t would vanish.
            const float onset = static_cast<float> (whole - b.startFrame[j]) + t;
            const float attack = attackOn ? onset * b.invAttack[j] : 1.0f;
            const float tail = tailOn ? (static_cast<float> (b.frameCount[j] - whole) - t) * b.invTail[j] : 1.0f;
            const float level = b.amp[j] * b.gain[j] * b.env[j] * attack * tail * b.expression[j] * frameScale;

            const float sampleLeft = interpolate (*sample, 0, whole, t);
            const float sampleRight = interpolate (*sample, 1, whole, t);
            if (filterOn)
            {
                const float onsetBrightness = brightOn ? 1.0f - onset * b.invBright[j] : 0.0f;
                // At brighten = 0 the sample passes unchanged, at -1 only the lowpass remains, and
                // above 0 the highs are lifted.
                const float brighten = onsetBrightness * b.brightness[j] - b.darkening[j];
                b.lowpassLeft[j] = b.palmCoeff * b.lowpassLeft[j] + b.palmComplement * sampleLeft;
                b.lowpassRight[j] = b.palmCoeff * b.lowpassRight[j] + b.palmComplement * sampleRight;
                b.outLeft[n * i + j] = ((sampleLeft - b.lowpassLeft[j]) * brighten + sampleLeft) * level;
                b.outRight[n * i + j] = ((sampleRight - b.lowpassRight[j]) * brighten + sampleRight) * level;
            }
            else
            {
                // An idle filter holds the sample itself, so it takes up again without a jump.
                b.lowpassLeft[j] = sampleLeft;
                b.lowpassRight[j] = sampleRight;
                b.outLeft[n * i + j] = sampleLeft * level;
                b.outRight[n * i + j] = sampleRight * level;
            }

            b.pressure[j] = b.pressureCoeff * b.pressure[j] + b.pressureComplement * b.pressureTarget[j];
            b.amp[j] *= b.decay[j];
            if (b.vibrato)
            {
                // With no depth and no pressure the speed is exactly 1 and the move equals step,
                // so such a lane advances alike in either branch.
                const float speed = (b.modDepth[j] + b.pressure[j] * pressureVibratoDepth) * b.lfo[i] + 1.0f;
                b.position[j] += roundToFixed (static_cast<double> (speed) * b.bendScaled[j]);
            }
            else
            {
                b.position[j] += b.step[j];
            }

            if (fadeOn)
            {
                // fadeSamples counts this same clamped float addition to set fadeEnd, so the two
                // must change together. The curve is a smoothstep: p = 0.25 covers 0.15625 of the
                // range.
                b.fadeProgress[j] = std::min (b.fadeProgress[j] + b.fadeStep[j], 1.0f);
                const float p = b.fadeProgress[j];
                b.env[j] = b.fadeStart[j] + b.fadeRange[j] * p * p * (3.0f - 2.0f * p);
            }
        }
    }
}
} // namespace corvella::voicekernel
