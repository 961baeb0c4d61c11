// Which channels a render reads specially: the --mpe option, string channels and an MPE zone side by side, and
// the notes a string-channel piece may not hold.

#include "tools/render/Annotations.h"
#include "tools/render/ChannelPlan.h"
#include "tools/render/RenderOptions.h"

#include <gtest/gtest.h>

using namespace corvella::render;

namespace
{
// Checks how a ChannelPlan shares out the sixteen MIDI channels: how option text sets up the zone,
// which plans are refused, which notes a plan turns away, and how the layout is described. The
// tests are tables of cases walked by a loop; in the first three a null refusal marks input to be
// accepted, and other refusals are compared word for word. Where notes matter, scoreOf writes the
// events to an in-memory MIDI file and parses it back, so the plan sees times that went through
// ticks and tempo. It reports failure with EXPECT because ASSERT needs a function returning void.
MidiScore scoreOf (const std::vector<std::pair<double, juce::MidiMessage>>& events)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0); // 120 BPM: 960 ticks a second
    for (const auto& [seconds, message] : events)
        track.addEvent (message, seconds * 960.0);
    track.sort();
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    file.addTrack (track);
    juce::MemoryOutputStream out;
    file.writeTo (out, 1);
    MidiScore score;
    const auto parsed = MidiScore::parse (out.getData(), out.getDataSize(), "piece.mid", 0.0, score);
    EXPECT_TRUE (parsed.wasOk()) << parsed.getErrorMessage();
    return score;
}

// The velocity must stay above zero, since MIDI treats a note-on with velocity 0 as a note-off.
// Channels count from 1 to 16, as in juce::MidiMessage.
juce::MidiMessage note (int channel, int key = 52)
{
    return juce::MidiMessage::noteOn (channel, key, (juce::uint8)100);
}
} // namespace

TEST (RenderOptionsParsing, MpeZoneIsLowerOrUpperWithItsMembers)
{
    struct Case
    {
        juce::StringArray args;
        // This and `upper` are compared only for accepted rows; in refused rows 0 and false are
        // fillers.
        int members;
        bool upper;
        const char* refusal; // nullptr: accepted
    };
    // A bare --mpe means the lower zone with 15 members. The word after it is not always its
    // value: in the third row a.mid remains the piece, while lower:16 in the same place is taken
    // as a value and refused.
    const Case cases[]{
        {{"a.mid"}, 0, false, nullptr},
        {{"a.mid", "--mpe"}, 15, false, nullptr},
        {{"--mpe", "a.mid"}, 15, false, nullptr},
        {{"a.mid", "--mpe", "upper"}, 15, true, nullptr},
        {{"a.mid", "--mpe", "lower:7"}, 7, false, nullptr},
        {{"a.mid", "--mpe=upper:1"}, 1, true, nullptr},
        {{"a.mid", "--mpe", "Upper:15"}, 15, true, nullptr},
        {{"a.mid", "--mpe", "upper:0"},
         0,
         false,
         "Invalid value for --mpe: \"upper:0\" (lower or upper, with :N member channels from 1 to 15)."},
        {{"a.mid", "--mpe", "lower:16"},
         0,
         false,
         "Invalid value for --mpe: \"lower:16\" (lower or upper, with :N member channels from 1 to 15)."},
        {{"a.mid", "--mpe=middle"},
         0,
         false,
         "Invalid value for --mpe: \"middle\" (lower or upper, with :N member channels from 1 to 15)."},
        {{"a.mid", "--mpe", "lower:"},
         0,
         false,
         "Invalid value for --mpe: \"lower:\" (lower or upper, with :N member channels from 1 to 15)."},
    };
    for (const auto& c : cases)
    {
        // Fresh options for each row, so that a zone set by one row cannot pass for the result of
        // the next.
        RenderOptions o;
        const auto result = parseRenderOptions (c.args, o);
        const auto args = c.args.joinIntoString (" ");
        if (c.refusal != nullptr)
        {
            EXPECT_EQ (result.getErrorMessage(), c.refusal) << args;
            continue;
        }
        ASSERT_TRUE (result.wasOk()) << args << ": " << result.getErrorMessage();
        // The file name shows that the option neither swallowed the piece nor left its own value
        // behind as one.
        EXPECT_EQ (o.midiFile.getFileName(), "a.mid") << args;
        EXPECT_EQ (o.mpeMembers, c.members) << args;
        EXPECT_EQ (o.mpeUpper, c.upper) << args;
    }
}

