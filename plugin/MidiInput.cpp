/*
 * Converts the channel settings between the struct, one packed word and an XML element, and words
 * them for the editor. Writing, packing and unpacking all pass through clamped(), so the fields
 * they yield are in range. Equality compares packed words, so two values that differ only by
 * out-of-range amounts count as equal.
 */
#include "plugin/MidiInput.h"

namespace corvella
{
namespace
{
// Indexed by Layout, so the order must follow the enum. The strings are also stored in saved
// states: after a rename, an older state would read as standard.
constexpr const char* layoutNames[]{"standard", "stringChannels", "mpe"};
} // namespace

MidiInput MidiInput::clamped() const noexcept
{
    MidiInput c = *this;
    if (c.layout != stringChannels && c.layout != mpe)
        c.layout = standard;
    c.firstChannel = juce::jlimit (1, lastFirstChannel, c.firstChannel);
    c.members = juce::jlimit (1, 15, c.members);
    return c;
}

int32_t MidiInput::pack() const noexcept
{
    const auto c = clamped();
    // Layout takes bits 0-3, first channel 4-7, string order 8, zone 9 and members 12-15. The
    // defaults give (1 << 4) | (15 << 12) = 0xF010.
    return c.layout | (c.firstChannel << 4) | (c.highStringFirst ? 1 << 8 : 0) | (c.upperZone ? 1 << 9 : 0) |
           (c.members << 12);
}

MidiInput MidiInput::unpack (int32_t word) noexcept
{
    MidiInput m;
    m.layout = word & 0xF;
    m.firstChannel = (word >> 4) & 0xF;
    m.highStringFirst = ((word >> 8) & 1) != 0;
    m.upperZone = ((word >> 9) & 1) != 0;
    m.members = (word >> 12) & 0xF;
    // Four bits can also hold values outside the ranges, so the result is clamped: word 0 gives
    // first channel 1 and one member.
    return m.clamped();
}

std::unique_ptr<juce::XmlElement> MidiInput::toXml() const
{
    const auto c = clamped();
    if (c.layout == standard)
        return nullptr;
    auto element = std::make_unique<juce::XmlElement> (xmlTag);
    element->setAttribute ("layout", layoutNames[c.layout]);
    // Only the chosen layout's fields are written, so the other layout's settings return to their
    // defaults after a reload.
    if (c.layout == stringChannels)
    {
        element->setAttribute ("firstChannel", c.firstChannel);
        element->setAttribute ("order", c.highStringFirst ? "highFirst" : "lowFirst");
    }
    else
    {
        element->setAttribute ("zone", c.upperZone ? "upper" : "lower");
        element->setAttribute ("members", c.members);
    }
    return element;
}

MidiInput MidiInput::fromXml (const juce::XmlElement* element)
{
    MidiInput m;
    if (element == nullptr)
        return m;
    const auto layout = element->getStringAttribute ("layout");
    if (layout == layoutNames[stringChannels])
        m.layout = stringChannels;
    else if (layout == layoutNames[mpe])
        m.layout = mpe;
    else
        return m;
    // The second argument applies only when the attribute is missing; a number that is present
    // gets clamped below, so 20 members become 15.
    m.firstChannel = element->getIntAttribute ("firstChannel", 1);
    m.highStringFirst = element->getStringAttribute ("order") == "highFirst";
    m.upperZone = element->getStringAttribute ("zone") == "upper";
    m.members = element->getIntAttribute ("members", 15);
    return m.clamped();
}

juce::String MidiInput::shortName() const
{
    switch (clamped().layout)
    {
        case stringChannels: return "Strings";
        case mpe: return "MPE";
        default: return "All";
    }
}

juce::String MidiInput::describe() const
{
    const auto c = clamped();
    if (c.layout == stringChannels)
        return "String channels " + juce::String (c.firstChannel) + "-" + juce::String (c.firstChannel + 5) + ", " +
               (c.highStringFirst ? "high E first" : "low E first");
    if (c.layout == mpe)
        return juce::String ("MPE ") +
               (c.upperZone ? "upper zone (master channel 16), " : "lower zone (master channel 1), ") +
               juce::String (c.members) + (c.members == 1 ? " member channel" : " member channels");
    return "All channels play as the MIDI mode says";
}
} // namespace corvella
