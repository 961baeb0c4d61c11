// The golden render: short MIDI pieces played through the whole instrument (factory sound, parameters,
// engine, effects, output) from the fixture sample folder, compared bit for bit with checksums kept in
// golden-checksums.txt beside this file. Each piece is checked twice: the engine alone ("dry", the
// same MIDI and the same parameters) and the processor's output ("wet"), with every voice kernel this
// build and processor run (the scalar reference, four lanes, eight lanes); all must give the same
// samples.
//
// After a deliberate change of the sound, write the file again and commit it with the change:
//
//     CORVELLA_GOLDEN_UPDATE=1 build/tests/golden/corvella_golden_tests
//
// (that renders every piece, rewrites the file and prints how far each piece moved from the old
// reference, then exits without running the tests).

#include "engine/GuitarEngine.h"
#include "plugin/CorvellaProcessor.h"
#include "samples/SampleLibrary.h"
#include "tests/support/WavFixtures.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace corvella::test
{
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

/** One timed input of a piece: MIDI bytes at a sample, or a parameter set before the block holding that sample. */
struct Cue
{
    int sample;
    std::vector<uint8_t> midi; // empty: a parameter change
    const char* parameter = nullptr;
    float value = 0.0f;
};

Cue on (int sample, int key, int velocity, int channel = 1)
{
    return {sample,
            {static_cast<uint8_t> (0x90 | (channel - 1)), static_cast<uint8_t> (key), static_cast<uint8_t> (velocity)}};
}

Cue off (int sample, int key, int channel = 1)
{
    return {sample, {static_cast<uint8_t> (0x80 | (channel - 1)), static_cast<uint8_t> (key), 64}};
}

Cue cc (int sample, int controller, int value, int channel = 1)
{
    return {
        sample,
        {static_cast<uint8_t> (0xB0 | (channel - 1)), static_cast<uint8_t> (controller), static_cast<uint8_t> (value)}};
}

Cue bend (int sample, int value, int channel = 1)
{
    return {sample,
            {static_cast<uint8_t> (0xE0 | (channel - 1)), static_cast<uint8_t> (value & 0x7F),
             static_cast<uint8_t> ((value >> 7) & 0x7F)}};
}

Cue pressure (int sample, int value, int channel = 1)
{
    return {sample, {static_cast<uint8_t> (0xD0 | (channel - 1)), static_cast<uint8_t> (value)}};
}

Cue polyPressure (int sample, int key, int value, int channel = 1)
{
    return {sample,
            {static_cast<uint8_t> (0xA0 | (channel - 1)), static_cast<uint8_t> (key), static_cast<uint8_t> (value)}};
}

Cue set (int sample, const char* parameter, float value)
{
    return {sample, {}, parameter, value};
}

struct Piece
{
    const char* name;
    int sound; // factory sound
    std::vector<std::pair<const char*, float>> settings;
    std::vector<Cue> cues; // in time order
    int length;            // samples
};

std::vector<Cue> burst (int from, int key, int count, int gap)
{
    std::vector<Cue> cues;
    for (int i = 0; i < count; ++i)
        cues.push_back (on (from + i * gap, key, 60 + 5 * i));
    return cues;
}

template<typename... Lists>
std::vector<Cue> join (Lists&&... lists)
{
    std::vector<Cue> all;
    (all.insert (all.end(), lists.begin(), lists.end()), ...);
    return all;
}

const std::vector<Piece>& pieces()
{
    static const std::vector<Piece> list{
        // Notes on a mono nylon set: overlaps, sustain pedal, bends, vibrato, pressure, a retrigger, a
        // second channel, then the strum, pick and stop key switches over the chord of the chord controls.
        {"NotesNylon",
         0,
         {{"root", 7.0f}},
         {on (0, 52, 90),         on (2400, 59, 70),      on (4800, 64, 110),           cc (9600, 64, 127),
          off (12000, 52),        off (12000, 59),        on (14400, 67, 40),           bend (16000, 12000),
          cc (20000, 1, 80),      pressure (22000, 60),   bend (24000, 8192),           cc (28800, 64, 0),
          on (30000, 45, 127, 2), on (33000, 45, 100, 2), polyPressure (36000, 67, 90), off (40000, 64),
          off (40000, 67),        off (41000, 45, 2),     on (43000, 24, 100),          on (60000, 26, 80),
          on (70000, 28, 110),    on (90000, 29, 100)},
         100000},
        // Chord keys strummed on a stereo steel set: smooth chord changes over a held key, an up-strum
        // switch, a mid-piece stroke change to up, and the mod wheel and expression.
        {"ChordStrumSteel",
         1,
         {{"legato", 1.0f}, {"stroke", 0.0f}},
         {on (0, 48, 100), off (20000, 48), on (24000, 55, 90), on (40000, 57, 120), off (41000, 55),
          on (50000, 26, 100), cc (55000, 11, 90), set (60000, "stroke", 1.0f), on (60160, 50, 70), off (60200, 57),
          cc (64000, 1, 100), bend (66000, 4000), off (80000, 50), bend (82000, 8192), on (84000, 52, 127),
          off (98000, 52)},
         110000},
        // Picked chords with heavy palm damping, a stop key while picking, then a burst of strums that
        // makes the engine steal its oldest voices, and All Notes Off.
        {"ChordPickMuted",
         4,
         {{"stroke", 2.0f}, {"tempo", 132.0f}, {"division", 2.0f}},
         join (std::vector<Cue>{on (0, 53, 100), off (30000, 53), on (32000, 28, 90), on (45000, 29, 100),
                                on (47000, 57, 110), set (60000, "palm", 20.0f), on (62000, 60, 80), off (62100, 57)},
               burst (70000, 24, 14, 60), std::vector<Cue>{cc (90000, 123, 0), off (92000, 60)}),
         100000},
        // Automatic picking over chord keys: a legato change keeps the grid, a key-up halts it, a new key
        // starts it again; aftertouch on the held key and a pattern change on the way.
        {"AutoPickDreamscape",
         8,
         {{"arp", 1.0f}, {"pattern", 2.0f}, {"division", 2.0f}, {"tempo", 112.0f}, {"legato", 1.0f}},
         {on (0, 52, 100), on (30000, 57, 90), off (31000, 52), polyPressure (36000, 57, 100),
          set (50000, "pattern", 3.0f), off (70000, 57), on (80000, 60, 110), cc (84000, 1, 60), off (104000, 60)},
         118000},
        // Chord keys without smooth changes and with the strings left ringing, through the drive: every
        // change restrums, sustain and bend, and All Sound Off at the end.
        {"RingBluesDrive",
         9,
         {{"legato", 0.0f}, {"ring", 1.0f}, {"stroke", 1.0f}},
         {on (0, 50, 110), on (16000, 55, 100), off (17000, 50), cc (20000, 64, 127), bend (24000, 14000),
          off (30000, 55), on (34000, 50, 60), bend (40000, 8192), cc (50000, 64, 0), off (52000, 50),
          on (60000, 57, 127), cc (80000, 120, 0)},
         90000},
        // Notes played with a pick on nylon, light palm damping, vibrato through pressure and a wide bend.
        {"NylonLeadPalm",
         10,
         {{"palm", 30.0f}},
         {on (0, 64, 100), on (6000, 67, 80), off (6100, 64), pressure (8000, 100), on (14000, 69, 127),
          off (14050, 67), bend (16000, 16383), bend (26000, 8192), pressure (28000, 0), on (30000, 72, 50),
          off (30040, 69), off (50000, 72), on (52000, 40, 90), on (52000, 47, 90), on (52000, 52, 90), off (70000, 40),
          off (70000, 47), off (70000, 52)},
         84000},
    };
    return list;
}

uint64_t fnv (uint64_t hash, const float* values, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        uint32_t bits;
        std::memcpy (&bits, values + i, sizeof (bits));
        for (int b = 0; b < 4; ++b)
        {
            hash ^= (bits >> (8 * b)) & 0xFFu;
            hash *= 0x100000001B3ull;
        }
    }
    return hash;
}

