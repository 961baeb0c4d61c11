#pragma once

#include <juce_core/juce_core.h>

#include "params/StandardTuning.h"

#include <array>
#include <cstddef>

namespace corvella::params
{
/** Every published parameter, in the order hosts list them (the index is the host's parameter index). */
enum Index : int
{
    mode,
    style,
    midiMode,
    root,
    quality,
    voicing,
    bass,
    velocity,
    strum,
    human,
    palm,
    release,
    tempo,
    ring,
    arp,
    pattern,
    division,
    tone,
    body,
    chorus,
    compress,
    delay,
    delayTime,
    feedback,
    delaySync,
    reverb,
    room,
    output,
    stroke,
    legato,
    air,
    lowCut,
    bodyFreq,
    toneMix,
    compThreshold,
    compRatio,
    compAttack,
    compRelease,
    compMakeup,
    driveMix,
    driveGain,
    driveTone,
    driveBias,
    cabinet,
    driveLevel,
    modRate,
    modDepth,
    modCentre,
    modFeedback,
    modWidth,
    crossfeed,
    delayLow,
    delayHigh,
    delayColour,
    delayWidth,
    reverbDecay,
    preDelay,
    damping,
    reverbWidth,
    reverbLow,
    reverbHigh,
    pan,
    width,
    fxMix,
    ceiling,
    limitRelease,
    toneOn,
    compOn,
    driveOn,
    modOn,
    delayOn,
    reverbOn,
    limiterOn,
    driveType,
    modType,
    reverbType,
    tuneLowE,
    stringLowE,
    tuneA,
    stringA,
    tuneD,
    stringD,
    tuneG,
    stringG,
    tuneB,
    stringB,
    tuneHighE,
    stringHighE,
    capo,
    count
};

/** How a parameter presents itself to a host. */
enum class Kind
{
    choice,
    integer,
    real,
    toggle
};

/** Where a parameter sits on the instrument. */
enum class Group
{
    playing, // guitar, style and the touch of the right hand
    midi,    // how MIDI plays: modes, chord-key strokes, the picking pattern
    chord,   // the chord that chord keys and the fretboard show
    effects, // the studio effects, their switches and characters
    tuning   // open strings, chord strings and capo
};

/** Where the labels of a choice come from: the row's own list, or the embedded chord library. */
enum class ChoiceSource
{
    row,
    chordRoots, // the 12 note names
    chordQualities,
    bassNotes // "Any bass" and the 12 note names
};

/** Display unit of an effect control on the effects panel. */
enum class Unit
{
    percent,
    decibels,
    hertz,
    milliseconds,
    seconds,
    ratio,
    tone
};

/** One parameter: everything a host, the state document, the presets and the editor need to know about it. */
struct Row
{
    const char* id;
    const char* name; // host name
    Kind kind;
    Group group;
    float minimum;
    float maximum;
    float defaultValue;
    float skew;          // 1 for linear; integers, choices and toggles step by 1
    const char* choices; // labels joined by "|" (ChoiceSource::row), else nullptr
    ChoiceSource choiceSource;
    int effect;        // effect 0 "Tone" ... 6 "Output" for effect controls, switches and characters; else -1
    int effectRow;     // row of the effect table for effect controls (numbered from the table's order), else -1
    const char* label; // effect control label on the effects panel, else nullptr
    Unit unit;
    int sinceSchema;      // first state schema that stores the parameter
    float missingValue;   // the value it takes when a state from before that schema is read
    int shownBefore = -1; // effect controls: the control (an Index) this one is placed ahead of on its card

    /** Places an effect control ahead of `other` on its card instead of at its own table position. */
    constexpr Row before (int other) const noexcept
    {
        auto copy = *this;
        copy.shownBefore = other;
        return copy;
    }

    constexpr Row since (int schema) const noexcept
    {
        auto copy = *this;
        copy.sinceSchema = schema;
        return copy;
    }
    constexpr Row whenMissing (float value) const noexcept
    {
        auto copy = *this;
        copy.missingValue = value;
        return copy;
    }
    /** The choice labels of a ChoiceSource::row choice, else empty. */
    juce::StringArray choiceLabels() const;
};

/** A parameter table: rows in host order and the state schema written with them. The instrument has one
    (instrumentTable); tests may build extended copies. Any thread. */
struct Table
{
    const Row* rows;
    size_t size;
    int schema;

    const Row& operator[] (size_t index) const noexcept { return rows[index]; }
    const Row* begin() const noexcept { return rows; }
    const Row* end() const noexcept { return rows + size; }

