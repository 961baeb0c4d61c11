// The reference voice render: one voice at a time, every stored format through the recording's own
// frame reader. The SIMD kernels compute exactly this, lane by lane.

#include "engine/VoiceKernel.h"

#include "samples/SampleMap.h"

#include <algorithm>

namespace corvella::voicekernel
{
namespace
{
alignas (16) constexpr uint8_t silentBytes[64]{};
constexpr int silentBase = 24; // frame 0 of the silent stand-in

inline float catmullRom (const float* p, float t) noexcept
{
    return p[1] + 0.5f * t *
                      ((p[2] - p[0]) + t * ((2.0f * p[0] - 5.0f * p[1] + 4.0f * p[2] - p[3]) +
                                            t * (3.0f * (p[1] - p[2]) + p[3] - p[0])));
}
} // namespace

const uint8_t* silentFrames() noexcept
{
    return silentBytes + silentBase;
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

int renderScalar (VoiceBlock& b) noexcept
{
    const int n = b.lanes;
    int rendered = 0;
    for (int j = 0; j < n; ++j)
    {
        const auto* sample = (b.live >> j & 1) != 0 ? b.sample[j] : nullptr;
        int i = 0;
        for (; sample != nullptr && i < b.numSamples; ++i)
        {
            if (b.position[j] >= b.endPosition[j] || b.env[j] * b.amp[j] < silenceLevel)
            {
                b.live &= ~(1 << j);
                break;
            }
            const double fromOnset = b.position[j] - b.startOffset[j];
            const float attack = fromOnset < b.attackLength[j]
                                     ? static_cast<float> (std::max (fromOnset, 0.0) / b.attackLength[j])
                                     : 1.0f;
            const double toEnd = b.frames[j] - b.position[j];
            const float tail =
                toEnd < b.tailLength[j] ? static_cast<float> (std::max (toEnd, 0.0) / b.tailLength[j]) : 1.0f;
            const float level = b.amp[j] * b.gain[j] * b.env[j] * attack * tail * b.expression[j];

            const auto index = static_cast<int64_t> (b.position[j]);
            const auto t = static_cast<float> (b.position[j] - static_cast<double> (index));
            float wl[4], wr[4];
            for (int k = 0; k < 4; ++k)
            {
                wl[k] = sample->readFrame (0, index - 1 + k);
                wr[k] = sample->readFrame (1, index - 1 + k);
            }
            const float sampleLeft = catmullRom (wl, t);
            const float sampleRight = catmullRom (wr, t);
            b.lowpassLeft[j] = b.palmCoeff * b.lowpassLeft[j] + b.palmComplement * sampleLeft;
            b.lowpassRight[j] = b.palmCoeff * b.lowpassRight[j] + b.palmComplement * sampleRight;

            const float onsetBrightness = fromOnset < b.brightLength[j]
                                              ? static_cast<float> (std::max (0.0, 1.0 - fromOnset / b.brightLength[j]))
                                              : 0.0f;
            const float brighten = onsetBrightness * b.brightness[j] - b.palmDarkening;
            b.outLeft[n * i + j] = ((sampleLeft - b.lowpassLeft[j]) * brighten + sampleLeft) * level;
            b.outRight[n * i + j] = ((sampleRight - b.lowpassRight[j]) * brighten + sampleRight) * level;

            b.pressure[j] = b.pressureCoeff * b.pressure[j] + b.pressureComplement * b.pressureTarget[j];
            b.amp[j] *= b.decay[j];
            b.position[j] += ((b.modDepth[j] + b.pressure[j] * pressureVibratoDepth) * b.lfo[i] + 1.0f) * b.bendRate[j];

            if (b.fadeProgress[j] < 1.0f)
            {
                b.fadeProgress[j] = std::min (b.fadeProgress[j] + b.fadeStep[j], 1.0f);
                const float p = b.fadeProgress[j];
                b.env[j] = b.fadeStart[j] + (b.fadeTarget[j] - b.fadeStart[j]) * p * p * (3.0f - 2.0f * p);
            }
        }
        for (int k = i; k < b.numSamples; ++k)
            b.outLeft[n * k + j] = b.outRight[n * k + j] = 0.0f;
        rendered = std::max (rendered, i);
    }
    return rendered;
}
} // namespace corvella::voicekernel
