/*
 * Maps a host's program numbers straight onto factory sound indices, checking each index against
 * the same count before using it.
 */
#include "plugin/FactoryPrograms.h"

#include "plugin/CorvellaProcessor.h"
#include "presets/FactorySounds.h"
#include "presets/GuitarPresets.h"

namespace corvella::factory_programs
{
int count()
{
    return numFactorySounds;
}

juce::String name (int index)
{
    return juce::isPositiveAndBelow (index, count()) ? factorySoundNames()[index] : juce::String();
}

int current (const CorvellaProcessor& processor)
{
    const auto identity = processor.getPresets().getIdentity().identity;
    // An identity with a name is not treated as a factory sound, so it reports 0, just as sound 0
    // does.
    if (identity.name.isEmpty() && juce::isPositiveAndBelow (identity.soundPreset, count()))
        return identity.soundPreset;
    return 0;
}

void select (CorvellaProcessor& processor, int index)
{
    if (juce::isPositiveAndBelow (index, count()))
        processor.applyFactorySound (index);
}
} // namespace corvella::factory_programs
