/*
 * Reads and writes live parameters by ID in their own units, converting to the host's 0 to 1 range
 * only when writing.
 */
#include "presets/ParameterTreeAccess.h"

#include <cmath>

namespace corvella
{
float ParameterTreeAccess::get (const juce::String& parameterId) const
{
    if (auto* value = parameters.getRawParameterValue (parameterId))
        return value->load();
    // An unknown ID thus reads like a genuine zero.
    return 0.0f;
}

void ParameterTreeAccess::set (const juce::String& parameterId, float value)
{
    auto* parameter = parameters.getParameter (parameterId);
    if (parameter == nullptr || !std::isfinite (value))
        return;
    // Hosts need the begin and end pair around the write to record it as one automation gesture.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    parameter->endChangeGesture();
}

float ParameterTreeAccess::storedValue (const juce::String& parameterId, float value) const
{
    auto* parameter = parameters.getParameter (parameterId);
    if (parameter == nullptr || !std::isfinite (value))
        return value;
    // The round trip clamps and snaps without touching the parameter: with range 0 to 10 and step
    // 1, 3.4 gives 3.
    return parameter->convertFrom0to1 (parameter->convertTo0to1 (value));
}
} // namespace corvella
