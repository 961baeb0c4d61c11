/*
 * Turns the log of the notes an instrument played during a render into annotations of the audio,
 * as JAMS (JSON) or CSV text. pairNotes() comes first: it joins onsets with their ends and sorts
 * the notes, and both writers take that list. They pass it on to chordSegments(), which relies on
 * the order, and name the chords through chordLabel(). Facts about the render, such as tuning and
 * tempo, arrive separately and are copied into the output. describeMidiInput() stands apart and
 * builds a JSON object on how MIDI channels are read, from a channel plan and a score.
 */
#include "tools/render/Annotations.h"

#include "harmony/ChordLibrary.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <map>

namespace corvella::render
{
namespace
{
// Indexed by semitones above C and spelled with sharps only. Callers check or clamp the root to 0
// ... 11 before they index.
const char* const rootNames[12]{"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

const ChordLibrary& library()
{
    // Built on the first call and shared from then on; C++ makes that first construction
    // thread-safe.
    static const ChordLibrary chords;
    return chords;
}

juce::String endName (int end)
{
    // The log carries the end as a plain number. One that matches no case reads as "faded".
    switch (static_cast<NoteEnd> (end))
    {
        case NoteEnd::choked: return "choked";
        case NoteEnd::faded: return "faded";
        case NoteEnd::finished: return "finished";
        default: return "faded";
    }
}

// The highest interval chord labels name as a degree of its own: the thirteenth.
constexpr int highestDegree = 21;

/** The degree of an interval in semitones above the root (0 ... highestDegree), as chord labels spell it. */
juce::String degreeOf (int semitones)
{
    // One entry per semitone from 0 to highestDegree, so the table and the constant change
    // together. 10 gives "b7" and 14 gives "9".
    static const char* const degrees[highestDegree + 1]{"1",  "b2", "2",   "b3", "3",   "4",  "b5", "5",
                                                        "#5", "6",  "b7",  "7",  "8",   "b9", "9",  "#9",
                                                        "10", "11", "#11", "12", "b13", "13"};
    return degrees[juce::jlimit (0, highestDegree, semitones)];
}

// Semitones at full pitch bend where nothing has set them: every channel outside an MPE zone, and a zone's
// member channels.
constexpr int standardBendRange = 2;
// Also the ceiling describeMidiInput() puts on a bend range the piece sets.
constexpr int memberBendRange = 48;
constexpr int mpeConfigurationParameter = 6; // the registered parameter of the MPE Configuration Message
// Both 7-bit halves at 127, which is MIDI's null parameter. A channel where nothing was chosen and
// one where the piece deselects on purpose are thus in the same state.
constexpr int noParameter = 0x3FFF;

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> items)
{
    // The var returned below holds a counted reference, so the object is freed with the last var
    // that shares it. Copies share it too: a property set through one shows in the others.
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : items)
        o->setProperty (key, value);
    return juce::var (o);
}

juce::String midiName (int note)
{
    // The last argument makes middle C (60) "C3", so 40 reads "E1".
    return juce::MidiMessage::getMidiNoteName (note, true, true, 3);
}

// Writes string 0 first and "x" for a negative fret: {-1, 3, 2, 0, 1, 0} gives "x 3 2 0 1 0".
juce::String shapeText (const int (&frets)[6])
{
    juce::String text;
    for (int s = 0; s < 6; ++s)
    {
        if (s > 0)
            text << " ";
        text << (frets[s] < 0 ? juce::String ("x") : juce::String (frets[s]));
    }
    return text;
}
} // namespace

const char* gestureName (NoteGesture gesture) noexcept
{
    switch (gesture)
    {
        case NoteGesture::strumDown: return "strum down";
        case NoteGesture::strumUp: return "strum up";
        case NoteGesture::pick: return "pick";
        case NoteGesture::autoPick: return "auto-pick";
        case NoteGesture::note:
        default: return "note";
    }
}

