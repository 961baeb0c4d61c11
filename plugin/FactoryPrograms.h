#pragma once

#include <juce_core/juce_core.h>

namespace corvella
{
class CorvellaProcessor;

/** The factory sounds as the host's program list (VST3 programs, LV2 presets): program n is factory sound n,
    chosen exactly as the editor's sound menu chooses it. */
namespace factory_programs
{
int count();
/** The sound's name; empty outside the list. */
juce::String name (int index);
/** The factory sound the instrument plays now, or 0 when it plays a user preset. */
int current (const CorvellaProcessor& processor);
/** Makes factory sound `index` the current sound; an index outside the list changes nothing. */
void select (CorvellaProcessor& processor, int index);
} // namespace factory_programs
} // namespace corvella
