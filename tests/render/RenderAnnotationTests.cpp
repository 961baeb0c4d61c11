// The renderer's annotations read back and held against the audio it wrote.

#include "harmony/ChordLibrary.h"
#include "tests/render/RenderTestSupport.h"
#include "tools/render/Annotations.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvella::render::testing;

namespace
{
constexpr double bpm = 120.0; // one beat = 0.5 s

/** Notes on several strings, one string played again while its note fades, and a slow strum (the
    longest strum time) of the default chord. */
std::vector<PieceEvent> annotatedPiece()
{
    return {
        {0.0, juce::MidiMessage::textMetaEvent (1, "kalvo: strum=250 human=0 release=40")},
        {0.5, juce::MidiMessage::noteOn (1, 45, (juce::uint8)100)},
        {1.0, juce::MidiMessage::noteOff (1, 45)},
        {1.5, juce::MidiMessage::noteOn (1, 67, (juce::uint8)90)},
        {1.95, juce::MidiMessage::noteOff (1, 67)},
        {2.0, juce::MidiMessage::noteOn (1, 67, (juce::uint8)110)},
        {2.5, juce::MidiMessage::noteOff (1, 67)},
        {3.5, juce::MidiMessage::noteOn (1, 24, (juce::uint8)110)},
        {3.6, juce::MidiMessage::noteOff (1, 24)},
        {4.5, juce::MidiMessage::noteOn (1, 29, (juce::uint8)100)},
        {5.0, juce::MidiMessage::noteOff (1, 29)},
    };
}

/** The same notes, then the chord picked string by string (an eighth apart) instead of strummed, so that every
    onset stands out of what already sounds. */
std::vector<PieceEvent> pickedPiece()
{
    auto piece = annotatedPiece();
    piece.resize (7);
    // Dry, so that no echo of the effects passes for a note. Copied in, not moved: the framework's
    // move assignment drops a longer message's own storage without freeing it.
    const auto dry = juce::MidiMessage::textMetaEvent (1, "kalvo: strum=250 human=0 release=40 fxMix=0");
    piece[0].message = dry;
    piece.push_back ({3.5, juce::MidiMessage::noteOn (1, 28, (juce::uint8)110)});
    piece.push_back ({3.6, juce::MidiMessage::noteOff (1, 28)});
    return piece;
}

/** Onsets found in the audio alone: a peak follower (instant rise, 50 ms fall) of both channels, and an onset
    wherever it has risen to `rise` times what it was 4 ms before and stands out of silence; the onset is the
    lowest point of the 4 ms before, one per 15 ms at most. */
std::vector<double> detectOnsets (const juce::AudioBuffer<float>& audio, double rate, float rise)
{
    const int n = audio.getNumSamples();
    std::vector<float> envelope ((size_t)n);
    const auto fall = (float)std::exp (-1.0 / (0.050 * rate));
    float e = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        float x = 0.0f;
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            x = std::max (x, std::abs (audio.getSample (ch, i)));
        e = std::max (x, e * fall);
        envelope[(size_t)i] = e;
    }
    const int lag = (int)(0.004 * rate);
    constexpr float floor = 3.0e-4f; // -70 dBFS
    std::vector<double> onsets;
    for (int i = lag; i < n; ++i)
    {
        const float before = envelope[(size_t)(i - lag)];
        if (envelope[(size_t)i] > floor && envelope[(size_t)i] > rise * before)
        {
            // Back to where the rise began: the lowest point of the 4 ms before.
            int start = i;
            for (int k = i; k >= i - lag; --k)
                if (envelope[(size_t)k] < envelope[(size_t)start])
                    start = k;
            const double t = start / rate;
            if (onsets.empty() || t - onsets.back() > 0.015)
                onsets.push_back (t);
            i += lag;
        }
    }
    return onsets;
}

struct Rendered
{
    RunResult run;
    juce::var jams;
    juce::String csv;
    Wave wave;
};

Rendered renderAnnotated (const juce::TemporaryFile& folder, const std::vector<PieceEvent>& piece,
                          const juce::StringArray& extra = {})
{
    const auto& dir = folder.getFile();
    dir.createDirectory();
    const auto midi = dir.getChildFile ("piece.mid");
    writePiece (midi, bpm, piece);
    Rendered r;
    juce::StringArray args{midi.getFullPathName(),
                           "-o",
                           dir.getChildFile ("piece.wav").getFullPathName(),
                           "--annotate",
                           dir.getChildFile ("piece.jams").getFullPathName(),
                           "--annotate",
                           dir.getChildFile ("piece.csv").getFullPathName(),
                           "--no-picture",
                           "--trim"};
    args.addArray (extra);
    r.run = runRenderer (args);
    r.jams = juce::JSON::parse (dir.getChildFile ("piece.jams"));
    r.csv = dir.getChildFile ("piece.csv").loadFileAsString();
    r.wave = readWave (dir.getChildFile ("piece.wav"));
    return r;
}
} // namespace

