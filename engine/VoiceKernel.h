#pragma once

#include <cstdint>

namespace corvella
{
struct LoadedSample;
}

namespace corvella::voicekernel
{
/** The widest render this build and processor run, and the narrower ones it can be told to use. */
enum class Level
{
    scalar, // the reference, one voice at a time
    sse2,   // four voices per register
    avx2    // eight voices per register
};

/** The widest level available here. Any thread. */
Level bestLevel() noexcept;
/** "scalar", "SSE2", "AVX2". */
const char* levelName (Level level) noexcept;

/** Below this envelope x damping level a voice is over. */
inline constexpr float silenceLevel = 0.00005f;

/** Vibrato depth at full pressure (the speed's swing is (mod wheel depth + this x pressure) x oscillator). */
inline constexpr float pressureVibratoDepth = 0.0145f;

/** How the lanes' recordings are stored, for the reads. */
enum class FrameFormat
{
    mono24, // every lane mono 24-bit: one channel decoded, heard on both sides
    any24,  // 24-bit mono or stereo, decoded straight from the stored bytes
    generic // anything else, through the recording's own frame reader
};

/**
    Four or eight neighbouring voice slots through one stretch of samples without events: pointers
    into the engine's per-slot state (at the first slot of the block), the stretch's inputs per lane,
    and where the lanes' outputs go ([sample][lane], `lanes` values per sample).

    Every kernel computes exactly what the scalar reference computes, lane by lane and bit for bit:
    the same operations in the same order, no fused multiply-adds. Free lanes read `silence` at
    position 1 and never end, fade or move.
*/
struct VoiceBlock
{
    static constexpr int maxLanes = 8;

    double* position = nullptr;           // read position in frames
    const double* startOffset = nullptr;  // first frame played
    const double* frames = nullptr;       // frames in the recording
    const double* endPosition = nullptr;  // the voice ends from here on
    const double* attackLength = nullptr; // frames of the fade-in from the onset
    const double* tailLength = nullptr;   // frames of the fade-out before the end
    const double* brightLength = nullptr; // frames of the attack brightening
    const float* gain = nullptr;
    float* amp = nullptr;         // damping envelope
    const float* decay = nullptr; // per-sample multiplier of amp
    float* env = nullptr;         // fade envelope
    const float* fadeStart = nullptr;
    const float* fadeTarget = nullptr;
    float* fadeProgress = nullptr; // 1 = no fade running
    const float* fadeStep = nullptr;
    const float* brightness = nullptr;
    float* lowpassLeft = nullptr;
    float* lowpassRight = nullptr;
    float* pressure = nullptr; // smoothed aftertouch

    alignas (32) double bendRate[maxLanes]{}; // pitch-bend ratio x rate
    alignas (32) float expression[maxLanes]{};
    alignas (32) float modDepth[maxLanes]{};       // mod wheel x 0.0025
    alignas (32) float pressureTarget[maxLanes]{}; // pressure the smoothing moves towards
    const LoadedSample* sample[maxLanes]{};        // nullptr for a free lane
    const uint8_t* data[maxLanes]{};               // frame 0 in its stored encoding
    int stride[maxLanes]{};                        // bytes per frame
    int rightOffset[maxLanes]{};                   // bytes from a frame's left value to its right one (0 for mono)
    int lanes = 4;
    int live = 0; // bit per lane: the voice sounds; lanes that end during the stretch are cleared
    FrameFormat format = FrameFormat::generic;
    bool vibrato = false; // some lane hears the mod wheel or pressure
    const uint8_t* silence = nullptr;

    // The palm filter and the pressure smoothing, shared by every voice.
    float palmCoeff = 0.0f, palmComplement = 1.0f, palmDarkening = 0.0f;
    float pressureCoeff = 0.0f, pressureComplement = 1.0f;

    const float* lfo = nullptr; // vibrato per sample
    int numSamples = 0;
    float* outLeft = nullptr; // [sample][lane]
    float* outRight = nullptr;
};

/** Zeros read by free lanes: wide enough for every read around frame 1. */
const uint8_t* silentFrames() noexcept;

/** The reference: one voice after the other through the stretch, any format and lane count; lanes
    that end (or are free) read as 0 from then on. Returns the samples rendered before every lane had
    ended. Audio thread. */
int renderScalar (VoiceBlock& block) noexcept;

/** Four lanes per SSE2 register (block.lanes must be 4); every format. False from sse2Compiled()
    when this build has no SSE2 kernel. Audio thread. */
int renderSse2 (VoiceBlock& block) noexcept;
bool sse2Compiled() noexcept;

/** Eight lanes per AVX2 register (block.lanes must be 8, 24-bit formats only). Only where
    avx2Available(). Audio thread. */
int renderAvx2 (VoiceBlock& block) noexcept;
/** True when this build has the AVX2 kernel and this processor runs it. Any thread. */
bool avx2Available() noexcept;

/** Adds the lanes of `numSamples` samples into dst, in lane order per sample:
    dst[i] = ((dst[i] + lanes[n i]) + lanes[n i + 1]) ... with n = laneCount (4 or 8). */
void addLanes (float* dst, const float* laneValues, int laneCount, int numSamples) noexcept;
} // namespace corvella::voicekernel
