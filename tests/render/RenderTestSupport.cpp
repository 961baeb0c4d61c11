/*
 * Gives the render tests a small generated sample set, a way to run the renderer as a child
 * process, and helpers that write its MIDI input and read back its WAV and JAMS output. The same
 * binary has two modes: with one special argument pair it only writes the sample set and exits,
 * otherwise it runs the tests. Before the first test, the environment variable naming the sample
 * folder is pointed at the fixture, so child processes started later inherit it.
 */
#include "tests/render/RenderTestSupport.h"

#include "tests/support/WavFixtures.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace corvella::render::testing
{

namespace
{
void writeFixture (const juce::File& root)
{
    corvella::testing::SampleFolderOptions options;
    options.seconds = 0.4;
    corvella::testing::writeSampleFolder (root, options);
}
} // namespace

const juce::File& fixtureSamples()
{
    // Under ctest one set is shared by every test process (made and removed by the suite's
    // fixture steps); a test binary run on its own makes a private one.
    static const juce::File shared = []
    {
        // A variable that is unset or names no existing folder yields an empty File, which the
        // check below takes as "no shared set".
        const auto path = juce::SystemStats::getEnvironmentVariable ("CORVELLA_RENDER_FIXTURE", {});
        return path.isNotEmpty() && juce::File (path).isDirectory() ? juce::File (path) : juce::File();
    }();
    if (shared != juce::File())
        return shared;
    // Declared before the flag below, whose initialiser writes into this folder; as function
    // statics, both are set up once, on the first call.
    static corvella::testing::TemporaryFolder folder;
    static const bool written = []
    {
        writeFixture (folder.get());
        return true;
    }();
    juce::ignoreUnused (written);
    return folder.get();
}

juce::File rendererExecutable()
{
    return juce::File (CORVELLA_RENDER_EXE);
}

juce::File builtBundle()
{
    // The module lies in <bundle>/Contents/<platform>/.
    return juce::File (CORVELLA_BUILT_VST3_MODULE).getParentDirectory().getParentDirectory().getParentDirectory();
}

juce::File buildFolder()
{
    return juce::File (CORVELLA_BUILD_FOLDER);
}

juce::File sourceFolder()
{
    return juce::File (CORVELLA_SOURCE_FOLDER);
}

RunResult runProgram (const juce::StringArray& command)
{
    // The exit code stays -1 unless the child started and finished, so -1 also stands for a failed
    // start or a killed child.
    RunResult result;
    juce::ChildProcess child;
    if (!child.start (command))
        return result;
    // Drained before the wait: a child that fills its output pipe would otherwise block and not
    // exit.
    result.output = child.readAllProcessOutput();
    if (!child.waitForProcessToFinish (120000))
    {
        child.kill();
        return result;
    }
    result.exitCode = (int)child.getExitCode();
    return result;
}

RunResult runRenderer (const juce::StringArray& args)
{
    juce::StringArray command{rendererExecutable().getFullPathName()};
    command.addArray (args);
    return runProgram (command);
}

void writePiece (const juce::File& file, double bpm, const std::vector<PieceEvent>& events)
{
    juce::MidiMessageSequence track;
    // The tempo event holds microseconds per quarter note: 120 bpm gives 60000000 / 120 = 500000.
    track.addEvent (juce::MidiMessage::tempoMetaEvent ((int)std::lround (60000000.0 / bpm)), 0);
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0);
    // Beats become ticks here, so beat 1.5 lands on tick 720.
    for (const auto& e : events)
        track.addEvent (e.message, e.beat * 480.0);
    track.sort();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    // A FileOutputStream on an existing file starts at its end, so an old piece would stay in
    // front of the new one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (midi.writeTo (out, 1));
}

