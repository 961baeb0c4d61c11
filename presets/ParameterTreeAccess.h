#pragma once

#include "effects/EffectPresets.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace corvella
{
/** Reads and writes the processor's parameters by ID in their own units; every write is a complete host
    gesture (begin, set with host notification, end). Unknown IDs are skipped. Message thread. */
class ParameterTreeAccess final : public effect_presets::ParameterAccess
{
public:
    explicit ParameterTreeAccess (juce::AudioProcessorValueTreeState& tree) noexcept
        : parameters (tree)
    {
    }

    using effect_presets::ParameterAccess::get;
    using effect_presets::ParameterAccess::set;

    float get (const juce::String& parameterId) const override;
    void set (const juce::String& parameterId, float value) override;
    float storedValue (const juce::String& parameterId, float value) const override;

private:
    juce::AudioProcessorValueTreeState& parameters;
};
} // namespace corvella
