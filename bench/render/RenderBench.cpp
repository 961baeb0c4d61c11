// Speed of the whole instrument as a host sees it, through the built VST3:
//   1. the CPU fraction of one core with the voice pool full and every effect on, at 48 kHz;
//   2. the demo piece's offline render as a multiple of real time, sample wait included, cold
//      start of the process against a warm file cache, as corvella-render runs it.
//
// Usage: corvella-render-bench [samples folder [blocks|demo|annotations|batch]]   (default: the development
// tree's Samples, every part)

#include "bench/HeaviestLoad.h"
#include "params/ParameterTable.h"
#include "tools/render/Annotations.h"
#include "tools/render/HostedInstrument.h"
#include "tools/render/MidiScore.h"
#include "tools/render/OutputFile.h"
#include "tools/render/RenderPicture.h"
#include "tools/render/SoundSettings.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace corvella::render;
using Clock = std::chrono::steady_clock;

namespace
{
double secondsSince (Clock::time_point t)
{
    return std::chrono::duration<double> (Clock::now() - t).count();
}

juce::File builtBundle()
{
    return juce::File (CORVELLA_BUILT_VST3_MODULE).getParentDirectory().getParentDirectory().getParentDirectory();
}

/** Loads the instrument with a factory sound (every effect switched on) and let-ring. */
std::unique_ptr<HostedInstrument> loadInstrument (double rate, int block, const juce::String& sound, int midiMode)
{
    std::unique_ptr<HostedInstrument> instrument;
    if (auto r = HostedInstrument::load (builtBundle(), rate, block, instrument); r.failed())
    {
        std::fprintf (stderr, "%s\n", r.getErrorMessage().toRawUTF8());
        return nullptr;
    }
    InstrumentSettings settings;
    auto doc = instrument->getStateDocument();
    if (doc == nullptr || settings.takeState (*doc).failed() || settings.applyFactorySound (sound).failed())
        return nullptr;
    settings.setParameter (corvella::params::id (corvella::params::midiMode), (float)midiMode);
    settings.setParameter (corvella::params::id (corvella::params::ring), 1.0f);
    instrument->setStateDocument (*settings.getStateDocument());
    return instrument;
}

/** An offline block waits for the samples of the guitar it plays: one block with each guitar, so nothing is still
    loading while the host then plays in real time with the settings as they were. */
void waitForBothGuitars (HostedInstrument& instrument, double rate, int block)
{
    auto& plugin = instrument.getInstance();
    auto* guitar = instrument.findParameter (corvella::params::id (corvella::params::mode));
    const float chosen = guitar != nullptr ? guitar->getValue() : 0.0f;
    plugin.prepareToPlay (rate, block);
    for (const float value : {0.0f, 1.0f, chosen})
    {
        if (guitar != nullptr)
            guitar->setValueNotifyingHost (value);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer none;
        plugin.processBlock (buffer, none);
    }
    plugin.setNonRealtime (false);
    plugin.prepareToPlay (rate, block);
}

/** Plays `seconds` of a MIDI workload through the prepared plug-in in real-time mode and
    returns the fraction of one core it took. */
template<typename Workload>
double measureLoad (juce::AudioPluginInstance& plugin, double rate, int block, int seconds, Workload&& addEvents)
{
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const juce::int64 total = (juce::int64)seconds * (juce::int64)rate;
    double busy = 0.0;
    for (juce::int64 pos = 0; pos < total; pos += block)
    {
        midi.clear();
        for (juce::int64 s = pos; s < pos + block; ++s)
            addEvents (midi, s, (int)(s - pos));
        buffer.clear();
        const auto t = Clock::now();
        plugin.processBlock (buffer, midi);
        busy += secondsSince (t);
    }
    return busy / seconds;
}

void wholeInstrumentLoad()
{
    const double rate = 48000.0;
    const int block = 512;
    const int seconds = 20;

    struct Case
    {
        const char* name;
        int midiMode;
    };
    for (const auto& c : {Case{"saturated: a six-note chord every 1 ms in \"Notes\" mode", 0},
                          Case{"strumming: a strum every 100 ms over held chord keys", 1}})
    {
        auto instrument = loadInstrument (rate, block, "Acoustic Blues", c.midiMode);
        if (instrument == nullptr)
            return;
        auto& plugin = instrument->getInstance();
        waitForBothGuitars (*instrument, rate, block);

        double fraction = 0.0;
        if (c.midiMode == 0)
        {
            // Each chord starts six voices and fades the six before it over 9 ms, so more voices
            // want to sound than the 48 slots hold: every slot is busy all the time.
            const int openStrings[] = {40, 45, 50, 55, 59, 64};
            const int every = (int)(0.001 * rate);
            int chord = 0;
            fraction = measureLoad (
                plugin, rate, block, seconds,
                [&] (juce::MidiBuffer& midi, juce::int64 s, int at)
                {
                    if (s % every != 0)
                        return;
                    for (int string = 0; string < 6; ++string)
                        midi.addEvent (juce::MidiMessage::noteOn (1, openStrings[string] + (chord % 5),
                                                                  (juce::uint8) (70 + (chord * 7 + string * 13) % 57)),
                                       at);
                    ++chord;
                });
        }
        else
        {
            const int chords[] = {48, 55, 57, 53};
            const int every = (int)(0.1 * rate);
            int strums = 0;
            fraction = measureLoad (
                plugin, rate, block, seconds,
                [&] (juce::MidiBuffer& midi, juce::int64 s, int at)
                {
                    if (s % (juce::int64)rate == 0)
                        midi.addEvent (
                            juce::MidiMessage::noteOn (1, chords[(s / (juce::int64)rate) % 4], (juce::uint8)100), at);
                    if (s % every == 0)
                        midi.addEvent (juce::MidiMessage::noteOn (1, (strums++ % 2) == 0 ? 24 : 26, (juce::uint8)96),
                                       at);
                });
        }
        plugin.releaseResources();
        std::printf ("whole instrument, every effect on (\"Acoustic Blues\", let ring), 48 kHz, block %d, %s:\n"
                     "  %.2f %% of one core (goal under 8 %%)\n",
                     block, c.name, 100.0 * fraction);
    }
}

/** The saturated 48-voice workload with every effect switched on and at its heaviest (every mix full, overdrive,
    the phaser, a long hall, long echoes) at block sizes 32, 64 and 512: the fraction of one core, and the 99th
    percentile and the longest block against the block's own duration. */
void heaviestLoadByBlockSize()
{
    using namespace corvella::params;
    const double rate = 48000.0;
    const int seconds = 20;
    std::printf ("whole instrument, 48 voices busy, every effect on at its heaviest, 48 kHz:\n");
    for (int block : {32, 64, 512})
    {
        std::unique_ptr<HostedInstrument> instrument;
        if (auto r = HostedInstrument::load (builtBundle(), rate, block, instrument); r.failed())
            return;
        InstrumentSettings settings;
        auto doc = instrument->getStateDocument();
        if (doc == nullptr || settings.takeState (*doc).failed() ||
            settings.applyFactorySound (corvella::bench::heaviestSound).failed())
            return;
        for (const auto& [parameter, value] : corvella::bench::heaviestSettings)
            settings.setParameter (id (parameter), value);
        instrument->setStateDocument (*settings.getStateDocument());

        auto& plugin = instrument->getInstance();
        waitForBothGuitars (*instrument, rate, block);

        corvella::bench::timeHeaviestLoad (block, rate, seconds,
                                           [&] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
                                           { plugin.processBlock (buffer, midi); });
        plugin.releaseResources();
    }
}

void demoRenderSpeed()
{
    const auto demo = juce::File (CORVELLA_SOURCE_FOLDER).getChildFile ("tools/demo/demo.mid");
    MidiScore score;
    if (auto r = MidiScore::load (demo, 0.0, score); r.failed())
    {
        std::fprintf (stderr, "%s\n", r.getErrorMessage().toRawUTF8());
        return;
    }

    // In-process phases of one render (the plug-in process state is fresh: a new instance and a
    // new sample library every time, as in a new corvella-render process).
    const auto started = Clock::now();
    std::unique_ptr<HostedInstrument> instrument;
    if (HostedInstrument::load (builtBundle(), 48000.0, 512, instrument).failed())
        return;
    const double loadSeconds = secondsSince (started);
    RenderOutcome outcome;
    if (renderScore (*instrument, score, score.getParameterChanges(), 120.0, {}, outcome).failed())
        return;
    const auto pictureStarted = Clock::now();
    const auto picture = drawRenderPicture (outcome.audio, 48000.0, score, "demo");
    const double pictureSeconds = secondsSince (pictureStarted);
    const auto encodeStarted = Clock::now();
    juce::MemoryBlock png;
    encodePng (picture, png);
    const double encodeSeconds = secondsSince (encodeStarted);
    const auto frameworkStarted = Clock::now();
    juce::MemoryBlock frameworkPng;
    {
        juce::MemoryOutputStream stream (frameworkPng, false);
        juce::PNGImageFormat().writeImageToStream (picture, stream);
    }
    const double frameworkSeconds = secondsSince (frameworkStarted);
    const double audioSeconds = outcome.audio.getNumSamples() / 48000.0;
    std::printf ("demo render phases (in process): plug-in load %.3f s, first block (sample wait) %.3f s, "
                 "whole render %.3f s, picture %.3f s for %.1f s of audio\n"
                 "  picture as PNG: %.3f s, %.0f kB (the framework's own writer: %.3f s, %.0f kB)\n",
                 loadSeconds, outcome.firstBlockSeconds, outcome.wallSeconds, pictureSeconds, audioSeconds,
                 encodeSeconds, png.getSize() / 1000.0, frameworkSeconds, frameworkPng.getSize() / 1000.0);
    instrument.reset();

    // The real program, as README command 1 runs it: process start to files on disk.
    const auto out = juce::File::createTempFile (".wav");
    double best = 1.0e9;
    for (int run = 0; run < 3; ++run)
    {
        juce::ChildProcess child;
        const auto t = Clock::now();
        if (!child.start (juce::StringArray{CORVELLA_RENDER_EXE, demo.getFullPathName(), "-o", out.getFullPathName()}))
            return;
        child.readAllProcessOutput();
        child.waitForProcessToFinish (120000);
        best = std::min (best, secondsSince (t));
        if (child.getExitCode() != 0)
        {
            std::fprintf (stderr, "corvella-render failed\n");
            return;
        }
    }
    out.deleteFile();
    out.withFileExtension ("png").deleteFile();
    std::printf ("demo render with corvella-render (best of 3, warm cache): %.2f s for %.1f s of audio = %.1fx "
                 "real time (goal 40x or more)\n",
                 best, audioSeconds, audioSeconds / best);
}
/** Real-time factor of the demo render with and without the note log read and the annotations written: two
    instruments side by side (the log stays on once asked for), renders alternating, best of five each. */
void annotationOverhead()
{
    const auto demo = juce::File (CORVELLA_SOURCE_FOLDER).getChildFile ("tools/demo/demo.mid");
    MidiScore score;
    if (MidiScore::load (demo, 0.0, score).failed())
        return;
    std::unique_ptr<HostedInstrument> plain, logged;
    if (HostedInstrument::load (builtBundle(), 48000.0, 512, plain).failed() ||
        HostedInstrument::load (builtBundle(), 48000.0, 512, logged).failed())
        return;
    auto* log = logged->openNoteLog();
    if (log == nullptr)
    {
        std::fprintf (stderr, "the plug-in keeps no note log\n");
        return;
    }
    double bestPlain = 1.0e9, bestLogged = 1.0e9, bestWriting = 1.0e9, audioSeconds = 0.0;
    size_t notes = 0;
    for (int run = 0; run < 5; ++run)
    {
        RenderOutcome a, b;
        auto t = Clock::now();
        if (renderScore (*plain, score, score.getParameterChanges(), 120.0, {}, a).failed())
            return;
        bestPlain = std::min (bestPlain, secondsSince (t));
        t = Clock::now();
        if (renderScore (*logged, score, score.getParameterChanges(), 120.0, {}, b, log).failed())
            return;
        audioSeconds = b.audio.getNumSamples() / 48000.0;
        const auto writing = Clock::now();
        RenderFacts facts;
        facts.duration = audioSeconds;
        const auto annotated = pairNotes (b.notes, 48000.0, audioSeconds);
        const auto jams = toJams (annotated, facts);
        const auto csv = toCsv (annotated, facts);
        bestWriting = std::min (bestWriting, secondsSince (writing));
        bestLogged = std::min (bestLogged, secondsSince (t));
        notes = annotated.size() + (size_t)(jams.isEmpty() || csv.isEmpty());
    }
    std::printf ("demo render with annotations (in process, best of 5): %.1fx real time without, %.1fx with the "
                 "note log read and JAMS + CSV made (%zu notes, %.1f ms of it making the files): %+.1f %% time "
                 "(goal within 5 %%)\n",
                 audioSeconds / bestPlain, audioSeconds / bestLogged, notes, bestWriting * 1000.0,
                 (bestLogged / bestPlain - 1.0) * 100.0);
}
/** Batch throughput: the demo piece rendered N times through corvella-render --batch at 1 job and at one job
    per core, in audio-hours per wall-clock hour, and the largest resident size of one render. */
void batchThroughput (const juce::File& samples)
{
    const auto demo = juce::File (CORVELLA_SOURCE_FOLDER).getChildFile ("tools/demo/demo.mid");
    const int cores = std::max (1, (int)std::thread::hardware_concurrency());
    juce::TemporaryFile folder;
    const auto& dir = folder.getFile();
    dir.createDirectory();
    auto runBatch = [&] (int jobs, int rows, double& wall, juce::String& summary)
    {
        juce::String text;
        for (int r = 0; r < rows; ++r)
            text << demo.getFullPathName() << ",out" << jobs << "/r" << r << ".wav,,,,," << r << "\n";
        const auto list = dir.getChildFile ("list" + juce::String (jobs) + ".csv");
        list.replaceWithText (text);
        juce::ChildProcess child;
        const auto t = Clock::now();
        if (!child.start (juce::StringArray{CORVELLA_RENDER_EXE, "--batch", list.getFullPathName(), "--jobs",
                                            juce::String (jobs), "--samples", samples.getFullPathName(), "--vary"}))
            return false;
        summary = child.readAllProcessOutput().trim();
        child.waitForProcessToFinish (3600000);
        wall = secondsSince (t);
        return child.getExitCode() == 0;
    };
    constexpr double demoSeconds = 47.9; // one row's audio, about: --vary changes the tail a little
    double oneWall = 0.0, allWall = 0.0;
    juce::String oneSummary, allSummary;
    const int oneRows = 4, allRows = 4 * cores;
    if (!runBatch (1, oneRows, oneWall, oneSummary) || !runBatch (cores, allRows, allWall, allSummary))
    {
        std::fprintf (stderr, "batch failed: %s %s\n", oneSummary.toRawUTF8(), allSummary.toRawUTF8());
        return;
    }
    const double one = oneRows * demoSeconds / oneWall, all = allRows * demoSeconds / allWall;
    std::printf ("batch of demo renders (--vary, annotations): 1 job %.0f audio-hours per hour (%d rows in %.1f s); "
                 "%d jobs %.0f audio-hours per hour (%d rows in %.1f s): %.1fx of one job on %d cores\n"
                 "  %s\n",
                 one, oneRows, oneWall, cores, all, allRows, allWall, all / one, cores, allSummary.toRawUTF8());
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto samples = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                  : juce::File (CORVELLA_SOURCE_FOLDER).getChildFile ("Samples");
    setenv ("KALVO_CORVELLA_SAMPLES", samples.getFullPathName().toRawUTF8(), 1);
    juce::File folder;
    if (auto r = checkSamplesFolder (builtBundle(), true, folder); r.failed())
    {
        std::fprintf (stderr, "%s\n(build the default set with scripts/demo.sh or pass a samples folder)\n",
                      r.getErrorMessage().toRawUTF8());
        return 1;
    }
    std::printf ("samples: %s\n", samples.getFullPathName().toRawUTF8());
    // A second argument runs one part: blocks (the heaviest load by block size), demo, annotations or batch.
    const juce::String only = argc > 2 ? argv[2] : "";
    if (only.isEmpty())
        wholeInstrumentLoad();
    if (only.isEmpty() || only == "blocks")
        heaviestLoadByBlockSize();
    if (only.isEmpty() || only == "demo")
        demoRenderSpeed();
    if (only.isEmpty() || only == "annotations")
        annotationOverhead();
    if (only.isEmpty() || only == "batch")
        batchThroughput (samples);
    return 0;
}
