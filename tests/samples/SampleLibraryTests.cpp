/*
 * Tests how a samples folder is found, how two guitars' recordings are loaded in the background,
 * and how one loaded library is shared between holders, all on generated files in temporary
 * folders. A typical loading test writes a folder, perhaps damages it, builds a SampleLibrary from
 * a LibraryFixture environment, waits for the loader and then compares status and published sets
 * through expectState. Guitar 0 is nylon and guitar 1 is steel throughout. The wait has to come
 * before the checks, because the constructor can return while loading still runs. Tests that hold
 * the loader midway use a named pipe, so they are built on Linux and macOS alone.
 */
#include "samples/SampleLibrary.h"
#include "tests/support/WavFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#if JUCE_LINUX || JUCE_MAC
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace corvella;
using namespace corvella::testing;

namespace
{
// Empty folders are enough for the folder search, which asks for the two directories and not for
// recordings. The loader does count files, so a test that loads needs a written sample folder
// instead. createDirectory also makes missing parents, so a case can name a deep path without
// preparing it.
void makeGuitarDirs (const juce::File& samples, bool nylon = true, bool steel = true)
{
    if (nylon)
        samples.getChildFile ("meta-nylon-guitar").createDirectory();
    if (steel)
        samples.getChildFile ("meta-steel-guitar").createDirectory();
}

// Hands the file back so that a case can create its module and pass it on in one expression. The
// parent folder is made first because the write would fail without it.
juce::File touch (const juce::File& f)
{
    f.getParentDirectory().createDirectory();
    f.replaceWithText ("x");
    return f;
}

// A complete folder holds 348 + 375 = 723 recordings, so their length decides how long these tests
// take. 0.02 seconds comes to 960 frames, at 48000 frames per second.
SampleFolderOptions tinyFiles()
{
    SampleFolderOptions o;
    o.seconds = 0.02;
    return o;
}

/** A library that searches only the given inputs and remembers into a file of the test's own. */
struct LibraryFixture
{
    // Has to stay the first member: members are initialised in declaration order, and the paths
    // below are built from temp.get().
    TemporaryFolder temp;
    juce::File samples = temp.get().getChildFile ("Samples");
    // Neither the folder nor the file is created here, so a test can take the file's existence as
    // proof that the library remembered a choice.
    juce::File pathFile = temp.get().getChildFile ("prefs").getChildFile ("samples.path");
    // The module exists but has no "Samples" folder beside it, so it adds no passing candidate.
    // When nothing else passes, the search ends at nowhere/Samples, which is not there.
    juce::File module = touch (temp.get().getChildFile ("nowhere").getChildFile ("module.so"));

    // The default tuning is an empty JSON object, so no recording is given a correction. A test
    // that needs another module changes the returned copy before it constructs the library.
    SampleLibrary::Environment environment (const juce::String& variable, const juce::String& tuning = "{}") const
    {
        SampleLibrary::Environment e;
        e.moduleFile = module;
        e.samplesVariable = variable;
        e.samplesPathFile = pathFile;
        e.tuningJson = tuning;
        return e;
    }
};

/** Every recording of a guitar's set holds its own file, byte for byte. */
void expectRecordingsHoldTheirFiles (const GuitarSampleSet& set, const juce::File& samples, int guitar)
{
    for (const auto& expected : expectedSamples (guitar))
    {
        // Layers count from 1 in the expected list and from 0 in the set, so layer 2 is looked up
        // at index 1. A failed ASSERT leaves this helper only; the calling test carries on.
        const auto* sample = set.entry (expected.string, expected.layer - 1, expected.note);
        ASSERT_NE (sample, nullptr) << expected.fileName;
        juce::MemoryBlock onDisk;
        ASSERT_TRUE (samples.getChildFile (SampleLibrary::guitarFolderName (guitar))
                         .getChildFile (expected.fileName)
                         .loadFileAsData (onDisk));
        // The sizes must agree before the bytes are compared, since memcmp reads onDisk.getSize()
        // bytes from the image and would run past the end of a shorter one.
        ASSERT_EQ (sample->imageSize, onDisk.getSize()) << expected.fileName;
        EXPECT_EQ (std::memcmp (sample->image, onDisk.getData(), onDisk.getSize()), 0) << expected.fileName;
    }
}

// Call it once loading has ended, as it expects isLoading() to be false. The two flags say whether
// each guitar's set is published, so a failure in one can be checked while the other stays
// available.
void expectState (const SampleLibrary& lib, const juce::String& status, bool nylon, bool steel)
{
    EXPECT_FALSE (lib.isLoading());
    EXPECT_EQ (lib.getStatus(), status);
    EXPECT_EQ (lib.getSampleSet (0) != nullptr, nylon);
    EXPECT_EQ (lib.getSampleSet (1) != nullptr, steel);
}
} // namespace