TEST (RenderAnnotations, EveryAnnotatedOnsetIsInTheAudioAndEveryOnsetIsAnnotated)
{
    juce::TemporaryFile folder;
    const auto r = renderAnnotated (folder, pickedPiece());
    ASSERT_EQ (r.run.exitCode, 0) << r.run.output;
    ASSERT_TRUE (r.wave.ok);
    int open[6]{};
    const auto notes = readJamsNotes (r.jams, open);
    ASSERT_EQ (notes.size(), 8u);
    EXPECT_EQ (notes.back().gesture, "pick");

    // A string joining others that sound raises the envelope a little; only a new sound raises it much.
    const auto found = detectOnsets (r.wave.audio, r.wave.sampleRate, 1.15f);
    const auto loud = detectOnsets (r.wave.audio, r.wave.sampleRate, 1.6f);
    auto nearest = [] (const std::vector<double>& list, double t)
    {
        double best = 1.0e9;
        for (const double x : list)
            best = std::min (best, std::abs (x - t));
        return best;
    };
    for (const auto& n : notes)
        EXPECT_LE (nearest (found, n.onset), 0.005) << "annotated onset at " << n.onset << " s not heard";
    std::vector<double> annotated;
    for (const auto& n : notes)
        annotated.push_back (n.onset);
    for (const double t : loud)
        EXPECT_LE (nearest (annotated, t), 0.005) << "onset heard at " << t << " s is not annotated";
}

TEST (RenderAnnotations, NotesSayWhereAndHowTheyWerePlayed)
{
    juce::TemporaryFile folder;
    const auto r = renderAnnotated (folder, annotatedPiece());
    ASSERT_EQ (r.run.exitCode, 0) << r.run.output;
    int open[6]{};
    const auto notes = readJamsNotes (r.jams, open);
    ASSERT_EQ (notes.size(), 3u + 5u) << "three notes and a strum of the default chord (C, five strings)";

    for (const auto& n : notes)
    {
        EXPECT_EQ (n.midi, open[n.string] + n.fret) << "at " << n.onset;
        EXPECT_NEAR (n.value, n.midi, 0.01) << "no humanize, no bend: whole notes";
        EXPECT_GT (n.offset, n.onset);
    }

    // The single notes, in order: where they start, what they are.
    struct Expected
    {
        double onset;
        int midi;
    };
    const Expected singles[]{{0.25, 45}, {0.75, 67}, {1.0, 67}};
    for (size_t i = 0; i < std::size (singles); ++i)
    {
        EXPECT_NEAR (notes[i].onset, singles[i].onset, 1.0 / 48000.0) << i;
        EXPECT_EQ (notes[i].midi, singles[i].midi) << i;
        EXPECT_EQ (notes[i].gesture, "note") << i;
    }
    // The G played again on the string that still fades out chokes it there.
    EXPECT_EQ (notes[1].string, notes[2].string);
    EXPECT_EQ (notes[1].end, "choked");
    EXPECT_NEAR (notes[1].offset, notes[2].onset, 1.0e-9);
    // A released note ends with its release (40 ms), long before its recording would.
    EXPECT_EQ (notes[0].end, "faded");
    EXPECT_NEAR (notes[0].offset, 0.5 + 0.040, 0.006);

    // The strum goes down the strings one after the other, numbered in its order.
    for (int i = 0; i < 5; ++i)
    {
        const auto& n = notes[3 + (size_t)i];
        EXPECT_EQ (n.gesture, "strum down");
        EXPECT_EQ (n.index, i);
        EXPECT_EQ (n.string, i + 1);
        if (i > 0)
        {
            EXPECT_GT (n.onset, notes[2 + (size_t)i].onset + 0.02);
        }
    }
    // The stop key ends what still sounds.
    EXPECT_EQ (notes.back().end, "choked");
    EXPECT_NEAR (notes.back().offset, 2.25, 1.0 / 48000.0);

    // The chord and the facts of the file.
    bool chordSeen = false;
    for (const auto& a : *r.jams["annotations"].getArray())
        if (a["namespace"].toString() == "chord")
        {
            ASSERT_EQ (a["data"].size(), 1);
            EXPECT_EQ (a["data"][0]["value"].toString(), "C:maj");
            EXPECT_NEAR ((double)a["data"][0]["time"], notes[3].onset, 1.0e-9);
            EXPECT_EQ (a["sandbox"]["shapes"][0]["frets"].toString().isNotEmpty(), true);
            chordSeen = true;
        }
    EXPECT_TRUE (chordSeen);
    EXPECT_EQ (r.jams["sandbox"]["capo"].toString(), "0");
    EXPECT_EQ (r.jams["sandbox"]["guitar"].toString(), "nylon");
    EXPECT_NEAR ((double)r.jams["file_metadata"]["duration"], r.wave.audio.getNumSamples() / r.wave.sampleRate, 1.0e-6);

    // The CSV says the same, one row per note after the header.
    juce::StringArray rows;
    rows.addLines (r.csv.trim());
    rows.removeEmptyStrings();
    juce::StringArray body;
    for (const auto& row : rows)
        if (!row.startsWith ("#"))
            body.add (row);
    ASSERT_EQ (body.size(), (int)notes.size() + 1);
    EXPECT_TRUE (body[0].startsWith ("onset,offset,string,fret,midi"));
    for (size_t i = 0; i < notes.size(); ++i)
    {
        juce::StringArray cells;
        cells.addTokens (body[(int)i + 1], ",", "\"");
        EXPECT_NEAR (cells[0].getDoubleValue(), notes[i].onset, 1.0e-5) << i;
        EXPECT_EQ (cells[4].getIntValue(), notes[i].midi) << i;
    }
}