// Walks the log once in its order, so an onset has to come before its end. Times are clock /
// sampleRate, cut at duration: clock 96000 at 48000 is 2.0 s, or 1.5 s in a render of that length.
// An end whose voice has no open note is ignored. The result is sorted by onset.
std::vector<AnnotatedNote> pairNotes (const std::vector<NoteLogEntry>& log, double sampleRate, double duration)
{
    std::vector<AnnotatedNote> notes;
    // Holds indices and not pointers, because notes may reallocate as it grows.
    std::map<uint64_t, size_t> open; // voice -> its note
    for (const auto& e : log)
    {
        const double seconds = std::min (duration, static_cast<double> (e.clock) / sampleRate);
        if (e.kind == NoteLogEntry::onset)
        {
            if (seconds >= duration)
                continue; // started after the end of the audio: never heard
            AnnotatedNote n;
            n.onset = seconds;
            // Every note starts out as lasting to the end of the audio, with the matching reason
            // below. Only an end logged before that point replaces the two, so notes without one
            // need no further pass.
            n.offset = duration;
            n.string = e.string;
            n.fret = e.fret;
            n.midi = e.note;
            n.cents = e.cents;
            n.velocity = e.velocity;
            // Clamped before the cast, so a number outside 0 ... 4 in the log cannot produce an
            // enum value beyond that range.
            n.gesture = static_cast<NoteGesture> (juce::jlimit (0, 4, (int)e.gesture));
            n.index = e.index;
            n.key = e.key;
            n.channel = e.channel;
            n.end = "render end";
            n.chordRoot = e.chordRoot;
            n.chordQuality = e.chordQuality;
            n.chordVoicing = e.chordVoicing;
            // A new onset on a voice takes over its entry, so the next end on that voice goes to
            // the newer note.
            open[e.voice] = notes.size();
            notes.push_back (n);
        }
        else if (const auto it = open.find (e.voice); it != open.end())
        {
            auto& n = notes[it->second];
            // Voices still sounding when the render stops are stopped with it: they end with the audio.
            if (seconds < duration)
            {
                // Keeps the duration from going negative if an end is stamped before its onset.
                n.offset = std::max (n.onset, seconds);
                n.end = endName (e.end);
            }
            // The voice is free again: a second end without a new onset finds nothing and changes
            // nothing.
            open.erase (it);
        }
    }
    // Has to wait until the loop is done, since open refers to notes by position. Being stable, it
    // leaves notes with the same onset in log order.
    std::stable_sort (notes.begin(), notes.end(),
                      [] (const AnnotatedNote& a, const AnnotatedNote& b) { return a.onset < b.onset; });
    return notes;
}

// Groups notes sorted by onset into stretches of one chord. Root, quality and voicing all have to
// match the current segment; otherwise a new one starts. The same chord struck again extends its
// segment, even across a silence.
std::vector<ChordSegment> chordSegments (const std::vector<AnnotatedNote>& notes)
{
    std::vector<ChordSegment> segments;
    for (const auto& n : notes)
    {
        // Skipped notes do not end a segment, so a single played note between two strums of one
        // chord leaves it whole.
        if (n.chordRoot < 0 || n.gesture == NoteGesture::note)
            continue;
        const bool same = !segments.empty() && segments.back().root == n.chordRoot &&
                          segments.back().quality == n.chordQuality && segments.back().voicing == n.chordVoicing;
        if (!same)
        {
            // The new chord cuts off the old one, even if its strings ring on: a segment from 0 to
            // 3 s ends at 2 s when another chord starts there. max() keeps the end from falling
            // before the start.
            if (!segments.empty())
                segments.back().end = std::max (segments.back().start, n.onset);
            ChordSegment s;
            s.start = n.onset;
            s.end = n.offset;
            s.root = n.chordRoot;
            s.quality = n.chordQuality;
            s.voicing = n.chordVoicing;
            segments.push_back (s);
        }
        auto& s = segments.back();
        s.end = std::max (s.end, n.offset);
        // Only a slot that is still negative is filled, so the first note on a string within the
        // segment sets the fret shown.
        if (n.string >= 0 && n.string < 6 && s.frets[n.string] < 0)
            s.frets[n.string] = n.fret;
    }
    return segments;
}

