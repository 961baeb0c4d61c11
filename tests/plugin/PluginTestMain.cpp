#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// The processor and the hosted module both expect a message thread: the test's main thread is it.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
