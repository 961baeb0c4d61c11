#pragma once

#include "effects/EffectStage.h"
#include "effects/FractionalDelayLine.h"

#include <array>
#include <vector>

namespace corvella
{
/** "Mod": chorus, flanger or phaser on a sine LFO, gliding between characters, with feedback and a stereo
    phase offset. Audio thread, except `prepare`. */
class ModStage final : public EffectStage
{
public:
    ModStage() noexcept
        : EffectStage (Effect::mod)
    {
    }

    /** Sizes the two 80 ms modulation lines. Allocates. */
    void prepare (const StageSetup& setup, const EffectSnapshot& snapshot) override;

    /** Clears lines, all-pass and feedback states and rewinds the LFO. */
    void reset() noexcept override;

    /** Processes the chunk in place from the mod rows, the Mod switch and the mod character. */
    void process (StageBuffer& buffer, const ParameterPlane& plane) noexcept override;

    /** Keeps the LFO turning (from the plane's rate row) and the lines rolling through silence. */
    void keepTime (int numSamples, const ParameterPlane& plane) noexcept override;

    /** Clears lines, all-pass and feedback states but lets the LFO run on. */
    void fallSilent() noexcept override;

private:
    struct AllPassState
    {
        float input = 0.0f;
        float output = 0.0f;
    };

    void clearPhaser() noexcept;
    void knot (size_t channel, const ParameterPlane& plane, int sample) noexcept;
    void knotAt (size_t channel, const ParameterPlane& plane, int sample, double atPhase) noexcept;
    void stepLfo (int numSamples, const ParameterPlane& plane, bool keep) noexcept;

    double sampleRate = 48000.0;
    double phase = 0.0; // radians at the next knot
    std::array<FractionalDelayLine, 2> lines;
    std::array<std::array<AllPassState, 6>, 2> allPass{};
    std::array<float, 2> phaserFeedback{};
    // The LFO's sine and the phaser's all-pass coefficient per channel at the last and the next knot, and
    // drawn between them per sample of the chunk.
    static constexpr int knotSpacing = 16;
    int knotPosition = 0;
    bool knotsValid = false;
    std::array<float, 2> lfoFrom{}, lfoTo{}, allPassFrom{}, allPassTo{};
    std::array<std::vector<float>, 2> lfoScratch, coefficientScratch;
    bool phaserRunning = true;
};
} // namespace corvella
