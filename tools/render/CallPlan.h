#pragma once

#include "tools/render/MidiScore.h"

#include <vector>

namespace corvella::render
{

/** Controllers, pitch bend and channel pressure: the messages a VST3 host hands to the plug-in as
    parameter values, one value per controller and channel at the start of each process call, rather
    than as timed events. */
bool travelsAsParameter (const juce::MidiMessage& message) noexcept;

/** Where each event of a score is delivered in an offline render, so that controllers keep their time
    and order even though the host carries them as parameter values.

    Every controller starts a process call of its own, on its own sample: there it is the first thing the
    instrument reads, after everything the score has before it and before everything after it. Controllers
    on different channels at the same sample share a call; a second one on the same channel at the same
    sample (a parameter number and its value sent on one tick, or one controller twice) goes one sample
    later, and whatever follows it in the score moves with it, so the order holds. Notes and every other
    message stay on their own samples. A score without controllers is delivered unchanged and needs no
    extra calls. */
struct CallPlan
{
    std::vector<juce::int64> samples;    // for each event of the score: the sample it is delivered at
    std::vector<juce::int64> callStarts; // ascending, no repeats: samples where a process call must begin
};

/** The plan for a score's events at a sample rate (an event at t seconds is due at round (t x rate)). */
CallPlan planCalls (const std::vector<ScoreEvent>& events, double sampleRate);

} // namespace corvella::render
