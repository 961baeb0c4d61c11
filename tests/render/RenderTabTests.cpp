// Tabs in: the tab importer on its own and corvella-render reading Guitar Pro and MusicXML tabs in one
// step, held against what the tabs say, and every kind of bad tab refused without leaving a file.

#include "tests/render/RenderTestSupport.h"

#include "tests/support/WavFixtures.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <set>

using namespace corvella::render::testing;

namespace
{
constexpr int standardTuning[6]{40, 45, 50, 55, 59, 64};

juce::File tabFixture (const char* name)
{
    return sourceFolder().getChildFile ("tests/render/tabs").getChildFile (name);
}

juce::File importerLauncher()
{
    return juce::File (CORVELLA_TABIMPORT_EXE);
}

/** A note the tab asks for: when, on which string (0 low E) and at which fret from the nut; soft for a
    hammer-on or pull-off. */
struct TabNote
{
    double onset;
    int string, fret;
    bool soft = false;
};

struct RenderedTab
{
    RunResult run;
    juce::var jams;
    Wave wave;
};

RenderedTab renderTab (const juce::File& folder, const juce::File& tab, const juce::StringArray& extra = {})
{
    RenderedTab r;
    const auto wav = folder.getChildFile ("tab.wav");
    const auto jams = folder.getChildFile ("tab.jams");
    juce::StringArray args{tab.getFullPathName(), "-o", wav.getFullPathName(), "--annotate", jams.getFullPathName()};
    args.addArray (extra);
    r.run = runRenderer (args);
    if (r.run.exitCode == 0)
    {
        r.jams = juce::JSON::parse (jams.loadFileAsString());
        r.wave = readWave (wav);
    }
    return r;
}

/** The notes in onset order, notes that start together from the low string up. */
std::vector<JamsNote> notesOf (const juce::var& jams, int (&open)[6])
{
    auto notes = readJamsNotes (jams, open);
    std::stable_sort (notes.begin(), notes.end(),
                      [] (const JamsNote& a, const JamsNote& b)
                      {
                          if (std::abs (a.onset - b.onset) > 0.001)
                              return a.onset < b.onset;
                          return a.string < b.string;
                      });
    return notes;
}

/** Power of one frequency over a stretch of the left channel (a Goertzel filter, Hann-windowed). */
double powerAt (const juce::AudioBuffer<float>& audio, double rate, double hz, double from, double to)
{
    const int start = (int)(from * rate);
    const int end = std::min (audio.getNumSamples(), (int)(to * rate));
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / rate;
    const double c = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (int i = start; i < end; ++i)
    {
        const double hann =
            0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (i - start) / std::max (1, end - start - 1));
        const double s = audio.getSample (0, i) * hann + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

struct TabCase
{
    const char* file;
    int capo;
    std::vector<TabNote> notes;
    std::array<int, 6> tuning{40, 45, 50, 55, 59, 64}; // the open strings, low E first
};

// The riff: 100 BPM (an eighth 0.3 s). The 7 the B string slides to is not picked again: one note.
const TabCase riff{"riff.gp",
                   0,
                   {{0.0, 1, 3},
                    {0.3, 2, 2},
                    {0.6, 3, 7},
                    {1.2, 2, 5},
                    {1.5, 2, 7, true},
                    {1.8, 2, 5, true},
                    {2.1, 0, 0},
                    {2.25, 0, 0},
                    {2.4, 4, 5},
                    {3.6, 0, 0},
                    {3.6, 1, 2},
                    {3.6, 2, 2},
                    {3.6, 3, 1}}};

// The capo study: 90 BPM (an eighth 1/3 s), capo 2; its frets count from the capo, the instrument's from the nut.
const TabCase capoStudy{"capo-study.musicxml",
                        2,
                        {{0.0, 1, 5},
                         {2.0 / 3.0, 3, 7},
                         {4.0 / 3.0, 2, 4},
                         {5.0 / 3.0, 2, 6, true},
                         {2.0, 0, 2},
                         {7.0 / 3.0, 0, 2},
                         {8.0 / 3.0, 0, 2},
                         {8.0 / 3.0, 1, 4},
                         {8.0 / 3.0, 2, 4},
                         {8.0 / 3.0, 3, 3},
                         {4.0, 5, 2}}};

// The Guitar Pro 3 riff: 100 BPM, capo 3.
const TabCase capoThree{
    "capo-three.gp3",
    3,
    {{0.0, 1, 6}, {0.6, 3, 10}, {1.2, 2, 5}, {1.5, 2, 7, true}, {1.8, 0, 3}, {1.8, 1, 5}, {1.8, 2, 5}}};

// The Guitar Pro 5 riff: 100 BPM, drop D, capo 2. The 9 the B string slides to is not picked again.
const TabCase dropD{"drop-d.gp5",
                    2,
                    {{0.0, 1, 5},
                     {0.6, 0, 2},
                     {1.2, 3, 9},
                     {1.8, 2, 4},
                     {2.1, 2, 6, true},
                     {2.4, 4, 7},
                     {3.6, 0, 2},
                     {3.6, 1, 4},
                     {3.6, 2, 4}},
                    {38, 45, 50, 55, 59, 64}};

// The Guitar Pro 4 piece: 120 BPM, open G, capo 1; the shift slide's goal is picked.
const TabCase openG{"open-g.gp4",
                    1,
                    {{0.0, 0, 1},
                     {0.0, 2, 1},
                     {0.0, 3, 1},
                     {0.5, 3, 3},
                     {0.75, 3, 1, true},
                     {1.0, 4, 4},
                     {1.5, 2, 6},
                     {2.0, 2, 8},
                     {2.5, 1, 1},
                     {3.0, 1, 1},
                     {3.5, 5, 1}},
                    {38, 43, 50, 55, 59, 62}};

// The Guitar Pro 6 riff: 90 BPM (an eighth 1/3 s), DADGAD, capo 4.
const TabCase dadgad{"dadgad.gpx",
                     4,
                     {{0.0, 0, 4},
                      {1.0 / 3.0, 0, 4},
                      {2.0 / 3.0, 3, 11},
                      {4.0 / 3.0, 2, 6},
                      {5.0 / 3.0, 2, 8, true},
                      {8.0 / 3.0, 4, 9},
                      {4.0, 0, 4},
                      {4.0, 1, 4},
                      {4.0, 2, 4}},
                     {38, 45, 50, 55, 57, 62}};
} // namespace

TEST (RenderTab, EveryNoteSoundsAtTheStringAndFretTheTabGivesIt)
{
    for (const auto* c : {&riff, &capoStudy, &capoThree, &dropD, &openG, &dadgad})
    {
        SCOPED_TRACE (c->file);
        corvella::testing::TemporaryFolder folder;
        const auto r = renderTab (folder.get(), tabFixture (c->file));
        ASSERT_EQ (r.run.exitCode, 0) << r.run.output;
        ASSERT_TRUE (r.wave.ok);
        EXPECT_GT (peakBetween (r.wave.audio, 0, r.wave.audio.getNumSamples()), 0.01f);
        EXPECT_TRUE (folder.get().getChildFile ("tab.png").existsAsFile());

        int open[6]{};
        const auto notes = notesOf (r.jams, open);
        ASSERT_EQ (notes.size(), c->notes.size()) << r.run.output;
        const double picked = notes.front().velocity;
        // Controls due before the first note may start the piece a few milliseconds early: the importer says how
        // far.
        const double lead = (double)r.jams["sandbox"]["tablature"]["lead_in_seconds"];
        EXPECT_LT (lead, 0.01);
        for (size_t i = 0; i < notes.size(); ++i)
        {
            const auto& want = c->notes[i];
            const auto& got = notes[i];
            EXPECT_NEAR (got.onset, want.onset + lead, 0.005) << "note " << i;
            EXPECT_EQ (got.string, want.string) << "note " << i << " at " << got.onset;
            EXPECT_EQ (got.fret, want.fret) << "note " << i << " at " << got.onset;
            EXPECT_EQ (got.midi, open[got.string] + got.fret) << "note " << i;
            if (want.soft)
            {
                EXPECT_LT (got.velocity, 0.75 * picked) << "a hammer-on or pull-off is a soft re-attack: note " << i;
            }
            else
            {
                EXPECT_NEAR (got.velocity, picked, 0.05 * picked) << "note " << i;
            }
        }

        const auto& sandbox = r.jams["sandbox"];
        EXPECT_EQ ((int)sandbox["capo"], c->capo);
        for (int s = 0; s < 6; ++s)
        {
            EXPECT_EQ ((int)sandbox["tuning"][s], c->tuning[(size_t)s]) << s;
            EXPECT_EQ (open[s], c->tuning[(size_t)s]) << s;
        }
        EXPECT_EQ ((int)sandbox["tablature"]["track"], 1);
        EXPECT_EQ ((int)sandbox["tablature"]["strings"], 6);
        EXPECT_EQ (r.jams["file_metadata"]["title"].toString(), c->file);
    }
}

TEST (RenderTab, ABendMovesThePitchOfItsStringOnly)
{
    // The open A string (110 Hz) and the G string at fret 7 (D4) bent a whole tone before it is picked (E4); at the
    // default block size and the largest (a host may hand a whole block's controllers over at its start).
    for (const auto* block : {"512", "8192"})
    {
        SCOPED_TRACE (block);
        corvella::testing::TemporaryFolder folder;
        const auto r = renderTab (folder.get(), tabFixture ("prebend.gp"), {"--no-picture", "--block", block});
        ASSERT_EQ (r.run.exitCode, 0) << r.run.output;
        ASSERT_TRUE (r.wave.ok);
        int open[6]{};
        const auto notes = notesOf (r.jams, open);
        ASSERT_EQ (notes.size(), 3u);
        EXPECT_EQ (notes[0].string, 1);
        EXPECT_EQ (notes[0].fret, 0);
        EXPECT_NEAR (notes[0].cents, 0.0, 1.0);
        EXPECT_EQ (notes[1].string, 3);
        EXPECT_EQ (notes[1].fret, 7);
        EXPECT_NEAR (notes[1].cents, 200.0, 2.0) << "the bend is in the note's pitch from its onset";
        // Two whole tones need a wider bend range, which the string's channel is given before its first note.
        EXPECT_EQ (notes[2].string, 4);
        EXPECT_EQ (notes[2].fret, 5);
        EXPECT_NEAR (notes[2].cents, 400.0, 2.0);
        EXPECT_NEAR (notes[2].onset - notes[1].onset, 4.0, 0.005);

        const double rate = r.wave.sampleRate;
        const double from = notes[1].onset + 0.03, to = notes[1].onset + 0.33;
        auto hz = [] (double midi) { return 440.0 * std::pow (2.0, (midi - 69.0) / 12.0); };
        const double bentG = powerAt (r.wave.audio, rate, hz (64), from, to);
        const double unbentG = powerAt (r.wave.audio, rate, hz (62), from, to);
        const double openA = powerAt (r.wave.audio, rate, hz (45), from, to);
        const double bentA = powerAt (r.wave.audio, rate, hz (47), from, to);
        EXPECT_GT (bentG, 20.0 * unbentG) << "the G string sounds a whole tone up";
        EXPECT_GT (openA, 20.0 * bentA) << "the A string is not bent with it";
    }
}

TEST (RenderTab, ASevenStringTabPlaysItsSixHighestStringsAndSaysSo)
{
    corvella::testing::TemporaryFolder folder;
    // Drawn settings leave the tab's tuning and capo alone and say so.
    const auto csv = folder.get().getChildFile ("tab.csv");
    const auto r = renderTab (folder.get(), tabFixture ("seven.gp"),
                              {"--no-picture", "--vary", "--seed", "5", "--annotate", csv.getFullPathName()});
    ASSERT_EQ (r.run.exitCode, 0) << r.run.output;
    EXPECT_TRUE (r.run.output.contains ("corvella-render: warning: ")) << r.run.output;
    EXPECT_TRUE (r.run.output.contains ("string 7 (B1, 2 notes) left out")) << r.run.output;

    int open[6]{};
    const auto notes = notesOf (r.jams, open);
    ASSERT_EQ (notes.size(), 6u);
    const int frets[6]{0, 2, 2, 0, 0, 0};
    for (int s = 0; s < 6; ++s)
    {
        EXPECT_EQ (notes[(size_t)s].string, s);
        EXPECT_EQ (notes[(size_t)s].fret, frets[s]) << s;
        EXPECT_NEAR (notes[(size_t)s].onset, 0.5 + 0.25 * s, 0.005) << "after the two notes on the dropped string";
    }
    const auto& dropped = r.jams["sandbox"]["tablature"]["dropped_strings"];
    ASSERT_EQ (dropped.size(), 1);
    EXPECT_EQ ((int)dropped[0]["string"], 7);
    EXPECT_EQ ((int)dropped[0]["notes"], 2);
    EXPECT_EQ (dropped[0]["name"].toString(), "B1");
    // The CSV carries the same facts on its "# tablature:" line.
    juce::StringArray csvLines;
    csvLines.addLines (csv.loadFileAsString());
    int tabLine = -1;
    for (int i = 0; i < csvLines.size() && tabLine < 0; ++i)
        if (csvLines[i].startsWith ("# tablature: "))
            tabLine = i;
    ASSERT_GE (tabLine, 0) << csv.loadFileAsString();
    const auto csvFacts = juce::JSON::parse (csvLines[tabLine].fromFirstOccurrenceOf (": ", false, false));
    EXPECT_EQ ((int)csvFacts["dropped_strings"][0]["string"], 7);
    EXPECT_EQ (r.jams["sandbox"]["vary"]["tuning"].toString(), "from the tab");
    EXPECT_EQ ((int)r.jams["sandbox"]["vary"]["capo"], 0);
    EXPECT_EQ ((int)r.jams["sandbox"]["capo"], 0);
    for (int s = 0; s < 6; ++s)
        EXPECT_EQ (open[s], standardTuning[s]) << s;
}

namespace
{
struct ImportedEvent
{
    double seconds;
    juce::MidiMessage message;
};

/** What the importer wrote for a fixture, by kind, in seconds; notes that start together by channel. */
struct ImportedPiece
{
    std::vector<ImportedEvent> notes, noteOffs, controllers, bends;
    juce::StringArray texts;
    std::vector<double> textTimes;
};

ImportedPiece importFixture (const char* fixture)
{
    ImportedPiece piece;
    corvella::testing::TemporaryFolder folder;
    const auto midiFile = folder.get().getChildFile ("tab.mid");
    const auto run = runProgram ({importerLauncher().getFullPathName(), tabFixture (fixture).getFullPathName(), "-o",
                                  midiFile.getFullPathName()});
    EXPECT_EQ (run.exitCode, 0) << run.output;

    juce::MidiFile midi;
    juce::FileInputStream in (midiFile);
    if (!in.openedOk() || !midi.readFrom (in))
    {
        ADD_FAILURE() << "no MIDI file from " << fixture;
        return piece;
    }
    midi.convertTimestampTicksToSeconds();
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* e : *midi.getTrack (t))
        {
            const auto& m = e->message;
            if (m.isNoteOn())
                piece.notes.push_back ({m.getTimeStamp(), m});
            else if (m.isNoteOff())
                piece.noteOffs.push_back ({m.getTimeStamp(), m});
            else if (m.isController())
                piece.controllers.push_back ({m.getTimeStamp(), m});
            else if (m.isPitchWheel())
                piece.bends.push_back ({m.getTimeStamp(), m});
            else if (m.isTextMetaEvent() && m.getTextFromTextMetaEvent().startsWith ("kalvo:"))
            {
                piece.texts.add (m.getTextFromTextMetaEvent());
                piece.textTimes.push_back (m.getTimeStamp());
            }
        }
    std::stable_sort (piece.notes.begin(), piece.notes.end(),
                      [] (const ImportedEvent& a, const ImportedEvent& b)
                      {
                          if (std::abs (a.seconds - b.seconds) > 0.001)
                              return a.seconds < b.seconds;
                          return a.message.getChannel() < b.message.getChannel();
                      });
    return piece;
}
} // namespace

