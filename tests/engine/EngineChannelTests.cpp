// Per-note and per-string expression: MPE zones (set up by the MPE Configuration Message or directly), their
// member channels' bend, pressure and timbre, the master channel's bend and pedal, and string channels.

#include "tests/engine/EngineTestKit.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvella;
using namespace corvella::enginetest;

namespace
{
/** Every note of the neck as a sine at its own pitch, and as that sine with a quiet overtone five octaves up
    (something for the timbre to brighten or darken). */
const GuitarSampleSet& neckOf (bool withOvertone)
{
    static const auto build = [] (bool overtone)
    {
        SampleSetBuilder builder;
        builder.fullNeck (
            [overtone] (int, int, int note)
            {
                const auto fundamental = sine (note, 0.4f);
                const auto high = sine (note + 60, overtone ? 0.1f : 0.0f);
                return Signal ([=] (int frame) { return fundamental (frame) + high (frame); });
            },
            0.6);
        return std::move (builder.set);
    };
    static const auto plain = build (false);
    static const auto bright = build (true);
    return withOvertone ? *bright : *plain;
}

const GuitarSampleSet& sineNeck()
{
    return neckOf (false);
}

double hzOf (int note)
{
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}

/** The MPE Configuration Message: registered parameter 6 on the zone's master channel, members in data entry. */
std::vector<juce::MidiMessage> configurationMessage (int masterChannel, int members)
{
    return {controller (101, 0, masterChannel), controller (100, 6, masterChannel),
            controller (6, members, masterChannel)};
}

std::vector<juce::MidiMessage> bendRangeMessage (int channel, int semitones)
{
    return {controller (101, 0, channel), controller (100, 0, channel), controller (6, semitones, channel)};
}

/** Plays the messages at sample 0 and renders. */
Take play (Rig& rig, const std::vector<juce::MidiMessage>& messages, int frames = 20000)
{
    std::vector<Midi> script;
    for (const auto& m : messages)
        script.push_back ({0, m});
    return rig.render (frames, script);
}

/** Mean square of the first difference over [from, to): how much high-frequency content the take holds. */
double roughness (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from + 1; i < to; ++i)
        sum += static_cast<double> (x[i] - x[i - 1]) * (x[i] - x[i - 1]);
    return sum / static_cast<double> (to - from);
}

float largestDifference (const Take& a, const Take& b, const Take& c)
{
    float largest = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
        largest = std::max (largest, std::abs (a.left[i] - (b.left[i] + c.left[i])));
    return largest;
}

constexpr int eighthBendUp = 8192 + 1024; // an eighth of the way to full bend up
} // namespace

//==============================================================================
/** One control message on the first of two member channels acts on that channel's note alone: the pair sounds
    exactly like the controlled note played alone plus the other note played alone untouched. */
struct PerNoteCase
{
    const char* name;
    juce::MidiMessage message;
};

class EnginePerNote : public ::testing::TestWithParam<PerNoteCase>
{
};

TEST_P (EnginePerNote, MovesOnlyTheNoteOfItsChannel)
{
    const auto& c = GetParam();
    const auto render = [&c] (bool first, bool second, bool controlled)
    {
        Rig rig (&sineNeck());
        rig.engine.setMpeZone (false, 15);
        std::vector<juce::MidiMessage> messages;
        if (controlled)
            messages.push_back (c.message);
        if (first)
            messages.push_back (noteOn (52, 100, 2));
        if (second)
            messages.push_back (noteOn (59, 100, 3));
        return play (rig, messages);
    };

    const auto both = render (true, true, true);
    const auto controlledAlone = render (true, false, true);
    const auto otherAlone = render (false, true, false);
    const auto plainAlone = render (true, false, false);

    EXPECT_LT (largestDifference (both, controlledAlone, otherAlone), 1.0e-5f);
    float change = 0.0f;
    for (size_t i = 0; i < plainAlone.size(); ++i)
        change = std::max (change, std::abs (controlledAlone.left[i] - plainAlone.left[i]));
    EXPECT_GT (change, 0.001f) << "the control must change its own note";
}

INSTANTIATE_TEST_SUITE_P (Controls, EnginePerNote,
                          ::testing::Values (PerNoteCase{"pitch_bend", juce::MidiMessage::pitchWheel (2, eighthBendUp)},
                                             PerNoteCase{"channel_pressure",
                                                         juce::MidiMessage::channelPressureChange (2, 127)},
                                             PerNoteCase{"timbre", controller (74, 127, 2)}),
                          [] (const auto& row) { return std::string (row.param.name); });

