/*
 * Checks how MIDI bytes become timed notes, tempo, bars, parameter changes and markers, and how
 * command-line arguments become render settings. Most score tests build a small file in memory,
 * turn it into bytes and parse those, so the reading of the file format is exercised along with
 * the timing. Expected times are worked out by hand from 480 ticks per beat and the tempos in the
 * file. Refusals are matched by their message, so rewording one in the parser means changing it
 * here too. The demo test instead runs the generator program, compares its file with the committed
 * one, and then loads the committed piece to see what it contains.
 */
#include "tests/render/RenderTestSupport.h"
#include "tools/render/MidiScore.h"
#include "tools/render/RenderOptions.h"

#include <gtest/gtest.h>

#include <set>

using namespace corvella::render;

namespace
{
// Writes a type-1 file, whose tracks play together. The test with a repeated key split over two
// tracks relies on that.
juce::MemoryBlock fileBytes (const juce::MidiFile& midi)
{
    juce::MemoryOutputStream out;
    midi.writeTo (out, 1);
    return out.getMemoryBlock();
}

// The numerator changes only the metre and never the note times, so the bar tests can share the
// tempo map of the timing test.
juce::MidiFile twoTempoFile (int numerator = 4)
{
    // 120 BPM, then 60 BPM from beat 4; notes at beats 0, 2 and 6.
    juce::MidiMessageSequence track;
    // Tempo events hold microseconds per quarter note: 500000 is half a second a beat, or 120 BPM,
    // and 1000000 is 60 BPM.
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (numerator, 4), 0);
    track.addEvent (juce::MidiMessage::tempoMetaEvent (1000000), 4 * 480);
    for (double beat : {0.0, 2.0, 6.0})
    {
        track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), beat * 480);
        // Each note lasts 240 ticks, half a beat, so the last one ends at beat 6.5.
        track.addEvent (juce::MidiMessage::noteOff (1, 60), beat * 480 + 240);
    }
    track.sort();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    return midi;
}

// Keeps the order of the score's events and does not sort, so a wrongly ordered score shows up in
// the times.
std::vector<double> noteOnTimes (const MidiScore& score)
{
    std::vector<double> times;
    for (const auto& e : score.getEvents())
        if (e.message.isNoteOn())
            times.push_back (e.seconds);
    return times;
}
} // namespace

TEST (RenderScore, TempoMapPlacesNotesAndHostTempo)
{
    const auto bytes = fileBytes (twoTempoFile());
    MidiScore score;
    // A tempo of 0.0 means none is forced, and the file's own tempo map applies.
    ASSERT_TRUE (MidiScore::parse (bytes.getData(), bytes.getSize(), "piece", 0.0, score).wasOk());
    const auto times = noteOnTimes (score);
    ASSERT_EQ (times.size(), 3u);
    EXPECT_NEAR (times[0], 0.0, 1e-9);
    // Beat 2 lies in the 120 BPM part: 2 beats of 0.5 s make 1 s.
    EXPECT_NEAR (times[1], 1.0, 1e-9);
    EXPECT_NEAR (times[2], 4.0, 1e-9); // 2 s at 120 BPM, then 2 beats at 60 BPM
    // The end is the last release, not the last note-on: 2 s for the first four beats, then 2.5
    // beats of 1 s, make 4.5 s.
    EXPECT_NEAR (score.getEndSeconds(), 4.5, 1e-9);
    EXPECT_DOUBLE_EQ (score.tempoAt (1.9), 120.0);
    // The new tempo holds from the very instant of the change, not just after it.
    EXPECT_DOUBLE_EQ (score.tempoAt (2.0), 60.0);
    // The first 2 s cover 4 beats, and the third second adds one beat at 60 BPM, which makes 5.
    EXPECT_NEAR (score.ppqAt (3.0), 5.0, 1e-9);

    // A forced tempo replaces the map for both the notes and the host tempo.
    MidiScore forced;
    ASSERT_TRUE (MidiScore::parse (bytes.getData(), bytes.getSize(), "piece", 60.0, forced).wasOk());
    const auto forcedTimes = noteOnTimes (forced);
    // At 60 BPM throughout, beat 6 falls at 6 s, where the file's own map puts it at 4 s.
    EXPECT_NEAR (forcedTimes[2], 6.0, 1e-9);
    EXPECT_DOUBLE_EQ (forced.tempoAt (5.0), 60.0);
}

