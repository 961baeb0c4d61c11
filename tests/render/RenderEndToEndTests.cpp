// The renderer run as a program against the built VST3 and the tiny fixture sample set.

#include "tests/render/RenderTestSupport.h"
#include "tests/support/WavFixtures.h"
#include "tools/render/HostedInstrument.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

using namespace corvella::render;
using namespace corvella::render::testing;

namespace
{
constexpr double bpm = 120.0; // one beat = 0.5 s

// A few notes in "Notes" mode, a strum, then the stop key: note 52 at 0.5 s, note 64 at
// 1.0 s, strum down at 1.5 s, stop at 2.5 s, the last event at 3.0 s.
std::vector<PieceEvent> smallPiece()
{
    // Times are in beats and stay in ascending order. At 120 BPM the held notes are released at
    // beat 4.8 = 2.4 s, just before the stop key at beat 5 = 2.5 s. The closing note-off at beat 6
    // = 3.0 s sets the length of the piece.
    return {
        {1.0, juce::MidiMessage::noteOn (1, 52, (juce::uint8)100)},
        {2.0, juce::MidiMessage::noteOn (1, 64, (juce::uint8)100)},
        {3.0, juce::MidiMessage::noteOn (1, 24, (juce::uint8)110)},
        {3.2, juce::MidiMessage::noteOff (1, 24)},
        {4.8, juce::MidiMessage::noteOff (1, 52)},
        {4.8, juce::MidiMessage::noteOff (1, 64)},
        {5.0, juce::MidiMessage::noteOn (1, 29, (juce::uint8)100)},
        {6.0, juce::MidiMessage::noteOff (1, 29)},
    };
}
// These three follow by hand from `bpm` and the beats in `smallPiece`: beat 1 = 0.5 s, beat 5 =
// 2.5 s, beat 6 = 3.0 s. Change a beat there or the tempo and these must change too.
constexpr double firstNoteSeconds = 0.5;
constexpr double stopSeconds = 2.5;
constexpr double endSeconds = 3.0;

/** What the built plug-in reports for its default state at a rate: tail and latency. */
struct Reported
{
    double tailSeconds = 0.0;
    int latency = 0;
};

// Loads a separate instance in the test process, so the tests compare the renderer with the
// plug-in's own figures instead of fixed numbers. A negative `guitar` keeps the default state; 0
// or 1 is written into the "mode" parameter. EXPECT is used because ASSERT cannot appear in a
// function that returns a value; a failed load therefore records the failure and returns zeros.
Reported reportedByPlugin (double rate, int guitar)
{
    std::unique_ptr<HostedInstrument> instrument;
    EXPECT_TRUE (HostedInstrument::load (builtBundle(), rate, 512, instrument).wasOk());
    if (instrument == nullptr)
        return {};
    if (guitar >= 0)
    {
        auto doc = instrument->getStateDocument();
        for (auto* p : doc->getChildWithTagNameIterator ("PARAM"))
            if (p->getStringAttribute ("id") == "mode")
                p->setAttribute ("value", guitar);
        instrument->setStateDocument (*doc);
    }
    // Prepared after the state is set, so tail and latency are read with the chosen guitar in
    // place.
    instrument->getInstance().prepareToPlay (rate, 512);
    return {instrument->getTailSeconds (120.0), instrument->getLatencySamples()};
}

// Length in samples of an untrimmed render of `smallPiece`: the last event plus the tail, rounded
// up to a sample index, plus one to turn that index into a count. With a 14 s tail at 48 kHz: (3 +
// 14) * 48000 + 1 = 816001.
int expectedLength (double rate, double tailSeconds)
{
    return (int)std::ceil ((endSeconds + tailSeconds) * rate) + 1;
}

/** First sample whose level reaches a tenth of the peak of the 30 ms after `near`. */
int onsetNear (const juce::AudioBuffer<float>& audio, int near, int searchBefore)
{
    // The threshold is relative to this peak, so quiet and loud notes are found alike. If the peak
    // comes out as 0, every sample meets the threshold and the first one searched is returned; -1
    // means that no sample up to the end of the buffer reached it.
    const float peak = peakBetween (audio, near, near + (int)(0.03 * 48000));
    for (int i = std::max (0, near - searchBefore); i < audio.getNumSamples(); ++i)
        if (std::abs (audio.getSample (0, i)) >= 0.1f * peak || std::abs (audio.getSample (1, i)) >= 0.1f * peak)
            return i;
    return -1;
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own folder
// holding just `piece.mid`. Several tests count the files in that folder, so a file added in
// `SetUp` changes the numbers they expect.
class RenderEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        midi = folder.get().getChildFile ("piece.mid");
        writePiece (midi, bpm, smallPiece());
    }

