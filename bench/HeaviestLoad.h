#pragma once

// The whole instrument's heaviest steady load, shared by the benches that time it through a host and directly:
// every effect switched on at its heaviest over the "Acoustic Blues" sound, and a six-note chord every 1 ms in
// "Notes" mode (each chord starts six voices and fades the six before it, so all 48 voice slots stay busy).

#include "params/ParameterTable.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

namespace corvella::bench
{
inline constexpr const char* heaviestSound = "Acoustic Blues";

inline constexpr std::pair<params::Index, float> heaviestSettings[] = {
    {params::midiMode, 0.0f},     {params::ring, 1.0f},       {params::toneMix, 100.0f},    {params::compress, 100.0f},
    {params::driveMix, 100.0f},   {params::driveGain, 24.0f}, {params::driveBias, 40.0f},   {params::chorus, 100.0f},
    {params::modFeedback, 50.0f}, {params::delay, 100.0f},    {params::delayTime, 900.0f},  {params::feedback, 80.0f},
    {params::delayColour, 60.0f}, {params::reverb, 100.0f},   {params::reverbDecay, 12.0f}, {params::room, 100.0f},
    {params::driveType, 1.0f},    {params::modType, 2.0f},    {params::reverbType, 1.0f},   {params::toneOn, 1.0f},
    {params::compOn, 1.0f},       {params::driveOn, 1.0f},    {params::modOn, 1.0f},        {params::delayOn, 1.0f},
    {params::reverbOn, 1.0f},     {params::limiterOn, 1.0f}};

/** The chords due in the block of `block` samples from sample `pos` at `rate`; `chord` counts them. */
inline void addSaturatingChords (juce::MidiBuffer& midi, juce::int64 pos, int block, double rate, int& chord)
{
    const int openStrings[] = {40, 45, 50, 55, 59, 64};
    const auto every = (juce::int64) (0.001 * rate);
    for (juce::int64 s = pos; s < pos + block; ++s)
        if (s % every == 0)
        {
            for (int string = 0; string < 6; ++string)
                midi.addEvent (juce::MidiMessage::noteOn (1, openStrings[string] + (chord % 5),
                                                          (juce::uint8) (70 + (chord * 7 + string * 13) % 57)),
                               (int)(s - pos));
            ++chord;
        }
}

/** Plays `seconds` of the saturating chords through `process (buffer, midi)` in blocks of `block` samples and
    prints the fraction of one core, the 99th percentile and the longest block against the block's duration. */
template<typename Process>
void timeHeaviestLoad (int block, double rate, int seconds, Process&& process)
{
    using Clock = std::chrono::steady_clock;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    std::vector<double> times;
    const auto total = (juce::int64)seconds * (juce::int64)rate;
    times.reserve ((size_t)(total / block + 1));
    int chord = 0;
    for (juce::int64 pos = 0; pos < total; pos += block)
    {
        midi.clear();
        addSaturatingChords (midi, pos, block, rate, chord);
        buffer.clear();
        const auto t = Clock::now();
        process (buffer, midi);
        times.push_back (std::chrono::duration<double> (Clock::now() - t).count());
    }
    double busy = 0.0;
    for (double t : times)
        busy += t;
    std::sort (times.begin(), times.end());
    const double budget = block / rate;
    const double p99 = times[(size_t)(0.99 * (double)(times.size() - 1))];
    std::printf ("  block %3d: %.2f %% of one core (goal under 3 %%), p99 %.1f us, max %.1f us "
                 "(the block lasts %.0f us: p99 %.1f %%, max %.1f %% of it)\n",
                 block, 100.0 * busy / seconds, 1.0e6 * p99, 1.0e6 * times.back(), 1.0e6 * budget, 100.0 * p99 / budget,
                 100.0 * times.back() / budget);
}
} // namespace corvella::bench
