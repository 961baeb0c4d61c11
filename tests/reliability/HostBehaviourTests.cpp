// What real hosts do to a plug-in, done to the built module: many instances sharing one sample library,
// instances made and destroyed in a loop, rate changes, empty and one-sample blocks, state carried from one
// instance to another, the editor opened and closed while audio runs, parameters set from a worker thread.
// Under scripts/sanitize.sh asan the same runs are the leak and memory-error check.

#include "tests/reliability/ReliabilityEnvironment.h"
#include "tests/reliability/ReliabilityHostKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

namespace corvella::test
{
namespace
{
/** The module's description, scanned once, and instances made from it the way a host makes them. */
class ReliabilityHost : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        auto hosted = loadBuiltVst3 (48000.0, 512);
        if (hosted.instance != nullptr)
            description = std::make_unique<juce::PluginDescription> (hosted.description);
    }
    static void TearDownTestSuite() { description.reset(); }

    void SetUp() override { ASSERT_NE (description, nullptr) << "the module did not load"; }

    static std::unique_ptr<juce::AudioPluginInstance> create (double rate = 48000.0, int block = 512)
    {
        juce::VST3PluginFormat format;
        juce::String error;
        auto instance = format.createInstanceFromDescription (*description, rate, block, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    /** Renders blocks of the given size with a chord at the start; the peak, +infinity for a non-finite sample. */
    static float render (juce::AudioPluginInstance& plugin, int blockSize, int blocks)
    {
        juce::AudioBuffer<float> buffer (2, juce::jmax (1, blockSize));
        juce::MidiBuffer midi;
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            midi.clear();
            if (b == 0)
                for (int note : {45, 52, 57, 60, 64})
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.8f), 0);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, blockSize);
            plugin.processBlock (view, midi);
            peak = juce::jmax (peak, peakOrInfinity (view, blockSize));
        }
        return peak;
    }

    static std::unique_ptr<juce::PluginDescription> description;
};

std::unique_ptr<juce::PluginDescription> ReliabilityHost::description;

float normalisedValue (juce::AudioProcessorParameter& parameter)
{
    return parameter.getValue();
}
} // namespace

TEST_F (ReliabilityHost, SeveralInstancesAtOncePlayFromOneSampleLibrary)
{
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    for (int i = 0; i < 4; ++i)
    {
        instances.push_back (create());
        ASSERT_NE (instances.back(), nullptr);
        instances.back()->prepareToPlay (48000.0, 512);
    }
    for (auto& instance : instances)
        EXPECT_TRUE (playUntilSounding (*instance, 512, 60000));
    for (auto& instance : instances)
    {
        const auto peak = render (*instance, 512, 40);
        EXPECT_GT (peak, 1.0e-3f);
        EXPECT_LE (peak, 1.0f);
    }
}

TEST_F (ReliabilityHost, CreateAndDestroyOneHundredTimes)
{
    const int cycles = static_cast<int> (tuning ("CORVELLA_HOST_CYCLES", 100.0));
    // With another instance alive the library stays loaded, as in a session; without one, every cycle makes
    // and stops the loader, often mid-load.
    auto anchor = create();
    ASSERT_NE (anchor, nullptr);
    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        auto instance = create();
        ASSERT_NE (instance, nullptr) << "cycle " << cycle;
        instance->prepareToPlay (cycle % 2 == 0 ? 48000.0 : 44100.0, 256);
        EXPECT_LE (render (*instance, 256, 2), 1.0f) << "cycle " << cycle;
        instance->releaseResources();
    }
    anchor.reset();
    for (int cycle = 0; cycle < 5; ++cycle)
    {
        auto instance = create();
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (48000.0, 256);
        EXPECT_LE (render (*instance, 256, 2), 1.0f);
    }
    std::cout << "host: " << cycles << " cycles with the library shared, 5 with it made and stopped\n";
}

