#pragma once

#include "plugin/MidiInput.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace corvella::render
{

/** The instrument's settings on the host side, before they are handed to the plug-in.

    A host only has the plug-in's saved state, so the renderer keeps a parameter tree of the
    instrument's own layout, driven by the instrument's own preset store: preset files are read
    and checked with the store's rules and messages, and factory sounds make the same changes
    as choosing them in the editor. The resulting state document goes to the hosted plug-in as a
    host restoring a project. Message thread. */
class InstrumentSettings
{
public:
    InstrumentSettings();
    ~InstrumentSettings();

    /** Starts from the plug-in's current state document. */
    juce::Result takeState (const juce::XmlElement& document);

    /** Replaces the settings with a preset file; fails with the preset store's own message. */
    juce::Result loadPreset (const juce::File& preset);

    /** Applies a factory sound given by name (any letter case) or number; fails for an unknown
        sound with a message that lists the names. */
    juce::Result applyFactorySound (const juce::String& nameOrNumber);

    /** The name of the factory sound last applied, in its own spelling; empty for none. */
    const juce::String& getSoundName() const noexcept { return soundName; }

    /** Sets one parameter in its own units; fails for an unknown ID. */
    juce::Result setParameter (const juce::String& id, float value);

    /** How the instrument reads MIDI channels (kept in the state document like a host project keeps it). */
    void setMidiInput (const MidiInput& input);

    /** The state document to restore into the plug-in. */
    std::unique_ptr<juce::XmlElement> getStateDocument();

    /** The factory sounds by number. */
    static juce::StringArray factorySounds();

private:
    class Shadow;
    std::unique_ptr<Shadow> shadow;
    juce::String soundName;
};

/** Checks, before loading, the samples folder that the instrument in `bundle` will use: the
    folder's layout, file counts and file names, reported with the sample library's own status
    texts. `explicitFolder` is set when KALVO_CORVELLA_SAMPLES names the folder the user asked
    for, which must then be the one used. On success `folder` is that folder. */
juce::Result checkSamplesFolder (const juce::File& bundle, bool explicitFolder, juce::File& folder);

/** Reads and checks every sample file of both guitars the way the sample library loads them,
    one at a time; fails with the library's "Unreadable 24-bit WAV: " text. Any thread. */
juce::Result checkSampleFiles (const juce::File& folder);

} // namespace corvella::render