struct Render
{
    std::vector<float> left, right;

    uint64_t checksum() const noexcept
    {
        auto hash = fnv (0xCBF29CE484222325ull, left.data(), static_cast<int> (left.size()));
        return fnv (hash, right.data(), static_cast<int> (right.size()));
    }

    float peak() const noexcept
    {
        float p = 0.0f;
        for (size_t i = 0; i < left.size(); ++i)
            p = std::max (p, std::max (std::abs (left[i]), std::abs (right[i])));
        return p;
    }
};

struct Takes
{
    Render dry, wet;
    voicekernel::Level kernel = voicekernel::Level::scalar; // the voice kernel both engines used
};

/** Plays a piece through a processor set to its sound (wet) and through an engine alone that reads the
    processor's performance parameters and sample set block by block (dry). */
Takes play (const Piece& piece, voicekernel::Level kernel)
{
    Takes takes;
    CorvellaProcessor processor;
    processor.applyFactorySound (piece.sound);
    for (const auto& [id, value] : piece.settings)
        processor.setParameterFromUi (id, value);
    processor.getEngine().setKernelLevel (kernel);
    takes.kernel = processor.getEngine().getKernelLevel();
    processor.prepareToPlay (rate, blockSize);
    if (!processor.getSampleLibrary().waitUntilLoaded (60000))
        return takes;

    GuitarEngine engine (processor.getChordLibrary());
    engine.setKernelLevel (kernel);
    engine.prepare (rate);

    for (auto* take : {&takes.dry, &takes.wet})
    {
        take->left.assign (static_cast<size_t> (piece.length), 0.0f);
        take->right.assign (static_cast<size_t> (piece.length), 0.0f);
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    size_t next = 0;
    for (int start = 0; start < piece.length; start += blockSize)
    {
        const int n = std::min (blockSize, piece.length - start);
        juce::MidiBuffer midi;
        std::vector<const Cue*> blockMidi;
        for (; next < piece.cues.size() && piece.cues[next].sample < start + n; ++next)
        {
            const auto& cue = piece.cues[next];
            if (cue.midi.empty())
            {
                processor.setParameterFromUi (cue.parameter, cue.value);
                continue;
            }
            midi.addEvent (cue.midi.data(), static_cast<int> (cue.midi.size()), cue.sample - start);
            blockMidi.push_back (&cue);
        }

        buffer.setSize (2, n, false, false, true);
        processor.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, takes.wet.left.data() + start);
        std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + n, takes.wet.right.data() + start);

        // The engine alone, as the processor drives it: parameters per block, each stretch between two
        // messages in one call.
        juce::ScopedNoDenormals noDenormals;
        const auto snapshot = processor.readPerformanceSnapshot();
        engine.setParameters (snapshot);
        engine.setSampleSet (processor.getSampleLibrary().getSampleSet (snapshot.guitar));
        int done = 0;
        for (const auto* cue : blockMidi)
        {
            const int at = cue->sample - start;
            engine.renderSamples (takes.dry.left.data() + start + done, takes.dry.right.data() + start + done,
                                  at - done);
            done = at;
            engine.handleMidi (cue->midi.data(), static_cast<int> (cue->midi.size()));
        }
        engine.renderSamples (takes.dry.left.data() + start + done, takes.dry.right.data() + start + done, n - done);
    }
    processor.releaseResources();
    return takes;
}

