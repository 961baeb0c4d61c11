#pragma once

#include "effects/EffectSnapshot.h"

namespace corvella
{
class ParameterPlane;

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

    /** Clears the audio state as `reset` does but keeps time (LFO phase, glides): what running through
        silence until every line had emptied would have left. */
    virtual void fallSilent() noexcept { reset(); }

    /** Switched off, faded out and its tail spent: clears what the stage holds of the sound (lines, filters,
        envelopes) but keeps time and any delay that aligns its input with the other paths, so `bypass`
        carries on without a gap. */
    virtual void rest() noexcept { fallSilent(); }

    /** The chunk with the stage switched off, its fade at zero and its state cleared: does only what the
        switch does not govern (alignment delays, gains that always apply) and keeps time, so the output is
        what `process` would give at a zero fade. */
    virtual void bypass (StageBuffer& buffer, const ParameterPlane& plane) noexcept
    {
        keepTime (buffer.numSamples, plane);
    }

    /** Delay the stage adds to the signal, in samples; valid after `prepare`. */
    virtual int latency() const noexcept { return 0; }

    /** Seconds the stage keeps sounding after its input stops, for the settings last given. */
    virtual double tailSeconds() const noexcept { return 0.0; }

private:
    const Effect which;
};
} // namespace corvella
