#pragma once

#include "tools/render/MidiScore.h"

#include <juce_core/juce_core.h>

namespace corvella::render
{

/** Which MIDI channels a render reads specially: six string channels from stringBase (0: none; low E first, or
    high E first) and an MPE zone (mpeMembers member channels beside master channel 1, or 16 when upper; 0: none). */
struct ChannelPlan
{
    int stringBase = 0;
    int mpeMembers = 0;
    bool mpeUpper = false;
    bool highStringFirst = false; // the first string channel plays the high E string

    /** Bits 0 ... 15 for channels 1 ... 16: the string channels, and the zone's master and member channels. */
    int stringChannelMask() const noexcept;
    int zoneChannelMask() const noexcept;

    /** Fails when the zone would take a string channel (each channel plays one way only). */
    juce::Result check() const;

    /** With string channels, every note must be on one of them (or on the zone's channels): fails naming the
        first few notes that are not, with their channel and time, for a piece meant for string channels that
        would otherwise play them some other way. */
    juce::Result checkNotes (const MidiScore& score) const;

    /** The channel of a string (0 low E ... 5 high E), 0 without string channels. */
    int channelOfString (int string) const noexcept;
};

} // namespace corvella::render
