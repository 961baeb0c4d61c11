#pragma once

#include "effects/EffectPresets.h"

#include <juce_core/juce_core.h>

namespace corvella
{
class GuitarPresets;

/** Number of built-in sounds. */
inline constexpr int numFactorySounds = 11;

/** "Natural Nylon", "Studio Steel", ... "Nylon Lead": the built-in sounds in their fixed order (the index is the
    state's "soundPreset" number). Any thread. */
juce::StringArray factorySoundNames();

/** Turns the instrument into factory sound `index`: makes it the current sound of the store (no user preset, no
    baseline), puts every effect back to its defaults with all switches on and characters 0, resets the playing
    feel, then applies the sound's own values and effect presets, and sets the output to 0 dB. MIDI, chord,
    tuning, chord-string and capo settings keep their values. An index outside 0...10 changes nothing. Each
    change is a host gesture. Message thread. */
void applyFactorySound (GuitarPresets& presets, effect_presets::ParameterAccess& parameters, int index);
} // namespace corvella
