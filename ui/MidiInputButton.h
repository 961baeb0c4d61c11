#pragma once

#include "plugin/MidiInput.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace corvella
{
class CorvellaProcessor;

/**
    The MIDI input button beside the MIDI mode box: it shows how the channels are read ("All", "Strings", "MPE")
    and opens a menu to choose every channel as the MIDI mode says, string channels (first channel, string order)
    or an MPE zone (lower or upper, member channels). Space or Return opens the menu like a click; the menu itself
    is walked with the arrow keys.

    Message thread only.
*/
class MidiInputButton : public juce::TextButton
{
public:
    explicit MidiInputButton (CorvellaProcessor& processor);

    /** Shows the processor's setting (the view's polling tick calls it; a host may restore another project). */
    void refresh();

    /** The menu as it is built for a setting. */
    static juce::PopupMenu menuFor (const MidiInput& current);
    /** The setting a menu item makes of the current one (the current one for an unknown item or a dismissed menu):
        choosing a string-channel or MPE detail also switches to that layout. */
    static MidiInput chosen (const MidiInput& current, int itemId);

private:
    void openMenu();

    CorvellaProcessor& processor;
    int32_t shown = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiInputButton)
};
} // namespace corvella