//==============================================================================
/** Where the bend range of a note's channel comes from, and how far an eighth of a bend takes the note. */
struct BendCase
{
    const char* name;
    std::vector<juce::MidiMessage> setup; // before the note
    int noteChannel;
    std::vector<juce::MidiMessage> bends; // after the setup, before the note
    double cents;
};

class EngineMpeBend : public ::testing::TestWithParam<BendCase>
{
};

TEST_P (EngineMpeBend, BendsByTheRangeOfTheZone)
{
    const auto& c = GetParam();
    Rig rig (&sineNeck());
    auto messages = c.setup;
    messages.insert (messages.end(), c.bends.begin(), c.bends.end());
    messages.push_back (noteOn (52, 100, c.noteChannel));
    const auto take = play (rig, messages, 24000);
    EXPECT_NEAR (centsBetween (measureFrequency (take.left, 2000, 16000), hzOf (52)), c.cents, 2.0);
}

namespace
{
const auto lowerZone = configurationMessage (1, 15);
std::vector<juce::MidiMessage> joined (std::vector<juce::MidiMessage> a, const std::vector<juce::MidiMessage>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}
} // namespace

INSTANTIATE_TEST_SUITE_P (
    Ranges, EngineMpeBend,
    ::testing::Values (
        BendCase{"member_channel_48_semitones", lowerZone, 2, {juce::MidiMessage::pitchWheel (2, eighthBendUp)}, 600.0},
        BendCase{"range_set_on_another_member_applies_to_the_zone",
                 joined (lowerZone, bendRangeMessage (9, 12)),
                 2,
                 {juce::MidiMessage::pitchWheel (2, eighthBendUp)},
                 150.0},
        BendCase{"master_channel_2_semitones_for_every_note",
                 lowerZone,
                 4,
                 {juce::MidiMessage::pitchWheel (1, eighthBendUp)},
                 25.0},
        BendCase{"master_and_member_bends_add",
                 lowerZone,
                 4,
                 {juce::MidiMessage::pitchWheel (1, eighthBendUp), juce::MidiMessage::pitchWheel (4, eighthBendUp)},
                 625.0},
        BendCase{"other_members_bend_leaves_the_note", lowerZone, 3, {juce::MidiMessage::pitchWheel (2, 16383)}, 0.0},
        BendCase{"upper_zone_member",
                 configurationMessage (16, 15),
                 1,
                 {juce::MidiMessage::pitchWheel (1, eighthBendUp)},
                 600.0},
        BendCase{"channel_outside_a_seven_channel_zone",
                 configurationMessage (1, 7),
                 10,
                 {juce::MidiMessage::pitchWheel (10, eighthBendUp)},
                 25.0},
        BendCase{"torn_down_zone_bends_as_an_ordinary_channel",
                 joined (lowerZone, configurationMessage (1, 0)),
                 2,
                 {juce::MidiMessage::pitchWheel (2, eighthBendUp)},
                 25.0}),
    [] (const auto& row) { return std::string (row.param.name); });

//==============================================================================
TEST (EngineMpeZones, ConfigurationMessageSetsUpAndTearsDownAZone)
{
    // In Chord keys mode a key plays a chord, but a note on a member channel is a single note on one string.
    Rig rig (&sineNeck());
    rig.snapshot.midiMode = 1;
    rig.apply();
    const auto activeNotes = [&rig]
    {
        int n = 0;
        for (int slot = 0; slot < GuitarEngine::maxVoices; ++slot)
        {
            const auto v = rig.engine.getVoiceInfo (slot);
            n += v.active && !v.releasing ? 1 : 0;
        }
        return n;
    };

    play (rig, configurationMessage (1, 15), 10);
    EXPECT_EQ (rig.engine.getMpeMembers (false), 15);
    play (rig, {noteOn (57, 100, 3)}, 100);
    EXPECT_EQ (activeNotes(), 1);
    EXPECT_EQ (rig.engine.getChordKey(), -1) << "a member note is no chord key";

    rig.engine.stopAll();
    play (rig, configurationMessage (1, 0), 10);
    EXPECT_EQ (rig.engine.getMpeMembers (false), 0);
    play (rig, {noteOn (57, 100, 3)}, 9600);
    EXPECT_GT (activeNotes(), 2) << "without the zone the key plays a chord again";
    EXPECT_EQ (rig.engine.getChordKey(), 57);
}

