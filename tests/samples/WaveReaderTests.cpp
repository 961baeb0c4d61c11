/*
 * Checks the wave reader on file images built in memory, then once through real files. Most tests
 * pass encoded frames through makeWav or RiffBuilder into the parses helper, which fills a
 * LoadedSample, and then inspect the header fields, the decoded frames or the derived peak, start
 * and gain. Refused inputs matter as much as accepted ones: a damaged header must make parsing
 * fail rather than leave frames that lie outside the file.
 */
#include "samples/SampleMap.h"
#include "tests/support/WavFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

using namespace corvella;
using namespace corvella::testing;

namespace
{
// Interleaved sine frames peaking at 0.5 at most. Channels after the first carry the signal
// inverted at half level, so the channels differ.
std::vector<float> ramp (int frames, int channels)
{
    std::vector<float> v;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v.push_back (0.5f * std::sin (0.05f * static_cast<float> (i)) * (c == 0 ? 1.0f : -0.5f));
    return v;
}

// Takes ints so that call sites need no casts; each value keeps only its low 8 bits.
juce::MemoryBlock bytesOf (std::initializer_list<int> values)
{
    juce::MemoryBlock b;
    for (int v : values)
    {
        const auto u = static_cast<uint8_t> (v);
        b.append (&u, 1);
    }
    return b;
}

juce::MemoryBlock zeros (size_t n)
{
    // The second argument asks for zeroed memory; without it the contents would be undefined.
    juce::MemoryBlock b (n, true);
    return b;
}

// Parsing works on the bytes held by the sample, so the image is copied in first. The reset
// matters because callers reuse one sample: without it, bytes would pile up behind the previous
// image and old fields could survive a failed parse.
bool parses (const juce::MemoryBlock& image, LoadedSample& s)
{
    s = LoadedSample();
    s.bytes.append (image.getData(), image.getSize());
    return parseWave (s);
}

// Whatever the header says, the frames a voice can read must lie inside the file.
void expectReadsInsideFile (const LoadedSample& s)
{
    // Computed in 64 bits so that a huge frame count cannot wrap round and pass the check. For 100
    // mono 16-bit frames the audio takes 100 * 1 * 2 = 200 bytes after dataOffset.
    const uint64_t end = s.dataOffset + static_cast<uint64_t> (s.frames) * static_cast<uint64_t> (s.channels) *
                                            static_cast<uint64_t> (s.bytesPerSample);
    EXPECT_LE (end, s.bytes.getSize());
}

// Tag 1 is PCM, 3 is float and 0xFFFE is the extensible format, whose real encoding is given by
// the sub-format.
WavFormat fmt (int tag, int channels, int bits, int rate = 48000, int subFormat = 1)
{
    WavFormat f;
    f.formatTag = tag;
    f.channels = channels;
    f.bitsPerSample = bits;
    f.sampleRate = rate;
    f.subFormat = subFormat;
    return f;
}

struct HeaderCase
{
    const char* name;
    // A function rather than a finished block, so each image is built only when its row runs.
    std::function<juce::MemoryBlock()> make;
    bool accepted;
    // The three expected values are compared only for accepted rows; rejected rows leave them at
    // 0.
    int channels = 0;
    int bytesPerSample = 0;
    int frames = 0;
};
} // namespace

