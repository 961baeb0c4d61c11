#include "tests/presets/PresetStoreWorker.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// The parameter tree expects a message thread: the test's main thread is it. The same executable doubles as the
// second process of the concurrent-save test.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc >= 2 && juce::String (argv[1]) == corvella::test::saveWorkerFlag)
        return corvella::test::runSaveWorker (argc, argv);
    if (argc >= 2 && juce::String (argv[1]) == corvella::test::lockHolderFlag)
        return corvella::test::runLockHolder (argc, argv);
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