juce::File checksumFile()
{
    return juce::File (CORVELLA_GOLDEN_CHECKSUMS);
}

/** name -> {dry, wet} from the checksum file. */
std::map<std::string, std::pair<uint64_t, uint64_t>> readChecksums()
{
    std::map<std::string, std::pair<uint64_t, uint64_t>> sums;
    juce::StringArray lines;
    lines.addLines (checksumFile().loadFileAsString());
    for (const auto& line : lines)
    {
        const auto fields = juce::StringArray::fromTokens (line.trim(), " ", "");
        if (fields.size() != 3 || line.startsWith ("#"))
            continue;
        sums[fields[0].toStdString()] = {std::strtoull (fields[1].toRawUTF8(), nullptr, 16),
                                         std::strtoull (fields[2].toRawUTF8(), nullptr, 16)};
    }
    return sums;
}

std::string hex (uint64_t value)
{
    char text[17];
    std::snprintf (text, sizeof (text), "%016llx", static_cast<unsigned long long> (value));
    return text;
}

class GoldenRender : public ::testing::TestWithParam<size_t>
{
};

TEST_P (GoldenRender, MatchesTheReferenceChecksums)
{
    const auto& piece = pieces()[GetParam()];
    const auto sums = readChecksums();
    const auto expected = sums.find (piece.name);
    ASSERT_NE (expected, sums.end()) << piece.name << " has no line in " << checksumFile().getFullPathName();

    using voicekernel::Level;
    for (const auto level : {Level::scalar, Level::sse2, Level::avx2})
    {
        SCOPED_TRACE (voicekernel::levelName (level));
        const auto takes = play (piece, level);
        if (takes.kernel != level)
            continue; // not in this build or on this processor
        ASSERT_FALSE (takes.wet.left.empty()) << "the fixture samples did not load";
        // A piece that falls silent or clips would make a poor reference.
        EXPECT_GT (takes.dry.peak(), 0.05f);
        EXPECT_GT (takes.wet.peak(), 0.05f);
        EXPECT_EQ (hex (takes.dry.checksum()), hex (expected->second.first)) << "dry render of " << piece.name;
        EXPECT_EQ (hex (takes.wet.checksum()), hex (expected->second.second)) << "wet render of " << piece.name;
    }
}

