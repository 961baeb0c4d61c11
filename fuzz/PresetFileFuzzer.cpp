// Preset files: any bytes as a ".kcorvella" file in the presets folder, read through the store's own checks
// (size, encoding, document type, nesting, envelope, schema). A file that reads must give a complete state
// that loads; one that does not must leave the sound as it was.

#include "fuzz/FuzzSupport.h"
#include "presets/GuitarPresets.h"

#include <cstdlib>

namespace
{
corvella::fuzz::ProcessorFixture* fixture = nullptr;
juce::File presetFile;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    corvella::fuzz::sealEnvironment();
    fixture = new corvella::fuzz::ProcessorFixture();
    const auto folder = fixture->processor->getPresets().getPresetsFolder();
    folder.createDirectory();
    presetFile = folder.getChildFile ("Fuzzed.kcorvella");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (!corvella::fuzz::writeBytes (presetFile, data, size))
        return 0;

    auto& presets = fixture->processor->getPresets();
    juce::String name;
    juce::File found;
    juce::ValueTree state;
    const auto read = presets.readPresetFile (presetFile, name, found, state);
    if (read.failed())
    {
        if (read.getErrorMessage().isEmpty())
            std::abort();
        // Loading goes through the same reader; a refused file is loaded (and the sound compared) one in sixteen.
        static unsigned refused = 0;
        if ((refused++ % 16) != 0)
            return 0;
        juce::MemoryBlock before, after;
        fixture->processor->getStateInformation (before);
        if (presets.loadPreset (presetFile).wasOk())
            std::abort();
        fixture->processor->getStateInformation (after);
        if (before != after)
            std::abort();
        return 0;
    }

    if (!state.hasType (corvella::stateType) || !corvella::isValidPresetName (name) || found != presetFile)
        std::abort();
    const auto values = presets.stateValues (state);
    for (const auto v : values)
        if (!std::isfinite (v))
            std::abort();
    if (presets.loadPreset (presetFile).failed())
        std::abort();
    return 0;
}
