#include "params/ParameterTable.h"

#include "params/StandardTuning.h"

#include <array>

namespace corvella::params
{
namespace
{
constexpr int countLabels (const char* text) noexcept
{
    int labels = 1;
    for (; *text != '\0'; ++text)
        if (*text == '|')
            ++labels;
    return labels;
}

constexpr Row base (const char* id, const char* name, Kind kind, Group group, float minimum, float maximum,
                    float defaultValue, float skew) noexcept
{
    return {id, name, kind,    group,         minimum, maximum,     defaultValue, skew, nullptr, ChoiceSource::row,
            -1, -1,   nullptr, Unit::percent, 1,       defaultValue};
}

constexpr Row choice (const char* id, const char* name, Group group, const char* labels, float defaultIndex) noexcept
{
    auto r =
        base (id, name, Kind::choice, group, 0.0f, static_cast<float> (countLabels (labels) - 1), defaultIndex, 1.0f);
    r.choices = labels;
    return r;
}

constexpr Row chordChoice (const char* id, const char* name, ChoiceSource source, int lastIndex) noexcept
{
    auto r = base (id, name, Kind::choice, Group::chord, 0.0f, static_cast<float> (lastIndex), 0.0f, 1.0f);
    r.choiceSource = source;
    return r;
}

constexpr Row integer (const char* id, const char* name, Group group, float minimum, float maximum,
                       float defaultValue) noexcept
{
    return base (id, name, Kind::integer, group, minimum, maximum, defaultValue, 1.0f);
}

/** A string's open note: standard tuning, retuned up to an octave either way. */
constexpr Row openString (const char* id, const char* name, int string) noexcept
{
    const auto standard = static_cast<float> (standardOpenNotes[static_cast<size_t> (string)]);
    return integer (id, name, Group::tuning, standard - 12.0f, standard + 12.0f, standard);
}

constexpr Row real (const char* id, const char* name, Group group, float minimum, float maximum, float defaultValue,
                    float skew) noexcept
{
    return base (id, name, Kind::real, group, minimum, maximum, defaultValue, skew);
}

constexpr Row toggle (const char* id, const char* name, Group group, bool on) noexcept
{
    return base (id, name, Kind::toggle, group, 0.0f, 1.0f, on ? 1.0f : 0.0f, 1.0f);
}

constexpr Row effectReal (int effectRow, int effect, const char* id, const char* name, const char* label, float minimum,
                          float maximum, float defaultValue, float skew, Unit unit) noexcept
{
    auto r = real (id, name, Group::effects, minimum, maximum, defaultValue, skew);
    r.effect = effect;
    r.effectRow = effectRow;
    r.label = label;
    r.unit = unit;
    return r;
}

constexpr Row effectSwitch (int effect, const char* id, const char* name) noexcept
{
    auto r = toggle (id, name, Group::effects, true);
    r.effect = effect;
    return r;
}

constexpr Row effectCharacter (int effect, const char* id, const char* name, const char* labels) noexcept
{
    auto r = choice (id, name, Group::effects, labels, 0.0f);
    r.effect = effect;
    return r;
}

// clang-format off
constexpr std::array<Row, count> rows{{
    choice ("mode", "Guitar", Group::playing, "Nylon|Steel Acoustic", 0.0f),
    choice ("style", "Nylon playing style", Group::playing, "Auto dynamics|Finger|Pick", 0.0f),
    choice ("midiMode", "MIDI play mode", Group::midi, "Notes|Chord keys", 0.0f),
    chordChoice ("root", "Chord root", ChoiceSource::chordRoots, 11),
    chordChoice ("quality", "Chord quality", ChoiceSource::chordQualities, 47),
    integer ("voicing", "Chord voicing", Group::chord, 0.0f, 2047.0f, 0.0f),
    chordChoice ("bass", "Bass note", ChoiceSource::bassNotes, 12),
    real ("velocity", "Pick strength", Group::playing, 1.0f, 127.0f, 100.0f, 1.0f),
    real ("strum", "Strum duration", Group::playing, 0.0f, 250.0f, 70.0f, 0.65f),
    real ("human", "Humanize", Group::playing, 0.0f, 100.0f, 30.0f, 1.0f),
    real ("palm", "Palm damping", Group::playing, 0.0f, 100.0f, 0.0f, 1.0f),
    real ("release", "Note release", Group::playing, 20.0f, 1600.0f, 180.0f, 0.5f),
    real ("tempo", "Internal tempo", Group::midi, 40.0f, 240.0f, 100.0f, 1.0f),
    toggle ("ring", "Let notes ring", Group::playing, false),
    toggle ("arp", "Arpeggiator", Group::midi, false),
    choice ("pattern", "Picking pattern", Group::midi, "Ascending|Descending|Up and down|Random", 0.0f),
    choice ("division", "Picking rate", Group::midi, "1/4|1/8|1/16|1/8 triplet", 1.0f),
    effectReal (0, 0, "tone", "Tone", "High cut", 0.0f, 100.0f, 72.0f, 1.0f, Unit::tone),
    effectReal (1, 0, "body", "Body EQ", "Bass", -12.0f, 12.0f, 0.0f, 1.0f, Unit::decibels),
    effectReal (18, 3, "chorus", "Chorus mix", "Dry / Wet", 0.0f, 100.0f, 0.0f, 1.0f, Unit::percent),
    effectReal (6, 1, "compress", "Compression", "Dry / Wet", 0.0f, 100.0f, 12.0f, 1.0f, Unit::percent),
    effectReal (24, 4, "delay", "Delay mix", "Dry / Wet", 0.0f, 100.0f, 0.0f, 1.0f, Unit::percent),
    effectReal (25, 4, "delayTime", "Delay time", "Time", 40.0f, 1500.0f, 350.0f, 0.5f, Unit::milliseconds),
    effectReal (26, 4, "feedback", "Delay feedback", "Feedback", 0.0f, 85.0f, 28.0f, 1.0f, Unit::percent),
    effectCharacter (4, "delaySync", "Delay sync", "Free time|1/16|1/8|1/8 dotted|1/4|1/4 dotted|1/2"),
    effectReal (32, 5, "reverb", "Reverb mix", "Dry / Wet", 0.0f, 100.0f, 16.0f, 1.0f, Unit::percent),
    effectReal (35, 5, "room", "Reverb size", "Size", 0.0f, 100.0f, 40.0f, 1.0f, Unit::percent),
    effectReal (40, 6, "output", "Output", "Output", -36.0f, 6.0f, 0.0f, 1.0f, Unit::decibels),
    choice ("stroke", "Chord keys stroke", Group::midi, "Strum down|Strum up|Pick chord", 0.0f).since (2),
    toggle ("legato", "Smooth chord changes", Group::midi, true).since (3).whenMissing (0.0f),
    effectReal (2, 0, "air", "Tone Air", "Air", -12.0f, 12.0f, 0.0f, 1.0f, Unit::decibels).since (4),
    effectReal (3, 0, "lowCut", "Tone Low cut", "Low cut", 20.0f, 500.0f, 35.0f, 0.4f, Unit::hertz).since (4),
    effectReal (4, 0, "bodyFreq", "Tone Bass frequency", "Bass frequency", 80.0f, 800.0f, 200.0f, 0.5f, Unit::hertz).since (4),
    effectReal (5, 0, "toneMix", "Tone Dry / Wet", "Dry / Wet", 0.0f, 100.0f, 100.0f, 1.0f, Unit::percent).since (4),
    effectReal (7, 1, "compThreshold", "Comp Threshold", "Threshold", -48.0f, 0.0f, -24.0f, 1.0f, Unit::decibels).since (4),
    effectReal (8, 1, "compRatio", "Comp Ratio", "Ratio", 1.0f, 12.0f, 6.0f, 0.6f, Unit::ratio).since (4),
    effectReal (9, 1, "compAttack", "Comp Attack", "Attack", 0.1f, 100.0f, 12.0f, 0.4f, Unit::milliseconds).since (4),
    effectReal (10, 1, "compRelease", "Comp Release", "Release", 10.0f, 1000.0f, 140.0f, 0.5f, Unit::milliseconds).since (4),
    effectReal (11, 1, "compMakeup", "Comp Makeup", "Makeup", 0.0f, 24.0f, 4.0f, 1.0f, Unit::decibels).since (4),
    effectReal (12, 2, "driveMix", "Drive Dry / Wet", "Dry / Wet", 0.0f, 100.0f, 0.0f, 1.0f, Unit::percent).since (4),
    effectReal (13, 2, "driveGain", "Drive Drive", "Drive", 0.0f, 36.0f, 12.0f, 1.0f, Unit::decibels).since (4),
    effectReal (14, 2, "driveTone", "Drive Tone", "Tone", 300.0f, 16000.0f, 6000.0f, 0.4f, Unit::hertz).since (4),
    effectReal (15, 2, "driveBias", "Drive Asymmetry", "Asymmetry", 0.0f, 100.0f, 10.0f, 1.0f, Unit::percent).since (4),
    effectReal (16, 2, "cabinet", "Drive Cabinet", "Cabinet", 0.0f, 100.0f, 35.0f, 1.0f, Unit::percent).since (4),
    effectReal (17, 2, "driveLevel", "Drive Level", "Level", -24.0f, 6.0f, -6.0f, 1.0f, Unit::decibels).since (4),
    effectReal (19, 3, "modRate", "Mod Rate", "Rate", 0.05f, 8.0f, 0.32f, 0.4f, Unit::hertz).since (4),
    effectReal (20, 3, "modDepth", "Mod Depth", "Depth", 0.0f, 100.0f, 30.0f, 1.0f, Unit::percent).since (4),
    effectReal (21, 3, "modCentre", "Mod Centre", "Centre", 0.0f, 100.0f, 40.0f, 1.0f, Unit::percent).since (4),
    effectReal (22, 3, "modFeedback", "Mod Feedback", "Feedback", -90.0f, 90.0f, 8.0f, 1.0f, Unit::percent).since (4),
    effectReal (23, 3, "modWidth", "Mod Stereo phase", "Stereo phase", 0.0f, 100.0f, 75.0f, 1.0f, Unit::percent).since (4),
    effectReal (27, 4, "crossfeed", "Delay Crossfeed", "Crossfeed", 0.0f, 100.0f, 100.0f, 1.0f, Unit::percent).since (4),
    effectReal (28, 4, "delayLow", "Delay Low cut", "Low cut", 20.0f, 1500.0f, 80.0f, 0.4f, Unit::hertz).since (4),
    effectReal (29, 4, "delayHigh", "Delay High cut", "High cut", 500.0f, 20000.0f, 6500.0f, 0.4f, Unit::hertz).since (4),
    effectReal (30, 4, "delayColour", "Delay Tape colour", "Tape colour", 0.0f, 100.0f, 0.0f, 1.0f, Unit::percent).since (4),
    effectReal (31, 4, "delayWidth", "Delay Stereo width", "Stereo width", 0.0f, 100.0f, 100.0f, 1.0f, Unit::percent).since (4),
    effectReal (33, 5, "reverbDecay", "Reverb Decay", "Decay", 0.2f, 12.0f, 1.8f, 0.5f, Unit::seconds).since (4),
    effectReal (34, 5, "preDelay", "Reverb Pre-delay", "Pre-delay", 0.0f, 250.0f, 12.0f, 0.5f, Unit::milliseconds).since (4),
    effectReal (36, 5, "damping", "Reverb Damping", "Damping", 0.0f, 100.0f, 45.0f, 1.0f, Unit::percent).since (4),
    effectReal (37, 5, "reverbWidth", "Reverb Stereo width", "Stereo width", 0.0f, 100.0f, 100.0f, 1.0f, Unit::percent).since (4),
    effectReal (38, 5, "reverbLow", "Reverb Low cut", "Low cut", 20.0f, 1500.0f, 120.0f, 0.4f, Unit::hertz).since (4),
    effectReal (39, 5, "reverbHigh", "Reverb High cut", "High cut", 500.0f, 20000.0f, 10000.0f, 0.4f, Unit::hertz).since (4),
    effectReal (41, 6, "pan", "Output Balance", "Balance", -100.0f, 100.0f, 0.0f, 1.0f, Unit::percent).since (4),
    effectReal (42, 6, "width", "Output Stereo width", "Stereo width", 0.0f, 200.0f, 100.0f, 1.0f, Unit::percent).since (4),
    effectReal (43, 6, "fxMix", "Output FX Dry / Wet", "FX Dry / Wet", 0.0f, 100.0f, 100.0f, 1.0f, Unit::percent).since (4),
    effectReal (44, 6, "ceiling", "Output Limiter ceiling", "Limiter ceiling", -12.0f, 0.0f, -0.7f, 1.0f, Unit::decibels).since (4),
    effectReal (45, 6, "limitRelease", "Output Limiter release", "Limiter release", 5.0f, 500.0f, 90.0f, 0.5f, Unit::milliseconds).since (4),
    effectSwitch (0, "toneOn", "Tone enabled").since (4),
    effectSwitch (1, "compOn", "Comp enabled").since (4),
    effectSwitch (2, "driveOn", "Drive enabled").since (4),
    effectSwitch (3, "modOn", "Mod enabled").since (4),
    effectSwitch (4, "delayOn", "Delay enabled").since (4),
    effectSwitch (5, "reverbOn", "Reverb enabled").since (4),
    effectSwitch (6, "limiterOn", "Output enabled").since (4),
    effectCharacter (2, "driveType", "Drive character", "Warm saturation|Overdrive|Fuzz").since (4),
    effectCharacter (3, "modType", "Modulation type", "Chorus|Flanger|Phaser").since (4),
    effectCharacter (5, "reverbType", "Reverb space", "Room|Hall|Plate").since (4),
    openString ("tuneLowE", "String 6 open tuning", 0).since (4),
    toggle ("stringLowE", "Chord string 6", Group::tuning, true).since (4),
    openString ("tuneA", "String 5 open tuning", 1).since (4),
    toggle ("stringA", "Chord string 5", Group::tuning, true).since (4),
    openString ("tuneD", "String 4 open tuning", 2).since (4),
    toggle ("stringD", "Chord string 4", Group::tuning, true).since (4),
    openString ("tuneG", "String 3 open tuning", 3).since (4),
    toggle ("stringG", "Chord string 3", Group::tuning, true).since (4),
    openString ("tuneB", "String 2 open tuning", 4).since (4),
    toggle ("stringB", "Chord string 2", Group::tuning, true).since (4),
    openString ("tuneHighE", "String 1 open tuning", 5).since (4),
    toggle ("stringHighE", "Chord string 1", Group::tuning, true).since (4),
    integer ("capo", "Capo fret", Group::tuning, 0.0f, 12.0f, 0.0f).since (4),
}};
// clang-format on

constexpr int highestSchema() noexcept
{
    int schema = 1;
    for (const auto& r : rows)
        schema = r.sinceSchema > schema ? r.sinceSchema : schema;
    return schema;
}
static_assert (highestSchema() == currentSchema, "the written schema is the newest one any row appeared in");

const Table table{rows.data(), rows.size(), currentSchema};
} // namespace

juce::StringArray Row::choiceLabels() const
{
    if (choices == nullptr)
        return {};
    return juce::StringArray::fromTokens (choices, "|", "");
}

int Table::find (const juce::String& parameterId) const noexcept
{
    for (size_t i = 0; i < size; ++i)
        if (parameterId == rows[i].id)
            return static_cast<int> (i);
    return -1;
}

size_t Table::requiredCount (int stateSchema) const noexcept
{
    size_t required = 0;
    for (size_t i = 0; i < size; ++i)
        if (rows[i].sinceSchema <= stateSchema)
            ++required;
    return required;
}

const Table& instrumentTable() noexcept
{
    return table;
}

const Row& row (Index parameter) noexcept
{
    return rows[static_cast<size_t> (parameter)];
}

const char* id (Index parameter) noexcept
{
    return row (parameter).id;
}
} // namespace corvella::params