    corvella::testing::TemporaryFolder folder;
    juce::File midi;
};
} // namespace

// Renders the same piece at three rates and checks the console output, the format, the length, the
// timing and the picture. Each pass overwrites the same `out.wav` and `out.png`, which is why the
// file count at the end is the same in every pass.
TEST_F (RenderEndToEnd, PerformanceLandsOnItsSamplesAtEveryRate)
{
    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE (rate);
        const auto wav = folder.get().getChildFile ("out.wav");
        // A block of 77 samples does not divide the position of the first note at any of the three
        // rates. At 48 kHz the note is at 24000 = 311 * 77 + 53, so its place inside a block
        // matters and an event moved to a block edge would be off.
        const auto run =
            runRenderer ({midi.getFullPathName(), "-o", wav.getFullPathName(), "--rate", juce::String ((int)rate),
                          "--block", "77", "--samples", fixtureSamples().getFullPathName()});
        ASSERT_EQ (run.exitCode, 0) << run.output;
        // Off a terminal: the summary only, no progress bar.
        const auto lines = juce::StringArray::fromLines (run.output.trimEnd());
        ASSERT_EQ (lines.size(), 2) << run.output;
        EXPECT_TRUE (lines[0].startsWith ("Wrote " + wav.getFullPathName() + " (") &&
                     lines[0].endsWith ("x real time)"))
            << lines[0];
        EXPECT_EQ (lines[1], "Wrote " + wav.withFileExtension ("png").getFullPathName());
        EXPECT_FALSE (run.output.containsChar ('\r')) << run.output;

        const auto wave = readWave (wav);
        ASSERT_TRUE (wave.ok);
        EXPECT_EQ (wave.sampleRate, rate);
        EXPECT_EQ (wave.audio.getNumChannels(), 2);
        EXPECT_EQ (wave.bitsPerSample, 24);

        // The run above chose no guitar, sound or preset, so its length is compared with the
        // plug-in's default state.
        const auto reported = reportedByPlugin (rate, -1);
        // Also rules out the zeros that `reportedByPlugin` returns when the load fails.
        EXPECT_GT (reported.tailSeconds, 10.0);
        EXPECT_EQ (wave.audio.getNumSamples(), expectedLength (rate, reported.tailSeconds));

        // Nothing before the first note; it starts on its own sample once the latency is removed.
        const int first = (int)std::lround (firstNoteSeconds * rate);
        // 1.0e-5 is -100 dBFS. The check stops 2 ms short of the note, 96 samples at 48 kHz, and
        // `onsetNear` searches from that same point, so an early start is caught by one check or
        // the other.
        EXPECT_LT (peakBetween (wave.audio, 0, first - (int)(0.002 * rate)), 1.0e-5f);
        const int onset = onsetNear (wave.audio, first, (int)(0.002 * rate));
        // The onset may come 2 samples early or up to 1 ms late, 48 samples at 48 kHz. The latency
        // is printed on failure because an error of about that size points to its removal.
        EXPECT_GE (onset, first - 2);
        EXPECT_LE (onset, first + (int)(0.001 * rate)) << "latency " << reported.latency;

        // Sound while the notes and the strum play, silence after the stop key.
        const int stop = (int)std::lround (stopSeconds * rate);
        EXPECT_GT (peakBetween (wave.audio, first, stop), 0.01f);
        EXPECT_GT (peakBetween (wave.audio, (int)(1.6 * rate), stop), 0.001f);
        // The 10 ms after the stop key leave room for the sound to fade. From there to the end of
        // the file, the whole tail included, the render must stay below -100 dBFS.
        EXPECT_LT (peakBetween (wave.audio, stop + (int)(0.01 * rate), wave.audio.getNumSamples()), 1.0e-5f);

        // The picture lies beside the WAV; no temporary files are left behind.
        auto picture = juce::ImageFileFormat::loadFrom (wav.withFileExtension ("png"));
        ASSERT_TRUE (picture.isValid());
        EXPECT_EQ (picture.getWidth(), 1600);
        EXPECT_EQ (picture.getHeight(), 900);
        // Three files: `piece.mid`, `out.wav` and `out.png`. The second count leaves out the
        // `ignoreHiddenFiles` flag, so a leftover temporary file with a hidden name would show up
        // there.
        EXPECT_EQ (
            folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles),
            3);
        EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 3);
    }
}