// Each case builds a small tree and names the folder the search must return. The search gives a
// path even when no candidate passes, namely "Samples" beside the module, so cases about a refused
// candidate expect that path, in several of them without the folder existing.
TEST (SamplesFolderSearch, CandidateTable)
{
    struct Case
    {
        const char* name;
        // Builds the tree under root; returns {module file, variable, expected result}.
        std::function<std::tuple<juce::File, juce::String, juce::File> (const juce::File& root,
                                                                        const juce::File& pathFile)>
            build;
    };

    const std::vector<Case> cases = {
        {"variable with both guitars",
         [] (const juce::File& root, const juce::File&)
         {
             // This folder and the one beside the module are both complete, so the result shows
             // that the variable takes precedence.
             const auto s = root.getChildFile ("env");
             makeGuitarDirs (s);
             makeGuitarDirs (root.getChildFile ("mod").getChildFile ("Samples"));
             return std::make_tuple (touch (root.getChildFile ("mod").getChildFile ("m.so")), s.getFullPathName(), s);
         }},
        {"variable with only the nylon guitar is passed over",
         [] (const juce::File& root, const juce::File&)
         {
             const auto s = root.getChildFile ("env");
             // A candidate needs both guitars. One that lacks steel does not end the search; the
             // next candidate is tried.
             makeGuitarDirs (s, true, false);
             const auto beside = root.getChildFile ("mod").getChildFile ("Samples");
             makeGuitarDirs (beside);
             return std::make_tuple (touch (root.getChildFile ("mod").getChildFile ("m.so")), s.getFullPathName(),
                                     beside);
         }},
        {"relative variable is ignored",
         [] (const juce::File& root, const juce::File&)
         {
             // A relative path would depend on the working directory of the host process, so the
             // variable counts only when it is absolute.
             const auto beside = root.getChildFile ("mod").getChildFile ("Samples");
             makeGuitarDirs (beside);
             return std::make_tuple (touch (root.getChildFile ("mod").getChildFile ("m.so")), juce::String ("Samples"),
                                     beside);
         }},
        {"bundle resources",
         [] (const juce::File& root, const juce::File&)
         {
             // The search climbs from K.so through its platform folder to "Contents" and goes down
             // again into Resources/Samples.
             const auto contents = root.getChildFile ("K.vst3").getChildFile ("Contents");
             const auto s = contents.getChildFile ("Resources").getChildFile ("Samples");
             makeGuitarDirs (s);
             return std::make_tuple (touch (contents.getChildFile ("x86_64-linux").getChildFile ("K.so")),
                                     juce::String(), s);
         }},
        {"bundle folder named in the wrong case is not tried",
         [] (const juce::File& root, const juce::File&)
         {
             // Differs from the case above in one letter's case. The tree holds both guitars, yet
             // the expected result is the fallback beside the module, which is never created.
             const auto contents = root.getChildFile ("K.vst3").getChildFile ("contents");
             makeGuitarDirs (contents.getChildFile ("Resources").getChildFile ("Samples"));
             const auto platform = contents.getChildFile ("x86_64-linux");
             return std::make_tuple (touch (platform.getChildFile ("K.so")), juce::String(),
                                     platform.getChildFile ("Samples"));
         }},
        {"Samples beside the module",
         [] (const juce::File& root, const juce::File&)
         {
             const auto beside = root.getChildFile ("mod").getChildFile ("Samples");
             makeGuitarDirs (beside);
             return std::make_tuple (touch (root.getChildFile ("mod").getChildFile ("m.so")), juce::String(), beside);
         }},
        {"remembered path, trimmed",
         [] (const juce::File& root, const juce::File& pathFile)
         {
             const auto s = root.getChildFile ("chosen folder");
             makeGuitarDirs (s);
             pathFile.getParentDirectory().createDirectory();
             // The leading spaces and the line end must go, while the space inside "chosen folder"
             // must survive.
             pathFile.replaceWithText ("  " + s.getFullPathName() + "\n");
             return std::make_tuple (touch (root.getChildFile ("mod").getChildFile ("m.so")), juce::String(), s);
         }},
        {"remembered file larger than any path is not read",
         [] (const juce::File& root, const juce::File& pathFile)
         {
             const auto s = root.getChildFile ("chosen folder");
             makeGuitarDirs (s);
             pathFile.getParentDirectory().createDirectory();
             // Adds 1100 * 1024 = 1126400 spaces. Trimmed, the text would still be the path of a
             // complete folder, so it is the file's size that has to cause the refusal.
             pathFile.replaceWithText (s.getFullPathName() + juce::String::repeatedString (" ", 1100 * 1024));
             const auto mod = root.getChildFile ("mod");
             return std::make_tuple (touch (mod.getChildFile ("m.so")), juce::String(), mod.getChildFile ("Samples"));
         }},
        {"relative remembered path is ignored",
         [] (const juce::File& root, const juce::File& pathFile)
         {
             // The tree does have a complete folder of this name, but a bare "rel" is not an
             // absolute path, so the search goes on to the fallback.
             makeGuitarDirs (root.getChildFile ("rel"));
             pathFile.getParentDirectory().createDirectory();
             pathFile.replaceWithText ("rel");
             const auto mod = root.getChildFile ("mod");
             return std::make_tuple (touch (mod.getChildFile ("m.so")), juce::String(), mod.getChildFile ("Samples"));
         }},
        {"development tree with a lower-case build folder",
         [] (const juce::File& root, const juce::File&)
         {
             // The marker file beside "Samples" identifies the project's root. Going up from the
             // module, the folders are x86_64-linux, Contents, K.vst3, VST3, plugin and
             // build-release, so the build folder is the sixth and its parent holds the samples.
             touch (root.getChildFile ("CMakeLists.txt"));
             const auto s = root.getChildFile ("Samples");
             makeGuitarDirs (s);
             const auto module = root.getChildFile ("build-release")
                                     .getChildFile ("plugin")
                                     .getChildFile ("VST3")
                                     .getChildFile ("K.vst3")
                                     .getChildFile ("Contents")
                                     .getChildFile ("x86_64-linux")
                                     .getChildFile ("K.so");
             return std::make_tuple (touch (module), juce::String(), s);
         }},
        {"development tree without CMakeLists.txt",
         [] (const juce::File& root, const juce::File&)
         {
             // Same idea without the marker file: a complete "Samples" folder next to a build
             // folder is not accepted on its own.
             makeGuitarDirs (root.getChildFile ("Samples"));
             const auto folder = root.getChildFile ("build-release").getChildFile ("plugin");
             return std::make_tuple (touch (folder.getChildFile ("K.so")), juce::String(),
                                     folder.getChildFile ("Samples"));
         }},
        {"development tree more than ten folders up",
         [] (const juce::File& root, const juce::File&)
         {
             touch (root.getChildFile ("CMakeLists.txt"));
             makeGuitarDirs (root.getChildFile ("Samples"));
             // Counting the module's own folder as the first, d9 is 1, d0 is 10 and "Build" is 11,
             // one step out of reach.
             auto folder = root.getChildFile ("Build");
             for (int i = 0; i < 10; ++i)
                 folder = folder.getChildFile ("d" + juce::String (i));
             return std::make_tuple (touch (folder.getChildFile ("K.so")), juce::String(),
                                     folder.getChildFile ("Samples"));
         }},
        {"development tree exactly ten folders up",
         [] (const juce::File& root, const juce::File&)
         {
             touch (root.getChildFile ("CMakeLists.txt"));
             const auto s = root.getChildFile ("Samples");
             makeGuitarDirs (s);
             // With one folder fewer, d8 is 1, d0 is 9 and "Build" is 10, so its parent is still
             // considered. This case and the one above fix the limit from both sides; a change by
             // one step breaks one of them.
             auto folder = root.getChildFile ("Build");
             for (int i = 0; i < 9; ++i)
                 folder = folder.getChildFile ("d" + juce::String (i));
             return std::make_tuple (touch (folder.getChildFile ("K.so")), juce::String(), s);
         }},
        {"nothing passes: Samples beside the module",
         [] (const juce::File& root, const juce::File&)
         {
             const auto mod = root.getChildFile ("mod");
             return std::make_tuple (touch (mod.getChildFile ("m.so")), juce::String(), mod.getChildFile ("Samples"));
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every case gets a new folder, because a samples.path written by one case would be a
        // candidate in the next.
        TemporaryFolder temp;
        const auto pathFile = temp.get().getChildFile ("prefs").getChildFile ("samples.path");
        const auto [module, variable, expected] = c.build (temp.get().getChildFile ("tree"), pathFile);
        EXPECT_EQ (SampleLibrary::findSamplesFolder (module, variable, pathFile).getFullPathName(),
                   expected.getFullPathName());
    }
}

// Goes from an empty folder, through one directory plus a plain file with the other guitar's name,
// to two directories. Mere existence of the second name must not be enough.
TEST (SamplesFolderSearch, BothGuitarsMustBeDirectories)
{
    TemporaryFolder temp;
    const auto& root = temp.get();
    EXPECT_FALSE (SampleLibrary::hasBothGuitars (root));
    root.getChildFile ("meta-nylon-guitar").createDirectory();
    touch (root.getChildFile ("meta-steel-guitar"));
    EXPECT_FALSE (SampleLibrary::hasBothGuitars (root)) << "a file named like a guitar folder";
    root.getChildFile ("meta-steel-guitar").deleteFile();
    root.getChildFile ("meta-steel-guitar").createDirectory();
    EXPECT_TRUE (SampleLibrary::hasBothGuitars (root));
    // An empty File stands for no path at all and has to give false rather than match something by
    // accident.
    EXPECT_FALSE (SampleLibrary::hasBothGuitars (juce::File()));
}

TEST (SamplesLibrary, LoadsAFullFolderFoundAtStartWithoutRememberingIt)
{
    LibraryFixture f;
    writeSampleFolder (f.samples, tinyFiles());
    // Corrections are in cents, keyed by file name. 60 lies beyond the accepted range and is
    // expected to act as 50, a ratio of 2^(50/1200), about 1.0293. -2.6405 is used as given, about
    // 0.9985.
    const juce::String tuning = R"({"INSGuitarSteel_StringA_Vel02_A2_01.wav": 60,
                                     "INSGuitarNylon_StringA_Vel01Finger_A2_01.wav": -2.6405})";
    SampleLibrary lib (f.environment (f.samples.getFullPathName(), tuning));
    EXPECT_EQ (lib.getSamplesFolder(), f.samples);
    ASSERT_TRUE (lib.waitUntilLoaded (60000));
    expectState (lib, SampleLibrary::statusReady, true, true);
    EXPECT_FALSE (f.pathFile.exists()) << "a folder found at start is never remembered";

    const auto* nylon = lib.getSampleSet (0);
    const auto* steel = lib.getSampleSet (1);
    EXPECT_EQ (nylon->getSampleCount(), 348);
    EXPECT_EQ (steel->getSampleCount(), 375);

    int found = 0;
    // Asks string 0, layer index 1, for note 47. The set answers with a recording of note 46 and
    // reports that through found, so the caller learns that it is a semitone lower than what was
    // asked for.
    const auto* s = steel->findSample (0, 1, 47, found);
    ASSERT_NE (s, nullptr);
    EXPECT_EQ (found, 46);
    // 0.02 s at 48000 frames per second gives 960 frames, and three bytes per sample means 24
    // bits.
    EXPECT_EQ (s->frames, 960);
    EXPECT_EQ (s->bytesPerSample, 3);
    EXPECT_DOUBLE_EQ (steel->entry (1, 1, 45)->pitchRatio, std::pow (2.0, 50.0 / 1200.0));
    EXPECT_DOUBLE_EQ (nylon->entry (1, 0, 45)->pitchRatio, std::pow (2.0, -2.6405 / 1200.0));
    // Same string and note as the line above but another layer, which the tuning text does not
    // list: its ratio stays exactly 1.
    EXPECT_DOUBLE_EQ (nylon->entry (1, 1, 45)->pitchRatio, 1.0);
    EXPECT_GT (nylon->entry (5, 2, 83)->peak, nylon->entry (5, 0, 83)->peak) << "layers are told apart";
}

