/*
 * Checks the eleven factory sounds against values written out by hand. For each sound the expected
 * state is a common reset overlaid with the sound's own values, while a fixed set of ids must keep
 * what the player had. The main test scrambles the parameters, applies a sound, and compares a
 * snapshot with that expectation; it then checks which effect presets are recognised and what
 * identity the instrument reports. The remaining tests cover the order of names, numbers outside
 * the list, and one sound applied straight after another.
 */
#include "tests/plugin/ExpectedParameters.h"
#include "tests/presets/PresetsTestSupport.h"

#include "effects/EffectPresets.h"
#include "presets/FactorySounds.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

namespace corvella::test
{
namespace
{
using Values = std::map<juce::String, float>;

// One expected sound; its position in soundCases is the number passed to applyFactorySound.
// Effects left out of recognised are not checked, so a missing pair says nothing about that
// effect.
struct SoundCase
{
    const char* name;
    Values values;                               // every value the sound sets beyond the common reset
    std::vector<std::pair<int, int>> recognised; // (effect, preset the effects panel recognises, -1 custom)
};

// Reverb settings shared by several sounds. They list just the values that are to differ from the
// reset: woodenRoom has no preDelay, so the effect's default is expected there.
const Values woodenRoom{{"reverb", 24}, {"reverbDecay", 1.3f}, {"room", 45}, {"damping", 65}, {"reverbHigh", 6500}};
const Values concertHall{{"reverb", 28}, {"reverbDecay", 3.4f}, {"room", 75}, {"preDelay", 28}, {"reverbType", 1}};
const Values warmPlate{{"reverb", 26},   {"reverbDecay", 2.2f}, {"room", 52},
                       {"preDelay", 18}, {"damping", 55},       {"reverbType", 2}};

// Joins the parts into one map. If two parts held the same id the later one would win, but the
// parts used below do not overlap, so their order has no effect.
Values merge (std::initializer_list<Values> parts)
{
    Values all;
    for (const auto& part : parts)
        for (const auto& [id, value] : part)
            all[id] = value;
    return all;
}

std::vector<SoundCase> soundCases()
{
    // Wide & Airy shows why some pairs hold -1: its modulation values resemble the Wide chorus
    // preset, but chorus is 34 where that preset has 48, so the panel must call it custom.
    return {
        {"Natural Nylon", {{"mode", 0}, {"style", 1}, {"tone", 65}}, {{1, 0}, {6, 0}}},
        {"Studio Steel", {{"mode", 1}, {"tone", 88}, {"compress", 28}, {"reverb", 12}}, {{6, 0}}},
        {"Warm Parlour", merge ({{{"mode", 0}, {"style", 1}, {"body", 3}, {"tone", 38}}, woodenRoom}), {{5, 1}}},
        {"Wide & Airy",
         merge ({{{"mode", 1}},
                 {{"modRate", 0.55f}, {"modDepth", 55}, {"modWidth", 100}},
                 {{"feedback", 40}, {"delayHigh", 6500}, {"delaySync", 3}},
                 concertHall,
                 {{"compress", 100},
                  {"compThreshold", -18},
                  {"compRatio", 1.65f},
                  {"compAttack", 20},
                  {"compRelease", 180},
                  {"compMakeup", 6},
                  {"chorus", 34},
                  {"delay", 23}}}),
         {{3, -1}, {4, -1}, {5, 2}, {1, -1}}},
        {"Muted Rhythm", {{"mode", 1}, {"palm", 75}, {"compress", 38}, {"reverb", 5}, {"strum", 40}}, {{6, 0}}},
        {"Concert Nylon",
         merge ({{{"mode", 0}, {"style", 1}},
                 concertHall,
                 {{"compress", 65},
                  {"compThreshold", -22},
                  {"compRatio", 2},
                  {"compAttack", 28},
                  {"compRelease", 180},
                  {"compMakeup", 2}}}),
         {{5, 2}, {1, 1}}},
        {"Folk Strummer",
         merge ({{{"mode", 1}},
                 {{"tone", 95}, {"air", 3}, {"lowCut", 70}},
                 {{"compress", 80}, {"compThreshold", -25}, {"compRatio", 4}, {"compAttack", 16}, {"compMakeup", 4}},
                 {{"delay", 22}, {"delayTime", 95}, {"feedback", 10}, {"crossfeed", 0}, {"delayHigh", 6000}}}),
         {{0, 2}, {1, 2}, {4, 0}}},
        {"Wide Fingerstyle",
         merge ({{{"mode", 0}, {"style", 1}},
                 {{"body", -2}, {"bodyFreq", 160}, {"air", 2}, {"tone", 82}},
                 {{"chorus", 22}, {"modRate", 0.28f}, {"modDepth", 24}, {"modCentre", 46}},
                 warmPlate}),
         {{0, 3}, {3, 0}, {5, 3}}},
        {"Dreamscape",
         merge ({{{"mode", 1}},
                 {{"delayTime", 750}, {"feedback", 70}, {"delayColour", 30}, {"delayHigh", 4200}},
                 {{"reverbDecay", 11},
                  {"room", 95},
                  {"preDelay", 85},
                  {"reverbLow", 300},
                  {"damping", 70},
                  {"reverbType", 1}},
                 {{"modRate", 0.55f}, {"modDepth", 55}, {"modWidth", 100}},
                 {{"compress", 100},
                  {"compThreshold", -18},
                  {"compRatio", 1.65f},
                  {"compAttack", 20},
                  {"compRelease", 180},
                  {"compMakeup", 10},
                  {"chorus", 36},
                  {"delay", 44},
                  {"reverb", 53}}}),
         {{4, -1}, {5, -1}, {3, -1}, {1, -1}}},
        {"Acoustic Blues",
         merge ({{{"mode", 1}},
                 {{"driveMix", 70},
                  {"driveGain", 23},
                  {"driveTone", 3800},
                  {"driveBias", 25},
                  {"cabinet", 65},
                  {"driveLevel", -10},
                  {"driveType", 1}},
                 {{"delay", 30},
                  {"delayTime", 310},
                  {"feedback", 38},
                  {"delayColour", 65},
                  {"delayHigh", 3200},
                  {"crossfeed", 35}},
                 woodenRoom}),
         {{2, 2}, {4, 1}, {5, 1}}},
        {"Nylon Lead",
         merge ({{{"mode", 0}, {"style", 2}},
                 {{"driveMix", 18}, {"driveGain", 7}, {"driveLevel", -2}, {"cabinet", 10}},
                 {{"compress", 50}, {"compThreshold", -36}, {"compRatio", 8}, {"compAttack", 8}, {"compMakeup", 10}},
                 warmPlate}),
         {{2, 0}, {1, 3}, {5, 3}}},
    };
}

// Ids a sound must leave alone, such as tempo, tuning, string switches and capo. A parameter that
// is neither here nor in the expected values makes the main test fail, so a new parameter has to
// be placed in one group or the other.
const std::set<juce::String> keptIds{"midiMode", "root",    "quality",  "voicing", "bass",        "velocity",
                                     "tempo",    "pattern", "division", "stroke",  "legato",      "tuneLowE",
                                     "tuneA",    "tuneD",   "tuneG",    "tuneB",   "tuneHighE",   "stringLowE",
                                     "stringA",  "stringD", "stringG",  "stringB", "stringHighE", "capo"};

class PresetsFactorySounds : public ::testing::Test
{
protected:
    // Declared before the instrument, which is built from its path and destroyed before it.
    TempFolder folder;
    PresetTestInstrument instrument{folder.get()};

