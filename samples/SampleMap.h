#pragma once

#include "params/StandardTuning.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace corvella
{

/** One recording, held whole in memory in its file encoding (16- or 24-bit PCM) and decoded on
    every read. Filled by loadWave on the loader thread; read-only once its set is published, so the
    read functions run on the audio thread without locks. The file image is either its own (bytes) or a
    slice of its set's storage (image), which then outlives it. */
struct LoadedSample
{
    juce::MemoryBlock bytes;        // the whole file as read, when the sample holds its own copy
    const uint8_t* image = nullptr; // the whole file inside the set's storage; nullptr = in bytes
    uint64_t imageSize = 0;         // bytes at image
    uint64_t dataOffset = 0;        // byte offset of frame 0 inside bytes
    int32_t frames = 0;             // frames in the "data" chunk
    int32_t channels = 0;           // 1 or 2
    int32_t sampleRate = 48000;     // Hz, from the "fmt " chunk
    int32_t startOffset = 0;        // first frame a voice plays (2 ms before the pluck)
    int32_t bytesPerSample = 3;     // 2 or 3
    float gain = 1.0f;              // level normalisation, 0.5 ... 12
    float peak = 0.0f;              // absolute peak of the recording, 0 ... 1
    double pitchRatio = 1.0;        // playback-speed factor from the pitch table

    /** Sample value of one channel at one frame, -1 ... 1. Frames outside the data read 0; a
        channel beyond the last reads the last one. Any thread, noexcept. */
    /** The file image, wherever it is held. Any thread, noexcept. */
    const uint8_t* fileData() const noexcept
    {
        return image != nullptr ? image : static_cast<const uint8_t*> (bytes.getData());
    }
    /** Bytes in the file image. Any thread, noexcept. */
    uint64_t fileSize() const noexcept { return image != nullptr ? imageSize : bytes.getSize(); }

    float readFrame (int channel, int64_t frame) const noexcept
    {
        if (frame < 0 || frame >= frames || channels <= 0)
            return 0.0f;
        const int ch = channel < 0 ? 0 : (channel >= channels ? channels - 1 : channel);
        const auto* p = fileData() + dataOffset +
                        static_cast<uint64_t> (bytesPerSample) * static_cast<uint64_t> (frame * channels + ch);
        if (bytesPerSample == 2)
        {
            const auto v = static_cast<int16_t> (static_cast<uint16_t> (p[0] | (p[1] << 8)));
            return static_cast<float> (v) * (1.0f / 32768.0f);
        }
        const auto u =
            static_cast<uint32_t> (p[0]) | (static_cast<uint32_t> (p[1]) << 8) | (static_cast<uint32_t> (p[2]) << 16);
        const auto v = static_cast<int32_t> (u << 8) >> 8; // sign-extend the 24-bit value
        return static_cast<float> (v) * (1.0f / 8388608.0f);
    }

    /** Catmull-Rom value of one channel at a fractional frame position. Positions near or outside
        the ends blend towards silence; non-finite positions read 0. Audio thread, noexcept. */
    float readInterpolated (int channel, double position) const noexcept
    {
        if (!(position > -2.0 && position < static_cast<double> (frames) + 2.0))
            return 0.0f;
        const auto i = static_cast<int64_t> (position); // truncated towards zero (range checked above)
        const auto t = static_cast<float> (position - static_cast<double> (i));
        float p0, p1, p2, p3;
        if (i >= 1 && i + 2 < frames && channels > 0)
        {
            // All four frames lie inside the data: decode them without per-frame checks.
            const int ch = channel < 0 ? 0 : (channel >= channels ? channels - 1 : channel);
            const auto stride = static_cast<size_t> (bytesPerSample) * static_cast<size_t> (channels);
            const auto* p = fileData() + dataOffset + stride * static_cast<size_t> (i - 1) +
                            static_cast<size_t> (bytesPerSample * ch);
            if (bytesPerSample == 2)
            {
                const auto at = [p, stride] (size_t k)
                {
                    const auto* q = p + k * stride;
                    return static_cast<float> (static_cast<int16_t> (static_cast<uint16_t> (q[0] | (q[1] << 8)))) *
                           (1.0f / 32768.0f);
                };
                p0 = at (0), p1 = at (1), p2 = at (2), p3 = at (3);
            }
            else
            {
                const auto at = [p, stride] (size_t k)
                {
                    const auto* q = p + k * stride;
                    const auto u = static_cast<uint32_t> (q[0]) | (static_cast<uint32_t> (q[1]) << 8) |
                                   (static_cast<uint32_t> (q[2]) << 16);
                    return static_cast<float> (static_cast<int32_t> (u << 8) >> 8) * (1.0f / 8388608.0f);
                };
                p0 = at (0), p1 = at (1), p2 = at (2), p3 = at (3);
            }
        }
        else
        {
            p0 = readFrame (channel, i - 1);
            p1 = readFrame (channel, i);
            p2 = readFrame (channel, i + 1);
            p3 = readFrame (channel, i + 2);
        }
        return p1 + 0.5f * t *
                        ((p2 - p0) + t * ((2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) + t * (3.0f * (p1 - p2) + p3 - p0)));
    }
};

/** Memory for the file images of one sample set: a single anonymous mapping, so freeing a set gives
    its memory straight back to the system instead of leaving it with the allocator. */
class SampleStorage
{
public:
    /** A zeroed block of at least `bytes` bytes, or nullptr when the system has no room. */
    static std::unique_ptr<SampleStorage> allocate (uint64_t bytes);
    ~SampleStorage();
    SampleStorage (const SampleStorage&) = delete;
    SampleStorage& operator= (const SampleStorage&) = delete;

    uint8_t* data() const noexcept { return base; }
    uint64_t size() const noexcept { return length; }

private:
    SampleStorage (uint8_t* memory, uint64_t bytes) noexcept
        : base (memory)
        , length (bytes)
    {
    }

    uint8_t* base = nullptr;
    uint64_t length = 0;
};

/** Parses a WAV file image already in sample.bytes (or at sample.image): walks the chunks, checks the format (PCM or
    extensible PCM, 16 or 24 bits, 1 or 2 channels, rate above 0, at least 4 frames) and measures
    peak, onset and gain. Never reads outside the bytes. Returns false for anything else. */
bool parseWave (LoadedSample& sample);

/** Reads a whole file into sample.bytes and parses it (see parseWave). False when the file cannot
    be read, is larger than maxWaveFileBytes or is not an acceptable WAV. Loader thread. */
bool loadWave (const juce::File& file, LoadedSample& sample);

/** Largest sample file taken whole into memory (2 GiB - 1 byte). */
static constexpr int64_t maxWaveFileBytes = 0x7fffffff;

/** Where a sample file's name places it: string 0 ... 5, layer 1 ... 3, note 0 ... 127. */
struct SamplePlace
{
    int string = 0;
    int layer = 1;
    int note = 0;
};

/** MIDI note of a note-name token ("E2" 40, "Cs3" 49, "C-1" 0), or nothing when the token is
    invalid. The result is not range-checked (a sharp in octave 9 gives 128). */
std::optional<int> parseNoteName (const juce::String& token);

/** Place of a sample from its file name with extension ("Prefix_StringA_Vel01Finger_A2_01.wav"),
    or nothing when the name does not map. */
std::optional<SamplePlace> mapSampleFileName (const juce::String& fileName);

/** Cents clamped to -50 ... +50 (non-finite values count as 0), as a playback-speed factor. */
double pitchRatioFromCents (double cents) noexcept;

/** Per-sample pitch corrections: file name with extension -> cents to add. */
class TuningTable
{
public:
    TuningTable() = default;

    /** Parses a JSON object of name -> cents; anything else gives an empty table. Members that are
        not numbers count as 0 cents. */
    static TuningTable fromJson (const juce::String& jsonText);

    /** The table embedded in the instrument (measured on the default sample set). */
    static TuningTable embedded();

    /** Cents for a file name (0 when missing), not clamped. */
    double centsFor (const juce::String& fileName) const;

    int size() const noexcept { return static_cast<int> (entries.size()); }

private:
    std::vector<std::pair<juce::String, double>> entries; // sorted by name
};

/** A guitar's sample table: 6 strings x 3 layers x 128 notes of non-owning entries into the owned
    list of loaded samples. Built on the loader thread; read-only once published. */
class GuitarSampleSet
{
public:
    static constexpr int numStrings = 6;
    static constexpr int numLayers = 3;
    static constexpr int numNotes = 128;

    /** Takes ownership of a loaded sample and enters it at (string 0..5, layer 0..2, note 0..127),
        replacing any earlier entry there; the count grows by one. Out-of-range places are owned
        and counted but not entered. Loader thread. */
    void add (std::unique_ptr<LoadedSample> sample, int string, int layer, int note);

    /** The sample recorded for (string, layer 0..2, note), falling back to note -1, +1, -2, +2.
        foundNote receives the note of the sample returned (the requested note when none is found).
        nullptr for out-of-range requests or when nothing is near. Audio thread, noexcept. */
    const LoadedSample* findSample (int string, int layer, int note, int& foundNote) const noexcept;

    /** The exact table entry, or nullptr. Any thread, noexcept. */
    const LoadedSample* entry (int string, int layer, int note) const noexcept;

    /** Number of samples added (files loaded), including any that replaced an earlier entry. */
    int getSampleCount() const noexcept { return sampleCount; }

    /** Every loaded sample in load order. */
    const std::vector<std::unique_ptr<LoadedSample>>& getSamples() const noexcept { return owned; }

    /** Keeps the storage the samples' file images live in for as long as the set. Loader thread. */
    void keepStorage (std::unique_ptr<SampleStorage> images) noexcept { storage = std::move (images); }
    /** Bytes of the storage kept, 0 when the samples hold their own copies. */
    uint64_t storageBytes() const noexcept { return storage != nullptr ? storage->size() : 0; }

private:
    std::array<const LoadedSample*, numStrings * numLayers * numNotes> table{};
    std::unique_ptr<SampleStorage> storage; // declared before the samples: they go first
    std::vector<std::unique_ptr<LoadedSample>> owned;
    int sampleCount = 0;
};

/** One file of the delivered sample set. */
struct ExpectedSample
{
    juce::String fileName; // with ".wav"
    int string = 0;        // 0 ... 5
    int layer = 1;         // 1 ... 3
    int note = 0;          // MIDI note
};

/** Every file the delivered set holds for guitar 0 (nylon, 348 files) or 1 (steel, 375 files), in
    string, layer, note order. */
std::vector<ExpectedSample> expectedSamples (int guitar);

/** Note-name token used in the delivered file names ("E2", "Cs3"). */
juce::String noteNameToken (int note);

} // namespace corvella
