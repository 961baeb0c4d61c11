#pragma once

#include "effects/EffectSnapshot.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace corvella
{
/** The studio effects rack run on the instrument's stereo output: Tone, Comp, Drive (4x oversampled), Mod,
    Delay, Reverb and Output with its limiter, always in that order.

    Each effect fades in and out over 20 ms with its switch, and every dry/wet blend is aligned with the
    oversampler's delay, which the chain reports as latency. Host-free: it takes a snapshot and buffers.

    Silence and switched-off effects cost next to nothing: once the input has been exactly zero for longer than
    the tail and the latency and the output has fallen below -150 dBFS, the chain clears itself and gives exact
    zeros, only keeping time, until sound arrives. An effect switched off runs on through its own tail (so a
    quick off and on carries on where it was), then is cleared and skipped until its switch comes back on,
    when it fades in from rest.

    Threads: everything is called from the audio thread (or from prepareToPlay / releaseResources, which the host
    never runs beside processing). Only `prepare` allocates. */
class EffectsChain
{
public:
    EffectsChain();
    ~EffectsChain();

    EffectsChain (const EffectsChain&) = delete;
    EffectsChain& operator= (const EffectsChain&) = delete;

    /** Sizes every buffer and line for the sample rate (Hz) and the largest block (samples), jumps all
        smoothing to the snapshot and clears the audio state. Allocates. */
    void prepare (double sampleRate, int maxBlockSize, const EffectSnapshot& snapshot);

    /** Clears all audio state (lines, filters, LFO, oversampler, compressor, limiter) so tails stop at once.
        Smoothers and parameters keep their values. */
    void reset() noexcept;

    /** Takes the parameters for the next block; out-of-range or non-finite values are clamped. Cheap when
        nothing changed. */
    void setParameters (const EffectSnapshot& snapshot) noexcept;

    /** Processes channels 0 and 1 of `buffer` in place over [firstSample, firstSample + numSamples), in chunks
        of at most the prepared block size. Does nothing before `prepare` or for fewer than two channels. */
    void process (juce::AudioBuffer<float>& buffer, int firstSample, int numSamples) noexcept;

    /** With `true`, every stage runs on every chunk as if playing, whatever the switches and the input: the
        plain path that the shortcuts (silent input, switched-off effects) are measured against. Default false.
        Audio thread. */
    void setAlwaysProcess (bool always) noexcept;

    /** Seconds that delay and reverb keep sounding after the input stops, for the current parameters. */
    double tailLengthSeconds() const noexcept;

    /** The same for any snapshot (safe from any thread: it touches no chain state). */
    static double tailLengthSeconds (const EffectSnapshot& snapshot) noexcept;

    /** Delay of every path through the chain, in samples (the oversampler's); valid after `prepare`. */
    int latency() const noexcept;

    /** Sample rate in Hz (48000 until prepared). */
    double getSampleRate() const noexcept;

    /** Largest chunk processed at once, in samples (0 until prepared). */
    int getMaxBlockSize() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace corvella