// Accepted files are 16 or 24-bit PCM, plain or extensible, with one or two channels, a positive
// sample rate and at least four frames. The other rows vary chunk order, sizes and padding around
// valid audio.
TEST (SamplesWave, HeaderTable)
{
    // 100 frames take 200 bytes here, and 100 * 2 * 3 = 600 bytes in data24. The lambdas capture
    // their own copies.
    const auto data16 = encodeFrames (ramp (100, 1), 16);
    const auto data24 = encodeFrames (ramp (100, 2), 24);

    const std::vector<HeaderCase> cases = {
        {"mono 16-bit PCM", [] { return makeWav (ramp (100, 1), fmt (1, 1, 16)); }, true, 1, 2, 100},
        {"stereo 24-bit PCM", [] { return makeWav (ramp (100, 2), fmt (1, 2, 24)); }, true, 2, 3, 100},
        {"stereo 24-bit extensible", [] { return makeWav (ramp (100, 2), fmt (0xFFFE, 2, 24)); }, true, 2, 3, 100},
        {"mono 24-bit at 44.1 kHz", [] { return makeWav (ramp (100, 1), fmt (1, 1, 24, 44100)); }, true, 1, 3, 100},
        {"8-bit", [] { return makeWav (ramp (100, 1), fmt (1, 1, 8)); }, false},
        {"32-bit integer", [] { return makeWav (ramp (100, 1), fmt (1, 1, 32)); }, false},
        {"32-bit float", [] { return makeWav (ramp (100, 1), fmt (3, 1, 32)); }, false},
        {"extensible float sub-format", [] { return makeWav (ramp (100, 1), fmt (0xFFFE, 1, 24, 48000, 3)); }, false},
        {"zero channels", [] { return makeWav (ramp (100, 1), fmt (1, 0, 24)); }, false},
        {"three channels", [] { return makeWav (ramp (100, 3), fmt (1, 3, 24)); }, false},
        {"zero sample rate", [] { return makeWav (ramp (100, 1), fmt (1, 1, 24, 0)); }, false},
        {"negative sample rate", [] { return makeWav (ramp (100, 1), fmt (1, 1, 24, static_cast<int> (0x80000000u))); },
         false},
        {"data before fmt",
         []
         {
             auto f = fmt (1, 1, 24);
             f.dataBeforeFmt = true;
             return makeWav (ramp (100, 1), f);
         },
         false},
        {"no data chunk",
         [] { return RiffBuilder().chunk ("fmt ", fmtChunk (fmt (1, 1, 24))).chunk ("LIST", zeros (40)).build(); },
         false},
        {"fmt chunk of 14 bytes",
         [data16]
         {
             // Bits per sample sit at bytes 14 and 15 of the fmt chunk, so a chunk of 14 bytes
             // ends just before them.
             auto f = fmtChunk (fmt (1, 1, 16));
             f.setSize (14);
             return RiffBuilder().chunk ("fmt ", f).chunk ("data", data16).build();
         },
         false},
        {"extensible fmt shorter than 40 bytes",
         [data16]
         {
             // The sub-format identifier occupies bytes 24 to 39, so 30 bytes cut it off partway.
             auto f = fmtChunk (fmt (0xFFFE, 1, 16));
             f.setSize (30);
             return RiffBuilder().chunk ("fmt ", f).chunk ("data", data16).build();
         },
         false},
        {"odd-sized chunk with its pad byte before fmt",
         [data16]
         {
             // RIFF chunks start at even offsets, so the 3-byte body is followed by one pad byte.
             // A reader that did not skip it would look for "fmt " one byte too early.
             return RiffBuilder()
                 .chunk ("LIST", bytesOf ({1, 2, 3}))
                 .chunk ("fmt ", fmtChunk (fmt (1, 1, 16)))
                 .chunk ("data", data16)
                 .build();
         },
         true, 1, 2, 100},
        {"odd-sized data chunk last, without pad byte",
         []
         {
             // The file ends straight after the 21 bytes, or 7 frames of 3. The reader must not
             // demand a pad byte when nothing follows.
             auto d = encodeFrames (ramp (7, 1), 24); // 21 bytes
             return RiffBuilder().chunk ("fmt ", fmtChunk (fmt (1, 1, 24))).rawChunk ("data", 21, d).build();
         },
         true, 1, 3, 7},
        {"data size not a whole number of frames",
         []
         {
             // 10 stereo 24-bit frames take 60 bytes; with 58 left, 58 / 6 gives 9 whole frames
             // and the remainder is ignored.
             auto d = encodeFrames (ramp (10, 2), 24);
             d.setSize (d.getSize() - 2);
             return RiffBuilder().chunk ("fmt ", fmtChunk (fmt (1, 2, 24))).chunk ("data", d).build();
         },
         true, 2, 3, 9},
        {"three frames", [] { return makeWav (ramp (3, 1), fmt (1, 1, 24)); }, false},
        {"four frames", [] { return makeWav (ramp (4, 1), fmt (1, 1, 24)); }, true, 1, 3, 4},
        {"chunk size 0xFFFFFFFF",
         [data16]
         {
             // The declared size reaches far beyond the 16 bytes present. In 32 bits, adding a pad
             // byte to it would wrap to 0.
             return RiffBuilder()
                 .chunk ("fmt ", fmtChunk (fmt (1, 1, 16)))
                 .rawChunk ("junk", 0xFFFFFFFFu, zeros (16))
                 .chunk ("data", data16)
                 .build();
         },
         false},
        {"chunk size 0xFFFFFFF8 (wraps a 32-bit offset)",
         [data16]
         {
             // Adding the 8-byte chunk header to this size gives exactly 2^32, which is 0 in 32
             // bits, so a walk with 32-bit offsets would stay on the same chunk. Valid fmt and
             // data chunks come first, so the bad trailing chunk alone must sink the file.
             return RiffBuilder()
                 .chunk ("fmt ", fmtChunk (fmt (1, 1, 16)))
                 .chunk ("data", data16)
                 .rawChunk ("junk", 0xFFFFFFF8u, zeros (16))
                 .build();
         },
         false},
        {"data chunk one byte past the end",
         [data16]
         { return RiffBuilder().chunk ("fmt ", fmtChunk (fmt (1, 1, 16))).rawChunk ("data", 201, data16).build(); },
         false},
        {"later fmt replaces a rejected one",
         [data16]
         {
             // An unusable fmt chunk does not end parsing; the one that stands at the end decides.
             return RiffBuilder()
                 .chunk ("fmt ", fmtChunk (fmt (1, 1, 8)))
                 .chunk ("fmt ", fmtChunk (fmt (1, 1, 16)))
                 .chunk ("data", data16)
                 .build();
         },
         true, 1, 2, 100},
        {"later unacceptable fmt rejects the file",
         [data16]
         {
             // The reverse order: audio already found under a good format does not save the file.
             return RiffBuilder()
                 .chunk ("fmt ", fmtChunk (fmt (1, 1, 16)))
                 .chunk ("data", data16)
                 .chunk ("fmt ", fmtChunk (fmt (3, 1, 32)))
                 .build();
         },
         false},
        {"fmt after data widening the frames: frames follow the final format",
         [data16]
         {
             // 200 data bytes: 100 mono 16-bit frames, but only 33 stereo 24-bit ones.
             return RiffBuilder()
                 .chunk ("fmt ", fmtChunk (fmt (1, 1, 16)))
                 .chunk ("data", data16)
                 .chunk ("fmt ", fmtChunk (fmt (1, 2, 24)))
                 .build();
         },
         true, 2, 3, 33},
        {"not RIFF",
         []
         {
             // Byte 0 is the first letter of "RIFF".
             auto b = makeWav (ramp (100, 1), fmt (1, 1, 24));
             static_cast<char*> (b.getData())[0] = 'X';
             return b;
         },
         false},
        {"not WAVE",
         []
         {
             // Byte 8 is the first letter of "WAVE", after the 4-byte tag and the 4-byte size.
             auto b = makeWav (ramp (100, 1), fmt (1, 1, 24));
             static_cast<char*> (b.getData())[8] = 'X';
             return b;
         },
         false},
        {"43 bytes",
         []
         {
             // One byte short of 44, the length of a plain PCM header: 12 for RIFF and WAVE, 24
             // for the fmt chunk and 8 for the data chunk header.
             auto b = makeWav (ramp (100, 1), fmt (1, 1, 24));
             b.setSize (43);
             return b;
         },
         false},
        {"stereo 24 ignoring a RIFF size that lies",
         [data24]
         {
             // Bytes 4 to 7 hold the RIFF size, lowest byte first. Setting the outer two to 0xFF
             // claims almost 4 GiB, yet the file is accepted, so that field must not bound the
             // chunk walk.
             auto b = RiffBuilder().chunk ("fmt ", fmtChunk (fmt (1, 2, 24))).chunk ("data", data24).build();
             static_cast<uint8_t*> (b.getData())[4] = 0xFF;
             static_cast<uint8_t*> (b.getData())[7] = 0xFF;
             return b;
         },
         true, 2, 3, 100},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoadedSample s;
        // Parses into a fresh sample for each row. A wrong verdict ends the test, because the
        // fields below mean nothing after a refused parse.
        ASSERT_EQ (parses (c.make(), s), c.accepted);
        if (c.accepted)
        {
            EXPECT_EQ (s.channels, c.channels);
            EXPECT_EQ (s.bytesPerSample, c.bytesPerSample);
            EXPECT_EQ (s.frames, c.frames);
            expectReadsInsideFile (s);
        }
    }
}