TEST (RenderScore, BarsFollowMetreAndTempo)
{
    struct Case
    {
        const char* name;
        int numerator;
        std::vector<double> bars; // bar starts in seconds before 5 s
    };
    const Case cases[] = {
        {"4/4", 4, {0.0, 2.0}}, // bar 2 starts at beat 4 = 2 s, bar 3 at beat 8 = 6 s
        {"3/4", 3, {0.0, 1.5}}, // beats 0 and 3 (1.5 s); beat 6 comes at 4 s
    };
    for (const auto& c : cases)
    {
        const auto bytes = fileBytes (twoTempoFile (c.numerator));
        MidiScore score;
        ASSERT_TRUE (MidiScore::parse (bytes.getData(), bytes.getSize(), "piece", 0.0, score).wasOk()) << c.name;
        // The limit of 3.5 s lies before the third bar in both metres, at 6 s in 4/4 and at 4 s in
        // 3/4, so two starts are expected each time.
        auto bars = score.barStarts (3.5);
        ASSERT_EQ (bars.size(), c.bars.size()) << c.name;
        for (size_t i = 0; i < bars.size(); ++i)
            EXPECT_NEAR (bars[i], c.bars[i], 1e-9) << c.name << " bar " << i + 1;
    }
    // The 3/4 case's third bar: beat 6 lies 2 beats into the 60 BPM part.
    const auto bytes = fileBytes (twoTempoFile (3));
    MidiScore score;
    ASSERT_TRUE (MidiScore::parse (bytes.getData(), bytes.getSize(), "piece", 0.0, score).wasOk());
    // With the limit at 5 s the third bar is included: 2 s for four beats, then 2 beats of 1 s,
    // make 4 s. The fourth bar, at beat 9, would start at 7 s and stays out.
    const auto bars = score.barStarts (5.0);
    ASSERT_EQ (bars.size(), 3u);
    EXPECT_NEAR (bars[2], 4.0, 1e-9);
}

TEST (RenderScore, ReleaseGoesBeforeNewNoteAtTheSameInstant)
{
    // A repeated key split over two tracks: the note-off of the first note and the next
    // note-on share a tick; the new note must not be cut by the old note's release.
    juce::MidiMessageSequence first, second;
    second.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8)90), 480);
    second.addEvent (juce::MidiMessage::noteOff (1, 60), 960);
    first.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8)90), 0);
    first.addEvent (juce::MidiMessage::noteOff (1, 60), 480);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    // The track with the later note goes in first on purpose. Merging by time and then by track
    // order alone would put its note-on at tick 480 ahead of the other track's release.
    midi.addTrack (second);
    midi.addTrack (first);
    const auto bytes = fileBytes (midi);
    MidiScore score;
    ASSERT_TRUE (MidiScore::parse (bytes.getData(), bytes.getSize(), "piece", 0.0, score).wasOk());
    const auto& events = score.getEvents();
    // The expected order is on at 0 s, off and on together at 0.5 s, and off at 1 s, so the events
    // at index 1 and 2 are the pair that shares an instant.
    ASSERT_EQ (events.size(), 4u);
    EXPECT_TRUE (events[1].message.isNoteOff());
    EXPECT_TRUE (events[2].message.isNoteOn());
    EXPECT_DOUBLE_EQ (events[1].seconds, events[2].seconds);
}

