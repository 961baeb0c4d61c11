// corvella-render: plays a Standard MIDI File through the built Kalvo Corvella VST3 offline
// and writes the performance as a WAV plus a picture of it.

#include "params/ParameterTable.h"
#include "tools/render/Annotations.h"
#include "tools/render/BatchRender.h"
#include "tools/render/ChannelPlan.h"
#include "tools/render/HostedInstrument.h"
#include "tools/render/MidiScore.h"
#include "tools/render/OutputFile.h"
#include "tools/render/RenderOptions.h"
#include "tools/render/RenderPicture.h"
#include "tools/render/SoundSettings.h"
#include "tools/render/TabImport.h"
#include "tools/render/Variation.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace
{
using namespace corvella::render;

// Ctrl-C or a termination request stops the render cleanly: no output is left half-written.
std::atomic<bool> interrupted{false};

// Only sets the flag, as little else is allowed in a signal handler. The tab import, the batch and
// the render's progress callback look at it and stop in their own time.
void onInterrupt (int)
{
    interrupted.store (true);
}

// Status 2 means that the command line itself was wrong, status 1 that the work failed, so scripts
// can tell the two apart.
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;
constexpr double tailCapSeconds = 120.0;

// Returns the exit status, so a caller can report and leave in one statement.
int fail (const juce::String& message, int code = exitFailure)
{
    std::cerr << "corvella-render: " << message.toStdString() << std::endl;
    return code;
}

juce::File defaultPlugin()
{
    // The order is the preference: the bundle from the build if there is one, then the user's
    // folder, then the system folders. If none exists, the first candidate is returned all the
    // same, and the caller's "not found" message has a path to name.
    juce::Array<juce::File> candidates;
#ifdef CORVELLA_RENDER_BUILT_PLUGIN
    // The module file lies in <bundle>/Contents/<platform>/.
    candidates.add (
        juce::File (CORVELLA_RENDER_BUILT_PLUGIN).getParentDirectory().getParentDirectory().getParentDirectory());
#endif
    const auto name = juce::String ("Kalvo Corvella.vst3");
    candidates.add (
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3").getChildFile (name));
    candidates.add (juce::File ("/usr/local/lib/vst3").getChildFile (name));
    candidates.add (juce::File ("/usr/lib/vst3").getChildFile (name));
    for (const auto& c : candidates)
        if (c.isDirectory())
            return c;
    return candidates.getFirst();
}

/** A one-line progress bar on the terminal; nothing when output is not a terminal. */
class ProgressBar
{
public:
    explicit ProgressBar (bool enabled)
        : active (enabled)
    {
    }

    void show (double fraction, const char* what)
    {
        if (!active)
            return;
        // The fraction is cut to whole percent and held to 0-100. For 0.456 that is 45, which
        // fills 45 * 40 / 100 = 18 of the 40 places.
        const int percent = juce::jlimit (0, 100, (int)(fraction * 100.0));
        // Skips the write when nothing visible has changed, since the callback may come far more
        // often than the percentage moves. The label is compared by address, which suits the
        // string literals passed here; equal text at another address would only cause a redraw.
        if (percent == lastPercent && what == lastWhat)
            return;
        lastPercent = percent;
        lastWhat = what;
        constexpr int width = 40;
        const int filled = percent * width / 100;
        std::string bar ((size_t)filled, '#');
        bar.append ((size_t)(width - filled), '-');
        // The carriage return puts the next bar over this one, and the fixed label width makes a
        // shorter label cover a longer one.
        std::fprintf (stderr, "\r%-24s [%s] %3d%%", what, bar.c_str(), percent);
        std::fflush (stderr);
    }

    void finish()
    {
        // The line is ended only if a bar was drawn. The reset to -1 makes a second call do
        // nothing.
        if (active && lastPercent >= 0)
            std::fputc ('\n', stderr);
        lastPercent = -1;
    }

private:
    bool active;
    int lastPercent = -1;
    const char* lastWhat = nullptr;
};

/** A parameter of the hosted instrument in its own units (integers, choices and switches as their index). */
double plainValue (HostedInstrument& instrument, corvella::params::Index index)
{
    // The host sees values from 0 to 1, which are spread evenly over the row's range and rounded:
    // 0.25 in a range of 0 to 12 gives 3. The rounding makes this fit for whole-number parameters
    // only. A parameter that the instrument lacks reads as the table's default.
    const auto& row = corvella::params::row (index);
    auto* parameter = instrument.findParameter (row.id);
    if (parameter == nullptr)
        return row.defaultValue;
    return std::round (row.minimum + parameter->getValue() * (row.maximum - row.minimum));
}

/** What the annotations say about the render: the settings it starts with, changes at its first sample included. */
RenderFacts startingFacts (HostedInstrument& instrument, const std::vector<ParameterChange>& changes,
                           const MidiScore& score, const RenderOptions& options, const InstrumentSettings& settings)
{
    using namespace corvella::params;
    // Starts from the value the instrument holds now and lets the changes at or before 0 seconds
    // replace it, the last one in the list winning. The settings must therefore have been restored
    // into the instrument before this is called.
    auto valueAtStart = [&] (Index index)
    {
        double value = plainValue (instrument, index);
        for (const auto& c : changes)
            if (c.seconds <= 0.0 && c.id == id (index))
                value = c.value;
        return value;
    };
    RenderFacts facts;
    facts.title = options.midiFile.getFileName();
    facts.sampleRate = options.sampleRate;
    facts.tempo = score.tempoAt (0.0);
    facts.guitar = valueAtStart (mode) >= 0.5 ? "steel" : "nylon";
    facts.sound = settings.getSoundName();
    // Without a factory sound, the preset's file name stands in for the sound; with neither, it
    // stays empty.
    if (facts.sound.isEmpty() && options.preset != juce::File())
        facts.sound = options.preset.getFileNameWithoutExtension();
    for (int s = 0; s < 6; ++s)
        facts.openNotes[s] = (int)valueAtStart (tuning (s));
    facts.capo = (int)valueAtStart (capo);
    return facts;
}

juce::String mebibytes (juce::int64 bytes)
{
    // Half a MiB is added before the division, so the result is rounded and not cut: 1.5 MiB shows
    // as 2.
    return juce::String ((bytes + 512 * 1024) / (1024 * 1024)) + " MiB";
}

/** How many renders a batch runs at once: --jobs as given, otherwise one per core as far as memory holds them,
    since every render reads the whole sample set into its own memory. */
int batchJobs (const RenderOptions& options)
{
    // Set before checkSamplesFolder, which takes the folder from the environment.
    if (options.samples != juce::File())
        setenv ("KALVO_CORVELLA_SAMPLES", options.samples.getFullPathName().toRawUTF8(), 1);
    juce::File samplesFolder;
    (void)checkSamplesFolder (options.plugin != juce::File() ? options.plugin : defaultPlugin(),
                              options.samples != juce::File(), samplesFolder); // each render reports a bad folder
    const auto samples = sampleSetBytes (samplesFolder);
    // What one render needs is the sample set plus a fixed margin. Both the warning and the
    // automatic choice below work from this sum.
    const auto need = samples + batchJobMarginBytes;
    const auto available = availableMemoryBytes();
    const auto why = " (each render needs about " + mebibytes (need) + ": the " + mebibytes (samples) +
                     " sample set plus " + mebibytes (batchJobMarginBytes) + "; " + mebibytes (available) +
                     " available)";
    // A number the user gave is kept even if memory looks short; it only earns a warning. A
    // negative amount of available memory skips that test. The product is taken in 64 bits because
    // job count times bytes would overflow an int.
    if (options.jobs > 0)
    {
        if (available >= 0 && (juce::int64)options.jobs * need > available)
            std::cerr << "corvella-render: warning: " << options.jobs << " renders at once may not fit in memory"
                      << why.toStdString() << "\n";
        return options.jobs;
    }
    // The library may answer 0 when it cannot tell the number of cores, which is why the message
    // below shows at least 1.
    const auto cores = (int)std::thread::hardware_concurrency();
    const auto choice = defaultBatchJobs (cores, available, need);
    if (choice.memoryLimited && !options.quiet)
        std::cout << "Batch: " << choice.jobs << " renders at once, not one per core (" << std::max (1, cores)
                  << "), as memory limits it" << why.toStdString() << "\n";
    return choice.jobs;
}

/** --batch: every row of the list through its own corvella-render process, a bounded number at once. */
int runBatchList (const RenderOptions& options)
{
    // The list is read in full first, so a list that cannot be read ends the batch before any
    // process is started.
    std::vector<BatchRow> rows;
    if (auto read = readBatchList (options.batch, rows); read.failed())
        return fail (read.getErrorMessage());
    const int jobs = batchJobs (options);
    ProgressBar progress (!options.quiet && isatty (fileno (stderr)) != 0);
    // The rows are rendered by this same executable, one process each, so the batch needs no
    // second program.
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto outcome = runBatch (
        self, rows, options, jobs, [&progress] (double f, const juce::String&) { progress.show (f, "Batch"); },
        interrupted);
    progress.finish();
    // Failures are listed after the bar has been finished, so they do not land in the middle of
    // its line.
    for (const auto& f : outcome.failures)
        std::cerr << "corvella-render: failed: " << f.toStdString() << "\n";
    if (!options.quiet)
        std::cout << "Batch " << options.batch.getFileName() << ": " << outcome.rendered << " rendered, "
                  << outcome.skipped << " already there, " << outcome.failed << " failed, " << jobs
                  << " at a time; largest render " << (outcome.peakJobKilobytes + 512) / 1024 << " MiB resident\n";
    // An interrupt comes before the count of failures, so a batch that was cut short returns a
    // failure even when no row failed.
    if (interrupted.load())
        return fail ("The batch was interrupted; run it again to finish it.");
    // One failed row is enough for a failing exit status, though the other rows' results stay
    // counted in the summary.
    return outcome.failed > 0 ? exitFailure : 0;
}

/** Applies --vary, --tuning and --capo to the settings; the draw goes into the annotations. */
juce::Result applyVariation (const RenderOptions& options, InstrumentSettings& settings, RenderFacts& facts)
{
    using namespace corvella::params;
    const auto sounds = InstrumentSettings::factorySounds();
    const auto tunings = factoryTuningNames();
    if (options.vary)
    {
        // A seed that was not given is negative and counts as 0 here. All six values are drawn
        // even when options replace some of them, so fixing the capo, say, leaves the rest of the
        // draw for that seed unchanged.
        auto draw = drawVariation ((uint32_t)std::max<int64_t> (0, options.seed), sounds.size(), tunings.size());
        // The record takes the options' values over the drawn ones, so that the annotations tell
        // what was asked for.
        draw.soundName = options.sound.isNotEmpty() ? options.sound : sounds[draw.sound];
        draw.tuningName = options.tuning.isNotEmpty() ? options.tuning : tunings[draw.tuning];
        draw.capo = options.capo >= 0 ? options.capo : draw.capo;
        // A drawn sound is applied only if the user chose neither a sound nor a preset. The number
        // is passed as text because applyFactorySound accepts a name or a number.
        if (options.sound.isEmpty() && options.preset == juce::File())
            if (auto applied = settings.applyFactorySound (juce::String (draw.sound)); applied.failed())
                return applied;
        // Set after the sound, so the guitar from the option or the draw is the one that stays.
        settings.setParameter (id (mode), (float)(options.guitar >= 0 ? options.guitar : draw.guitar));
        draw.guitar = options.guitar >= 0 ? options.guitar : draw.guitar;
        // No option is consulted for these two, so with --vary they replace whatever a preset or
        // sound had set.
        settings.setParameter ("human", draw.humanize);
        settings.setParameter ("strum", draw.strumMs);
        if (options.capo < 0)
            settings.setParameter (id (capo), (float)draw.capo);
        if (options.tuning.isEmpty())
        {
            // The drawn number is looked up again to get the six open-string notes, one parameter
            // for each string.
            int index = 0;
            std::array<int, 6> notes{};
            if (auto found = findFactoryTuning (juce::String (draw.tuning), index, notes); found.failed())
                return found;
            for (int s = 0; s < 6; ++s)
                settings.setParameter (id (tuning (s)), (float)notes[(size_t)s]);
        }
        // The seed is stored with the draw, so the same variation can be made again from the
        // annotations.
        auto record = draw.toVar();
        record.getDynamicObject()->setProperty ("seed", (juce::int64)std::max<int64_t> (0, options.seed));
        facts.draw = record;
    }
    // Stands outside the --vary branch because a given tuning or capo applies with or without a
    // draw.
    if (options.tuning.isNotEmpty())
    {
        int index = 0;
        std::array<int, 6> notes{};
        if (auto found = findFactoryTuning (options.tuning, index, notes); found.failed())
            return found;
        for (int s = 0; s < 6; ++s)
            settings.setParameter (id (tuning (s)), (float)notes[(size_t)s]);
    }
    if (options.capo >= 0)
        settings.setParameter (id (capo), (float)options.capo);
    return juce::Result::ok();
}

// Carries one render from the command line to finished files. Checks that need no plug-in come
// first, then the outputs are opened, the instrument is loaded and given its settings, and the
// score is rendered. The results are written to pending files and committed last, so a failure up
// to that point leaves no finished output. The return value is the exit status.
int run (const juce::StringArray& args)
{
    RenderOptions options;
    if (auto parsed = parseRenderOptions (args, options); parsed.failed())
        return fail (parsed.getErrorMessage() + " (see --help)", exitUsage);

    // Help, the sound list and the batch all leave before a MIDI file is looked at, as none of
    // them has a single piece to render.
    if (options.help)
    {
        std::cout << renderUsage();
        return 0;
    }
    if (options.listSounds)
    {
        const auto names = InstrumentSettings::factorySounds();
        for (int i = 0; i < names.size(); ++i)
            std::cout << i << "  " << names[i] << "\n";
        return 0;
    }

    if (options.batch != juce::File())
        return runBatchList (options);

    MidiScore score;
    juce::var tablature;
    // Both branches end with a parsed score. For a tab, tablature also holds the importer's
    // description; for a MIDI file it stays void, which later code tests with isObject().
    if (isTabFile (options.midiFile))
    {
        // A tab becomes a string-channel MIDI file first: channel 1 the low E string ... 6 the high E.
        if (options.stringChannels > 1 || options.highStringFirst)
            return fail ("A tab plays on string channels 1-6, low E first; leave out --string-channels and "
                         "--high-string-first (see --help)",
                         exitUsage);
        ImportedTab tab;
        if (auto imported = importTab (findTabImporter(), options.midiFile, options.tabTrack, interrupted, tab);
            imported.failed())
            return fail (imported.getErrorMessage());
        for (const auto& warning : tab.warnings)
            std::cerr << "corvella-render: warning: " << warning.toStdString() << std::endl;
        // The bytes come from memory, so the tab's path is passed along to give messages a file
        // name the user knows.
        if (auto parsed = MidiScore::parse (tab.midi.getData(), tab.midi.getSize(), options.midiFile.getFullPathName(),
                                            options.tempo, score);
            parsed.failed())
            return fail (parsed.getErrorMessage());
        // Set before the channel plan is built, so a tab goes through the same checks as a MIDI
        // file played with --string-channels 1.
        options.stringChannels = 1;
        tablature = tab.info;
    }
    else if (options.tabTrack > 0)
        return fail ("--track picks a track of a tab file, not of a MIDI file (see --help)", exitUsage);
    else if (auto loaded = MidiScore::load (options.midiFile, options.tempo, score); loaded.failed())
        return fail (loaded.getErrorMessage());

    // A piece for string channels holds no note elsewhere: one there was meant for a string it cannot name.
    const ChannelPlan channels{options.stringChannels, options.mpeMembers, options.mpeUpper, options.highStringFirst};
    // The plan is checked alone first and against the notes second. The first failure is a usage
    // error, the second a fault in the piece, and the exit statuses differ to match.
    if (auto checked = channels.check(); checked.failed())
        return fail (checked.getErrorMessage() + " (see --help)", exitUsage);
    if (auto checked = channels.checkNotes (score); checked.failed())
        return fail (checked.getErrorMessage());

    const auto wavTarget = options.output;
    const auto pngTarget = wavTarget.withFileExtension ("png");
    // The picture's name is derived from the WAV's, so it is compared as well, and links are
    // followed because a link with another name can still lead to the MIDI file.
    if (!options.toStandardOutput &&
        (wavTarget == options.midiFile || pngTarget == options.midiFile || followLinks (wavTarget) == options.midiFile))
        return fail ("The output would overwrite the MIDI file: " + options.midiFile.getFullPathName());

    // Open the outputs before the render, so an unwritable path fails at once. A WAV on standard output gets
    // the real descriptor; whatever else would print there goes to the error stream instead.
    PendingFile wavFile, pngFile;
    if (options.toStandardOutput)
    {
        // The real standard output is duplicated before descriptor 1 is pointed at the error
        // stream; the other way round it would be lost. The flush between them sends buffered text
        // where it was meant to go. From here on, anything printed to std::cout, by the plug-in
        // too, stays out of the WAV data.
        const int wavOut = ::dup (STDOUT_FILENO);
        std::cout.flush();
        ::dup2 (STDERR_FILENO, STDOUT_FILENO);
        if (auto opened = wavFile.openStandardOutput (wavOut); opened.failed())
            return fail (opened.getErrorMessage());
    }
    else if (auto opened = wavFile.open (wavTarget); opened.failed())
        return fail (opened.getErrorMessage());
    // The picture goes beside a WAV file, not beside a stream or a device.
    const bool picture = options.picture && wavFile.isRegularFile();
    // Kept in the same order as options.annotations, since the writing loop below pairs the two by
    // index.
    std::vector<std::unique_ptr<PendingFile>> annotationFiles;
    for (const auto& target : options.annotations)
    {
        annotationFiles.push_back (std::make_unique<PendingFile>());
        if (auto opened = annotationFiles.back()->open (target); opened.failed())
            return fail (opened.getErrorMessage());
    }
    if (picture)
        if (auto opened = pngFile.open (pngTarget); opened.failed())
            return fail (opened.getErrorMessage());

    const auto pluginBundle = options.plugin != juce::File() ? options.plugin : defaultPlugin();
    if (!pluginBundle.exists())
        return fail ("Plug-in not found: " + pluginBundle.getFullPathName());

    // The instrument looks for its samples as soon as it is created: check the folder it will
    // use first, so a bad folder is reported instead of rendering silence.
    if (options.samples != juce::File())
        setenv ("KALVO_CORVELLA_SAMPLES", options.samples.getFullPathName().toRawUTF8(), 1);
    // The variable is set before this check reads it, and before the first thread starts, because
    // setenv must not run while another thread may be reading the environment.
    juce::File samplesFolder;
    if (auto samples = checkSamplesFolder (pluginBundle, options.samples != juce::File(), samplesFolder);
        samples.failed())
        return fail (samples.getErrorMessage());

    // Every sample file is read and checked beside the instrument's own loading and the render;
    // a bad file fails the render before anything is written.
    auto samplesResult = juce::Result::ok();
    // The thread gets its own copy of the folder but writes its result by reference, so
    // samplesResult must not be read until the thread has been joined.
    std::thread sampleCheck ([&samplesResult, samplesFolder] { samplesResult = checkSampleFiles (samplesFolder); });
    // Declared after the thread and so destroyed before it: each early return below waits for the
    // check to end. A std::thread destroyed while still joinable would terminate the program.
    struct Joiner
    {
        std::thread& thread;
        ~Joiner()
        {
            if (thread.joinable())
                thread.join();
        }
    } joinSampleCheck{sampleCheck};

    std::unique_ptr<HostedInstrument> instrument;
    if (auto loaded = HostedInstrument::load (pluginBundle, options.sampleRate, options.blockSize, instrument);
        loaded.failed())
        return fail (loaded.getErrorMessage());

    // The settings start from what the plug-in itself reports, so parameters that no option
    // touches go back to it unchanged.
    auto document = instrument->getStateDocument();
    if (document == nullptr)
        return fail ("The plug-in gives no state this renderer can read: " + pluginBundle.getFullPathName());

    InstrumentSettings settings;
    if (auto taken = settings.takeState (*document); taken.failed())
        return fail (taken.getErrorMessage());
    // The order decides who wins: preset, then factory sound, then the guitar and play mode
    // options, then the variation. Moving one of these steps changes the result wherever two of
    // them set the same parameter.
    if (options.preset != juce::File())
        if (auto applied = settings.loadPreset (options.preset); applied.failed())
            return fail (applied.getErrorMessage());
    if (options.sound.isNotEmpty())
        if (auto applied = settings.applyFactorySound (options.sound); applied.failed())
            return fail (applied.getErrorMessage());
    if (options.guitar >= 0)
        settings.setParameter (corvella::params::id (corvella::params::mode), (float)options.guitar);
    if (options.midiMode >= 0)
        settings.setParameter (corvella::params::id (corvella::params::midiMode), (float)options.midiMode);
    // Only the draw is kept from this object. The full facts are collected later, once the
    // instrument holds its settings, and the draw is copied into them then.
    RenderFacts drawn;
    if (auto varied = applyVariation (options, settings, drawn); varied.failed())
        return fail (varied.getErrorMessage());
    // The MPE zone travels in the state document, so it must be set before that document is handed
    // over below. String channels and the seed are given to the instrument directly.
    if (options.mpeMembers > 0)
    {
        corvella::MidiInput zone;
        zone.layout = corvella::MidiInput::mpe;
        zone.members = options.mpeMembers;
        zone.upperZone = options.mpeUpper;
        settings.setMidiInput (zone);
    }
    if (options.stringChannels > 0)
        if (auto taken = instrument->useStringChannels (options.stringChannels, options.highStringFirst);
            taken.failed())
            return fail (taken.getErrorMessage());
    // Zero is a valid seed; a negative value means that none was given, and the instrument is then
    // left unseeded.
    if (options.seed >= 0)
        if (auto seeded = instrument->seedRandom ((uint32_t)options.seed); seeded.failed())
            return fail (seeded.getErrorMessage());
    // All the settings collected above reach the plug-in here in one step, as when a host opens a
    // project. A change made to settings after this line would not be heard.
    if (auto restored = instrument->setStateDocument (*settings.getStateDocument()); restored.failed())
        return fail (restored.getErrorMessage());

    // Font set-up takes a while on first use; it runs while the instrument renders.
    std::thread fontWarmUp;
    if (picture)
        fontWarmUp = std::thread ([] { warmUpPictureFonts(); });

    ProgressBar progress (!options.quiet && isatty (fileno (stderr)) != 0);
    progress.show (0.0, "Loading samples");
    // The command line decides the guitar and play mode the piece starts with.
    std::vector<ParameterChange> changes;
    // Drops a change of guitar or play mode only if it comes at the very start and the matching
    // option was given. With --guitar set, a change at 0.0 s goes and one at 4.0 s stays, so a
    // piece can still switch later on.
    for (const auto& c : score.getParameterChanges())
        if (!(c.seconds <= 0.0 &&
              ((c.id == corvella::params::id (corvella::params::mode) && options.guitar >= 0) ||
               (c.id == corvella::params::id (corvella::params::midiMode) && options.midiMode >= 0))))
            changes.push_back (c);
    corvella::NoteLogPort* noteLog = nullptr;
    RenderFacts facts;
    if (!options.annotations.isEmpty())
    {
        // The log is opened before the render because it is passed to renderScore, which gathers
        // the notes into the outcome.
        noteLog = instrument->openNoteLog();
        if (noteLog == nullptr)
            return fail ("The plug-in keeps no note log this renderer can read, so it cannot annotate: " +
                         pluginBundle.getFullPathName());
        facts = startingFacts (*instrument, changes, score, options, settings);
        // Assigned after startingFacts, which returns a new object and would otherwise overwrite
        // these fields.
        facts.draw = drawn.draw;
        facts.tablature = tablature;
        facts.midiInput = describeMidiInput (channels, score);
        // A tab's own tuning and capo win over drawn ones: the frets it gives mean them.
        if (auto* draw = facts.draw.getDynamicObject(); draw != nullptr && tablature.isObject())
        {
            draw->setProperty ("tuning", "from the tab");
            draw->setProperty ("capo", tablature["capo"]);
        }
    }
    RenderOutcome outcome;
    // The callback both reports progress and controls the render: once the interrupt flag is set,
    // it returns false to ask for a stop.
    auto rendered = renderScore (
        *instrument, score, changes, tailCapSeconds,
        [&] (double f)
        {
            progress.show (f, "Rendering");
            return !interrupted.load();
        },
        outcome, noteLog);
    progress.finish();
    if (rendered.failed())
    {
        // The font thread must be joined before this return, since destroying a joinable
        // std::thread ends the program.
        if (fontWarmUp.joinable())
            fontWarmUp.join();
        return fail (rendered.getErrorMessage());
    }

    // The limit passed in is the first whole sample at or after the score's end, plus one: 10 s at
    // 48000 Hz gives 480001. Resizing keeps the existing audio and reuses its memory.
    if (options.trim)
        outcome.audio.setSize (2,
                               trimmedLength (outcome.audio, options.sampleRate,
                                              (int)std::ceil (score.getEndSeconds() * options.sampleRate) + 1),
                               true, false, true);

    // The join makes samplesResult ready to read. It comes before any audio is written, so a bad
    // sample file fails the render with its outputs still uncommitted. The guard above then finds
    // nothing left to join.
    sampleCheck.join();
    if (samplesResult.failed())
    {
        if (fontWarmUp.joinable())
            fontWarmUp.join();
        return fail (samplesResult.getErrorMessage());
    }

    // The picture is drawn and encoded beside the WAV being written; both files are moved into
    // place only when both are complete.
    auto pictureResult = juce::Result::ok();
    std::thread pictureThread;
    if (picture)
    {
        // The parts are joined by dashes, and the sound and preset appear only if there is one, as
        // in "song.mid  -  Kalvo Corvella  -  preset".
        const auto title =
            options.midiFile.getFileName() + "  -  Kalvo Corvella" +
            (settings.getSoundName().isNotEmpty() ? "  -  " + settings.getSoundName() : juce::String()) +
            (options.preset != juce::File() ? "  -  " + options.preset.getFileNameWithoutExtension() : juce::String());
        // The title is captured by value because it goes out of scope at the end of this block
        // while the thread runs on. The rest is captured by reference and must stay alive and
        // unchanged until the join below; that holds for the audio above all, which the WAV writer
        // reads at the same time.
        pictureThread = std::thread (
            [&, title]
            {
                // Drawing waits for the fonts, which must not be loading while other text is
                // drawn. This thread takes over the join, so the main path must not join
                // fontWarmUp again after this point.
                fontWarmUp.join();
                const auto image = drawRenderPicture (outcome.audio, options.sampleRate, score, title);
                pictureResult = writePng (image, pngFile);
            });
    }
    // The outcome holds the audio and the notes by now, so nothing below uses the instrument or
    // its note log, and its memory need not be held while the files are written.
    instrument.reset();
    if (!annotationFiles.empty())
    {
        // Taken from the audio after any trimming, so the annotations agree with the length of the
        // WAV. Notes are paired against this same duration.
        facts.duration = outcome.audio.getNumSamples() / options.sampleRate;
        const auto notes = pairNotes (outcome.notes, options.sampleRate, facts.duration);
        for (size_t i = 0; i < annotationFiles.size(); ++i)
        {
            // The extension picks the format for each target: csv gives a table and anything else
            // gives JAMS, so one render can write both.
            const auto text =
                options.annotations[(int)i].hasFileExtension ("csv") ? toCsv (notes, facts) : toJams (notes, facts);
            if (auto written = writeText (text, *annotationFiles[i]); written.failed())
                return fail (written.getErrorMessage());
        }
    }
    const auto waveResult = writeWave (outcome.audio, options.sampleRate, options.bitsPerSample, wavFile);
    // Joined before either result is tested, because the thread writes pictureResult and must have
    // ended before a return can destroy it.
    if (pictureThread.joinable())
        pictureThread.join();
    if (waveResult.failed())
        return fail (waveResult.getErrorMessage());
    if (pictureResult.failed())
        return fail (pictureResult.getErrorMessage());
    // Commits start only when all the contents have been written. The order is WAV, picture,
    // annotations, and a failed commit returns at once, leaving those before it in place.
    if (auto committed = wavFile.commit(); committed.failed())
        return fail (committed.getErrorMessage());
    if (picture)
        if (auto committed = pngFile.commit(); committed.failed())
            return fail (committed.getErrorMessage());
    for (auto& file : annotationFiles)
        if (auto committed = file->commit(); committed.failed())
            return fail (committed.getErrorMessage());

    // The render counts as silent only if the peak of each channel is exactly zero; one sample
    // that is not zero is enough to clear the flag. Silence gives a warning and does not change
    // the exit status.
    bool silent = true;
    for (int ch = 0; ch < outcome.audio.getNumChannels(); ++ch)
        silent = silent && outcome.audio.getMagnitude (ch, 0, outcome.audio.getNumSamples()) <= 0.0f;
    if (silent)
        std::cerr << "corvella-render: warning: the render is silent" << std::endl;

    // The summary goes to standard output, to a terminal or not; to the error stream when the WAV went there.
    if (!options.quiet)
    {
        auto& summary = options.toStandardOutput ? std::cerr : std::cout;
        const double seconds = outcome.audio.getNumSamples() / options.sampleRate;
        // The speed is audio length over rendering time: 30 s made in 2 s reads "15.0x real time".
        // The small floor on the time avoids a division by zero.
        summary << "Wrote " << wavFile.describe() << " (" << juce::String (seconds, 1) << " s, "
                << options.bitsPerSample << (options.bitsPerSample == 32 ? "-bit float, " : "-bit, ")
                << juce::String (options.sampleRate / 1000.0, 1) << " kHz; rendered in "
                << juce::String (outcome.wallSeconds, 2) << " s, "
                << juce::String (seconds / std::max (outcome.wallSeconds, 1.0e-6), 1) << "x real time)\n";
        if (picture)
            summary << "Wrote " << pngTarget.getFullPathName() << "\n";
        summary.flush();
    }
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    // Arguments are read as UTF-8, so file names with accents or other scripts survive. The
    // program's own name at index 0 is left out.
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    // Installed before any work starts, so a stop request during the tab import already sets the
    // flag instead of killing the process.
    std::signal (SIGINT, onInterrupt);
    std::signal (SIGTERM, onInterrupt);

    // Hosting needs the message manager; no window is ever opened.
    juce::ScopedJuceInitialiser_GUI juce;
    // The initialiser above lives until run has returned, so the message manager outlasts the
    // hosted instrument and the settings.
    return run (args);
}
