// Builds the default sample set: every file of the layout the instrument loads, for both guitars.
//
//   corvella-samplegen --out <Samples folder> [--source model|font] [--soundfont <file.sf2>]
//                      [--jobs N] [--quiet] [--verbose]
//
// The default source models each string of each guitar as a plucked waveguide and its body,
// calibrated on the General MIDI sound font's guitar recordings (played through libfluidsynth).
// --source font renders the sound font's recordings themselves, filtered per string and layer.
//
// The set is written into a temporary sibling folder and renamed into place at the end, so an
// interrupted run never leaves a half set that the loader would take. Same bytes on every run.

#include "samples/SampleLibrary.h"
#include "samples/SampleMap.h"
#include "tools/samplegen/Calibration.h"
#include "tools/samplegen/FontReference.h"
#include "tools/samplegen/FontSet.h"
#include "tools/samplegen/StringModel.h"

#include <juce_core/juce_core.h>

#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
using namespace corvella;
using namespace corvella::samplegen;

struct Job
{
    int guitar = 0;
    ExpectedSample sample;
};

class Progress
{
public:
    Progress (int totalSteps, bool enabled)
        : total (totalSteps)
        , show (enabled)
    {
    }

    void step (int by = 1)
    {
        const int done = count += by;
        const std::lock_guard<std::mutex> guard (mutex);
        if (!show || (done - shown < total / 80 && done != total))
            return;
        shown = done;
        constexpr int width = 40;
        const int filled = done * width / total;
        std::fprintf (stderr, "\r[%s%s] %3d%%", std::string (static_cast<size_t> (filled), '#').c_str(),
                      std::string (static_cast<size_t> (width - filled), ' ').c_str(), done * 100 / total);
        if (done == total)
            std::fprintf (stderr, "\n");
        std::fflush (stderr);
    }

private:
    int total;
    bool show;
    std::atomic<int> count{0};
    int shown = 0;
    std::mutex mutex;
};

/** The cores this process may run on (all of them unless it was started on a subset). */
int availableCores()
{
    cpu_set_t set;
    if (sched_getaffinity (0, sizeof (set), &set) == 0)
        return std::max (1, CPU_COUNT (&set));
    return static_cast<int> (std::max (1u, std::thread::hardware_concurrency()));
}