TEST (RenderChannels, ZoneMustLeaveTheStringChannelsFree)
{
    struct Case
    {
        // The values are, in order, the first string channel (0 for none), the zone's member count
        // (0 for no zone), whether the zone is the upper one and, where given, whether the high
        // string comes first.
        ChannelPlan plan;
        const char* refusal; // nullptr: accepted
    };
    // An upper zone of N members takes channel 16 and the N below it, a lower one channel 1 and
    // the N above it. Nine members reach down to 16 - 9 = 7 and just clear strings 1-6; ten reach
    // 6 and collide. A lower zone cannot sit beside strings 1-6 at all, because even its master
    // channel lies among them.
    const Case cases[]{
        {{1, 0, false}, nullptr},
        {{0, 15, false}, nullptr},
        {{1, 9, true}, nullptr},   // strings 1-6, zone 7-16
        {{11, 9, false}, nullptr}, // zone 1-10, strings 11-16
        {{1, 10, true},
         "The MPE upper zone (master channel 16, member channels 6-15) overlaps the string channels 1-6; give the zone "
         "fewer member channels or the other end."},
        {{1, 3, false},
         "The MPE lower zone (master channel 1, member channels 2-4) overlaps the string channels 1-6; give the zone "
         "fewer member channels or the other end."},
        {{11, 1, true},
         "The MPE upper zone (master channel 16, member channel 15) overlaps the string channels 11-16; give the zone "
         "fewer member channels or the other end."},
    };
    for (const auto& c : cases)
    {
        // The check needs the plan alone, so a clash can be found without a score.
        const auto result = c.plan.check();
        if (c.refusal == nullptr)
            EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
        else
            EXPECT_EQ (result.getErrorMessage(), c.refusal);
    }
}

TEST (RenderChannels, NotesOutsideTheStringChannelsAreNamedWithTheirTime)
{
    struct Case
    {
        const char* name;
        ChannelPlan plan;
        std::vector<std::pair<double, juce::MidiMessage>> events;
        const char* refusal; // nullptr: accepted
    };
    // Only note-ons are held against the plan, and the zone's master channel is as good as a
    // member. Strings from channel 3 span 3-8, so channel 8 passes while 2 and 9 are named in time
    // order. In the last row seven members occupy 9-15 with master 16, which leaves 7 and 8
    // outside: 2 + 5 = 7 stray notes, five of them named and 7 - 5 = 2 counted, while the note on
    // 16 passes.
    const Case cases[]{
        {"all on the strings", {1, 0, false}, {{0.0, note (1)}, {0.5, note (6)}}, nullptr},
        {"no string channels: any channel", {0, 0, false}, {{0.0, note (9)}}, nullptr},
        {"a zone beside the strings", {1, 9, true}, {{0.0, note (3)}, {0.5, note (12)}, {1.0, note (16)}}, nullptr},
        {"note-offs and controllers elsewhere are fine",
         {1, 0, false},
         {{0.0, note (2)},
          {0.5, juce::MidiMessage::noteOff (9, 52)},
          {0.6, juce::MidiMessage::controllerEvent (9, 7, 90)}},
         nullptr},
        {"one stray note",
         {1, 0, false},
         {{0.0, note (2)}, {1.25, note (9)}},
         "1 note lies outside the string channels 1-6: channel 9 at 1.250 s. Put every note on the channel of its "
         "string, or render without --string-channels."},
        {"a key switch on another channel counts too",
         {3, 0, false},
         {{0.5, note (2, 24)}, {0.75, note (8)}, {1.0, note (9)}},
         "2 notes lie outside the string channels 3-8: channel 2 at 0.500 s, channel 9 at 1.000 s. Put every note on "
         "the channel of its string, or render without --string-channels."},
        {"many: the first five and how many more",
         {1, 7, true},
         {{0.0, note (7)},
          {0.5, note (7)},
          {1.0, note (8)},
          {1.5, note (8)},
          {2.0, note (8)},
          {2.5, note (8)},
          {3.0, note (8)},
          {3.5, note (16)}},
         "7 notes lie outside the string channels 1-6 and the MPE zone: channel 7 at 0.000 s, channel 7 at 0.500 s, "
         "channel 8 at 1.000 s, channel 8 at 1.500 s, channel 8 at 2.000 s and 2 more. Put every note on the channel "
         "of its string, or render without --string-channels."},
    };
    for (const auto& c : cases)
    {
        // The times in the messages are worked out from ticks: 1.25 s is written as tick 1200 and
        // has to come back as 1.250 s.
        const auto result = c.plan.checkNotes (scoreOf (c.events));
        if (c.refusal == nullptr)
            EXPECT_TRUE (result.wasOk()) << c.name << ": " << result.getErrorMessage();
        else
            EXPECT_EQ (result.getErrorMessage(), c.refusal) << c.name;
    }
}