TEST (TabImporter, WritesOneChannelPerStringWithTheInstrumentsOwnControls)
{
    const auto piece = importFixture ("capo-study.musicxml");
    const auto& notes = piece.notes;
    const auto& texts = piece.texts;
    const auto& textTimes = piece.textTimes;
    const auto& controllers = piece.controllers;
    const auto& bends = piece.bends;

    // Channel = string + 1 (low E on channel 1); the note = open string + capo + the tab's fret.
    struct Want
    {
        double seconds;
        int channel, note;
    };
    const Want want[]{{0.0, 2, 50},       {2.0 / 3.0, 4, 62}, {4.0 / 3.0, 3, 54}, {5.0 / 3.0, 3, 56},
                      {2.0, 1, 42},       {7.0 / 3.0, 1, 42}, {8.0 / 3.0, 1, 42}, {8.0 / 3.0, 2, 49},
                      {8.0 / 3.0, 3, 54}, {8.0 / 3.0, 4, 58}, {4.0, 6, 66}};
    ASSERT_EQ (notes.size(), std::size (want));
    for (size_t i = 0; i < notes.size(); ++i)
    {
        EXPECT_NEAR (notes[i].seconds, want[i].seconds, 0.001) << i;
        EXPECT_EQ (notes[i].message.getChannel(), want[i].channel) << i;
        EXPECT_EQ (notes[i].message.getNoteNumber(), want[i].note) << i;
    }
    EXPECT_LT (notes[3].message.getVelocity(), notes[2].message.getVelocity()) << "the hammer-on is soft";

    // Tuning and capo at the start; palm damping for the two muted notes only.
    ASSERT_GE (texts.size(), 1);
    EXPECT_EQ (texts[0], "kalvo: tuneLowE=40 tuneA=45 tuneD=50 tuneG=55 tuneB=59 tuneHighE=64 capo=2");
    EXPECT_EQ (textTimes[0], 0.0);
    const auto palmOn = texts.indexOf ("kalvo: palm=70");
    ASSERT_GE (palmOn, 0) << texts.joinIntoString (" | ");
    EXPECT_NEAR (textTimes[(size_t)palmOn], 2.0, 0.001);
    ASSERT_EQ (texts[palmOn + 1], "kalvo: palm=0");
    EXPECT_NEAR (textTimes[(size_t)palmOn + 1], 8.0 / 3.0, 0.001);

    // Let-ring holds the chord's four strings with their own sustain pedal, pressed just before the chord.
    std::set<int> held;
    for (const auto& c : controllers)
        if (c.message.getControllerNumber() == 64 && c.message.getControllerValue() >= 64)
        {
            held.insert (c.message.getChannel());
            EXPECT_LT (c.seconds, 8.0 / 3.0);
            EXPECT_GT (c.seconds, 8.0 / 3.0 - 0.02);
        }
    EXPECT_EQ (held, (std::set<int>{1, 2, 3, 4}));

    // The bend is on the G string's channel alone, rising to a whole tone (the range is 2 semitones) while the
    // note sounds, apart from its note-on.
    ASSERT_FALSE (bends.empty());
    int highest = 8192;
    for (const auto& b : bends)
    {
        EXPECT_EQ (b.message.getChannel(), 4);
        if (b.seconds < 4.0 / 3.0)
        {
            EXPECT_GT (b.seconds, 2.0 / 3.0);
            highest = std::max (highest, b.message.getPitchWheelValue());
        }
    }
    EXPECT_GT (highest, 16000);
}

