#include "tests/support/WavFixtures.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

// The editor needs a message thread and a display (Xvfb in the test run): the main thread is the message thread.
// Every processor of the run shares one small generated sample folder, so the fretboard's notes really sound.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    if (GTEST_FLAG_GET (list_tests))
        return RUN_ALL_TESTS();

    juce::ScopedJuceInitialiser_GUI juce;
    corvella::testing::TemporaryFolder samples;
    corvella::testing::writeSampleFolder (samples.get());
    ::setenv ("KALVO_CORVELLA_SAMPLES", samples.get().getFullPathName().toRawUTF8(), 1);
    return RUN_ALL_TESTS();
}
