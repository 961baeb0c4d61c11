/*
 * Holds the built-in sounds as rows of parameter values and effect preset numbers, and applies one
 * of them through a ParameterAccess. applyFactorySound() first names the sound in the store, then
 * resets effects and playing feel, then layers the row's values, effect presets and finals. Later
 * writes win, so the order of the steps is part of each sound. The rows of sounds() and the names
 * in factorySoundNames() are matched by position and must stay in step.
 */
#include "presets/FactorySounds.h"

#include "presets/GuitarPresets.h"

#include <utility>
#include <vector>

namespace corvella
{
namespace
{
using Values = std::vector<std::pair<params::Index, float>>;

// Passed as the effect number to applyEffectPreset(), so the order must match the numbering used
// there. Unscoped, so the names convert to int inside the table's pairs.
enum Effect
{
    tone = 0,
    comp,
    drive,
    mod,
    delay,
    reverb
};

struct FactorySound
{
    Values values;                            // applied first
    std::vector<std::pair<int, int>> presets; // (effect, preset), applied next
    Values finals;                            // applied last, over the presets' own settings
};

// Sounds 3 and 8 set the compressor by hand; their mix levels replace the ones their effect presets bring.
const Values hallCompressor{{params::compress, 100.0f},
                            {params::compThreshold, -18.0f},
                            {params::compRatio, 1.65f},
                            {params::compAttack, 20.0f},
                            {params::compRelease, 180.0f}};

// The mixes come last, so an entry that repeats a compressor setting would win. For sound 3 the
// result has 5 + 1 + 2 = 8 entries.
Values withCompressorMakeup (float makeup, Values mixes)
{
    auto values = hallCompressor;
    values.emplace_back (params::compMakeup, makeup);
    values.insert (values.end(), mixes.begin(), mixes.end());
    return values;
}

const std::vector<FactorySound>& sounds()
{
    // The row position is the sound's index. Row 3, for example, applies delay preset 2 and then
    // sets params::delay to 23 in its finals.
    static const std::vector<FactorySound> list{
        {{{params::mode, 0.0f}, {params::style, 1.0f}, {params::tone, 65.0f}}, {}, {}},
        {{{params::mode, 1.0f}, {params::tone, 88.0f}, {params::compress, 28.0f}, {params::reverb, 12.0f}}, {}, {}},
        {{{params::mode, 0.0f}, {params::style, 1.0f}, {params::body, 3.0f}, {params::tone, 38.0f}}, {{reverb, 1}}, {}},
        {{{params::mode, 1.0f}},
         {{mod, 1}, {delay, 2}, {reverb, 2}},
         withCompressorMakeup (6.0f, {{params::chorus, 34.0f}, {params::delay, 23.0f}})},
        {{{params::mode, 1.0f},
          {params::palm, 75.0f},
          {params::compress, 38.0f},
          {params::reverb, 5.0f},
          {params::strum, 40.0f}},
         {},
         {}},
        {{{params::mode, 0.0f}, {params::style, 1.0f}}, {{reverb, 2}, {comp, 1}}, {}},
        {{{params::mode, 1.0f}}, {{tone, 2}, {comp, 2}, {delay, 0}}, {}},
        {{{params::mode, 0.0f}, {params::style, 1.0f}}, {{tone, 3}, {mod, 0}, {reverb, 3}}, {}},
        {{{params::mode, 1.0f}},
         {{delay, 5}, {reverb, 6}, {mod, 1}},
         withCompressorMakeup (10.0f, {{params::chorus, 36.0f}, {params::delay, 44.0f}, {params::reverb, 53.0f}})},
        {{{params::mode, 1.0f}}, {{drive, 2}, {delay, 1}, {reverb, 1}}, {}},
        {{{params::mode, 0.0f}, {params::style, 2.0f}}, {{drive, 0}, {comp, 3}, {reverb, 3}}, {}},
    };
    return list;
}

void setAll (effect_presets::ParameterAccess& parameters, const Values& values)
{
    for (const auto& [id, value] : values)
        parameters.set (id, value);
}
} // namespace

juce::StringArray factorySoundNames()
{
    return {"Natural Nylon", "Studio Steel",     "Warm Parlour", "Wide & Airy",    "Muted Rhythm", "Concert Nylon",
            "Folk Strummer", "Wide Fingerstyle", "Dreamscape",   "Acoustic Blues", "Nylon Lead"};
}

void applyFactorySound (GuitarPresets& presets, effect_presets::ParameterAccess& parameters, int index)
{
    const auto& list = sounds();
    // Checked before the store or a parameter is touched, so a bad index leaves both as they were.
    if (index < 0 || index >= static_cast<int> (list.size()))
        return;
    const auto& sound = list[static_cast<size_t> (index)];

    // The new identity has no baseline, so getIdentity() has nothing to compare and the writes
    // below do not mark the sound as edited.
    presets.selectFactorySound (index);

    for (const auto& info : effect_params::table())
        parameters.set (info.id, info.defaultValue);
    // Follows the defaults, so the switches end up on whatever their default is.
    for (int effect = 0; effect < effect_params::numEffects; ++effect)
        parameters.set (effect_params::enableSwitchId (effect), 1.0f);
    setAll (
        parameters,
        {{params::driveType, 0.0f}, {params::modType, 0.0f}, {params::reverbType, 0.0f}, {params::delaySync, 0.0f}});

    // The playing feel every sound starts from.
    setAll (parameters, {{params::arp, 0.0f},
                         {params::palm, 0.0f},
                         {params::human, 30.0f},
                         {params::strum, 70.0f},
                         {params::release, 180.0f},
                         {params::style, 0.0f},
                         {params::ring, 0.0f}});

    // Overrides the playing feel where a row asks for it: "Muted Rhythm" raises palm from 0 to 75
    // and lowers strum from 70 to 40.
    setAll (parameters, sound.values);
    for (const auto& [effect, preset] : sound.presets)
        effect_presets::applyEffectPreset (parameters, effect, preset);
    setAll (parameters, sound.finals);

    // Written last, so neither a row nor an effect preset decides the output level.
    parameters.set (params::output, 0.0f);
}
} // namespace corvella
