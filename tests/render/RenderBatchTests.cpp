// Batches of renders: the renderer's own process pool, seeds, variation, and the same list through GNU parallel.

#include "samples/SampleLibrary.h"
#include "tests/render/RenderTestSupport.h"
#include "tools/render/BatchRender.h"

#include <gtest/gtest.h>

#include <thread>

using namespace corvella::render::testing;

namespace
{
/** A short piece with humanized strums, so that the seed shows in the audio. */
std::vector<PieceEvent> strummedPiece()
{
    return {
        {0.0, juce::MidiMessage::textMetaEvent (1, "kalvo: human=100")},
        {0.5, juce::MidiMessage::noteOn (1, 24, (juce::uint8)100)},
        {0.6, juce::MidiMessage::noteOff (1, 24)},
        {1.0, juce::MidiMessage::noteOn (1, 26, (juce::uint8)90)},
        {1.1, juce::MidiMessage::noteOff (1, 26)},
    };
}

// The left list is taken by value, so the caller's own array stays as it was. The tests use this
// to put a program's name before its arguments and to append shared options after a case's own.
juce::StringArray operator+ (juce::StringArray a, const juce::StringArray& b)
{
    a.addArray (b);
    return a;
}

// The working folder of one batch test, holding a good piece, an unreadable one and, once list()
// is called, the list. Rows name their files relative to this folder, and the tests look for the
// results under its "out" folder.
struct BatchFolder
{
    // Must stay declared before dir: members are initialised in declaration order, and dir takes
    // its path from this one.
    juce::TemporaryFile temporary;
    juce::File dir;

    BatchFolder()
        : dir (temporary.getFile())
    {
        // TemporaryFile picks a free name without creating anything there, so the name can become
        // a directory.
        dir.createDirectory();
        writePiece (dir.getChildFile ("piece.mid"), 120.0, strummedPiece());
        juce::MemoryBlock noise (300);
        // The fixed seed gives the same 300 bytes on each run. The file exists but does not parse,
        // which is a different failure from a row whose input is missing.
        juce::Random random (7);
        for (size_t i = 0; i < noise.getSize(); ++i)
            noise[i] = (char)random.nextInt (256);
        dir.getChildFile ("noise.mid").replaceWithData (noise.getData(), noise.getSize());
    }

    // Writes the text to the fixed name list.csv. A second call replaces the first list, and a
    // File returned earlier then refers to the new text.
    juce::File list (const juce::String& text) const
    {
        const auto file = dir.getChildFile ("list.csv");
        file.replaceWithText (text);
        return file;
    }

    // Runs the renderer as a separate process with two jobs, so rows can overlap. Because --jobs
    // is fixed here, a test of the default job count has to build its own command line.
    RunResult batch (const juce::File& list, const juce::StringArray& extra = {}) const
    {
        juce::StringArray args{
            "--batch", list.getFullPathName(), "--jobs", "2", "--samples", fixtureSamples().getFullPathName()};
        args.addArray (extra);
        return runProgram (juce::StringArray{rendererExecutable().getFullPathName()} + args);
    }

    // A missing file gives an empty block, so two missing files would compare equal. Check that
    // the renders succeeded before comparing their bytes.
    juce::MemoryBlock bytes (const juce::String& name) const
    {
        juce::MemoryBlock data;
        dir.getChildFile (name).loadFileAsData (data);
        return data;
    }

    /** Files in the output folder whose names start with a dot: what a half-finished render would leave. */
    int hiddenLeftovers() const
    {
        // The search stays in the top level of "out" and gives 0 when that folder does not exist.
        int n = 0;
        for (const auto& f : dir.getChildFile ("out").findChildFiles (juce::File::findFiles, false, ".*"))
            n += f.getFileName().startsWithChar ('.') ? 1 : 0;
        return n;
    }
};

} // namespace

