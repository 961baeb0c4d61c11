/*
 * Works out which of the sixteen MIDI channels belong to the six string channels and which to the
 * MPE zone, and turns down settings or scores that do not fit that split. Both checks rest on the
 * two masks, in which bit 0 stands for channel 1.
 */
#include "tools/render/ChannelPlan.h"

namespace corvella::render
{
namespace
{
constexpr int listedNotes = 5;

juce::String channelRange (int first, int last)
{
    return first == last ? "channel " + juce::String (first)
                         : "channels " + juce::String (first) + "-" + juce::String (last);
}
} // namespace

int ChannelPlan::stringChannelMask() const noexcept
{
    return stringBase > 0 ? 0x3F << (stringBase - 1) : 0;
}

int ChannelPlan::zoneChannelMask() const noexcept
{
    // Three members give 7 shifted by 1 in the lower zone (channels 2 to 4) or by 12 in the upper
    // one (13 to 15); the master's bit, channel 1 or 16, is added after that. The count must stay
    // within 15, or the upper shift turns negative.
    if (mpeMembers <= 0)
        return 0;
    const int members = ((1 << mpeMembers) - 1) << (mpeUpper ? 15 - mpeMembers : 1);
    return (members | (mpeUpper ? 1 << 15 : 1)) & 0xFFFF;
}

int ChannelPlan::channelOfString (int string) const noexcept
{
    if (stringBase <= 0 || string < 0 || string > 5)
        return 0;
    // With base 1 and the high string first, string 5 gets channel 1 and string 0 gets channel 6.
    return stringBase + (highStringFirst ? 5 - string : string);
}

juce::Result ChannelPlan::check() const
{
    if ((stringChannelMask() & zoneChannelMask()) == 0)
        return juce::Result::ok();
    const int master = mpeUpper ? 16 : 1;
    const int first = mpeUpper ? 16 - mpeMembers : 2, last = mpeUpper ? 15 : 1 + mpeMembers;
    return juce::Result::fail ("The MPE " + juce::String (mpeUpper ? "upper" : "lower") + " zone (master channel " +
                               juce::String (master) + ", member " + channelRange (first, last) +
                               ") overlaps the string " + channelRange (stringBase, stringBase + 5) +
                               "; give the zone fewer member channels or the other end.");
}

juce::Result ChannelPlan::checkNotes (const MidiScore& score) const
{
    if (stringBase <= 0)
        return juce::Result::ok();
    const int allowed = stringChannelMask() | zoneChannelMask();
    juce::StringArray listed;
    int outside = 0;
    for (const auto& event : score.getEvents())
    {
        const auto& m = event.message;
        // The note test comes first because a message without a channel reports 0, which would
        // make the shift negative.
        if (!m.isNoteOn() || ((allowed >> (m.getChannel() - 1)) & 1) != 0)
            continue;
        // Counting goes on past the listed notes so that the text can say how many more there are.
        if (++outside <= listedNotes)
            listed.add ("channel " + juce::String (m.getChannel()) + " at " + juce::String (event.seconds, 3) + " s");
    }
    if (outside == 0)
        return juce::Result::ok();
    auto text = juce::String (outside) + (outside == 1 ? " note lies" : " notes lie") + " outside the string " +
                channelRange (stringBase, stringBase + 5) + (zoneChannelMask() != 0 ? " and the MPE zone" : "") + ": " +
                listed.joinIntoString (", ");
    if (outside > listedNotes)
        text << " and " << (outside - listedNotes) << " more";
    return juce::Result::fail (text + ". Put every note on the channel of its string, or render without "
                                      "--string-channels.");
}

} // namespace corvella::render
