#pragma once

#include "harmony/HarmonyTarget.h"

#include <vector>

namespace corvella::test
{
/** Records every change a harmony operation makes, in order: "root=2", "clearChordKey". */
class RecordingTarget : public HarmonyTarget
{
public:
    using HarmonyTarget::get;
    using HarmonyTarget::set;

    float get (const juce::String&) const override { return 0.0f; }
    void set (const juce::String& parameterId, float value) override
    {
        log.push_back (parameterId + "=" + juce::String (value));
    }

    void clearLastChordKey() override { log.push_back ("clearChordKey"); }

    std::vector<juce::String> log;
};
} // namespace corvella::test