    /** The row index of an ID, or -1. */
    int find (const juce::String& parameterId) const noexcept;
    /** How many parameters a state of `schema` must hold (the rows that existed then). */
    size_t requiredCount (int schema) const noexcept;
};

/** The state schema the instrument writes. */
inline constexpr int currentSchema = 4;

/** The instrument's own table: `count` rows, schema `currentSchema`. Any thread. */
const Table& instrumentTable() noexcept;

/** The row of a parameter. */
const Row& row (Index parameter) noexcept;

/** The ID of a parameter, as hosts and state documents know it. */
const char* id (Index parameter) noexcept;

/** The open-tuning and chord-string parameters of string 0 (low E) ... 5 (high E). */
constexpr Index tuning (int string) noexcept
{
    return static_cast<Index> (tuneLowE + 2 * string);
}
constexpr Index chordString (int string) noexcept
{
    return static_cast<Index> (stringLowE + 2 * string);
}
namespace detail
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

constexpr Row effectReal (int effect, const char* id, const char* name, const char* label, float minimum, float maximum,
                          float defaultValue, float skew, Unit unit) noexcept
{
    auto r = real (id, name, Group::effects, minimum, maximum, defaultValue, skew);
    r.effect = effect;
    r.effectRow = 0; // numbered by numberEffectRows
    r.label = label;
    r.unit = unit;
    return r;
}

constexpr Row effectSwitch (int effect, const char* id, const char* name, const char* effectName) noexcept
{
    auto r = toggle (id, name, Group::effects, true);
    r.effect = effect;
    r.label = effectName;
    return r;
}

constexpr Row effectCharacter (int effect, const char* id, const char* name, const char* labels) noexcept
{
    auto r = choice (id, name, Group::effects, labels, 0.0f);
    r.effect = effect;
    return r;
}

/** Numbers the effect controls (the rows effectReal marked): grouped by effect in effect order, each effect's
    controls in table order unless `before` places one ahead of another. */
constexpr std::array<Row, count> numberEffectRows (std::array<Row, count> table) noexcept
{
    const auto key = [&table] (size_t i)
    {
        const auto& r = table[i];
        return r.shownBefore >= 0 ? 2 * r.shownBefore - 1 : 2 * static_cast<int> (i);
    };
    std::array<int, count> numbers{};
    for (size_t i = 0; i < count; ++i)
    {
        numbers[i] = -1;
        if (table[i].effectRow < 0)
            continue;
        numbers[i] = 0;
        for (size_t j = 0; j < count; ++j)
            if (table[j].effectRow >= 0 &&
                (table[j].effect < table[i].effect || (table[j].effect == table[i].effect && key (j) < key (i))))
                ++numbers[i];
    }
    for (size_t i = 0; i < count; ++i)
        table[i].effectRow = numbers[i];
    return table;
}

// clang-format off
/** Every parameter, in host order. */
inline constexpr std::array<Row, count> rows = detail::numberEffectRows ({{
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
    effectReal (0, "tone", "Tone", "High cut", 0.0f, 100.0f, 72.0f, 1.0f, Unit::tone),
    effectReal (0, "body", "Body EQ", "Bass", -12.0f, 12.0f, 0.0f, 1.0f, Unit::decibels),
    effectReal (3, "chorus", "Chorus mix", "Dry / Wet", 0.0f, 100.0f, 0.0f, 1.0f, Unit::percent),
    effectReal (1, "compress", "Compression", "Dry / Wet", 0.0f, 100.0f, 12.0f, 1.0f, Unit::percent),
    effectReal (4, "delay", "Delay mix", "Dry / Wet", 0.0f, 100.0f, 0.0f, 1.0f, Unit::percent),
    effectReal (4, "delayTime", "Delay time", "Time", 40.0f, 1500.0f, 350.0f, 0.5f, Unit::milliseconds),
    effectReal (4, "feedback", "Delay feedback", "Feedback", 0.0f, 85.0f, 28.0f, 1.0f, Unit::percent),
    effectCharacter (4, "delaySync", "Delay sync", "Free time|1/16|1/8|1/8 dotted|1/4|1/4 dotted|1/2"),
    effectReal (5, "reverb", "Reverb mix", "Dry / Wet", 0.0f, 100.0f, 16.0f, 1.0f, Unit::percent),
    effectReal (5, "room", "Reverb size", "Size", 0.0f, 100.0f, 40.0f, 1.0f, Unit::percent).before (damping),
    effectReal (6, "output", "Output", "Output", -36.0f, 6.0f, 0.0f, 1.0f, Unit::decibels),
    choice ("stroke", "Chord keys stroke", Group::midi, "Strum down|Strum up|Pick chord", 0.0f).since (2),
    toggle ("legato", "Smooth chord changes", Group::midi, true).since (3).whenMissing (0.0f),
    effectReal (0, "air", "Tone Air", "Air", -12.0f, 12.0f, 0.0f, 1.0f, Unit::decibels).since (4),
    effectReal (0, "lowCut", "Tone Low cut", "Low cut", 20.0f, 500.0f, 35.0f, 0.4f, Unit::hertz).since (4),
    effectReal (0, "bodyFreq", "Tone Bass frequency", "Bass frequency", 80.0f, 800.0f, 200.0f, 0.5f, Unit::hertz).since (4),
    effectReal (0, "toneMix", "Tone Dry / Wet", "Dry / Wet", 0.0f, 100.0f, 100.0f, 1.0f, Unit::percent).since (4),
    effectReal (1, "compThreshold", "Comp Threshold", "Threshold", -48.0f, 0.0f, -24.0f, 1.0f, Unit::decibels).since (4),
    effectReal (1, "compRatio", "Comp Ratio", "Ratio", 1.0f, 12.0f, 6.0f, 0.6f, Unit::ratio).since (4),
    effectReal (1, "compAttack", "Comp Attack", "Attack", 0.1f, 100.0f, 12.0f, 0.4f, Unit::milliseconds).since (4),
    effectReal (1, "compRelease", "Comp Release", "Release", 10.0f, 1000.0f, 140.0f, 0.5f, Unit::milliseconds).since (4),
    effectReal (1, "compMakeup", "Comp Makeup", "Makeup", 0.0f, 24.0f, 4.0f, 1.0f, Unit::decibels).since (4),
    effectReal (2, "driveMix", "Drive Dry / Wet", "Dry / Wet", 0.0f, 100.0f, 0.0f, 1.0f, Unit::percent).since (4),
    effectReal (2, "driveGain", "Drive Drive", "Drive", 0.0f, 36.0f, 12.0f, 1.0f, Unit::decibels).since (4),
    effectReal (2, "driveTone", "Drive Tone", "Tone", 300.0f, 16000.0f, 6000.0f, 0.4f, Unit::hertz).since (4),
    effectReal (2, "driveBias", "Drive Asymmetry", "Asymmetry", 0.0f, 100.0f, 10.0f, 1.0f, Unit::percent).since (4),
    effectReal (2, "cabinet", "Drive Cabinet", "Cabinet", 0.0f, 100.0f, 35.0f, 1.0f, Unit::percent).since (4),
    effectReal (2, "driveLevel", "Drive Level", "Level", -24.0f, 6.0f, -6.0f, 1.0f, Unit::decibels).since (4),
    effectReal (3, "modRate", "Mod Rate", "Rate", 0.05f, 8.0f, 0.32f, 0.4f, Unit::hertz).since (4),
    effectReal (3, "modDepth", "Mod Depth", "Depth", 0.0f, 100.0f, 30.0f, 1.0f, Unit::percent).since (4),
    effectReal (3, "modCentre", "Mod Centre", "Centre", 0.0f, 100.0f, 40.0f, 1.0f, Unit::percent).since (4),
    effectReal (3, "modFeedback", "Mod Feedback", "Feedback", -90.0f, 90.0f, 8.0f, 1.0f, Unit::percent).since (4),
    effectReal (3, "modWidth", "Mod Stereo phase", "Stereo phase", 0.0f, 100.0f, 75.0f, 1.0f, Unit::percent).since (4),
    effectReal (4, "crossfeed", "Delay Crossfeed", "Crossfeed", 0.0f, 100.0f, 100.0f, 1.0f, Unit::percent).since (4),
    effectReal (4, "delayLow", "Delay Low cut", "Low cut", 20.0f, 1500.0f, 80.0f, 0.4f, Unit::hertz).since (4),
    effectReal (4, "delayHigh", "Delay High cut", "High cut", 500.0f, 20000.0f, 6500.0f, 0.4f, Unit::hertz).since (4),
    effectReal (4, "delayColour", "Delay Tape colour", "Tape colour", 0.0f, 100.0f, 0.0f, 1.0f, Unit::percent).since (4),
    effectReal (4, "delayWidth", "Delay Stereo width", "Stereo width", 0.0f, 100.0f, 100.0f, 1.0f, Unit::percent).since (4),
    effectReal (5, "reverbDecay", "Reverb Decay", "Decay", 0.2f, 12.0f, 1.8f, 0.5f, Unit::seconds).since (4),
    effectReal (5, "preDelay", "Reverb Pre-delay", "Pre-delay", 0.0f, 250.0f, 12.0f, 0.5f, Unit::milliseconds).since (4),
    effectReal (5, "damping", "Reverb Damping", "Damping", 0.0f, 100.0f, 45.0f, 1.0f, Unit::percent).since (4),
    effectReal (5, "reverbWidth", "Reverb Stereo width", "Stereo width", 0.0f, 100.0f, 100.0f, 1.0f, Unit::percent).since (4),
    effectReal (5, "reverbLow", "Reverb Low cut", "Low cut", 20.0f, 1500.0f, 120.0f, 0.4f, Unit::hertz).since (4),
    effectReal (5, "reverbHigh", "Reverb High cut", "High cut", 500.0f, 20000.0f, 10000.0f, 0.4f, Unit::hertz).since (4),
    effectReal (6, "pan", "Output Balance", "Balance", -100.0f, 100.0f, 0.0f, 1.0f, Unit::percent).since (4),
    effectReal (6, "width", "Output Stereo width", "Stereo width", 0.0f, 200.0f, 100.0f, 1.0f, Unit::percent).since (4),
    effectReal (6, "fxMix", "Output FX Dry / Wet", "FX Dry / Wet", 0.0f, 100.0f, 100.0f, 1.0f, Unit::percent).since (4),
    effectReal (6, "ceiling", "Output Limiter ceiling", "Limiter ceiling", -12.0f, 0.0f, -0.7f, 1.0f, Unit::decibels).since (4),
    effectReal (6, "limitRelease", "Output Limiter release", "Limiter release", 5.0f, 500.0f, 90.0f, 0.5f, Unit::milliseconds).since (4),
    effectSwitch (0, "toneOn", "Tone enabled", "Tone").since (4),
    effectSwitch (1, "compOn", "Comp enabled", "Comp").since (4),
    effectSwitch (2, "driveOn", "Drive enabled", "Drive").since (4),
    effectSwitch (3, "modOn", "Mod enabled", "Mod").since (4),
    effectSwitch (4, "delayOn", "Delay enabled", "Delay").since (4),
    effectSwitch (5, "reverbOn", "Reverb enabled", "Reverb").since (4),
    effectSwitch (6, "limiterOn", "Output enabled", "Output").since (4),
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
}});
// clang-format on
} // namespace detail