TEST (RenderScore, ParameterChangesRideInTextEvents)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 52, (juce::uint8)100), 0);
    // One text event carries two settings, which must come out as two changes in the order
    // written, both at the time of the event.
    track.addEvent (juce::MidiMessage::textMetaEvent (1, "kalvo: mode=1, palm=75"), 960);
    // Type 6 is the marker event. It shares the tick with the text event, so the two kinds must be
    // told apart by type and not by position.
    track.addEvent (juce::MidiMessage::textMetaEvent (6, "Chorus"), 960); // an ordinary marker
    track.addEvent (juce::MidiMessage::noteOff (1, 52), 1920);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    const auto bytes = fileBytes (midi);
    MidiScore score;
    ASSERT_TRUE (MidiScore::parse (bytes.getData(), bytes.getSize(), "piece", 0.0, score).wasOk());
    const auto& changes = score.getParameterChanges();
    ASSERT_EQ (changes.size(), 2u);
    EXPECT_EQ (changes[0].id, "mode");
    EXPECT_DOUBLE_EQ (changes[0].value, 1.0);
    EXPECT_EQ (changes[1].id, "palm");
    EXPECT_DOUBLE_EQ (changes[1].value, 75.0);
    EXPECT_NEAR (changes[1].seconds, 1.0, 1e-9); // beat 2 at the default 120 BPM
    ASSERT_EQ (score.getMarkers().size(), 1u);   // markers name sections in the picture
    EXPECT_EQ (score.getMarkers()[0].text, "Chorus");
    EXPECT_NEAR (score.getMarkers()[0].seconds, 1.0, 1e-9);

    // In turn: a name without a value, nothing after the prefix, a value that is no number, and a
    // value without a name. Each must fail the whole parse, so a typing mistake in a piece is not
    // passed over.
    for (const char* bad : {"kalvo: mode", "kalvo:", "kalvo: mode=one", "kalvo: =1"})
    {
        juce::MidiMessageSequence t;
        // The note is needed so that the failure cannot come from the file having no notes.
        t.addEvent (juce::MidiMessage::noteOn (1, 52, (juce::uint8)100), 0);
        t.addEvent (juce::MidiMessage::textMetaEvent (1, bad), 0);
        juce::MidiFile m;
        m.setTicksPerQuarterNote (480);
        m.addTrack (t);
        const auto b = fileBytes (m);
        MidiScore s;
        const auto r = MidiScore::parse (b.getData(), b.getSize(), "piece", 0.0, s);
        EXPECT_TRUE (r.failed()) << bad;
        EXPECT_TRUE (r.getErrorMessage().startsWith ("Malformed parameter change")) << bad;
    }
}

TEST (RenderScore, DamagedAndEmptyFilesFailWithTheirReason)
{
    juce::MidiMessageSequence controllersOnly;
    // A file with events but no sounding note, which shows that the check counts real note-ons and
    // not just events.
    controllersOnly.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0);
    controllersOnly.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8)0), 10); // velocity 0 is a release
    juce::MidiFile noNotes;
    noNotes.setTicksPerQuarterNote (480);
    noNotes.addTrack (controllersOnly);
    const auto noNotesBytes = fileBytes (noNotes);
    const auto good = fileBytes (twoTempoFile());

    // Removes the end-of-track event and a little more, so the track's header promises more bytes
    // than are there.
    juce::MemoryBlock truncated (good.getData(), good.getSize() - 9);
    juce::MemoryBlock garbage (200);
    // A fixed pattern keeps the case repeatable. Its first byte is 11, so it cannot be taken for
    // the "MThd" that opens a MIDI file.
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = (char)(i * 37 + 11);
    // The header chunk of a MIDI file is 14 bytes: a 4-byte name, a 4-byte length and 6 bytes of
    // data. The copy therefore ends just before the first track.
    juce::MemoryBlock headerOnly (good.getData(), 14);

    const struct
    {
        const char* name;
        // A reference and not a copy, so the blocks above must outlive this table.
        const juce::MemoryBlock& bytes;
        const char* message;
    } cases[] = {
        {"no notes", noNotesBytes, "The MIDI file has no notes: "},
        {"cut inside the track", truncated, "Not a readable Standard MIDI File: "},
        {"not MIDI at all", garbage, "Not a readable Standard MIDI File: "},
        {"header without its tracks", headerOnly, "Not a readable Standard MIDI File: "},
    };
    for (const auto& c : cases)
    {
        MidiScore score;
        const auto r = MidiScore::parse (c.bytes.getData(), c.bytes.getSize(), "piece.mid", 0.0, score);
        ASSERT_TRUE (r.failed()) << c.name;
        // The whole message is compared, and it must end with the name handed to the parser, so
        // the user can see which file was meant.
        EXPECT_EQ (r.getErrorMessage(), juce::String (c.message) + "piece.mid") << c.name;
    }
}