int fail (const juce::String& message)
{
    std::fprintf (stderr, "corvella-samplegen: %s\n", message.toRawUTF8());
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    juce::File outFolder;
    juce::File soundFont = defaultSoundFont();
    int jobs = availableCores();
    bool quiet = false, verbose = false, modelled = true;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const bool hasValue = i + 1 < argc;
        if (arg == "--out" && hasValue)
            outFolder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (arg == "--soundfont" && hasValue)
            soundFont = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (arg == "--jobs" && hasValue)
            jobs = juce::jlimit (1, 256, juce::String (argv[++i]).getIntValue());
        else if (arg == "--source" && hasValue &&
                 (juce::String (argv[i + 1]) == "model" || juce::String (argv[i + 1]) == "font"))
            modelled = juce::String (argv[++i]) == "model";
        else if (arg == "--quiet")
            quiet = true;
        else if (arg == "--verbose")
            verbose = true;
        else
            return fail ("usage: corvella-samplegen --out <Samples folder> [--source model|font] "
                         "[--soundfont <file.sf2>] [--jobs N] [--quiet] [--verbose]");
    }
    if (outFolder == juce::File())
        return fail ("no output folder given (--out)");
    if (!soundFont.existsAsFile())
        return fail ("sound font not found: " + soundFont.getFullPathName() + " (package fluid-soundfont-gm)");

    std::vector<Job> work;
    for (int guitar = 0; guitar < SampleLibrary::numGuitars; ++guitar)
        for (auto& e : expectedSamples (guitar))
            work.push_back ({guitar, std::move (e)});

    // Leftovers of an interrupted run are never taken by the loader, but they fill the disk.
    for (const auto& stale : outFolder.getParentDirectory().findChildFiles (juce::File::findDirectories, false,
                                                                            outFolder.getFileName() + ".partial-*"))
        stale.deleteRecursively();

    const auto partial = outFolder.getSiblingFile (outFolder.getFileName() + ".partial-" +
                                                   juce::String (juce::Time::currentTimeMillis()));
    for (int guitar = 0; guitar < SampleLibrary::numGuitars; ++guitar)
        if (!partial.getChildFile (SampleLibrary::guitarFolderName (guitar)).createDirectory())
            return fail ("cannot create " + partial.getFullPathName());

    const auto started = juce::Time::getMillisecondCounterHiRes();
    constexpr int calibrationSteps = 60, brightnessSteps = 120;
    Progress progress (static_cast<int> (work.size()) + (modelled ? calibrationSteps + brightnessSteps : 0), !quiet);
    std::atomic<bool> failed{false};
    juce::String failure;
    std::mutex failureMutex;
    std::atomic<int64_t> totalBytes{0};
    const auto setFailure = [&] (const juce::String& message)
    {
        failed = true;
        const std::lock_guard<std::mutex> guard (failureMutex);
        failure = message;
    };
    const auto write = [&] (const Job& job, const std::vector<float>& sound)
    {
        const auto wave = encodeWave (sound);
        const auto file =
            partial.getChildFile (SampleLibrary::guitarFolderName (job.guitar)).getChildFile (job.sample.fileName);
        if (!file.replaceWithData (wave.getData(), wave.getSize()))
            setFailure ("cannot write " + file.getFullPathName());
        totalBytes += static_cast<int64_t> (wave.getSize());
        progress.step();
    };

    if (modelled)
    {
        // Calibration first: the recordings of both guitars, then each guitar's fit.
        std::vector<Reference> references[2];
        parallelFor (2, 2, [&] (int g) { references[g] = renderReferences (g, soundFont, std::max (1, jobs / 2)); });
        progress.step (calibrationSteps / 2);
        GuitarModel models[2];
        CalibrationSummary summaries[2];
        parallelFor (2, 2,
                     [&] (int g)
                     {
                         if (references[g].empty())
                             setFailure ("the sound font holds no recordings of guitar program " +
                                         juce::String (fontProgram (g)));
                         else
                             models[g] = calibrate (g, references[g], std::max (1, jobs / 2), &summaries[g]);
                     });
        progress.step (calibrationSteps / 2);
        if (verbose)
            for (int g = 0; g < 2; ++g)
                for (const auto& line : summaries[g].lines)
                    std::fprintf (stderr, "%s: %s\n", g == 1 ? "steel" : "nylon", line.toRawUTF8());

        // Brightness along each string: every note's tilt, from short renders of all of them.
        std::map<std::tuple<int, int, int, int>, double> tilts; // guitar, string, note, layer
        for (int g = 0; g < 2 && !failed; ++g)
        {
            std::vector<NoteKey> keys;
            for (const auto& job : work)
                if (job.guitar == g)
                    keys.push_back ({job.sample.string, job.sample.note, job.sample.layer});
            std::vector<int> recorded;
            for (const auto& r : references[g])
                recorded.push_back (r.note);
            const auto t = brightnessTilts (models[g], keys, recorded, jobs);
            for (size_t i = 0; i < keys.size(); ++i)
                tilts[{g, keys[i].string, keys[i].note, keys[i].layer}] = t[i];
            progress.step (brightnessSteps / 2);
        }

        // The three layers of a note are levelled together; the lowest (longest) notes go first,
        // so no thread is left with a long one at the end.
        std::map<std::tuple<int, int, int>, std::array<const Job*, 3>> notes;
        for (const auto& job : work)
            notes[{job.sample.note, job.guitar, job.sample.string}][static_cast<size_t> (job.sample.layer - 1)] = &job;
        std::vector<std::array<const Job*, 3>> order;
        for (const auto& [key, layers] : notes)
            order.push_back (layers);
        if (!failed)
            parallelFor (static_cast<int> (order.size()), jobs,
                         [&] (int i)
                         {
                             const auto& layers = order[static_cast<size_t> (i)];
                             std::vector<float> sound[3];
                             for (int l = 0; l < 3 && !failed; ++l)
                                 if (const auto* job = layers[static_cast<size_t> (l)])
                                     sound[l] = renderString (
                                         models[job->guitar], job->sample.string, job->sample.note, l + 1, {},
                                         tilts[{job->guitar, job->sample.string, job->sample.note, l + 1}]);
                             levelLayers (sound[0], sound[1], sound[2]);
                             for (int l = 0; l < 3 && !failed; ++l)
                                 if (const auto* job = layers[static_cast<size_t> (l)])
                                     write (*job, sound[l]);
                         });
    }
    else
    {
        // The synthesiser carries a trace of earlier notes into later ones, so every guitar string is
        // rendered as one fixed sequence on a synthesiser of its own: the bytes never depend on the
        // number of threads or their timing.
        std::vector<std::vector<const Job*>> sequences (static_cast<size_t> (SampleLibrary::numGuitars * 6));
        for (const auto& job : work)
            sequences[static_cast<size_t> (job.guitar * 6 + job.sample.string)].push_back (&job);
        parallelFor (static_cast<int> (sequences.size()), jobs,
                     [&] (int index)
                     {
                         FontSynth synth (soundFont);
                         if (!synth.ok())
                         {
                             setFailure ("cannot load the sound font " + soundFont.getFullPathName());
                             return;
                         }
                         for (const auto* job : sequences[static_cast<size_t> (index)])
                             if (!failed)
                                 write (*job, renderFontSample (synth, job->guitar, job->sample));
                     });
    }

    if (failed)
    {
        partial.deleteRecursively();
        return fail (failure);
    }

    // Swap the finished set in: the old one (if any) is moved aside first and deleted last.
    const auto previous = outFolder.getSiblingFile (outFolder.getFileName() + ".partial-old-" +
                                                    juce::String (juce::Time::currentTimeMillis()));
    if (outFolder.exists() && !outFolder.moveFileTo (previous))
    {
        partial.deleteRecursively();
        return fail ("cannot move the existing " + outFolder.getFullPathName() + " aside");
    }
    if (!partial.moveFileTo (outFolder))
    {
        if (previous.exists())
            previous.moveFileTo (outFolder);
        return fail ("cannot rename " + partial.getFullPathName() + " to " + outFolder.getFullPathName());
    }
    previous.deleteRecursively();

    if (!quiet)
        std::printf ("corvella-samplegen: %d files, %.1f MB in %s, %.1f s\n", static_cast<int> (work.size()),
                     static_cast<double> (totalBytes.load()) / 1.0e6, outFolder.getFullPathName().toRawUTF8(),
                     (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0);
    return 0;
}
