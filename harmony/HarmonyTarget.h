#pragma once

#include <juce_core/juce_core.h>

namespace corvella
{
/**
    What the chord search and the tuning list change on the instrument: the processor implements it,
    tests implement it with a recorder. Message thread.
*/
class HarmonyTarget
{
public:
    virtual ~HarmonyTarget() = default;

    /** Sets a parameter from its value in its own units (a choice index, a MIDI note, a fret) as one
        complete host gesture: begin, set with host notification, end. An unknown ID is ignored. */
    virtual void setParameterFromUi (const juce::String& parameterId, float value) = 0;

    /** Forgets the chord key played last (its pitch class and key become -1), so the chord on show
        follows the chord parameters again. */
    virtual void clearLastChordKey() = 0;
};
} // namespace corvella