// Runs one note along two paths, a hand-written block loop that keeps the latency and
// `renderScore`, which removes it, then checks that the results are the same signal shifted by
// exactly the reported latency. Each path has its own plug-in instance, so neither starts with
// voices or effect state left by the other.
TEST (RenderLatency, RenderStartsExactlyLatencyEarlierThanThePluginsOwnOutput)
{
    // One note at sample 4800, played straight into the plug-in and through renderScore.
    const double rate = 48000.0;
    const int block = 256;
    const int noteSample = 4800;
    corvella::testing::TemporaryFolder folder;
    const auto file = folder.get().getChildFile ("one.mid");
    writePiece (file, 120.0,
                {{0.2, juce::MidiMessage::noteOn (1, 52, (juce::uint8)100)},
                 {1.0, juce::MidiMessage::noteOff (1, 52)}}); // beat 0.2 = 0.1 s = sample 4800
    MidiScore score;
    ASSERT_TRUE (MidiScore::load (file, 0.0, score).wasOk());

    std::unique_ptr<HostedInstrument> raw;
    ASSERT_TRUE (HostedInstrument::load (builtBundle(), rate, block, raw).wasOk());
    auto& plugin = raw->getInstance();
    plugin.prepareToPlay (rate, block);
    const int latency = raw->getLatencySamples();
    // With a latency of 0 both paths would line up anyway and the comparison below would prove
    // nothing about its removal.
    ASSERT_GT (latency, 0) << "the effects' oversampling delays the output";
    // 64 blocks of 256 make 16384 samples, about 0.34 s. The note-off at beat 1 = sample 24000
    // lies beyond that, so the loop needs to send only the note-on. The comparison at the end
    // reads up to sample 4800 + latency + 2047, which fits as long as the latency is at most 9536.
    juce::AudioBuffer<float> straight (2, 64 * block);
    juce::AudioBuffer<float> buffer (2, block);
    for (int pos = 0; pos < straight.getNumSamples(); pos += block)
    {
        juce::MidiBuffer midi;
        // Event positions are relative to the block. Sample 4800 falls in the block starting at
        // 4608, at offset 192.
        if (noteSample >= pos && noteSample < pos + block)
            midi.addEvent (juce::MidiMessage::noteOn (1, 52, (juce::uint8)100), noteSample - pos);
        // The buffer still holds the output of the previous block; clearing it keeps that from
        // being handed back to the plug-in as input.
        buffer.clear();
        plugin.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            straight.copyFrom (ch, pos, buffer, ch, 0, block);
    }
    plugin.releaseResources();

    std::unique_ptr<HostedInstrument> host;
    ASSERT_TRUE (HostedInstrument::load (builtBundle(), rate, block, host).wasOk());
    RenderOutcome outcome;
    ASSERT_TRUE (renderScore (*host, score, {}, 120.0, {}, outcome).wasOk());
    EXPECT_EQ (outcome.latencySamples, latency);

    const int straightOnset = onsetNear (straight, noteSample, 64);
    const int renderedOnset = onsetNear (outcome.audio, noteSample, 64);
    // `onsetNear` returns its first searched sample, here 4736, when the window is silent or sound
    // is already present. Ruling that value out makes sure a real onset was found before the two
    // are subtracted.
    ASSERT_GT (straightOnset, noteSample - 64);
    EXPECT_EQ (straightOnset - renderedOnset, latency);
    // Compares the left channel sample by sample for 2048 samples, about 43 ms from the note.
    // ASSERT stops at the first mismatch instead of reporting thousands.
    for (int i = 0; i < 2048; ++i)
        ASSERT_NEAR (outcome.audio.getSample (0, noteSample + i), straight.getSample (0, noteSample + latency + i),
                     1.0e-6f)
            << "sample " << i;
}

TEST_F (RenderEndToEnd, LatencyIsRemovedWhateverTheBlockSize)
{
    // The same render at two block sizes starts on the same sample and lasts as long.
    std::vector<int> onsets, lengths;
    for (const char* block : {"16", "1000"})
    {
        const auto wav = folder.get().getChildFile (juce::String ("b") + block + ".wav");
        const auto run = runRenderer (
            {midi.getFullPathName(), "-o", wav.getFullPathName(), "--block", block, "--no-picture", "--bits", "32"});
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto wave = readWave (wav);
        ASSERT_TRUE (wave.ok);
        EXPECT_TRUE (wave.floatingPoint);
        EXPECT_FALSE (wav.withFileExtension ("png").exists());
        // Sample 24000 is the first note, 0.5 s at 48 kHz. The command line gives no `--rate`, so
        // this relies on the renderer's default being 48 kHz.
        onsets.push_back (onsetNear (wave.audio, 24000, 96));
        lengths.push_back (wave.audio.getNumSamples());
    }
    EXPECT_EQ (onsets[0], onsets[1]);
    EXPECT_EQ (lengths[0], lengths[1]);
}

