/*
 * Derives the effect table and its lookups from the instrument parameter table, so ids, labels,
 * ranges and defaults are kept in one place. Controls are copied once into an array indexed by
 * effect row. Switches and character choices have a negative effect row and stay out of that
 * array, so each lookup for them scans the parameter table again. Where nothing fits, the lookups
 * answer with an empty string, an empty list or -1.
 */
#include "effects/EffectParameterTable.h"

#include "params/ParameterTable.h"

namespace corvella::effect_params
{
namespace
{
/** The effect controls of the parameter table, placed at their effect rows. */
std::array<EffectParamInfo, numRows> buildRows() noexcept
{
    std::array<EffectParamInfo, numRows> built{};
    // Placement goes by `effectRow`, not by the order of the parameter table, so a filled entry's
    // `row` equals its index and callers may index the result directly.
    for (const auto& r : params::instrumentTable())
        if (r.effectRow >= 0 && r.effectRow < numRows)
            built[static_cast<size_t> (r.effectRow)] = {r.effectRow,    r.effect,  r.id,
                                                        r.label,        r.minimum, r.maximum,
                                                        r.defaultValue, r.skew,    static_cast<int> (r.unit)};
    return built;
}

/** The row of effect `effectIndex` that is not one of its controls: its switch (a toggle) or its
    character (a choice). */
const params::Row* effectRowOfKind (int effectIndex, params::Kind kind) noexcept
{
    for (const auto& r : params::instrumentTable())
        if (r.effect == effectIndex && r.effectRow < 0 && r.kind == kind)
            return &r;
    return nullptr;
}

bool inRange (int effectIndex) noexcept
{
    return effectIndex >= 0 && effectIndex < numEffects;
}
} // namespace

const std::array<EffectParamInfo, numRows>& table() noexcept
{
    // Built on the first call; the language guards the initialisation of a local static, so
    // concurrent first callers see one finished array.
    static const auto rows = buildRows();
    return rows;
}

const char* effectName (int effectIndex) noexcept
{
    const auto* r = inRange (effectIndex) ? effectRowOfKind (effectIndex, params::Kind::toggle) : nullptr;
    return r != nullptr ? r->label : "";
}

const char* enableSwitchId (int effectIndex) noexcept
{
    const auto* r = inRange (effectIndex) ? effectRowOfKind (effectIndex, params::Kind::toggle) : nullptr;
    return r != nullptr ? r->id : "";
}

const char* characterParameterId (int effectIndex) noexcept
{
    const auto* r = inRange (effectIndex) ? effectRowOfKind (effectIndex, params::Kind::choice) : nullptr;
    return r != nullptr ? r->id : "";
}

juce::StringArray characterChoices (int effectIndex)
{
    const auto* r = inRange (effectIndex) ? effectRowOfKind (effectIndex, params::Kind::choice) : nullptr;
    return r != nullptr ? r->choiceLabels() : juce::StringArray();
}

int rowForId (const juce::String& parameterId) noexcept
{
    for (const auto& info : table())
        if (parameterId == info.id)
            return info.row;
    return -1;
}
} // namespace corvella::effect_params
