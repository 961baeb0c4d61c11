/*
 * Checks a samples folder in two passes before a render depends on it. The first pass,
 * checkSamplesFolder, works out which folder the instrument will use and looks only at its layout,
 * file counts and file names. The second, checkSampleFiles, takes that folder and reads and parses
 * each mapped WAV file. The first is quick enough to run before the plug-in loads; the second
 * reads the whole set and shares no state with its caller, so it can run on a thread of its own.
 */
#include "tools/render/SoundSettings.h"

#include "samples/SampleLibrary.h"

#include <vector>

namespace corvella::render
{
namespace
{
/** The module file inside a VST3 bundle (<bundle>/Contents/<platform>/<name>.so). */
juce::File moduleFileOf (const juce::File& bundle)
{
    // A plug-in given as a plain file is taken to be the module itself.
    if (bundle.existsAsFile())
        return bundle;
    // The first .so found in any platform folder is returned, whatever its name.
    for (const auto& platform : bundle.getChildFile ("Contents").findChildFiles (juce::File::findDirectories, false))
        for (const auto& so : platform.findChildFiles (juce::File::findFiles, false, "*.so"))
            return so;
    // With no module found, the usual path is still built, so that the folder search has a place
    // to start from: X.vst3 gives X.vst3/Contents/x86_64-linux/X.so.
    return bundle.getChildFile ("Contents")
        .getChildFile ("x86_64-linux")
        .getChildFile (bundle.getFileNameWithoutExtension() + ".so");
}
} // namespace

juce::Result checkSamplesFolder (const juce::File& bundle, bool explicitFolder, juce::File& folder)
{
    const auto environment = SampleLibrary::Environment::current();
    // A folder the user named is taken as it stands, with no search, so a mistake in it is
    // reported and no other folder is used in its place.
    folder = explicitFolder ? juce::File (environment.samplesVariable)
                            : SampleLibrary::findSamplesFolder (moduleFileOf (bundle), environment.samplesVariable,
                                                                environment.samplesPathFile);
    const auto where = " Folder: " + folder.getFullPathName();

    if (!SampleLibrary::hasBothGuitars (folder))
        return juce::Result::fail (juce::String (SampleLibrary::statusMissing) + where);

    for (int guitar = 0; guitar < SampleLibrary::numGuitars; ++guitar)
    {
        const auto files = folder.getChildFile (SampleLibrary::guitarFolderName (guitar))
                               .findChildFiles (juce::File::findFiles, false, "*.wav");
        // The count is compared before the names. If 10 files were expected, 9 would report
        // missing samples, while 10 with one name that does not map would pass here and report an
        // invalid map below.
        if (files.size() != SampleLibrary::expectedFileCount (guitar))
            return juce::Result::fail (juce::String (SampleLibrary::statusMissing) + where);

        int mapped = 0;
        for (const auto& f : files)
            if (mapSampleFileName (f.getFileName()).has_value())
                ++mapped;
        if (mapped != SampleLibrary::expectedFileCount (guitar))
            return juce::Result::fail (juce::String (SampleLibrary::statusInvalidMap) + where);
    }
    return juce::Result::ok();
}

juce::Result checkSampleFiles (const juce::File& folder)
{
    // One buffer serves every file, so checking the set costs a read of it and no fresh memory.
    std::vector<uint8_t> buffer;
    const auto readable = [&buffer] (const juce::File& file)
    {
        juce::FileInputStream in (file);
        // A file that cannot be opened gets length -1 and so fails the same range test as an empty
        // or oversized one.
        const auto length = in.openedOk() ? in.getTotalLength() : -1;
        if (length <= 0 || length > maxWaveFileBytes)
            return false;
        // The buffer only grows, so it ends up as large as the largest file read.
        if (buffer.size() < (size_t)length)
            buffer.resize ((size_t)length);
        // One read may return less than was asked for, so reading goes on until the length is
        // reached; an end or error before that makes the file unreadable.
        for (juce::int64 done = 0; done < length;)
        {
            const auto got = in.read (buffer.data() + done, (size_t)(length - done));
            if (got <= 0)
                return false;
            done += got;
        }
        // The sample only points into the shared buffer, so nothing from it may be kept once the
        // next file is read.
        LoadedSample sample;
        sample.image = buffer.data();
        sample.imageSize = (uint64_t)length;
        return parseWave (sample);
    };
    for (int guitar = 0; guitar < SampleLibrary::numGuitars; ++guitar)
        for (const auto& f : folder.getChildFile (SampleLibrary::guitarFolderName (guitar))
                                 .findChildFiles (juce::File::findFiles, false, "*.wav"))
        {
            if (!mapSampleFileName (f.getFileName()).has_value())
                continue;
            if (!readable (f))
                return juce::Result::fail (juce::String (SampleLibrary::statusUnreadablePrefix) + f.getFileName() +
                                           " Folder: " + folder.getFullPathName());
        }
    return juce::Result::ok();
}

} // namespace corvella::render