namespace
{
/** What a binary tab's MIDI file must show, times in seconds from its first note: the tuning and capo line; when
    palm damping is on; the strings let ring and when their pedal goes down; the bent string, between when and when,
    and how far (semitones, on the default bend range); the slid string, its note and when its goal comes, two
    semitones up, picked again (a shift slide) or not (legato). */
struct EffectCase
{
    const char* file;
    const char* settings;
    std::vector<std::pair<double, double>> palmSpans;
    std::set<int> ringing;
    double ringAt;
    int bentChannel;
    double bendFrom, bendTo, bendSemitones;
    int slidChannel;
    double slideFrom, slideGoal;
    bool goalPicked;
};

/** The spans in which palm damping is on, from the importer's "kalvo: palm=N" lines. */
std::vector<std::pair<double, double>> palmSpansOf (const ImportedPiece& piece, double origin)
{
    std::vector<std::pair<double, double>> spans;
    bool on = false;
    for (int i = 0; i < piece.texts.size(); ++i)
        if (piece.texts[i].startsWith ("kalvo: palm="))
        {
            const bool muted = piece.texts[i].fromFirstOccurrenceOf ("=", false, false).getIntValue() > 0;
            const double at = piece.textTimes[(size_t)i] - origin;
            if (muted && !on)
                spans.push_back ({at, at});
            else if (!muted && on)
                spans.back().second = at;
            on = muted;
        }
    EXPECT_FALSE (on) << "palm damping is off at the end";
    return spans;
}
} // namespace