using detail::rows;

constexpr int highestSchema() noexcept
{
    int schema = 1;
    for (const auto& r : rows)
        schema = r.sinceSchema > schema ? r.sinceSchema : schema;
    return schema;
}
static_assert (highestSchema() == currentSchema, "the written schema is the newest one any row appeared in");

/** How many effect controls the table holds: the rows of the effect table. */
constexpr int countEffectControls() noexcept
{
    int controls = 0;
    for (const auto& r : rows)
        controls += r.effectRow >= 0 ? 1 : 0;
    return controls;
}
inline constexpr int effectControlCount = countEffectControls();

/** How many studio effects the table holds: effects count 0 ... effectCount - 1. */
constexpr int countEffects() noexcept
{
    int effects = 0;
    for (const auto& r : rows)
        effects = r.effect + 1 > effects ? r.effect + 1 : effects;
    return effects;
}
inline constexpr int effectCount = countEffects();

/** Whether the effect rows are numbered 0 ... effectControlCount - 1 without gaps or repeats, and every effect
    has its enable switch. */
constexpr bool effectTableIsConsistent() noexcept
{
    for (int n = 0; n < effectControlCount; ++n)
    {
        int holders = 0;
        for (const auto& r : rows)
            holders += r.effectRow == n ? 1 : 0;
        if (holders != 1)
            return false;
    }
    for (int e = 0; e < effectCount; ++e)
    {
        int switches = 0;
        for (const auto& r : rows)
            switches += r.effect == e && r.kind == Kind::toggle && r.label != nullptr ? 1 : 0;
        if (switches != 1)
            return false;
    }
    return true;
}
static_assert (effectTableIsConsistent(), "each effect control has its own effect row, and each effect one switch");

} // namespace corvella::params
