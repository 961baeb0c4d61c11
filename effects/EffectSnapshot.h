#pragma once

#include "effects/EffectParameterTable.h"

#include <array>

namespace corvella
{
/** The studio effects, in the order the chain runs them. An effect's value is the index of its switch in
    `EffectSnapshot::enabled` and the `effect` of its rows in the parameter table. */
enum class Effect : int
{
    tone = 0,
    comp,
    drive,
    mod,
    delay,
    reverb,
    output
};

/** How many effects there are; `Effect` counts 0 ... effectCount - 1. */
static constexpr int effectCount = effect_params::numEffects;
static_assert (static_cast<int> (Effect::output) + 1 == effectCount, "every effect in the table has a stage");

/** The index of an effect in per-effect arrays. */
constexpr size_t indexOf (Effect e) noexcept
{
    return static_cast<size_t> (e);
}

/** A per-block copy of every effect parameter, in the parameters' own units. Plain data. */
struct EffectSnapshot
{
    std::array<float, effect_params::numRows> values; // by effect-table row
    std::array<bool, effectCount> enabled;            // by `indexOf (Effect)`
    int driveType = 0;
    int modType = 0;
    int reverbType = 0;
    int delaySync = 0;
    double tempo = 100.0; // host tempo, BPM

    /** Every row at its default, every switch on, all characters 0, tempo 100. */
    EffectSnapshot() noexcept
    {
        const auto& rows = effect_params::table();
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = rows[i].defaultValue;
        enabled.fill (true);
    }
};
} // namespace corvella
