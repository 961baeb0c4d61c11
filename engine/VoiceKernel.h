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
/** Positions are frames in 24.40 fixed point: the whole frame in the upper 24 bits (of 63), the
    fraction in the lower 40, so a step's rounding moves a voice by less than 2^-41 frames a sample. */
inline constexpr int fixedShift = 40;
inline constexpr double fixedOne = 1099511627776.0; // 2^40
/** Recordings play up to this many frames (about 170 s at 48 kHz). */
inline constexpr int maxFrames = (1 << 23) - 4;
/** Stored frames are read as integers scaled to 2^31 (24-bit values x 2^8, 16-bit values x 2^16); the
    output level carries the 2^-31 back. */
inline constexpr float frameScale = 1.0f / 2147483648.0f;

/**
    The per-slot state of N voice slots, laid out so that neighbouring slots render together.
    Positions and the points where a voice changes state are fixed-point frames (fixedShift).
*/
template<int N>
struct VoiceSlots
{
    alignas (32) int64_t position[N]{};    // read position
    alignas (32) int64_t attackEnd[N]{};   // the fade-in runs before this position
    alignas (32) int64_t brightEnd[N]{};   // the onset brightening runs before this position
    alignas (32) int64_t tailStart[N]{};   // the fade-out before the recording's end runs from here
    alignas (32) int64_t endPosition[N]{}; // the voice ends from here on
    alignas (32) int32_t startFrame[N]{};  // onset frame
    alignas (32) int32_t frameCount[N]{};  // frames in the recording
    alignas (32) int64_t fadeEnd[N]{};     // engine clock at which the running fade is complete
    alignas (32) float invAttack[N]{};     // 1 / frames of the fade-in
    alignas (32) float invTail[N]{};       // 1 / frames of the fade-out
    alignas (32) float invBright[N]{};     // 1 / frames of the brightening
    alignas (32) float gain[N]{};
    alignas (32) float amp[N]{};   // damping envelope
    alignas (32) float decay[N]{}; // per-sample multiplier of amp
    alignas (32) float env[N]{};   // fade envelope
    alignas (32) float fadeStart[N]{};
    alignas (32) float fadeRange[N]{};    // target - start
    alignas (32) float fadeStep[N]{};     // progress per sample
    alignas (32) float fadeProgress[N]{}; // 1 = no fade running
    alignas (32) float brightness[N]{};
    alignas (32) float lowpassLeft[N]{}; // palm filter state, in the scaled frame units
    alignas (32) float lowpassRight[N]{};
    alignas (32) float pressure[N]{};     // smoothed aftertouch
    alignas (32) int64_t nextChange[N]{}; // engine clock at which the voice's state is looked at again
    uint8_t stretches[N]{};               // what the voice is in until then (VoiceBlock's stretch bits)
};

/**
    Four or eight neighbouring voice slots through one stretch of samples in which no voice changes
    state: pointers into the per-slot state (at the first slot of the block), the lanes' inputs, which
    lanes are in their fade-in, brightening, fade-out or a fade, and where the outputs go ([sample][lane],
    `lanes` values per sample).

    Per lane and sample (i from 0): a voice whose envelope x damping is below silenceLevel is over (its
    lane reads 0 from then on); the four frames around whole = position >> 40 are read and interpolated
    (Catmull-Rom) at t = (the fraction's upper 31 bits) x 2^-31; onset = (whole - startFrame) + t frames; the level is
    amp x gain x env x attack x tail x expression, attack = onset x invAttack in the fade-in, tail =
    ((frameCount - whole) - t) x invTail in the fade-out, else 1; the palm filter follows the sample in
    every lane that is brightening or while palm damping darkens, and otherwise holds the sample itself;
    brighten = (1 - onset x invBright) x brightness (0 outside the brightening) - darkening; output
    ((s - low) x brighten + s) x level; then pressure, amp x= decay, the step (constant, or with
    vibrato the nearest fixed-point value of speed x bendScaled) and the fade (progress p = min(p + step, 1),
    env = start + range x p^2 (3 - 2p)).

    Every kernel computes exactly what the scalar reference computes, lane by lane and bit for bit:
    the same operations in the same order, no fused multiply-adds. Which lanes take part in what is
    decided per lane, so a voice sounds the same whichever lanes share its block.
*/
struct VoiceBlock
{
    static constexpr int maxLanes = 8;

    // Per-slot state, at the block's first slot.
    int64_t* position = nullptr;
    const int64_t* attackEnd = nullptr;
    const int64_t* brightEnd = nullptr;
    const int64_t* tailStart = nullptr;
    const int64_t* endPosition = nullptr;
    const int32_t* startFrame = nullptr;
    const int32_t* frameCount = nullptr;
    const int64_t* fadeEnd = nullptr;
    const float* invAttack = nullptr;
    const float* invTail = nullptr;
    const float* invBright = nullptr;
    const float* gain = nullptr;
    float* amp = nullptr;
    const float* decay = nullptr;
    float* env = nullptr;
    const float* fadeStart = nullptr;
    const float* fadeRange = nullptr;
    const float* fadeStep = nullptr;
    float* fadeProgress = nullptr;
    const float* brightness = nullptr;
    float* lowpassLeft = nullptr;
    float* lowpassRight = nullptr;
    float* pressure = nullptr;
    int64_t* nextChange = nullptr;
    uint8_t* stretches = nullptr;

