#include "fuzz/FuzzSupport.h"

#include <cstdlib>

namespace corvella::fuzz
{
juce::File sealEnvironment()
{
    static const juce::File home = []
    {
        char pattern[] = "/tmp/corvella-fuzz-XXXXXX";
        const char* made = ::mkdtemp (pattern);
        const juce::File folder (made != nullptr ? juce::String (made) : juce::String ("/tmp/corvella-fuzz"));
        folder.createDirectory();
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        // Both guitar folders, empty: the library settles at once on "Samples missing" and never goes looking
        // for a real set elsewhere.
        const auto samples = folder.getChildFile ("Samples");
        samples.getChildFile ("meta-nylon-guitar").createDirectory();
        samples.getChildFile ("meta-steel-guitar").createDirectory();
        ::setenv ("KALVO_CORVELLA_SAMPLES", samples.getFullPathName().toRawUTF8(), 1);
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
