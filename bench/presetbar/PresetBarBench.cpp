// Run on demand, under a display (xvfb-run -a corvella_presetbar_bench [presets]): the preset bar over a presets
// folder of 1,000 presets (or the count given). Prints the message-thread time of every timer tick through
// re-scans of an unchanged and of a changing folder, the time of an immediate listing, and the search panel's
// filter time per keystroke.

#include "bench/ui/BenchTiming.h"
#include "params/ParameterTable.h"
#include "plugin/CorvellaProcessor.h"
#include "presets/GuitarPresets.h"
#include "ui/CorvellaEditor.h"
#include "ui/GuitarPresetBar.h"
#include "ui/SoundNavigator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

/** Fills the folder with `count` presets, each the same saved sound under its own name. */
void writePresets (corvella::GuitarPresets& store, const juce::File& folder, int count)
{
    if (!store.savePreset ("Template", store.captureCurrentState(), false).wasOk())
        return;
    const auto templateFile = folder.getChildFile ("Template.kcorvella");
    const auto text = templateFile.loadFileAsString();
    templateFile.deleteFile();
    const juce::String adjectives[]{"Warm", "Bright", "Dark", "Airy", "Close", "Wide", "Soft", "Hard"};
    const juce::String nouns[]{"Nylon", "Steel", "Strum", "Picking", "Ballad", "Groove", "Lead", "Pad"};
    for (int i = 0; i < count; ++i)
    {
        const auto name = adjectives[i % 8] + " " + nouns[(i / 8) % 8] + " " + juce::String (i).paddedLeft ('0', 4);
        folder.getChildFile (name + ".kcorvella")
            .replaceWithText (text.replace ("name=\"Template\"", "name=\"" + name + "\""));
    }
}

struct TickFigures
{
    double worst = 0.0, total = 0.0, worstTakingIn = 0.0;
    int ticks = 0;
};

/** One timed tick; a tick that takes in a new list (the sound list grows) is also counted on its own. */
void timedTick (corvella::GuitarPresetBar& bar, TickFigures& figures)
{
    const auto items = bar.getComboBox().getNumItems();
    const auto start = Clock::now();
    bar.timerCallback();
    const auto ms = msSince (start);
    figures.worst = std::max (figures.worst, ms);
    figures.total += ms;
    ++figures.ticks;
    if (bar.getComboBox().getNumItems() != items)
        figures.worstTakingIn = std::max (figures.worstTakingIn, ms);
}

/** Runs `cycles` re-scan cycles of the bar's ticks, calling `beforeCycle` first in each, and times every tick. */
template<typename BeforeCycle>
TickFigures scanCycles (corvella::GuitarPresetBar& bar, int cycles, BeforeCycle&& beforeCycle, double& scanWallMs)
{
    TickFigures figures;
    scanWallMs = 0.0;
    for (int c = 0; c < cycles; ++c)
    {
        beforeCycle (c);
        for (int i = 0; i < corvella::GuitarPresetBar::ticksPerScan; ++i)
            timedTick (bar, figures);
        // The tick that started the scan was the last one; later ticks (every 200 ms in the editor) take it in.
        const auto scanStart = Clock::now();
        while (bar.isScanPending())
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
            timedTick (bar, figures);
        }
        scanWallMs = std::max (scanWallMs, msSince (scanStart));
    }
    return figures;
}

void printTicks (const char* what, const TickFigures& f, double scanWallMs)
{
    std::printf ("%s\n    worst tick %.3f ms, mean tick %.4f ms, worst tick taking in a new list %.3f ms (%d ticks; "
                 "background scan up to %.1f ms)\n",
                 what, f.worst, f.ticks > 0 ? f.total / f.ticks : 0.0, f.worstTakingIn, f.ticks, scanWallMs);
}

void run (int count)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("corvella-presetbar-bench", {}, false);
    folder.createDirectory();
    const juce::ScopeGuard removeFolder{[folder] { folder.deleteRecursively(); }};
    corvella::CorvellaProcessor processor (folder.getFullPathName());
    writePresets (processor.getPresets(), folder, count);
    std::printf ("presets folder with %d presets\n", count);

    const auto openStart = Clock::now();
    corvella::CorvellaEditor editor (processor);
    std::printf ("%-46s %7.1f ms (lists the folder at once)\n", "editor opening", msSince (openStart));
    auto& bar = editor.getView().getPresetBar();
    std::printf ("%-46s %d items\n", "sound list", bar.getComboBox().getNumItems());

    const auto forced = corvella::bench::timeRuns (5, [&] { bar.refreshPresetList (true); });
    std::printf ("%-46s median %7.1f ms   best %7.1f ms   worst %7.1f ms\n",
                 "immediate listing (save, Refresh preset list)", forced.median, forced.best, forced.worst);
    bar.updatePresetDisplay();

    double scanMs = 0.0;
    const auto unchanged = scanCycles (
        bar, 10, [] (int) {}, scanMs);
    printTicks ("re-scan ticks, folder unchanged", unchanged, scanMs);

    // One preset rewritten per cycle (another instance saving): the folder is listed again in the background and
    // the new list is taken in, rebuilding the sound list, on the message thread.
    const auto changing = scanCycles (
        bar, 10,
        [&] (int c)
        {
            const auto file = folder.getChildFile ("Changed " + juce::String (c) + ".kcorvella");
            folder.getChildFile ("Warm Nylon 0000.kcorvella").copyFileTo (file);
        },
        scanMs);
    printTicks ("re-scan ticks, one preset added per scan", changing, scanMs);

    // The edited mark coming and going: each change of the current sound's display rebuilds the sound list.
    auto& tone = *processor.getParameterTree().getParameter (corvella::params::id (corvella::params::tone));
    bar.getComboBox().setSelectedId (corvella::GuitarPresetBar::firstUserItemId, juce::sendNotificationSync);
    const auto baseline = processor.getParameterValue (corvella::params::id (corvella::params::tone));
    bool edited = false;
    const auto rebuild = corvella::bench::timeRuns (20,
                                                    [&]
                                                    {
                                                        edited = !edited;
                                                        tone.setValueNotifyingHost (
                                                            tone.convertTo0to1 (edited ? baseline + 10.0f : baseline));
                                                        bar.timerCallback();
                                                    });
    std::printf ("%-46s median %7.3f ms   best %7.3f ms   worst %7.3f ms   (now \"%s\")\n",
                 "tick rebuilding the list (edited mark)", rebuild.median, rebuild.best, rebuild.worst,
                 bar.getComboBox().getText().toRawUTF8());

    // Search: one refilter per keystroke over every sound.
    SoundNavigator::Results results (bar.getComboBox());
    std::printf ("search over %d sounds\n", static_cast<int> (results.getRows().size()));
    for (const auto* typed : {"n", "ny", "nyl", "nylo", "nylon", "nylon ", "nylon 0", "nylon 00", "saved", "zzz"})
    {
        results.getFilter().setText (typed, false);
        const auto figures = corvella::bench::timeRuns (50, [&] { results.refilter(); });
        std::printf ("  keystroke -> \"%s\"%*s median %7.3f ms   worst %7.3f ms   (%d rows)\n", typed,
                     static_cast<int> (10 - std::char_traits<char>::length (typed)), "", figures.median, figures.worst,
                     static_cast<int> (results.getRows().size()));
    }
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto count = argc > 1 ? std::max (1, juce::String (argv[1]).getIntValue()) : 1000;
    run (count);
    return 0;
}
