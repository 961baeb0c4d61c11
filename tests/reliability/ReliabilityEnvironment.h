#pragma once

#include <juce_core/juce_core.h>

namespace corvella::test
{
/** The sealed-off environment every reliability test runs in, set up by the test main before anything of the
    instrument exists: HOME is a fresh temporary folder (so presets, "tunings.json" and "samples.path" are the
    test's own) and KALVO_CORVELLA_SAMPLES names a complete fixture sample folder that every instance, hosted
    or direct, loads. */
struct ReliabilityEnvironment
{
    juce::File home;
    juce::File samples;
};

const ReliabilityEnvironment& environment();

/** The instrument's user folder below the sealed home ("Kalvo Audio/Kalvo Corvella"). */
juce::File instrumentFolder();

/** A folder of one test's own below the sealed home, removed with its contents when the test is done, so tests
    that run in one process never see each other's files. */
class TestFolder
{
public:
    explicit TestFolder (const juce::String& purpose);
    ~TestFolder();
    TestFolder (const TestFolder&) = delete;
    TestFolder& operator= (const TestFolder&) = delete;

    const juce::File& get() const noexcept { return folder; }

private:
    juce::File folder;
};

/** A scaled figure from the environment (CORVELLA_SOAK_SECONDS and friends), else the given default: the test
    command runs bounded versions, scripts/sanitize.sh long ones. */
double tuning (const char* variable, double defaultValue);

/** First arguments that turn the test executable into a child process for the durability test. */
inline constexpr const char* durabilityWriterFlag = "--durability-writer";
int runDurabilityWriter (int argc, char** argv);
} // namespace corvella::test
