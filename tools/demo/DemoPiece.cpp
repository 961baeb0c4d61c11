// Writes the instrument's demo piece, a Standard MIDI File of about 31 s at 100 BPM that walks
// through what the instrument does: a "Notes" melody on the nylon guitar, strummed chord keys
// on the steel guitar, palm-damped chugs cut by the stop key, picked chords, automatic picking
// with smooth chord changes, and a final ringing strum.
//
// Parameter changes ride along as "kalvo: id=value" text events, which corvella-render applies
// through the plug-in's parameters the way a host plays automation.
//
// Usage: corvella-demo-midi <output.mid>

#include <juce_audio_basics/juce_audio_basics.h>

#include <iostream>

namespace
{
constexpr int ticksPerQuarter = 480;
constexpr double bpm = 100.0;

// Key switches.
constexpr int strumDown = 24;
constexpr int strumUp = 26;
constexpr int pickChord = 28;
constexpr int stopKey = 29;

// Chord qualities in the chord library's order.
constexpr int major = 0;
constexpr int minor = 1;
constexpr int powerFifth = 6;

class Writer
{
public:
    void note (double beat, double lengthBeats, int key, int velocity)
    {
        track.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8)velocity), ticks (beat));
        track.addEvent (juce::MidiMessage::noteOff (1, key), ticks (beat + lengthBeats));
    }

    /** A key switch: a short press. */
    void key (double beat, int key, int velocity) { note (beat, 0.1, key, velocity); }

    void change (double beat, const juce::String& settings)
    {
        track.addEvent (juce::MidiMessage::textMetaEvent (1, "kalvo: " + settings), ticks (beat));
    }

    void marker (double beat, const juce::String& text)
    {
        track.addEvent (juce::MidiMessage::textMetaEvent (6, text), ticks (beat));
    }

    bool write (const juce::File& file)
    {
        juce::MidiMessageSequence meta;
        meta.addEvent (juce::MidiMessage::textMetaEvent (3, "Kalvo Corvella demo"), 0);
        meta.addEvent (juce::MidiMessage::tempoMetaEvent ((int)std::lround (60000000.0 / bpm)), 0);
        meta.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0);
        track.sort();
        track.updateMatchedPairs();
        const double end = track.getEndTime();
        meta.addEvent (juce::MidiMessage::endOfTrack(), end);
        track.addEvent (juce::MidiMessage::endOfTrack(), end);

        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (ticksPerQuarter);
        midi.addTrack (meta);
        midi.addTrack (track);

        juce::TemporaryFile temporary (file);
        {
            juce::FileOutputStream out (temporary.getFile());
            if (!out.openedOk() || !midi.writeTo (out, 1))
                return false;
            out.flush();
            if (out.getStatus().failed())
                return false;
        }
        return temporary.overwriteTargetFileWithTemporary();
    }

private:
    static double ticks (double beat) { return beat * ticksPerQuarter; }
    juce::MidiMessageSequence track;
};

void compose (Writer& w)
{
    // Bars 1-3: a melody in "Notes" mode on the nylon guitar; each key is one note the
    // instrument places on a string, two-note moments become double stops.
    w.marker (0, "Notes melody, nylon");
    w.change (0, "mode=0 midiMode=0 palm=0 arp=0 stroke=0 legato=1 quality=0");
    const struct
    {
        double beat, length;
        int key, velocity;
    } melody[] = {
        {0.0, 1.0, 57, 84},  {1.0, 1.0, 60, 80},  {2.0, 1.0, 64, 88},  {3.0, 1.0, 69, 96}, {4.0, 1.5, 67, 92},
        {5.5, 0.5, 65, 76},  {6.0, 1.0, 64, 84},  {7.0, 1.0, 62, 80},  {8.0, 2.0, 45, 78}, {8.0, 2.0, 60, 90},
        {10.0, 1.0, 59, 82}, {11.0, 1.0, 57, 86}, {11.0, 1.0, 52, 70},
    };
    for (const auto& n : melody)
        w.note (n.beat, n.length, n.key, n.velocity);

    // Bars 4-6: chord keys on the steel guitar. The chord key strums down on its own; the
    // key switches strum the held chord down and up in a folk rhythm.
    w.marker (12, "Chord keys: strums down and up, steel");
    w.change (12, "mode=1 midiMode=1 stroke=0 quality=0");
    const int strumChords[] = {55, 50, 52}; // G, D, E minor
    for (int bar = 0; bar < 3; ++bar)
    {
        const double b = 12.0 + bar * 4.0;
        if (bar == 2)
            w.change (b, "quality=" + juce::String (minor));
        w.note (b, 4.0, strumChords[bar], 100);
        w.key (b + 1.0, strumDown, 92);
        w.key (b + 1.5, strumUp, 74);
        w.key (b + 2.5, strumUp, 78);
        w.key (b + 3.0, strumDown, 96);
        w.key (b + 3.5, strumUp, 72);
    }

    // Bars 7-8: palm-damped power-chord chugs, a last open strum, then the stop key.
    w.marker (24, "Palm damping, then the stop key");
    w.change (24, "palm=75 quality=" + juce::String (powerFifth));
    w.note (24.0, 7.0, 40, 104);
    for (int i = 1; i < 12; ++i)
        w.key (24.0 + i * 0.5, strumDown, i % 2 == 0 ? 108 : 80);
    w.change (30.0, "palm=0");
    w.key (30.0, strumDown, 118);
    w.key (31.0, stopKey, 100);

    // Bars 9-10: picked chords on the nylon guitar, one string per eighth note.
    w.marker (32, "Picked chords, nylon");
    w.change (32, "mode=0 midiMode=1 palm=0 stroke=2 division=1 pattern=0 quality=" + juce::String (minor));
    w.note (32.0, 4.0, 57, 90); // A minor
    w.note (36.0, 2.0, 50, 86); // D minor
    w.change (38.0, "quality=" + juce::String (major));
    w.note (38.0, 2.0, 52, 92); // E major
    w.key (39.0, pickChord, 80);

    // Bars 11-12: automatic picking on the sixteenth grid; smooth chord changes keep the
    // shared notes ringing and the grid running across the changes.
    w.marker (40, "Auto picking, smooth chord changes");
    w.change (40, "arp=1 pattern=2 division=2 legato=1 quality=" + juce::String (major));
    w.note (40.0, 2.0, 48, 88); // C
    w.note (42.0, 2.0, 55, 84); // G
    w.change (44.0, "quality=" + juce::String (minor));
    w.note (44.0, 2.0, 57, 88); // A minor
    w.change (46.0, "quality=" + juce::String (major));
    w.note (46.0, 2.0, 53, 84); // F

    // Bar 13: a final strum that rings out.
    w.marker (48, "Final strum");
    w.change (48, "arp=0 stroke=0");
    w.note (48.0, 4.0, 48, 104); // C
    w.key (49.5, strumUp, 70);
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "Usage: corvella-demo-midi <output.mid>\n";
        return 2;
    }
    Writer writer;
    compose (writer);
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::CharPointer_UTF8 (argv[1]));
    if (!writer.write (file))
    {
        std::cerr << "corvella-demo-midi: cannot write " << file.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
