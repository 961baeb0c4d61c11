/*
 * Runs a list of renders as child processes, several at a time. readBatchList turns a CSV list
 * into rows; runBatch skips the rows whose outputs exist, starts the others with the command line
 * from batchCommand, and gathers exit status, peak memory and error text into one outcome.
 * batchOutputs serves both the skip test and the command line, so the files looked for are the
 * files asked for. The memory functions give byte counts, with -1 for free memory that can't be
 * told, and defaultBatchJobs bounds a job count by cores and memory.
 */
#include "tools/render/BatchRender.h"

#include "tools/render/ChildProcessSpawn.h"

#include "samples/SampleLibrary.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace corvella::render
{
namespace
{
/** The cells of one CSV line; quotes may wrap a cell and "" inside them is one quote. */
juce::StringArray csvCells (const juce::String& line)
{
    juce::StringArray cells;
    juce::String cell;
    bool quoted = false;
    // The line `"a ""b"", c",d` gives the cells `a "b", c` and `d`: a comma splits only outside
    // quotes. Looking one character ahead reads at most the terminating null.
    for (auto p = line.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (quoted)
        {
            if (c == '"')
            {
                if (*(p + 1) == '"')
                {
                    cell << '"';
                    ++p;
                }
                else
                    quoted = false;
            }
            else
                cell << juce::String::charToString (c);
        }
        else if (c == '"')
            quoted = true;
        else if (c == ',')
        {
            cells.add (cell.trim());
            cell.clear();
        }
        else
            cell << juce::String::charToString (c);
    }
    // The last cell has no comma after it, so it is added here. Even an empty line thus gives one
    // cell.
    cells.add (cell.trim());
    return cells;
}

/** A running render: its process, and the file its error stream goes to. */
struct Job
{
    // Index into the rows given to runBatch, not the line number in the list.
    size_t row = 0;
    pid_t pid = -1;
    juce::File errors;
};
} // namespace

// With 8 cores, 10 GB available and 3 GB per job, three jobs fit, so jobs is 3 and memoryLimited
// is set. With 40 GB, 13 would fit and the 8 cores decide.
BatchJobs defaultBatchJobs (int cores, juce::int64 availableBytes, juce::int64 perJobBytes) noexcept
{
    BatchJobs choice;
    choice.jobs = std::max (1, cores);
    // A negative available size means unknown, and a job size of zero can't be divided by; both
    // leave the core count standing.
    if (availableBytes < 0 || perJobBytes <= 0)
        return choice;
    // At least one job is allowed, even when memory holds less than one.
    const auto fits = std::max<juce::int64> (1, availableBytes / perJobBytes);
    if (fits < choice.jobs)
    {
        choice.jobs = (int)fits;
        choice.memoryLimited = true;
    }
    return choice;
}

// "MemAvailable:  2048 kB" gives 2097152. A missing or malformed entry gives -1, which
// defaultBatchJobs takes as unknown.
juce::int64 parseMemAvailable (const juce::String& meminfo)
{
    juce::StringArray lines;
    lines.addLines (meminfo);
    for (const auto& line : lines)
    {
        if (!line.startsWith ("MemAvailable:"))
            continue;
        auto fields = juce::StringArray::fromTokens (line.fromFirstOccurrenceOf (":", false, false), false);
        fields.removeEmptyStrings();
        // Fifteen digits at most keep the product with 1024 within 64 bits.
        if (fields.size() != 2 || !fields[0].containsOnly ("0123456789") || fields[0].length() > 15 ||
            !fields[1].equalsIgnoreCase ("kB"))
            return -1;
        return fields[0].getLargeIntValue() * 1024;
    }
    return -1;
}

juce::int64 availableMemoryBytes()
{
    // A set override replaces the system's figure altogether: if it isn't a plain number of up to
    // 18 digits the result is -1, with no fall back to /proc/meminfo.
    const auto override = juce::SystemStats::getEnvironmentVariable (availableMemoryOverrideVariable, {}).trim();
    if (override.isNotEmpty())
        return override.containsOnly ("0123456789") && override.length() <= 18 ? override.getLargeIntValue() : -1;
    // /proc files report no length, so they are read line by line until the end.
    std::ifstream in ("/proc/meminfo");
    if (!in)
        return -1;
    std::string text, line;
    while (std::getline (in, line))
        text += line + "\n";
    return parseMemAvailable (juce::String (text));
}

// Adds up the .wav files lying directly in each guitar's folder; subfolders are not searched.
juce::int64 sampleSetBytes (const juce::File& folder)
{
    juce::int64 bytes = 0;
    for (int guitar = 0; guitar < SampleLibrary::numGuitars; ++guitar)
        for (const auto& f : folder.getChildFile (SampleLibrary::guitarFolderName (guitar))
                                 .findChildFiles (juce::File::findFiles, false, "*.wav"))
            bytes += f.getSize();
    return bytes;
}

// Stops at the first bad line, leaving the rows read before it in place, so callers must check the
// result. Since the text is split into lines first, a quoted cell can't span two lines.
juce::Result readBatchList (const juce::File& list, std::vector<BatchRow>& rows)
{
    rows.clear();
    if (!list.existsAsFile())
        return juce::Result::fail ("Batch list not found: " + list.getFullPathName());
    juce::StringArray lines;
    lines.addLines (list.loadFileAsString());
    const auto folder = list.getParentDirectory();
    // Relative paths count from the list's own folder, not the working directory; absolute ones
    // are kept.
    auto path = [&folder] (const juce::String& text) { return folder.getChildFile (text); };
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto text = lines[i].trim();
        if (text.isEmpty() || text.startsWithChar ('#'))
            continue;
        const auto cells = csvCells (text);
        // Only a line ahead of the first row can be the header; later on, "input" is taken as a
        // file name.
        if (rows.empty() && cells[0].equalsIgnoreCase ("input"))
            continue;
        const auto where = list.getFileName() + " line " + juce::String (i + 1);
        if (cells.size() > 7)
            return juce::Result::fail (where +
                                       ": more than the seven columns input,output,sound,guitar,tuning,capo,seed.");
        if (cells[0].isEmpty())
            return juce::Result::fail (where + ": no input.");
        BatchRow row;
        row.line = i + 1;
        row.input = path (cells[0]);
        // Indexing past the end of a StringArray gives an empty string, so short lines need no
        // check: "a.mid" alone renders to a.wav beside it.
        row.output = cells[1].isNotEmpty() ? path (cells[1]) : row.input.withFileExtension ("wav");
        row.sound = cells[2];
        row.guitar = cells[3];
        row.tuning = cells[4];
        row.capo = cells[5];
        row.seed = cells[6];
        rows.push_back (row);
    }
    return juce::Result::ok();
}