TEST (SamplesWave, EveryTruncationFailsWithoutReadingPastTheEnd)
{
    // The odd LIST chunk and the extensible format make the cuts fall in padding and in the longer
    // fmt body too. The data chunk comes last, so a loss of even one byte leaves it shorter than
    // its declared size.
    const auto full = RiffBuilder()
                          .chunk ("LIST", bytesOf ({1, 2, 3}))
                          .chunk ("fmt ", fmtChunk (fmt (0xFFFE, 2, 24)))
                          .chunk ("data", encodeFrames (ramp (50, 2), 24))
                          .build();
    LoadedSample s;
    // The whole image must parse first, or the failures below would prove nothing about
    // truncation.
    ASSERT_TRUE (parses (full, s));
    for (size_t length = 0; length < full.getSize(); ++length)
    {
        // Each prefix gets a block of its own, so the bytes after the cut are not behind it to be
        // read unnoticed.
        juce::MemoryBlock cut;
        cut.append (full.getData(), length);
        EXPECT_FALSE (parses (cut, s)) << "truncated to " << length << " bytes";
    }
}

TEST (SamplesWave, DecodesSixteenAndTwentyFourBitFramesExactly)
{
    for (const int bits : {16, 24})
    {
        SCOPED_TRACE (bits);
        // One step of the integer scale, 2^-15 or 2^-23. The test values are multiples of it that
        // a float holds exactly, which is why exact comparison works below.
        const float lsb = bits == 16 ? 1.0f / 32768.0f : 1.0f / 8388608.0f;
        // Includes both ends of the range, -1.0 and one step below 1.0, and one step either side
        // of zero. In 16 bits, -lsb is stored as 0xFFFF, so a missing sign extension would show
        // up.
        const std::vector<float> values = {0.0f, 0.5f, -0.5f, -1.0f, 1.0f - lsb, -lsb, lsb};
        std::vector<float> stereo;
        // The right channel holds the values in reverse, so swapped channels or a wrong frame
        // stride give different numbers.
        for (size_t i = 0; i < values.size(); ++i)
        {
            stereo.push_back (values[i]);
            stereo.push_back (values[values.size() - 1 - i]);
        }
        LoadedSample s;
        ASSERT_TRUE (parses (makeWav (stereo, fmt (1, 2, bits)), s));
        for (size_t i = 0; i < values.size(); ++i)
        {
            const auto frame = static_cast<int64_t> (i);
            EXPECT_EQ (s.readFrame (0, frame), values[i]);
            EXPECT_EQ (s.readFrame (1, frame), values[values.size() - 1 - i]);
            EXPECT_EQ (s.readFrame (5, frame), s.readFrame (1, frame)) << "channels past the last read the last";
        }
        // Frames before the start or at the end read as silence, so callers may step outside the
        // sample.
        EXPECT_EQ (s.readFrame (0, -1), 0.0f);
        EXPECT_EQ (s.readFrame (0, s.frames), 0.0f);
    }
}

