#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <vector>

namespace corvella::render::testing
{

/** The tiny generated sample folder every render test plays (created once per test run). */
const juce::File& fixtureSamples();

/** The renderer executable, the built VST3 bundle, the build folder and the source tree. */
juce::File rendererExecutable();
juce::File builtBundle();
juce::File buildFolder();
juce::File sourceFolder();

/** A finished child process: its exit code and everything it printed (stdout and stderr). */
struct RunResult
{
    int exitCode = -1;
    juce::String output;
};

/** Runs a program with arguments and waits at most two minutes. */
RunResult runProgram (const juce::StringArray& command);

/** Runs corvella-render with the arguments. */
RunResult runRenderer (const juce::StringArray& args);

/** One event of a test piece, in beats at the file's tempo. */
struct PieceEvent
{
    double beat = 0.0;
    juce::MidiMessage message;
};

/** Writes a one-track Standard MIDI File (480 ticks per quarter) with a tempo at the start. */
void writePiece (const juce::File& file, double bpm, const std::vector<PieceEvent>& events);

/** A decoded WAV file. */
struct Wave
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool floatingPoint = false;
    bool ok = false;
};

Wave readWave (const juce::File& file);

/** Largest absolute sample of both channels over [from, to). */
float peakBetween (const juce::AudioBuffer<float>& audio, int from, int to);

/** One note of a JAMS file the renderer wrote. */
struct JamsNote
{
    double onset = 0.0, offset = 0.0, value = 0.0;
    int string = -1, fret = -1, midi = -1, index = -1;
    double cents = 0.0, velocity = 0.0;
    juce::String gesture, end;
};

/** Every note of a JAMS document, from its per-string note_midi annotations and their sandboxes, in onset
    order; the open notes of the strings go to openNotes. */
std::vector<JamsNote> readJamsNotes (const juce::var& document, int (&openNotes)[6]);

} // namespace corvella::render::testing