// The audio file must stay first, since batchCommand treats everything after it as annotations.
juce::Array<juce::File> batchOutputs (const BatchRow& row, const juce::String& annotations)
{
    juce::Array<juce::File> files{row.output};
    if (annotations == "jams" || annotations == "both")
        files.add (row.output.withFileExtension ("jams"));
    if (annotations == "csv" || annotations == "both")
        files.add (row.output.withFileExtension ("csv"));
    return files;
}

juce::StringArray batchCommand (const juce::File& renderer, const BatchRow& row, const RenderOptions& options)
{
    juce::StringArray command{renderer.getFullPathName(),
                              row.input.getFullPathName(),
                              "-o",
                              row.output.getFullPathName(),
                              "--no-picture",
                              "-q"};
    command.addArray (options.passOn);
    const auto files = batchOutputs (row, options.batchAnnotations);
    for (int i = 1; i < files.size(); ++i)
        command.addArray ({"--annotate", files[i].getFullPathName()});
    // The row's own settings come last, so they win over the batch's.
    const std::pair<const char*, juce::String> cells[]{{"--sound", row.sound},
                                                       {"--guitar", row.guitar},
                                                       {"--tuning", row.tuning},
                                                       {"--capo", row.capo},
                                                       {"--seed", row.seed}};
    // An empty cell adds no option, which leaves the batch's own setting in force.
    for (const auto& [option, value] : cells)
        if (value.isNotEmpty())
            command.addArray ({option, value});
    return command;
}

