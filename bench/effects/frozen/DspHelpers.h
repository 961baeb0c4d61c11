#pragma once

#include <algorithm>
#include <cmath>

namespace corvella::frozen::dsp_helpers
{
static constexpr double twoPi = 6.283185307179586476925286766559;
static constexpr float pi = 3.14159265358979323846f;

/** exp(-2 pi f / rate) with f held to 5 Hz ... 0.45 x rate: the feedback coefficient of a one-pole low-pass. */
inline float onePoleCoefficient (double frequency, double rate) noexcept
{
    const double f = std::clamp (frequency, 5.0, 0.45 * rate);
    return static_cast<float> (std::exp (-twoPi * f / rate));
}

/** One step of the one-pole low-pass y = (1 - c) x + c y_prev; updates and returns the state. */
inline float lowPass (float& state, float input, float coefficient) noexcept
{
    state = input + coefficient * (state - input);
    return state;
}

/** 10^(dB / 20), or 0 at -100 dB and below. */
inline float decibelsToGain (float decibels) noexcept
{
    return decibels <= -100.0f ? 0.0f : std::pow (10.0f, decibels * 0.05f);
}

/** The drive's waveshaper: tanh ("Warm saturation") at character 0, gliding to an arctangent curve
    ("Overdrive") at 1 and a soft-knee clipper ("Fuzz") at 2. */
inline float driveShaper (float x, float character) noexcept
{
    if (character <= 0.0f)
        return std::tanh (x);

    const float a = (2.0f / pi) * std::atan (1.8f * x);
    if (character <= 1.0f)
    {
        const float t = std::tanh (x);
        return t + (a - t) * character;
    }

    const float f = std::clamp (2.5f * x, -1.0f, 1.0f) / (1.0f + 0.15f * std::abs (x));
    return a + (f - a) * (character - 1.0f);
}
} // namespace corvella::frozen::dsp_helpers