TEST (RenderAnnotations, JamsLoadsWithPythonsJsonReader)
{
    const auto python = juce::File ("/usr/bin/python3");
    if (!python.existsAsFile())
        GTEST_SKIP() << "no python3";
    juce::TemporaryFile folder;
    const auto r = renderAnnotated (folder, annotatedPiece());
    ASSERT_EQ (r.run.exitCode, 0) << r.run.output;
    const auto check =
        runProgram ({python.getFullPathName(), "-c",
                     "import json, sys\n"
                     "d = json.load(open(sys.argv[1]))\n"
                     "spaces = [a['namespace'] for a in d['annotations']]\n"
                     "assert spaces.count('note_midi') == 6 and 'chord' in spaces, spaces\n"
                     "for a in d['annotations']:\n"
                     "    for o in a['data']:\n"
                     "        assert set(o) == {'time', 'duration', 'value', 'confidence'}, o\n"
                     "        assert o['duration'] >= 0\n"
                     "print('ok', sum(len(a['data']) for a in d['annotations'] if a['namespace'] == 'note_midi'))\n",
                     folder.getFile().getChildFile ("piece.jams").getFullPathName()});
    EXPECT_EQ (check.exitCode, 0) << check.output;
    EXPECT_TRUE (check.output.contains ("ok 8")) << check.output;
}

TEST (RenderAnnotations, BadAnnotationTargetsFailBeforeAnythingIsWritten)
{
    juce::TemporaryFile folder;
    const auto& dir = folder.getFile();
    dir.createDirectory();
    const auto midi = dir.getChildFile ("piece.mid");
    writePiece (midi, bpm, annotatedPiece());
    const auto wav = dir.getChildFile ("piece.wav");
    struct Case
    {
        const char* name;
        juce::String annotation;
        int exitCode;
    };
    const Case cases[]{
        {"not an annotation file", dir.getChildFile ("piece.txt").getFullPathName(), 2},
        {"the MIDI file's own name", dir.getChildFile ("piece.mid").getFullPathName(), 2},
        {"a folder that does not exist", dir.getChildFile ("missing/piece.jams").getFullPathName(), 1},
    };
    for (const auto& c : cases)
    {
        const auto run = runRenderer (
            {midi.getFullPathName(), "-o", wav.getFullPathName(), "--no-picture", "--annotate", c.annotation});
        EXPECT_EQ (run.exitCode, c.exitCode) << c.name << ": " << run.output;
        EXPECT_FALSE (wav.exists()) << c.name;
    }
}

