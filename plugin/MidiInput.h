#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace corvella
{
/**
    How the instrument reads its MIDI channels: a controller setting of the player's rig, kept in the host's
    project but not in sound presets.

    - every channel plays as the MIDI mode says (the standard, and what every older project has);
    - string channels, for guitar controllers and MIDI pickups: six neighbouring channels from the first one, each
      playing one string (low E first, or high E first as some controllers send), the other channels as usual;
    - MPE: a lower zone (master channel 1, members from 2 up) or an upper zone (master channel 16, members from 15
      down); each member note is placed on a string as in Notes mode and bent, vibrated and brightened by its own
      channel.

    A plain value; pack and unpack carry it through one atomic word to the audio thread.
*/
struct MidiInput
{
    enum Layout : int32_t
    {
        standard = 0,
        stringChannels = 1,
        mpe = 2
    };

    static constexpr int lastFirstChannel = 11; // the six string channels end at 16 at most

    int32_t layout = standard;
    int32_t firstChannel = 1; // string channels: channel of the first string, 1 ... 11
    bool highStringFirst = false;
    bool upperZone = false; // MPE: the upper zone instead of the lower
    int32_t members = 15;   // MPE member channels, 1 ... 15

    /** Every field within its range (an unknown layout becomes standard). */
    MidiInput clamped() const noexcept;
    /** One word for an atomic: the clamped fields. */
    int32_t pack() const noexcept;
    static MidiInput unpack (int32_t word) noexcept;

    bool operator== (const MidiInput& other) const noexcept { return pack() == other.pack(); }
    bool operator!= (const MidiInput& other) const noexcept { return !(*this == other); }

    /** For the host's state: an element "MIDIINPUT" with the layout's fields, or nullptr for the standard layout,
        so that a project that never changed it saves exactly what it always did. */
    std::unique_ptr<juce::XmlElement> toXml() const;
    /** From a state document's "MIDIINPUT" element: missing or unreadable gives the standard layout, numbers out of
        range are clamped. */
    static MidiInput fromXml (const juce::XmlElement* element);
    static constexpr const char* xmlTag = "MIDIINPUT";

    /** A few words for the editor's button: "All", "Strings", "MPE". */
    juce::String shortName() const;
    /** One line for tooltips and messages: "String channels 1-6, low E first", "MPE lower zone, 15 members". */
    juce::String describe() const;
};
} // namespace corvella
