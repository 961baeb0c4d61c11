#pragma once

#include "effects/EffectSnapshot.h"

namespace corvella
{
class ParameterPlane;

/** The studio effects, in the order the chain runs them. An effect's value is the index of its switch in
    `EffectSnapshot::enabled` and the `effect` of its rows in the parameter table. */
enum class Effect : int
{
    tone = 0,
    comp,
    drive,
    mod,
    delay,
    reverb,
    output
};

/** How many effects there are; `Effect` counts 0 ... effectCount - 1. */
static constexpr int effectCount = effect_params::numEffects;
static_assert (static_cast<int> (Effect::output) + 1 == effectCount, "every effect in the table has a stage");

/** The index of an effect in per-effect arrays. */
constexpr size_t indexOf (Effect e) noexcept
{
    return static_cast<size_t> (e);
}

/** What a stage is prepared for. */
struct StageSetup
{
    double sampleRate = 48000.0; // Hz, at least 1000
    int maxBlockSize = 512;      // the longest chunk `process` will see, samples
};

/** One chunk of stereo audio in flight through the chain, processed in place. */
struct StageBuffer
{
    float* channels[2]{};
    int numSamples = 0;
    /** The chain's conditioned input, delayed by the chain's latency: what the output stage blends the
        effects against. */
    const float* dry[2]{};
};

/** The shape every effect of the chain has. A stage reads its smoothed controls from the parameter plane
    and its switch fade from `ParameterPlane::switchFade (effect())`.

    Threads: `prepare` allocates and runs beside no processing (prepareToPlay); everything else is audio-thread
    and must not allocate, lock or block. */
class EffectStage
{
public:
    explicit EffectStage (Effect kind) noexcept
        : which (kind)
    {
    }
    virtual ~EffectStage() = default;

    EffectStage (const EffectStage&) = delete;
    EffectStage& operator= (const EffectStage&) = delete;

    /** The effect this stage is. */
    Effect effect() const noexcept { return which; }

    /** Sizes every buffer for `setup` and takes `snapshot` (already clamped) as its settled state. Allocates. */
    virtual void prepare (const StageSetup& setup, const EffectSnapshot& snapshot) = 0;

    /** Clears the audio state (lines, filters, envelopes) so any tail stops at once; settings stay. */
    virtual void reset() noexcept = 0;

    /** Takes the settings that are not smoothed by the plane (clamped already). Cheap. */
    virtual void setParameters (const EffectSnapshot&) noexcept {}

    /** Processes the chunk in place, `buffer.numSamples` long (at most the prepared block size). */
    virtual void process (StageBuffer& buffer, const ParameterPlane& plane) noexcept = 0;

    /** Keeps time through `numSamples` of silence while the stage holds no sound: LFOs turn, glides move
        and lines roll on, so the stage sounds afterwards as if it had run. */
    virtual void keepTime (int /*numSamples*/, const ParameterPlane& /*plane*/) noexcept {}

    /** Delay the stage adds to the signal, in samples; valid after `prepare`. */
    virtual int latency() const noexcept { return 0; }

    /** Seconds the stage keeps sounding after its input stops, for the settings last given. */
    virtual double tailSeconds() const noexcept { return 0.0; }

private:
    const Effect which;
};
} // namespace corvella
