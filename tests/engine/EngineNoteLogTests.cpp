// The note log's offsets: the sample at which a string stopped sounding, whatever block size the host
// renders in, checked against the rendered voice itself.

#include "EngineTestKit.h"
#include "engine/NoteLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

using namespace corvella;
using namespace corvella::enginetest;

namespace
{
constexpr int key = 45; // the open A string

struct EndCase
{
    const char* name;
    float palm;
    float releaseMs; // 0: the key is held
    double seconds;  // length of the recording (a steady level)
    int frames;      // samples rendered
    NoteEnd expected;
};

/** The note played at sample 0 (and let go at sample 8192 when the case releases it), rendered in blocks
    of `block` samples with the note log on. */
struct LoggedTake
{
    std::vector<float> left;
    std::vector<NoteLogEntry> entries;
};

LoggedTake renderLogged (const GuitarSampleSet& set, const EndCase& c, float palm, bool release, int block)
{
    Rig rig (&set);
    rig.snapshot.palm = palm;
    if (c.releaseMs > 0.0f)
        rig.snapshot.releaseMs = c.releaseMs;
    rig.apply();
    auto log = std::make_unique<NoteLog>();
    log->setEnabled (true);
    rig.engine.setNoteLog (log.get());

    constexpr int releaseAt = 8192; // a whole number of blocks at every size tried
    LoggedTake take;
    take.left.resize (static_cast<size_t> (c.frames));
    std::vector<float> right (take.left.size());
    rig.engine.handleMidi (noteOn (key, 100));
    for (int done = 0; done < c.frames;)
    {
        if (release && done == releaseAt)
            rig.engine.handleMidi (noteOff (key));
        const int n = std::min ({block, c.frames - done, done < releaseAt ? releaseAt - done : block});
        rig.engine.renderSamples (take.left.data() + done, right.data() + done, n);
        done += n;
    }
    NoteLogEntry entry;
    while (log->read (&entry, 1) == 1)
        take.entries.push_back (entry);
    return take;
}

/** The first sample from which the signal stays below level to the end of the take. */
int64_t staysBelowFrom (const std::vector<float>& x, float level)
{
    auto i = static_cast<int64_t> (x.size());
    while (i > 0 && std::abs (x[static_cast<size_t> (i - 1)]) < level)
        --i;
    return i;
}

class EngineNoteLogEnd : public ::testing::TestWithParam<EndCase>
{
};

TEST_P (EngineNoteLogEnd, OffsetIsTheSampleTheVoiceFellSilent)
{
    const auto& c = GetParam();
    GuitarSampleSet set;
    for (int layer = 0; layer < 3; ++layer)
        set.add (makeSample (constant (0.2f), static_cast<int> (c.seconds * rate)), 1, layer, key);

    // The voice's own level, undamped and held: what -60 dB is counted from.
    const auto steady = renderLogged (set, c, 0.0f, false, 512);
    const float peak = *std::max_element (steady.left.begin(), steady.left.end());
    ASSERT_GT (peak, 0.05f);

    for (const int block : {32, 512, 8192})
    {
        SCOPED_TRACE ("block " + std::to_string (block));
        const auto take = renderLogged (set, c, c.palm, c.releaseMs > 0.0f, block);
        const int64_t silent = staysBelowFrom (take.left, peak * noteLogSilenceLevel);
        ASSERT_LT (silent, static_cast<int64_t> (take.left.size())) << "the take must outlast the note";

        ASSERT_EQ (take.entries.size(), 2u);
        const auto& onset = take.entries[0];
        const auto& offset = take.entries[1];
        EXPECT_EQ (onset.kind, NoteLogEntry::onset);
        EXPECT_EQ (onset.clock, 0);
        EXPECT_EQ (offset.kind, NoteLogEntry::offset);
        EXPECT_EQ (offset.voice, onset.voice);
        EXPECT_EQ (offset.end, static_cast<int32_t> (c.expected));
        EXPECT_NEAR (static_cast<double> (offset.clock), static_cast<double> (silent), 2.0);
    }
}

INSTANTIATE_TEST_SUITE_P (Ends, EngineNoteLogEnd,
                          ::testing::Values (EndCase{"FullPalmDamping", 1.0f, 0.0f, 2.0, 48000, NoteEnd::faded},
                                             EndCase{"LightPalmDamping", 0.6f, 0.0f, 3.0, 96000, NoteEnd::faded},
                                             EndCase{"Release", 0.0f, 40.0f, 2.0, 24000, NoteEnd::faded},
                                             EndCase{"ShortestRelease", 0.0f, 20.0f, 2.0, 24000, NoteEnd::faded},
                                             EndCase{"DampedThenReleased", 0.6f, 300.0f, 3.0, 48000, NoteEnd::faded},
                                             EndCase{"RecordingRunsOut", 0.0f, 0.0f, 0.3 + 13.0 / 48000.0, 24000,
                                                     NoteEnd::finished}),
                          [] (const auto& row) { return std::string (row.param.name); });
} // namespace
