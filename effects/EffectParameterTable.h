#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace corvella
{
/** One row of the constant effect parameter table: an effect's automatable control. */
struct EffectParamInfo
{
    int row;
    int effect;        // effect index 0 "Tone" ... 6 "Output"
    const char* id;    // parameter ID
    const char* label; // label shown on the effects panel
    float minimum;
    float maximum;
    float defaultValue;
    float skew;
    int unit; // display unit code: 0 %, 1 dB, 2 Hz, 3 ms, 4 s, 5 ratio, 6 tone
};

namespace effect_params
{
static constexpr int numRows = 46;
static constexpr int numEffects = 7;

enum Row
{
    tone = 0,
    body,
    air,
    lowCut,
    bodyFreq,
    toneMix,
    compress,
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
    chorus,
    modRate,
    modDepth,
    modCentre,
    modFeedback,
    modWidth,
    delay,
    delayTime,
    feedback,
    crossfeed,
    delayLow,
    delayHigh,
    delayColour,
    delayWidth,
    reverb,
    reverbDecay,
    preDelay,
    room,
    damping,
    reverbWidth,
    reverbLow,
    reverbHigh,
    output,
    pan,
    width,
    fxMix,
    ceiling,
    limitRelease
};

/** The 46 rows in row order. Any thread. */
const std::array<EffectParamInfo, numRows>& table() noexcept;

/** "Tone", "Comp", "Drive", "Mod", "Delay", "Reverb", "Output"; empty outside 0...6. */
const char* effectName (int effectIndex) noexcept;

/** The ID of an effect's enable switch; empty outside 0...6. */
const char* enableSwitchId (int effectIndex) noexcept;

/** The ID of the character parameter of effects 2...5 (drive character, modulation type, delay sync, reverb space), else empty. */
const char* characterParameterId (int effectIndex) noexcept;

/** The choice labels of an effect's character parameter (effects 2...5); empty for any other index. */
juce::StringArray characterChoices (int effectIndex);

/** The row index of a parameter ID, or -1 when the ID is not an effect row. */
int rowForId (const juce::String& parameterId) noexcept;
} // namespace effect_params
} // namespace corvella
