// The built module under a host's worst day: random block sizes every block, automation of every parameter,
// dense random MIDI, and state saves and restores from the message thread while the audio thread plays.

#include "tests/reliability/ReliabilityEnvironment.h"
#include "tests/reliability/ReliabilityHostKit.h"
#include "tests/support/RealtimeWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

namespace corvella::test
{
namespace
{
constexpr double soakRate = 48000.0;
constexpr int maxBlock = 4096;

struct SoakFigures
{
    int64_t blocks = 0;
    int64_t samples = 0;
    int64_t moduleAllocations = 0;
    int64_t moduleReleases = 0;
    int64_t moduleLocks = 0;
    int moduleLockObjects = 0;
    int64_t quietBlocks = 0;        // blocks no parameter change or state restore reached
    int64_t quietBlocksLocking = 0; // quiet blocks in which the module took anything but the callback lock once
    int64_t badBlocks = 0;          // a non-finite sample or one beyond +-1
    float peak = 0.0f;
    std::atomic<int64_t> stateRestores{0};
    std::atomic<int64_t> stateSaves{0};
    std::atomic<int64_t> hostParameterSets{0};
    std::atomic<int64_t> messageThreadChanges{0};     // parameter gestures and restores, counted before they start
    std::atomic<int64_t> messageThreadChangesDone{0}; // and counted again once they have finished
};
} // namespace

TEST (ReliabilitySoak, RandomBlocksAutomationMidiAndStateStayRealTimeSafe)
{
    auto hosted = loadBuiltVst3 (soakRate, maxBlock);
    ASSERT_NE (hosted.instance, nullptr) << hosted.error;
    auto& plugin = *hosted.instance;
    plugin.prepareToPlay (soakRate, maxBlock);
    ASSERT_TRUE (RealtimeWatch::watchModule ("Kalvo Corvella.so"));
    ASSERT_TRUE (playUntilSounding (plugin, 512, 60000)) << "the samples never loaded";

    auto& parameters = plugin.getParameters();
    ASSERT_GE (parameters.size(), numInstrumentParameters);
    juce::MemoryBlock initialState;
    plugin.getStateInformation (initialState);

    const auto seconds = tuning ("CORVELLA_SOAK_SECONDS", 60.0);
    const auto targetSamples = static_cast<int64_t> (seconds * soakRate);
    const auto seed = static_cast<juce::int64> (tuning ("CORVELLA_SOAK_SEED", 20261231.0));
    SoakFigures figures;
    std::atomic<bool> finished{false};

    std::thread audio (
        [&]
        {
            juce::Random random (seed);
            juce::AudioBuffer<float> storage (2, maxBlock);
            juce::MidiBuffer midi;
            midi.ensureSize (8192);
            int64_t lastChanges = -1;
            bool lastSettled = false;
            int previousSize = 0;
            while (figures.samples < targetSamples)
            {
                int size = 1 + random.nextInt (maxBlock);
                while (size == previousSize)
                    size = 1 + random.nextInt (maxBlock);
                previousSize = size;
                juce::AudioBuffer<float> buffer (storage.getArrayOfWritePointers(), 2, size);

                midi.clear();
                const int events = random.nextInt (10) == 0 ? 24 + random.nextInt (24) : random.nextInt (6);
                for (int e = 0; e < events; ++e)
                    midi.addEvent (randomMidiMessage (random), random.nextInt (size));

                // Automation: in most blocks a few lanes move; over the run every parameter moves many times.
                const int lanes = random.nextBool() ? 0 : 1 + random.nextInt (5);
                for (int lane = lanes; lane > 0; --lane)
                    parameters[random.nextInt (numInstrumentParameters)]->setValue (random.nextFloat());
                const auto changesBefore = figures.messageThreadChanges.load();
                const bool settled = figures.messageThreadChangesDone.load() == changesBefore;

                int64_t allocations = 0, releases = 0, locks = 0;
                {
                    RealtimeWatch watch;
                    plugin.processBlock (buffer, midi);
                    allocations = watch.moduleAllocations();
                    releases = watch.moduleReleases();
                    locks = watch.moduleLocks();
                    figures.moduleLockObjects = juce::jmax (figures.moduleLockObjects, watch.moduleLockObjects());
                }
                figures.moduleAllocations += allocations;
                figures.moduleReleases += releases;
                figures.moduleLocks += locks;
                // A change the message thread had begun but not finished when the last block began can reach
                // this one (a busy machine can pause that thread anywhere), so only a block after a settled one
                // with no change begun since counts as quiet.
                if (lanes == 0 && lastSettled && changesBefore == lastChanges &&
                    figures.messageThreadChanges.load() == changesBefore)
                {
                    ++figures.quietBlocks;
                    if (locks != 1)
                        ++figures.quietBlocksLocking;
                }
                lastChanges = changesBefore;
                lastSettled = settled;

                const auto peak = peakOrInfinity (buffer, size);
                if (!(peak <= 1.0f))
                    ++figures.badBlocks;
                else
                    figures.peak = juce::jmax (figures.peak, peak);
                ++figures.blocks;
                figures.samples += size;
            }
            finished = true;
        });

    // The message thread meanwhile: what a host and its user do while the song plays.
    juce::Random random (seed + 1);
    juce::MemoryBlock lastSaved = initialState;
    while (!finished)
    {
        pumpMessages (5);
        switch (random.nextInt (4))
        {
            case 0:
                plugin.getStateInformation (lastSaved);
                ++figures.stateSaves;
                break;
            case 1:
                ++figures.messageThreadChanges;
                plugin.setStateInformation (
                    random.nextBool() ? lastSaved.getData() : initialState.getData(),
                    static_cast<int> (random.nextBool() ? lastSaved.getSize() : initialState.getSize()));
                ++figures.messageThreadChangesDone;
                ++figures.stateRestores;
                break;
            default:
                ++figures.messageThreadChanges;
                setFromHost (*parameters[random.nextInt (numInstrumentParameters)], random.nextFloat());
                ++figures.messageThreadChangesDone;
                ++figures.hostParameterSets;
                break;
        }
    }
    audio.join();

    // All Notes Off with the pedal up on every channel, then silence: nothing may keep sounding past the tail
    // the instrument reports for its current settings.
    juce::AudioBuffer<float> buffer (2, 1024);
    juce::MidiBuffer midi;
    for (int channel = 1; channel <= 16; ++channel)
    {
        midi.addEvent (juce::MidiMessage::controllerEvent (channel, 64, 0), 0);
        midi.addEvent (juce::MidiMessage::allNotesOff (channel), 0);
    }
    plugin.processBlock (buffer, midi);
    midi.clear();
    const auto tailBlocks = static_cast<int> ((plugin.getTailLengthSeconds() + 2.0) * soakRate / 1024.0);
    int silentBlocks = 0, tailRendered = 0;
    for (; tailRendered < tailBlocks && silentBlocks < 50; ++tailRendered)
    {
        plugin.processBlock (buffer, midi);
        silentBlocks = buffer.getMagnitude (0, 1024) < 1.0e-5f ? silentBlocks + 1 : 0;
    }
    EXPECT_EQ (silentBlocks, 50) << "still sounding " << tailRendered * 1024 / soakRate
                                 << " s after All Notes Off (tail " << plugin.getTailLengthSeconds() << " s)";

    std::cout << "soak: " << figures.samples / soakRate << " s of audio in " << figures.blocks << " blocks, "
              << figures.stateSaves << " state saves, " << figures.stateRestores << " restores, "
              << figures.hostParameterSets << " parameter gestures; module allocations " << figures.moduleAllocations
              << ", releases " << figures.moduleReleases << ", locks " << figures.moduleLocks << " on "
              << figures.moduleLockObjects << " lock object(s); " << figures.quietBlocks << " quiet blocks, "
              << figures.quietBlocksLocking << " of them locking beyond the callback lock; peak " << figures.peak
              << "\n";

    EXPECT_EQ (figures.badBlocks, 0);
    EXPECT_GT (figures.peak, 1.0e-3f) << "the instrument never sounded";
    if (RealtimeWatch::allocationsWatched())
    {
        EXPECT_EQ (figures.moduleAllocations, 0);
        EXPECT_EQ (figures.moduleReleases, 0);
    }
    if (RealtimeWatch::locksWatched())
    {
        // The VST3 wrapper holds the processor's callback lock around every block (so a state restore never
        // overlaps one) and enters a parameter's listener lock when it delivers the host's change of it. A block
        // that no change reaches shows what the instrument itself adds: nothing beyond that one callback lock.
        EXPECT_GE (figures.moduleLocks, figures.blocks);
        EXPECT_GT (figures.quietBlocks, figures.blocks / 20);
        EXPECT_EQ (figures.quietBlocksLocking, 0);
    }
}
} // namespace corvella::test

namespace corvella::test
{
TEST (ReliabilityWatch, SeesAllocationsAndLocksOnItsThreadOnly)
{
    std::mutex mutex;
    // Called through volatile pointers, so the compiler cannot drop the pairs.
    void* (*volatile allocate) (std::size_t) = &std::malloc;
    void* (*volatile make) (std::size_t) = &::operator new;
    void (*volatile drop) (void*) noexcept = &::operator delete;
    RealtimeWatch watch;
    std::free (allocate (32));
    drop (make (24));
    {
        const std::lock_guard<std::mutex> guard (mutex);
    }
    std::thread other (
        [&]
        {
            const std::lock_guard<std::mutex> guard (mutex);
            std::free (allocate (8));
        });
    other.join();
    if (RealtimeWatch::allocationsWatched())
    {
        EXPECT_GE (watch.allocations(), 2);
        EXPECT_GE (watch.releases(), 2);
    }
    if (RealtimeWatch::locksWatched())
    {
        EXPECT_GE (watch.locks(), 1);
    }
    EXPECT_EQ (watch.moduleAllocations(), 0); // nothing of this executable counts as the module's
}
} // namespace corvella::test
