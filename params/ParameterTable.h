#pragma once

#include <juce_core/juce_core.h>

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
    int effectRow;     // row of the effect table (0...45) for effect controls, else -1
    const char* label; // effect control label on the effects panel, else nullptr
    Unit unit;
    int sinceSchema;    // first state schema that stores the parameter
    float missingValue; // the value it takes when a state from before that schema is read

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
} // namespace corvella::params
