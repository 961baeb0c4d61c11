#include "tools/render/CallPlan.h"

#include <algorithm>
#include <cmath>

namespace corvella::render
{

bool travelsAsParameter (const juce::MidiMessage& message) noexcept
{
    return message.isController() || message.isPitchWheel() || message.isChannelPressure();
}

CallPlan planCalls (const std::vector<ScoreEvent>& events, double sampleRate)
{
    CallPlan plan;
    plan.samples.reserve (events.size());

    juce::int64 previous = 0;  // where the last event went: nothing goes before it
    juce::int64 head = -1;     // the sample of the last call started for controllers
    uint32_t headChannels = 0; // channels that already have a controller at the start of that call
    bool headOpen = false;     // only controllers so far at that sample: another one may still join
    for (const auto& e : events)
    {
        auto at = std::max<juce::int64> ((juce::int64)std::llround (e.seconds * sampleRate), previous);
        if (travelsAsParameter (e.message))
        {
            const uint32_t channel = 1u << (juce::jlimit (1, 16, e.message.getChannel()) - 1);
            if (headOpen && at == head && (headChannels & channel) == 0)
            {
                headChannels |= channel;
            }
            else
            {
                // Something already sits on this sample: the controller's call starts on the next one.
                if (at == previous && !plan.samples.empty())
                    ++at;
                head = at;
                headChannels = channel;
                headOpen = true;
                plan.callStarts.push_back (at);
            }
        }
        else
        {
            headOpen = false; // a later controller on this sample needs a call of its own
        }
        plan.samples.push_back (at);
        previous = at;
    }
    return plan;
}

} // namespace corvella::render
