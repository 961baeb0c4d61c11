/*
 * Shows the current MIDI input setting on a button and lets the user change it from a popup menu.
 * The processor holds the setting; the button keeps only the packed word it last displayed, to
 * tell when its text is stale. A click builds the menu from the processor's setting, the picked
 * item id is turned into a new setting, and that goes back to the processor before the button
 * refreshes itself. Building the menu and decoding the id work only on the values passed in, and
 * the item ids are all that links the two.
 */
#include "ui/MidiInputButton.h"

#include "plugin/CorvellaProcessor.h"

namespace corvella
{
namespace
{
// Ids start at 1 because the menu reports 0 when it closes without a choice. A numbered choice is
// its base plus the value, so 103 means first channel 3 and 404 means 4 members; the ranges must
// not overlap.
enum Item
{
    itemStandard = 1,
    itemStrings = 2,
    itemMpe = 3,
    itemFirstChannel = 100, // + channel 1 ... 11
    itemLowFirst = 200,
    itemHighFirst = 201,
    itemLowerZone = 300,
    itemUpperZone = 301,
    itemMembers = 400 // + members 1 ... 15
};

juce::String channelRange (int first, int last)
{
    return first == last ? "channel " + juce::String (first)
                         : "channels " + juce::String (first) + "-" + juce::String (last);
}
} // namespace

MidiInputButton::MidiInputButton (CorvellaProcessor& p)
    : juce::TextButton ("MIDI input")
    , processor (p)
{
    setComponentID ("midi-input");
    setTitle ("MIDI input");
    onClick = [this] { openMenu(); };
    refresh();
}

void MidiInputButton::refresh()
{
    const auto input = processor.getMidiInput();
    const auto word = input.pack();
    // An unchanged setting stops here, so repeated calls don't rebuild the text and tooltip.
    if (word == shown)
        return;
    shown = word;
    setButtonText (input.shortName());
    setTooltip ("MIDI input: " + input.describe() +
                ". String channels suit guitar controllers and MIDI pickups (one channel per string); MPE controllers "
                "bend, press and brighten each note on its own channel. Kept with the project, not in sound "
                "presets.");
}

juce::PopupMenu MidiInputButton::menuFor (const MidiInput& current)
{
    // Clamped first, so the ticks and submenu titles are taken from values in range.
    const auto c = current.clamped();
    juce::PopupMenu menu;
    menu.addSectionHeader ("MIDI input");
    menu.addItem (itemStandard, "All channels play as the MIDI mode says", true, c.layout == MidiInput::standard);
    menu.addItem (itemStrings, "String channels: one channel per string", true, c.layout == MidiInput::stringChannels);
    menu.addItem (itemMpe, "MPE: one channel per note", true, c.layout == MidiInput::mpe);

    menu.addSectionHeader ("String channels");
    juce::PopupMenu firsts;
    // Each choice spans six consecutive channels, one per string: first channel 3 reads "3
    // (channels 3-8)".
    for (int first = 1; first <= MidiInput::lastFirstChannel; ++first)
        firsts.addItem (itemFirstChannel + first, juce::String (first) + " (" + channelRange (first, first + 5) + ")",
                        true, c.firstChannel == first);
    menu.addSubMenu ("First channel: " + juce::String (c.firstChannel), firsts);
    menu.addItem (itemLowFirst, "Low E on the first channel", true, !c.highStringFirst);
    menu.addItem (itemHighFirst, "High E on the first channel", true, c.highStringFirst);

    menu.addSectionHeader ("MPE zone");
    menu.addItem (itemLowerZone, "Lower zone: master channel 1", true, !c.upperZone);
    menu.addItem (itemUpperZone, "Upper zone: master channel 16", true, c.upperZone);
    juce::PopupMenu members;
    // Members count up from channel 2 in the lower zone and down from 15 in the upper: 4 members
    // are channels 2-5 or 12-15.
    for (int n = 1; n <= 15; ++n)
        members.addItem (itemMembers + n,
                         juce::String (n) + " (" + (c.upperZone ? channelRange (16 - n, 15) : channelRange (2, 1 + n)) +
                             ")",
                         true, c.members == n);
    menu.addSubMenu ("Member channels: " + juce::String (c.members), members);
    return menu;
}

MidiInput MidiInputButton::chosen (const MidiInput& current, int itemId)
{
    // Starts from the current setting, so whatever the item doesn't name is kept. Picking a detail
    // also switches to the layout it belongs to: id 404 selects MPE and sets 4 members, leaving
    // the zone alone.
    auto next = current.clamped();
    if (itemId == itemStandard)
        next.layout = MidiInput::standard;
    else if (itemId == itemStrings || itemId == itemLowFirst || itemId == itemHighFirst ||
             (itemId > itemFirstChannel && itemId <= itemFirstChannel + MidiInput::lastFirstChannel))
    {
        next.layout = MidiInput::stringChannels;
        if (itemId == itemLowFirst || itemId == itemHighFirst)
            next.highStringFirst = itemId == itemHighFirst;
        else if (itemId != itemStrings)
            next.firstChannel = itemId - itemFirstChannel;
    }
    else if (itemId == itemMpe || itemId == itemLowerZone || itemId == itemUpperZone ||
             (itemId > itemMembers && itemId <= itemMembers + 15))
    {
        next.layout = MidiInput::mpe;
        if (itemId == itemLowerZone || itemId == itemUpperZone)
            next.upperZone = itemId == itemUpperZone;
        else if (itemId != itemMpe)
            next.members = itemId - itemMembers;
    }
    return next;
}

void MidiInputButton::openMenu()
{
    // The menu closes after this call has returned, when the button may already be deleted; the
    // safe pointer is null then.
    juce::Component::SafePointer<MidiInputButton> self (this);
    menuFor (processor.getMidiInput())
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                        [self] (int result)
                        {
                            if (self == nullptr || result == 0)
                                return;
                            // The setting is read again here, so a change made while the menu was
                            // open isn't overwritten by older values.
                            self->processor.setMidiInput (chosen (self->processor.getMidiInput(), result));
                            self->refresh();
                        });
}
} // namespace corvella