Wave readWave (const juce::File& file)
{
    Wave wave;
    juce::WavAudioFormat format;
    // The reader owns the stream, and the final true has it deleted even when no reader can be
    // made.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
        return wave;
    wave.sampleRate = reader->sampleRate;
    wave.bitsPerSample = (int)reader->bitsPerSample;
    wave.floatingPoint = reader->usesFloatingPointData;
    wave.audio.setSize ((int)reader->numChannels, (int)reader->lengthInSamples);
    wave.ok = reader->read (&wave.audio, 0, (int)reader->lengthInSamples, 0, true, true);
    return wave;
}

float peakBetween (const juce::AudioBuffer<float>& audio, int from, int to)
{
    // Clamping in this order keeps the range valid: with 1000 samples, 900 to 5000 becomes 900 to
    // 1000, and a reversed range becomes empty and gives 0.
    from = juce::jlimit (0, audio.getNumSamples(), from);
    to = juce::jlimit (from, audio.getNumSamples(), to);
    float peak = 0.0f;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        peak = std::max (peak, audio.getMagnitude (ch, from, to - from));
    return peak;
}

std::vector<JamsNote> readJamsNotes (const juce::var& document, int (&openNotes)[6])
{
    std::vector<JamsNote> notes;
    const auto* annotations = document["annotations"].getArray();
    if (annotations == nullptr)
        return notes;
    for (const auto& a : *annotations)
    {
        if (a["namespace"].toString() != "note_midi")
            continue;
        const int string = a["annotation_metadata"]["data_source"].toString().getIntValue();
        // The clamp only keeps the index inside the array; each note below keeps the number as
        // read. Entries for strings absent from the document are left as the caller set them.
        openNotes[juce::jlimit (0, 5, string)] = (int)a["sandbox"]["open_note"];
        const auto* data = a["data"].getArray();
        const auto* details = a["sandbox"]["notes"].getArray();
        // Times and playing details are matched by index, so a string with unequal lists fails the
        // test and is skipped, while the others are still read.
        if (data == nullptr || details == nullptr || data->size() != details->size())
        {
            ADD_FAILURE() << "string " << string << ": data and details do not pair up";
            continue;
        }
        for (int i = 0; i < data->size(); ++i)
        {
            const auto& d = data->getReference (i);
            const auto& x = details->getReference (i);
            JamsNote n;
            n.onset = d["time"];
            n.offset = n.onset + (double)d["duration"];
            n.value = d["value"];
            n.string = string;
            n.fret = x["fret"];
            n.midi = x["midi"];
            n.index = x["index"];
            n.cents = x["cents"];
            n.velocity = x["velocity"];
            n.gesture = x["gesture"].toString();
            n.end = x["end"].toString();
            notes.push_back (n);
        }
    }
    // Stable, so notes with equal onsets keep their document order.
    std::stable_sort (notes.begin(), notes.end(),
                      [] (const JamsNote& a, const JamsNote& b) { return a.onset < b.onset; });
    return notes;
}

} // namespace corvella::render::testing

namespace
{
/** Every instrument this process or its renders load plays the tiny fixture set, never the big
    default set that may lie in the development tree. */
class FixtureSamplesEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The final 1 replaces a value already set in the developer's shell.
        setenv ("KALVO_CORVELLA_SAMPLES", corvella::render::testing::fixtureSamples().getFullPathName().toRawUTF8(), 1);
    }
};
} // namespace

int main (int argc, char** argv)
{
    // "--make-fixture <folder>": writes the shared sample set for a ctest run.
    if (argc == 3 && juce::String (argv[1]) == "--make-fixture")
    {
        const juce::File root (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
        // Everything already in the named folder is deleted, so no stale samples mix with the new
        // set.
        root.deleteRecursively();
        if (!root.createDirectory())
            return 1;
        corvella::render::testing::writeFixture (root);
        return 0;
    }
    ::testing::InitGoogleTest (&argc, argv);
    // Lives until main returns, so JUCE's message manager exists throughout the tests.
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::AddGlobalTestEnvironment (new FixtureSamplesEnvironment());
    return RUN_ALL_TESTS();
}