TEST (RenderAnnotations, StringChannelsPlayTheStringTheirChannelNames)
{
    struct Case
    {
        const char* name;
        juce::StringArray options;
        int firstString; // the string channel 1 plays
    };
    const Case cases[]{{"low E first", {"--string-channels"}, 0},
                       {"high E first from channel 3", {"--string-channels", "3", "--high-string-first"}, 5}};
    for (const auto& c : cases)
    {
        const int base = c.options.size() > 1 ? c.options[1].getIntValue() : 1;
        const bool reversed = c.firstString == 5;
        auto stringOf = [&] (int offset) { return reversed ? 5 - offset : offset; };
        auto channel = [&] (int string) { return base + (reversed ? 5 - string : string); };
        const int open[6]{40, 45, 50, 55, 59, 64};

        std::vector<PieceEvent> piece{{0.0, juce::MidiMessage::textMetaEvent (1, "kalvo: human=0 fxMix=0")}};
        // Bend range 12 on the A string's channel, bent half way up (+6 semitones) before its note. (A VST3 host
        // hands controllers over as parameter changes, which keep no order within one sample: one per tick here.)
        const int a = channel (1);
        piece.push_back ({0.1, juce::MidiMessage::controllerEvent (a, 101, 0)});
        piece.push_back ({0.15, juce::MidiMessage::controllerEvent (a, 100, 0)});
        piece.push_back ({0.2, juce::MidiMessage::controllerEvent (a, 6, 12)});
        piece.push_back ({0.25, juce::MidiMessage::pitchWheel (a, 8192 + 4096)});
        // Key 45 on the low E (fret 5) and the A (open): the same pitch on two strings at once.
        piece.push_back ({0.5, juce::MidiMessage::noteOn (channel (0), 45, (juce::uint8)100)});
        piece.push_back ({0.5, juce::MidiMessage::noteOn (a, 45, (juce::uint8)100)});
        // Key 30 is below the D string: it sounds at the nearest octave that fits (fret 4).
        piece.push_back ({1.0, juce::MidiMessage::noteOn (channel (2), 30, (juce::uint8)100)});
        // A new note on the low E chokes the one before.
        piece.push_back ({0.9, juce::MidiMessage::noteOn (channel (0), 47, (juce::uint8)100)});
        piece.push_back ({2.5, juce::MidiMessage::allNotesOff (1)});

        juce::TemporaryFile folder;
        const auto r = renderAnnotated (folder, piece, c.options);
        ASSERT_EQ (r.run.exitCode, 0) << c.name << ": " << r.run.output;
        int opens[6]{};
        const auto notes = readJamsNotes (r.jams, opens);
        ASSERT_EQ (notes.size(), 4u) << c.name;
        EXPECT_EQ (stringOf (channel (0) - base), 0);

        struct Expected
        {
            double onset;
            int string, fret, midi;
        };
        const Expected expected[]{{0.25, 0, 5, 45}, {0.25, 1, 0, 45}, {0.5, 2, 4, 54}, {0.45, 0, 7, 47}};
        for (const auto& e : expected)
        {
            const auto it = std::find_if (notes.begin(), notes.end(),
                                          [&] (const JamsNote& n)
                                          { return std::abs (n.onset - e.onset) < 1.0e-6 && n.string == e.string; });
            ASSERT_NE (it, notes.end()) << c.name << ": string " << e.string << " at " << e.onset;
            EXPECT_EQ (it->fret, e.fret) << c.name;
            EXPECT_EQ (it->midi, e.midi) << c.name;
            EXPECT_EQ (it->midi, open[e.string] + e.fret) << c.name;
            // Only the bent string carries the bend.
            EXPECT_NEAR (it->value - it->midi, e.string == 1 ? 6.0 : 0.0, 0.01) << c.name << " string " << e.string;
        }
        const auto first = std::find_if (notes.begin(), notes.end(), [] (const JamsNote& n) { return n.string == 0; });
        EXPECT_EQ (first->end, "choked") << c.name;
        EXPECT_NEAR (first->offset, 0.45, 1.0e-6) << c.name;
    }
}

TEST (RenderAnnotations, StringChannelPieceWithANoteElsewhereFailsAndWritesNothing)
{
    std::vector<PieceEvent> piece{{0.0, juce::MidiMessage::noteOn (1, 45, (juce::uint8)100)},
                                  {1.0, juce::MidiMessage::noteOn (3, 57, (juce::uint8)100)},
                                  {2.0, juce::MidiMessage::noteOn (9, 60, (juce::uint8)100)},
                                  {3.0, juce::MidiMessage::allNotesOff (1)}};
    juce::TemporaryFile folder;
    const auto r = renderAnnotated (folder, piece, {"--string-channels"});
    EXPECT_EQ (r.run.exitCode, 1) << r.run.output;
    EXPECT_TRUE (r.run.output.contains ("1 note lies outside the string channels 1-6: channel 9 at 1.000 s"))
        << r.run.output;
    for (const auto* name : {"piece.wav", "piece.jams", "piece.csv", "piece.png"})
        EXPECT_FALSE (folder.getFile().getChildFile (name).exists()) << name;

    // The same piece without string channels plays every note.
    juce::TemporaryFile plain;
    const auto played = renderAnnotated (plain, piece);
    EXPECT_EQ (played.run.exitCode, 0) << played.run.output;
}