TEST (SamplesLibrary, SixteenBitStereoSetLoads)
{
    LibraryFixture f;
    auto options = tinyFiles();
    options.bitsPerSample = 16;
    options.channels = 2;
    writeSampleFolder (f.samples, options);
    SampleLibrary lib (f.environment (f.samples.getFullPathName()));
    ASSERT_TRUE (lib.waitUntilLoaded (60000));
    // The sample size counts one channel. A 16-bit stereo frame takes four bytes, yet
    // bytesPerSample is 2 and channels is 2.
    EXPECT_EQ (lib.getSampleSet (0)->entry (0, 0, 40)->channels, 2);
    EXPECT_EQ (lib.getSampleSet (0)->entry (0, 0, 40)->bytesPerSample, 2);
}

// Damages the nylon folder and leaves steel intact, yet expects neither guitar to be published: a
// nylon failure ends the load before steel becomes available. The opposite case, where steel fails
// and nylon stays, has its own test.
TEST (SamplesLibrary, FailureStatuses)
{
    struct Case
    {
        const char* name;
        // Runs after both folders are written and before the library is constructed, so the loader
        // never sees the undamaged state.
        std::function<void (const juce::File& nylonFolder)> damage;
        juce::String status;
    };
    const auto firstFile = [] (const juce::File& folder)
    { return folder.getChildFile ("INSGuitarNylon_StringLowE_Vel01Finger_E2_01.wav"); };
    // The status depends on which check fails. A wrong number of files gives the missing status,
    // even when the extra one is hidden. The two renames keep the count at 348, so they reach the
    // name check and give the invalid-map status. Damaged contents under a correct name give the
    // unreadable status, which ends with the file's name.
    const std::vector<Case> cases = {
        {"347 files", [=] (const juce::File& n) { firstFile (n).deleteFile(); }, SampleLibrary::statusMissing},
        {"349 files", [=] (const juce::File& n) { firstFile (n).copyFileTo (n.getChildFile ("extra.wav")); },
         SampleLibrary::statusMissing},
        {"a hidden extra file counts",
         [=] (const juce::File& n) { firstFile (n).copyFileTo (n.getChildFile (".x.wav")); },
         SampleLibrary::statusMissing},
        {"one file with layer 04",
         [=] (const juce::File& n)
         { firstFile (n).moveFileTo (n.getChildFile ("INSGuitarNylon_StringLowE_Vel04Finger_E2_01.wav")); },
         SampleLibrary::statusInvalidMap},
        {"one file that does not map at all",
         [=] (const juce::File& n) { firstFile (n).moveFileTo (n.getChildFile ("readme.wav")); },
         SampleLibrary::statusInvalidMap},
        {"truncated inside its data chunk",
         [=] (const juce::File& n)
         {
             // Ten bytes are far less than the 960 frames of audio, so the headers stay whole and
             // announce more data than the file still has.
             juce::MemoryBlock b;
             firstFile (n).loadFileAsData (b);
             b.setSize (b.getSize() - 10);
             firstFile (n).replaceWithData (b.getData(), b.getSize());
         },
         juce::String (SampleLibrary::statusUnreadablePrefix) + "INSGuitarNylon_StringLowE_Vel01Finger_E2_01.wav"},
        {"a float file",
         [=] (const juce::File& n)
         {
             // Format tag 3 marks floating-point samples in a WAV header. The file is well formed,
             // so the refusal is about the format and not about damage.
             WavFormat fmt;
             fmt.formatTag = 3;
             fmt.bitsPerSample = 32;
             writeFile (firstFile (n), makeWav (pluck (82.4, 0.02), fmt));
         },
         juce::String (SampleLibrary::statusUnreadablePrefix) + "INSGuitarNylon_StringLowE_Vel01Finger_E2_01.wav"},
        {"no nylon folder", [] (const juce::File& n) { n.deleteRecursively(); }, SampleLibrary::statusMissing},
    };

    // Two unreadable files, one early and one late in the folder's listing: the status names the earlier one,
    // however the readers happen to share the files out.
    const auto listed = [] (const juce::File& n) { return n.findChildFiles (juce::File::findFiles, false, "*.wav"); };
    // The file keeps its name, so count and mapping still pass and the failure comes from reading
    // the contents.
    const auto spoil = [] (const juce::File& file) { file.replaceWithText ("RIFF, but not a wave"); };
    // Repeats the race with other pairs, from indexes 5 and 300 up to 12 and 307, all inside the
    // 348 listed files. A loader that reported whichever failure came first in time could pass one
    // run by luck.
    for (int run = 0; run < 8; ++run)
    {
        SCOPED_TRACE ("two damaged files, run " + juce::String (run));
        LibraryFixture f;
        const auto nylon = writeGuitarFolder (f.samples, 0, tinyFiles());
        writeGuitarFolder (f.samples, 1, tinyFiles());
        const auto files = listed (nylon);
        ASSERT_EQ (files.size(), 348);
        const auto early = files[5 + run], late = files[300 + run];
        spoil (late);
        spoil (early);
        SampleLibrary lib (f.environment (f.samples.getFullPathName()));
        lib.waitUntilLoaded (60000);
        expectState (lib, juce::String (SampleLibrary::statusUnreadablePrefix) + early.getFileName(), false, false);
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LibraryFixture f;
        const auto nylon = writeGuitarFolder (f.samples, 0, tinyFiles());
        writeGuitarFolder (f.samples, 1, tinyFiles());
        c.damage (nylon);
        // The variable no longer passes once the nylon folder is gone, so hand the folder over
        // through the development search's last resort: "Samples" beside the module.
        const auto module = touch (f.samples.getSiblingFile ("m.so"));
        auto env = f.environment (f.samples.getFullPathName());
        env.moduleFile = module;
        SampleLibrary lib (env);
        lib.waitUntilLoaded (60000);
        expectState (lib, c.status, false, false);
    }
}

