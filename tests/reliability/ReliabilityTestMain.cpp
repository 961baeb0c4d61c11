/*
 * Seals the test process off before any test runs, then runs GoogleTest and cleans up. main fills
 * the shared paths and sets the environment variables before JUCE starts, and the helpers above it
 * read those paths. The durability child and the test listing return earlier, so there
 * environment() holds empty files.
 */
#include "tests/reliability/ReliabilityEnvironment.h"
#include "tests/support/WavFixtures.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace corvella::test
{
namespace
{
ReliabilityEnvironment sealed;
}

const ReliabilityEnvironment& environment()
{
    return sealed;
}

juce::File instrumentFolder()
{
    // Looked up on each call, so it follows the HOME that main sets.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Kalvo Audio")
        .getChildFile ("Kalvo Corvella");
}

TestFolder::TestFolder (const juce::String& purpose)
    : folder (sealed.home.getNonexistentChildFile (purpose + "-", {}, false))
{
    // The constructor only picks a free name, adding a number if it is taken; the folder itself is
    // made here.
    folder.createDirectory();
}

TestFolder::~TestFolder()
{
    folder.deleteRecursively();
}

double tuning (const char* variable, double defaultValue)
{
    const auto* text = std::getenv (variable);
    if (text == nullptr || *text == 0)
        return defaultValue;
    const auto value = juce::String (text).getDoubleValue();
    // Text that is not a number reads as 0, so "abc", "0" and "-5" all give the default, while
    // "7200" gives 7200.
    return value > 0.0 ? value : defaultValue;
}
} // namespace corvella::test

// The processor and the hosted module expect a message thread: the test's main thread is it.
int main (int argc, char** argv)
{
    using namespace corvella::test;

    // A child of the durability test shares the parent's environment (passed down by the parent).
    if (argc >= 2 && std::strcmp (argv[1], durabilityWriterFlag) == 0)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        return runDurabilityWriter (argc, argv);
    }

    // Listing the tests (ctest's discovery) needs no environment.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], "--gtest_list_tests") == 0)
        {
            testing::InitGoogleTest (&argc, argv);
            return RUN_ALL_TESTS();
        }

    // A writable array, because mkdtemp replaces the X's in place with the name it created.
    char pattern[] = "/tmp/corvella-reliability-XXXXXX";
    if (::mkdtemp (pattern) == nullptr)
        return 2;
    sealed.home = juce::File (juce::String (pattern));
    ::setenv ("HOME", pattern, 1);
    sealed.samples = sealed.home.getChildFile ("Samples");
    corvella::testing::SampleFolderOptions options;
    options.seconds = 0.25;
    corvella::testing::writeSampleFolder (sealed.samples, options);
    ::setenv ("KALVO_CORVELLA_SAMPLES", sealed.samples.getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        // The inner scope shuts JUCE down before the home folder is deleted below.
        juce::ScopedJuceInitialiser_GUI juce;
        testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }
    sealed.home.deleteRecursively();
    return result;
}