juce::String chordLabel (int root, int quality)
{
    return chordLabel (root, library().qualityIntervals (quality));
}

// Takes the intervals by value because it folds, sorts and thins them out. A root outside 0 ... 11
// gives "N", the label for no chord.
juce::String chordLabel (int root, std::vector<int> intervals)
{
    if (root < 0 || root > 11)
        return "N";
    if (intervals.empty())
        return "X"; // a chord whose tones are not known
    // Below the root: the same tone above it. Past the thirteenth: an octave lower, until the label can name it.
    for (auto& i : intervals)
    {
        // % keeps the sign in C++, hence the added 12: -5 becomes 7 and -12 becomes 0.
        if (i < 0)
            i = ((i % 12) + 12) % 12;
        // 26 becomes 14 and is spelled "9"; 22 becomes 10 and is spelled "b7".
        while (i > highestDegree)
            i -= 12;
    }
    // std::unique() drops only neighbouring duplicates, so the sort has to come first. The lookup
    // below needs the ascending order as well.
    std::sort (intervals.begin(), intervals.end());
    intervals.erase (std::unique (intervals.begin(), intervals.end()), intervals.end());
    // Keys are sorted and must match exactly, octave included. {0, 4, 7, 10, 14} is "9", but with
    // the ninth as 2 the chord is not found and on C is written as "C:(2,3,5,b7)".
    static const std::map<std::vector<int>, const char*> shorthands{
        {{0, 4, 7}, "maj"},          {{0, 3, 7}, "min"},
        {{0, 3, 6}, "dim"},          {{0, 4, 8}, "aug"},
        {{0, 2, 7}, "sus2"},         {{0, 5, 7}, "sus4"},
        {{0, 4, 7, 11}, "maj7"},     {{0, 3, 7, 10}, "min7"},
        {{0, 4, 7, 10}, "7"},        {{0, 3, 6, 9}, "dim7"},
        {{0, 3, 6, 10}, "hdim7"},    {{0, 3, 7, 11}, "minmaj7"},
        {{0, 4, 7, 9}, "maj6"},      {{0, 3, 7, 9}, "min6"},
        {{0, 4, 7, 10, 14}, "9"},    {{0, 4, 7, 11, 14}, "maj9"},
        {{0, 3, 7, 10, 14}, "min9"}, {{0, 5, 7, 10}, "sus4(b7)"},
        {{0, 2, 7, 10}, "sus2(b7)"}, {{0, 7}, "5"}};
    juce::String label = rootNames[root];
    if (const auto it = shorthands.find (intervals); it != shorthands.end())
        return label + ":" + it->second;
    juce::StringArray degrees;
    // The root is already in the label's name, so 0 is left out of the list.
    for (const int i : intervals)
        if (i != 0)
            degrees.add (degreeOf (i));
    if (degrees.isEmpty())
        degrees.add ("1"); // the root alone
    return label + ":(" + degrees.joinIntoString (",") + ")";
}

