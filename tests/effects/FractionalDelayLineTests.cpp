/*
 * Checks FractionalDelayLine with small ramps of whole numbers, so that each expected value can be
 * worked out by hand. A value read back tells which write it came from, and a fraction shows the
 * blend of two neighbours. The tests cover the limits of the delay, wrapping, lines too short for
 * those limits, and the two ways of dropping old content, clear and forget.
 */
#include "effects/FractionalDelayLine.h"

#include <gtest/gtest.h>

using corvella::FractionalDelayLine;

namespace
{
// A 10-sample line holding 1, 2, ... 8 (8 written last, write position 8).
FractionalDelayLine rampLine()
{
    FractionalDelayLine line;
    line.setSize (10);
    for (int i = 1; i <= 8; ++i)
        line.write (static_cast<float> (i));
    return line;
}

struct ReadCase
{
    const char* name;
    float delay;
    float expected;
};

class EffectsDelayLineRead : public testing::TestWithParam<ReadCase>
{
};

TEST_P (EffectsDelayLineRead, ReadsInterpolatedPastSamples)
{
    const auto line = rampLine();
    // A fractional delay blends its two neighbours linearly: 2.5 lies midway between 7 (two back)
    // and 6 (three back), giving 6.5, and 1.25 gives 8 - 0.25 * (8 - 7) = 7.75.
    EXPECT_FLOAT_EQ (line.read (GetParam().delay), GetParam().expected) << GetParam().name;
}

// Tests are named by index because the case names contain spaces, which GoogleTest does not accept
// in a test name; the readable name appears in the failure message instead.
INSTANTIATE_TEST_SUITE_P (
    Cases, EffectsDelayLineRead,
    testing::Values (ReadCase{"one sample back is the previous write", 1.0f, 8.0f}, ReadCase{"whole delay", 3.0f, 6.0f},
                     ReadCase{"halfway between samples", 2.5f, 6.5f}, ReadCase{"quarter", 1.25f, 7.75f},
                     ReadCase{"below one is held at one", 0.2f, 8.0f}, ReadCase{"zero is held at one", 0.0f, 8.0f},
                     ReadCase{"NaN is held at one", std::nanf (""), 8.0f}, ReadCase{"longest is N - 2", 8.0f, 1.0f},
                     ReadCase{"beyond N - 2 is held there", 50.0f, 1.0f}),
    [] (const auto& row) { return std::to_string (row.index); });

TEST (EffectsDelayLine, WrapsAroundTheBuffer)
{
    FractionalDelayLine line;
    line.setSize (4);
    for (int i = 1; i <= 7; ++i)
        line.write (static_cast<float> (i)); // holds 5 6 7 4, position 3
    // With four slots the longest delay is N - 2 = 2, so these reads span the whole allowed range.
    EXPECT_FLOAT_EQ (line.read (1.0f), 7.0f);
    EXPECT_FLOAT_EQ (line.read (2.0f), 6.0f);
    EXPECT_FLOAT_EQ (line.read (1.5f), 6.5f);
    EXPECT_EQ (line.getWritePosition(), 3);
}

TEST (EffectsDelayLine, EmptyLineReadsSilence)
{
    FractionalDelayLine line;
    line.setSize (0);
    line.write (1.0f);
    // With no slots there is nothing to wrap around, so write and advance must leave the line as
    // it is.
    line.advance (5);
    EXPECT_EQ (line.read (1.0f), 0.0f);
    EXPECT_EQ (line.getSize(), 0);
}

TEST (EffectsDelayLine, TinyLinesStayInsideTheirBuffer)
{
    // For these sizes N - 2 is -1, 0 and 1, so the usual limits cross or meet. No exact value is
    // expected, only one between silence and the latest write.
    for (int size : {1, 2, 3})
    {
        FractionalDelayLine line;
        line.setSize (size);
        for (int i = 1; i <= 5; ++i)
        {
            line.write (static_cast<float> (i));
            for (float delay : {0.0f, 1.0f, 1.5f, 2.0f, 100.0f})
            {
                const float v = line.read (delay);
                EXPECT_TRUE (v >= 0.0f && v <= static_cast<float> (i)) << size << " " << delay;
            }
            EXPECT_LE (line.readWhole (50), static_cast<float> (i));
        }
    }
}

TEST (EffectsDelayLine, ClearAndAdvanceKeepTime)
{
    auto line = rampLine();
    line.clear();
    EXPECT_EQ (line.getWritePosition(), 0);
    EXPECT_EQ (line.read (3.0f), 0.0f);
    line.advance (23);
    // Clearing set the position to 0, and 23 steps round ten slots end at 23 - 2 * 10 = 3.
    EXPECT_EQ (line.getWritePosition(), 3);
    line.write (2.0f);
    EXPECT_FLOAT_EQ (line.read (1.0f), 2.0f);
}
} // namespace

TEST (EffectsDelayLine, WhatWasWrittenBeforeForgetReadsAsSilenceUntilWrittenOver)
{
    // A full line of ones, forgotten, then three new samples: only those three read back, at whole and
    // fractional delays, and the fraction that straddles the old content blends with silence.
    FractionalDelayLine line;
    // The 200 writes below go round the 64 slots more than three times, so old content fills every
    // slot before it is forgotten.
    line.setSize (64);
    for (int i = 0; i < 200; ++i)
        line.write (1.0f);
    line.forget();
    EXPECT_EQ (line.read (1.0f), 0.0f);
    EXPECT_EQ (line.readWhole (1), 0.0f);
    EXPECT_EQ (line.readWhole (0), 0.0f);
    for (float v : {2.0f, 3.0f, 4.0f})
        line.write (v);
    EXPECT_EQ (line.read (1.0f), 4.0f);
    EXPECT_EQ (line.read (3.0f), 2.0f);
    EXPECT_EQ (line.readWhole (2), 3.0f);
    // Four back is one sample older than the first write since forget, so it reads as silence, not
    // as the old 1.
    EXPECT_EQ (line.read (4.0f), 0.0f);
    EXPECT_EQ (line.readWhole (40), 0.0f);
    EXPECT_FLOAT_EQ (line.read (3.5f), 1.0f); // halfway between 2 and silence
    EXPECT_FLOAT_EQ (line.read (1.25f), 3.75f);
    // Once written all the way round, every delay reads what was written.
    for (int i = 0; i < 64; ++i)
        line.write (5.0f);
    // 62 is N - 2, the longest delay for 64 slots.
    EXPECT_EQ (line.read (62.0f), 5.0f);
    EXPECT_EQ (line.readWhole (0), 5.0f);
}
