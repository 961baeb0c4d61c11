#pragma once

// Shared by the fuzz targets: a sealed-off environment (own home and no samples folder, so a run never
// reads or writes the user's files) and one processor made once per fuzzing process.

#include "plugin/CorvellaProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <memory>

namespace corvella::fuzz
{
/** Points HOME at a fresh temporary folder and the samples variable at a samples folder with both guitars empty.
    Call first thing in LLVMFuzzerInitialize, before anything of JUCE runs. Returns the temporary home. */
juce::File sealEnvironment();

/** The message thread (the fuzzing thread) and one processor whose presets live in the sealed home. */
struct ProcessorFixture
{
    ProcessorFixture();
    ~ProcessorFixture();

    juce::File home;
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<CorvellaProcessor> processor;
};

/** Writes bytes to the file, replacing it. */
bool writeBytes (const juce::File& file, const uint8_t* data, size_t size);
} // namespace corvella::fuzz