TEST (SamplesLibrary, NoCandidateReportsMissingSamples)
{
    LibraryFixture f;
    SampleLibrary lib (f.environment ({}));
    // The variable is empty and the path file does not exist. Loading then ends as a failure, and
    // the wait returns false instead of using up its minute.
    EXPECT_FALSE (lib.waitUntilLoaded (60000));
    expectState (lib, SampleLibrary::statusMissing, false, false);
    // The folder that was tried is still reported, although it does not exist.
    EXPECT_EQ (lib.getSamplesFolder(), f.module.getSiblingFile ("Samples"));
}

// The counterpart of a nylon failure: nylon is published before steel is finished, so a bad steel
// folder costs only steel. A later choice then has to fill that gap without touching what is
// already in use.
TEST (SamplesLibrary, SteelFailureKeepsNylonAndALaterChoiceLoadsOnlySteel)
{
    LibraryFixture f;
    writeGuitarFolder (f.samples, 0, tinyFiles());
    const auto brokenSteel = writeGuitarFolder (f.samples, 1, tinyFiles());
    // Leaves 374 of the 375 steel files, which is enough to refuse the whole guitar.
    brokenSteel.getChildFile ("INSGuitarSteel_StringA_Vel01_A2_01.wav").deleteFile();

    SampleLibrary lib (f.environment (f.samples.getFullPathName()));
    lib.waitUntilLoaded (60000);
    expectState (lib, SampleLibrary::statusMissing, true, false);
    // Kept to compare addresses after the second load. Code holding this pointer must be able to
    // go on using it, so the set may not be replaced.
    const auto* nylon = lib.getSampleSet (0);

    // The user points at a single steel folder; only the steel guitar is loaded from it.
    TemporaryFolder other;
    // This is the guitar's own folder, not a parent holding both. The library accepts it while
    // steel is lacking, and remembers exactly this path.
    const auto steelOnly = writeGuitarFolder (other.get(), 1, tinyFiles());
    lib.setSamplesFolder (steelOnly, true);
    EXPECT_TRUE (lib.waitUntilLoaded (60000));
    expectState (lib, SampleLibrary::statusReady, true, true);
    EXPECT_EQ (lib.getSampleSet (0), nylon) << "the published nylon set is kept";
    EXPECT_EQ (f.pathFile.loadFileAsString(), steelOnly.getFullPathName());
}

