#include "fuzz/FuzzSupport.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace corvella::fuzz
{
namespace
{
std::string& workFolder()
{
    static std::string path;
    return path;
}
} // namespace

juce::File sealEnvironment()
{
    static const juce::File home = []
    {
        char pattern[] = "/tmp/corvella-fuzz-XXXXXX";
        const char* made = ::mkdtemp (pattern);
        if (made == nullptr)
            std::abort();
        workFolder() = made;
        const juce::File folder (juce::String::fromUTF8 (made));
        folder.createDirectory();
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        // Both guitar folders, empty: the library settles at once on "Samples missing" and never goes looking
        // for a real set elsewhere.
        const auto samples = folder.getChildFile ("Samples");
        samples.getChildFile ("meta-nylon-guitar").createDirectory();
        samples.getChildFile ("meta-steel-guitar").createDirectory();
        ::setenv ("KALVO_CORVELLA_SAMPLES", samples.getFullPathName().toRawUTF8(), 1);
        // A run that ends normally leaves no work folder behind (a crash keeps it for a look).
        std::atexit ([] { std::filesystem::remove_all (workFolder()); });
        return folder;
    }();
    return home;
}

ProcessorFixture::ProcessorFixture()
    : home (sealEnvironment())
{
    processor = std::make_unique<CorvellaProcessor> (home.getChildFile ("Presets").getFullPathName());
    processor->prepareToPlay (48000.0, 512);
}

ProcessorFixture::~ProcessorFixture()
{
    processor.reset();
    home.deleteRecursively();
}

bool writeBytes (const juce::File& file, const uint8_t* data, size_t size)
{
    juce::FileOutputStream out (file);
    if (!out.openedOk())
        return false;
    out.setPosition (0);
    out.truncate();
    return out.write (data, size) && (out.flush(), out.getStatus().wasOk());
}
} // namespace corvella::fuzz