INSTANTIATE_TEST_SUITE_P (Pieces, GoldenRender, ::testing::Range<size_t> (0, pieces().size()),
                          [] (const ::testing::TestParamInfo<size_t>& row)
                          { return std::string (pieces()[row.param].name); });

/** Rewrites the checksum file from fresh renders; with CORVELLA_GOLDEN_DUMP set to a folder, also prints
    how far each render moved from the one dumped there last time, then dumps the new one. */
int updateChecksums()
{
    const auto* dumpFolder = std::getenv ("CORVELLA_GOLDEN_DUMP");
    juce::String text =
        "# Golden render checksums (FNV-1a 64 of the float samples, left then right): piece, dry, wet.\n"
        "# Written by CORVELLA_GOLDEN_UPDATE=1 corvella_golden_tests.\n";
    for (const auto& piece : pieces())
    {
        const auto takes = play (piece, voicekernel::Level::scalar);
        if (takes.wet.left.empty())
        {
            std::fprintf (stderr, "the fixture samples did not load\n");
            return 1;
        }
        text << piece.name << " " << hex (takes.dry.checksum()) << " " << hex (takes.wet.checksum()) << "\n";
        if (dumpFolder == nullptr)
            continue;
        for (const auto& [suffix, render] : {std::pair{"dry", &takes.dry}, std::pair{"wet", &takes.wet}})
        {
            std::vector<float> interleaved;
            for (size_t i = 0; i < render->left.size(); ++i)
                interleaved.insert (interleaved.end(), {render->left[i], render->right[i]});
            const auto file = juce::File (dumpFolder).getChildFile (juce::String (piece.name) + "-" + suffix + ".f32");
            juce::MemoryBlock old;
            if (file.loadFileAsData (old) && old.getSize() == interleaved.size() * sizeof (float))
            {
                const auto* before = static_cast<const float*> (old.getData());
                double largest = 0.0;
                for (size_t i = 0; i < interleaved.size(); ++i)
                    largest = std::max (largest, std::abs (static_cast<double> (interleaved[i]) - before[i]));
                std::printf ("%-20s %s: largest change %.1f dB below full scale (peak %.1f dBFS)\n", piece.name, suffix,
                             -20.0 * std::log10 (std::max (largest, 1.0e-30)), 20.0 * std::log10 (render->peak()));
            }
            file.getParentDirectory().createDirectory();
            file.replaceWithData (interleaved.data(), interleaved.size() * sizeof (float));
        }
    }
    if (!checksumFile().replaceWithText (text))
        return 1;
    std::printf ("%s", text.toRawUTF8());
    return 0;
}
} // namespace
} // namespace corvella::test

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);

    // Nylon mono with its onset at frame 0, steel stereo with a lead-in: both direct 24-bit reads.
    corvella::testing::TemporaryFolder samples;
    if (!GTEST_FLAG_GET (list_tests))
    {
        corvella::testing::SampleFolderOptions nylon;
        nylon.seconds = 0.6;
        corvella::testing::writeGuitarFolder (samples.get(), 0, nylon);
        auto steel = nylon;
        steel.channels = 2;
        steel.leadInFrames = 240;
        corvella::testing::writeGuitarFolder (samples.get(), 1, steel);
        ::setenv ("KALVO_CORVELLA_SAMPLES", samples.get().getFullPathName().toRawUTF8(), 1);
    }
    if (std::getenv ("CORVELLA_GOLDEN_UPDATE") != nullptr)
        return corvella::test::updateChecksums();
    return RUN_ALL_TESTS();
}
