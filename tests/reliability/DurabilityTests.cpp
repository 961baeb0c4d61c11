// Every file the instrument writes is replaced in one step: a writer killed at any moment of a save leaves the
// old file or the new one, whole, and every other file of the instrument's folder as it was.

#include "harmony/TuningList.h"
#include "plugin/CorvellaProcessor.h"
#include "presets/GuitarPresets.h"
#include "samples/SampleLibrary.h"
#include "tests/reliability/ReliabilityEnvironment.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <thread>

namespace corvella::test
{
namespace
{
// Starts this same executable again as a writer process, kills it at a random moment and inspects
// the folder it was writing to. runDurabilityWriter is the child's side: it saves one kind of file
// in an endless loop, switching between an A and a B version. The test is the parent's side: it
// creates the files, waits for the child's "ready", kills it, then has targetIsWhole read the
// target and compares snapshots of everything else. The two processes share only the folder and
// the constants here, so a value changed for one side changes for both.
constexpr float tempoA = 90.0f, tempoB = 150.0f;
const std::array<int, 6> notesA{38, 45, 50, 55, 59, 64}, notesB{36, 43, 48, 55, 59, 64};

// Only the six notes are set; everything else in the setup keeps its default.
StringSetup setupOf (const std::array<int, 6>& notes)
{
    StringSetup setup;
    std::copy (notes.begin(), notes.end(), setup.tuning);
    return setup;
}

// Serves as text to be stored in samples.path; nothing here creates the folder.
juce::File alternativeFolder (const juce::File& folder, int which)
{
    return folder.getChildFile (which == 0 ? "Samples A" : "Samples B");
}

/** Every file below the folder with its contents. */
std::map<juce::String, juce::MemoryBlock> snapshot (const juce::File& folder)
{
    std::map<juce::String, juce::MemoryBlock> files;
    // Hidden files are left out, so a hidden temporary file from a killed writer never shows up as
    // a difference between two snapshots.
    for (const auto& entry :
         juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles | juce::File::ignoreHiddenFiles))
    {
        juce::MemoryBlock data;
        entry.getFile().loadFileAsData (data);
        // Keyed by relative path, the form Kind::target uses, so the test can recognise the target
        // among the entries.
        files[entry.getFile().getRelativePathFrom (folder)] = data;
    }
    return files;
}

// The name travels to the child on its command line and selects the branch there and in
// targetIsWhole. Both treat a name they do not know as the samples path, so a new kind needs a
// branch in each.
struct Kind
{
    const char* name;
    juce::String target; // relative to the instrument folder
};

const Kind kinds[]{
    {"preset", "Presets/Shared.kcorvella"}, {"tunings", "tunings.json"}, {"samplespath", "samples.path"}};

/** True when the target holds a complete old or new version. */
bool targetIsWhole (const char* kind, const juce::File& folder, juce::String& what)
{
    const juce::String k (kind);
    if (k == "preset")
    {
        // A new processor reads the file through the instrument's own preset reader, so whole
        // means that the instrument can load it.
        CorvellaProcessor reader (folder.getChildFile ("Presets").getFullPathName());
        juce::String name;
        juce::File file;
        juce::ValueTree state;
        const auto read =
            reader.getPresets().readPresetFile (folder.getChildFile ("Presets/Shared.kcorvella"), name, file, state);
        if (read.failed())
        {
            what = read.getErrorMessage();
            return false;
        }
        for (const auto& param : state)
            if (param.getProperty ("id").toString() == "tempo")
            {
                const auto tempo = static_cast<float> (param.getProperty ("value"));
                what = "tempo " + juce::String (tempo);
                // Exact comparison works because 90 and 150 have exact float values. Any other
                // tempo, such as the 120 of "Keep Me", fails.
                return tempo == tempoA || tempo == tempoB;
            }
        what = "no tempo";
        return false;
    }
    if (k == "tunings")
    {
        TuningList list (folder.getChildFile ("tunings.json"));
        bool keep = false, alt = false;
        for (int i = 0; i < list.size(); ++i)
        {
            // "Keep" lives in the same file as "Alt", so a save that dropped the user's other
            // tunings is caught here.
            keep = keep || list.getName (i) == "Keep";
            if (list.getName (i) == "Alt")
                alt = list.get (i)->notes == notesA || list.get (i)->notes == notesB;
        }
        what = list.size() == TuningList::numFactoryTunings ? "no user tunings" : "user tunings read";
        return keep && alt;
    }
    const auto text = folder.getChildFile ("samples.path").loadFileAsString();
    what = text;
    // The whole text must match, so an empty or cut-off path fails.
    return text == alternativeFolder (folder, 0).getFullPathName() ||
           text == alternativeFolder (folder, 1).getFullPathName();
}
} // namespace

// Expects the flag, the kind and the folder after the program name and returns 2 if any is
// missing. Otherwise it never returns: the parent ends it by killing the process.
int runDurabilityWriter (int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const juce::String kind (argv[2]);
    const juce::File folder (juce::String::fromUTF8 (argv[3]));
    std::unique_ptr<CorvellaProcessor> processor;
    std::unique_ptr<TuningList> tunings;
    if (kind == "preset")
        processor = std::make_unique<CorvellaProcessor> (folder.getChildFile ("Presets").getFullPathName());
    else if (kind == "tunings")
        tunings = std::make_unique<TuningList> (folder.getChildFile ("tunings.json"));
    // Printed only once the processor or list is built, so the parent's delay falls in the save
    // loop and not in start-up. The flush matters: text left in the pipe's buffer would keep the
    // parent waiting.
    std::cout << "ready" << std::endl;

    for (int i = 0;; ++i)
    {
        // Even passes write A and odd ones B, so each save replaces the file with different
        // contents.
        const bool a = i % 2 == 0;
        if (processor != nullptr)
        {
            processor->setParameterFromUi ("tempo", a ? tempoA : tempoB);
            auto& presets = processor->getPresets();
            presets.savePreset ("Shared", presets.captureCurrentState(), true);
        }
        else if (tunings != nullptr)
            tunings->saveUserTuning ("Alt", setupOf (a ? notesA : notesB));
        else
            SampleLibrary::writeSamplesPath (folder.getChildFile ("samples.path"),
                                             alternativeFolder (folder, a ? 0 : 1));
    }
}

