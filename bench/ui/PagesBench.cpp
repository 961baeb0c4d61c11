// Run on demand, under a display (xvfb-run -a corvella_pages_bench): prints how long the editor's page switches
// take (effect tabs, the performance card's Playing/Tuning pages), with and without repainting the card, and how
// long rebuilding the chord card takes for the chord with the longest shape list.

#include "bench/ui/BenchTiming.h"
#include "params/ParameterTable.h"
#include "plugin/CorvellaProcessor.h"
#include "ui/CorvellaEditor.h"

#include <cstdio>

namespace
{
using corvella::bench::Figures;
using corvella::bench::timeRuns;

void print (const char* what, const Figures& f)
{
    std::printf ("%-52s median %7.3f ms   best %7.3f ms   worst %7.3f ms\n", what, f.median, f.best, f.worst);
}

void run()
{
    const juce::TemporaryFile presets;
    corvella::CorvellaProcessor processor (presets.getFile().getFullPathName());
    processor.prepareToPlay (48000.0, 512);
    corvella::CorvellaEditor editor (processor);
    auto& view = editor.getView();
    auto& effects = view.getEffectsPanel();
    view.timerCallback();

    constexpr int runs = 700;
    int turn = 0; // which page the next switch shows
    print ("effect tab switch (7 pages in turn)", timeRuns (runs, [&] { effects.showPage (turn++ % 7); }));
    print ("effect tab switch + card repaint",
           timeRuns (runs,
                     [&]
                     {
                         effects.showPage (turn++ % 7);
                         juce::ignoreUnused (effects.createComponentSnapshot (effects.getLocalBounds(), true, 1.0f));
                     }));
    print ("performance page switch (Playing / Tuning)",
           timeRuns (runs, [&] { view.setPerformancePage (turn++ % 2); }));
    const juce::Rectangle<int> performanceCard (430, 486, 380, 326);
    print ("performance page switch + card repaint",
           timeRuns (runs,
                     [&]
                     {
                         view.setPerformancePage (turn++ % 2);
                         juce::ignoreUnused (view.createComponentSnapshot (performanceCard, true, 1.0f));
                     }));

    // The chord with the most playable shapes in standard tuning.
    const auto& chords = processor.getChordLibrary();
    const corvella::StringSetup standard;
    int root = 0, quality = 0, most = 0;
    for (int q = 0; q < chords.getNumQualities(); ++q)
        for (int r = 0; r < 12; ++r)
            if (const auto n = chords.playableShapeCount (r, q, -1, standard); n > most)
                root = r, quality = q, most = n;
    processor.setParameterFromUi (corvella::params::id (corvella::params::root), static_cast<float> (root));
    processor.setParameterFromUi (corvella::params::id (corvella::params::quality), static_cast<float> (quality));
    processor.setParameterFromUi (corvella::params::id (corvella::params::bass), 0.0f);
    processor.setParameterFromUi (corvella::params::id (corvella::params::voicing), 0.0f);
    std::printf ("longest shape list: %s %s, %d shapes\n", corvella::ChordLibrary::noteName (root).toRawUTF8(),
                 chords.qualityName (quality).toRawUTF8(), most);
    print ("chord card rebuild (voicing list, buttons, summary)", timeRuns (runs, [&] { view.refreshShapes(); }));
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    run();
    return 0;
}