TEST (SamplesWave, PeakOnsetAndGain)
{
    struct Case
    {
        const char* name;
        int leadIn;
        float level;
        int expectedStart;
        float expectedGain;
    };
    const Case cases[] = {
        {"pluck at frame 1000", 1000, 0.5f, 1000 - 96, 0.96f},
        {"pluck at frame 0", 0, 0.24f, 0, 2.0f},
        {"loud pluck: gain floor", 500, 1.0f, 500 - 96, 0.5f},
        {"quiet pluck: gain ceiling", 500, 0.02f, 500 - 96, 12.0f},
        {"pluck after 2 s: start stays at 0", 2 * 48000 + 10, 0.5f, 0, 0.96f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoadedSample s;
        ASSERT_TRUE (parses (makeWav (pluck (220.0, 0.3, 48000, c.level, c.leadIn), fmt (1, 1, 24)), s));
        // The tolerance is relative, 3% of the level, so quiet and loud plucks are held to the
        // same accuracy.
        EXPECT_NEAR (s.peak, c.level, c.level * 0.03f);
        // The 1 ms fade-in passes the threshold within a few frames of the pluck.
        EXPECT_NEAR (s.startOffset, c.expectedStart, c.expectedStart == 0 ? 0 : 3);
        EXPECT_NEAR (s.gain, c.expectedGain, c.expectedGain * 0.03f);
    }

    // With no peak to divide by, silence must still give a finite gain, and it takes the ceiling.
    LoadedSample silent;
    ASSERT_TRUE (parses (makeWav (std::vector<float> (4800, 0.0f), fmt (1, 1, 16)), silent));
    EXPECT_EQ (silent.peak, 0.0f);
    EXPECT_EQ (silent.startOffset, 0);
    EXPECT_EQ (silent.gain, 12.0f);
}

TEST (SamplesWave, InterpolationPassesThroughFramesAndFadesAtTheEnds)
{
    const std::vector<float> values = {0.1f, 0.4f, -0.2f, 0.3f, 0.0f, -0.6f};
    LoadedSample s;
    ASSERT_TRUE (parses (makeWav (values, fmt (1, 1, 24)), s));
    // At whole positions the curve must return the stored frame. The tolerance covers the rounding
    // of values such as 0.1 to 24 bits.
    for (int i = 0; i < static_cast<int> (values.size()); ++i)
        EXPECT_NEAR (s.readInterpolated (0, i), values[static_cast<size_t> (i)], 1.0e-6);

    // Catmull-Rom between frames 1 and 2 at t = 0.25.
    const auto catmullRom = [] (float p0, float p1, float p2, float p3, float t)
    { return p1 + 0.5f * t * ((p2 - p0) + t * ((2 * p0 - 5 * p1 + 4 * p2 - p3) + t * (3 * (p1 - p2) + p3 - p0))); };
    // With 0.1, 0.4, -0.2 and 0.3 as the four neighbours, the expected result is 0.4 - 0.1125 =
    // 0.2875.
    EXPECT_NEAR (s.readInterpolated (0, 1.25), catmullRom (values[0], values[1], values[2], values[3], 0.25f), 1.0e-6);
    // Past the last frame the missing neighbours read as silence.
    EXPECT_NEAR (s.readInterpolated (0, 5.5), catmullRom (values[4], values[5], 0.0f, 0.0f, 0.5f), 1.0e-6);
    // Beyond the last frame, but frame 5 is still the outermost of the four neighbours: -0.6
    // contributes 0.0375, so the sound fades out instead of stopping dead.
    EXPECT_NEAR (s.readInterpolated (0, 6.5), catmullRom (values[5], 0.0f, 0.0f, 0.0f, 0.5f), 1.0e-6);
    EXPECT_EQ (s.readInterpolated (0, -3.0), 0.0f);
    EXPECT_EQ (s.readInterpolated (0, 100.0), 0.0f);
    // NaN and 1e300 do not fit an integer frame index, and converting them would be undefined
    // behaviour, so they have to be caught before any conversion.
    EXPECT_EQ (s.readInterpolated (0, std::nan ("")), 0.0f);
    EXPECT_EQ (s.readInterpolated (0, 1.0e300), 0.0f);
}

TEST (SamplesWave, LoadsFromDiskAndRejectsMissingFiles)
{
    TemporaryFolder temp;
    const auto file = temp.get().getChildFile ("a.wav");
    ASSERT_TRUE (writeFile (file, makeWav (ramp (64, 1), fmt (1, 1, 24))));
    LoadedSample s;
    EXPECT_TRUE (loadWave (file, s));
    // The sample keeps the entire file, header included, which is why frames are located through
    // dataOffset.
    EXPECT_EQ (s.bytes.getSize(), static_cast<size_t> (file.getSize()));
    EXPECT_EQ (s.frames, 64);

    LoadedSample missing;
    EXPECT_FALSE (loadWave (temp.get().getChildFile ("none.wav"), missing));
    EXPECT_FALSE (loadWave (temp.get(), missing)) << "a folder is not a file";

    // A file beyond 2 GiB is refused before anything is read (a sparse file costs no disk).
    const auto huge = temp.get().getChildFile ("huge.wav");
    // Starts from a valid wave, so a refusal cannot be blamed on a bad header.
    ASSERT_TRUE (writeFile (huge, makeWav (ramp (64, 1), fmt (1, 1, 24))));
    std::error_code error;
    // 2^31 + 44 bytes is more than a signed 32-bit size can hold. The shift is done on an unsigned
    // 64-bit value because 2^31 does not fit an int, and the error_code overload reports failure
    // without throwing.
    std::filesystem::resize_file (huge.getFullPathName().toStdString(), (1ull << 31) + 44, error);
    ASSERT_FALSE (error) << error.message();
    LoadedSample big;
    EXPECT_FALSE (loadWave (huge, big));
    // A small buffer shows that the file was not pulled into memory before being refused.
    EXPECT_LT (big.bytes.getSize(), 1024u);
}