TEST (RenderAnnotations, MpeMemberNotesBendAlone)
{
    // In Chord keys mode, with a lower zone: each member note is one note on one string. The note on channel 2 is
    // bent an eighth of the way up (6 of 48 semitones) before it starts, the one on channel 3 is not; later the
    // master channel bends the zone an eighth of its 2 semitones before a note on channel 4.
    struct Case
    {
        const char* name;
        juce::StringArray options;
        bool configurationInPiece; // the piece sends the MPE Configuration Message itself
    };
    const Case cases[]{
        {"zone from --mpe", {"--mpe", "-m", "chords"}, false},
        {"zone from the piece's configuration message", {"-m", "chords"}, true},
        {"an upper zone of four leaves channels 1-11 as they are", {"--mpe=upper:4", "-m", "notes"}, false}};
    for (const auto& c : cases)
    {
        const bool upper = juce::String (c.options[0]).startsWith ("--mpe=upper");
        std::vector<PieceEvent> piece{{0.0, juce::MidiMessage::textMetaEvent (1, "kalvo: human=0 fxMix=0")}};
        if (c.configurationInPiece)
        {
            // One controller per tick: a VST3 host keeps no order among controllers at one sample.
            piece.push_back ({0.05, juce::MidiMessage::controllerEvent (1, 101, 0)});
            piece.push_back ({0.1, juce::MidiMessage::controllerEvent (1, 100, 6)});
            piece.push_back ({0.15, juce::MidiMessage::controllerEvent (1, 6, 15)});
        }
        piece.push_back ({0.25, juce::MidiMessage::pitchWheel (2, 8192 + 1024)});
        piece.push_back ({0.5, juce::MidiMessage::noteOn (2, 52, (juce::uint8)100)});
        piece.push_back ({0.5, juce::MidiMessage::noteOn (3, 59, (juce::uint8)100)});
        piece.push_back ({1.5, juce::MidiMessage::pitchWheel (1, 8192 + 1024)});
        piece.push_back ({2.0, juce::MidiMessage::noteOn (4, 64, (juce::uint8)100)});
        piece.push_back ({3.0, juce::MidiMessage::allNotesOff (1)});

        juce::TemporaryFile folder;
        const auto r = renderAnnotated (folder, piece, c.options);
        ASSERT_EQ (r.run.exitCode, 0) << c.name << ": " << r.run.output;
        int opens[6]{};
        const auto notes = readJamsNotes (r.jams, opens);
        ASSERT_EQ (notes.size(), 3u) << c.name << ": one string for each note";

        struct Expected
        {
            int midi;
            double semitones; // above the note
        };
        // Outside a zone the channels bend 2 semitones at full bend: an eighth is a quarter semitone.
        const Expected expected[]{{52, upper ? 0.25 : 6.0}, {59, 0.0}, {64, upper ? 0.0 : 0.25}};
        for (const auto& e : expected)
        {
            const auto it =
                std::find_if (notes.begin(), notes.end(), [&] (const JamsNote& n) { return n.midi == e.midi; });
            ASSERT_NE (it, notes.end()) << c.name << ": note " << e.midi;
            EXPECT_NEAR (it->value - it->midi, e.semitones, 0.01) << c.name << ": note " << e.midi;
            EXPECT_EQ (it->midi, opens[it->string] + it->fret) << c.name;
        }
    }
}

