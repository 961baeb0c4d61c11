#include "effects/EffectParameterTable.h"

namespace corvella::effect_params
{
namespace
{
const std::array<EffectParamInfo, numRows> rows{{
    {0, 0, "tone", "High cut", 0.0f, 100.0f, 72.0f, 1.0f, 6},
    {1, 0, "body", "Bass", -12.0f, 12.0f, 0.0f, 1.0f, 1},
    {2, 0, "air", "Air", -12.0f, 12.0f, 0.0f, 1.0f, 1},
    {3, 0, "lowCut", "Low cut", 20.0f, 500.0f, 35.0f, 0.4f, 2},
    {4, 0, "bodyFreq", "Bass frequency", 80.0f, 800.0f, 200.0f, 0.5f, 2},
    {5, 0, "toneMix", "Dry / Wet", 0.0f, 100.0f, 100.0f, 1.0f, 0},
    {6, 1, "compress", "Dry / Wet", 0.0f, 100.0f, 12.0f, 1.0f, 0},
    {7, 1, "compThreshold", "Threshold", -48.0f, 0.0f, -24.0f, 1.0f, 1},
    {8, 1, "compRatio", "Ratio", 1.0f, 12.0f, 6.0f, 0.6f, 5},
    {9, 1, "compAttack", "Attack", 0.1f, 100.0f, 12.0f, 0.4f, 3},
    {10, 1, "compRelease", "Release", 10.0f, 1000.0f, 140.0f, 0.5f, 3},
    {11, 1, "compMakeup", "Makeup", 0.0f, 24.0f, 4.0f, 1.0f, 1},
    {12, 2, "driveMix", "Dry / Wet", 0.0f, 100.0f, 0.0f, 1.0f, 0},
    {13, 2, "driveGain", "Drive", 0.0f, 36.0f, 12.0f, 1.0f, 1},
    {14, 2, "driveTone", "Tone", 300.0f, 16000.0f, 6000.0f, 0.4f, 2},
    {15, 2, "driveBias", "Asymmetry", 0.0f, 100.0f, 10.0f, 1.0f, 0},
    {16, 2, "cabinet", "Cabinet", 0.0f, 100.0f, 35.0f, 1.0f, 0},
    {17, 2, "driveLevel", "Level", -24.0f, 6.0f, -6.0f, 1.0f, 1},
    {18, 3, "chorus", "Dry / Wet", 0.0f, 100.0f, 0.0f, 1.0f, 0},
    {19, 3, "modRate", "Rate", 0.05f, 8.0f, 0.32f, 0.4f, 2},
    {20, 3, "modDepth", "Depth", 0.0f, 100.0f, 30.0f, 1.0f, 0},
    {21, 3, "modCentre", "Centre", 0.0f, 100.0f, 40.0f, 1.0f, 0},
    {22, 3, "modFeedback", "Feedback", -90.0f, 90.0f, 8.0f, 1.0f, 0},
    {23, 3, "modWidth", "Stereo phase", 0.0f, 100.0f, 75.0f, 1.0f, 0},
    {24, 4, "delay", "Dry / Wet", 0.0f, 100.0f, 0.0f, 1.0f, 0},
    {25, 4, "delayTime", "Time", 40.0f, 1500.0f, 350.0f, 0.5f, 3},
    {26, 4, "feedback", "Feedback", 0.0f, 85.0f, 28.0f, 1.0f, 0},
    {27, 4, "crossfeed", "Crossfeed", 0.0f, 100.0f, 100.0f, 1.0f, 0},
    {28, 4, "delayLow", "Low cut", 20.0f, 1500.0f, 80.0f, 0.4f, 2},
    {29, 4, "delayHigh", "High cut", 500.0f, 20000.0f, 6500.0f, 0.4f, 2},
    {30, 4, "delayColour", "Tape colour", 0.0f, 100.0f, 0.0f, 1.0f, 0},
    {31, 4, "delayWidth", "Stereo width", 0.0f, 100.0f, 100.0f, 1.0f, 0},
    {32, 5, "reverb", "Dry / Wet", 0.0f, 100.0f, 16.0f, 1.0f, 0},
    {33, 5, "reverbDecay", "Decay", 0.2f, 12.0f, 1.8f, 0.5f, 4},
    {34, 5, "preDelay", "Pre-delay", 0.0f, 250.0f, 12.0f, 0.5f, 3},
    {35, 5, "room", "Size", 0.0f, 100.0f, 40.0f, 1.0f, 0},
    {36, 5, "damping", "Damping", 0.0f, 100.0f, 45.0f, 1.0f, 0},
    {37, 5, "reverbWidth", "Stereo width", 0.0f, 100.0f, 100.0f, 1.0f, 0},
    {38, 5, "reverbLow", "Low cut", 20.0f, 1500.0f, 120.0f, 0.4f, 2},
    {39, 5, "reverbHigh", "High cut", 500.0f, 20000.0f, 10000.0f, 0.4f, 2},
    {40, 6, "output", "Output", -36.0f, 6.0f, 0.0f, 1.0f, 1},
    {41, 6, "pan", "Balance", -100.0f, 100.0f, 0.0f, 1.0f, 0},
    {42, 6, "width", "Stereo width", 0.0f, 200.0f, 100.0f, 1.0f, 0},
    {43, 6, "fxMix", "FX Dry / Wet", 0.0f, 100.0f, 100.0f, 1.0f, 0},
    {44, 6, "ceiling", "Limiter ceiling", -12.0f, 0.0f, -0.7f, 1.0f, 1},
    {45, 6, "limitRelease", "Limiter release", 5.0f, 500.0f, 90.0f, 0.5f, 3},
}};

constexpr const char* names[numEffects]{"Tone", "Comp", "Drive", "Mod", "Delay", "Reverb", "Output"};
constexpr const char* switches[numEffects]{"toneOn", "compOn", "driveOn", "modOn", "delayOn", "reverbOn", "limiterOn"};
constexpr const char* characters[numEffects]{"", "", "driveType", "modType", "delaySync", "reverbType", ""};

bool inRange (int effectIndex) noexcept
{
    return effectIndex >= 0 && effectIndex < numEffects;
}
} // namespace

const std::array<EffectParamInfo, numRows>& table() noexcept
{
    return rows;
}

const char* effectName (int effectIndex) noexcept
{
    return inRange (effectIndex) ? names[effectIndex] : "";
}

const char* enableSwitchId (int effectIndex) noexcept
{
    return inRange (effectIndex) ? switches[effectIndex] : "";
}

const char* characterParameterId (int effectIndex) noexcept
{
    return inRange (effectIndex) ? characters[effectIndex] : "";
}

juce::StringArray characterChoices (int effectIndex)
{
    switch (effectIndex)
    {
        case 2: return {"Warm saturation", "Overdrive", "Fuzz"};
        case 3: return {"Chorus", "Flanger", "Phaser"};
        case 4: return {"Free time", "1/16", "1/8", "1/8 dotted", "1/4", "1/4 dotted", "1/2"};
        case 5: return {"Room", "Hall", "Plate"};
        default: return {};
    }
}

int rowForId (const juce::String& parameterId) noexcept
{
    for (const auto& info : rows)
        if (parameterId == info.id)
            return info.row;
    return -1;
}
} // namespace corvella::effect_params
