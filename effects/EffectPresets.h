#pragma once

#include "effects/EffectParameterTable.h"
#include "params/ParameterAccess.h"

#include <juce_core/juce_core.h>

#include <array>
#include <utility>
#include <vector>

namespace corvella
{
/** One factory preset of a single effect: the controls that define it (every other control of the effect goes
    back to its default) and its character or delay sync. Constant data. */
struct EffectPreset
{
    const char* name;
    std::vector<std::pair<int, float>> values; // (effect table row, value in the row's own unit), applied in order
    int character = 0;                         // driveType / modType / reverbType index (effects 2, 3, 5)
    int sync = 0;                              // delaySync index (effect 4)
};

namespace effect_presets
{
/** Presets read and write the instrument's parameters through the one access every part of it shares. */
using ParameterAccess = params::ParameterAccess;

/** The preset list of effect 0 "Tone" ... 6 "Output", in the order the effects panel lists them (item ids 1...n);
    empty for any other index. Built once on first use; any thread after that. */
const std::vector<EffectPreset>& presetsFor (int effectIndex);

/** Number of presets of an effect; 0 outside 0...6. */
int numPresets (int effectIndex);

/** The preset's name, or an empty text when either index is out of range. */
juce::String presetName (int effectIndex, int presetIndex);

/** Loads a preset into its effect only: the effect's controls to their defaults, its switch on, the preset's
    values, then its character or sync. Out-of-range indices change nothing. Message thread. */
void applyEffectPreset (ParameterAccess& parameters, int effectIndex, int presetIndex);

/** The values that tell whether an effect still holds a preset: its table rows in row order, its enable switch,
    then (effects 2...5) its character or sync parameter. Empty outside 0...6. */
std::vector<float> referenceValues (const ParameterAccess& parameters, int effectIndex);

/** What referenceValues would read right after the preset was applied; empty for out-of-range indices. */
std::vector<float> expectedValues (const ParameterAccess& parameters, int effectIndex, int presetIndex);

/** True when `current` has at least the reference's length and no value differs by more than 0.001. */
bool matchesReference (const std::vector<float>& reference, const std::vector<float>& current);

/** The first preset of the effect whose values the parameters hold now (within 0.001), or -1 for custom
    settings. */
int matchingPreset (const ParameterAccess& parameters, int effectIndex);

/** The effects panel's memory of the preset last chosen per effect, which turns into "Custom settings" as soon
    as a control moves away from it. Message thread; not saved with the state. */
class EffectPresetTracker
{
public:
    /** Applies the preset and remembers it, with the effect's values right after applying as the reference. */
    void choose (ParameterAccess& parameters, int effectIndex, int presetIndex);

    /** Re-reads the effect's values; when they left the reference the memory becomes -1. Returns the
        remembered preset index after the check (-1 for custom settings or when none was chosen). */
    int check (const ParameterAccess& parameters, int effectIndex);

    /** The remembered preset of an effect, -1 when none (or outside 0...6). */
    int chosenPreset (int effectIndex) const noexcept;

    /** Forgets every remembered preset. */
    void clear() noexcept;

private:
    std::array<int, effect_params::numEffects> chosen = []
    {
        std::array<int, effect_params::numEffects> none{};
        none.fill (-1);
        return none;
    }();
    std::array<std::vector<float>, effect_params::numEffects> references;
};
} // namespace effect_presets
} // namespace corvella