TEST (RenderAnnotations, TheMidiInputLayoutIsRecordedInBothFiles)
{
    struct Case
    {
        const char* name;
        juce::StringArray options;
        const char* layout;
        int channelOfLowE; // 0: no string channels
        int zoneMaster;    // 0: no zone
    };
    const Case cases[]{
        {"every channel", {}, "every channel", 0, 0},
        {"string channels from 3, high E first",
         {"--string-channels", "3", "--high-string-first"},
         "string channels",
         8,
         0},
        {"an upper zone of four", {"--mpe=upper:4"}, "MPE zone", 0, 16},
    };
    for (const auto& c : cases)
    {
        // A bend range of 12 set by the piece (at 0.1 s) on the channel of the A string, or channel 2, then one note
        // there.
        const int channel = c.channelOfLowE == 0 ? 2 : c.channelOfLowE - 1;
        const std::vector<PieceEvent> piece{
            {0.0, juce::MidiMessage::textMetaEvent (1, "kalvo: human=0 fxMix=0")},
            {0.1, juce::MidiMessage::controllerEvent (channel, 101, 0)},
            {0.15, juce::MidiMessage::controllerEvent (channel, 100, 0)},
            {0.2, juce::MidiMessage::controllerEvent (channel, 6, 12)},
            {0.5, juce::MidiMessage::noteOn (channel, 45, (juce::uint8)100)},
            {1.5, juce::MidiMessage::allNotesOff (channel)},
        };
        juce::TemporaryFile folder;
        const auto r = renderAnnotated (folder, piece, c.options);
        ASSERT_EQ (r.run.exitCode, 0) << c.name << ": " << r.run.output;

        const auto input = r.jams["sandbox"]["midi_input"];
        EXPECT_EQ (input["layout"].toString(), c.layout) << c.name;
        EXPECT_EQ (input["string_channels"].isObject(), c.channelOfLowE != 0) << c.name;
        if (c.channelOfLowE != 0)
        {
            EXPECT_EQ ((int)input["string_channels"]["channel_of_string"][0], c.channelOfLowE) << c.name;
        }
        EXPECT_EQ (input["mpe_zone"].isObject(), c.zoneMaster != 0) << c.name;
        if (c.zoneMaster != 0)
        {
            EXPECT_EQ ((int)input["mpe_zone"]["master_channel"], c.zoneMaster) << c.name;
        }
        ASSERT_EQ (input["from_the_piece"].size(), 1) << c.name;
        EXPECT_EQ ((int)input["from_the_piece"][0]["channel"], channel) << c.name;
        EXPECT_EQ ((int)input["from_the_piece"][0]["semitones"], 12) << c.name;
        EXPECT_NEAR ((double)input["from_the_piece"][0]["time"], 0.1, 1.0e-3) << c.name;

        // The CSV's header line holds the same record.
        juce::StringArray lines;
        lines.addLines (r.csv);
        juce::String record;
        for (const auto& l : lines)
            if (l.startsWith ("# midi input: "))
                record = l.fromFirstOccurrenceOf ("# midi input: ", false, false);
        ASSERT_TRUE (record.isNotEmpty()) << c.name << ": " << r.csv;
        EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (record), true), juce::JSON::toString (input, true))
            << c.name;

        // The note says which channel it came on, in both files.
        int notesSeen = 0;
        for (const auto& a : *r.jams["annotations"].getArray())
            if (a["namespace"].toString() == "note_midi")
                for (const auto& n : *a["sandbox"]["notes"].getArray())
                {
                    EXPECT_EQ ((int)n["channel"], channel) << c.name;
                    ++notesSeen;
                }
        EXPECT_EQ (notesSeen, 1) << c.name;
        const int header =
            lines.indexOf ("onset,offset,string,fret,midi,cents,velocity,gesture,index,end,chord,channel");
        ASSERT_GE (header, 0) << c.name << ": " << r.csv;
        juce::StringArray cells;
        cells.addTokens (lines[header + 1], ",", "\"");
        EXPECT_EQ (cells[cells.size() - 1], juce::String (channel)) << c.name << ": " << lines[header + 1];
    }
}

namespace
{
const juce::File systemPython ("/usr/bin/python3");

/** Debian's evaluation package for music annotations, under the system's own Python. */
bool haveMirEval()
{
    return systemPython.existsAsFile() &&
           runProgram ({systemPython.getFullPathName(), "-c", "import mir_eval"}).exitCode == 0;
}

RunResult runPython (const char* script, const juce::StringArray& args)
{
    juce::StringArray command{systemPython.getFullPathName(), "-W", "ignore", "-c", script};
    command.addArray (args);
    return runProgram (command);
}

juce::File writeLines (const juce::File& file, const juce::StringArray& lines)
{
    file.replaceWithText (lines.joinIntoString ("\n") + "\n");
    return file;
}
} // namespace