TEST (RenderBatch, RendersEveryRowReportsFailedRowsAndResumes)
{
    BatchFolder f;
    const auto list = f.list ("input,output,sound,guitar,tuning,capo,seed\n"
                              "piece.mid,out/a.wav,,steel,Drop D,2,1\n"
                              "noise.mid,out/noise.wav,,,,,\n"
                              "# a comment line\n"
                              "piece.mid,out/b.wav,Studio Steel,,,,2\n"
                              "missing.mid,out/missing.wav,,,,,\n"
                              "piece.mid,out/c.wav,,nylon,,,3\n");
    auto run = f.batch (list);
    // One failed row is enough for exit code 1, even though the rows after it are still rendered.
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_TRUE (run.output.contains ("3 rendered, 0 already there, 2 failed")) << run.output;
    EXPECT_TRUE (run.output.contains ("line 3: noise.mid: Not a readable Standard MIDI File")) << run.output;
    EXPECT_TRUE (run.output.contains ("line 6: missing.mid:")) << run.output;
    for (const auto* name : {"a", "b", "c"})
    {
        // Each finished row leaves two files with the same base name: the sound and its .jams
        // annotations.
        EXPECT_TRUE (readWave (f.dir.getChildFile ("out").getChildFile (juce::String (name) + ".wav")).ok) << name;
        const auto jams = juce::JSON::parse (f.dir.getChildFile ("out").getChildFile (juce::String (name) + ".jams"));
        EXPECT_TRUE (jams["annotations"].isArray()) << name;
    }
    // A failed row must leave nothing under its final name, or the next run could take it for
    // finished.
    EXPECT_FALSE (f.dir.getChildFile ("out/noise.wav").exists());
    EXPECT_FALSE (f.dir.getChildFile ("out/missing.wav").exists());
    EXPECT_EQ (f.hiddenLeftovers(), 0);

    // The row's settings reached its render.
    const auto a = juce::JSON::parse (f.dir.getChildFile ("out/a.jams"));
    // The values are compared as text, so the checks hold whether the JSON stores them as numbers
    // or as strings.
    EXPECT_EQ (a["sandbox"]["guitar"].toString(), "steel");
    EXPECT_EQ (a["sandbox"]["capo"].toString(), "2");
    // Drop D lowers the lowest string from MIDI note 40 to 38. The capo at fret 2 is not added to
    // the recorded tuning, which would bring it back to 40.
    EXPECT_EQ (a["sandbox"]["tuning"][0].toString(), "38");

    // Run again after one output went missing: only that row renders again, the finished ones stay as they are.
    const auto aBefore = f.bytes ("out/a.wav");
    // The time is kept as well as the bytes, since a repeated render with the same seed could give
    // identical bytes and go unnoticed.
    const auto cTime = f.dir.getChildFile ("out/c.wav").getLastModificationTime();
    // Only the annotations go; b.wav stays. The row must still count as unfinished, so both files
    // are needed for a row to be skipped.
    ASSERT_TRUE (f.dir.getChildFile ("out/b.jams").deleteFile());
    run = f.batch (list);
    EXPECT_EQ (run.exitCode, 1) << run.output;
    // The three good rows split into one rendered and two skipped. The two bad rows left no
    // output, so they are tried again and fail again.
    EXPECT_TRUE (run.output.contains ("1 rendered, 2 already there, 2 failed")) << run.output;
    EXPECT_TRUE (f.dir.getChildFile ("out/b.jams").existsAsFile());
    EXPECT_EQ (f.bytes ("out/a.wav"), aBefore);
    EXPECT_EQ (f.dir.getChildFile ("out/c.wav").getLastModificationTime(), cTime);

    // With the bad rows gone the batch succeeds at once.
    run = f.batch (f.list ("piece.mid,out/a.wav,,steel,Drop D,2,1\npiece.mid,out/c.wav,,nylon,,,3\n"));
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("0 rendered, 2 already there, 0 failed")) << run.output;
}

