/*
 * Keeps the built-in presets of each effect, writes them to the parameters and tells whether the
 * current values still belong to one. A preset stores just the controls it changes; applying it
 * first puts the effect's other controls back to their defaults. Values are compared as flat lists
 * in one fixed layout: controls in row order, then the switch, then the character if there is one.
 * `matchingPreset` compares against what a preset would set, whereas the tracker compares against
 * what it read back right after a preset was applied.
 */
#include "effects/EffectPresets.h"

#include <cmath>

namespace corvella::effect_presets
{
namespace
{
using effect_params::rowOf;

// The outer index is the effect and a preset's position in its list is its preset index, so
// inserting or reordering entries changes which preset an index means. After the values come the
// character choice and the sync choice; effect 4 uses the sync, and other effects that have a
// character parameter use the character.
std::array<std::vector<EffectPreset>, effect_params::numEffects> buildPresets()
{
    std::array<std::vector<EffectPreset>, effect_params::numEffects> lists;

    // An empty value list, as in "Balanced", means the effect's defaults with its switch on.
    lists[0] = {
        {"Balanced", {}, 0, 0},
        {"Warm nylon",
         {{rowOf<params::tone>, 48.0f},
          {rowOf<params::body>, 2.0f},
          {rowOf<params::air>, -2.0f},
          {rowOf<params::lowCut>, 45.0f}},
         0,
         0},
        {"Bright steel",
         {{rowOf<params::tone>, 95.0f}, {rowOf<params::air>, 3.0f}, {rowOf<params::lowCut>, 70.0f}},
         0,
         0},
        {"Fingerstyle detail",
         {{rowOf<params::body>, -2.0f},
          {rowOf<params::bodyFreq>, 160.0f},
          {rowOf<params::air>, 2.0f},
          {rowOf<params::tone>, 82.0f}},
         0,
         0},
        {"Radio guitar",
         {{rowOf<params::lowCut>, 450.0f}, {rowOf<params::tone>, 12.0f}, {rowOf<params::body>, -5.0f}},
         0,
         0},
    };

    // "Strum control" leaves out `compRelease`, so choosing it after "Fast pick" takes the release
    // from 65 back to the table default instead of keeping 65.
    lists[1] = {
        {"Natural touch", {}, 0, 0},
        {"Gentle fingerstyle",
         {{rowOf<params::compress>, 65.0f},
          {rowOf<params::compThreshold>, -22.0f},
          {rowOf<params::compRatio>, 2.0f},
          {rowOf<params::compAttack>, 28.0f},
          {rowOf<params::compRelease>, 180.0f},
          {rowOf<params::compMakeup>, 2.0f}},
         0,
         0},
        {"Strum control",
         {{rowOf<params::compress>, 80.0f},
          {rowOf<params::compThreshold>, -25.0f},
          {rowOf<params::compRatio>, 4.0f},
          {rowOf<params::compAttack>, 16.0f},
          {rowOf<params::compMakeup>, 4.0f}},
         0,
         0},
        {"Parallel sustain",
         {{rowOf<params::compress>, 50.0f},
          {rowOf<params::compThreshold>, -36.0f},
          {rowOf<params::compRatio>, 8.0f},
          {rowOf<params::compAttack>, 8.0f},
          {rowOf<params::compMakeup>, 10.0f}},
         0,
         0},
        {"Fast pick",
         {{rowOf<params::compress>, 100.0f},
          {rowOf<params::compThreshold>, -18.0f},
          {rowOf<params::compRatio>, 3.0f},
          {rowOf<params::compAttack>, 2.0f},
          {rowOf<params::compRelease>, 65.0f},
          {rowOf<params::compMakeup>, 2.0f}},
         0,
         0},
    };

    // The character values line up with the scale of `driveShaper`, which is tanh at 0, the
    // overdrive curve at 1 and the fuzz curve at 2: "Blues overdrive" takes 1 and "Vintage fuzz"
    // takes 2.
    lists[2] = {
        {"Clean warmth",
         {{rowOf<params::driveMix>, 18.0f},
          {rowOf<params::driveGain>, 7.0f},
          {rowOf<params::driveLevel>, -2.0f},
          {rowOf<params::cabinet>, 10.0f}},
         0,
         0},
        {"Acoustic edge",
         {{rowOf<params::driveMix>, 42.0f},
          {rowOf<params::driveGain>, 15.0f},
          {rowOf<params::driveTone>, 5200.0f},
          {rowOf<params::driveLevel>, -6.0f}},
         1,
         0},
        {"Blues overdrive",
         {{rowOf<params::driveMix>, 70.0f},
          {rowOf<params::driveGain>, 23.0f},
          {rowOf<params::driveTone>, 3800.0f},
          {rowOf<params::driveBias>, 25.0f},
          {rowOf<params::cabinet>, 65.0f},
          {rowOf<params::driveLevel>, -10.0f}},
         1,
         0},
        {"Vintage fuzz",
         {{rowOf<params::driveMix>, 100.0f},
          {rowOf<params::driveGain>, 30.0f},
          {rowOf<params::driveTone>, 2600.0f},
          {rowOf<params::driveBias>, 45.0f},
          {rowOf<params::cabinet>, 80.0f},
          {rowOf<params::driveLevel>, -14.0f}},
         2,
         0},
        {"Lo-fi nylon",
         {{rowOf<params::driveMix>, 55.0f},
          {rowOf<params::driveGain>, 17.0f},
          {rowOf<params::driveTone>, 1200.0f},
          {rowOf<params::cabinet>, 90.0f},
          {rowOf<params::driveLevel>, -8.0f}},
         0,
         0},
    };

    // The character selects the modulation type: 0 for the double and the chorus, 1 for the
    // flanges, 2 for the phasers. Feedback is signed, as the -65 of "Jet flange" shows.
    lists[3] = {
        {"Gentle double",
         {{rowOf<params::chorus>, 22.0f},
          {rowOf<params::modRate>, 0.28f},
          {rowOf<params::modDepth>, 24.0f},
          {rowOf<params::modCentre>, 46.0f}},
         0,
         0},
        {"Wide chorus",
         {{rowOf<params::chorus>, 48.0f},
          {rowOf<params::modRate>, 0.55f},
          {rowOf<params::modDepth>, 55.0f},
          {rowOf<params::modWidth>, 100.0f}},
         0,
         0},
        {"Slow flange",
         {{rowOf<params::chorus>, 55.0f},
          {rowOf<params::modRate>, 0.16f},
          {rowOf<params::modDepth>, 65.0f},
          {rowOf<params::modCentre>, 32.0f},
          {rowOf<params::modFeedback>, 55.0f}},
         1,
         0},
        {"Jet flange",
         {{rowOf<params::chorus>, 65.0f},
          {rowOf<params::modRate>, 0.45f},
          {rowOf<params::modDepth>, 82.0f},
          {rowOf<params::modFeedback>, -65.0f}},
         1,
         0},
        {"Acoustic phaser",
         {{rowOf<params::chorus>, 45.0f},
          {rowOf<params::modRate>, 0.35f},
          {rowOf<params::modDepth>, 65.0f},
          {rowOf<params::modFeedback>, 25.0f}},
         2,
         0},
        {"Rotating phase",
         {{rowOf<params::chorus>, 75.0f},
          {rowOf<params::modRate>, 2.2f},
          {rowOf<params::modDepth>, 80.0f},
          {rowOf<params::modWidth>, 100.0f}},
         2,
         0},
    };

    // The last number matters here and the one before it is not written. Entries with sync 0 give
    // their own `delayTime`; those with sync 2, 3 or 4 leave it out, so it goes to its default.
    lists[4] = {
        {"Slapback",
         {{rowOf<params::delay>, 22.0f},
          {rowOf<params::delayTime>, 95.0f},
          {rowOf<params::feedback>, 10.0f},
          {rowOf<params::crossfeed>, 0.0f},
          {rowOf<params::delayHigh>, 6000.0f}},
         0,
         0},
        {"Tape echo",
         {{rowOf<params::delay>, 30.0f},
          {rowOf<params::delayTime>, 310.0f},
          {rowOf<params::feedback>, 38.0f},
          {rowOf<params::delayColour>, 65.0f},
          {rowOf<params::delayHigh>, 3200.0f},
          {rowOf<params::crossfeed>, 35.0f}},
         0,
         0},
        {"Dotted ping-pong",
         {{rowOf<params::delay>, 30.0f}, {rowOf<params::feedback>, 40.0f}, {rowOf<params::delayHigh>, 6500.0f}},
         0,
         3},
        {"Eighth notes",
         {{rowOf<params::delay>, 24.0f}, {rowOf<params::feedback>, 28.0f}, {rowOf<params::crossfeed>, 20.0f}},
         0,
         2},
        {"Wide quarter",
         {{rowOf<params::delay>, 35.0f}, {rowOf<params::feedback>, 45.0f}, {rowOf<params::delayWidth>, 100.0f}},
         0,
         4},
        {"Ambient repeats",
         {{rowOf<params::delay>, 55.0f},
          {rowOf<params::delayTime>, 750.0f},
          {rowOf<params::feedback>, 70.0f},
          {rowOf<params::delayColour>, 30.0f},
          {rowOf<params::delayHigh>, 4200.0f}},
         0,
         0},
        {"Dark echo",
         {{rowOf<params::delay>, 38.0f},
          {rowOf<params::delayTime>, 440.0f},
          {rowOf<params::feedback>, 55.0f},
          {rowOf<params::delayLow>, 250.0f},
          {rowOf<params::delayHigh>, 1800.0f},
          {rowOf<params::delayColour>, 70.0f}},
         0,
         0},
    };

    // The character is the reverb space: 0 for the studio and the wooden room, 1 for the hall, the
    // cathedral and "Dream space", 2 for the plates.
    lists[5] = {
        {"Small studio",
         {{rowOf<params::reverb>, 16.0f},
          {rowOf<params::reverbDecay>, 0.65f},
          {rowOf<params::room>, 20.0f},
          {rowOf<params::preDelay>, 5.0f}},
         0,
         0},
        {"Wooden room",
         {{rowOf<params::reverb>, 24.0f},
          {rowOf<params::reverbDecay>, 1.3f},
          {rowOf<params::room>, 45.0f},
          {rowOf<params::damping>, 65.0f},
          {rowOf<params::reverbHigh>, 6500.0f}},
         0,
         0},
        {"Concert hall",
         {{rowOf<params::reverb>, 28.0f},
          {rowOf<params::reverbDecay>, 3.4f},
          {rowOf<params::room>, 75.0f},
          {rowOf<params::preDelay>, 28.0f}},
         1,
         0},
        {"Warm plate",
         {{rowOf<params::reverb>, 26.0f},
          {rowOf<params::reverbDecay>, 2.2f},
          {rowOf<params::room>, 52.0f},
          {rowOf<params::preDelay>, 18.0f},
          {rowOf<params::damping>, 55.0f}},
         2,
         0},
        {"Bright plate",
         {{rowOf<params::reverb>, 32.0f},
          {rowOf<params::reverbDecay>, 2.8f},
          {rowOf<params::room>, 65.0f},
          {rowOf<params::damping>, 20.0f},
          {rowOf<params::reverbHigh>, 16000.0f}},
         2,
         0},
        {"Cathedral",
         {{rowOf<params::reverb>, 48.0f},
          {rowOf<params::reverbDecay>, 7.5f},
          {rowOf<params::room>, 100.0f},
          {rowOf<params::preDelay>, 55.0f},
          {rowOf<params::damping>, 35.0f}},
         1,
         0},
        {"Dream space",
         {{rowOf<params::reverb>, 65.0f},
          {rowOf<params::reverbDecay>, 11.0f},
          {rowOf<params::room>, 95.0f},
          {rowOf<params::preDelay>, 85.0f},
          {rowOf<params::reverbLow>, 300.0f},
          {rowOf<params::damping>, 70.0f}},
         1,
         0},
    };

    // This effect has no character parameter, so the two trailing zeros are never written.
    lists[6] = {
        {"Unity", {}, 0, 0},
        {"Narrow centre", {{rowOf<params::width>, 35.0f}}, 0, 0},
        {"Wide acoustic", {{rowOf<params::width>, 145.0f}, {rowOf<params::ceiling>, -1.0f}}, 0, 0},
        {"Soft output",
         {{rowOf<params::output>, -6.0f}, {rowOf<params::ceiling>, -2.0f}, {rowOf<params::limitRelease>, 180.0f}},
         0,
         0},
    };

    return lists;
}

bool validEffect (int effectIndex) noexcept
{
    return effectIndex >= 0 && effectIndex < effect_params::numEffects;
}

// Returns null for an unknown effect as well as an unknown preset, because `presetsFor` gives an
// empty list outside the effect range and the size check then fails. The pointer stays valid after
// the call, since the lists are static.
const EffectPreset* findPreset (int effectIndex, int presetIndex)
{
    const auto& list = presetsFor (effectIndex);
    if (presetIndex < 0 || presetIndex >= static_cast<int> (list.size()))
        return nullptr;
    return &list[static_cast<size_t> (presetIndex)];
}

// Relies on `characterParameterId` returning an empty string, not null, when there is no such
// parameter.
bool hasCharacter (int effectIndex) noexcept
{
    return *effect_params::characterParameterId (effectIndex) != '\0';
}
} // namespace

// The first call builds all the lists and allocates; later calls return references to the same
// static data. An unknown effect gets a shared empty list, which lets callers loop over the result
// without checking the index.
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

// Leaves the parameters untouched when either index is unknown. Otherwise the effect ends up
// switched on, even if it was off before.
void applyEffectPreset (ParameterAccess& parameters, int effectIndex, int presetIndex)
{
    const auto* preset = findPreset (effectIndex, presetIndex);
    if (preset == nullptr)
        return;

    const auto& rows = effect_params::table();
    // The defaults have to come before the preset's values, or they would overwrite them. With
    // "Narrow centre", `width` is first set to its default and then to 35, while the other output
    // controls stay at their defaults.
    for (const auto& info : rows)
        if (info.effect == effectIndex)
            parameters.set (info.id, info.defaultValue);

    parameters.set (effect_params::enableSwitchId (effectIndex), 1.0f);

    // A preset names its controls by table row, so `row` indexes the table directly. If a row were
    // listed twice, the later value would stand.
    for (const auto& [row, value] : preset->values)
        parameters.set (rows[static_cast<size_t> (row)].id, value);

    // Effect 4's character parameter is the delay sync, so it takes the preset's other number:
    // "Dotted ping-pong" writes 3, not 0.
    if (effectIndex == 4)
        parameters.set (effect_params::characterParameterId (effectIndex), static_cast<float> (preset->sync));
    else if (hasCharacter (effectIndex))
        parameters.set (effect_params::characterParameterId (effectIndex), static_cast<float> (preset->character));
}

// Reads the effect's current values in the layout that `expectedValues` also produces. Entries are
// compared by position, so a change of order or content in one function needs the same change in
// the other.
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

// Works out what `referenceValues` should read after the preset is applied, without writing any
// parameter. An unknown preset gives an empty list.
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
        // Mirrors `applyEffectPreset`: start from the default, then let the preset override it,
        // the last entry winning if a row appears twice.
        auto value = info.defaultValue;
        for (const auto& [row, presetValue] : preset->values)
            if (row == info.row)
                value = presetValue;
        // The value passes through `storedValue` so that it can be compared with what `get`
        // reports. The switch and the character below are added as they are.
        values.push_back (parameters.storedValue (info.id, value));
    }
    // The switch counts as on, so an effect that is switched off matches no preset even when its
    // controls agree.
    values.push_back (1.0f);
    if (hasCharacter (effectIndex))
        values.push_back (static_cast<float> (effectIndex == 4 ? preset->sync : preset->character));
    return values;
}