TEST (RenderAnnotations, EveryChordLabelParsesInTheEvaluationGrammarAsItsTones)
{
    if (!haveMirEval())
        GTEST_SKIP() << "python3-mir-eval is not installed (scripts/setup.sh installs it)";
    // Each line: the label, the root it must name (-1 none) and the pitch classes above that root it must hold.
    juce::StringArray lines;
    auto add = [&lines] (const juce::String& label, int root, const std::vector<int>& intervals)
    {
        juce::StringArray classes;
        std::vector<bool> seen (12, false);
        for (const int i : intervals)
            seen[(size_t)(((i % 12) + 12) % 12)] = true;
        for (int pc = 0; pc < 12; ++pc)
            if (seen[(size_t)pc])
                classes.add (juce::String (pc));
        lines.add (label + "|" + juce::String (root) + "|" + classes.joinIntoString (" "));
    };
    const auto& chords = corvella::ChordLibrary::shared();
    ASSERT_GT (chords.getNumQualities(), 0);
    for (int quality = 0; quality < chords.getNumQualities(); ++quality)
        for (int root = 0; root < 12; ++root)
            add (corvella::render::chordLabel (root, quality), root, chords.qualityIntervals (quality));

    // Chords the shipped list does not hold: tones past the thirteenth, below the root, doubled, or none known.
    struct Case
    {
        int root;
        std::vector<int> intervals;
    };
    const Case made[]{{0, {0, 4, 7, 22}},     {2, {0, 4, 7, 23}},     {4, {0, 3, 7, 26}}, {5, {0, 4, 7, 33}},
                      {7, {-5, 0, 4}},        {9, {0, 4, 7, 11, 23}}, {11, {0}},          {1, {0, 12}},
                      {3, {0, 4, 7, 14, 21}}, {6, {7, 0, 4}},         {8, {0, 3, 6, 9}},  {10, {0, 2, 7, 10}}};
    for (const auto& c : made)
        add (corvella::render::chordLabel (c.root, c.intervals), c.root, c.intervals);
    add (corvella::render::chordLabel (-1, 0), -1, {});
    add (corvella::render::chordLabel (0, std::vector<int>{}), -1, {});

    juce::TemporaryFile table;
    writeLines (table.getFile(), lines);
    const auto check =
        runPython ("import sys, mir_eval\n"
                   "bad = []\n"
                   "for line in open(sys.argv[1]).read().splitlines():\n"
                   "    label, root, tones = line.split('|')\n"
                   "    want = sorted(int(t) for t in tones.split())\n"
                   "    try:\n"
                   "        got_root, bitmap, bass = mir_eval.chord.encode(label, reduce_extended_chords=True)\n"
                   "    except Exception as e:\n"
                   "        bad.append('%s: %s' % (label, e))\n"
                   "        continue\n"
                   "    got = [pc for pc in range(12) if bitmap[pc] == 1]\n"
                   "    if got_root != int(root) or got != want:\n"
                   "        bad.append('%s: root %d tones %s, not %s %s' % (label, got_root, got, root, want))\n"
                   "if not bad:\n"
                   "    labels = [line.split('|')[0] for line in open(sys.argv[1]).read().splitlines()]\n"
                   "    mir_eval.chord.validate(labels, labels)\n"
                   "print('\\n'.join(bad) if bad else 'all parse')\n",
                   {table.getFile().getFullPathName()});
    EXPECT_EQ (check.exitCode, 0) << check.output;
    EXPECT_EQ (check.output.trim(), "all parse");
}

