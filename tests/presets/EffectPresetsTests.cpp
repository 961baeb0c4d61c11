/*
 * Checks the preset lists of seven effects, what applying a preset changes, and how current
 * settings are matched back to a preset. The fixture owns a temporary folder and an instrument
 * whose parameters the tests read and write. The main pattern is to move the parameters off their
 * defaults, take a snapshot, apply a preset and compare a second snapshot with values worked out
 * from the tables. Effects are numbered 0 to 6, and -1 stands for no preset. The tracker test adds
 * a remembered choice, which check compares with the present settings.
 */
#include "tests/presets/PresetsTestSupport.h"

#include "effects/EffectPresets.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace corvella::test
{
namespace
{
using namespace effect_presets;

class PresetsEffectPresets : public ::testing::Test
{
protected:
    // The order of these members matters: the instrument is built from the folder's path and
    // access refers into the instrument. Destruction runs in reverse, so the folder outlives the
    // instrument.
    TempFolder folder;
    PresetTestInstrument instrument{folder.get()};
    ParameterAccess& access = instrument.presets->parameterAccess();

    /** Every parameter away from its default (switches off, characters at their last choice). */
    void editEverything()
    {
        // The fixed seed makes each call produce the same edits, so the presets are tried over the
        // same starting point.
        std::mt19937 random (7);
        for (auto* p : instrument.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            const auto& range = ranged->getNormalisableRange();
            auto normalised = std::uniform_real_distribution<float> (0.05f, 0.95f) (random);
            // A span of 1 or less is treated as a switch and sent to the end opposite its default:
            // a switch that starts at 1 goes to 0. A random value could have landed on the default
            // again.
            if (range.end - range.start <= 1.0f)
                normalised = ranged->getDefaultValue() > 0.5f ? 0.0f : 1.0f;
            ranged->setValueNotifyingHost (normalised);
        }
        // These replace the random values the loop gave the character parameters, so their
        // starting point is known.
        for (auto* id : {"driveType", "modType", "reverbType"})
            instrument.set (id, 2.0f);
        instrument.set ("delaySync", 6.0f);
    }

    std::map<juce::String, float> snapshot() const
    {
        std::map<juce::String, float> values;
        for (const auto& id : parameterIds (instrument.parameters))
            values[id] = instrument.get (id);
        return values;
    }
};

TEST_F (PresetsEffectPresets, ListsHaveTheirNamesInOrder)
{
    // The outer index is the effect number and the inner one the preset number that
    // applyEffectPreset takes.
    const std::vector<std::vector<const char*>> expected{
        {"Balanced", "Warm nylon", "Bright steel", "Fingerstyle detail", "Radio guitar"},
        {"Natural touch", "Gentle fingerstyle", "Strum control", "Parallel sustain", "Fast pick"},
        {"Clean warmth", "Acoustic edge", "Blues overdrive", "Vintage fuzz", "Lo-fi nylon"},
        {"Gentle double", "Wide chorus", "Slow flange", "Jet flange", "Acoustic phaser", "Rotating phase"},
        {"Slapback", "Tape echo", "Dotted ping-pong", "Eighth notes", "Wide quarter", "Ambient repeats", "Dark echo"},
        {"Small studio", "Wooden room", "Concert hall", "Warm plate", "Bright plate", "Cathedral", "Dream space"},
        {"Unity", "Narrow centre", "Wide acoustic", "Soft output"},
    };
    for (int e = 0; e < 7; ++e)
    {
        // Stops on a wrong count, since the loop below indexes the expected names by the same
        // number.
        ASSERT_EQ (numPresets (e), static_cast<int> (expected[static_cast<size_t> (e)].size())) << e;
        for (int i = 0; i < numPresets (e); ++i)
            EXPECT_EQ (presetName (e, i), expected[static_cast<size_t> (e)][static_cast<size_t> (i)]);
    }
    EXPECT_EQ (numPresets (7), 0);
    EXPECT_EQ (numPresets (-1), 0);
    // The reverb list has seven names, 0 to 6, so 7 is the first index past its end and gives an
    // empty name.
    EXPECT_EQ (presetName (5, 7), "");
}

TEST_F (PresetsEffectPresets, EveryPresetResetsOnlyItsOwnEffect)
{
    const auto& rows = effect_params::table();
    for (int e = 0; e < 7; ++e)
        for (int i = 0; i < numPresets (e); ++i)
        {
            SCOPED_TRACE (presetName (e, i));
            editEverything();
            const auto before = snapshot();
            applyEffectPreset (access, e, i);
            const auto after = snapshot();

            // The expectation is built in layers, later ones overwriting earlier ones: the
            // defaults of the effect's rows, the values the preset names, the switch turned on,
            // then the character. A row the preset does not mention must therefore return to its
            // default.
            std::map<juce::String, float> expected;
            for (const auto& info : rows)
                if (info.effect == e)
                    expected[info.id] = info.defaultValue;
            for (const auto& [row, value] : presetsFor (e)[static_cast<size_t> (i)].values)
                expected[rows[static_cast<size_t> (row)].id] = value;
            expected[effect_params::enableSwitchId (e)] = 1.0f;
            // Effects 2 to 5 have one more parameter outside the rows. For effect 4 it holds the
            // preset's sync choice, for the others its character.
            if (e >= 2 && e <= 5)
            {
                const auto& preset = presetsFor (e)[static_cast<size_t> (i)];
                expected[effect_params::characterParameterId (e)] =
                    static_cast<float> (e == 4 ? preset.sync : preset.character);
            }

            for (const auto& [id, value] : after)
            {
                // An id missing from the expectation must be exactly as before. The others get a
                // small allowance: 0.0651 for a value of 6500.
                const auto wanted = expected.find (id);
                if (wanted == expected.end())
                    EXPECT_EQ (value, before.at (id)) << id << " belongs to another effect";
                else
                    EXPECT_NEAR (value, wanted->second, std::abs (wanted->second) * 1e-5f + 1e-4f) << id;
            }
            // Matching must give back the same index, which also shows that no earlier preset of
            // this effect is mistaken for it.
            EXPECT_EQ (matchingPreset (access, e), i);
        }
}

TEST_F (PresetsEffectPresets, NamedPresetValues)
{
    editEverything();
    // These numbers are written out because the test above takes its expectations from the same
    // tables the code uses, and would not notice a changed entry.
    applyEffectPreset (access, 1, 2); // Strum control
    EXPECT_FLOAT_EQ (instrument.get ("compRelease"), 140.0f);
    EXPECT_FLOAT_EQ (instrument.get ("compRatio"), 4.0f);

    applyEffectPreset (access, 4, 2); // Dotted ping-pong
    EXPECT_EQ (instrument.get ("delaySync"), 3.0f);
    EXPECT_FLOAT_EQ (instrument.get ("delayTime"), 350.0f);
    EXPECT_FLOAT_EQ (instrument.get ("crossfeed"), 100.0f);

    // Switched off first, to show that applying a preset turns the effect back on.
    instrument.set ("driveOn", 0.0f);
    applyEffectPreset (access, 2, 3); // Vintage fuzz
    EXPECT_EQ (instrument.get ("driveOn"), 1.0f);
    EXPECT_EQ (instrument.get ("driveType"), 2.0f);

    applyEffectPreset (access, 0, 0); // Balanced
    for (const auto* id : {"tone", "body", "air", "lowCut", "bodyFreq", "toneMix"})
        EXPECT_FLOAT_EQ (instrument.get (id),
                         effect_params::table()[static_cast<size_t> (effect_params::rowForId (id))].defaultValue)
            << id;
}

TEST_F (PresetsEffectPresets, OutOfRangeChangesNothing)
{
    editEverything();
    const auto before = snapshot();
    // In turn: one past the last reverb preset, a negative preset, one past the last effect, a
    // negative effect, and one past the four presets of effect 6.
    for (const auto& [effect, preset] : std::vector<std::pair<int, int>>{{5, 7}, {5, -1}, {7, 0}, {-1, 0}, {6, 4}})
        applyEffectPreset (access, effect, preset);
    EXPECT_EQ (snapshot(), before);
}

TEST_F (PresetsEffectPresets, TrackerTurnsToCustomSettingsWhenAControlMoves)
{
    EffectPresetTracker tracker;
    EXPECT_EQ (tracker.check (access, 3), -1);

    tracker.choose (access, 3, 1); // Wide chorus
    EXPECT_EQ (tracker.check (access, 3), 1);

    // Moved away and back before the next check: still the preset.
    instrument.set ("modRate", 2.0f);
    // Only the values present when check is called count, so the detour to 2.0 goes unnoticed.
    instrument.set ("modRate", 0.55f);
    EXPECT_EQ (tracker.check (access, 3), 1);

    // Another effect's controls do not matter.
    instrument.set ("reverb", 80.0f);
    EXPECT_EQ (tracker.check (access, 3), 1);

    instrument.set ("modRate", 1.0f);
    EXPECT_EQ (tracker.check (access, 3), -1);
    // After the failed check the choice itself is gone, not just the match.
    EXPECT_EQ (tracker.chosenPreset (3), -1);
    EXPECT_FLOAT_EQ (instrument.get ("chorus"), 48.0f); // the rest of the preset stays
    EXPECT_EQ (matchingPreset (access, 3), -1);

    // The switch and the character count too.
    tracker.choose (access, 5, 2);
    instrument.set ("reverbType", 0.0f);
    EXPECT_EQ (tracker.check (access, 5), -1);
    tracker.choose (access, 2, 0);
    instrument.set ("driveOn", 0.0f);
    EXPECT_EQ (tracker.check (access, 2), -1);

    tracker.choose (access, 4, 9); // out of range: nothing remembered
    EXPECT_EQ (tracker.chosenPreset (4), -1);
}

TEST_F (PresetsEffectPresets, ReferenceListsAreShortOrMismatchedWhenIncomplete)
{
    EXPECT_FALSE (matchesReference ({1.0f, 2.0f}, {1.0f}));
    // For a value of 2 a difference of 0.0009 still matches and 0.002 does not. Lists of different
    // length do not match at all.
    EXPECT_TRUE (matchesReference ({1.0f, 2.0f}, {1.0f, 2.0009f}));
    EXPECT_FALSE (matchesReference ({1.0f, 2.0f}, {1.0f, 2.002f}));
    EXPECT_EQ (referenceValues (access, 0).size(), 7u);  // six rows and the switch
    EXPECT_EQ (referenceValues (access, 4).size(), 10u); // eight rows, the switch and the sync
    EXPECT_TRUE (referenceValues (access, 7).empty());
}
} // namespace
} // namespace corvella::test