// Sets the guitar by each route in turn (option, preset file, text event in the MIDI file, factory
// sound) and judges the result by the length of the WAV alone. No case passes `--rate`, so the
// expected lengths assume 48 kHz.
TEST_F (RenderEndToEnd, SettingsReachThePlugin)
{
    // The steel guitar rings 5 s longer than the nylon one (14 s against 19 s of tail), so the
    // length of the render tells which guitar the plug-in played.
    const double rate = 48000.0;
    const auto nylon = reportedByPlugin (rate, 0);
    const auto steel = reportedByPlugin (rate, 1);
    // The method depends on this gap: 5 s is 240000 samples, so nylon and steel lengths cannot be
    // confused. If the plug-in's tails became equal, the cases below could no longer tell the
    // guitars apart.
    ASSERT_NEAR (steel.tailSeconds - nylon.tailSeconds, 5.0, 1e-6);

    // A preset file holding the steel guitar, made from the plug-in's own state.
    const auto preset = folder.get().getChildFile ("Steel Take.kcorvella");
    {
        std::unique_ptr<HostedInstrument> instrument;
        ASSERT_TRUE (HostedInstrument::load (builtBundle(), rate, 512, instrument).wasOk());
        auto doc = instrument->getStateDocument();
        ASSERT_NE (doc, nullptr);
        for (auto* p : doc->getChildWithTagNameIterator ("PARAM"))
            if (p->getStringAttribute ("id") == "mode")
                p->setAttribute ("value", 1);
        // These attributes name a sound or a user preset. Without them the steel guitar can only
        // come from the parameter values in the file.
        for (const char* identity : {"soundPreset", "userPresetName", "userPresetFile", "userPresetBaseline"})
            doc->removeAttribute (identity);
        juce::XmlElement envelope ("KalvoCorvellaStatePreset");
        envelope.setAttribute ("format", "1");
        envelope.setAttribute ("name", "Steel Take");
        // An `XmlElement` owns and deletes its children, so it is given a copy; `doc` keeps its
        // own tree.
        envelope.addChildElement (new juce::XmlElement (*doc));
        ASSERT_TRUE (preset.replaceWithText (envelope.toString()));
    }

    const auto steelPiece = folder.get().getChildFile ("steel.mid");
    auto events = smallPiece();
    // Placed at beat 0 and at the front of the list, so the change comes ahead of the first note
    // and the events stay in time order.
    events.insert (events.begin(), {0.0, juce::MidiMessage::textMetaEvent (1, "kalvo: mode=1")});
    writePiece (steelPiece, bpm, events);

    // A numeric parameter through the plug-in's own text conversion: the low E string an octave
    // down doubles the guitar's ring (steel: 19 s becomes 38 s).
    const auto detunedPiece = folder.get().getChildFile ("detuned.mid");
    // In standard tuning the low E string is MIDI note 40, so 28 is twelve semitones lower. The
    // expected tail is written as steel + 19 s, which ties this case to a steel tail of 19 s.
    auto detunedEvents = smallPiece();
    detunedEvents.insert (detunedEvents.begin(),
                          {0.0, juce::MidiMessage::textMetaEvent (1, "kalvo: mode=1 tuneLowE=28")});
    writePiece (detunedPiece, bpm, detunedEvents);

    const struct
    {
        const char* name;
        juce::StringArray args;
        // Zero or more is the exact tail expected. The negative values are markers, not times: -1
        // stores the length of this render, -2 compares with the stored one.
        double tail;
    } cases[] = {
        {"low E an octave down", {detunedPiece.getFullPathName()}, steel.tailSeconds + 19.0},
        {"default", {midi.getFullPathName()}, nylon.tailSeconds},
        {"--guitar steel", {midi.getFullPathName(), "--guitar", "steel"}, steel.tailSeconds},
        {"--preset", {midi.getFullPathName(), "--preset", preset.getFullPathName()}, steel.tailSeconds},
        {"change in the file", {steelPiece.getFullPathName()}, steel.tailSeconds},
        {"--guitar beats the file", {steelPiece.getFullPathName(), "-g", "nylon"}, nylon.tailSeconds},
        {"--sound by number", {midi.getFullPathName(), "--sound", "0"}, -1.0},
        {"--sound by name, any case", {midi.getFullPathName(), "--sound", "sTUDIO sTEEL"}, -2.0},
    };
    // Filled by the -1 case, which must therefore stay ahead of the -2 case in the table. In the
    // other order the difference would be taken from 0 and any render longer than 5 s would pass.
    int naturalNylon = 0;
    for (const auto& c : cases)
    {
        const auto wav = folder.get().getChildFile ("settings.wav");
        auto args = c.args;
        args.addArray ({"-o", wav.getFullPathName(), "--no-picture"});
        const auto run = runRenderer (args);
        ASSERT_EQ (run.exitCode, 0) << c.name << ": " << run.output;
        const auto wave = readWave (wav);
        ASSERT_TRUE (wave.ok) << c.name;
        // A sound brings effect settings of its own, so its tail is not predicted; only the gap
        // between the two sounds is checked. The 2 samples of slack allow for rounding in the two
        // lengths: 240000 - 2 = 239998.
        if (c.tail >= 0.0)
            EXPECT_EQ (wave.audio.getNumSamples(), expectedLength (rate, c.tail)) << c.name;
        else if (c.tail == -1.0)
            naturalNylon = wave.audio.getNumSamples(); // nylon with the sound's own effect tails
        else // "Studio Steel" is the steel guitar: at least 5 s longer than "Natural Nylon"
            EXPECT_GE (wave.audio.getNumSamples() - naturalNylon, (int)(5.0 * rate) - 2) << c.name;
    }
}

