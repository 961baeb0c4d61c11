#include "effects/ParameterPlane.h"

#include "tests/effects/EffectsTestSupport.h"

#include <gtest/gtest.h>

using namespace corvella;
using namespace corvella::effects_test;

namespace
{
constexpr double rate = 48000.0;
constexpr int mixRow = rowOf<params::reverb>;      // a plain row, read as it is
constexpr int gainRow = rowOf<params::driveLevel>; // a row the stages read mapped to a gain
} // namespace

TEST (EffectsParameterPlane, RowsStayRightThroughChunksOfEveryLengthAndNewTargets)
{
    // Chunks that shrink and grow around settled stretches, with new targets in between: every row must read
    // exactly what a smoother stepped sample by sample gives, never a stale or unfilled value.
    EffectSnapshot s;
    s.values[static_cast<size_t> (mixRow)] = 30.0f;
    s.values[static_cast<size_t> (gainRow)] = -6.0f;
    ParameterPlane plane;
    plane.prepare (rate, 512, s);

    juce::SmoothedValue<float> mix, gain;
    mix.reset (static_cast<int> (std::floor (rate * 0.04)));
    gain.reset (static_cast<int> (std::floor (rate * 0.04)));
    mix.setCurrentAndTargetValue (30.0f);
    gain.setCurrentAndTargetValue (-6.0f);

    struct Step
    {
        int chunk;
        float newMix, newGain; // NaN: unchanged
    };
    const float same = std::numeric_limits<float>::quiet_NaN();
    const Step steps[] = {{32, same, same},  {32, same, same},  {512, same, same}, {16, same, same},
                          {64, 70.0f, same}, {32, same, same},  {511, same, same}, {1, same, same},
                          {300, same, same}, {512, same, same}, {8, same, 12.0f},  {512, same, same},
                          {512, same, same}, {2, 5.0f, -20.0f}, {400, same, same}, {400, same, same}};
    int position = 0;
    for (const auto& step : steps)
    {
        SCOPED_TRACE ("chunk of " + std::to_string (step.chunk) + " at sample " + std::to_string (position));
        if (!std::isnan (step.newMix) || !std::isnan (step.newGain))
        {
            if (!std::isnan (step.newMix))
                s.values[static_cast<size_t> (mixRow)] = step.newMix;
            if (!std::isnan (step.newGain))
                s.values[static_cast<size_t> (gainRow)] = step.newGain;
            plane.setTargets (s);
            mix.setTargetValue (s.values[static_cast<size_t> (mixRow)]);
            gain.setTargetValue (s.values[static_cast<size_t> (gainRow)]);
        }
        plane.fill (step.chunk);
        const float* mixes = plane.row (mixRow);
        const float* gains = plane.row (gainRow);
        for (int i = 0; i < step.chunk; ++i)
        {
            ASSERT_EQ (mixes[i], mix.getNextValue()) << i;
            const float g = gain.getNextValue();
            ASSERT_EQ (gains[i], ParameterPlane::mapRow (gainRow, g, rate)) << i;
        }
        position += step.chunk;
    }
}
