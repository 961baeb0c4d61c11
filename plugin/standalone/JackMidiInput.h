#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace corvella
{
/** A JACK MIDI input for the Standalone app: its own JACK client ("<name> MIDI") with one port, "midi_in",
    whose events reach the app's MIDI collector the way a MIDI device's do. The JACK library is loaded when the
    input starts; without it, or without a running server, start() returns false and nothing else happens.
    Messages longer than three bytes (system exclusive) are not passed on. start() and stop() on the message
    thread; the collector is fed from JACK's process thread. */
class JackMidiInput
{
public:
    JackMidiInput();
    ~JackMidiInput();

    bool start (const juce::String& appName, juce::MidiMessageCollector& collector);
    void stop();
    bool isRunning() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace corvella