// Prepares one broken input for each kind of failure, then runs the renderer over a table of
// command lines. Every case has to end with the right exit code and a single prefixed message,
// with the existing output files unchanged and no new file in the folder.
TEST_F (RenderEndToEnd, BadInputFailsWithOneLineAndLeavesOutputsAlone)
{
    const auto samplesArg = fixtureSamples().getFullPathName();
    const auto out = folder.get().getChildFile ("keep.wav");
    const auto outPicture = out.withFileExtension ("png");

    // Starts with the real "MThd" tag of a Standard MIDI File but carries plain text where the
    // header length belongs, so looking at the first four bytes is not enough to reject it.
    const auto corrupt = folder.get().getChildFile ("corrupt.mid");
    corrupt.replaceWithText ("MThd this is not a MIDI file at all");
    // A well-formed file whose only event is a controller change, so it gets past parsing and
    // fails for its lack of notes.
    const auto noNotes = folder.get().getChildFile ("nonotes.mid");
    writePiece (noNotes, bpm, {{0.0, juce::MidiMessage::controllerEvent (1, 7, 100)}});
    const auto tinyPreset = folder.get().getChildFile ("tiny.kcorvella");
    tinyPreset.replaceWithText ("<a/>");
    const auto doctypePreset = folder.get().getChildFile ("doctype.kcorvella");
    doctypePreset.replaceWithText ("<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"boom\">]><KalvoCorvellaState/>");
    const auto emptySamples = folder.get().getChildFile ("empty-samples");
    emptySamples.createDirectory();
    // One guitar is written in full, while the steel folder exists but is empty. Finding both
    // folders is therefore not enough; their contents have to be checked.
    const auto halfSamples = folder.get().getChildFile ("half-samples");
    corvella::testing::writeGuitarFolder (halfSamples, 0);
    halfSamples.getChildFile ("meta-steel-guitar").createDirectory();
    const auto brokenSamples = folder.get().getChildFile ("broken-samples");
    corvella::testing::SampleFolderOptions tiny;
    tiny.seconds = 0.05;
    corvella::testing::writeSampleFolder (brokenSamples, tiny);
    auto steelFiles =
        brokenSamples.getChildFile ("meta-steel-guitar").findChildFiles (juce::File::findFiles, false, "*.wav");
    // The order of a directory listing is not guaranteed. Sorting makes the same file the victim
    // on every run, and taking the middle one puts intact files on both sides of it. The expected
    // message names this file.
    steelFiles.sort();
    const auto victim = steelFiles[steelFiles.size() / 2];
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (victim.loadFileAsData (bytes));
        // The header is left alone, so it still announces 100 bytes more than the file holds.
        bytes.setSize (bytes.getSize() - 100); // cut inside the data chunk
        ASSERT_TRUE (victim.replaceWithData (bytes.getData(), bytes.getSize()));
    }
    // Has the folder layout of a Linux VST3 bundle, so the path is found and the failure comes
    // from loading the binary. That separates this case from the missing plug-in.
    const auto fakeBundle = folder.get().getChildFile ("Fake.vst3");
    fakeBundle.getChildFile ("Contents/x86_64-linux").createDirectory();
    fakeBundle.getChildFile ("Contents/x86_64-linux/Fake.so").replaceWithText ("not a shared object");
    // Includes a note so that the file is not refused for having none; the unknown parameter is
    // the only thing wrong with it.
    const auto badChange = folder.get().getChildFile ("badchange.mid");
    writePiece (badChange, bpm,
                {{0.0, juce::MidiMessage::textMetaEvent (1, "kalvo: noSuchParameter=1")},
                 {0.0, juce::MidiMessage::noteOn (1, 52, (juce::uint8)100)}});

    const auto& o = out.getFullPathName();
    const struct
    {
        const char* name;
        juce::StringArray args;
        // In these cases 2 stands for an option value refused as invalid, and 1 for an input,
        // output, sound or plug-in that cannot be used.
        int exitCode;
        // Searched for anywhere in the output, so a case can give just the fixed part of a message
        // and leave out the path that follows.
        juce::String message;
    } cases[] = {
        {"missing MIDI file",
         {folder.get().getChildFile ("nope.mid").getFullPathName(), "-o", o},
         1,
         "MIDI file not found: "},
        {"corrupt MIDI file", {corrupt.getFullPathName(), "-o", o}, 1, "Not a readable Standard MIDI File: "},
        {"MIDI file with no notes", {noNotes.getFullPathName(), "-o", o}, 1, "The MIDI file has no notes: "},
        {"unknown sound",
         {midi.getFullPathName(), "-o", o, "--sound", "Kazoo"},
         1,
         "Unknown sound \"Kazoo\"; the factory sounds are: Natural Nylon, Studio Steel,"},
        {"sound number out of range", {midi.getFullPathName(), "-o", o, "--sound", "11"}, 1, "Unknown sound \"11\""},
        {"preset too small",
         {midi.getFullPathName(), "-o", o, "--preset", tinyPreset.getFullPathName()},
         1,
         "Cannot read the preset file, or it exceeds 256 KiB."},
        {"preset with a document type",
         {midi.getFullPathName(), "-o", o, "--preset", doctypePreset.getFullPathName()},
         1,
         "Unsupported preset document."},
        {"missing preset",
         {midi.getFullPathName(), "-o", o, "--preset", "/nonexistent/x.kcorvella"},
         1,
         "Cannot read the preset file, or it exceeds 256 KiB."},
        {"samples folder without guitars",
         {midi.getFullPathName(), "-o", o, "--samples", emptySamples.getFullPathName()},
         1,
         "Samples missing: locate the Samples folder (348 Nylon / 375 Steel)."},
        {"samples folder with one guitar",
         {midi.getFullPathName(), "-o", o, "--samples", halfSamples.getFullPathName()},
         1,
         "Samples missing: locate the Samples folder (348 Nylon / 375 Steel)."},
        {"samples folder with a truncated WAV",
         {midi.getFullPathName(), "-o", o, "--samples", brokenSamples.getFullPathName()},
         1,
         "Unreadable 24-bit WAV: " + victim.getFileName()},
        {"unwritable output",
         {midi.getFullPathName(), "-o", "/nonexistent-folder/x.wav"},
         1,
         "Cannot write the output file: /nonexistent-folder/x.wav"},
        {"output is a folder",
         {midi.getFullPathName(), "-o", folder.get().getFullPathName()},
         1,
         "Cannot write the output file: "},
        {"output over the MIDI file",
         {midi.getFullPathName(), "-o", midi.getFullPathName(), "--no-picture"},
         1,
         "The output would overwrite the MIDI file: "},
        {"plug-in missing",
         {midi.getFullPathName(), "-o", o, "--plugin", "/nonexistent.vst3"},
         1,
         "Plug-in not found: /nonexistent.vst3"},
        {"plug-in that is not one",
         {midi.getFullPathName(), "-o", o, "--plugin", fakeBundle.getFullPathName()},
         1,
         "Cannot load the plug-in"},
        {"unknown parameter in the file",
         {badChange.getFullPathName(), "-o", o},
         1,
         "The plug-in has no parameter noSuchParameter"},
        {"bad option value", {midi.getFullPathName(), "-o", o, "--rate", "12345"}, 2, "Invalid value for --rate"},
    };

    for (const auto& c : cases)
    {
        // Written anew for each case, so damage done by one case cannot carry over into the next.
        // The files are counted after this, so both are already included in `before`.
        ASSERT_TRUE (out.replaceWithText ("keep"));
        ASSERT_TRUE (outPicture.replaceWithText ("keep too"));
        const auto before = folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories);
        auto args = c.args;
        // Cases that are not about samples get the fixture set, so they fail for the reason in
        // their name and not for missing samples.
        if (!args.contains ("--samples"))
            args.addArray ({"--samples", samplesArg});
        const auto run = runRenderer (args);
        EXPECT_EQ (run.exitCode, c.exitCode) << c.name << ": " << run.output;
        EXPECT_TRUE (run.output.startsWith ("corvella-render: ")) << c.name << ": " << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << c.name << ": " << run.output;
        // The final newline is trimmed first; any newline still left means a second line was
        // printed.
        EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1) << c.name << ": one line: " << run.output;
        EXPECT_EQ (out.loadFileAsString(), "keep") << c.name;
        EXPECT_EQ (outPicture.loadFileAsString(), "keep too") << c.name;
        EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), before)
            << c.name << ": nothing half-written";
    }
}