// With both guitars published, a new choice changes the status and perhaps the remembered path,
// but never the sets. The checks follow each call without a wait, because no loader may be
// started.
TEST (SamplesLibrary, ChoosingAFolderWhenLoadedOnlyRevalidates)
{
    LibraryFixture f;
    writeSampleFolder (f.samples, tinyFiles());
    SampleLibrary lib (f.environment (f.samples.getFullPathName()));
    ASSERT_TRUE (lib.waitUntilLoaded (60000));
    const auto* nylon = lib.getSampleSet (0);
    const auto* steel = lib.getSampleSet (1);

    TemporaryFolder wrong;
    // The folder is empty, so it is refused: the status says so, the sets stay published and
    // nothing is written to the path file.
    lib.setSamplesFolder (wrong.get(), true);
    EXPECT_FALSE (lib.isLoading());
    expectState (lib, SampleLibrary::statusWrongFolder, true, true);
    EXPECT_FALSE (f.pathFile.exists());

    // Any folder holding both sub-folders passes; nothing is reloaded from it.
    makeGuitarDirs (wrong.get());
    // The sub-folders are empty, and a real load from them would fail on the file count. A ready
    // status therefore shows that the folder was checked and not loaded.
    lib.setSamplesFolder (wrong.get(), true);
    EXPECT_FALSE (lib.isLoading());
    expectState (lib, SampleLibrary::statusReady, true, true);
    EXPECT_EQ (lib.getSampleSet (0), nylon);
    EXPECT_EQ (lib.getSampleSet (1), steel);
    EXPECT_EQ (f.pathFile.loadFileAsString(), wrong.get().getFullPathName());

    // The second argument marks a choice made by the user. With false the folder is not written
    // down, and the earlier path stays in the file.
    lib.setSamplesFolder (f.samples, false);
    EXPECT_EQ (f.pathFile.loadFileAsString(), wrong.get().getFullPathName()) << "only a user's choice is remembered";
}

