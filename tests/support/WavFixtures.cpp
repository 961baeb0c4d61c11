/*
 * Builds WAV images in memory and writes whole folders of them. makeWav takes the sample bytes
 * from encodeFrames and the header fields from fmtChunk, and RiffBuilder collects the chunks in
 * body until build puts the RIFF header in front. writeGuitarFolder runs that path once for each
 * entry of expectedSamples, with a tone from pluck. Numbers are written low byte first by
 * shifting, as RIFF requires, whatever the machine's own byte order.
 */
#include "tests/support/WavFixtures.h"

#include "samples/SampleLibrary.h"
#include "samples/SampleMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvella::testing
{
namespace
{
// Keeps the low 16 bits only: 0xFFFE becomes the bytes FE FF, and anything above is dropped.
void append16 (juce::MemoryBlock& b, uint32_t v)
{
    const uint8_t bytes[] = {static_cast<uint8_t> (v), static_cast<uint8_t> (v >> 8)};
    b.append (bytes, 2);
}

void append32 (juce::MemoryBlock& b, uint32_t v)
{
    const uint8_t bytes[] = {static_cast<uint8_t> (v), static_cast<uint8_t> (v >> 8), static_cast<uint8_t> (v >> 16),
                             static_cast<uint8_t> (v >> 24)};
    b.append (bytes, 4);
}
} // namespace

juce::MemoryBlock encodeFrames (const std::vector<float>& interleaved, int bitsPerSample, int formatTag)
{
    // Sized once and filled in place: growing a block a few bytes at a time copies it over and over.
    const bool known = bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32;
    // Must agree with the switch below, since put does not check for the end of the block. Three
    // values at 24 bits need 9 bytes; an unknown depth gets an empty block and writes nothing.
    const size_t bytesPerValue = known ? static_cast<size_t> (bitsPerSample / 8) : 0;
    juce::MemoryBlock out (interleaved.size() * bytesPerValue);
    auto* p = static_cast<uint8_t*> (out.getData());
    const auto put = [&p] (uint32_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            *p++ = static_cast<uint8_t> (v >> (8 * i));
    };

    for (float x : interleaved)
    {
        const double v = std::clamp (static_cast<double> (x), -1.0, 1.0);
        // Float data exists only at 32 bits here. Tag 3 with another depth falls through to the
        // integer encodings.
        if (formatTag == 3 && bitsPerSample == 32)
        {
            const auto f = static_cast<float> (v);
            uint32_t u = 0;
            std::memcpy (&u, &f, 4);
            put (u, 4);
            continue;
        }
        switch (bitsPerSample)
        {
            // 8-bit WAV samples are unsigned with silence at 128: -1 gives 0, 0 gives 128, and 1
            // gives 256, which is clamped to 255.
            case 8: put (static_cast<uint32_t> (std::lround (std::clamp (v * 128.0 + 128.0, 0.0, 255.0))), 1); break;
            // Full scale is one step too large on the positive side: 1.0 gives 32768 and is held
            // at 32767, while -1.0 fits as -32768. The cast to unsigned keeps the two's complement
            // bits, so -32768 is stored as 00 80.
            case 16: put (static_cast<uint32_t> (std::clamp (std::lround (v * 32768.0), -32768L, 32767L)), 2); break;
            case 24:
                put (static_cast<uint32_t> (std::clamp (std::lround (v * 8388608.0), -8388608L, 8388607L)), 3);
                break;
            case 32:
                // Rounded and clamped as long long, because 2147483648 does not fit in the int32_t
                // it is then narrowed to.
                put (static_cast<uint32_t> (static_cast<int32_t> (
                         std::clamp (std::llround (v * 2147483648.0), -2147483648LL, 2147483647LL))),
                     4);
                break;
            default: break;
        }
    }
    return out;
}

juce::MemoryBlock fmtChunk (const WavFormat& f)
{
    juce::MemoryBlock b;
    // Bytes per frame, multiplied before dividing: 2 channels of 24 bits give 48 / 8 = 6, and at
    // 48000 Hz a byte rate of 288000. A negative depth counts as 0 here, though its own field
    // below is written as given.
    const auto blockAlign = static_cast<uint32_t> (f.channels * std::max (f.bitsPerSample, 0) / 8);
    append16 (b, static_cast<uint32_t> (f.formatTag));
    append16 (b, static_cast<uint32_t> (f.channels));
    append32 (b, static_cast<uint32_t> (f.sampleRate));
    append32 (b, static_cast<uint32_t> (f.sampleRate) * blockAlign);
    append16 (b, blockAlign);
    append16 (b, static_cast<uint32_t> (f.bitsPerSample));
    if (f.formatTag == 0xFFFE)
    {
        // The 22 bytes are 2 for valid bits, 4 for the mask and 16 for the GUID. With the size
        // field itself they extend the 16-byte chunk to 40.
        append16 (b, 22);                                      // extension size
        append16 (b, static_cast<uint32_t> (f.bitsPerSample)); // valid bits
        append32 (b, f.channels == 2 ? 3u : 4u);               // channel mask
        append16 (b, static_cast<uint32_t> (f.subFormat));     // sub-format GUID, first 16 bits
        static const uint8_t guidRest[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                           0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        b.append (guidRest, sizeof (guidRest));
    }
    return b;
}

juce::MemoryBlock makeWav (const std::vector<float>& interleaved, const WavFormat& format)
{
    // The extensible tag says nothing about the encoding, so subFormat decides it. Passing 0xFFFE
    // on would write 32-bit float samples as integers.
    const auto data = encodeFrames (interleaved, format.bitsPerSample,
                                    format.formatTag == 0xFFFE ? format.subFormat : format.formatTag);
    RiffBuilder riff;
    if (format.dataBeforeFmt)
        riff.chunk ("data", data).chunk ("fmt ", fmtChunk (format));
    else
        riff.chunk ("fmt ", fmtChunk (format)).chunk ("data", data);
    return riff.build();
}

RiffBuilder& RiffBuilder::chunk (const char* id, const juce::MemoryBlock& contents)
{
    rawChunk (id, static_cast<uint32_t> (contents.getSize()), contents);
    // Chunks start at even offsets. The pad byte is not part of the declared size: 3 bytes of
    // contents declare 3 and occupy 4.
    if (contents.getSize() % 2 != 0)
    {
        const uint8_t pad = 0;
        body.append (&pad, 1);
    }
    return *this;
}

RiffBuilder& RiffBuilder::rawChunk (const char* id, uint32_t declaredSize, const juce::MemoryBlock& contents)
{
    // Reads exactly four characters, so a shorter id needs trailing spaces, as in "fmt ".
    body.append (id, 4);
    append32 (body, declaredSize);
    body.append (contents.getData(), contents.getSize());
    return *this;
}

RiffBuilder& RiffBuilder::raw (const juce::MemoryBlock& bytes)
{
    body.append (bytes.getData(), bytes.getSize());
    return *this;
}

juce::MemoryBlock RiffBuilder::build() const
{
    juce::MemoryBlock out;
    out.append ("RIFF", 4);
    // Counts everything after this field, which is the body plus the 4 bytes of "WAVE". A 24-byte
    // fmt chunk and a 12-byte data chunk give 36 + 4 = 40, in a file of 48 bytes.
    append32 (out, static_cast<uint32_t> (body.getSize() + 4));
    out.append ("WAVE", 4);
    out.append (body.getData(), body.getSize());
    return out;
}

bool writeFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    file.getParentDirectory().createDirectory();
    return file.replaceWithData (bytes.getData(), bytes.getSize());
}

double noteFrequency (double note)
{
    // Twelve notes double the frequency: note 57 gives 220 Hz. Fractional notes work too.
    return 440.0 * std::pow (2.0, (note - 69.0) / 12.0);
}

// Works in two passes, because the scale that brings the peak to level is known only once the
// whole tone has been computed. The lead-in stays at the zeros that out is filled with.
std::vector<float> pluck (double frequencyHz, double seconds, int sampleRate, float level, int leadInFrames)
{
    const auto frames = static_cast<size_t> (std::max (0.0, seconds) * sampleRate);
    std::vector<float> out (static_cast<size_t> (std::max (leadInFrames, 0)) + frames, 0.0f);
    const double twoPi = 6.283185307179586;
    // The lower bound of 0.01 prevents a division by zero when seconds is 0.
    const double decay = 3.0 / std::max (seconds, 0.01); // about -26 dB by the end
    double peak = 0.0;
    std::vector<double> tone (frames);
    for (size_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double> (i) / sampleRate;
        double v = 0.0;
        // Harmonics stop below 0.45 of the sample rate so that none folds back as a false pitch.
        // At 48000 Hz the limit is 21600, so a 5000 Hz tone gets four.
        for (int n = 1; n <= 6 && n * frequencyHz < 0.45 * sampleRate; ++n)
            v += std::sin (twoPi * n * frequencyHz * t) / n;
        // A linear rise over the first millisecond, 48 frames at 48000 Hz, so the tone starts from
        // zero without a click.
        const double attack = std::min (1.0, t / 0.001);
        tone[i] = v * attack * std::exp (-decay * t);
        peak = std::max (peak, std::abs (tone[i]));
    }
    // A tone with no frames or no harmonic below the limit has peak 0 and stays silent instead of
    // dividing by zero.
    const double scale = peak > 0.0 ? level / peak : 0.0;
    for (size_t i = 0; i < frames; ++i)
        out[static_cast<size_t> (std::max (leadInFrames, 0)) + i] = static_cast<float> (tone[i] * scale);
    return out;
}

juce::File writeGuitarFolder (const juce::File& root, int guitar, const SampleFolderOptions& options)
{
    static constexpr float layerLevels[] = {0.25f, 0.5f, 0.8f};
    const auto folder = root.getChildFile (SampleLibrary::guitarFolderName (guitar));
    folder.createDirectory();

    WavFormat format;
    format.channels = options.channels;
    format.sampleRate = options.sampleRate;
    format.bitsPerSample = options.bitsPerSample;

    for (const auto& e : expectedSamples (guitar))
    {
        // Layers are numbered from 1 and must stay within 1 to 3 to index layerLevels. With
        // options.level at 0.5, layer 2 peaks at 0.25.
        const auto mono = pluck (noteFrequency (e.note), options.seconds, options.sampleRate,
                                 layerLevels[e.layer - 1] * options.level, options.leadInFrames);
        std::vector<float> interleaved;
        if (options.channels == 2)
        {
            interleaved.reserve (mono.size() * 2);
            for (float x : mono)
            {
                interleaved.push_back (x);
                interleaved.push_back (x);
            }
        }
        else
        {
            interleaved = mono;
        }
        writeFile (folder.getChildFile (e.fileName), makeWav (interleaved, format));
    }
    return folder;
}

void writeSampleFolder (const juce::File& root, const SampleFolderOptions& options)
{
    writeGuitarFolder (root, 0, options);
    writeGuitarFolder (root, 1, options);
}

// The random 64-bit suffix keeps test programs running at the same time in separate folders.
TemporaryFolder::TemporaryFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("corvella-test-" +
                                 juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())))
{
    folder.createDirectory();
}

TemporaryFolder::~TemporaryFolder()
{
    folder.deleteRecursively();
}

} // namespace corvella::testing