TEST (RenderBatch, TheSeedDecidesTheRenderAndTheVariation)
{
    BatchFolder f;
    // The first two rows differ only in their output name. Equal bytes then show that neither the
    // name nor the place in the list affects the sound.
    const auto list = f.list ("piece.mid,out/s5.wav,,,,,5\n"
                              "piece.mid,out/s5again.wav,,,,,5\n"
                              "piece.mid,out/s6.wav,,,,,6\n");
    const auto run = f.batch (list, {"--vary"});
    // Stops the test here on failure, because the byte comparison below would also hold for two
    // files that were never written.
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (f.bytes ("out/s5.wav"), f.bytes ("out/s5again.wav"));
    EXPECT_NE (f.bytes ("out/s5.wav"), f.bytes ("out/s6.wav"));

    // What --vary drew is recorded, and it is what the file was rendered with.
    for (const auto* name : {"s5", "s6"})
    {
        const auto jams = juce::JSON::parse (f.dir.getChildFile ("out").getChildFile (juce::String (name) + ".jams"));
        const auto& sandbox = jams["sandbox"];
        // The draw is stored inside the same object as the settings used, so each drawn value can
        // be compared with the one the render reports.
        const auto& draw = sandbox["vary"];
        ASSERT_TRUE (draw.isObject()) << name;
        EXPECT_EQ (draw["guitar"].toString(), sandbox["guitar"].toString()) << name;
        EXPECT_EQ (draw["capo"].toString(), sandbox["capo"].toString()) << name;
        EXPECT_EQ (draw["sound"].toString(), sandbox["sound"].toString()) << name;
        // The expected seed is read from the end of the file name: "s5" gives 5, the seed in that
        // row.
        EXPECT_EQ ((int)draw["seed"], juce::String (name).getTrailingIntValue()) << name;
    }
    const auto s5 = juce::JSON::parse (f.dir.getChildFile ("out/s5.jams"));
    const auto s6 = juce::JSON::parse (f.dir.getChildFile ("out/s6.jams"));
    EXPECT_NE (juce::JSON::toString (s5["sandbox"]["vary"]), juce::JSON::toString (s6["sandbox"]["vary"]));
}

TEST (RenderBatch, BadBatchOptionsAreRefused)
{
    BatchFolder f;
    const auto list = f.list ("piece.mid,out/a.wav\n");
    const auto piece = f.dir.getChildFile ("piece.mid").getFullPathName();
    struct Case
    {
        const char* name;
        juce::StringArray args;
        int exitCode;
        const char* says;
    };
    // Exit code 2 goes with a command line that is refused as such, and 1 with a well-formed one
    // whose tuning or list turns out unusable. The seed 4294967296 is 2^32, one past the largest
    // unsigned 32-bit value. The last row has eight columns where a list has seven.
    const Case cases[]{
        {"jobs without a batch", {piece, "--jobs", "2"}, 2, "--jobs goes with --batch"},
        {"a piece beside a batch", {"--batch", list.getFullPathName(), piece}, 2, "from its list"},
        {"no jobs", {"--batch", list.getFullPathName(), "--jobs", "0"}, 2, "--jobs"},
        {"a seed out of range", {piece, "--seed", "4294967296"}, 2, "--seed"},
        {"an unknown tuning",
         {piece, "--tuning", "Banjo", "--no-picture", "-o", f.dir.getChildFile ("t.wav").getFullPathName()},
         1,
         "Drop D"},
        {"a capo past fret 12", {piece, "--capo", "13"}, 2, "--capo"},
        {"a missing list", {"--batch", f.dir.getChildFile ("none.csv").getFullPathName()}, 1, "not found"},
        {"a row of too many columns", {"--batch", f.list ("a.mid,a.wav,,,,,,extra\n").getFullPathName()}, 1, "line 1"},
    };
    for (const auto& c : cases)
    {
        // The fixture samples are passed in each case, so that the message looked for comes from
        // the case's own arguments.
        const auto run = runRenderer (c.args + juce::StringArray{"--samples", fixtureSamples().getFullPathName()});
        EXPECT_EQ (run.exitCode, c.exitCode) << c.name << ": " << run.output;
        EXPECT_TRUE (run.output.contains (c.says)) << c.name << ": " << run.output;
    }
}