TEST_F (RenderEndToEnd, InterruptedRenderLeavesNoOutput)
{
    // Ten minutes of notes render for a while; an interrupt mid-way must leave nothing behind.
    std::vector<PieceEvent> events;
    // 1200 beats at 120 BPM last 600 s. Each note is held for half a beat, 0.25 s, and the pitches
    // cycle through 52 to 63.
    for (int beat = 0; beat < 1200; ++beat)
    {
        events.push_back ({(double)beat, juce::MidiMessage::noteOn (1, 52 + beat % 12, (juce::uint8)90)});
        events.push_back ({beat + 0.5, juce::MidiMessage::noteOff (1, 52 + beat % 12)});
    }
    const auto longPiece = folder.get().getChildFile ("long.mid");
    writePiece (longPiece, bpm, events);
    const auto wav = folder.get().getChildFile ("long.wav");

    // The shell starts the render, interrupts it after 1.5 s and reports its exit code.
    const auto script = "\"$0\" \"$1\" -o \"$2\" & pid=$!; sleep 1.5; kill -0 $pid || exit 99; kill -INT $pid; "
                        "wait $pid; echo \"exit=$?\"";
    const auto run = runProgram ({"bash", "-c", script, rendererExecutable().getFullPathName(),
                                  longPiece.getFullPathName(), wav.getFullPathName()});
    ASSERT_EQ (run.exitCode, 0) << "the render ended before it could be interrupted: " << run.output;
    EXPECT_TRUE (run.output.contains ("corvella-render: The render was interrupted.")) << run.output;
    // A process killed by SIGINT would be reported as 130 (128 + 2). Exit code 1 shows that the
    // renderer caught the signal and ended by itself.
    EXPECT_TRUE (run.output.contains ("exit=1")) << run.output;
    EXPECT_FALSE (wav.exists());
    EXPECT_FALSE (wav.withFileExtension ("png").exists());
    // The two files are `piece.mid` from the fixture and `long.mid`.
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2) << "no temporary files";
}

