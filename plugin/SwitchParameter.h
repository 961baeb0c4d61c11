#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kalvo
{
/** The on/off parameter of the instrument. Built exactly like juce::AudioParameterBool; a host that writes an
    in-between value always reads back a clean 0 or 1. */
class SwitchParameter : public juce::AudioParameterBool
{
public:
    using juce::AudioParameterBool::AudioParameterBool;
    ~SwitchParameter() override;

    /** 1 when the stored value is 0.5 or more, else 0. Any thread. */
    float getValue() const override;
};
} // namespace kalvo
