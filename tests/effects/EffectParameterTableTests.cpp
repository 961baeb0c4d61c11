/*
 * Checks that the effects parameter table agrees with itself, with the default snapshot and with
 * the wider parameter table. The first test walks the rows for numbering, ranges, grouping and
 * unique ids, and the second probes the per-effect lookups inside and outside their range. The
 * last two compare rows with the snapshot's values and with the host's parameter order. The tests
 * share no state, so they can run in any order.
 */
#include "effects/EffectParameterTable.h"
#include "effects/EffectSnapshot.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace corvella;

TEST (EffectsParameterTable, RowsAreConsistent)
{
    const auto& rows = effect_params::table();
    std::set<std::string> ids;
    // Starting at 0 makes the comparison below reject a negative effect in the first row too.
    int previousEffect = 0;
    for (size_t r = 0; r < rows.size(); ++r)
    {
        const auto& info = rows[r];
        SCOPED_TRACE (info.id);
        EXPECT_EQ (info.row, static_cast<int> (r));
        EXPECT_GE (info.effect, previousEffect); // grouped by effect, in effect order
        previousEffect = info.effect;
        EXPECT_LE (info.minimum, info.defaultValue);
        EXPECT_LE (info.defaultValue, info.maximum);
        EXPECT_GT (info.skew, 0.0f);
        // insert() reports false for an id already in the set, so a duplicate fails here.
        EXPECT_TRUE (ids.insert (info.id).second);
        EXPECT_EQ (effect_params::rowForId (info.id), info.row);
    }
    EXPECT_EQ (previousEffect, effect_params::numEffects - 1);
    EXPECT_EQ (effect_params::rowForId ("nope"), -1);
    EXPECT_EQ (effect_params::rowForId (""), -1);
}

TEST (EffectsParameterTable, EffectLookupsAndChoices)
{
    EXPECT_STREQ (effect_params::effectName (0), "Tone");
    EXPECT_STREQ (effect_params::effectName (6), "Output");
    EXPECT_STREQ (effect_params::enableSwitchId (6), "limiterOn");
    EXPECT_STREQ (effect_params::characterParameterId (4), "delaySync");
    EXPECT_STREQ (effect_params::characterParameterId (1), "");
    // Valid effects run from 0 to 6, so -1 and 7 probe both edges; each lookup must answer with an
    // empty value.
    for (int bad : {-1, 7, 1000})
    {
        EXPECT_STREQ (effect_params::effectName (bad), "");
        EXPECT_STREQ (effect_params::enableSwitchId (bad), "");
        EXPECT_STREQ (effect_params::characterParameterId (bad), "");
        EXPECT_TRUE (effect_params::characterChoices (bad).isEmpty());
    }
    EXPECT_EQ (effect_params::characterChoices (2)[1], "Overdrive");
    EXPECT_EQ (effect_params::characterChoices (4).size(), 7);
    EXPECT_EQ (effect_params::characterChoices (4)[3], "1/8 dotted");
    EXPECT_EQ (effect_params::characterChoices (5)[2], "Plate");
    EXPECT_TRUE (effect_params::characterChoices (0).isEmpty());
}

TEST (EffectsParameterTable, DefaultSnapshotHoldsDefaults)
{
    const EffectSnapshot s;
    EXPECT_FLOAT_EQ (s.values[effect_params::rowOf<params::ceiling>], -0.7f);
    EXPECT_FLOAT_EQ (s.values[effect_params::rowOf<params::reverb>], 16.0f);
    for (bool on : s.enabled)
        EXPECT_TRUE (on);
    EXPECT_EQ (s.driveType + s.modType + s.reverbType + s.delaySync, 0);
    EXPECT_DOUBLE_EQ (s.tempo, 100.0);
}

TEST (EffectsParameterTable, RowsFollowTheParameterTableOrder)
{
    const auto& rows = effect_params::table();
    for (int p = 0; p < params::count; ++p)
    {
        const auto& r = params::row (static_cast<params::Index> (p));
        // A negative effectRow marks a parameter with no row in the effects table.
        if (r.effectRow < 0)
            continue;
        SCOPED_TRACE (r.id);
        // This has to be an ASSERT, because the value indexes rows on the next line.
        ASSERT_LT (r.effectRow, effect_params::numRows);
        EXPECT_STREQ (rows[static_cast<size_t> (r.effectRow)].id, r.id);
    }

    // Within an effect, controls keep host order unless placed ahead of another one.
    for (size_t n = 1; n < rows.size(); ++n)
    {
        // The first row of a group has no predecessor inside its own effect to be compared with.
        if (rows[n].effect != rows[n - 1].effect)
            continue;
        SCOPED_TRACE (rows[n].id);
        const auto here = params::instrumentTable().find (rows[n].id);
        const auto previous = params::instrumentTable().find (rows[n - 1].id);
        // shownBefore holds the index of the parameter this one is placed ahead of, negative if
        // there is none. A row that has one must sit directly above that parameter.
        const auto placedAhead = params::instrumentTable()[static_cast<size_t> (here)].shownBefore;
        if (placedAhead >= 0)
            EXPECT_STREQ (rows[n + 1].id, params::id (static_cast<params::Index> (placedAhead)));
        else
            EXPECT_GT (here, previous);
    }

    const char* reverbCard[]{"reverb", "reverbDecay", "preDelay", "room", "damping"};
    for (int k = 0; k < 5; ++k)
        EXPECT_STREQ (rows[static_cast<size_t> (effect_params::rowOf<params::reverb> + k)].id, reverbCard[k]);
    EXPECT_EQ (effect_params::rowOf<params::tone>, 0);
    EXPECT_EQ (effect_params::rowOf<params::limitRelease>, effect_params::numRows - 1);
}
