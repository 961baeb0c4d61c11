#pragma once

#include <juce_core/juce_core.h>

namespace corvella::render
{

/** Everything the renderer's command line can ask for. */
struct RenderOptions
{
    juce::File midiFile;
    juce::File output;             // the WAV; empty: the MIDI file's name with ".wav"
    bool toStandardOutput = false; // "-o -": the WAV goes to standard output (no picture)
    juce::String sound;            // factory sound name or number; empty: the instrument's default
    juce::File preset;             // a preset file; empty: none
    int guitar = -1;               // 0 nylon, 1 steel, -1 keep
    int midiMode = -1;             // 0 "Notes", 1 "Chord keys", -1 keep
    double tempo = 0.0;            // forced tempo in BPM; 0: the file's tempo map
    double sampleRate = 48000.0;
    int blockSize = 512;
    int bitsPerSample = 24; // 24 integer or 32 float
    juce::File samples;     // samples folder; empty: the instrument's own search
    juce::File plugin;      // VST3 bundle; empty: the default locations
    bool picture = true;
    bool trim = false; // end where the tail has died away instead of after the reported tail
    bool quiet = false;
    bool help = false;
    bool listSounds = false;
    juce::Array<juce::File> annotations; // --annotate: .jams or .csv files describing every note that sounded
    juce::String tuning;                 // factory tuning by name or number; empty: keep
    int capo = -1;                       // capo fret 0-12, -1 keep
    int64_t seed = -1;                   // random seed 0-4294967295 for humanize and --vary, -1: the fixed default
    int stringChannels = 0;       // --string-channels [BASE]: channels BASE ... BASE + 5 play one string each, 0 off
    bool highStringFirst = false; // --high-string-first: the first of those channels is the high E string
    int mpeMembers = 0;           // --mpe [lower|upper[:N]]: member channels of an MPE zone, 0 none
    bool mpeUpper = false;        // the zone is the upper one (master channel 16)
    int tabTrack = 0;             // --track N: the track of a tab file to play, 0: its first with tablature
    bool vary = false;            // draw guitar, sound, humanize, strum time, capo and tuning from the seed
    juce::File batch;             // --batch LIST: render every row of a CSV list
    int jobs = 0;                 // --jobs N: renders at once in a batch, 0: one per core as memory allows
    juce::String batchAnnotations = "jams"; // what each batch job writes beside its WAV: jams, csv, both or none
    juce::StringArray passOn;               // the options a batch hands on to every job
};

/** Parses the arguments after the program name. Fails with a one-line message naming the
    offending option. */
juce::Result parseRenderOptions (const juce::StringArray& args, RenderOptions& out);

/** The --help text. */
juce::String renderUsage();

} // namespace corvella::render