    /** Bits of `stretches`. */
    enum Stretch : uint8_t
    {
        inAttack = 1,
        inBrightening = 2,
        inTail = 4,
        inFade = 8,
        mayFallSilent = 16
    };

    // The lanes' inputs while the controllers stay put.
    alignas (32) int64_t step[maxLanes]{};      // fixed-point frames per sample without vibrato
    alignas (32) double bendScaled[maxLanes]{}; // pitch-bend ratio x rate x 2^40, for the vibrato step
    alignas (32) float expression[maxLanes]{};
    alignas (32) float modDepth[maxLanes]{};       // mod wheel x 0.0025
    alignas (32) float pressureTarget[maxLanes]{}; // pressure the smoothing moves towards
    alignas (32) float darkening[maxLanes]{};      // lasting darkening: palm damping's, less the lane's timbre
    alignas (32) int32_t readMask[maxLanes]{};     // keeps a stored value's bytes of a 4-byte read
    const LoadedSample* sample[maxLanes]{};        // nullptr for a free lane
    const uint8_t* data[maxLanes]{};               // frame 0 in its stored encoding
    int stride[maxLanes]{};                        // bytes per frame
    int rightOffset[maxLanes]{};                   // bytes from a frame's left value to its right one (0 for mono)
    int readBack[maxLanes]{};                      // a 4-byte read starts this many bytes before its value
    int lanes = 4;
    int64_t settledUntil = INT64_MIN; // engine clock until which no lane's stretches change (the engine's)
    int live = 0;                     // bit per lane: the voice sounds; lanes that fall silent are cleared
    bool mono24 = false;              // every live lane mono 24-bit: one channel read, heard on both sides
    bool direct = false;              // every lane's frames can be read straight from their bytes
    bool vibrato = false;             // some lane hears the mod wheel or pressure
    bool decays = false;              // some lane's damping decays
    const uint8_t* silence = nullptr;

    // The palm filter and the pressure smoothing, shared by every voice.
    float palmCoeff = 0.0f, palmComplement = 1.0f;
    float pressureCoeff = 0.0f, pressureComplement = 1.0f;

    // The stretch: bits per lane for what runs in it, the vibrato oscillator and the outputs.
    int attackLanes = 0, brightLanes = 0, tailLanes = 0, fadeLanes = 0;
    int filterLanes = 0;  // the palm filter follows the sample
    int silenceLanes = 0; // may fall silent: checked on every sample
    const float* lfo = nullptr;
    int numSamples = 0;
    float* outLeft = nullptr; // [sample][lane]
    float* outRight = nullptr;

    /** Points the block at `count` slots of `slots` from `first`. */
    template<int N>
    void attach (VoiceSlots<N>& s, int first, int count) noexcept
    {
        lanes = count;
        position = s.position + first;
        attackEnd = s.attackEnd + first;
        brightEnd = s.brightEnd + first;
        tailStart = s.tailStart + first;
        endPosition = s.endPosition + first;
        startFrame = s.startFrame + first;
        frameCount = s.frameCount + first;
        fadeEnd = s.fadeEnd + first;
        invAttack = s.invAttack + first;
        invTail = s.invTail + first;
        invBright = s.invBright + first;
        gain = s.gain + first;
        amp = s.amp + first;
        decay = s.decay + first;
        env = s.env + first;
        fadeStart = s.fadeStart + first;
        fadeRange = s.fadeRange + first;
        fadeStep = s.fadeStep + first;
        fadeProgress = s.fadeProgress + first;
        brightness = s.brightness + first;
        lowpassLeft = s.lowpassLeft + first;
        lowpassRight = s.lowpassRight + first;
        pressure = s.pressure + first;
        nextChange = s.nextChange + first;
        stretches = s.stretches + first;
    }
};

/** Most samples in one stretch (a block's numSamples). */
inline constexpr int maxStretch = 256;

/** Zeros read by free lanes: wide enough for every read around frame 1. */
const uint8_t* silentFrames() noexcept;

/** The nearest fixed-point step to x (x below 2^51): exactly as the kernels round it. */
int64_t roundToFixed (double x) noexcept;

/** The reference: one voice after the other through the stretch, through the recording's own frame
    reader; any lane count. Audio thread. */
void renderScalar (VoiceBlock& block) noexcept;

/** Four lanes per SSE2 register (block.lanes 4, block.direct). Falls back to the reference where this
    build has no SSE2 kernel (sse2Compiled() false). Audio thread. */
void renderSse2 (VoiceBlock& block) noexcept;
bool sse2Compiled() noexcept;

/** Eight lanes per AVX2 register, or four in half of one (block.lanes 8 or 4, block.direct). Only where
    avx2Available(). Audio thread. */
void renderAvx2 (VoiceBlock& block) noexcept;
/** True when this build has the AVX2 kernel and this processor runs it. Any thread. */
bool avx2Available() noexcept;

/** Adds the lanes of `numSamples` samples into dst, in lane order per sample:
    dst[i] = ((dst[i] + lanes[n i]) + lanes[n i + 1]) ... with n = laneCount (4 or 8). */
void addLanes (float* dst, const float* laneValues, int laneCount, int numSamples) noexcept;
/** addLanes with eight lanes eight samples at a time in AVX2 registers: the same sums, added in the
    same order. Only where avx2Available(). */
void addLanesAvx2 (float* dst, const float* laneValues, int laneCount, int numSamples) noexcept;
} // namespace corvella::voicekernel