TEST (RenderChannels, AnnotationsRecordTheChannelLayoutAndThePiecesOwnSettings)
{
    // One setting expected to be found in the piece. `field` names the property that holds the
    // value, because it differs by message: semitones for a bend range, member_channels for a
    // zone.
    struct Message
    {
        double time;
        int channel;
        const char* message;
        const char* field;
        int value;
    };
    struct Case
    {
        const char* name;
        ChannelPlan plan;
        const char* layout;
        // Indexed by string from the low E. With first channel 3 and the high string first, entry
        // s is 3 + 5 - s: 8 for string 0 down to 3 for string 5.
        std::vector<int> channelOfString; // empty: no string channels
        // The first member is the one next to the master, so an upper zone counts downwards: nine
        // members give master 16, first member 15 and last member 16 - 9 = 7.
        std::vector<int> zone;            // master, members, first member, last member; empty: no zone
        // These are the channels that neither a string nor the zone takes. Six strings and a zone
        // of nine with its master use up all sixteen, and the list is then empty.
        std::vector<int> others;          // the channels that play as the MIDI mode says
        std::vector<std::pair<double, juce::MidiMessage>> events;
        std::vector<Message> fromPiece;
    };
    // Controllers 101 and 100 choose a registered parameter and 6 then gives it a value, so the
    // order of these events within a case matters.
    auto cc = [] (int channel, int controller, int value)
    { return juce::MidiMessage::controllerEvent (channel, controller, value); };
    // In the last row the piece configures a zone, yet the layout stays that of the plan: settings
    // found in the piece are listed beside it and do not alter it. On channel 2 the 12 at 0.2 s is
    // reported but the 24 at 0.8 s is not, because the reset at 0.7 s cleared the chosen
    // parameter.
    const Case cases[]{
        {"every channel",
         {0, 0, false},
         "every channel",
         {},
         {},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         {{0.0, note (1)}},
         {}},
        {"string channels 3-8, high E first",
         {3, 0, false, true},
         "string channels",
         {8, 7, 6, 5, 4, 3},
         {},
         {1, 2, 9, 10, 11, 12, 13, 14, 15, 16},
         {{0.0, note (3)}},
         {}},
        {"string channels 1-6 beside an upper zone of nine",
         {1, 9, true},
         "string channels and MPE zone",
         {1, 2, 3, 4, 5, 6},
         {16, 9, 15, 7},
         {},
         {{0.0, note (15)}},
         {}},
        {"a lower zone of four",
         {0, 4, false},
         "MPE zone",
         {},
         {1, 4, 2, 5},
         {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         {{0.0, note (2)}},
         {}},
        {"the piece sets bend ranges and a zone itself",
         {1, 0, false},
         "string channels",
         {1, 2, 3, 4, 5, 6},
         {},
         {7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         {// Bend range 12 on channel 2; 100 asks for more than any channel bends (48 at most).
          {0.1, cc (2, 101, 0)},
          {0.1, cc (2, 100, 0)},
          {0.2, cc (2, 6, 12)},
          {0.3, cc (4, 101, 0)},
          {0.3, cc (4, 100, 0)},
          {0.4, cc (4, 6, 100)},
          // Fine tuning (registered parameter 1) is not a bend range; a reset forgets the parameter chosen.
          {0.5, cc (5, 101, 0)},
          {0.5, cc (5, 100, 1)},
          {0.6, cc (5, 6, 70)},
          {0.7, cc (2, 121, 0)},
          {0.8, cc (2, 6, 24)},
          // The MPE Configuration Message counts on channels 1 and 16 only.
          {1.0, cc (16, 101, 0)},
          {1.0, cc (16, 100, 6)},
          {1.1, cc (16, 6, 7)},
          {1.2, cc (9, 101, 0)},
          {1.2, cc (9, 100, 6)},
          {1.3, cc (9, 6, 7)},
          {2.0, note (2)}},
         {{0.2, 2, "bend range", "semitones", 12},
          {0.4, 4, "bend range", "semitones", 48},
          {1.1, 16, "MPE configuration", "member_channels", 7}}},
    };
    for (const auto& c : cases)
    {
        const auto input = describeMidiInput (c.plan, scoreOf (c.events));
        EXPECT_EQ (input["layout"].toString(), c.layout) << c.name;

        const auto& strings = input["string_channels"];
        // ASSERT leaves the test on a mismatch, so channelOfString is indexed below only if the
        // case's list is not empty. The zone is guarded in the same way.
        ASSERT_EQ (strings.isObject(), !c.channelOfString.empty()) << c.name;
        if (strings.isObject())
        {
            for (int s = 0; s < 6; ++s)
                EXPECT_EQ ((int)strings["channel_of_string"][s], c.channelOfString[(size_t)s]) << c.name << " " << s;
            EXPECT_EQ ((int)strings["first_channel"], c.plan.stringBase) << c.name;
            EXPECT_EQ (strings["order"].toString(), c.plan.highStringFirst ? "high E first" : "low E first");
            EXPECT_EQ ((int)strings["bend_range"], 2) << c.name;
        }

        const auto& zone = input["mpe_zone"];
        ASSERT_EQ (zone.isObject(), !c.zone.empty()) << c.name;
        if (zone.isObject())
        {
            EXPECT_EQ (zone["zone"].toString(), c.plan.mpeUpper ? "upper" : "lower") << c.name;
            EXPECT_EQ ((int)zone["master_channel"], c.zone[0]) << c.name;
            EXPECT_EQ ((int)zone["member_channels"], c.zone[1]) << c.name;
            EXPECT_EQ ((int)zone["first_member"], c.zone[2]) << c.name;
            EXPECT_EQ ((int)zone["last_member"], c.zone[3]) << c.name;
            // Members bend much further than the master, which keeps the same two semitones as a
            // string channel.
            EXPECT_EQ ((int)zone["member_bend_range"], 48) << c.name;
            EXPECT_EQ ((int)zone["master_bend_range"], 2) << c.name;
        }

        std::vector<int> others;
        // This has to be an array even when no channel is left over, since getArray() gives null
        // for anything else.
        for (const auto& channel : *input["other_channels"]["channels"].getArray())
            others.push_back ((int)channel);
        EXPECT_EQ (others, c.others) << c.name;

        const auto* fromPiece = input["from_the_piece"].getArray();
        ASSERT_NE (fromPiece, nullptr) << c.name;
        // The loop indexes both lists with the same i, so their sizes must agree first. A setting
        // reported in excess fails here just as a missing one does.
        ASSERT_EQ (fromPiece->size(), (int)c.fromPiece.size()) << c.name;
        for (size_t i = 0; i < c.fromPiece.size(); ++i)
        {
            const auto& got = (*fromPiece)[(int)i];
            const auto& e = c.fromPiece[i];
            // The case times fall on whole ticks (0.2 s is tick 192), and 1 ms is slightly less
            // than one tick of 1/960 s, so an event that is a tick off fails.
            EXPECT_NEAR ((double)got["time"], e.time, 1.0e-3) << c.name << " " << i;
            EXPECT_EQ ((int)got["channel"], e.channel) << c.name << " " << i;
            EXPECT_EQ (got["message"].toString(), e.message) << c.name << " " << i;
            EXPECT_EQ ((int)got[e.field], e.value) << c.name << " " << i;
        }
    }
}
