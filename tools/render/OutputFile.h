#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace corvella::render
{

/** An output written beside its target under a hidden temporary name and moved into place
    only when complete, so a failed or interrupted render never leaves a half-written file
    and never damages an existing one. */
class PendingFile
{
public:
    /** Opens the temporary file for the target; fails when the target's folder is missing or
        not writable, or the target is a folder. */
    juce::Result open (const juce::File& target);

    /** Hands over the stream to write into (once); nullptr before a successful open. */
    std::unique_ptr<juce::FileOutputStream> takeStream() noexcept { return std::move (stream); }

    /** Moves the finished temporary file over the target. */
    juce::Result commit();

    const juce::File& getTarget() const noexcept { return target; }

private:
    juce::File target;
    std::unique_ptr<juce::TemporaryFile> temporary;
    std::unique_ptr<juce::FileOutputStream> stream;
};

/** Writes stereo audio as a WAV file into the pending file (commit it afterwards): 24-bit
    integer or 32-bit float samples. */
juce::Result writeWave (const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample, PendingFile& file);

/** Writes a PNG image into the pending file (commit it afterwards). */
juce::Result writePng (const juce::Image& image, PendingFile& file);

} // namespace corvella::render