TEST_F (RenderEndToEnd, HostTempoFollowsTheFileOrTheForcedTempo)
{
    // Automatic picking on quarter notes over a held chord key: the plug-in picks on the beat of
    // the tempo its host reports. The file says 120 BPM (a pick every 0.5 s); forced to 60 BPM
    // the picks come every second.
    const auto piece = folder.get().getChildFile ("arp.mid");
    writePiece (piece, bpm,
                {{0.0, juce::MidiMessage::textMetaEvent (1, "kalvo: midiMode=1 arp=1 division=0 pattern=0")},
                 {0.0, juce::MidiMessage::noteOn (1, 48, (juce::uint8)100)},
                 {4.0, juce::MidiMessage::noteOff (1, 48)}});
    const double rate = 48000.0;
    // Peak of the 80 ms that start at the given time, samples 24000 to 27840 for 0.5 s: long
    // enough to catch the attack of a pick, short enough to stay clear of the next beat at either
    // tempo.
    auto pickAt = [rate] (const juce::AudioBuffer<float>& audio, double seconds)
    { return peakBetween (audio, (int)(seconds * rate), (int)((seconds + 0.08) * rate)); };

    std::vector<Wave> waves;
    for (const auto& extra : {juce::StringArray{}, juce::StringArray{"--tempo", "60"}})
    {
        const auto wav = folder.get().getChildFile ("arp.wav");
        auto args = juce::StringArray{piece.getFullPathName(), "-o", wav.getFullPathName(), "--no-picture"};
        args.addArray (extra);
        const auto run = runRenderer (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        // Both runs write `arp.wav`, so each result is read into memory before the next run
        // replaces it.
        waves.push_back (readWave (wav));
        ASSERT_TRUE (waves.back().ok);
    }
    // These references are taken only once both waves are stored, because a later `push_back`
    // could move the elements and leave them dangling.
    const auto& fileTempo = waves[0].audio;
    const auto& forced = waves[1].audio;
    EXPECT_GT (pickAt (fileTempo, 0.5), 0.01f);
    EXPECT_GT (pickAt (forced, 1.0), 0.01f);
    // At 60 BPM 0.5 s is half-way between two picks, so only the ringing of the first one is left
    // there. At 120 BPM a new pick falls on that moment, hence the factor of five.
    EXPECT_GT (pickAt (fileTempo, 0.5), 5.0f * pickAt (forced, 0.5)) << "no pick on the off-beat at 60 BPM";
    // The forced tempo also stretches the piece: its last event comes at 4 s instead of 2 s.
    EXPECT_EQ (forced.getNumSamples() - fileTempo.getNumSamples(), (int)(2.0 * rate));
}

// Checks `trimmedLength` on synthetic buffers of one second. The result is the last audible sample
// as a count plus 2400 samples (50 ms at 48 kHz), but never less than the end of the piece nor
// more than the buffer: 12000 gives 12001 + 2400 = 14401, while 47999 would give 50400 and is held
// at 48000. A silent render keeps just the length of the piece.
TEST (RenderTrim, EndsFiftyMillisecondsAfterTheLastAudibleSample)
{
    const double rate = 48000.0;
    juce::AudioBuffer<float> audio (2, 48000);
    const struct
    {
        const char* name;
        int loudAt; // last sample above -100 dBFS, -1 for none
        int channel;
        int minimum; // end of the piece
        int expected;
    } cases[] = {
        {"tail dies at 0.25 s", 12000, 0, 100, 12001 + 2400},
        {"right channel rings longer", 20000, 1, 100, 20001 + 2400},
        {"piece ends after the sound", 12000, 0, 30000, 30000},
        {"sound up to the end", 47999, 0, 100, 48000},
        {"silent render", -1, 0, 100, 100},
    };
    for (const auto& c : cases)
    {
        // All cases share one buffer, so the sound of the previous one has to go first.
        audio.clear();
        for (int i = 0; i <= c.loudAt; ++i)
            audio.setSample (c.channel, i, 0.5f);
        // A sample just under the 1.0e-5 threshold follows the sound and must not lengthen the
        // result. It is skipped for the silent case and where the sound already fills the buffer,
        // since index 48000 would be out of range.
        if (c.loudAt >= 0 && c.loudAt + 1 < audio.getNumSamples())
            audio.setSample (c.channel, c.loudAt + 1, 0.9e-5f); // below the threshold
        EXPECT_EQ (trimmedLength (audio, rate, c.minimum), c.expected) << c.name;
    }
}

TEST_F (RenderEndToEnd, TrimCutsOnlyTheSilentEndOfTheTail)
{
    // The untrimmed render comes first, as `waves[0]`, because it is the only one that still
    // contains the part `--trim` removes.
    std::vector<Wave> waves;
    for (bool trim : {false, true})
    {
        const auto wav = folder.get().getChildFile (trim ? "trim.wav" : "full.wav");
        auto args =
            juce::StringArray{midi.getFullPathName(), "-o", wav.getFullPathName(), "--no-picture", "--bits", "32"};
        if (trim)
            args.add ("--trim");
        const auto run = runRenderer (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        waves.push_back (readWave (wav));
        ASSERT_TRUE (waves.back().ok);
    }
    const auto& full = waves[0].audio;
    const int trimmed = waves[1].audio.getNumSamples();
    EXPECT_LT (trimmed, full.getNumSamples());
    // The stop key silences the piece at 2.5 s, so sound plus 50 ms ends before the last event at
    // 3.0 s. The file must still reach that event: 3.0 * 48000 = 144000 samples.
    EXPECT_GE (trimmed, (int)(endSeconds * 48000.0));
    // Looks in the full render at exactly the stretch missing from the trimmed one; nothing there
    // may exceed -100 dBFS.
    EXPECT_LE (peakBetween (full, trimmed, full.getNumSamples()), 1.0e-5f);
}
