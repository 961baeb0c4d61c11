#pragma once

#include "plugin/NoteLogPort.h"
#include "tools/render/MidiScore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace corvella::render
{

/** The instrument loaded from its VST3 bundle the way a host loads it, for offline rendering.

    Settings reach the instrument only through what a host has: its saved state (the
    instrument's XML state document inside the VST3 component state) and the VST3 process
    calls. Message thread only. */
class HostedInstrument
{
public:
    /** Loads the first instrument class in a VST3 bundle and prepares it for offline work
        at the sample rate and maximum block size. Fails with a one-line message. */
    static juce::Result load (const juce::File& bundle, double sampleRate, int blockSize,
                              std::unique_ptr<HostedInstrument>& out);

    ~HostedInstrument();

    juce::AudioPluginInstance& getInstance() noexcept { return *instance; }

    /** The instrument's own state document as the host would save it, or nullptr when the
        plug-in gives none that it can read back. */
    std::unique_ptr<juce::XmlElement> getStateDocument() const;

    /** Replaces the instrument's state with a state document, as a host restoring a project. */
    juce::Result setStateDocument (const juce::XmlElement& document);

    /** Latency the plug-in reports, in samples. */
    int getLatencySamples() const noexcept;
    /** Tail the plug-in reports for its current settings, in seconds, capped to `cap`. */
    double getTailSeconds (double cap) const noexcept;

    /** The plug-in's parameter with an instrument parameter ID, or nullptr. */
    juce::AudioProcessorParameter* findParameter (const juce::String& id) const;

    /** The 0 to 1 value that sets a parameter to a value in its own units (a choice or switch
        as its index), found through the plug-in's own text conversion; fails when the value
        cannot be represented. */
    static juce::Result normalisedValue (juce::AudioProcessorParameter& parameter, double value, float& out);

    /** The instrument's note log, switched on (it records every string that sounds from the next block);
        nullptr when the plug-in offers none of this layout. */
    NoteLogPort* openNoteLog() const;
    /** Restarts the instrument's random numbers (humanize, random picking) from a seed at the next block, so
        that the render is the same for the same seed; fails when the plug-in offers no way to. */
    juce::Result seedRandom (uint32_t seed) const;
    /** MIDI channels base ... base + 5 play one string each from the next block (high E first when reversed);
        fails when the plug-in offers no way to. */
    juce::Result useStringChannels (int base, bool reversed) const;

    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }

private:
    HostedInstrument() = default;

    std::unique_ptr<juce::AudioPluginInstance> instance;
    double sampleRate = 48000.0;
    int blockSize = 512;
};

/** Offline render of a piece through the hosted instrument. */
struct RenderOutcome
{
    juce::AudioBuffer<float> audio; // stereo, latency removed, notes plus tail
    int latencySamples = 0;
    double tailSeconds = 0.0;
    double wallSeconds = 0.0;        // whole render including the instrument's sample wait
    double firstBlockSeconds = 0.0;  // the first block alone: mostly the sample wait
    std::vector<NoteLogEntry> notes; // the note log's records, in order (only with a log to read)
};

/** Plays the score into the instrument in blocks (split at every parameter change, which is
    set through the plug-in's parameters as a host automates them, and at every controller, pitch
    bend and channel pressure, so that each reaches the plug-in on its own sample and in the score's
    order: see CallPlan.h), with a play head that follows the score's
    tempo map, and collects end + tail seconds of audio with the reported latency removed so
    that the first note lands on its own sample. progress receives 0 to 1 after every block and
    returns false to stop the render (it may be empty). */
juce::Result renderScore (HostedInstrument& instrument, const MidiScore& score,
                          const std::vector<ParameterChange>& changes, double tailCapSeconds,
                          const std::function<bool (double)>& progress, RenderOutcome& out,
                          NoteLogPort* noteLog = nullptr);

/** Length of a render without its trailing near-silence: up to the last sample above -100 dBFS
    plus 50 ms, never shorter than `minimumSamples` (the end of the piece) nor longer than the
    audio. */
int trimmedLength (const juce::AudioBuffer<float>& audio, double sampleRate, int minimumSamples) noexcept;

} // namespace corvella::render
