/*
 * Turns a tab file into MIDI bytes by running the separate importer program and collecting what it
 * leaves in a temporary folder. importTab starts the child, polls it until it has ended, and only
 * then reads the messages, the MIDI file and the JSON description. Files carry all the results, so
 * no pipe has to be drained while the child runs. The stop flag and the time limit are both looked
 * at in that polling loop, and the folder goes away when importTab returns.
 */
#include "tools/render/TabImport.h"

#include "tools/render/ChildProcessSpawn.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <thread>

namespace corvella::render
{
namespace
{
constexpr double importSecondsLimit = 300.0; // far beyond any real tab; a stuck import is ended
constexpr const char* importerName = "corvella-tabimport";
const juce::String importerPrefix = juce::String (importerName) + ": ";

/** A temporary folder removed with everything in it when the import is done. */
struct TemporaryFolder
{
    TemporaryFolder()
        : folder (juce::File::createTempFile ("corvella-tab"))
    {
        // The destructor runs even if this fails, so the caller tests ok before using the folder.
        ok = folder.createDirectory().wasOk();
    }
    ~TemporaryFolder() { folder.deleteRecursively(); }
    juce::File folder;
    bool ok = false;
};

/** The importer's messages without its name in front: the renderer reports them as its own. */
juce::StringArray messageLines (const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines (text);
    lines.removeEmptyStrings();
    for (auto& line : lines)
        if (line.startsWith (importerPrefix))
            line = line.substring (importerPrefix.length());
    return lines;
}
} // namespace

bool isTabFile (const juce::File& file)
{
    // The list is separated by semicolons and letter case is ignored, so "Song.GP5" counts as a
    // tab.
    return file.hasFileExtension ("gp3;gp4;gp5;gpx;gp;musicxml;xml;mxl");
}

juce::File findTabImporter()
{
    const auto beside =
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (importerName);
    if (beside.existsAsFile())
        return beside;
#ifdef CORVELLA_RENDER_BUILT_TABIMPORT
    // Returned without a look at the disk; importTab reports a path that does not exist.
    return juce::File (CORVELLA_RENDER_BUILT_TABIMPORT);
#else
    return beside;
#endif
}

juce::Result importTab (const juce::File& importer, const juce::File& tab, int track, const std::atomic<bool>& stop,
                        ImportedTab& out)
{
    if (!tab.existsAsFile())
        return juce::Result::fail ("Tab file not found: " + tab.getFullPathName());
    if (!importer.existsAsFile())
        return juce::Result::fail ("The tab importer " + juce::String (importerName) +
                                   " is not installed: " + importer.getFullPathName());
    TemporaryFolder temporary;
    if (!temporary.ok)
        return juce::Result::fail ("Cannot make a temporary folder for the tab import.");
    const auto midi = temporary.folder.getChildFile ("tab.mid");
    const auto info = temporary.folder.getChildFile ("tab.json");
    const auto messages = temporary.folder.getChildFile ("messages.txt");

    juce::StringArray args{importer.getFullPathName(), tab.getFullPathName(), "-o", midi.getFullPathName(), "--info",
                           info.getFullPathName()};
    // Track 0 leaves the option out and with it the choice to the importer.
    if (track > 0)
        args.addArray ({"--track", juce::String (track)});
    // The child writes its messages to a file: it can never block on a pipe nobody reads.
    pid_t child = -1;
    // Both output streams go to the same file. The result is 0 or an errno value, which strerror
    // turns into text.
    const int spawned = spawnChild (args, messages, messages, child);
    if (spawned != 0)
        return juce::Result::fail ("Cannot run the tab importer " + importer.getFullPathName() + ": " +
                                   juce::String (std::strerror (spawned)));

    const auto started = std::chrono::steady_clock::now();
    int status = 0;
    bool ended = false;
    juce::String stopReason;
    while (!ended)
    {
        // WNOHANG returns at once, 0 meaning that the child still runs, so this loop can also
        // watch the stop flag and the clock.
        const pid_t got = ::waitpid (child, &status, WNOHANG);
        if (got == child || (got < 0 && errno != EINTR))
        {
            ended = true;
            break;
        }
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        // The empty stopReason makes sure the kill is sent once. The loop then goes on until
        // waitpid has collected the child, so it is gone before its folder is deleted.
        if (stopReason.isEmpty() && (stop.load() || seconds > importSecondsLimit))
        {
            stopReason = stop.load() ? "The tab import was interrupted." : "The tab import took too long; stopped.";
            ::kill (child, SIGKILL);
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    // Tested before the exit status, since a killed child would otherwise be reported as a failed
    // import.
    if (stopReason.isNotEmpty())
        return juce::Result::fail (stopReason);

    const auto lines = messageLines (messages.loadFileAsString());
    juce::StringArray warnings, errors;
    // Any line without the warning prefix counts as an error, but errors are reported only when
    // the exit status is bad.
    for (const auto& line : lines)
        (line.startsWith ("warning: ") ? warnings : errors).add (line);
    if (!WIFEXITED (status) || WEXITSTATUS (status) != 0)
    {
        if (errors.isEmpty())
            errors.add ("The tab importer failed on " + tab.getFullPathName() + " without saying why.");
        return juce::Result::fail (errors.joinIntoString ("\n"));
    }
    ImportedTab result;
    if (!midi.loadFileAsData (result.midi) || result.midi.getSize() == 0)
        return juce::Result::fail ("The tab importer wrote no MIDI file for " + tab.getFullPathName());
    result.info = juce::JSON::parse (info.loadFileAsString());
    // Nine characters is the length of "warning: ", which the caller puts back in its own form.
    for (const auto& w : warnings)
        result.warnings.add (w.substring (9));
    // The caller's object is written only on success; each failure above leaves it as it was.
    out = std::move (result);
    return juce::Result::ok();
}

} // namespace corvella::render
