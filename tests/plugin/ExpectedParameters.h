/*
 * Lists, row by row, what a host should see of the instrument's 89 parameters: identity, range,
 * default, skew and step count. The plugin tests walk this table by index beside the hosted
 * instance's parameter list, so a row's position is part of the expectation and moving one row
 * shifts those after it. They also look rows up by ID when they edit a parameter. Ranges and
 * defaults are in the parameter's own units, which the tests convert to the host's 0 to 1 scale. A
 * new parameter needs both a row and a higher count: surplus rows fail to compile, and missing
 * ones become zeroed rows with a null ID.
 */
#pragma once

#include <array>

namespace corvella::test
{
/** How a parameter presents itself to a host. */
enum class Kind
{
    // Values are indices from 0, so the maximum is one less than the number of choices: "quality"
    // runs from 0 to 47 and has 48. The host must report exactly that many steps.
    Choice,
    // Whole numbers on a linear scale. The default is checked by plain proportion: "tuneLowE"
    // gives (40 - 28) / (52 - 28) = 0.5. Its step count is not compared.
    Int,
    // Continuous: the host must not report it as discrete. This is the one kind whose skew is
    // read, in a separate test of the defaults.
    Float,
    // Checked like a choice with two steps, 0 for off and 1 for on, so a default of 1 is also 1 on
    // the host's scale.
    Switch
};

/** One published parameter as a musician's host must see it, in the order hosts list them. */
struct ExpectedParameter
{
    // Selects which checks a row gets, so a wrong kind tests the parameter against the wrong
    // rules.
    Kind kind;
    // Must be unique, as a lookup returns the first match. The hosted parameter's ID is derived
    // from a hash of this text, and saved documents use the text itself as the key, so a changed
    // letter breaks both comparisons.
    const char* id;
    // Compared letter for letter with the name the host reads.
    const char* name;
    // Must be 0 for a choice or switch, because their default is checked as default / (maximum -
    // minimum) without subtracting the minimum.
    float minimum;
    // Inclusive, and must be above the minimum: the difference is the divisor when values are
    // scaled to 0 to 1.
    float maximum;
    // In real units or as a choice index, not on the 0 to 1 scale: "division" holds 1, the second
    // of four choices, which the host sees as 1 / 3.
    float defaultValue;
    // Exponent applied to the linear proportion, with 1 meaning linear. Below 1 it gives the low
    // end more of the control's travel: "delayTime" defaults to 350 in 40 to 1500, a proportion of
    // 0.212, and 0.212 to the power 0.5 puts it at about 0.461.
    float skew;
    // Compared with the host's step count for choices and switches. An Int row holds 0 although it
    // moves in whole steps.
    int numChoices; // choices of a choice, 2 for a switch, else 0
};

/** How many parameters the instrument publishes to a host. */
inline constexpr int expectedParameterCount = 89;

// clang-format off
inline constexpr std::array<ExpectedParameter, expectedParameterCount> expectedParameters{{
    {Kind::Choice, "mode", "Guitar", 0.0f, 1.0f, 0.0f, 1.0f, 2},
    {Kind::Choice, "style", "Nylon playing style", 0.0f, 2.0f, 0.0f, 1.0f, 3},
    {Kind::Choice, "midiMode", "MIDI play mode", 0.0f, 1.0f, 0.0f, 1.0f, 2},
    {Kind::Choice, "root", "Chord root", 0.0f, 11.0f, 0.0f, 1.0f, 12},
    {Kind::Choice, "quality", "Chord quality", 0.0f, 47.0f, 0.0f, 1.0f, 48},
    {Kind::Int, "voicing", "Chord voicing", 0.0f, 2047.0f, 0.0f, 1.0f, 0},
    {Kind::Choice, "bass", "Bass note", 0.0f, 12.0f, 0.0f, 1.0f, 13},
    {Kind::Float, "velocity", "Pick strength", 1.0f, 127.0f, 100.0f, 1.0f, 0},
    {Kind::Float, "strum", "Strum duration", 0.0f, 250.0f, 70.0f, 0.65f, 0},
    {Kind::Float, "human", "Humanize", 0.0f, 100.0f, 30.0f, 1.0f, 0},
    {Kind::Float, "palm", "Palm damping", 0.0f, 100.0f, 0.0f, 1.0f, 0},
    {Kind::Float, "release", "Note release", 20.0f, 1600.0f, 180.0f, 0.5f, 0},
    {Kind::Float, "tempo", "Internal tempo", 40.0f, 240.0f, 100.0f, 1.0f, 0},
    {Kind::Switch, "ring", "Let notes ring", 0.0f, 1.0f, 0.0f, 1.0f, 2},
    {Kind::Switch, "arp", "Arpeggiator", 0.0f, 1.0f, 0.0f, 1.0f, 2},
    {Kind::Choice, "pattern", "Picking pattern", 0.0f, 3.0f, 0.0f, 1.0f, 4},
    {Kind::Choice, "division", "Picking rate", 0.0f, 3.0f, 1.0f, 1.0f, 4},
    {Kind::Float, "tone", "Tone", 0.0f, 100.0f, 72.0f, 1.0f, 0},
    {Kind::Float, "body", "Body EQ", -12.0f, 12.0f, 0.0f, 1.0f, 0},
    {Kind::Float, "chorus", "Chorus mix", 0.0f, 100.0f, 0.0f, 1.0f, 0},
    {Kind::Float, "compress", "Compression", 0.0f, 100.0f, 12.0f, 1.0f, 0},
    {Kind::Float, "delay", "Delay mix", 0.0f, 100.0f, 0.0f, 1.0f, 0},
    {Kind::Float, "delayTime", "Delay time", 40.0f, 1500.0f, 350.0f, 0.5f, 0},
    {Kind::Float, "feedback", "Delay feedback", 0.0f, 85.0f, 28.0f, 1.0f, 0},
    {Kind::Choice, "delaySync", "Delay sync", 0.0f, 6.0f, 0.0f, 1.0f, 7},
    {Kind::Float, "reverb", "Reverb mix", 0.0f, 100.0f, 16.0f, 1.0f, 0},
    {Kind::Float, "room", "Reverb size", 0.0f, 100.0f, 40.0f, 1.0f, 0},
    {Kind::Float, "output", "Output", -36.0f, 6.0f, 0.0f, 1.0f, 0},
    {Kind::Choice, "stroke", "Chord keys stroke", 0.0f, 2.0f, 0.0f, 1.0f, 3},
    {Kind::Switch, "legato", "Smooth chord changes", 0.0f, 1.0f, 1.0f, 1.0f, 2},
    {Kind::Float, "air", "Tone Air", -12.0f, 12.0f, 0.0f, 1.0f, 0},
    {Kind::Float, "lowCut", "Tone Low cut", 20.0f, 500.0f, 35.0f, 0.4f, 0},
    {Kind::Float, "bodyFreq", "Tone Bass frequency", 80.0f, 800.0f, 200.0f, 0.5f, 0},
    {Kind::Float, "toneMix", "Tone Dry / Wet", 0.0f, 100.0f, 100.0f, 1.0f, 0},
    {Kind::Float, "compThreshold", "Comp Threshold", -48.0f, 0.0f, -24.0f, 1.0f, 0},
    {Kind::Float, "compRatio", "Comp Ratio", 1.0f, 12.0f, 6.0f, 0.6f, 0},
    {Kind::Float, "compAttack", "Comp Attack", 0.1f, 100.0f, 12.0f, 0.4f, 0},
    {Kind::Float, "compRelease", "Comp Release", 10.0f, 1000.0f, 140.0f, 0.5f, 0},
    {Kind::Float, "compMakeup", "Comp Makeup", 0.0f, 24.0f, 4.0f, 1.0f, 0},
    {Kind::Float, "driveMix", "Drive Dry / Wet", 0.0f, 100.0f, 0.0f, 1.0f, 0},
    {Kind::Float, "driveGain", "Drive Drive", 0.0f, 36.0f, 12.0f, 1.0f, 0},
    {Kind::Float, "driveTone", "Drive Tone", 300.0f, 16000.0f, 6000.0f, 0.4f, 0},
    {Kind::Float, "driveBias", "Drive Asymmetry", 0.0f, 100.0f, 10.0f, 1.0f, 0},
    {Kind::Float, "cabinet", "Drive Cabinet", 0.0f, 100.0f, 35.0f, 1.0f, 0},
    {Kind::Float, "driveLevel", "Drive Level", -24.0f, 6.0f, -6.0f, 1.0f, 0},
    {Kind::Float, "modRate", "Mod Rate", 0.05f, 8.0f, 0.32f, 0.4f, 0},
    {Kind::Float, "modDepth", "Mod Depth", 0.0f, 100.0f, 30.0f, 1.0f, 0},
    {Kind::Float, "modCentre", "Mod Centre", 0.0f, 100.0f, 40.0f, 1.0f, 0},
    {Kind::Float, "modFeedback", "Mod Feedback", -90.0f, 90.0f, 8.0f, 1.0f, 0},
    {Kind::Float, "modWidth", "Mod Stereo phase", 0.0f, 100.0f, 75.0f, 1.0f, 0},
    {Kind::Float, "crossfeed", "Delay Crossfeed", 0.0f, 100.0f, 100.0f, 1.0f, 0},
    {Kind::Float, "delayLow", "Delay Low cut", 20.0f, 1500.0f, 80.0f, 0.4f, 0},
    {Kind::Float, "delayHigh", "Delay High cut", 500.0f, 20000.0f, 6500.0f, 0.4f, 0},
    {Kind::Float, "delayColour", "Delay Tape colour", 0.0f, 100.0f, 0.0f, 1.0f, 0},
    {Kind::Float, "delayWidth", "Delay Stereo width", 0.0f, 100.0f, 100.0f, 1.0f, 0},
    {Kind::Float, "reverbDecay", "Reverb Decay", 0.2f, 12.0f, 1.8f, 0.5f, 0},
    {Kind::Float, "preDelay", "Reverb Pre-delay", 0.0f, 250.0f, 12.0f, 0.5f, 0},
    {Kind::Float, "damping", "Reverb Damping", 0.0f, 100.0f, 45.0f, 1.0f, 0},
    {Kind::Float, "reverbWidth", "Reverb Stereo width", 0.0f, 100.0f, 100.0f, 1.0f, 0},
    {Kind::Float, "reverbLow", "Reverb Low cut", 20.0f, 1500.0f, 120.0f, 0.4f, 0},
    {Kind::Float, "reverbHigh", "Reverb High cut", 500.0f, 20000.0f, 10000.0f, 0.4f, 0},
    {Kind::Float, "pan", "Output Balance", -100.0f, 100.0f, 0.0f, 1.0f, 0},
    {Kind::Float, "width", "Output Stereo width", 0.0f, 200.0f, 100.0f, 1.0f, 0},
    {Kind::Float, "fxMix", "Output FX Dry / Wet", 0.0f, 100.0f, 100.0f, 1.0f, 0},
    {Kind::Float, "ceiling", "Output Limiter ceiling", -12.0f, 0.0f, -0.7f, 1.0f, 0},
    {Kind::Float, "limitRelease", "Output Limiter release", 5.0f, 500.0f, 90.0f, 0.5f, 0},
    {Kind::Switch, "toneOn", "Tone enabled", 0.0f, 1.0f, 1.0f, 1.0f, 2},
    {Kind::Switch, "compOn", "Comp enabled", 0.0f, 1.0f, 1.0f, 1.0f, 2},
    {Kind::Switch, "driveOn", "Drive enabled", 0.0f, 1.0f, 1.0f, 1.0f, 2},
    {Kind::Switch, "modOn", "Mod enabled", 0.0f, 1.0f, 1.0f, 1.0f, 2},
    {Kind::Switch, "delayOn", "Delay enabled", 0.0f, 1.0f, 1.0f, 1.0f, 2},
    {Kind::Switch, "reverbOn", "Reverb enabled", 0.0f, 1.0f, 1.0f, 1.0f, 2},
    {Kind::Switch, "limiterOn", "Output enabled", 0.0f, 1.0f, 1.0f, 1.0f, 2},
    {Kind::Choice, "driveType", "Drive character", 0.0f, 2.0f, 0.0f, 1.0f, 3},
    {Kind::Choice, "modType", "Modulation type", 0.0f, 2.0f, 0.0f, 1.0f, 3},
    {Kind::Choice, "reverbType", "Reverb space", 0.0f, 2.0f, 0.0f, 1.0f, 3},
    {Kind::Int, "tuneLowE", "String 6 open tuning", 28.0f, 52.0f, 40.0f, 1.0f, 0},
    {Kind::Switch, "stringLowE", "Chord string 6", 0.0f, 1.0f, 1.0f, 1.0f, 2},
    {Kind::Int, "tuneA", "String 5 open tuning", 33.0f, 57.0f, 45.0f, 1.0f, 0},
    {Kind::Switch, "stringA", "Chord string 5", 0.0f, 1.0f, 1.0f, 1.0f, 2},
    {Kind::Int, "tuneD", "String 4 open tuning", 38.0f, 62.0f, 50.0f, 1.0f, 0},
    {Kind::Switch, "stringD", "Chord string 4", 0.0f, 1.0f, 1.0f, 1.0f, 2},
    {Kind::Int, "tuneG", "String 3 open tuning", 43.0f, 67.0f, 55.0f, 1.0f, 0},
    {Kind::Switch, "stringG", "Chord string 3", 0.0f, 1.0f, 1.0f, 1.0f, 2},
    {Kind::Int, "tuneB", "String 2 open tuning", 47.0f, 71.0f, 59.0f, 1.0f, 0},
    {Kind::Switch, "stringB", "Chord string 2", 0.0f, 1.0f, 1.0f, 1.0f, 2},
    {Kind::Int, "tuneHighE", "String 1 open tuning", 52.0f, 76.0f, 64.0f, 1.0f, 0},
    {Kind::Switch, "stringHighE", "Chord string 1", 0.0f, 1.0f, 1.0f, 1.0f, 2},
    {Kind::Int, "capo", "Capo fret", 0.0f, 12.0f, 0.0f, 1.0f, 0},
}};
// clang-format on
} // namespace corvella::test