TEST (RenderOptionsParsing, DefaultsAndRefusals)
{
    RenderOptions o;
    ASSERT_TRUE (parseRenderOptions ({"song.mid"}, o).wasOk());
    // With no -o given, the output takes the MIDI file's name and folder, with the extension
    // changed to wav.
    EXPECT_EQ (o.output.getFileName(), "song.wav");
    EXPECT_EQ (o.output.getParentDirectory(), o.midiFile.getParentDirectory());
    EXPECT_EQ (o.sampleRate, 48000.0);
    EXPECT_EQ (o.bitsPerSample, 24);

    // Covers --name=value, --name value and the short forms, with the MIDI file standing between
    // options. The same object is filled again, so these values must replace the ones left by the
    // first call.
    ASSERT_TRUE (parseRenderOptions ({"--rate=96000", "-g", "steel", "--mode", "chords", "--bits", "32", "-t", "92.5",
                                      "song.mid", "-o", "out/take.wav"},
                                     o)
                     .wasOk());
    EXPECT_EQ (o.sampleRate, 96000.0);
    EXPECT_EQ (o.guitar, 1);
    EXPECT_EQ (o.midiMode, 1);
    EXPECT_EQ (o.bitsPerSample, 32);
    EXPECT_DOUBLE_EQ (o.tempo, 92.5);
    EXPECT_EQ (o.output.getFileName(), "take.wav");

    // "-5" is taken as the value of --tempo although it starts with a dash, so it is refused for
    // its range. A closing -o has nothing after it and is refused for lacking a value.
    const struct
    {
        juce::StringArray args;
        const char* message;
    } refusals[] = {
        {{}, "No MIDI file given."},
        {{"a.mid", "b.mid"}, "Only one MIDI file can be rendered at a time."},
        {{"a.mid", "--rate", "22050"}, "Invalid value for --rate: \"22050\" (44100, 48000 or 96000)."},
        {{"a.mid", "--block", "8"}, "Invalid value for --block: \"8\" (16 to 8192 samples)."},
        {{"a.mid", "--tempo", "-5"}, "Invalid value for --tempo: \"-5\" (30 to 300 BPM)."},
        {{"a.mid", "--bits", "16"}, "Invalid value for --bits: \"16\" (24 or 32)."},
        {{"a.mid", "--guitar", "banjo"}, "Invalid value for --guitar: \"banjo\" (nylon or steel)."},
        {{"a.mid", "-o"}, "Option -o needs a value."},
        {{"a.mid", "--volume", "3"}, "Unknown option: --volume"},
        {{"a.mid", "-s", "Studio Steel", "-p", "x.kcorvella"}, "Choose either --sound or --preset, not both."},
    };
    for (const auto& r : refusals)
    {
        // A fresh object for each case, so nothing carries over from the refusal before it.
        RenderOptions out;
        const auto result = parseRenderOptions (r.args, out);
        ASSERT_TRUE (result.failed()) << r.args.joinIntoString (" ");
        EXPECT_EQ (result.getErrorMessage(), r.message) << r.args.joinIntoString (" ");
    }
}

TEST (RenderDemo, CommittedPieceIsItsGeneratorsOutputAndTourNeedsBothGuitarsAndModes)
{
    using namespace corvella::render::testing;
    const auto committed = sourceFolder().getChildFile ("tools/demo/demo.mid");
    const auto regenerated = juce::File::createTempFile (".mid");
    const auto run = runProgram ({CORVELLA_DEMO_MIDI_EXE, regenerated.getFullPathName()});
    ASSERT_EQ (run.exitCode, 0) << run.output;
    juce::MemoryBlock a, b;
    ASSERT_TRUE (committed.loadFileAsData (a));
    ASSERT_TRUE (regenerated.loadFileAsData (b));
    // Deleted before the comparison, so a stale demo piece does not leave the temporary file
    // behind.
    regenerated.deleteFile();
    // Comparing inside EXPECT_TRUE keeps the contents of the blocks out of the failure text, which
    // then says what to do.
    EXPECT_TRUE (a == b) << "tools/demo/demo.mid is stale: regenerate it with corvella-demo-midi";

    MidiScore score;
    ASSERT_TRUE (MidiScore::load (committed, 0.0, score).wasOk());
    EXPECT_NEAR (score.getEndSeconds(), 31.2, 0.5);
    // A set keeps a setting once however often the piece repeats it, so a count of 1 below means
    // that it occurs at least once.
    std::set<std::pair<juce::String, double>> settings;
    for (const auto& c : score.getParameterChanges())
        settings.insert ({c.id, c.value});
    for (const auto& wanted : std::vector<std::pair<juce::String, double>>{
             {"mode", 0}, {"mode", 1}, {"midiMode", 0}, {"midiMode", 1}, {"stroke", 2}, {"arp", 1}, {"legato", 1}})
        EXPECT_EQ (settings.count (wanted), 1u) << wanted.first << "=" << wanted.second;
    EXPECT_GT (settings.count ({"palm", 75}), 0u);

    std::set<int> keys;
    for (const auto& e : score.getEvents())
        if (e.message.isNoteOn())
            keys.insert (e.message.getNoteNumber());
    // These notes are looked for among the piece's ordinary note-ons, where each has to be played
    // at least once.
    for (int keySwitch : {24, 26, 28, 29})
        EXPECT_EQ (keys.count (keySwitch), 1u) << "key switch " << keySwitch;
}
