#pragma once

#include "effects/EffectParameterTable.h"

#include <array>

namespace corvella
{
/** A per-block copy of every effect parameter, in the parameters' own units. Plain data. */
struct EffectSnapshot
{
    std::array<float, effect_params::numRows> values; // rows 0...45
    std::array<bool, effect_params::numEffects> enabled{true, true, true, true, true, true, true};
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
    }
};
} // namespace corvella
