#pragma once

#include "params/ParameterTable.h"

#include <juce_core/juce_core.h>

#include <array>

namespace corvella
{
/** One row of the constant effect parameter table: an effect's automatable control. */
struct EffectParamInfo
{
    int row;
    int effect;        // effect index 0 "Tone" ... numEffects - 1
    const char* id;    // parameter ID
    const char* label; // label shown on the effects panel
    float minimum;
    float maximum;
    float defaultValue;
    float skew;
    int unit; // display unit code: 0 %, 1 dB, 2 Hz, 3 ms, 4 s, 5 ratio, 6 tone
};

namespace effect_params
{
/** How many rows the effect table has and how many effects there are, both counted from the parameter table. */
inline constexpr int numRows = params::effectControlCount;
inline constexpr int numEffects = params::effectCount;

/** The effect-table row of an effect control, e.g. `values[rowOf<params::delayTime>]`. Only effect controls
    compile. */
template<params::Index parameter>
struct RowOf
{
    static_assert (params::rows[parameter].effectRow >= 0, "not an effect control");
    static constexpr int value = params::rows[parameter].effectRow;
};
template<params::Index parameter>
inline constexpr int rowOf = RowOf<parameter>::value;

/** The effect controls in row order. Any thread. */
const std::array<EffectParamInfo, numRows>& table() noexcept;

/** "Tone", "Comp", "Drive", "Mod", "Delay", "Reverb", "Output" (the label of its enable switch); empty outside 0 ... numEffects - 1. */
const char* effectName (int effectIndex) noexcept;

/** The ID of an effect's enable switch; empty outside 0 ... numEffects - 1. */
const char* enableSwitchId (int effectIndex) noexcept;

/** The ID of the character parameter of effects 2...5 (drive character, modulation type, delay sync, reverb space), else empty. */
const char* characterParameterId (int effectIndex) noexcept;

/** The choice labels of an effect's character parameter (effects 2...5); empty for any other index. */
juce::StringArray characterChoices (int effectIndex);

/** The row index of a parameter ID, or -1 when the ID is not an effect row. */
int rowForId (const juce::String& parameterId) noexcept;
} // namespace effect_params
} // namespace corvella