TEST (RenderBatch, RendersAtOnceAreOnePerCoreAsFarAsMemoryHoldsThem)
{
    using corvella::render::defaultBatchJobs;
    // The constants are 64-bit because a figure such as 24 GiB does not fit in a 32-bit int.
    constexpr juce::int64 mib = 1024 * 1024, gib = 1024 * mib;
    struct Case
    {
        const char* name;
        int cores;
        juce::int64 available, perJob;
        int jobs;
        bool memoryLimited;
    };
    // The count is the smaller of the cores and the whole jobs that fit in memory, but at least 1.
    // With 10 GiB and 900 MiB at 1 GiB a job, 10 fit, fewer than 15 cores. An available figure of
    // -1 means unknown and leaves the cores to decide. memoryLimited is set only when memory
    // lowers the count, so one core with no memory gives 1 and false.
    const Case cases[]{
        {"many cores, little memory", 64, 24 * gib, gib, 24, true},
        {"a part of a job left over", 15, 10 * gib + 900 * mib, gib, 10, true},
        {"few cores, much memory", 4, 256 * gib, gib, 4, false},
        {"exactly one job per core", 8, 8 * gib, gib, 8, false},
        {"memory for less than one job still runs one", 16, 300 * mib, gib, 1, true},
        {"no memory at all still runs one", 16, 0, gib, 1, true},
        {"memory unknown: one per core", 15, -1, gib, 15, false},
        {"a tiny set on a big machine", 15, 20 * gib, 128 * mib + 4096, 15, false},
        {"a tiny set on a small machine", 32, 2 * gib, 128 * mib, 16, true},
        {"no core count: one", 0, 64 * gib, gib, 1, false},
        {"one core, no memory", 1, 0, gib, 1, false},
    };
    for (const auto& c : cases)
    {
        const auto choice = defaultBatchJobs (c.cores, c.available, c.perJob);
        EXPECT_EQ (choice.jobs, c.jobs) << c.name;
        EXPECT_EQ (choice.memoryLimited, c.memoryLimited) << c.name;
    }
}

TEST (RenderBatch, AvailableMemoryIsReadFromMeminfo)
{
    struct Case
    {
        const char* name;
        const char* text;
        juce::int64 bytes;
    };
    // The kB of this file are units of 1024 bytes, and -1 stands for a figure that cannot be read,
    // the same value the job count takes as unknown. The name must match up to its colon: the last
    // case skips MemAvailableSoon and gives 7 * 1024 = 7168.
    const Case cases[]{
        {"a whole file",
         "MemTotal:       24522064 kB\nMemFree:         1234567 kB\nMemAvailable:   18000000 kB\nBuffers: 1 kB\n",
         18000000ll * 1024},
        {"no MemAvailable line", "MemTotal:       24522064 kB\nMemFree:         1234567 kB\n", -1},
        {"an empty file", "", -1},
        {"a figure that is not a number", "MemAvailable:   lots kB\n", -1},
        {"a figure without its unit", "MemAvailable:   18000000\n", -1},
        {"a negative figure", "MemAvailable:   -5 kB\n", -1},
        {"a name that only starts the same", "MemAvailableSoon: 5 kB\nMemAvailable: 7 kB\n", 7 * 1024},
    };
    for (const auto& c : cases)
        EXPECT_EQ (corvella::render::parseMemAvailable (c.text), c.bytes) << c.name;

    // This machine's own figure is read.
    EXPECT_GT (corvella::render::availableMemoryBytes(), 0);
}

TEST (RenderBatch, TheSampleSetIsTheWavFilesOfBothGuitarFolders)
{
    juce::TemporaryFile temporary;
    const auto folder = temporary.getFile();
    // Creates a zero-filled file of the given size, parent folders included; only the sizes matter
    // to this test. The ASSERT leaves the lambda, not the test, and needs the lambda to return
    // void.
    auto write = [&folder] (const juce::String& path, size_t size)
    {
        const auto file = folder.getChildFile (path);
        file.getParentDirectory().createDirectory();
        juce::MemoryBlock data (size, true);
        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize())) << path;
    };
    const auto nylon = corvella::SampleLibrary::guitarFolderName (0);
    const auto steel = corvella::SampleLibrary::guitarFolderName (1);
    write (nylon + "/a.wav", 1000);
    write (nylon + "/b.wav", 2000);
    write (steel + "/c.wav", 30000);
    write (steel + "/notes.txt", 500000); // not a sample
    write (steel + "/old/d.wav", 700000); // not read: the render reads the guitar folders only
    write ("other-guitar/e.wav", 900000); // nor other folders
    // 1000 + 2000 + 30000 = 33000. The sizes are chosen so that a wrong total names the file
    // behind it: 533000 would mean that notes.txt was counted, 733000 that old/d.wav was.
    EXPECT_EQ (corvella::render::sampleSetBytes (folder), 33000);
    EXPECT_EQ (corvella::render::sampleSetBytes (folder.getChildFile ("missing")), 0);
}

