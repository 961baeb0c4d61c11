#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace corvella::render
{

/** The file a chain of symbolic links ends at (a path that may not exist yet); the file itself when it is no
    link. */
juce::File followLinks (juce::File file);

/** One output of a render, opened before the render so an unusable path fails at once.
    - A regular file, new or existing, also one named through symbolic links: written beside the file under a
      hidden temporary name and moved into place only when complete, so a failed or interrupted render never
      leaves a half-written file and never damages an existing one; the links keep naming it.
    - Standard output, a FIFO or a character device (a terminal, /dev/null, /dev/full): written through
      as they are, never replaced by a file.
    - A folder, a block device or a socket: refused. */
class PendingFile
{
public:
    PendingFile();
    ~PendingFile();

    /** Opens the output for the path. */
    juce::Result open (const juce::File& target);
    /** Writes to standard output through `fd` (a duplicate of it, which the file then owns). */
    juce::Result openStandardOutput (int fd);

    /** True for a regular file (something a picture can be written beside). */
    bool isRegularFile() const noexcept { return temporary != nullptr; }
    /** How messages name the output: its path, or "standard output". */
    juce::String describe() const;

    /** Hands over the stream to write into (once); nullptr before a successful open. */
    std::unique_ptr<juce::OutputStream> takeStream() noexcept { return std::move (stream); }

    /** Moves a finished regular file over the target; nothing to do for the others. */
    juce::Result commit();

    const juce::File& getTarget() const noexcept { return target; }

private:
    juce::File target;
    bool toStandardOutput = false;
    std::unique_ptr<juce::TemporaryFile> temporary;
    std::unique_ptr<juce::OutputStream> stream;
};

/** Writes stereo audio as a WAV file into the pending file (commit it afterwards): 24-bit
    integer or 32-bit float samples. */
juce::Result writeWave (const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample, PendingFile& file);

/** Writes UTF-8 text into the pending file (commit it afterwards). */
juce::Result writeText (const juce::String& text, PendingFile& file);

/** The image as PNG bytes (8-bit RGB, or RGBA when it has alpha), quickly compressed; false (and nothing) when
    the image is empty or cannot be encoded. Any thread. */
bool encodePng (const juce::Image& image, juce::MemoryBlock& out);

/** Writes a PNG image into the pending file (commit it afterwards). */
juce::Result writePng (const juce::Image& image, PendingFile& file);

} // namespace corvella::render