    void editEverything (unsigned seed)
    {
        // Values are drawn over the whole normalised range. The seed is passed in, so a failing
        // sound can be repeated with the same starting state.
        std::mt19937 random (seed);
        for (auto* p : instrument.getParameters())
            p->setValueNotifyingHost (std::uniform_real_distribution<float> (0.0f, 1.0f) (random));
    }

    Values snapshot() const
    {
        Values values;
        for (const auto& id : parameterIds (instrument.parameters))
            values[id] = instrument.get (id);
        return values;
    }

    /** What every sound starts from: effect defaults, switches on, characters 0, the common playing feel. */
    static Values commonReset()
    {
        // A sound's own values are laid over this map afterwards. Muted Rhythm, for example,
        // replaces palm 0 with 75 and strum 70 with 40.
        Values values;
        for (const auto& info : effect_params::table())
            values[info.id] = info.defaultValue;
        for (int e = 0; e < 7; ++e)
            values[effect_params::enableSwitchId (e)] = 1.0f;
        // The character parameters and the playing settings that start at zero are listed by name,
        // beside the defaults taken from the effects table.
        for (auto* id : {"driveType", "modType", "reverbType", "delaySync", "arp", "palm", "style", "ring"})
            values[id] = 0.0f;
        values["human"] = 30.0f;
        values["strum"] = 70.0f;
        values["release"] = 180.0f;
        return values;
    }
};

TEST_F (PresetsFactorySounds, NamesInOrder)
{
    const auto names = factorySoundNames();
    // Stops on a wrong count before the names are used to index the hand-written cases.
    ASSERT_EQ (names.size(), numFactorySounds);
    const auto cases = soundCases();
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ (names[i], cases[static_cast<size_t> (i)].name);
}

TEST_F (PresetsFactorySounds, EachSoundOverAHeavilyEditedStateGivesItsExactValues)
{
    const auto cases = soundCases();
    auto& access = instrument.presets->parameterAccess();
    for (int n = 0; n < numFactorySounds; ++n)
    {
        const auto& sound = cases[static_cast<size_t> (n)];
        SCOPED_TRACE (sound.name);
        // Seeds run from 100 to 110, so each sound meets a different starting state that is the
        // same on each run.
        editEverything (static_cast<unsigned> (100 + n));
        // Taken after the scrambling and before the sound, because the kept ids are compared with
        // these values.
        const auto before = snapshot();
        instrument.hostNotifications = 0;

        instrument.presets->applyFactorySound (n);

        auto expected = commonReset();
        for (const auto& [id, value] : sound.values)
            expected[id] = value;
        // Set after the sound's own values: whatever the sound, output must end at 0.
        expected["output"] = 0.0f;
        // The guitar is neither in the common reset nor among the kept ids, so it has to come from
        // the sound itself.
        if (sound.values.count ("mode") == 0)
            ADD_FAILURE() << "every sound chooses its guitar";

        for (const auto& [id, value] : snapshot())
        {
            if (keptIds.count (id) > 0)
                EXPECT_EQ (value, before.at (id)) << id << " must keep its value";
            else
            {
                // Must come before the comparison, because expected[id] would insert a missing id
                // with the value 0 and compare against that.
                ASSERT_TRUE (expected.count (id) > 0) << id << " is neither reset nor kept";
                // The allowance follows the size of the value: 0.0651 for 6500, and 0.0001 when 0
                // is expected.
                EXPECT_NEAR (value, expected[id], std::abs (expected[id]) * 1e-5f + 1e-4f) << id;
            }
        }

        // Checks that the values also read as the intended presets in the effects panel, or as
        // custom where -1 is given.
        for (const auto& [effect, preset] : sound.recognised)
            EXPECT_EQ (effect_presets::matchingPreset (access, effect), preset) << effect_params::effectName (effect);

        const auto current = instrument.presets->getIdentity();
        // A factory sound is identified by its number alone; the fields that describe a user
        // preset must be empty.
        EXPECT_EQ (current.identity.soundPreset, n);
        EXPECT_TRUE (current.identity.name.isEmpty());
        EXPECT_TRUE (current.identity.file.isEmpty());
        EXPECT_TRUE (current.identity.baseline.empty());
        // Moving a control must not mark a factory sound as edited, in contrast to a user preset,
        // which carries a baseline to compare with.
        instrument.set ("tone", 3.0f);
        EXPECT_FALSE (instrument.presets->getIdentity().edited);
    }
}

TEST_F (PresetsFactorySounds, OutOfRangeChangesNothingNotEvenTheIdentity)
{
    editEverything (5);
    PresetIdentity user;
    user.name = "Verse";
    // The baseline has one value per parameter, so this is a complete user identity that a stray
    // number could wrongly replace.
    user.baseline = std::vector<float> (expectedParameterCount, 0.0f);
    instrument.presets->setIdentity (user);
    const auto before = snapshot();
    // The sounds are numbered 0 to 10, so 11 is the first number past the end.
    for (int n : {11, -1, 1000})
        instrument.presets->applyFactorySound (n);
    EXPECT_EQ (snapshot(), before);
    EXPECT_EQ (instrument.presets->getIdentity().identity.name, "Verse");
}

TEST_F (PresetsFactorySounds, MutedRhythmAfterDreamscapeLeavesNoTrace)
{
    // Three kept ids are set by hand, and must come through both sounds unchanged.
    instrument.set ("root", 7.0f);
    instrument.set ("tuneLowE", 38.0f);
    instrument.set ("capo", 3.0f);
    // Sound 8 is Dreamscape, which sets many effect values, such as delay 44 and chorus 36. Sound
    // 4 is Muted Rhythm, which names just two effect values, so the rest must come from the reset.
    instrument.presets->applyFactorySound (8);
    instrument.presets->applyFactorySound (4);
    const auto after = snapshot();
    for (const auto& info : effect_params::table())
    {
        const juce::String id (info.id);
        // These two are the effect values Muted Rhythm sets itself, so they are checked by number
        // below.
        if (id == "compress" || id == "reverb")
            continue;
        EXPECT_NEAR (after.at (id), info.defaultValue, std::abs (info.defaultValue) * 1e-5f + 1e-4f) << id;
    }
    EXPECT_FLOAT_EQ (after.at ("compress"), 38.0f);
    EXPECT_FLOAT_EQ (after.at ("reverb"), 5.0f);
    // Dreamscape had set this to 1, and Muted Rhythm does not mention it.
    EXPECT_EQ (after.at ("reverbType"), 0.0f);
    EXPECT_EQ (after.at ("root"), 7.0f);
    EXPECT_EQ (after.at ("tuneLowE"), 38.0f);
    EXPECT_EQ (after.at ("capo"), 3.0f);
}
} // namespace
} // namespace corvella::test