TEST (RenderBatch, SaysWhenMemoryLimitsTheRendersAtOnceAndWarnsOfTooManyJobs)
{
    // The count is then 1 whatever the memory. A result of 0, which means the number of cores is
    // unknown, is skipped too.
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one core: memory cannot lower the count";
    BatchFolder f;
    const auto list = f.list ("piece.mid,out/a.wav,,,,,1\npiece.mid,out/b.wav,,,,,2\n");
    const auto renderer = rendererExecutable().getFullPathName();
    const auto samples = fixtureSamples().getFullPathName();
    // env sets the memory figure for the renderer process alone, leaving the test's own
    // environment unchanged. No --jobs is passed unless the case adds it, so the renderer chooses
    // its own count.
    auto run = [&] (const char* available, const juce::StringArray& extra)
    {
        return runProgram (
            juce::StringArray{"/usr/bin/env",
                              juce::String (corvella::render::availableMemoryOverrideVariable) + "=" + available,
                              renderer, "--batch", list.getFullPathName(), "--samples", samples} +
            extra);
    };

    // The summary gives the limit on renders at once, not the number of rows, so two rows on an
    // eight-core machine still end in "8 at a time".
    const auto perCore = juce::String ((int)std::thread::hardware_concurrency()) + " at a time";
    struct Case
    {
        const char* name;
        const char* available;
        juce::StringArray extra;
        juce::StringArray says;
        const char* saysNot;
    };
    // One byte holds less than one job, which gives the minimum of 1. The last figure, 10^15
    // bytes, leaves the cores to decide. Its forbidden text, "renders at once", occurs in both the
    // notice and the warning, so it rules out either.
    const Case cases[]{
        {"room for one render: one at a time, and why",
         "1",
         {},
         {"Batch: 1 renders at once, not one per core", "2 rendered, 0 already there, 0 failed, 1 at a time"},
         "warning"},
        {"an explicit count is honoured, with a warning",
         "1",
         {"--jobs", "2"},
         {"warning: 2 renders at once may not fit in memory", "2 rendered, 0 already there, 0 failed, 2 at a time"},
         "not one per core"},
        {"plenty of memory: one per core, nothing said",
         "1000000000000000",
         {},
         {"2 rendered, 0 already there, 0 failed, " + perCore},
         "renders at once"},
    };
    for (const auto& c : cases)
    {
        // Without this the outputs of the case before would be found, and the summary would say 2
        // already there instead of 2 rendered.
        f.dir.getChildFile ("out").deleteRecursively();
        const auto result = run (c.available, c.extra);
        EXPECT_EQ (result.exitCode, 0) << c.name << ": " << result.output;
        for (const auto& text : c.says)
            EXPECT_TRUE (result.output.contains (text)) << c.name << ": " << result.output;
        EXPECT_FALSE (result.output.contains (c.saysNot)) << c.name << ": " << result.output;
    }
}

