/*
 * Checks the static parameter tables against each other without building a processor. The named
 * index constants must lead to their own IDs, the instrument table must record which state schema
 * introduced each row, and the effect table must repeat the matching instrument rows value for
 * value. Lookups are tried in both directions, from index to ID and from ID to row, along with a
 * few inputs that have no answer. Adding a parameter means updating these lists as well as the
 * tables.
 */
#include "effects/EffectParameterTable.h"
#include "params/ParameterTable.h"
#include "tests/plugin/ExpectedParameters.h"

#include <gtest/gtest.h>

#include <set>

namespace corvella::test
{
namespace
{
// Builds the constant and its spelling from one token, so the pair cannot disagree through a
// typing slip. The macro is undefined again right after the list.
#define CORVELLA_NAMED(name)                                                                                           \
    {                                                                                                                  \
        params::name, #name                                                                                            \
    }

/** Every named constant with the ID it must stand for: code that writes params::capo means the capo. */
const std::pair<params::Index, const char*> namedConstants[]{
    CORVELLA_NAMED (mode),        CORVELLA_NAMED (style),         CORVELLA_NAMED (midiMode),
    CORVELLA_NAMED (root),        CORVELLA_NAMED (quality),       CORVELLA_NAMED (voicing),
    CORVELLA_NAMED (bass),        CORVELLA_NAMED (velocity),      CORVELLA_NAMED (strum),
    CORVELLA_NAMED (human),       CORVELLA_NAMED (palm),          CORVELLA_NAMED (release),
    CORVELLA_NAMED (tempo),       CORVELLA_NAMED (ring),          CORVELLA_NAMED (arp),
    CORVELLA_NAMED (pattern),     CORVELLA_NAMED (division),      CORVELLA_NAMED (tone),
    CORVELLA_NAMED (body),        CORVELLA_NAMED (chorus),        CORVELLA_NAMED (compress),
    CORVELLA_NAMED (delay),       CORVELLA_NAMED (delayTime),     CORVELLA_NAMED (feedback),
    CORVELLA_NAMED (delaySync),   CORVELLA_NAMED (reverb),        CORVELLA_NAMED (room),
    CORVELLA_NAMED (output),      CORVELLA_NAMED (stroke),        CORVELLA_NAMED (legato),
    CORVELLA_NAMED (air),         CORVELLA_NAMED (lowCut),        CORVELLA_NAMED (bodyFreq),
    CORVELLA_NAMED (toneMix),     CORVELLA_NAMED (compThreshold), CORVELLA_NAMED (compRatio),
    CORVELLA_NAMED (compAttack),  CORVELLA_NAMED (compRelease),   CORVELLA_NAMED (compMakeup),
    CORVELLA_NAMED (driveMix),    CORVELLA_NAMED (driveGain),     CORVELLA_NAMED (driveTone),
    CORVELLA_NAMED (driveBias),   CORVELLA_NAMED (cabinet),       CORVELLA_NAMED (driveLevel),
    CORVELLA_NAMED (modRate),     CORVELLA_NAMED (modDepth),      CORVELLA_NAMED (modCentre),
    CORVELLA_NAMED (modFeedback), CORVELLA_NAMED (modWidth),      CORVELLA_NAMED (crossfeed),
    CORVELLA_NAMED (delayLow),    CORVELLA_NAMED (delayHigh),     CORVELLA_NAMED (delayColour),
    CORVELLA_NAMED (delayWidth),  CORVELLA_NAMED (reverbDecay),   CORVELLA_NAMED (preDelay),
    CORVELLA_NAMED (damping),     CORVELLA_NAMED (reverbWidth),   CORVELLA_NAMED (reverbLow),
    CORVELLA_NAMED (reverbHigh),  CORVELLA_NAMED (pan),           CORVELLA_NAMED (width),
    CORVELLA_NAMED (fxMix),       CORVELLA_NAMED (ceiling),       CORVELLA_NAMED (limitRelease),
    CORVELLA_NAMED (toneOn),      CORVELLA_NAMED (compOn),        CORVELLA_NAMED (driveOn),
    CORVELLA_NAMED (modOn),       CORVELLA_NAMED (delayOn),       CORVELLA_NAMED (reverbOn),
    CORVELLA_NAMED (limiterOn),   CORVELLA_NAMED (driveType),     CORVELLA_NAMED (modType),
    CORVELLA_NAMED (reverbType),  CORVELLA_NAMED (tuneLowE),      CORVELLA_NAMED (stringLowE),
    CORVELLA_NAMED (tuneA),       CORVELLA_NAMED (stringA),       CORVELLA_NAMED (tuneD),
    CORVELLA_NAMED (stringD),     CORVELLA_NAMED (tuneG),         CORVELLA_NAMED (stringG),
    CORVELLA_NAMED (tuneB),       CORVELLA_NAMED (stringB),       CORVELLA_NAMED (tuneHighE),
    CORVELLA_NAMED (stringHighE), CORVELLA_NAMED (capo),
};
#undef CORVELLA_NAMED
} // namespace

TEST (PluginParameterTable, NamedConstantsStandForTheirIds)
{
    // Makes a new parameter fail here until it is added to the list above.
    ASSERT_EQ (std::size (namedConstants), expectedParameters.size());
    for (const auto& [index, name] : namedConstants)
        EXPECT_STREQ (params::id (index), name);

    // Strings are numbered from low E at 0 to high E at 5. The tuning and chord string IDs are
    // checked separately, so a helper that returned the other family's index would fail.
    const char* tunings[]{"tuneLowE", "tuneA", "tuneD", "tuneG", "tuneB", "tuneHighE"};
    const char* chordStrings[]{"stringLowE", "stringA", "stringD", "stringG", "stringB", "stringHighE"};
    for (int s = 0; s < 6; ++s)
    {
        EXPECT_STREQ (params::id (params::tuning (s)), tunings[s]);
        EXPECT_STREQ (params::id (params::chordString (s)), chordStrings[s]);
    }
}

// Guards the rules for reading old states: how many parameters each schema must contain, and what
// value stands in for one that is absent.
TEST (PluginParameterTable, StateHistoryOfEveryRow)
{
    // Schemas 1, 2 and 3 stored the first 28, 29 and 30 parameters; a state from before smooth chord changes
    // plays without them; every other parameter a state lacks takes its default.
    const auto& table = params::instrumentTable();
    EXPECT_EQ (table.schema, 4);
    // Each count is the number of rows that existed by that schema. Schema 2 needs 29: the 28 of
    // schema 1 plus the row at index 28.
    const std::pair<int, size_t> required[]{{1, 28}, {2, 29}, {3, 30}, {4, expectedParameters.size()}};
    for (const auto& [schema, count] : required)
        EXPECT_EQ (table.requiredCount (schema), count) << schema;

    for (size_t i = 0; i < table.size; ++i)
    {
        const auto& row = table[i];
        SCOPED_TRACE (row.id);
        // Rows 0 to 27 date from schema 1, row 28 from schema 2, row 29 from schema 3 and the rest
        // from schema 4. New rows therefore belong at the end; one inserted earlier would shift
        // the others out of their schema.
        EXPECT_EQ (row.sinceSchema, i < 28 ? 1 : i == 28 ? 2 : i == 29 ? 3 : 4);
        EXPECT_EQ (row.missingValue, juce::String (row.id) == "legato" ? 0.0f : row.defaultValue);
        // Looking up a row's ID must give its own index back. Two rows with the same ID would fail
        // here, because one lookup cannot return both.
        EXPECT_EQ (table.find (row.id), static_cast<int> (i));
    }
    EXPECT_EQ (table.find ("sparkle"), -1);
}

// The effect table holds copies of range, default and skew, so each copy is compared with the
// instrument row of the same ID.
TEST (PluginParameterTable, EffectTableIsTheEffectRowsOfTheParameterTable)
{
    // Holds std::string, so IDs are compared by their text and not by pointer.
    std::set<std::string> ids;
    const auto& rows = effect_params::table();
    for (size_t r = 0; r < rows.size(); ++r)
    {
        const auto& info = rows[r];
        SCOPED_TRACE (r);
        // Fatal, because building a std::string from a null pointer is undefined.
        ASSERT_NE (info.id, nullptr);
        EXPECT_EQ (info.row, static_cast<int> (r));
        ids.insert (info.id);

        const auto index = params::instrumentTable().find (info.id);
        // Fatal, because the index is converted to size_t next, and -1 would become a huge one.
        ASSERT_GE (index, 0);
        const auto& row = params::instrumentTable()[static_cast<size_t> (index)];
        EXPECT_EQ (row.effect, info.effect);
        EXPECT_EQ (row.minimum, info.minimum);
        EXPECT_EQ (row.maximum, info.maximum);
        EXPECT_EQ (row.defaultValue, info.defaultValue);
        EXPECT_EQ (row.skew, info.skew);
        EXPECT_EQ (effect_params::rowForId (info.id), static_cast<int> (r));
    }
    // The set drops repeats, so equal sizes mean that no ID occurs twice.
    EXPECT_EQ (ids.size(), rows.size());

    // Each effect's rows come in a block, in effect order: the panel pages them that way.
    for (size_t r = 1; r < rows.size(); ++r)
        EXPECT_GE (rows[r].effect, rows[r - 1].effect);

    // These three arrays are indexed by effect number and have seven entries each; an eighth
    // effect needs one more in all of them.
    const char* switches[]{"toneOn", "compOn", "driveOn", "modOn", "delayOn", "reverbOn", "limiterOn"};
    const char* characters[]{"", "", "driveType", "modType", "delaySync", "reverbType", ""};
    // Effects without a character parameter have no choices. The 7 at index 4 is the list of delay
    // times, the others are three-way types.
    const int choices[]{0, 0, 3, 3, 7, 3, 0};
    for (int e = 0; e < effect_params::numEffects; ++e)
    {
        EXPECT_STREQ (effect_params::enableSwitchId (e), switches[e]);
        EXPECT_STREQ (effect_params::characterParameterId (e), characters[e]);
        EXPECT_EQ (effect_params::characterChoices (e).size(), choices[e]);
    }
    // One past the last effect and one before the first: both must give an empty ID rather than
    // read outside the table.
    EXPECT_STREQ (effect_params::enableSwitchId (7), "");
    EXPECT_STREQ (effect_params::characterParameterId (-1), "");
    EXPECT_EQ (effect_params::characterChoices (4)[3], "1/8 dotted");
}
} // namespace corvella::test