// The tolerance is absolute, whatever the control's range: 35.0005 matches 35, but 35.002 does
// not. Extra entries in `current` are ignored, and an empty `reference` matches anything, so
// callers must rule that case out first.
bool matchesReference (const std::vector<float>& reference, const std::vector<float>& current)
{
    if (current.size() < reference.size())
        return false;
    // The test is written as a negated `<=` so that a NaN on either side counts as a mismatch; a
    // plain `>` would let it through.
    for (size_t i = 0; i < reference.size(); ++i)
        if (!(std::abs (current[i] - reference[i]) <= 0.001f))
            return false;
    return true;
}

// The current values are read once and compared with each preset in turn. The lowest index wins if
// two presets would set the same values, and an unknown effect gives -1 because it has no presets
// to try.
int matchingPreset (const ParameterAccess& parameters, int effectIndex)
{
    const auto current = referenceValues (parameters, effectIndex);
    for (int i = 0; i < numPresets (effectIndex); ++i)
        if (matchesReference (expectedValues (parameters, effectIndex, i), current))
            return i;
    return -1;
}

// An unknown index changes nothing, so an earlier choice stays in force.
void EffectPresetTracker::choose (ParameterAccess& parameters, int effectIndex, int presetIndex)
{
    if (!validEffect (effectIndex) || findPreset (effectIndex, presetIndex) == nullptr)
        return;
    applyEffectPreset (parameters, effectIndex, presetIndex);
    const auto e = static_cast<size_t> (effectIndex);
    chosen[e] = presetIndex;
    // Read back after applying, so the reference holds the values as the parameters report them.
    // Taken earlier, it would describe the old settings and the next `check` would drop the
    // choice.
    references[e] = referenceValues (parameters, effectIndex);
}

// Returns the chosen preset while the effect still has the values recorded by `choose`. Once a
// value has moved away, the choice is forgotten: turning the control back does not restore it, and
// `choose` has to be called again.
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

// Reports the remembered choice without reading the parameters, so it can still name a preset
// whose controls have moved until `check` is called.
int EffectPresetTracker::chosenPreset (int effectIndex) const noexcept
{
    return validEffect (effectIndex) ? chosen[static_cast<size_t> (effectIndex)] : -1;
}

void EffectPresetTracker::clear() noexcept
{
    // The -1 is what makes `check` return early; without it, the emptied references would match
    // any values.
    chosen.fill (-1);
    for (auto& reference : references)
        reference.clear();
}
} // namespace corvella::effect_presets
