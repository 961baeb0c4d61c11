#pragma once

#include "params/ParameterTable.h"

#include <juce_core/juce_core.h>

namespace corvella::params
{
/** How presets, the chord search and the tuning list read and write the instrument's parameters, by ID and in
    their own units (a choice index, a MIDI note, a fret, dB). A set is one complete host gesture (begin, set with
    host notification, end); an ID the instrument does not know is ignored (set) or reads as 0 (get). Message
    thread. */
class ParameterAccess
{
public:
    virtual ~ParameterAccess() = default;

    virtual float get (const juce::String& parameterId) const = 0;
    virtual void set (const juce::String& parameterId, float value) = 0;
    /** The value the parameter would hold after being set to `value` (hosts store parameters normalised, so a
        value can come back a hair different). */
    virtual float storedValue (const juce::String& parameterId, float value) const
    {
        juce::ignoreUnused (parameterId);
        return value;
    }

    float get (Index parameter) const { return get (juce::String (id (parameter))); }
    void set (Index parameter, float value) { set (juce::String (id (parameter)), value); }
};
} // namespace corvella::params