TEST (RenderBatch, TheSameListRendersThroughGnuParallelAndResumes)
{
    const auto parallel = juce::File ("/usr/bin/parallel");
    if (!parallel.existsAsFile())
        GTEST_SKIP() << "GNU parallel is not installed (scripts/setup.sh installs it)";
    BatchFolder f;
    const auto list = f.list ("input,output,sound,guitar,tuning,capo,seed\n"
                              "piece.mid,out/a.wav,,steel,,,1\n"
                              "noise.mid,out/noise.wav,,,,,2\n"
                              "piece.mid,out/b.wav,,nylon,,,3\n");
    // The batch tests leave this folder to the renderer. Here each row is a single render of its
    // own, and the folder is made beforehand.
    f.dir.getChildFile ("out").createDirectory();
    const auto log = f.dir.getChildFile ("jobs.log");
    // --header : names the columns after the first line, so {input} and the others are filled in
    // row by row, and :::: reads the rows from the list file. Each job is a shell command: hence
    // the quoted paths, and the cd that makes the relative paths in the rows resolve. --joblog and
    // --resume together let a second run skip the recorded rows.
    const juce::StringArray command{parallel.getFullPathName(),
                                    "--will-cite",
                                    "--colsep",
                                    ",",
                                    "--header",
                                    ":",
                                    "--joblog",
                                    log.getFullPathName(),
                                    "--resume",
                                    "-j",
                                    "2",
                                    "cd " + f.dir.getFullPathName().quoted ('\'') + " && " +
                                        rendererExecutable().getFullPathName().quoted ('\'') +
                                        " {input} -o {output} --guitar {guitar} --seed {seed} --no-picture -q "
                                        "--annotate {output}.jams --samples " +
                                        fixtureSamples().getFullPathName().quoted ('\''),
                                    "::::",
                                    list.getFullPathName()};
    auto run = runProgram (command);
    // GNU parallel returns the number of failed jobs, so this 1 counts the noise row. The
    // renderer's own batch returned 1 for two failed rows.
    EXPECT_EQ (run.exitCode, 1) << "one row fails: " << run.output;
    EXPECT_TRUE (readWave (f.dir.getChildFile ("out/a.wav")).ok);
    EXPECT_TRUE (readWave (f.dir.getChildFile ("out/b.wav")).ok);
    // The command appends .jams to the whole output name, giving b.wav.jams where a batch writes
    // b.jams.
    EXPECT_TRUE (f.dir.getChildFile ("out/b.wav.jams").existsAsFile());
    EXPECT_FALSE (f.dir.getChildFile ("out/noise.wav").exists());
    EXPECT_EQ (f.hiddenLeftovers(), 0);

    // --resume: the rows the job log holds are not run again.
    const auto aTime = f.dir.getChildFile ("out/a.wav").getLastModificationTime();
    juce::StringArray logLines;
    logLines.addLines (log.loadFileAsString().trim());
    // The failed row is logged like the others, so --resume does not retry it, whereas the
    // renderer's own batch tries failed rows again.
    EXPECT_EQ (logLines.size(), 4) << "a header and three rows: " << log.loadFileAsString();
    run = runProgram (command);
    EXPECT_EQ (f.dir.getChildFile ("out/a.wav").getLastModificationTime(), aTime);
    juce::StringArray again;
    again.addLines (log.loadFileAsString().trim());
    // Each job that ran would add a line to the log, so an unchanged length shows that none did.
    EXPECT_EQ (again.size(), logLines.size()) << log.loadFileAsString();
}

TEST (RenderBatch, SlurmArrayTasksShareTheListBetweenThem)
{
    // The array script outside Slurm, with the variables Slurm gives each task: three tasks, five rows.
    BatchFolder f;
    // The comment and the blank line must not count when rows are dealt out. If they did, the
    // three tasks would render 3, 0 and 2 rows instead of 2, 2 and 1.
    const auto list = f.list ("input,output,sound,guitar,tuning,capo,seed\n"
                              "piece.mid,out/r1.wav,,,,,1\n"
                              "# not a row\n"
                              "piece.mid,out/r2.wav,,,,,2\n"
                              "piece.mid,out/r3.wav,,,,,3\n"
                              "\n"
                              "piece.mid,out/r4.wav,,,,,4\n"
                              "piece.mid,out/r5.wav,,,,,5\n");
    const int expected[]{2, 2, 1}; // rows 1 and 4, 2 and 5, 3
    // The task numbers run from 10 to 12, so a task's share must follow from its distance to the
    // lowest number, not from the number itself.
    for (int task = 0; task < 3; ++task)
    {
        const auto run = runProgram ({"/usr/bin/env", "SLURM_ARRAY_TASK_ID=" + juce::String (task + 10),
                                      "SLURM_ARRAY_TASK_MIN=10", "SLURM_ARRAY_TASK_COUNT=3", "SLURM_CPUS_PER_TASK=2",
                                      "CORVELLA_RENDER=" + rendererExecutable().getFullPathName(), "bash",
                                      sourceFolder().getChildFile ("scripts/slurm-render.sh").getFullPathName(),
                                      list.getFullPathName(), "--samples", fixtureSamples().getFullPathName()});
        EXPECT_EQ (run.exitCode, 0) << task << ": " << run.output;
        // The tasks run one after another into the same folder, so a row given to two tasks would
        // show up as already there in the later one.
        EXPECT_TRUE (run.output.contains (juce::String (expected[task]) + " rendered, 0 already there, 0 failed"))
            << task << ": " << run.output;
    }
    // Together with the counts above, this shows that the shares cover the whole list.
    for (int r = 1; r <= 5; ++r)
        EXPECT_TRUE (f.dir.getChildFile ("out/r" + juce::String (r) + ".jams").existsAsFile()) << r;
    // The slice files a task may write beside the list must be gone once it ends.
    EXPECT_TRUE (f.dir.findChildFiles (juce::File::findFiles, false, ".slice-*").isEmpty());
}