TEST_F (ReliabilityHost, EveryRateAndBackAndOddBlocks)
{
    auto instance = create();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);
    ASSERT_TRUE (playUntilSounding (*instance, 512, 60000));
    for (double rate : {44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 48000.0, 44100.0})
    {
        SCOPED_TRACE (rate);
        instance->releaseResources();
        instance->prepareToPlay (rate, 512);
        const auto peak = render (*instance, 512, static_cast<int> (rate / 512.0));
        EXPECT_GT (peak, 1.0e-3f);
        EXPECT_LE (peak, 1.0f);
        // Bypass-style calls: no samples, then a single one, with and without MIDI.
        EXPECT_LE (render (*instance, 0, 4), 1.0f);
        EXPECT_LE (render (*instance, 1, 64), 1.0f);
        EXPECT_GT (instance->getLatencySamples(), -1);
    }
}

TEST_F (ReliabilityHost, StateSavedInOneInstanceRestoresInAnother)
{
    auto source = create();
    auto target = create();
    ASSERT_NE (source, nullptr);
    ASSERT_NE (target, nullptr);
    auto& parameters = source->getParameters();
    juce::Random random (3);
    for (int i = 0; i < numInstrumentParameters; ++i)
        setFromHost (*parameters[i], random.nextFloat());
    pumpMessages (50);

    juce::MemoryBlock state;
    source->getStateInformation (state);
    target->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    pumpMessages (50);

    // The host side keeps the values it sent; what the instrument made of them (switches and steps snapped)
    // is its state, which the other instance must now report exactly, away from the defaults.
    auto fresh = create();
    ASSERT_NE (fresh, nullptr);
    int moved = 0;
    for (int i = 0; i < numInstrumentParameters; ++i)
        moved += std::abs (normalisedValue (*target->getParameters()[i]) -
                           normalisedValue (*fresh->getParameters()[i])) > 1.0e-3f
                     ? 1
                     : 0;
    EXPECT_GT (moved, numInstrumentParameters / 2);
    juce::MemoryBlock again;
    target->getStateInformation (again);
    EXPECT_EQ (again, state);
}

TEST_F (ReliabilityHost, EditorOpensAndClosesWhileAudioRuns)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display (the test command runs under Xvfb)";
    auto instance = create();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 256);

    std::atomic<bool> running{true};
    std::atomic<int64_t> badBlocks{0};
    std::thread audio (
        [&]
        {
            juce::Random random (9);
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            midi.ensureSize (1024);
            while (running)
            {
                midi.clear();
                midi.addEvent (randomMidiMessage (random), random.nextInt (256));
                instance->processBlock (buffer, midi);
                if (!(peakOrInfinity (buffer, 256) <= 1.0f))
                    ++badBlocks;
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });

    const int cycles = static_cast<int> (tuning ("CORVELLA_EDITOR_CYCLES", 20.0));
    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setVisible (true);
        pumpMessages (60);
        editor.reset();
        pumpMessages (10);
    }
    running = false;
    audio.join();
    EXPECT_EQ (badBlocks.load(), 0);
    std::cout << "host: editor opened and closed " << cycles << " times while audio ran\n";
}

TEST_F (ReliabilityHost, ParametersSetFromAWorkerThreadWhileAudioRuns)
{
    auto instance = create();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 256);
    auto& parameters = instance->getParameters();

    std::atomic<bool> running{true};
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            while (running)
                instance->processBlock (buffer, midi);
        });
    std::thread worker (
        [&]
        {
            juce::Random random (21);
            for (int i = 0; i < 4000; ++i)
                setFromHost (*parameters[random.nextInt (numInstrumentParameters)], random.nextFloat());
        });
    worker.join();

    // The last value set on each lane is the value the instrument keeps.
    setFromHost (*parameters[0], 1.0f);
    pumpMessages (100);
    running = false;
    audio.join();
    EXPECT_FLOAT_EQ (normalisedValue (*parameters[0]), 1.0f);
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    EXPECT_GT (state.getSize(), 8u);
}
} // namespace corvella::test
