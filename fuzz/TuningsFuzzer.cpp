// The user's tunings file: any bytes as "tunings.json". The factory tunings always come first; every user
// entry is named and in range; saving a tuning over a hostile file either refuses or leaves a file that reads back.

#include "fuzz/FuzzSupport.h"
#include "harmony/TuningList.h"

#include <cstdlib>

namespace
{
juce::File tuningsFile;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    tuningsFile = corvella::fuzz::sealEnvironment().getChildFile ("tunings.json");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (!corvella::fuzz::writeBytes (tuningsFile, data, size))
        return 0;

    corvella::TuningList list (tuningsFile);
    if (list.size() < corvella::TuningList::numFactoryTunings)
        std::abort();
    for (int i = 0; i < list.size(); ++i)
    {
        const auto* tuning = list.get (i);
        if (tuning == nullptr || tuning->name.trim().isEmpty() || !corvella::TuningList::notesInRange (tuning->notes))
            std::abort();
    }

    // Saving keeps every readable entry and adds (or updates) exactly the one saved.
    const auto before = list.size();
    corvella::StringSetup setup;
    setup.tuning[0] = 41; // an open F bass no factory tuning has
    setup.tuning[5] = 63;
    if (list.saveUserTuning ("Fuzzed Drop", setup))
    {
        corvella::TuningList reread (tuningsFile);
        const auto index = reread.findMatch (setup);
        if (reread.size() < before || index < 0 || reread.size() != list.size())
            std::abort();
    }
    return 0;
}
