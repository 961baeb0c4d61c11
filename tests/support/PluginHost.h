#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

namespace corvella::test
{
/** The "Kalvo Corvella.vst3" bundle this build produced. */
juce::File builtVst3Bundle();

/** The built module opened the way a host opens it, through JUCE's VST3 hosting. */
struct HostedPlugin
{
    juce::PluginDescription description;                 // the class the module's factory lists
    std::unique_ptr<juce::AudioPluginInstance> instance; // nullptr when loading failed
    juce::String error;                                  // why loading failed
};

/** Scans the built bundle as a host's plug-in scan does: the description of its first class, or nothing (with the
    reason in error). Message thread. */
std::optional<juce::PluginDescription> scanBuiltVst3 (juce::String& error);

/** Scans the built bundle and creates its first class at the given rate and block size. Message thread (the
    test's main thread, with a juce::ScopedJuceInitialiser_GUI alive). */
HostedPlugin loadBuiltVst3 (double sampleRate = 48000.0, int blockSize = 512);
} // namespace corvella::test
