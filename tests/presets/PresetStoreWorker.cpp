#include "tests/presets/PresetStoreWorker.h"

#include "tests/presets/PresetsTestSupport.h"

#include <iostream>
#include <vector>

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
        const auto own =
            instrument.presets->savePreset ("Worker" + juce::String (workerId) + "-" + juce::String (i), state, false);
        const auto shared = instrument.presets->savePreset ("Shared", state, true);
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
    juce::Thread::sleep (juce::String (argv[3]).getIntValue());
    lock.exit();
    return 0;
}
} // namespace corvella::test
