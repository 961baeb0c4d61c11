#include "plugin/ParameterLayout.h"

#include "effects/EffectParameterTable.h"
#include "harmony/ChordLibrary.h"
#include "plugin/SwitchParameter.h"

#include <memory>

namespace corvella
{
namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

juce::ParameterID pid (const juce::String& id)
{
    return {id, 1};
}

void addFloat (Layout& layout, const juce::String& id, const juce::String& name, float minimum, float maximum,
               float defaultValue, float skew)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        pid (id), name, juce::NormalisableRange<float> (minimum, maximum, 0.0f, skew), defaultValue));
}

/** A float that is also a row of the effect table: range, default and skew come from the row. */
void addEffectFloat (Layout& layout, const juce::String& id, const juce::String& name)
{
    const auto row = effect_params::rowForId (id);
    jassert (row >= 0);
    const auto& info = effect_params::table()[static_cast<size_t> (row)];
    addFloat (layout, id, name, info.minimum, info.maximum, info.defaultValue, info.skew);
}

void addInt (Layout& layout, const juce::String& id, const juce::String& name, int minimum, int maximum,
             int defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterInt> (pid (id), name, minimum, maximum, defaultValue));
}

void addChoice (Layout& layout, const juce::String& id, const juce::String& name, const juce::StringArray& choices,
                int defaultIndex)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (pid (id), name, choices, defaultIndex));
}

void addSwitch (Layout& layout, const juce::String& id, const juce::String& name, bool defaultValue)
{
    layout.add (std::make_unique<kalvo::SwitchParameter> (pid (id), name, defaultValue));
}

bool isMainMixRow (const juce::String& id)
{
    static const char* const mainMix[]{"tone",      "body",     "chorus", "compress", "delay",
                                       "delayTime", "feedback", "reverb", "room",     "output"};
    for (auto* m : mainMix)
        if (id == m)
            return true;
    return false;
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::StringArray qualityNames;
    {
        const ChordLibrary library;
        qualityNames = library.qualityNames();
    }
    // A choice needs at least one entry; the embedded library always has its 48 qualities.
    jassert (!qualityNames.isEmpty());
    if (qualityNames.isEmpty())
        qualityNames.add ("Major");

    juce::StringArray noteNames;
    for (int pc = 0; pc < 12; ++pc)
        noteNames.add (ChordLibrary::noteName (pc));
    juce::StringArray bassNames{"Any bass"};
    bassNames.addArray (noteNames);

    Layout layout;

    addChoice (layout, "mode", "Guitar", {"Nylon", "Steel Acoustic"}, 0);
    addChoice (layout, "style", "Nylon playing style", {"Auto dynamics", "Finger", "Pick"}, 0);
    addChoice (layout, "midiMode", "MIDI play mode", {"Notes", "Chord keys"}, 0);
    addChoice (layout, "root", "Chord root", noteNames, 0);
    addChoice (layout, "quality", "Chord quality", qualityNames, 0);
    addInt (layout, "voicing", "Chord voicing", 0, 2047, 0);
    addChoice (layout, "bass", "Bass note", bassNames, 0);
    addFloat (layout, "velocity", "Pick strength", 1.0f, 127.0f, 100.0f, 1.0f);
    addFloat (layout, "strum", "Strum duration", 0.0f, 250.0f, 70.0f, 0.65f);
    addFloat (layout, "human", "Humanize", 0.0f, 100.0f, 30.0f, 1.0f);
    addFloat (layout, "palm", "Palm damping", 0.0f, 100.0f, 0.0f, 1.0f);
    addFloat (layout, "release", "Note release", 20.0f, 1600.0f, 180.0f, 0.5f);
    addFloat (layout, "tempo", "Internal tempo", 40.0f, 240.0f, 100.0f, 1.0f);
    addSwitch (layout, "ring", "Let notes ring", false);
    addSwitch (layout, "arp", "Arpeggiator", false);
    addChoice (layout, "pattern", "Picking pattern", {"Ascending", "Descending", "Up and down", "Random"}, 0);
    addChoice (layout, "division", "Picking rate", {"1/4", "1/8", "1/16", "1/8 triplet"}, 1);
    addEffectFloat (layout, "tone", "Tone");
    addEffectFloat (layout, "body", "Body EQ");
    addEffectFloat (layout, "chorus", "Chorus mix");
    addEffectFloat (layout, "compress", "Compression");
    addEffectFloat (layout, "delay", "Delay mix");
    addEffectFloat (layout, "delayTime", "Delay time");
    addEffectFloat (layout, "feedback", "Delay feedback");
    addChoice (layout, "delaySync", "Delay sync", effect_params::characterChoices (4), 0);
    addEffectFloat (layout, "reverb", "Reverb mix");
    addEffectFloat (layout, "room", "Reverb size");
    addEffectFloat (layout, "output", "Output");
    addChoice (layout, "stroke", "Chord keys stroke", {"Strum down", "Strum up", "Pick chord"}, 0);
    addSwitch (layout, "legato", "Smooth chord changes", true);

    for (const auto& row : effect_params::table())
    {
        if (isMainMixRow (row.id))
            continue;
        addFloat (layout, row.id, juce::String (effect_params::effectName (row.effect)) + " " + row.label, row.minimum,
                  row.maximum, row.defaultValue, row.skew);
    }

    for (int effect = 0; effect < effect_params::numEffects; ++effect)
        addSwitch (layout, effect_params::enableSwitchId (effect),
                   juce::String (effect_params::effectName (effect)) + " enabled", true);

    addChoice (layout, "driveType", "Drive character", effect_params::characterChoices (2), 0);
    addChoice (layout, "modType", "Modulation type", effect_params::characterChoices (3), 0);
    addChoice (layout, "reverbType", "Reverb space", effect_params::characterChoices (5), 0);

    for (int string = 0; string < 6; ++string)
    {
        const auto number = juce::String (6 - string);
        const auto standard = standardOpenNotes[string];
        addInt (layout, tuningParameterIds[string], "String " + number + " open tuning", standard - 12, standard + 12,
                standard);
        addSwitch (layout, chordStringParameterIds[string], "Chord string " + number, true);
    }

    addInt (layout, "capo", "Capo fret", 0, 12, 0);
    return layout;
}
} // namespace corvella
