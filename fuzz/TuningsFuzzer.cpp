// The user's tunings file: any bytes as "tunings.json", up to a little past the size the reader takes. The
// factory tunings always come first; every user entry is named and in range. Saving a tuning over a hostile
// file either refuses and leaves the file as it was, or writes a file that reads back as exactly the saved list,
// with a file the reader could not use in full first kept aside byte for byte.

#include "fuzz/FuzzSupport.h"
#include "harmony/TuningList.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
juce::File tuningsFile;

/** Inputs reach past the reader's bound, so the writer's bound is fuzzed too (libFuzzer's default stops at 4 KB). */
std::vector<char*> arguments;
std::string lengthOption = "-max_len=" + std::to_string (corvella::TuningList::maxFileBytes + 64 * 1024);

void check (bool condition)
{
    if (!condition)
        std::abort();
}

bool sameTunings (const corvella::TuningList& a, const corvella::TuningList& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (a.get (i)->name != b.get (i)->name || a.get (i)->notes != b.get (i)->notes)
            return false;
    return true;
}

juce::MemoryBlock contents (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    tuningsFile = corvella::fuzz::sealEnvironment().getChildFile ("tunings.json");
    bool lengthGiven = false;
    for (int i = 0; i < *argc; ++i)
    {
        lengthGiven = lengthGiven || std::strncmp ((*argv)[i], "-max_len=", 9) == 0;
        arguments.push_back ((*argv)[i]);
    }
    if (!lengthGiven)
    {
        arguments.insert (arguments.begin() + 1, lengthOption.data());
        arguments.push_back (nullptr);
        *argc = static_cast<int> (arguments.size()) - 1;
        *argv = arguments.data();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto folder = tuningsFile.getParentDirectory();
    if (!corvella::fuzz::writeBytes (tuningsFile, data, size))
        return 0;
    const juce::MemoryBlock input (data, size);

    corvella::TuningList list (tuningsFile);
    check (list.size() >= corvella::TuningList::numFactoryTunings);
    for (int i = 0; i < list.size(); ++i)
    {
        const auto* tuning = list.get (i);
        check (tuning != nullptr && tuning->name.trim().isNotEmpty() &&
               corvella::TuningList::notesInRange (tuning->notes));
    }

    const auto before = list.size();
    const bool needsKeepingAside = list.fileNeedsKeepingAside();
    corvella::StringSetup setup;
    setup.tuning[0] = 41; // an open F bass no factory tuning has
    setup.tuning[5] = 63;
    const auto saved = list.saveTuning ("Fuzzed Drop", setup);
    if (saved.stored())
    {
        // The file reads back as exactly the list in memory, which lost no entry it had.
        const corvella::TuningList reread (tuningsFile);
        check (list.size() == before || list.size() == before + 1);
        check (sameTunings (list, reread) && reread.findMatch (setup) >= 0);
        check (tuningsFile.getSize() <= corvella::TuningList::maxFileBytes);
        check (!reread.fileNeedsKeepingAside());
        // Whatever the reader could not use is kept, whole.
        check (needsKeepingAside == (saved.keptAside != juce::File()));
        if (needsKeepingAside)
            check (contents (saved.keptAside) == input);
    }
    else
    {
        check (contents (tuningsFile) == input && list.size() == before);
    }

    // Only the tunings file stays between runs.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "tunings*", juce::File::findFiles))
        if (entry.getFile() != tuningsFile)
            entry.getFile().deleteFile();
    return 0;
}
