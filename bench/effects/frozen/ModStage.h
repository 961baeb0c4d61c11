#pragma once

#include "bench/effects/frozen/FractionalDelayLine.h"
#include "bench/effects/frozen/ParameterPlane.h"

#include <array>

namespace corvella::frozen
{
/** "Mod": chorus, flanger or phaser on a sine LFO, gliding between characters, with feedback and a stereo
    phase offset. Audio thread, except `prepare`. */
class ModStage
{
public:
    /** Sizes the two 80 ms modulation lines. Allocates. */
    void prepare (double sampleRate);

    /** Clears lines, all-pass and feedback states and rewinds the LFO. */
    void reset() noexcept;

    /** Processes the first `numSamples` of L and R in place, reading rows 18...23, the Mod switch and the
        mod character from the plane. */
    void process (float* left, float* right, int numSamples, const ParameterPlane& plane) noexcept;

    /** Clears lines, all-pass and feedback states but lets the LFO run on. */
    void clearAudio() noexcept;

    /** Keeps the LFO turning (from the plane's rate row) while the stage does not run. */
    void advanceLfo (int numSamples, const ParameterPlane& plane) noexcept;

    /** Moves the line positions on through a silent chunk. */
    void advanceLines (int numSamples) noexcept;

    /** LFO phase in radians, 0...2 pi. */
    double lfoPhase() const noexcept { return phase; }

private:
    struct AllPassState
    {
        float input = 0.0f;
        float output = 0.0f;
    };

    void clearPhaser() noexcept;

    double sampleRate = 48000.0;
    double phase = 0.0;
    std::array<FractionalDelayLine, 2> lines;
    std::array<std::array<AllPassState, 6>, 2> allPass{};
    std::array<float, 2> phaserFeedback{};
    bool phaserRunning = true;
};
} // namespace corvella::frozen