TEST (EngineMpeZones, ZonesShareTheChannelsBetweenTheMasters)
{
    struct Step
    {
        int master, members;
        int lower, upper; // the zones after it
    };
    const Step steps[]{{1, 10, 10, 0}, {16, 8, 6, 8}, {1, 15, 15, 0}, {16, 3, 11, 3}, {16, 0, 11, 0}, {1, 40, 15, 0}};
    GuitarEngine engine{chordLibrary()};
    engine.prepare (48000.0);
    for (const auto& s : steps)
    {
        for (const auto& m : configurationMessage (s.master, s.members))
            engine.handleMidi (m);
        EXPECT_EQ (engine.getMpeMembers (false), s.lower) << "after master " << s.master << " " << s.members;
        EXPECT_EQ (engine.getMpeMembers (true), s.upper) << "after master " << s.master << " " << s.members;
    }

    // Registered parameter 6 on a channel that is no master channel configures nothing.
    for (const auto& m : configurationMessage (5, 4))
        engine.handleMidi (m);
    EXPECT_EQ (engine.getMpeMembers (false), 15);
    EXPECT_EQ (engine.getMpeMembers (true), 0);
}

TEST (EngineMpeZones, MasterPedalHoldsEveryNoteOfTheZone)
{
    Rig rig (&sineNeck());
    rig.engine.setMpeZone (false, 15);
    const auto releasing = [&rig]
    {
        for (int slot = 0; slot < GuitarEngine::maxVoices; ++slot)
        {
            const auto v = rig.engine.getVoiceInfo (slot);
            if (v.active)
                return v.releasing;
        }
        return true;
    };

    play (rig, {controller (64, 127, 1), noteOn (52, 100, 5)}, 100);
    play (rig, {noteOff (52, 5)}, 100);
    EXPECT_FALSE (releasing()) << "the master channel's pedal holds the member note";
    play (rig, {controller (64, 0, 1)}, 10);
    EXPECT_TRUE (releasing()) << "letting the pedal go lets the note go";
}

//==============================================================================
/** Timbre (controller 74) on a member or string channel: above 64 it brightens, below it darkens, 64 leaves the
    note exactly as it is; on an ordinary channel it does nothing. */
struct TimbreCase
{
    const char* name;
    bool stringChannels;
    int channel;
    int value;
    double lowestRatio, highestRatio; // roughness with the timbre / without
};

class EngineTimbre : public ::testing::TestWithParam<TimbreCase>
{
};

TEST_P (EngineTimbre, BrightensOrDarkensTheNote)
{
    const auto& c = GetParam();
    const auto render = [&c] (bool withTimbre)
    {
        Rig rig (&neckOf (true));
        if (c.stringChannels)
            rig.engine.setStringChannels (1, false);
        else
            rig.engine.setMpeZone (false, 7);
        std::vector<juce::MidiMessage> messages;
        if (withTimbre)
            messages.push_back (controller (74, c.value, c.channel));
        messages.push_back (noteOn (c.stringChannels ? 45 : 52, 100, c.channel));
        return play (rig, messages);
    };
    const auto plain = render (false);
    const auto timbre = render (true);
    // Well after the onset brightening: the lasting tone.
    const double ratio = roughness (timbre.left, 6000, 18000) / roughness (plain.left, 6000, 18000);
    EXPECT_GE (ratio, c.lowestRatio);
    EXPECT_LE (ratio, c.highestRatio);
}

/** Timbre sent while a member note already rings brightens it from there on, not only the next pluck. */
TEST (EngineTimbreLate, BrightensASoundingNote)
{
    const auto render = [] (bool withTimbre)
    {
        Rig rig (&neckOf (true));
        rig.engine.setMpeZone (false, 7);
        std::vector<Midi> script{{0, noteOn (52, 100, 3)}};
        if (withTimbre)
            script.push_back ({3000, controller (74, 127, 3)});
        return rig.render (20000, script);
    };
    const auto plain = render (false);
    const auto timbre = render (true);
    const double ratio = roughness (timbre.left, 6000, 18000) / roughness (plain.left, 6000, 18000);
    EXPECT_GE (ratio, 1.1);
}

INSTANTIATE_TEST_SUITE_P (Values, EngineTimbre,
                          ::testing::Values (TimbreCase{"member_bright", false, 3, 127, 1.1, 100.0},
                                             TimbreCase{"member_dark", false, 3, 0, 0.0, 0.8},
                                             TimbreCase{"member_neutral", false, 3, 64, 1.0, 1.0},
                                             TimbreCase{"string_channel_bright", true, 2, 127, 1.1, 100.0},
                                             TimbreCase{"ordinary_channel_unchanged", false, 12, 127, 1.0, 1.0}),
                          [] (const auto& row) { return std::string (row.param.name); });
