#pragma once

#include "engine/NoteLog.h"
#include "tools/render/ChannelPlan.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace corvella::render
{

/** One string that sounded in a render, from the instrument's note log. */
struct AnnotatedNote
{
    double onset = 0.0;  // seconds from the start of the render (latency removed)
    double offset = 0.0; // when it fell below -60 dB, was choked, or the render ended
    int string = 0;      // 0 low E ... 5 high E
    int fret = 0;
    int midi = 0;
    float cents = 0.0f;
    float velocity = 0.0f;
    NoteGesture gesture = NoteGesture::note;
    int index = 0;
    int key = -1;     // the MIDI key that made it (a string channel's note may sound an octave from it)
    int channel = 0;  // the MIDI channel it came on, 1 ... 16
    juce::String end; // "choked", "faded", "finished" or "render end"
    int chordRoot = -1, chordQuality = -1, chordVoicing = -1;
};

/** A stretch of the render in which one chord was strummed or picked. */
struct ChordSegment
{
    double start = 0.0, end = 0.0;
    int root = -1, quality = -1, voicing = -1;
    int frets[6]{-1, -1, -1, -1, -1, -1}; // the shape as it sounded, -1 for a string it left alone
};

/** What the annotations say about the render as a whole. */
struct RenderFacts
{
    juce::String title;
    double duration = 0.0; // seconds of audio
    double sampleRate = 48000.0;
    double tempo = 120.0; // the piece's first tempo
    juce::String guitar, sound;
    int openNotes[6]{40, 45, 50, 55, 59, 64};
    int capo = 0;
    juce::var draw;      // what --vary drew for this file, or void
    juce::var tablature; // what the tab importer read (track, tuning, capo, strings left out), or void
    juce::var midiInput; // how the render read its MIDI channels (describeMidiInput), or void
};

/** Pairs the log's onsets and offsets into notes, in onset order. Clock values are samples at sampleRate from
    the start of the audio; a note still sounding when the render ends ends there. */
std::vector<AnnotatedNote> pairNotes (const std::vector<NoteLogEntry>& log, double sampleRate, double duration);

/** The chord stretches: consecutive strummed and picked notes of one chord (root, quality, voicing) make one,
    from its first onset to the next chord's first onset (the last to its last offset). */
std::vector<ChordSegment> chordSegments (const std::vector<AnnotatedNote>& notes);

/** Gesture names as the annotations write them. */
const char* gestureName (NoteGesture gesture) noexcept;

/** A chord label in the common chord-label syntax ("C:maj", "A:min7", "D:(3,5,9)"); "N" for no chord. */
juce::String chordLabel (int root, int quality);
/** The same for a chord given by its intervals in semitones above the root: a shorthand where one names them,
    else the degrees, tones beyond the thirteenth an octave lower (the syntax names degrees up to 13). */
juce::String chordLabel (int root, std::vector<int> intervals);

/** How the render read its MIDI channels: the layout it was started with (every channel as the MIDI mode says,
    six string channels, an MPE zone, or string channels beside a zone), which channel plays which string, the
    bend range each kind of channel starts with, and every bend-range message (registered parameter 0) and MPE
    Configuration Message (registered parameter 6 on channel 1 or 16) the piece itself sends, with its time. */
juce::var describeMidiInput (const ChannelPlan& plan, const MidiScore& score);

/** The JAMS document: one note_midi annotation per string (value = MIDI pitch with its cents; the string, fret,
    velocity, gesture and how it ended in the observation's sandbox), a chord annotation, a tempo annotation and the
    file's facts (the MIDI input among them, as "midi_input") in the metadata and sandbox. */
juce::String toJams (const std::vector<AnnotatedNote>& notes, const RenderFacts& facts);

/** The same as comma-separated values: the facts as leading "# key: value" lines ("# midi input:" followed by the
    same JSON object as the JAMS file's), then one row per note. */
juce::String toCsv (const std::vector<AnnotatedNote>& notes, const RenderFacts& facts);

} // namespace corvella::render
