/*
 * Measures what the editor costs on the message thread and prints the figures. `main` starts JUCE,
 * then `run` builds one processor and one editor and reuses them throughout: first timer ticks
 * with nothing changing, then repaints of the whole editor at three scales, then the fretboard
 * alone. Ticks are averaged over one long loop, while repaints go through `timeRuns`, which gives
 * median, best and worst.
 */
#include "bench/ui/BenchTiming.h"
#include "plugin/CorvellaProcessor.h"
#include "samples/SampleLibrary.h"
#include "ui/CorvellaEditor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using corvella::bench::Figures;
using corvella::bench::timeRuns;

void printRepaint (const char* what, const Figures& f)
{
    std::printf ("%-44s median %7.3f ms   best %7.3f ms   worst %7.3f ms\n", what, f.median, f.best, f.worst);
}

void run()
{
    const juce::TemporaryFile presets;
    corvella::CorvellaProcessor processor (presets.getFile().getFullPathName());
    processor.prepareToPlay (48000.0, 512);
    // Waited for before any clock starts, to keep sample loading out of the figures.
    processor.getSampleLibrary().waitUntilLoaded (120000);

    corvella::CorvellaEditor editor (processor);
    auto& view = editor.getView();
    view.timerCallback(); // the first tick refreshes everything; later ones only compare

    // Idle polling: the state stands still, so every tick only reads and compares.
    constexpr int ticks = 20000;
    const auto start = Clock::now();
    for (int i = 0; i < ticks; ++i)
        view.timerCallback();
    // The loop is timed as a whole and divided by the tick count. At 5 us per tick, 24 ticks a
    // second take 120 us, printed as 0.0120 % of a core.
    const auto perTickUs = std::chrono::duration<double, std::micro> (Clock::now() - start).count() / ticks;
    std::printf ("idle polling tick: %.2f us; at 24 Hz that is %.4f %% of one core\n", perTickUs,
                 perTickUs * 24.0 / 1.0e6 * 100.0);

    // Full repaints with the software renderer, into an image allocated once per scale.
    for (const auto scale : {1.0f, 0.75f, 1.5f})
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt (1320 * scale), juce::roundToInt (850 * scale), true,
                           juce::SoftwareImageType());
        const auto figures = timeRuns (40,
                                       [&]
                                       {
                                           // A new context for every run: the scale is added to
                                           // the context's transform, so a reused one would
                                           // compound it.
                                           juce::Graphics g (image);
                                           g.addTransform (juce::AffineTransform::scale (scale));
                                           editor.paintEntireComponent (g, false);
                                       });
        printRepaint (juce::String ("full view repaint at " + juce::String (scale, 2) + "x").toRawUTF8(), figures);
    }

    auto& board = view.getFretboard();
    juce::Image boardImage (juce::Image::ARGB, board.getWidth(), board.getHeight(), true, juce::SoftwareImageType());
    printRepaint ("fretboard repaint at 1.00x", timeRuns (100,
                                                          [&]
                                                          {
                                                              juce::Graphics g (boardImage);
                                                              board.paintEntireComponent (g, false);
                                                          }));
}
} // namespace

int main()
{
    // Has to outlive everything `run` creates, since JUCE's components need the message manager it
    // sets up.
    juce::ScopedJuceInitialiser_GUI juce;
    run();
    return 0;
}
