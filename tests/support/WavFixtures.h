#pragma once

/*
    WAV fixtures for tests: tiny WAV files of any format (good or deliberately broken), synthetic
    plucks at known pitches, and a complete 723-file sample folder that the sample library loads
    like the real one. Link the CMake target corvella_test_support_wav.

    Typical use:

        corvella::testing::TemporaryFolder temp;
        corvella::testing::writeSampleFolder (temp.get());               // both guitars, 0.1 s each
        corvella::SampleLibrary::Environment env;
        env.samplesVariable = temp.get().getFullPathName();
        corvella::SampleLibrary library (env);
        library.waitUntilLoaded (10000);

    Every file of the sample folder is a decaying pluck at the exact pitch of its note (no pitch
    error), starting at frame leadInFrames, with a peak level per layer: layer 1 0.25, layer 2 0.5,
    layer 3 0.8 (times SampleFolderOptions::level), so a test can tell which layer sounded.
*/

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace corvella::testing
{

/** Header fields of a generated WAV file. Anything may be set to a value no loader accepts. */
struct WavFormat
{
    int formatTag = 1; // 1 PCM, 3 float, 0xFFFE extensible
    int channels = 1;
    int sampleRate = 48000;
    int bitsPerSample = 24; // 8, 16, 24 or 32 are encoded; anything else writes zero bytes
    int subFormat = 1;      // first 16 bits of the extensible sub-format GUID
    bool dataBeforeFmt = false;
};

/** Encodes interleaved samples (-1 ... 1, clipped) as a complete WAV file image. */
juce::MemoryBlock makeWav (const std::vector<float>& interleaved, const WavFormat& format = {});

/** Encodes interleaved samples as the bytes of a "data" chunk's contents only. */
juce::MemoryBlock encodeFrames (const std::vector<float>& interleaved, int bitsPerSample, int formatTag = 1);

/** Contents of a "fmt " chunk (16 bytes, or 40 for the extensible tag). */
juce::MemoryBlock fmtChunk (const WavFormat& format);

/** Builds a RIFF/WAVE image chunk by chunk, for broken and unusual files. */
class RiffBuilder
{
public:
    /** Appends a chunk with its true size, and a pad byte after odd-sized contents. */
    RiffBuilder& chunk (const char* id, const juce::MemoryBlock& contents);
    /** Appends a chunk header declaring any size, followed by the given bytes (no padding). */
    RiffBuilder& rawChunk (const char* id, uint32_t declaredSize, const juce::MemoryBlock& contents);
    /** Appends arbitrary bytes. */
    RiffBuilder& raw (const juce::MemoryBlock& bytes);
    /** The file image: "RIFF", size, "WAVE" and the chunks. */
    juce::MemoryBlock build() const;

private:
    juce::MemoryBlock body;
};

/** Writes bytes to a file, replacing it; creates parent folders. */
bool writeFile (const juce::File& file, const juce::MemoryBlock& bytes);

/** A plucked-string tone: harmonics 1 ... 6 of frequencyHz falling by 1/n, a fast attack and an
    exponential decay, peak normalised to level. Mono, sampleRate frames per second. */
std::vector<float> pluck (double frequencyHz, double seconds, int sampleRate = 48000, float level = 0.5f,
                          int leadInFrames = 0);

/** Frequency of a MIDI note in Hz (A4 = 69 = 440 Hz). */
double noteFrequency (double note);

struct SampleFolderOptions
{
    double seconds = 0.1;   // length of each file after the lead-in
    int bitsPerSample = 24; // 16 or 24
    int channels = 1;       // 1 or 2 (stereo duplicates the pluck)
    int sampleRate = 48000;
    int leadInFrames = 0; // silent frames before each pluck
    float level = 1.0f;   // scales the per-layer peak levels (0.25, 0.5, 0.8)
};

/** Writes one guitar's folder (root/"meta-nylon-guitar" or root/"meta-steel-guitar") with every
    file of the delivered set, named exactly as delivered. Returns the guitar folder. */
juce::File writeGuitarFolder (const juce::File& root, int guitar, const SampleFolderOptions& options = {});

/** Writes both guitar folders (348 + 375 files) into root. */
void writeSampleFolder (const juce::File& root, const SampleFolderOptions& options = {});

/** A fresh, empty folder below the system's temporary folder, deleted with everything in it when
    the object goes. */
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder (const TemporaryFolder&) = delete;
    TemporaryFolder& operator= (const TemporaryFolder&) = delete;

    const juce::File& get() const noexcept { return folder; }

private:
    juce::File folder;
};

} // namespace corvella::testing