// The longer path is written first, so a tail left over from it would show up after the shorter
// one. The two missing parent folders must be created by the write itself.
TEST (SamplesLibrary, RememberedPathIsReplacedWhole)
{
    TemporaryFolder temp;
    const auto pathFile = temp.get().getChildFile ("a").getChildFile ("b").getChildFile ("samples.path");
    const juce::File longer ("/some/much/longer/folder/name/than/the/next/one");
    // The name has accented letters so that bytes and characters differ: "/x/" and three letters
    // are 6 characters but 3 + 2 + 1 + 2 = 8 bytes.
    const juce::File shorter (juce::CharPointer_UTF8 ("/x/\xc3\xa9t\xc3\xa9"));
    ASSERT_TRUE (SampleLibrary::writeSamplesPath (pathFile, longer));
    ASSERT_TRUE (SampleLibrary::writeSamplesPath (pathFile, shorter));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (pathFile.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), shorter.getFullPathName()) << "plain UTF-8, no BOM, no line end";
    // strlen counts the UTF-8 bytes, 8 here, so a byte order mark, a line end or a stored
    // terminator would make the file too long.
    EXPECT_EQ (bytes.getSize(), std::strlen (shorter.getFullPathName().toRawUTF8()));
    EXPECT_EQ (pathFile.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
        << "no temporary file is left behind";

    // Without a target file the write has to report failure through its return value.
    EXPECT_FALSE (SampleLibrary::writeSamplesPath (juce::File(), longer));
}

#if JUCE_LINUX || JUCE_MAC
// A write that was cut short can leave a temporary file behind, and the next write clears it. A
// leftover has to match in three ways to be deleted: this path file's own name, a hexadecimal
// suffix and sufficient age.
TEST (SamplesLibrary, RememberingAPathClearsStaleTemporaryFilesOfItsOwn)
{
    TemporaryFolder temp;
    const auto pathFile = temp.get().getChildFile ("samples.path");
    const auto make = [&] (const char* name, bool old)
    {
        const auto f = temp.get().getChildFile (name);
        EXPECT_TRUE (f.replaceWithText ("/half/a/pa"));
        // One hour counts as old. A file made just now may belong to another process that is still
        // writing, so it must stay.
        if (old)
            f.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));
        return f;
    };
    const auto stale = make ("samples.path.tmp-1a2b3c4d5e6f7a8b", true);
    // Each file misses one condition: the first is too young, "notes" is not hexadecimal, the
    // third lacks the temporary suffix, and the last belongs to another path file.
    const std::vector<juce::File> kept{make ("samples.path.tmp-9f8e7d6c", false), // a write in progress elsewhere
                                       make ("samples.path.tmp-notes", true), make ("samples.path.bak", true),
                                       make ("other.path.tmp-1a2b", true)};
    ASSERT_TRUE (SampleLibrary::writeSamplesPath (pathFile, juce::File ("/some/folder")));
    EXPECT_FALSE (stale.exists());
    for (const auto& f : kept)
        EXPECT_TRUE (f.exists()) << f.getFileName();
    EXPECT_EQ (pathFile.loadFileAsString(), "/some/folder");
}

TEST (SamplesLibrary, ChoosingAFolderWhileLoadingIsIgnored)
{
    // A named pipe in place of one sample holds the loader until the test writes to it.
    LibraryFixture f;
    const auto nylon = writeGuitarFolder (f.samples, 0, tinyFiles());
    writeGuitarFolder (f.samples, 1, tinyFiles());
    const auto pipe = nylon.getChildFile ("INSGuitarNylon_StringLowE_Vel01Finger_E2_01.wav");
    pipe.deleteFile();
    // The pipe takes over the recording's name, so count and mapping still pass and the loader
    // gets as far as reading. Opening a pipe for reading blocks until some writer opens it, which
    // stops the loader at a known place.
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    SampleLibrary lib (f.environment (f.samples.getFullPathName()));
    EXPECT_TRUE (lib.isLoading());
    EXPECT_EQ (lib.getStatus(), SampleLibrary::statusLoading);
    // A timeout gives false just as a failed load does; isLoading() is what tells them apart.
    EXPECT_FALSE (lib.waitUntilLoaded (50)) << "times out while the loader is held";

    TemporaryFolder other;
    // The call is dropped whole: folder, status and, as checked at the end, the path file stay as
    // they were.
    lib.setSamplesFolder (other.get(), true);
    EXPECT_EQ (lib.getSamplesFolder(), f.samples);
    EXPECT_EQ (lib.getStatus(), SampleLibrary::statusLoading);

    // Opening for writing waits until the loader has the pipe open for reading. Closing without
    // writing a byte then gives the loader an immediate end of file, so the recording counts as
    // unreadable and the load ends.
    const int fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY);
    ASSERT_GE (fd, 0);
    ::close (fd);
    lib.waitUntilLoaded (60000);
    expectState (lib, juce::String (SampleLibrary::statusUnreadablePrefix) + pipe.getFileName(), false, false);
    EXPECT_FALSE (f.pathFile.exists());
}