TEST (TabImporter, GuitarPro4To6TabsCarryTheirTuningCapoAndEffects)
{
    const EffectCase cases[]{
        // 100 BPM: a quarter is 0.6 s.
        {"drop-d.gp5",
         "kalvo: tuneLowE=38 tuneA=45 tuneD=50 tuneG=55 tuneB=59 tuneHighE=64 capo=2",
         {{0.0, 1.2}},
         {1, 2, 3},
         3.6,
         4,
         1.2,
         1.8,
         2.0,
         5,
         2.4,
         3.0,
         false},
        // 120 BPM: a quarter is 0.5 s.
        {"open-g.gp4",
         "kalvo: tuneLowE=38 tuneA=43 tuneD=50 tuneG=55 tuneB=59 tuneHighE=62 capo=1",
         {{2.5, 3.5}},
         {1, 3, 4},
         0.0,
         5,
         1.0,
         1.5,
         1.0,
         3,
         1.5,
         2.0,
         true},
        // 90 BPM: an eighth is 1/3 s.
        {"dadgad.gpx",
         "kalvo: tuneLowE=38 tuneA=45 tuneD=50 tuneG=55 tuneB=57 tuneHighE=62 capo=4",
         {{0.0, 2.0 / 3.0}},
         {1, 2, 3},
         4.0,
         4,
         2.0 / 3.0,
         4.0 / 3.0,
         2.0,
         5,
         8.0 / 3.0,
         10.0 / 3.0,
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto piece = importFixture (c.file);
        ASSERT_FALSE (piece.notes.empty());
        const double t0 = piece.notes.front().seconds;
        ASSERT_GE (piece.texts.size(), 1);
        EXPECT_EQ (piece.texts[0], c.settings);

        const auto spans = palmSpansOf (piece, t0);
        ASSERT_EQ (spans.size(), c.palmSpans.size());
        for (size_t i = 0; i < spans.size(); ++i)
        {
            EXPECT_NEAR (spans[i].first, c.palmSpans[i].first, 0.001) << i;
            EXPECT_NEAR (spans[i].second, c.palmSpans[i].second, 0.001) << i;
        }

        std::set<int> held;
        for (const auto& e : piece.controllers)
            if (e.message.getControllerNumber() == 64 && e.message.getControllerValue() >= 64)
            {
                held.insert (e.message.getChannel());
                EXPECT_LE (e.seconds - t0, c.ringAt) << "the pedal is down when the chord is picked";
                EXPECT_GT (e.seconds - t0, c.ringAt - 0.02);
            }
        EXPECT_EQ (held, c.ringing);

        // Pitch bend on the bent and the slid strings only; the bend rises within its note.
        int highest = 8192;
        for (const auto& b : piece.bends)
        {
            const int channel = b.message.getChannel();
            EXPECT_TRUE (channel == c.bentChannel || channel == c.slidChannel) << channel << " at " << b.seconds;
            const double at = b.seconds - t0;
            if (channel == c.bentChannel && at < c.bendTo)
            {
                EXPECT_GT (at, c.bendFrom) << "not before the note it bends";
                highest = std::max (highest, b.message.getPitchWheelValue());
            }
        }
        const double full = std::min (16383.0, 8192.0 + c.bendSemitones / 2.0 * 8192.0);
        EXPECT_LE (highest, full);
        EXPECT_GT (highest, 8192.0 + 0.9 * (full - 8192.0));

        // The slide: its note, then the goal two semitones up by the time it is due.
        std::vector<const ImportedEvent*> slid;
        for (const auto& n : piece.notes)
            if (n.message.getChannel() == c.slidChannel && n.seconds - t0 > c.slideFrom - 0.01 &&
                n.seconds - t0 < c.slideGoal + 0.01)
                slid.push_back (&n);
        ASSERT_EQ (slid.size(), c.goalPicked ? 2u : 1u);
        EXPECT_NEAR (slid[0]->seconds - t0, c.slideFrom, 0.001);
        if (c.goalPicked)
        {
            EXPECT_NEAR (slid[1]->seconds - t0, c.slideGoal, 0.001);
            EXPECT_EQ (slid[1]->message.getNoteNumber(), slid[0]->message.getNoteNumber() + 2);
        }
        int top = 8192, atGoal = 8192;
        for (const auto& b : piece.bends)
            if (b.message.getChannel() == c.slidChannel)
            {
                const double at = b.seconds - t0;
                // (a picked goal is brought level just before it)
                if (at > c.slideFrom && at < c.slideGoal - 0.01)
                {
                    EXPECT_GE (b.message.getPitchWheelValue(), top) << "the glide only rises, at " << at;
                    top = std::max (top, b.message.getPitchWheelValue());
                }
                if (at <= c.slideGoal + 0.001)
                    atGoal = b.message.getPitchWheelValue();
            }
        EXPECT_GT (top, 8192 + 6000) << "well over a semitone up before the goal";
        EXPECT_EQ (atGoal, c.goalPicked ? 8192 : 16383) << "a picked goal sounds level; a legato goal is the bend";
    }
}

TEST (TabImporter, ALegatoSlideGlidesToItsGoalWithoutPickingItAgain)
{
    // The riff's B string: fret 5 at 2.4 s slides to fret 7 at 3.0 s; the chord comes at 3.6 s.
    const auto piece = importFixture ("riff.gp");
    std::vector<ImportedEvent> bString, bBends;
    for (const auto& n : piece.notes)
        if (n.message.getChannel() == 5)
            bString.push_back (n);
    for (const auto& b : piece.bends)
        if (b.message.getChannel() == 5)
            bBends.push_back (b);
    ASSERT_EQ (bString.size(), 1u) << "the goal of the slide is not picked again";
    EXPECT_NEAR (bString[0].seconds, 2.4, 0.001);
    EXPECT_EQ (bString[0].message.getNoteNumber(), 64);
    ASSERT_FALSE (bBends.empty());
    int previous = 8192;
    double reachedAt = -1.0;
    for (const auto& b : bBends)
    {
        const int value = b.message.getPitchWheelValue();
        if (b.seconds <= 3.0 + 1.0e-6)
        {
            EXPECT_GE (value, previous) << "the glide only rises, at " << b.seconds;
            EXPECT_GT (b.seconds, 2.4 + 0.001) << "not before the note it bends";
            previous = value;
            if (value >= 16380 && reachedAt < 0.0)
                reachedAt = b.seconds;
        }
    }
    EXPECT_NEAR (reachedAt, 3.0, 0.01) << "a whole tone up (the bend range is 2) when the goal is due";
    EXPECT_EQ (bBends.back().message.getPitchWheelValue(), 8192) << "the string is left unbent";
    EXPECT_GT (bBends.back().seconds, 3.6);
}

TEST (TabImporter, ShiftSlidesSlidesInAndOutAndTiesOnTheirStrings)
{
    const auto piece = importFixture ("slides.gp");
    auto onChannel = [&] (const std::vector<ImportedEvent>& events, int channel)
    {
        std::vector<const ImportedEvent*> found;
        for (const auto& e : events)
            if (e.message.getChannel() == channel)
                found.push_back (&e);
        return found;
    };
    const auto gNotes = onChannel (piece.notes, 4);
    ASSERT_EQ (gNotes.size(), 2u) << "a shift slide picks its goal";
    const double t0 = gNotes[0]->seconds; // the music may start after the set-up of a wider bend range
    EXPECT_NEAR (gNotes[1]->seconds - t0, 0.5, 0.001);
    EXPECT_EQ (gNotes[1]->message.getNoteNumber(), gNotes[0]->message.getNoteNumber() + 2);

    // The shift slide glides up over the end of its first note and is back level for the second.
    int top = 8192, last = 8192;
    for (const auto* b : onChannel (piece.bends, 4))
    {
        const int v = b->message.getPitchWheelValue();
        if (b->seconds < gNotes[1]->seconds)
        {
            EXPECT_GE (b->seconds - t0, 0.25) << "the glide is at the end of the note";
            top = std::max (top, v);
            last = v;
        }
    }
    EXPECT_GT (top, 8192 + 6000);
    EXPECT_EQ (last, 8192);

    // Into the B string's note from below: it starts low and rises to its fret within a sixteenth.
    const auto bNotes = onChannel (piece.notes, 5);
    ASSERT_EQ (bNotes.size(), 1u);
    EXPECT_NEAR (bNotes[0]->seconds - t0, 1.0, 0.001);
    std::vector<std::pair<double, int>> rise;
    for (const auto* b : onChannel (piece.bends, 5))
        rise.push_back ({b->seconds - bNotes[0]->seconds, b->message.getPitchWheelValue()});
    ASSERT_GE (rise.size(), 3u);
    EXPECT_LE (rise.front().first, 0.0) << "it is low when picked";
    EXPECT_LT (rise.front().second, 8192 - 1000);
    for (size_t i = 1; i < rise.size(); ++i)
        EXPECT_GT (rise[i].second, rise[i - 1].second) << i;
    EXPECT_EQ (rise.back().second, 8192);
    EXPECT_LT (rise.back().first, 0.125);

    // Out of the D string's note downwards: it falls before the note ends at 2 s.
    const auto dNotes = onChannel (piece.notes, 3);
    ASSERT_EQ (dNotes.size(), 1u);
    int lowest = 8192;
    for (const auto* b : onChannel (piece.bends, 3))
        if (b->seconds - t0 < 2.0)
        {
            EXPECT_GT (b->seconds - t0, 1.5);
            lowest = std::min (lowest, b->message.getPitchWheelValue());
        }
    EXPECT_LT (lowest, 8192 - 2000);

    // The tied A string notes are one note from 2 s to 4 s.
    const auto aNotes = onChannel (piece.notes, 2);
    ASSERT_EQ (aNotes.size(), 1u);
    EXPECT_NEAR (aNotes[0]->seconds - t0, 2.0, 0.001);
    const auto offs = onChannel (piece.noteOffs, 2);
    ASSERT_EQ (offs.size(), 1u);
    EXPECT_NEAR (offs[0]->seconds - t0, 4.0, 0.001);
}

TEST (TabImporter, PlaysTripletFeelBrushesTremoloTrillsAndVibratoAsTheTabAsks)
{
    // 120 BPM: a beat is 0.5 s.
    const auto piece = importFixture ("feel.gp");
    std::vector<double> onChannel[7];
    for (const auto& n : piece.notes)
        onChannel[n.message.getChannel()].push_back (n.seconds);
    // Triplet feel: the A string on the beats, the D string's offbeats at 2/3 of the beat.
    ASSERT_EQ (onChannel[2].size(), 3u + 2u + 4u + 4u);
    ASSERT_EQ (onChannel[3].size(), 2u + 2u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR (onChannel[2][i], 0.5 * (double)i, 0.001) << i;
    EXPECT_NEAR (onChannel[3][0], 1.0 / 3.0, 0.001);
    EXPECT_NEAR (onChannel[3][1], 0.5 + 1.0 / 3.0, 0.001);

    // The chord brushed down at 2 s goes from the low E string up; the one brushed up at 3 s the other way;
    // each spread over a few milliseconds.
    for (const auto& [at, down] : {std::pair<double, bool>{2.0, true}, {3.0, false}})
    {
        SCOPED_TRACE (at);
        double previous = -1.0, first = 10.0, last = 0.0;
        for (int k = 0; k < 6; ++k)
        {
            const int channel = down ? 1 + k : 6 - k;
            const auto& times = onChannel[channel];
            const auto found =
                std::find_if (times.begin(), times.end(), [&] (double t) { return t >= at - 0.06 && t <= at + 0.06; });
            ASSERT_NE (found, times.end()) << "channel " << channel;
            EXPECT_GT (*found, previous) << "channel " << channel;
            previous = *found;
            first = std::min (first, *found);
            last = std::max (last, *found);
        }
        EXPECT_GT (last - first, 0.01);
        EXPECT_LT (last - first, 0.06);
    }

    // From 4 s on the A string: four picked sixteenths of fret 3 (C3), then the trill 3-5-3-5, its hammered and
    // pulled strokes soft.
    std::vector<const ImportedEvent*> last;
    for (const auto& n : piece.notes)
        if (n.message.getChannel() == 2 && n.seconds > 3.9)
            last.push_back (&n);
    ASSERT_EQ (last.size(), 8u);
    const int keys[8]{48, 48, 48, 48, 48, 50, 48, 50};
    const auto picked = last[0]->message.getVelocity();
    for (size_t i = 0; i < last.size(); ++i)
    {
        EXPECT_NEAR (last[i]->seconds, 4.0 + 0.125 * (double)i, 0.001) << i;
        EXPECT_EQ (last[i]->message.getNoteNumber(), keys[i]) << i;
        if (i < 5)
        {
            EXPECT_EQ (last[i]->message.getVelocity(), picked) << i;
        }
        else
        {
            EXPECT_LT (last[i]->message.getVelocity(), picked) << i;
        }
    }

    // Vibrato on the G string's note at 6 s is that string's mod wheel, up just before the note and down again just
    // before the next one at 7 s.
    std::vector<const ImportedEvent*> wheel;
    for (const auto& c : piece.controllers)
        if (c.message.getControllerNumber() == 1)
            wheel.push_back (&c);
    ASSERT_EQ (wheel.size(), 2u);
    for (const auto* w : wheel)
        EXPECT_EQ (w->message.getChannel(), 4);
    EXPECT_GT (wheel[0]->message.getControllerValue(), 0);
    EXPECT_GT (wheel[0]->seconds, 6.0 - 0.02);
    EXPECT_LT (wheel[0]->seconds, 6.0);
    EXPECT_EQ (wheel[1]->message.getControllerValue(), 0);
    EXPECT_GT (wheel[1]->seconds, 7.0 - 0.02);
    EXPECT_LT (wheel[1]->seconds, 7.0);
}

TEST (TabImporter, ACompressedMusicXmlFileReadsAsTheScoreItHolds)
{
    corvella::testing::TemporaryFolder folder;
    const auto compressed = folder.get().getChildFile ("study.mxl");
    {
        const juce::String container ("<?xml version=\"1.0\"?><container><rootfiles>"
                                      "<rootfile full-path=\"study.musicxml\"/></rootfiles></container>");
        juce::ZipFile::Builder zip;
        zip.addEntry (new juce::MemoryInputStream (container.toRawUTF8(), (size_t)container.length(), true), 9,
                      "META-INF/container.xml", juce::Time::getCurrentTime());
        zip.addFile (tabFixture ("capo-study.musicxml"), 9, "study.musicxml");
        juce::FileOutputStream out (compressed);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (zip.writeToStream (out, nullptr));
    }
    auto import = [&] (const juce::File& tab, const char* name)
    {
        const auto midi = folder.get().getChildFile (name);
        const auto run =
            runProgram ({importerLauncher().getFullPathName(), tab.getFullPathName(), "-o", midi.getFullPathName()});
        EXPECT_EQ (run.exitCode, 0) << run.output;
        juce::MemoryBlock bytes;
        midi.loadFileAsData (bytes);
        return bytes;
    };
    const auto fromCompressed = import (compressed, "a.mid");
    ASSERT_GT (fromCompressed.getSize(), 100u);
    EXPECT_EQ (fromCompressed, import (tabFixture ("capo-study.musicxml"), "b.mid"));
}

TEST (TabImporter, WritingTheTestTabsAgainGivesTheSameBytes)
{
    corvella::testing::TemporaryFolder folder;
    const auto run =
        runProgram ({"node", tabFixture ("make-gp-fixtures.mjs").getFullPathName(), folder.get().getFullPathName()});
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto written = folder.get().findChildFiles (juce::File::findFiles, false, "*");
    for (const auto& kept :
         tabFixture ("riff.gp").getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.gp*"))
    {
        SCOPED_TRACE (kept.getFileName().toStdString());
        const auto again = folder.get().getChildFile (kept.getFileName());
        ASSERT_TRUE (again.existsAsFile()) << run.output;
        juce::MemoryBlock before, after;
        ASSERT_TRUE (kept.loadFileAsData (before));
        ASSERT_TRUE (again.loadFileAsData (after));
        EXPECT_TRUE (before == after);
    }
    EXPECT_EQ (
        written.size(),
        tabFixture ("riff.gp").getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.gp*").size())
        << "every tab the script writes is kept";
}

TEST (TabImporter, AFailedImportLeavesNoFile)
{
    corvella::testing::TemporaryFolder folder;
    const auto tab = folder.get().getChildFile ("noise.gp5");
    juce::MemoryBlock noise (2048);
    std::mt19937 random (7);
    for (size_t i = 0; i < noise.getSize(); ++i)
        static_cast<uint8_t*> (noise.getData())[i] = (uint8_t)random();
    ASSERT_TRUE (tab.replaceWithData (noise.getData(), noise.getSize()));
    const auto out = folder.get().getChildFile ("noise.mid");
    const auto run =
        runProgram ({importerLauncher().getFullPathName(), tab.getFullPathName(), "-o", out.getFullPathName(), "--info",
                     folder.get().getChildFile ("i.json").getFullPathName()});
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_TRUE (run.output.startsWith ("corvella-tabimport: ")) << run.output;
    EXPECT_TRUE (run.output.contains ("not a Guitar Pro 3-5 file")) << run.output;
    EXPECT_EQ (
        folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
        1);
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*"), 0);
}

namespace
{
/** A bad tab: the file to write (empty name: none) or a fixture to read, the options, what the message says. */
struct BadTab
{
    const char* name;
    std::function<juce::MemoryBlock()> contents; // null: the file is a fixture or missing
    const char* fixture;
    juce::StringArray options;
    const char* message;
};

juce::MemoryBlock randomBytes (size_t size)
{
    juce::MemoryBlock block (size);
    std::mt19937 random (22);
    for (size_t i = 0; i < size; ++i)
        static_cast<uint8_t*> (block.getData())[i] = (uint8_t)random();
    return block;
}

/** The header of a Guitar Pro 3-5 file of a version, followed by a few bytes of a song. */
juce::MemoryBlock guitarProHeader (const char* version)
{
    juce::MemoryBlock block;
    const juce::String text = juce::String ("FICHIER GUITAR PRO ") + version;
    block.append ("\0", 1);
    static_cast<char*> (block.getData())[0] = (char)text.length();
    block.append (text.toRawUTF8(), (size_t)text.length());
    const juce::MemoryBlock pad ((size_t)(30 - text.length()), true);
    block.append (pad.getData(), pad.getSize());
    block.append ("\x05\0\0\0title", 9);
    return block;
}

juce::MemoryBlock firstBytes (const char* fixture, size_t count)
{
    juce::MemoryBlock all;
    tabFixture (fixture).loadFileAsData (all);
    all.setSize (std::min (count, all.getSize()));
    return all;
}
} // namespace

TEST (RenderTab, BadTabsFailClearlyAndWriteNothing)
{
    const BadTab cases[]{
        {"noise.gp5", [] { return randomBytes (4096); }, nullptr, {}, "not a Guitar Pro 3-5 file"},
        {"noise.gpx", [] { return randomBytes (4096); }, nullptr, {}, "not a Guitar Pro 6 file"},
        {"noise.gp", [] { return randomBytes (4096); }, nullptr, {}, "not a Guitar Pro 7 file"},
        {"noise.musicxml", [] { return randomBytes (4096); }, nullptr, {}, "not a MusicXML file"},
        {"empty.gp4", [] { return juce::MemoryBlock(); }, nullptr, {}, "the file is empty"},
        {"cut.gp", [] { return firstBytes ("riff.gp", 1500); }, nullptr, {}, "damaged or truncated Guitar Pro 7 file"},
        {"cut.gp5", [] { return guitarProHeader ("v5.00"); }, nullptr, {}, "damaged or truncated Guitar Pro 3-5 file"},
        {"half.gp5",
         [] { return firstBytes ("drop-d.gp5", 900); },
         nullptr,
         {},
         "damaged or truncated Guitar Pro 3-5 file"},
        {"half.gp4",
         [] { return firstBytes ("open-g.gp4", 700); },
         nullptr,
         {},
         "damaged or truncated Guitar Pro 3-5 file"},
        {"half.gpx",
         [] { return firstBytes ("dadgad.gpx", 3000); },
         nullptr,
         {},
         "damaged or truncated Guitar Pro 6 file"},
        {"cut.musicxml",
         [] { return firstBytes ("capo-study.musicxml", 3000); },
         nullptr,
         {},
         "not a readable MusicXML file"},
        {"old.gp3", [] { return guitarProHeader ("v2.21"); }, nullptr, {}, "a Guitar Pro file of version 2.21"},
        {"page.xml",
         []
         {
             const juce::String page ("<html><body>not a score</body></html>");
             return juce::MemoryBlock (page.toRawUTF8(), (size_t)page.length());
         },
         nullptr,
         {},
         "not a readable MusicXML file"},
        {"renamed.gpx", nullptr, "riff.gp", {}, "it looks like a Guitar Pro 7 file: name it .gp"},
        {"piano", nullptr, "riff.gp", {"--track", "2"}, "track 2 (Piano) has no tablature"},
        {"no such track", nullptr, "riff.gp", {"--track", "9"}, "there is no track 9"},
        {"four strings", nullptr, "bass.gp", {}, "is tabbed for 4 strings"},
        {"missing.gp5", nullptr, nullptr, {}, "Tab file not found"},
        {"high first", nullptr, "riff.gp", {"--high-string-first"}, "A tab plays on string channels 1-6"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        corvella::testing::TemporaryFolder folder;
        juce::File tab;
        if (c.fixture != nullptr)
        {
            tab = folder.get().getChildFile (
                juce::String (c.name).endsWith (".gpx") ? c.name : "tab" + tabFixture (c.fixture).getFileExtension());
            ASSERT_TRUE (tabFixture (c.fixture).copyFileTo (tab));
        }
        else
        {
            tab = folder.get().getChildFile (c.name);
            if (c.contents)
            {
                const auto bytes = c.contents();
                ASSERT_TRUE (tab.create());
                ASSERT_TRUE (bytes.getSize() == 0 || tab.replaceWithData (bytes.getData(), bytes.getSize()));
            }
        }
        const auto r = renderTab (folder.get(), tab, c.options);
        EXPECT_NE (r.run.exitCode, 0) << r.run.output;
        EXPECT_TRUE (r.run.output.startsWith ("corvella-render: ")) << r.run.output;
        EXPECT_TRUE (r.run.output.contains (c.message)) << r.run.output;
        for (const auto* made : {"tab.wav", "tab.jams", "tab.png"})
            EXPECT_FALSE (folder.get().getChildFile (made).exists()) << made;
        EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"),
                   tab.existsAsFile() ? 1 : 0)
            << "nothing but the tab is left in its folder";
    }
}
