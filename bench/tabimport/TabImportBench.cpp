// Speed and memory of reading a tab, as corvella-tabimport and corvella-render run it:
//   1. a long generated tab (300 bars of 4/4 at 120 BPM by default: ten minutes, 2400 notes with palm muting,
//      hammer-ons, bends, slides and let-ring chords) in the Guitar Pro 5, 6 and 7 formats, each imported to a
//      string-channel MIDI file: wall time (best of 3, Node's start included) and the importer's peak resident
//      memory;
//   2. corvella-render from the Guitar Pro 5 tab in one step, without and with annotations (JAMS), and from the
//      imported MIDI file alone: real-time factor (best of 2, warm file cache) and the renderer's peak memory.
//
// Usage: corvella-tabimport-bench [samples folder [bars]]   (default: the development tree's Samples, 300 bars)

#include "tools/render/ChildProcessSpawn.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>

namespace
{
struct Run
{
    bool ok = false;
    double seconds = 0.0;
    double peakMegabytes = 0.0; // the child's largest resident set
};

/** Runs a program with its output thrown away; its wall time and peak resident memory. */
Run runMeasured (const juce::StringArray& command)
{
    Run run;
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    if (corvella::render::spawnChild (command, {}, {}, pid) != 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4 (pid, &status, 0, &usage) != pid)
        return run;
    run.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    run.peakMegabytes = (double)usage.ru_maxrss / 1024.0; // kilobytes on Linux
    run.ok = WIFEXITED (status) && WEXITSTATUS (status) == 0;
    return run;
}

/** The best (shortest) of a few runs, with the largest peak memory seen. */
Run bestOf (int runs, const juce::StringArray& command)
{
    Run best;
    for (int i = 0; i < runs; ++i)
    {
        const auto r = runMeasured (command);
        if (!r.ok)
        {
            std::fprintf (stderr, "failed: %s\n", command.joinIntoString (" ").toRawUTF8());
            return r;
        }
        if (!best.ok || r.seconds < best.seconds)
            best = {true, r.seconds, std::max (best.peakMegabytes, r.peakMegabytes)};
        else
            best.peakMegabytes = std::max (best.peakMegabytes, r.peakMegabytes);
    }
    return best;
}

double wavSeconds (const juce::File& wav)
{
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));
    return reader != nullptr && reader->sampleRate > 0.0 ? (double)reader->lengthInSamples / reader->sampleRate : 0.0;
}
} // namespace

int main (int argc, char** argv)
{
    const auto here = juce::File::getCurrentWorkingDirectory();
    const auto samples =
        argc > 1 ? here.getChildFile (argv[1]) : juce::File (CORVELLA_SOURCE_FOLDER).getChildFile ("Samples");
    const int bars = argc > 2 ? juce::String (argv[2]).getIntValue() : 300;
    if (bars < 1 || bars > 1000)
    {
        std::fprintf (stderr, "bars: 1 to 1000\n");
        return 2;
    }
    const auto folder = juce::File::createTempFile ("tabimport-bench");
    folder.createDirectory();
    const auto cleanUp = [&] { folder.deleteRecursively(); };

    const auto generator = juce::File (CORVELLA_SOURCE_FOLDER).getChildFile ("bench/tabimport/long-tab.mjs");
    if (!runMeasured (
             {"/usr/bin/env", "node", generator.getFullPathName(), juce::String (bars), folder.getFullPathName()})
             .ok)
    {
        std::fprintf (stderr, "could not write the long tab (Node and the tab package installed?)\n");
        cleanUp();
        return 1;
    }
    std::printf ("samples: %s\nlong tab: %d bars of 4/4 at 120 BPM (%d s, %d notes)\n",
                 samples.getFullPathName().toRawUTF8(), bars, 2 * bars, 8 * bars);

    const auto midi = folder.getChildFile ("long.mid");
    for (const char* format : {"gp5", "gpx", "gp"})
    {
        const auto tab = folder.getChildFile ("long").withFileExtension (format);
        const auto r = bestOf (3, {CORVELLA_TABIMPORT_EXE, tab.getFullPathName(), "-o", midi.getFullPathName()});
        if (!r.ok)
        {
            cleanUp();
            return 1;
        }
        std::printf ("import .%-3s (%6.1f kB): %.3f s (best of 3), peak resident memory %.0f MB\n", format,
                     (double)tab.getSize() / 1000.0, r.seconds, r.peakMegabytes);
    }

    const auto tab = folder.getChildFile ("long.gp5");
    const auto wav = folder.getChildFile ("long.wav");
    const juce::StringArray common{"-o", wav.getFullPathName(), "--no-picture", "--samples", samples.getFullPathName()};
    struct Render
    {
        const char* what;
        juce::StringArray command;
    };
    const Render renders[]{
        {"render from the tab, no annotations", juce::StringArray{CORVELLA_RENDER_EXE, tab.getFullPathName()}},
        {"render from the tab, annotated (JAMS)",
         juce::StringArray{CORVELLA_RENDER_EXE, tab.getFullPathName(), "--annotate",
                           folder.getChildFile ("long.jams").getFullPathName()}},
        {"render from the imported MIDI alone",
         juce::StringArray{CORVELLA_RENDER_EXE, midi.getFullPathName(), "--string-channels"}},
    };
    double plain = 0.0;
    for (const auto& render : renders)
    {
        auto command = render.command;
        command.addArray (common);
        const auto r = bestOf (2, command);
        if (!r.ok)
        {
            cleanUp();
            return 1;
        }
        const double audio = wavSeconds (wav);
        if (plain == 0.0)
            plain = r.seconds;
        std::printf ("%-38s %.2f s for %.1f s of audio = %.1fx real time (%+.1f %% time against no annotations), "
                     "peak resident memory %.0f MB\n",
                     render.what, r.seconds, audio, audio / r.seconds, 100.0 * (r.seconds / plain - 1.0),
                     r.peakMegabytes);
    }
    cleanUp();
    return 0;
}