// Shows that the nylon set is usable as soon as it is published, and that a wait for one guitar
// ends either with its set, at its timeout or when the loader stops without it.
TEST (SamplesLibrary, OneGuitarCanBeWaitedForWhileTheOtherStillLoads)
{
    // A named pipe among the steel files holds the loader after the nylon guitar is published.
    LibraryFixture f;
    writeGuitarFolder (f.samples, 0, tinyFiles());
    const auto steel = writeGuitarFolder (f.samples, 1, tinyFiles());
    const auto pipe = steel.getChildFile ("INSGuitarSteel_StringA_Vel01_A2_01.wav");
    pipe.deleteFile();
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    SampleLibrary lib (f.environment (f.samples.getFullPathName()));
    EXPECT_TRUE (lib.waitUntilGuitarLoaded (0, 20000)) << "nylon is ready before steel is";
    EXPECT_TRUE (lib.isLoading());
    EXPECT_EQ (lib.getSampleSet (1), nullptr);
    EXPECT_FALSE (lib.waitUntilGuitarLoaded (1, 50)) << "times out while steel is held";
    // An index outside the two guitars must give false, not reach past the stored sets.
    EXPECT_FALSE (lib.waitUntilGuitarLoaded (2, 50)) << "no such guitar";

    const int fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY);
    ASSERT_GE (fd, 0);
    ::close (fd);
    // The loader fails on the empty pipe well before the minute is over; the wait has to notice
    // that steel will not come any more. Nylon stays published.
    EXPECT_FALSE (lib.waitUntilGuitarLoaded (1, 60000)) << "returns when the loader ends without steel";
    expectState (lib, juce::String (SampleLibrary::statusUnreadablePrefix) + pipe.getFileName(), true, false);
}
#endif

TEST (SamplesLibrary, EachGuitarsRecordingsLiveInOneBlockOfItsOwn)
{
    // One block per set, so freeing the set hands its memory back to the system in one piece.
    LibraryFixture f;
    writeSampleFolder (f.samples, tinyFiles());
    SampleLibrary lib (f.environment (f.samples.getFullPathName()));
    ASSERT_TRUE (lib.waitUntilLoaded (60000));
    for (int guitar = 0; guitar < SampleLibrary::numGuitars; ++guitar)
    {
        const auto* set = lib.getSampleSet (guitar);
        ASSERT_NE (set, nullptr);
        // Measured from the files on disk, so the block's size is compared with something the
        // library did not compute.
        int64_t fileBytes = 0;
        for (const auto& file : f.samples.getChildFile (SampleLibrary::guitarFolderName (guitar))
                                    .findChildFiles (juce::File::findFiles, false, "*.wav"))
            fileBytes += file.getSize();

        // These two mark the lowest start and the highest end of all images, which gives the span
        // that a single block has to cover.
        const uint8_t* lowest = nullptr;
        const uint8_t* highest = nullptr;
        int64_t held = 0;
        for (const auto& sample : set->getSamples())
        {
            ASSERT_NE (sample->image, nullptr);
            // Empty own storage shows that the image points into the set's block and that the
            // recording holds no second copy.
            EXPECT_EQ (sample->bytes.getSize(), 0u);
            lowest = lowest == nullptr ? sample->image : std::min (lowest, sample->image);
            highest = std::max (highest, sample->image + sample->imageSize);
            held += static_cast<int64_t> (sample->imageSize);
        }
        EXPECT_EQ (held, fileBytes);
        // Several readers fill the block at once: every recording must hold its own file, byte for byte.
        expectRecordingsHoldTheirFiles (*set, f.samples, guitar);
        // The block must cover the whole span, padding included. The next check limits what
        // padding may cost to less than 16 bytes per recording on average, which for 348 nylon
        // files is under 5568 bytes.
        EXPECT_GE (set->storageBytes(), static_cast<uint64_t> (highest - lowest));
        EXPECT_LT (set->storageBytes(), static_cast<uint64_t> (fileBytes) + 16u * set->getSamples().size());
    }
}

#if JUCE_LINUX
// Another thread of the process closing a descriptor twice, as the framework's child-process helper does with its
// pipe, closes whatever file took the number in between: a loader's file, while it reads. The loader must lose
// neither a guitar nor a byte of any recording to it.
TEST (SamplesLibrary, LoadsWhileAnotherThreadClosesDescriptorsItDoesNotOwn)
{
    LibraryFixture f;
    writeSampleFolder (f.samples, tinyFiles());
    const auto folder = f.samples.getFullPathName().toStdString();

    // The second close, here only of a recording that took the number (the listing is spared, so whatever fails
    // is the reading), for as long as it runs.
    struct DoubleCloser
    {
        // Both references point to locals of the test, which outlive each closer.
        const std::string& folder;
        std::atomic<int>& hits;
        std::atomic<bool> stop{false};
        // Has to stay the last member. The thread starts during initialisation and uses folder,
        // hits and stop at once, so they must be ready before it.
        std::thread thread{[this] { run(); }};

        ~DoubleCloser()
        {
            // The flag must be set before the join, or run() would never return. Destroying a
            // thread that is still joinable would end the process.
            stop = true;
            thread.join();
        }

        void run()
        {
            while (!stop.load())
            {
                // Opening and closing at once yields a descriptor number that is free again. The
                // system hands out the lowest free number, so the loader's next file is likely to
                // get this one.
                const int fd = ::open ("/dev/null", O_RDONLY | O_CLOEXEC);
                if (fd < 0)
                    continue;
                ::close (fd);
                char target[4096];
                const auto length =
                    ::readlink (("/proc/self/fd/" + std::to_string (fd)).c_str(), target, sizeof (target) - 1);
                // readlink does not terminate its result, so the length is passed along. It
                // returns -1 while nobody holds the number, which gives an empty path that matches
                // nothing.
                const std::string path (target, length > 0 ? static_cast<size_t> (length) : 0u);
                // rfind from position 0 tests for a prefix. The size check keeps the suffix
                // comparison from starting before the beginning of a short path.
                if (path.rfind (folder, 0) == 0 && path.size() > 4 && path.compare (path.size() - 4, 4, ".wav") == 0)
                {
                    ::close (fd);
                    ++hits;
                }
            }
        }
    };

    // Loads until the reads have been hit often enough to matter (a few loads on any machine).
    std::atomic<int> closedUnderTheLoader{0};
    for (int load = 0; load < 40 && closedUnderTheLoader.load() < 40; ++load)
    {
        SCOPED_TRACE (load);
        SampleLibrary lib (f.environment (f.samples.getFullPathName()));
        {
            // The inner scope ends the closer before the checks below, which open the same
            // recordings themselves and would otherwise lose their own descriptors to it.
            const DoubleCloser closer{folder, closedUnderTheLoader};
            lib.waitUntilLoaded (60000);
        }
        expectState (lib, SampleLibrary::statusReady, true, true);
        // The set is tested in the loop condition because expectState only records a failure and
        // goes on, and a missing set must not be dereferenced.
        for (int guitar = 0; guitar < SampleLibrary::numGuitars && lib.getSampleSet (guitar) != nullptr; ++guitar)
            expectRecordingsHoldTheirFiles (*lib.getSampleSet (guitar), f.samples, guitar);
    }
    // Guards against an empty success: if no descriptor was ever hit, the loads above proved
    // nothing about the race.
    EXPECT_GT (closedUnderTheLoader.load(), 0) << "the loads ran without a descriptor closed under them";
}
#endif