TEST (ReliabilityDurability, KilledMidSaveLeavesOldOrNewFileWhole)
{
    // Its own folder: other tests of the same run save presets into the instrument's default one.
    const TestFolder own ("durability");
    const auto& folder = own.get();
    // What a user has: presets, tunings, a remembered samples folder; each target already in its old version.
    {
        // The scope closes the processor and the list before the first writer starts, so from then
        // on only the child changes these files.
        CorvellaProcessor setup (folder.getChildFile ("Presets").getFullPathName());
        auto& presets = setup.getPresets();
        setup.setParameterFromUi ("tempo", 120.0f);
        ASSERT_TRUE (presets.savePreset ("Keep Me", presets.captureCurrentState(), true).wasOk());
        setup.setParameterFromUi ("tempo", tempoA);
        ASSERT_TRUE (presets.savePreset ("Shared", presets.captureCurrentState(), true).wasOk());
        TuningList list (folder.getChildFile ("tunings.json"));
        ASSERT_TRUE (list.saveUserTuning ("Keep", setupOf ({40, 45, 50, 55, 59, 62})));
        ASSERT_TRUE (list.saveUserTuning ("Alt", setupOf (notesA)));
        ASSERT_TRUE (
            SampleLibrary::writeSamplesPath (folder.getChildFile ("samples.path"), alternativeFolder (folder, 0)));
    }

    const int rounds = static_cast<int> (tuning ("CORVELLA_DURABILITY_KILLS", 25.0));
    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    // The fixed seed repeats the same delays in every run, though where in a save each kill lands
    // still depends on the machine.
    juce::Random random (42);
    int killPoints = 0;
    for (const auto& kind : kinds)
    {
        for (int round = 0; round < rounds; ++round)
        {
            // Taken anew in every round, because earlier rounds have already changed the target
            // and may have left temporary files.
            const auto before = snapshot (folder);
            juce::ChildProcess child;
            ASSERT_TRUE (
                child.start (juce::StringArray{executable, durabilityWriterFlag, kind.name, folder.getFullPathName()}));
            // One byte at a time: the pipe is read through a buffered stream that would wait for a full buffer.
            juce::String output;
            char byte = 0;
            // Also ends when the child closes its output without the word, for example by exiting
            // early; the check below then shows what it did print.
            while (!output.contains ("ready") && child.readProcessOutput (&byte, 1) == 1)
                output +=
                    juce::String::charToString (static_cast<juce::juce_wchar> (static_cast<unsigned char> (byte)));
            ASSERT_TRUE (output.contains ("ready")) << output;
            // From 0 to just under 20 ms, to spread the kills over different points of the save
            // loop.
            std::this_thread::sleep_for (std::chrono::microseconds (random.nextInt (20000)));
            ASSERT_TRUE (child.kill());
            // The folder is read only after the process has gone, so no write is still under way
            // during the checks.
            child.waitForProcessToFinish (10000);
            ++killPoints;

            juce::String what;
            EXPECT_TRUE (targetIsWhole (kind.name, folder, what)) << kind.name << " round " << round << ": " << what;
            const auto after = snapshot (folder);
            for (const auto& [name, data] : before)
            {
                // The target may rightly have moved from one version to the other and has been
                // checked above; the remaining files must be identical byte for byte.
                if (name == kind.target)
                    continue;
                const auto found = after.find (name);
                ASSERT_NE (found, after.end()) << name << " vanished (" << kind.name << " round " << round << ")";
                EXPECT_TRUE (found->second == data) << name << " changed (" << kind.name << " round " << round << ")";
            }
            for (const auto& entry : after)
                EXPECT_TRUE (before.count (entry.first) != 0 || entry.first.contains (".tmp-"))
                    << "new visible file " << entry.first << " (" << kind.name << " round " << round << ")";
        }
    }
    // A writer killed between writing its temporary file and moving it leaves that file behind, hidden or
    // named so that nothing reads it as a preset, tunings or path file.
    int leftovers = 0;
    // Unlike snapshot(), this search includes hidden files, since a leftover may be one. Each
    // match adds true, that is 1.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        leftovers +=
            entry.getFile().getFileName().startsWithChar ('.') || entry.getFile().getFileName().contains (".tmp-");
    std::cout << "durability: " << killPoints << " writers killed mid-save (" << rounds << " per file kind), "
              << leftovers << " temporary files left behind\n";
    std::vector<PresetListEntry> presets;
    EXPECT_TRUE (CorvellaProcessor (folder.getChildFile ("Presets").getFullPathName())
                     .getPresets()
                     .listPresets (presets)
                     .wasOk());
    // Just "Keep Me" and "Shared": a leftover listed as a preset would make it more, a lost file
    // fewer.
    EXPECT_EQ (presets.size(), 2u);
}
} // namespace corvella::test