juce::var describeMidiInput (const ChannelPlan& plan, const MidiScore& score)
{
    const bool strings = plan.stringBase > 0, zone = plan.mpeMembers > 0;
    // Bit 0 stands for channel 1. Channels in neither mask are listed as the ordinary ones.
    const int special = plan.stringChannelMask() | plan.zoneChannelMask();
    juce::Array<juce::var> others;
    for (int channel = 1; channel <= 16; ++channel)
        if (((special >> (channel - 1)) & 1) == 0)
            others.add (channel);

    auto input = object (
        {{"layout", strings && zone ? "string channels and MPE zone"
                    : strings       ? "string channels"
                    : zone          ? "MPE zone"
                                    : "every channel"},
         {"other_channels",
          object ({{"channels", others}, {"play", "as the MIDI mode says"}, {"bend_range", standardBendRange}})}});
    // Points into the object input owns, so the properties set below appear in the var that is
    // returned.
    auto* facts = input.getDynamicObject();
    if (strings)
    {
        // Lists the channel for each string from string 0 on, so a reader need not work it out
        // from the first channel and the order.
        juce::Array<juce::var> channelOfString;
        for (int s = 0; s < 6; ++s)
            channelOfString.add (plan.channelOfString (s));
        facts->setProperty ("string_channels",
                            object ({{"first_channel", plan.stringBase},
                                     {"last_channel", plan.stringBase + 5},
                                     {"order", plan.highStringFirst ? "high E first" : "low E first"},
                                     {"channel_of_string", channelOfString},
                                     {"bend_range", standardBendRange}}));
    }
    // A lower zone has its master on channel 1 and members upwards from 2; an upper zone has its
    // master on 16 and members downwards from 15. With 5 members that is 2 ... 6 or 15 ... 11, so
    // last_member is the smaller number in an upper zone.
    if (zone)
        facts->setProperty ("mpe_zone",
                            object ({{"zone", plan.mpeUpper ? "upper" : "lower"},
                                     {"master_channel", plan.mpeUpper ? 16 : 1},
                                     {"member_channels", plan.mpeMembers},
                                     {"first_member", plan.mpeUpper ? 15 : 2},
                                     {"last_member", plan.mpeUpper ? 16 - plan.mpeMembers : 1 + plan.mpeMembers},
                                     {"member_bend_range", memberBendRange},
                                     {"master_bend_range", standardBendRange}}));

    // The piece's own settings, as the instrument reads them: controllers 101 and 100 choose a registered
    // parameter on their channel (121 forgets it), data entry (controller 6) sets it.
    int chosen[16];
    // One choice per channel, kept from event to event. The events have to be walked in order,
    // because a data entry refers to the parameter chosen before it.
    std::fill (std::begin (chosen), std::end (chosen), noParameter);
    juce::Array<juce::var> fromPiece;
    for (const auto& event : score.getEvents())
    {
        const auto& m = event.message;
        if (!m.isController())
            continue;
        const int channel = m.getChannel(), value = m.getControllerValue();
        auto& parameter = chosen[channel - 1];
        switch (m.getControllerNumber())
        {
            // Each controller replaces its own 7 bits and keeps the other half. From the null
            // state, 101 = 0 gives 127, which matches nothing yet; 100 = 0 then gives 0, the bend
            // range, and 100 = 6 gives the MPE configuration.
            case 101: parameter = (value << 7) | (parameter & 0x7F); break;
            case 100: parameter = (parameter & 0x3F80) | value; break;
            case 121: parameter = noParameter; break;
            // Values are capped at 48 semitones and 15 member channels. An MPE configuration
            // counts only on channel 1 or 16, the two possible masters, and the channel tells
            // which zone it means.
            case 6:
                if (parameter == 0)
                    fromPiece.add (object ({{"time", event.seconds},
                                            {"channel", channel},
                                            {"message", "bend range"},
                                            {"semitones", std::min (value, memberBendRange)}}));
                else if (parameter == mpeConfigurationParameter && (channel == 1 || channel == 16))
                    fromPiece.add (object ({{"time", event.seconds},
                                            {"channel", channel},
                                            {"message", "MPE configuration"},
                                            {"zone", channel == 16 ? "upper" : "lower"},
                                            {"member_channels", std::min (value, 15)}}));
                break;
            default: break;
        }
    }
    facts->setProperty ("from_the_piece", fromPiece);
    facts->setProperty ("source", "the render's options, and the piece's own bend-range and MPE configuration "
                                  "messages as it sends them");
    return input;
}

