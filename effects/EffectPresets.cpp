#include "effects/EffectPresets.h"

#include <cmath>

namespace corvella::effect_presets
{
namespace
{
using R = effect_params::Row;

std::array<std::vector<EffectPreset>, effect_params::numEffects> buildPresets()
{
    std::array<std::vector<EffectPreset>, effect_params::numEffects> lists;

    lists[0] = {
        {"Balanced", {}, 0, 0},
        {"Warm nylon", {{R::tone, 48.0f}, {R::body, 2.0f}, {R::air, -2.0f}, {R::lowCut, 45.0f}}, 0, 0},
        {"Bright steel", {{R::tone, 95.0f}, {R::air, 3.0f}, {R::lowCut, 70.0f}}, 0, 0},
        {"Fingerstyle detail", {{R::body, -2.0f}, {R::bodyFreq, 160.0f}, {R::air, 2.0f}, {R::tone, 82.0f}}, 0, 0},
        {"Radio guitar", {{R::lowCut, 450.0f}, {R::tone, 12.0f}, {R::body, -5.0f}}, 0, 0},
    };

    lists[1] = {
        {"Natural touch", {}, 0, 0},
        {"Gentle fingerstyle",
         {{R::compress, 65.0f},
          {R::compThreshold, -22.0f},
          {R::compRatio, 2.0f},
          {R::compAttack, 28.0f},
          {R::compRelease, 180.0f},
          {R::compMakeup, 2.0f}},
         0,
         0},
        {"Strum control",
         {{R::compress, 80.0f},
          {R::compThreshold, -25.0f},
          {R::compRatio, 4.0f},
          {R::compAttack, 16.0f},
          {R::compMakeup, 4.0f}},
         0,
         0},
        {"Parallel sustain",
         {{R::compress, 50.0f},
          {R::compThreshold, -36.0f},
          {R::compRatio, 8.0f},
          {R::compAttack, 8.0f},
          {R::compMakeup, 10.0f}},
         0,
         0},
        {"Fast pick",
         {{R::compress, 100.0f},
          {R::compThreshold, -18.0f},
          {R::compRatio, 3.0f},
          {R::compAttack, 2.0f},
          {R::compRelease, 65.0f},
          {R::compMakeup, 2.0f}},
         0,
         0},
    };

    lists[2] = {
        {"Clean warmth",
         {{R::driveMix, 18.0f}, {R::driveGain, 7.0f}, {R::driveLevel, -2.0f}, {R::cabinet, 10.0f}},
         0,
         0},
        {"Acoustic edge",
         {{R::driveMix, 42.0f}, {R::driveGain, 15.0f}, {R::driveTone, 5200.0f}, {R::driveLevel, -6.0f}},
         1,
         0},
        {"Blues overdrive",
         {{R::driveMix, 70.0f},
          {R::driveGain, 23.0f},
          {R::driveTone, 3800.0f},
          {R::driveBias, 25.0f},
          {R::cabinet, 65.0f},
          {R::driveLevel, -10.0f}},
         1,
         0},
        {"Vintage fuzz",
         {{R::driveMix, 100.0f},
          {R::driveGain, 30.0f},
          {R::driveTone, 2600.0f},
          {R::driveBias, 45.0f},
          {R::cabinet, 80.0f},
          {R::driveLevel, -14.0f}},
         2,
         0},
        {"Lo-fi nylon",
         {{R::driveMix, 55.0f},
          {R::driveGain, 17.0f},
          {R::driveTone, 1200.0f},
          {R::cabinet, 90.0f},
          {R::driveLevel, -8.0f}},
         0,
         0},
    };

    lists[3] = {
        {"Gentle double", {{R::chorus, 22.0f}, {R::modRate, 0.28f}, {R::modDepth, 24.0f}, {R::modCentre, 46.0f}}, 0, 0},
        {"Wide chorus", {{R::chorus, 48.0f}, {R::modRate, 0.55f}, {R::modDepth, 55.0f}, {R::modWidth, 100.0f}}, 0, 0},
        {"Slow flange",
         {{R::chorus, 55.0f},
          {R::modRate, 0.16f},
          {R::modDepth, 65.0f},
          {R::modCentre, 32.0f},
          {R::modFeedback, 55.0f}},
         1,
         0},
        {"Jet flange", {{R::chorus, 65.0f}, {R::modRate, 0.45f}, {R::modDepth, 82.0f}, {R::modFeedback, -65.0f}}, 1, 0},
        {"Acoustic phaser",
         {{R::chorus, 45.0f}, {R::modRate, 0.35f}, {R::modDepth, 65.0f}, {R::modFeedback, 25.0f}},
         2,
         0},
        {"Rotating phase", {{R::chorus, 75.0f}, {R::modRate, 2.2f}, {R::modDepth, 80.0f}, {R::modWidth, 100.0f}}, 2, 0},
    };

    lists[4] = {
        {"Slapback",
         {{R::delay, 22.0f},
          {R::delayTime, 95.0f},
          {R::feedback, 10.0f},
          {R::crossfeed, 0.0f},
          {R::delayHigh, 6000.0f}},
         0,
         0},
        {"Tape echo",
         {{R::delay, 30.0f},
          {R::delayTime, 310.0f},
          {R::feedback, 38.0f},
          {R::delayColour, 65.0f},
          {R::delayHigh, 3200.0f},
          {R::crossfeed, 35.0f}},
         0,
         0},
        {"Dotted ping-pong", {{R::delay, 30.0f}, {R::feedback, 40.0f}, {R::delayHigh, 6500.0f}}, 0, 3},
        {"Eighth notes", {{R::delay, 24.0f}, {R::feedback, 28.0f}, {R::crossfeed, 20.0f}}, 0, 2},
        {"Wide quarter", {{R::delay, 35.0f}, {R::feedback, 45.0f}, {R::delayWidth, 100.0f}}, 0, 4},
        {"Ambient repeats",
         {{R::delay, 55.0f},
          {R::delayTime, 750.0f},
          {R::feedback, 70.0f},
          {R::delayColour, 30.0f},
          {R::delayHigh, 4200.0f}},
         0,
         0},
        {"Dark echo",
         {{R::delay, 38.0f},
          {R::delayTime, 440.0f},
          {R::feedback, 55.0f},
          {R::delayLow, 250.0f},
          {R::delayHigh, 1800.0f},
          {R::delayColour, 70.0f}},
         0,
         0},
    };

    lists[5] = {
        {"Small studio", {{R::reverb, 16.0f}, {R::reverbDecay, 0.65f}, {R::room, 20.0f}, {R::preDelay, 5.0f}}, 0, 0},
        {"Wooden room",
         {{R::reverb, 24.0f}, {R::reverbDecay, 1.3f}, {R::room, 45.0f}, {R::damping, 65.0f}, {R::reverbHigh, 6500.0f}},
         0,
         0},
        {"Concert hall", {{R::reverb, 28.0f}, {R::reverbDecay, 3.4f}, {R::room, 75.0f}, {R::preDelay, 28.0f}}, 1, 0},
        {"Warm plate",
         {{R::reverb, 26.0f}, {R::reverbDecay, 2.2f}, {R::room, 52.0f}, {R::preDelay, 18.0f}, {R::damping, 55.0f}},
         2,
         0},
        {"Bright plate",
         {{R::reverb, 32.0f}, {R::reverbDecay, 2.8f}, {R::room, 65.0f}, {R::damping, 20.0f}, {R::reverbHigh, 16000.0f}},
         2,
         0},
        {"Cathedral",
         {{R::reverb, 48.0f}, {R::reverbDecay, 7.5f}, {R::room, 100.0f}, {R::preDelay, 55.0f}, {R::damping, 35.0f}},
         1,
         0},
        {"Dream space",
         {{R::reverb, 65.0f},
          {R::reverbDecay, 11.0f},
          {R::room, 95.0f},
          {R::preDelay, 85.0f},
          {R::reverbLow, 300.0f},
          {R::damping, 70.0f}},
         1,
         0},
    };

    lists[6] = {
        {"Unity", {}, 0, 0},
        {"Narrow centre", {{R::width, 35.0f}}, 0, 0},
        {"Wide acoustic", {{R::width, 145.0f}, {R::ceiling, -1.0f}}, 0, 0},
        {"Soft output", {{R::output, -6.0f}, {R::ceiling, -2.0f}, {R::limitRelease, 180.0f}}, 0, 0},
    };

    return lists;
}

bool validEffect (int effectIndex) noexcept
{
    return effectIndex >= 0 && effectIndex < effect_params::numEffects;
}

const EffectPreset* findPreset (int effectIndex, int presetIndex)
{
    const auto& list = presetsFor (effectIndex);
    if (presetIndex < 0 || presetIndex >= static_cast<int> (list.size()))
        return nullptr;
    return &list[static_cast<size_t> (presetIndex)];
}

bool hasCharacter (int effectIndex) noexcept
{
    return *effect_params::characterParameterId (effectIndex) != '\0';
}
} // namespace

const std::vector<EffectPreset>& presetsFor (int effectIndex)
{
    static const auto lists = buildPresets();
    static const std::vector<EffectPreset> none;
    return validEffect (effectIndex) ? lists[static_cast<size_t> (effectIndex)] : none;
}

int numPresets (int effectIndex)
{
    return static_cast<int> (presetsFor (effectIndex).size());
}

juce::String presetName (int effectIndex, int presetIndex)
{
    const auto* preset = findPreset (effectIndex, presetIndex);
    return preset != nullptr ? juce::String (preset->name) : juce::String();
}

void applyEffectPreset (ParameterAccess& parameters, int effectIndex, int presetIndex)
{
    const auto* preset = findPreset (effectIndex, presetIndex);
    if (preset == nullptr)
        return;

    const auto& rows = effect_params::table();
    for (const auto& info : rows)
        if (info.effect == effectIndex)
            parameters.set (info.id, info.defaultValue);

    parameters.set (effect_params::enableSwitchId (effectIndex), 1.0f);

    for (const auto& [row, value] : preset->values)
        parameters.set (rows[static_cast<size_t> (row)].id, value);

    if (effectIndex == 4)
        parameters.set (effect_params::characterParameterId (effectIndex), static_cast<float> (preset->sync));
    else if (hasCharacter (effectIndex))
        parameters.set (effect_params::characterParameterId (effectIndex), static_cast<float> (preset->character));
}

std::vector<float> referenceValues (const ParameterAccess& parameters, int effectIndex)
{
    std::vector<float> values;
    if (!validEffect (effectIndex))
        return values;

    for (const auto& info : effect_params::table())
        if (info.effect == effectIndex)
            values.push_back (parameters.get (info.id));
    values.push_back (parameters.get (effect_params::enableSwitchId (effectIndex)));
    if (hasCharacter (effectIndex))
        values.push_back (parameters.get (effect_params::characterParameterId (effectIndex)));
    return values;
}

std::vector<float> expectedValues (const ParameterAccess& parameters, int effectIndex, int presetIndex)
{
    std::vector<float> values;
    const auto* preset = findPreset (effectIndex, presetIndex);
    if (preset == nullptr)
        return values;

    const auto& rows = effect_params::table();
    for (const auto& info : rows)
    {
        if (info.effect != effectIndex)
            continue;
        auto value = info.defaultValue;
        for (const auto& [row, presetValue] : preset->values)
            if (row == info.row)
                value = presetValue;
        values.push_back (parameters.storedValue (info.id, value));
    }
    values.push_back (1.0f);
    if (hasCharacter (effectIndex))
        values.push_back (static_cast<float> (effectIndex == 4 ? preset->sync : preset->character));
    return values;
}

bool matchesReference (const std::vector<float>& reference, const std::vector<float>& current)
{
    if (current.size() < reference.size())
        return false;
    for (size_t i = 0; i < reference.size(); ++i)
        if (!(std::abs (current[i] - reference[i]) <= 0.001f))
            return false;
    return true;
}

int matchingPreset (const ParameterAccess& parameters, int effectIndex)
{
    const auto current = referenceValues (parameters, effectIndex);
    for (int i = 0; i < numPresets (effectIndex); ++i)
        if (matchesReference (expectedValues (parameters, effectIndex, i), current))
            return i;
    return -1;
}

void EffectPresetTracker::choose (ParameterAccess& parameters, int effectIndex, int presetIndex)
{
    if (!validEffect (effectIndex) || findPreset (effectIndex, presetIndex) == nullptr)
        return;
    applyEffectPreset (parameters, effectIndex, presetIndex);
    const auto e = static_cast<size_t> (effectIndex);
    chosen[e] = presetIndex;
    references[e] = referenceValues (parameters, effectIndex);
}

int EffectPresetTracker::check (const ParameterAccess& parameters, int effectIndex)
{
    if (!validEffect (effectIndex))
        return -1;
    const auto e = static_cast<size_t> (effectIndex);
    if (chosen[e] < 0)
        return -1;
    if (!matchesReference (references[e], referenceValues (parameters, effectIndex)))
    {
        chosen[e] = -1;
        references[e].clear();
    }
    return chosen[e];
}

int EffectPresetTracker::chosenPreset (int effectIndex) const noexcept
{
    return validEffect (effectIndex) ? chosen[static_cast<size_t> (effectIndex)] : -1;
}

void EffectPresetTracker::clear() noexcept
{
    chosen.fill (-1);
    for (auto& reference : references)
        reference.clear();
}
} // namespace corvella::effect_presets