// One thread starts and polls all the children. Once stop is set nothing more is started, the
// running jobs are told to end and are waited for, and rows never started appear in none of the
// counts.
BatchOutcome runBatch (const juce::File& renderer, const std::vector<BatchRow>& rows, const RenderOptions& options,
                       int jobs, const std::function<void (double, const juce::String&)>& progress,
                       const std::atomic<bool>& stop)
{
    BatchOutcome outcome;
    std::vector<size_t> pending;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        // One missing annotation file is enough to render the row again.
        bool finished = true;
        for (const auto& f : batchOutputs (rows[i], options.batchAnnotations))
            finished = finished && f.existsAsFile();
        if (finished)
            ++outcome.skipped;
        else
            pending.push_back (i);
    }

    // At least 1, so an empty list doesn't divide zero by zero. With 4 of 10 rows skipped, the
    // first report is 0.4.
    const auto total = (double)std::max<size_t> (1, rows.size());
    auto report = [&] (const juce::String& what)
    {
        if (progress)
            progress ((outcome.skipped + outcome.rendered + outcome.failed) / total, what);
    };
    report ("starting");

    auto failRow = [&] (size_t row, const juce::String& error)
    {
        ++outcome.failed;
        outcome.failures.add ("line " + juce::String (rows[row].line) + ": " + rows[row].input.getFileName() + ": " +
                              error);
    };

    std::vector<Job> running;
    size_t next = 0;
    // With no slots nothing would start and the loop would never end.
    jobs = std::max (1, jobs);
    while (next < pending.size() || !running.empty())
    {
        while (!stop.load() && next < pending.size() && (int)running.size() < jobs)
        {
            const size_t row = pending[next++];
            rows[row].output.getParentDirectory().createDirectory();
            Job job;
            job.row = row;
            job.errors = juce::File::createTempFile (".corvella-batch-errors");
            const int spawned =
                spawnChild (batchCommand (renderer, rows[row], options), juce::File(), job.errors, job.pid);
            if (spawned != 0)
            {
                failRow (row, "could not start " + renderer.getFullPathName() + " (" +
                                  juce::String (strerror (spawned)) + ")");
                job.errors.deleteFile();
                report (rows[row].input.getFileName());
                continue;
            }
            running.push_back (job);
        }

        // Repeated on each pass until the jobs are gone. A job leaves the running list once it has
        // been waited for, so these pids are still unreaped children.
        if (stop.load())
            for (const auto& job : running)
                ::kill (job.pid, SIGTERM);

        bool any = false;
        // No increment here: erasing a job moves the next one into position j.
        for (size_t j = 0; j < running.size();)
        {
            int status = 0;
            rusage usage{};
            const pid_t done = ::wait4 (running[j].pid, &status, WNOHANG, &usage);
            // Zero means still running, and an interrupted call is tried again on the next pass.
            // Other errors fall through and count as a failed row.
            if (done == 0 || (done < 0 && errno == EINTR))
            {
                ++j;
                continue;
            }
            any = true;
            // Copied, because the erase would invalidate a reference.
            const auto job = running[j];
            running.erase (running.begin() + (long)j);
            // wait4 reports usage for this child, so this is the largest single job, not the sum
            // of those running together.
            outcome.peakJobKilobytes = std::max (outcome.peakJobKilobytes, (long)usage.ru_maxrss);
            const auto errors = job.errors.loadFileAsString().trim();
            job.errors.deleteFile();
            if (done > 0 && WIFEXITED (status) && WEXITSTATUS (status) == 0)
                ++outcome.rendered;
            else
            {
                juce::StringArray lines;
                lines.addLines (errors);
                lines.removeEmptyStrings();
                // The last non-empty line of the error stream stands for the failure.
                auto error = lines.isEmpty() ? juce::String() : lines[lines.size() - 1];
                if (error.isEmpty())
                    error = done > 0 && WIFSIGNALED (status) ? "ended by signal " + juce::String (WTERMSIG (status))
                                                             : "failed without a message";
                // "corvella-render: bad capo" is shortened to "bad capo"; a line without the
                // prefix, or with nothing after it, is kept whole.
                failRow (job.row, error.fromFirstOccurrenceOf ("corvella-render: ", false, false).isNotEmpty()
                                      ? error.fromFirstOccurrenceOf ("corvella-render: ", false, false)
                                      : error);
            }
            report (rows[job.row].input.getFileName());
        }
        // Sleeps only when no job ended, so a freed slot is refilled at once and waiting doesn't
        // spin the processor.
        if (!any && !running.empty())
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        // Rows may still be pending after a stop, and they would keep the loop condition true.
        if (stop.load() && running.empty())
            break;
    }
    return outcome;
}

} // namespace corvella::render