TEST (SamplesLibraryShare, InstancesShareOneLibraryThatRestsBrieflyAfterTheLast)
{
    LibraryFixture f;
    writeSampleFolder (f.samples, tinyFiles());
    int made = 0;
    // The factory runs again on a later acquire and captures f and made by reference, so both are
    // declared before share and outlive it. The last argument is how long an unused library rests
    // before it is freed.
    SampleLibraryShare share (
        [&]
        {
            ++made;
            return std::make_unique<SampleLibrary> (f.environment (f.samples.getFullPathName()));
        },
        1500);

    auto first = share.acquire();
    ASSERT_TRUE (first->waitUntilLoaded (60000));
    const auto* nylon = first->getSampleSet (0);
    // A second instance loads nothing again: the same library and the same sets.
    auto second = share.acquire();
    // Both holders count, but there is one library behind them, so releasing the first must leave
    // it in place for the second.
    EXPECT_EQ (second.get(), first.get());
    EXPECT_EQ (second->getSampleSet (0), nylon);
    EXPECT_EQ (share.holders(), 2);
    first.reset();
    EXPECT_TRUE (share.holdsLibrary());
    second.reset();

    // A project reload: every instance went, and the new ones find the samples still loaded.
    EXPECT_TRUE (share.holdsLibrary());
    // Has to happen before the rest is over. The factory count stays at 1 and nothing is loading,
    // so the resting library itself was handed out again.
    auto reopened = share.acquire();
    EXPECT_EQ (made, 1);
    EXPECT_FALSE (reopened->isLoading());
    EXPECT_EQ (reopened->getSampleSet (0), nylon);
    reopened.reset();

    // Left alone, the library goes after its rest, and the next instance loads a new one.
    for (int waited = 0; share.holdsLibrary() && waited < 600; ++waited)
        juce::Thread::sleep (100);
    // The loop above polls up to 600 times at 100 ms, a minute in all, and stops early once the
    // library is gone. That leaves a slow machine ample room without fixing an exact moment.
    EXPECT_FALSE (share.holdsLibrary());
    EXPECT_EQ (share.holders(), 0);
    auto later = share.acquire();
    EXPECT_EQ (made, 2);
    EXPECT_TRUE (later->waitUntilLoaded (60000));

    // At shutdown a resting library is freed at once; one in use is not.
    share.freeIfResting();
    EXPECT_TRUE (share.holdsLibrary());
    later.reset();
    share.freeIfResting();
    EXPECT_FALSE (share.holdsLibrary());
}

// With a rest of 0 the release of the last holder frees the library before that call returns, so
// the checks need no waiting.
TEST (SamplesLibraryShare, WithoutRestTheLastHolderFreesTheLibrary)
{
    LibraryFixture f;
    writeSampleFolder (f.samples, tinyFiles());
    SampleLibraryShare share (
        [&] { return std::make_unique<SampleLibrary> (f.environment (f.samples.getFullPathName())); }, 0);
    // Declared after share, so if an assertion leaves the test early the holders are released
    // before the share is destroyed.
    std::vector<std::shared_ptr<SampleLibrary>> holders;
    for (int i = 0; i < 16; ++i)
        holders.push_back (share.acquire());
    ASSERT_TRUE (holders.back()->waitUntilLoaded (60000));
    // Instances go in any order, from any thread but the audio thread.
    std::thread other ([&holders] { holders.erase (holders.begin(), holders.begin() + 8); });
    // The vector has no lock; joining here is what makes it valid for this thread to use it again.
    // Eight of the 16 holders remain, so the library must still be there until clear() drops them.
    other.join();
    EXPECT_TRUE (share.holdsLibrary());
    holders.clear();
    EXPECT_FALSE (share.holdsLibrary());
}