// Builds one document with a note annotation per string, then the chords, the tempo and the facts
// about the render. The nested objects are vars, so nothing has to be freed by hand.
juce::String toJams (const std::vector<AnnotatedNote>& notes, const RenderFacts& facts)
{
    auto metadataFor = [] (const juce::String& source)
    {
        return object ({{"curator", object ({{"name", ""}, {"email", ""}})},
                        {"annotator", object ({})},
                        {"version", "1"},
                        {"corpus", ""},
                        {"annotation_tools", "corvella-render"},
                        {"annotation_rules", "every string the instrument sounded, from its own note log"},
                        {"validation", ""},
                        {"data_source", source}});
    };
    auto annotation =
        [&] (const char* space, const juce::String& source, juce::Array<juce::var> data, juce::var sandbox)
    {
        return object ({{"annotation_metadata", metadataFor (source)},
                        {"namespace", space},
                        {"data", data},
                        {"sandbox", sandbox},
                        {"time", 0.0},
                        {"duration", facts.duration}});
    };

    juce::Array<juce::var> annotations;
    // Each string gets its annotation even if it never sounded, so a reader finds all six.
    for (int s = 0; s < 6; ++s)
    {
        // The two arrays run in parallel: entry k of details describes entry k of data. A note
        // added to one has to be added to the other.
        juce::Array<juce::var> data, details;
        for (const auto& n : notes)
        {
            if (n.string != s)
                continue;
            // The value is a fractional MIDI note, so 64 at -14 cents becomes 63.86. The empty var
            // is written as null, which leaves the confidence open.
            data.add (object ({{"time", n.onset},
                               {"duration", n.offset - n.onset},
                               {"value", n.midi + n.cents / 100.0},
                               {"confidence", juce::var()}}));
            details.add (object ({{"fret", n.fret},
                                  {"midi", n.midi},
                                  {"cents", n.cents},
                                  {"velocity", n.velocity},
                                  {"gesture", gestureName (n.gesture)},
                                  {"index", n.index},
                                  {"key", n.key},
                                  {"channel", n.channel},
                                  {"end", n.end}}));
        }
        annotations.add (annotation ("note_midi", juce::String (s), data,
                                     object ({{"string", s},
                                              {"open_note", facts.openNotes[s]},
                                              {"open_name", midiName (facts.openNotes[s])},
                                              {"notes", details}})));
    }

    juce::Array<juce::var> chords, shapes;
    for (const auto& c : chordSegments (notes))
    {
        chords.add (object ({{"time", c.start},
                             {"duration", c.end - c.start},
                             {"value", chordLabel (c.root, c.quality)},
                             {"confidence", 1.0}}));
        // Parallel to chords, entry by entry. The clamp keeps the index inside rootNames.
        shapes.add (object ({{"root", rootNames[juce::jlimit (0, 11, c.root)]},
                             {"quality", library().qualityName (c.quality)},
                             {"voicing", c.voicing},
                             {"frets", shapeText (c.frets)}}));
    }
    annotations.add (annotation ("chord", "instrument", chords, object ({{"shapes", shapes}})));

    juce::Array<juce::var> tempo;
    // A single entry over the whole duration, so the tempo is stated as constant.
    tempo.add (object ({{"time", 0.0}, {"duration", facts.duration}, {"value", facts.tempo}, {"confidence", 1.0}}));
    annotations.add (annotation ("tempo", "score", tempo, object ({})));

    juce::Array<juce::var> tuning;
    for (const int n : facts.openNotes)
        tuning.add (n);
    auto sandbox = object ({{"instrument", "Kalvo Corvella"},
                            {"guitar", facts.guitar},
                            {"sound", facts.sound},
                            {"tuning", tuning},
                            {"capo", facts.capo},
                            {"sample_rate", facts.sampleRate}});
    // This and the two values below are added only when given, so their keys are absent rather
    // than null.
    if (!facts.draw.isVoid())
        sandbox.getDynamicObject()->setProperty ("vary", facts.draw);
    if (!facts.tablature.isVoid())
        sandbox.getDynamicObject()->setProperty ("tablature", facts.tablature);
    if (!facts.midiInput.isVoid())
        sandbox.getDynamicObject()->setProperty ("midi_input", facts.midiInput);

    const auto document = object ({{"annotations", annotations},
                                   {"file_metadata", object ({{"title", facts.title},
                                                              {"artist", ""},
                                                              {"release", ""},
                                                              {"duration", facts.duration},
                                                              {"identifiers", object ({})},
                                                              {"jams_version", "0.3.4"}})},
                                   {"sandbox", sandbox}});
    // Written over several lines with at most six decimals, which keeps times to the microsecond.
    return juce::JSON::toString (document, false, 6) + "\n";
}