TEST (RenderAnnotations, JamsLoadsInMirEvalAndItsNotesMatchTheAudio)
{
    if (!haveMirEval())
        GTEST_SKIP() << "python3-mir-eval is not installed (scripts/setup.sh installs it)";
    juce::TemporaryFile folder;
    const auto r = renderAnnotated (folder, pickedPiece());
    ASSERT_EQ (r.run.exitCode, 0) << r.run.output;
    ASSERT_TRUE (r.wave.ok);

    // Onsets the audio alone shows: every one a string joining others makes, and only the ones a new sound makes.
    auto listed = [] (const std::vector<double>& onsets)
    {
        juce::StringArray lines;
        for (const double t : onsets)
            lines.add (juce::String (t, 6));
        return lines;
    };
    const auto& dir = folder.getFile();
    const auto found =
        writeLines (dir.getChildFile ("found.txt"), listed (detectOnsets (r.wave.audio, r.wave.sampleRate, 1.15f)));
    const auto loud =
        writeLines (dir.getChildFile ("loud.txt"), listed (detectOnsets (r.wave.audio, r.wave.sampleRate, 1.6f)));

    const auto check = runPython (
        "import json, sys\n"
        "import numpy as np, mir_eval\n"
        "d = json.load(open(sys.argv[1]))\n"
        "def heard(path):\n"
        "    t = np.array([float(x) for x in open(path).read().split()])\n"
        "    return np.stack([t, t + 0.05], axis=1) if len(t) else np.zeros((0, 2))\n"
        "every = []\n"
        "for a in d['annotations']:\n"
        "    if a['namespace'] != 'note_midi' or not a['data']:\n"
        "        continue\n"
        "    iv = np.array([[o['time'], o['time'] + o['duration']] for o in a['data']])\n"
        "    hz = mir_eval.util.midi_to_hz(np.array([o['value'] for o in a['data']], dtype=float))\n"
        "    mir_eval.transcription.validate(iv, hz, iv, hz)\n"
        "    assert mir_eval.transcription.precision_recall_f1_overlap(iv, hz, iv, hz)[:3] == (1.0, 1.0, 1.0)\n"
        "    for o, n in zip(a['data'], a['sandbox']['notes']):\n"
        "        assert n['midi'] == a['sandbox']['open_note'] + n['fret'], (a['annotation_metadata'], n)\n"
        "        assert abs(o['value'] - n['midi']) < 0.5, (o, n)\n"
        "    every.append(iv)\n"
        "every = np.vstack(every)\n"
        "# One to one within 5 ms: each annotated onset is heard, each loud onset heard is annotated.\n"
        "p, r, f = mir_eval.transcription.onset_precision_recall_f1(every, heard(sys.argv[2]), onset_tolerance=0.005)\n"
        "assert r == 1.0, ('annotated onsets not heard', r)\n"
        "p, r, f = mir_eval.transcription.onset_precision_recall_f1(every, heard(sys.argv[3]), onset_tolerance=0.005)\n"
        "assert p == 1.0, ('onsets heard that are not annotated', p)\n"
        "chord = [a for a in d['annotations'] if a['namespace'] == 'chord'][0]\n"
        "civ = np.array([[o['time'], o['time'] + o['duration']] for o in chord['data']])\n"
        "labels = [o['value'] for o in chord['data']]\n"
        "mir_eval.util.validate_intervals(civ)\n"
        "mir_eval.chord.validate(labels, labels)\n"
        "roots, tones, basses = mir_eval.chord.encode_many(labels, True)\n"
        "names = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B']\n"
        "assert [names[x] for x in roots] == [s['root'] for s in chord['sandbox']['shapes']]\n"
        "scores = mir_eval.chord.evaluate(civ, labels, civ, labels)\n"
        "assert scores['root'] == 1.0 and scores['majmin'] == 1.0, scores\n"
        "print('ok', len(every), 'notes', ' '.join(labels))\n",
        {dir.getChildFile ("piece.jams").getFullPathName(), found.getFullPathName(), loud.getFullPathName()});
    EXPECT_EQ (check.exitCode, 0) << check.output;
    EXPECT_EQ (check.output.trim(), "ok 8 notes C:maj") << check.output;
}

TEST (RenderAnnotations, NotesThatDieAwayEndAtTheSameSampleWhateverTheBlockSize)
{
    // Full palm damping takes each note below -60 dB in under half a second; the second note is let go
    // on the way there and ends with its release, within 0.2 s of its onset. Where they end is a fact of the notes, not of how
    // many samples the host asks for at a time.
    const std::vector<PieceEvent> piece{
        {0.0, juce::MidiMessage::textMetaEvent (1, "kalvo: palm=100 human=0 release=40")},
        {0.5, juce::MidiMessage::noteOn (1, 45, (juce::uint8)100)},
        {1.0, juce::MidiMessage::noteOn (1, 64, (juce::uint8)100)},
        {1.3, juce::MidiMessage::noteOff (1, 64)},
        {3.5, juce::MidiMessage::noteOff (1, 45)},
    };
    std::vector<JamsNote> reference;
    for (const char* block : {"32", "512", "8192"})
    {
        SCOPED_TRACE (juce::String ("block ") + block);
        juce::TemporaryFile folder;
        const auto r = renderAnnotated (folder, piece, {"--block", block});
        ASSERT_EQ (r.run.exitCode, 0) << r.run.output;
        int open[6]{};
        const auto notes = readJamsNotes (r.jams, open);
        ASSERT_EQ (notes.size(), 2u);
        // The let-go note fades; the held one dies away or runs out of recording first.
        EXPECT_EQ (notes[1].end, "faded");
        EXPECT_LT (notes[1].offset - notes[1].onset, 0.2);
        EXPECT_LT (notes[0].offset - notes[0].onset, 0.45);
        if (reference.empty())
        {
            reference = notes;
            continue;
        }
        for (size_t i = 0; i < notes.size(); ++i)
        {
            EXPECT_NEAR (notes[i].onset, reference[i].onset, 0.5 / 48000.0) << i;
            EXPECT_NEAR (notes[i].offset, reference[i].offset, 0.5 / 48000.0) << i;
            EXPECT_EQ (notes[i].end, reference[i].end) << i;
        }
    }
}
