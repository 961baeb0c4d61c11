#include "tests/presets/PresetStoreWorker.h"

#include "tests/presets/PresetsTestSupport.h"

#include <iostream>
#include <vector>

namespace
{
/** A save that found the folder lock busy for the store's whole wait is what a user answers by trying again. The
    workers save back to back with no pause, so on a loaded machine one of them can lose the lock to the others
    several times running; it tries again (as a user would) instead of counting that as a failed save. */
juce::Result saveTryingAgainWhileBusy (corvella::GuitarPresets& presets, const juce::String& name,
                                       const juce::ValueTree& state, bool replace)
{
    auto result = presets.savePreset (name, state, replace);
    for (int attempt = 0; attempt < 30 && result.getErrorMessage() == corvella::test::lockBusyMessage; ++attempt)
        result = presets.savePreset (name, state, replace);
    return result;
}
} // namespace

namespace corvella::test
{
int saveMany (const char* folder, int workerId, int count)
{
    PresetTestInstrument instrument{juce::File (folder)};
    int failures = 0;
    for (int i = 0; i < count; ++i)
    {
        // Each save carries its writer's mark, so a torn or mixed file would show.
        instrument.set ("tone", static_cast<float> (workerId));
        instrument.set ("delayTime", static_cast<float> (100 + i));
        const auto state = instrument.presets->captureCurrentState();
        const auto own = saveTryingAgainWhileBusy (
            *instrument.presets, "Worker" + juce::String (workerId) + "-" + juce::String (i), state, false);
        const auto shared = saveTryingAgainWhileBusy (*instrument.presets, "Shared", state, true);
        for (const auto& result : std::vector<juce::Result>{own, shared})
            if (result.failed())
            {
                std::cerr << "worker " << workerId << ": " << result.getErrorMessage() << "\n";
                ++failures;
            }
    }
    return failures;
}

int runSaveWorker (int argc, char** argv)
{
    if (argc < 5)
        return 100;
    return saveMany (argv[2], juce::String (argv[3]).getIntValue(), juce::String (argv[4]).getIntValue());
}

int runLockHolder (int argc, char** argv)
{
    if (argc < 4)
        return 100;
    juce::InterProcessLock lock (juce::String::fromUTF8 (argv[2]));
    if (!lock.enter (5000))
        return 1;
    std::cout << "locked" << std::endl;
    // Held until the test has seen its save refused, however slowly the machine runs; the bound only keeps a
    // test that died from leaving this process behind.
    const juce::File release (juce::String::fromUTF8 (argv[3]));
    for (int i = 0; i < 6000 && !release.exists(); ++i)
        juce::Thread::sleep (10);
    lock.exit();
    return 0;
}
} // namespace corvella::test