// Writes "#" lines with the facts and the chords first, then a heading and one row per note in the
// order given. A reader has to skip the "#" lines before it takes the column names.
juce::String toCsv (const std::vector<AnnotatedNote>& notes, const RenderFacts& facts)
{
    // Quotes a field only when it holds a comma, a quote or a line break, and doubles quotes
    // inside. Chord labels need it: "C:(2,3,5,b7)" would otherwise split into four columns.
    auto quoted = [] (const juce::String& text)
    { return text.containsAnyOf (",\"\n") ? "\"" + text.replace ("\"", "\"\"") + "\"" : text; };

    juce::String out;
    juce::StringArray tuning;
    for (const int n : facts.openNotes)
        tuning.add (juce::String (n));
    // Line breaks in the title become spaces, since the rest of the title would otherwise start a
    // line without the "#".
    out << "# title: " << facts.title.replaceCharacters ("\r\n", "  ") << "\n"
        << "# duration: " << juce::String (facts.duration, 6) << "\n"
        << "# tempo: " << juce::String (facts.tempo, 3) << "\n"
        << "# guitar: " << facts.guitar << "\n"
        << "# sound: " << facts.sound << "\n"
        << "# tuning: " << tuning.joinIntoString (" ") << "\n"
        << "# capo: " << facts.capo << "\n";
    // true puts the JSON on one line, so each of these values stays within its own "#" line.
    if (!facts.draw.isVoid())
        out << "# vary: " << juce::JSON::toString (facts.draw, true) << "\n";
    if (!facts.tablature.isVoid())
        out << "# tablature: " << juce::JSON::toString (facts.tablature, true) << "\n";
    if (!facts.midiInput.isVoid())
        out << "# midi input: " << juce::JSON::toString (facts.midiInput, true) << "\n";
    for (const auto& c : chordSegments (notes))
        out << "# chord: " << juce::String (c.start, 6) << " " << juce::String (c.end, 6) << " "
            << chordLabel (c.root, c.quality) << " voicing " << c.voicing << " frets " << shapeText (c.frets) << "\n";

    out << "onset,offset,string,fret,midi,cents,velocity,gesture,index,end,chord,channel\n";
    // The chord column is empty for a note with a negative root. Notes with the plain "note"
    // gesture do show their chord here, although chordSegments() leaves them out of the chord
    // lines above.
    for (const auto& n : notes)
        out << juce::String (n.onset, 6) << "," << juce::String (n.offset, 6) << "," << n.string << "," << n.fret << ","
            << n.midi << "," << juce::String (n.cents, 2) << "," << juce::String (n.velocity, 4) << ","
            << gestureName (n.gesture) << "," << n.index << "," << n.end << ","
            << quoted (n.chordRoot >= 0 ? chordLabel (n.chordRoot, n.chordQuality) : juce::String()) << "," << n.channel
            << "\n";
    return out;
}

} // namespace corvella::render