TEST (RenderBatch, SlurmArraysOfASteppedRangeShareTheListAndScatteredOnesAreRefused)
{
    // What Slurm gives the tasks of --array=4-8:2 and of --array=1,3,7 (a list keeps a step of 1).
    struct Case
    {
        const char* name;
        int first, last, step;
        std::vector<int> ids;
        std::vector<int> rendered; // per task; empty: every task refuses
    };
    // In the first case (id - 4) / 2 gives the positions 0, 1 and 2, and five rows dealt out in
    // turn make 2, 2 and 1. In the second, a full range from 1 to 7 in steps of 1 would have seven
    // tasks, but the count says three, so the indices cannot be evenly spaced.
    const Case cases[]{
        {"a stepped range", 4, 8, 2, {4, 6, 8}, {2, 2, 1}},
        {"scattered indices", 1, 7, 1, {1, 3, 7}, {}},
    };
    for (const auto& c : cases)
    {
        // A new folder for each case keeps the first case's renders from being found in the
        // second, which expects none.
        BatchFolder f;
        const auto list = f.list ("piece.mid,out/r1.wav,,,,,1\n"
                                  "piece.mid,out/r2.wav,,,,,2\n"
                                  "piece.mid,out/r3.wav,,,,,3\n"
                                  "piece.mid,out/r4.wav,,,,,4\n"
                                  "piece.mid,out/r5.wav,,,,,5\n");
        for (size_t t = 0; t < c.ids.size(); ++t)
        {
            const auto run = runProgram (
                {"/usr/bin/env", "SLURM_ARRAY_TASK_ID=" + juce::String (c.ids[t]),
                 "SLURM_ARRAY_TASK_MIN=" + juce::String (c.first), "SLURM_ARRAY_TASK_MAX=" + juce::String (c.last),
                 "SLURM_ARRAY_TASK_STEP=" + juce::String (c.step),
                 "SLURM_ARRAY_TASK_COUNT=" + juce::String ((int)c.ids.size()), "SLURM_CPUS_PER_TASK=1",
                 "CORVELLA_RENDER=" + rendererExecutable().getFullPathName(), "bash",
                 sourceFolder().getChildFile ("scripts/slurm-render.sh").getFullPathName(), list.getFullPathName(),
                 "--samples", fixtureSamples().getFullPathName()});
            // Each task has to refuse by itself, since the tasks of an array run as separate
            // processes and one that went ahead would render a part of the list.
            if (c.rendered.empty())
            {
                EXPECT_EQ (run.exitCode, 2) << c.name << " " << c.ids[t] << ": " << run.output;
                EXPECT_TRUE (run.output.contains ("evenly spaced range")) << c.name << ": " << run.output;
            }
            else
            {
                EXPECT_EQ (run.exitCode, 0) << c.name << " " << c.ids[t] << ": " << run.output;
                EXPECT_TRUE (
                    run.output.contains (juce::String (c.rendered[t]) + " rendered, 0 already there, 0 failed"))
                    << c.name << " " << c.ids[t] << ": " << run.output;
            }
        }
        // One check serves both cases: the shared list must be complete, and a refused array must
        // not have rendered a single row.
        for (int r = 1; r <= 5; ++r)
            EXPECT_EQ (f.dir.getChildFile ("out/r" + juce::String (r) + ".wav").existsAsFile(), !c.rendered.empty())
                << c.name << " " << r;
        EXPECT_TRUE (f.dir.findChildFiles (juce::File::findFiles, false, ".slice-*").isEmpty()) << c.name;
    }
}
