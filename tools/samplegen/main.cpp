// Builds the default sample set: both guitars of the General MIDI sound font that Debian ships,
// rendered note by note into the folder layout, names and counts the instrument loads.
//
//   corvella-samplegen --out <Samples folder> [--soundfont <file.sf2>] [--jobs N] [--quiet]
//
// The set is written into a temporary sibling folder and renamed into place at the end, so an
// interrupted run never leaves a half set that the loader would take. Same bytes on every run.

#include "samples/SampleLibrary.h"
#include "samples/SampleMap.h"

#include <fluidsynth.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using corvella::ExpectedSample;

constexpr int sampleRate = 48000;
constexpr double minusSeventyDb = 0.000316227766; // -70 dBFS
constexpr double headroomPeak = 0.891;            // -1 dBFS: no file may go above it

struct Job
{
    int guitar = 0;
    ExpectedSample sample;
};

struct Voicing
{
    int velocity;      // MIDI velocity for the sound font
    double brightness; // multiplies the string's filter corner
    double level;      // output gain after the filters
};

// Soft finger, medium pick, hard pick: each louder and brighter than the one below.
constexpr Voicing layerVoicing[3] = {{52, 0.55, 0.80}, {88, 1.0, 1.0}, {122, 1.7, 1.12}};

// Filter corner of each open string in Hz: a thicker string is darker at the same pitch.
constexpr double nylonCorner[6] = {1700.0, 2100.0, 2600.0, 2900.0, 3800.0, 4800.0};
constexpr double steelCorner[6] = {2600.0, 3200.0, 3900.0, 4700.0, 6000.0, 7500.0};

// Output gain per guitar: the sound font's steel guitar is louder than its nylon one.
constexpr double guitarGain[2] = {1.6, 1.3};

/** Two cascaded one-pole low-passes whose corner falls from the pluck's brightness to a warmer
    settled tone, as a real string loses its upper partials first. */
class StringTone
{
public:
    StringTone (double cornerHz, double settledFraction, double fallSeconds)
        : corner (cornerHz)
        , settled (settledFraction)
        , fall (fallSeconds)
    {
    }

    float process (float x, int64_t frame)
    {
        if ((frame & 31) == 0)
        {
            const double t = static_cast<double> (frame) / sampleRate;
            const double fc = corner * (settled + (1.0 - settled) * std::exp (-t / fall));
            coefficient = 1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * std::min (fc, 20000.0) / sampleRate);
        }
        a += coefficient * (x - a);
        b += coefficient * (a - b);
        return static_cast<float> (b);
    }

private:
    double corner, settled, fall;
    double coefficient = 1.0;
    double a = 0.0, b = 0.0;
};

struct Synth
{
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    int fontId = -1;

    explicit Synth (const juce::File& soundFont)
    {
        settings = new_fluid_settings();
        fluid_settings_setnum (settings, "synth.sample-rate", sampleRate);
        fluid_settings_setint (settings, "synth.reverb.active", 0);
        fluid_settings_setint (settings, "synth.chorus.active", 0);
        fluid_settings_setint (settings, "synth.polyphony", 32);
        fluid_settings_setint (settings, "synth.cpu-cores", 1);
        fluid_settings_setint (settings, "synth.threadsafe-api", 0);
        fluid_settings_setnum (settings, "synth.gain", 1.0);
        synth = new_fluid_synth (settings);
        if (synth != nullptr)
        {
            fluid_synth_set_interp_method (synth, -1, FLUID_INTERP_HIGHEST);
            fontId = fluid_synth_sfload (synth, soundFont.getFullPathName().toRawUTF8(), 1);
        }
    }

    ~Synth()
    {
        if (synth != nullptr)
            delete_fluid_synth (synth);
        if (settings != nullptr)
            delete_fluid_settings (settings);
    }

    bool ok() const { return synth != nullptr && fontId >= 0; }

    /** One note from pluck to silence, mono, before any shaping. */
    std::vector<float> renderNote (int program, int note, int velocity, double holdSeconds, double maxSeconds)
    {
        fluid_synth_system_reset (synth);
        fluid_synth_program_select (synth, 0, fontId, 0, program);
        fluid_synth_cc (synth, 0, 10, 64); // centre
        fluid_synth_cc (synth, 0, 91, 0);  // no reverb send
        fluid_synth_cc (synth, 0, 93, 0);  // no chorus send
        fluid_synth_noteon (synth, 0, note, velocity);

        constexpr int block = 256;
        const auto holdFrames = static_cast<int64_t> (holdSeconds * sampleRate);
        const auto maxFrames = static_cast<int64_t> (maxSeconds * sampleRate);
        std::vector<float> out;
        out.reserve (static_cast<size_t> (maxFrames));
        float left[block], right[block];
        bool released = false;
        while (static_cast<int64_t> (out.size()) < maxFrames)
        {
            if (!released && static_cast<int64_t> (out.size()) >= holdFrames)
            {
                fluid_synth_noteoff (synth, 0, note);
                released = true;
            }
            fluid_synth_write_float (synth, block, left, 0, 1, right, 0, 1);
            for (int i = 0; i < block; ++i)
                out.push_back (0.5f * (left[i] + right[i]));
            if (released && fluid_synth_get_active_voice_count (synth) == 0)
                break;
        }
        return out;
    }
};

/** Time the note is held before the fingers damp it: long in the bass, shorter up the neck. */
double holdSecondsFor (int note)
{
    return juce::jlimit (1.8, 5.0, 5.0 - (note - 40) * 0.07);
}

/** Shapes a rendered note into the final recording: string tone, level, a start at the pluck and
    an end where it has decayed below -70 dBFS, with a short fade. */
std::vector<float> shape (const std::vector<float>& raw, const Job& job)
{
    const auto& voicing = layerVoicing[job.sample.layer - 1];
    const int string = job.sample.string;
    const int fret = job.sample.note - corvella::standardOpenNotes[static_cast<size_t> (string)];
    const double corner =
        (job.guitar == 1 ? steelCorner : nylonCorner)[string] * voicing.brightness * std::pow (2.0, -fret / 30.0);
    StringTone tone (corner, job.guitar == 1 ? 0.45 : 0.35, job.guitar == 1 ? 0.9 : 0.6);

    // After the hold the fingers damp the string: a further fall of about 40 dB per second.
    const double gain = voicing.level * guitarGain[job.guitar];
    const auto holdFrames = static_cast<size_t> (holdSecondsFor (job.sample.note) * sampleRate);
    const double damping = std::exp (-1.0 / (0.22 * sampleRate));
    double damp = 1.0;
    std::vector<float> y (raw.size());
    for (size_t i = 0; i < raw.size(); ++i)
    {
        if (i >= holdFrames)
            damp *= damping;
        y[i] = static_cast<float> (gain * damp * tone.process (raw[i], static_cast<int64_t> (i)));
    }

    // Where the sound font's recording runs out before the note has died away, damp the last
    // 300 ms down to -76 dBFS so the note still fades out instead of stopping.
    size_t soundEnd = y.size();
    while (soundEnd > 0 && y[soundEnd - 1] == 0.0f)
        --soundEnd;
    {
        constexpr size_t probe = 960, ramp = 14400;
        float tail = 0.0f;
        for (size_t i = soundEnd > probe ? soundEnd - probe : 0; i < soundEnd; ++i)
            tail = std::max (tail, std::abs (y[i]));
        const double target = 0.000158; // -76 dBFS
        if (tail > target && soundEnd > ramp)
        {
            const double perFrame = std::log (target / tail) / static_cast<double> (ramp);
            for (size_t i = soundEnd - ramp; i < y.size(); ++i)
                y[i] *= static_cast<float> (
                    std::exp (perFrame * static_cast<double> (std::min (i, soundEnd) - (soundEnd - ramp))));
        }
    }

    // Start: 1 ms before the first sound above -60 dBFS.
    size_t start = 0;
    while (start < y.size() && std::abs (y[start]) < 0.001f)
        ++start;
    start = start > 48 ? start - 48 : 0;

    // End: the last 10 ms window that still reaches -70 dBFS, then a 15 ms fade.
    constexpr size_t window = 480, fade = 720;
    size_t end = y.size();
    while (end > start + window)
    {
        float peak = 0.0f;
        for (size_t i = end - window; i < end; ++i)
            peak = std::max (peak, std::abs (y[i]));
        if (peak >= minusSeventyDb)
            break;
        end -= window;
    }
    end = std::min (y.size(), end + fade);

    std::vector<float> out (y.begin() + static_cast<std::ptrdiff_t> (start),
                            y.begin() + static_cast<std::ptrdiff_t> (end));
    const size_t fadeLength = std::min (fade, out.size());
    for (size_t i = 0; i < fadeLength; ++i)
    {
        const double p = static_cast<double> (i) / static_cast<double> (fadeLength);
        out[out.size() - 1 - i] *= static_cast<float> (p * p * (3.0 - 2.0 * p));
    }

    float peak = 0.0f;
    for (float v : out)
        peak = std::max (peak, std::abs (v));
    if (peak > headroomPeak)
        for (auto& v : out)
            v *= static_cast<float> (headroomPeak / peak);
    return out;
}

juce::MemoryBlock encodeWave (const std::vector<float>& mono)
{
    juce::MemoryOutputStream out;
    const auto dataBytes = static_cast<uint32_t> (mono.size() * 3);
    out.write ("RIFF", 4);
    out.writeInt (static_cast<int> (36 + dataBytes + (dataBytes & 1)));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (1);
    out.writeInt (sampleRate);
    out.writeInt (sampleRate * 3);
    out.writeShort (3);
    out.writeShort (24);
    out.write ("data", 4);
    out.writeInt (static_cast<int> (dataBytes));
    for (float v : mono)
    {
        const auto s =
            static_cast<int32_t> (std::lround (juce::jlimit (-1.0, 1.0, static_cast<double> (v)) * 8388607.0));
        const uint8_t bytes[] = {static_cast<uint8_t> (s), static_cast<uint8_t> (s >> 8),
                                 static_cast<uint8_t> (s >> 16)};
        out.write (bytes, 3);
    }
    if (dataBytes & 1)
        out.writeByte (0);
    return out.getMemoryBlock();
}

class Progress
{
public:
    Progress (int totalJobs, bool enabled)
        : total (totalJobs)
        , show (enabled)
    {
    }

    void step()
    {
        const int done = ++count;
        if (!show || (done % 8 != 0 && done != total))
            return;
        const std::lock_guard<std::mutex> guard (mutex);
        constexpr int width = 40;
        const int filled = done * width / total;
        std::fprintf (stderr, "\r[%s%s] %3d/%d", std::string (static_cast<size_t> (filled), '#').c_str(),
                      std::string (static_cast<size_t> (width - filled), ' ').c_str(), done, total);
        if (done == total)
            std::fprintf (stderr, "\n");
        std::fflush (stderr);
    }

private:
    int total;
    bool show;
    std::atomic<int> count{0};
    std::mutex mutex;
};

int fail (const juce::String& message)
{
    std::fprintf (stderr, "corvella-samplegen: %s\n", message.toRawUTF8());
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    juce::File outFolder;
    juce::File soundFont ("/usr/share/sounds/sf2/FluidR3_GM.sf2");
    int jobs = static_cast<int> (std::max (1u, std::min (std::thread::hardware_concurrency(), 8u)));
    bool quiet = false;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const bool hasValue = i + 1 < argc;
        if (arg == "--out" && hasValue)
            outFolder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (arg == "--soundfont" && hasValue)
            soundFont = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (arg == "--jobs" && hasValue)
            jobs = juce::jlimit (1, 64, juce::String (argv[++i]).getIntValue());
        else if (arg == "--quiet")
            quiet = true;
        else
            return fail (
                "usage: corvella-samplegen --out <Samples folder> [--soundfont <file.sf2>] [--jobs N] [--quiet]");
    }
    if (outFolder == juce::File())
        return fail ("no output folder given (--out)");
    if (!soundFont.existsAsFile())
        return fail ("sound font not found: " + soundFont.getFullPathName() + " (package fluid-soundfont-gm)");

    fluid_set_log_function (FLUID_WARN, nullptr, nullptr);
    fluid_set_log_function (FLUID_INFO, nullptr, nullptr);
    fluid_set_log_function (FLUID_DBG, nullptr, nullptr);

    std::vector<Job> work;
    for (int guitar = 0; guitar < corvella::SampleLibrary::numGuitars; ++guitar)
        for (auto& e : corvella::expectedSamples (guitar))
            work.push_back ({guitar, std::move (e)});

    // Leftovers of an interrupted run are never taken by the loader, but they fill the disk.
    for (const auto& stale : outFolder.getParentDirectory().findChildFiles (juce::File::findDirectories, false,
                                                                            outFolder.getFileName() + ".partial-*"))
        stale.deleteRecursively();

    const auto partial = outFolder.getSiblingFile (outFolder.getFileName() + ".partial-" +
                                                   juce::String (juce::Time::currentTimeMillis()));
    for (int guitar = 0; guitar < corvella::SampleLibrary::numGuitars; ++guitar)
        if (!partial.getChildFile (corvella::SampleLibrary::guitarFolderName (guitar)).createDirectory())
            return fail ("cannot create " + partial.getFullPathName());

    const auto started = juce::Time::getMillisecondCounterHiRes();
    Progress progress (static_cast<int> (work.size()), !quiet);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    juce::String failure;
    std::mutex failureMutex;
    std::atomic<int64_t> totalBytes{0};

    // The synthesiser carries a trace of earlier notes into later ones, so every guitar string is
    // rendered as one fixed sequence on a synthesiser of its own: the bytes never depend on the
    // number of threads or their timing.
    std::vector<std::vector<const Job*>> sequences (static_cast<size_t> (corvella::SampleLibrary::numGuitars * 6));
    for (const auto& job : work)
        sequences[static_cast<size_t> (job.guitar * 6 + job.sample.string)].push_back (&job);

    auto worker = [&]
    {
        for (size_t index = next++; index < sequences.size() && !failed; index = next++)
        {
            Synth synth (soundFont);
            if (!synth.ok())
            {
                failed = true;
                const std::lock_guard<std::mutex> guard (failureMutex);
                failure = "cannot load the sound font " + soundFont.getFullPathName();
                return;
            }
            for (const auto* job : sequences[index])
            {
                if (failed)
                    return;
                const int program = job->guitar == 1 ? 25 : 24; // GM steel-string, nylon-string guitar
                const auto raw =
                    synth.renderNote (program, job->sample.note, layerVoicing[job->sample.layer - 1].velocity,
                                      holdSecondsFor (job->sample.note), 12.0);
                const auto wave = encodeWave (shape (raw, *job));
                const auto file = partial.getChildFile (corvella::SampleLibrary::guitarFolderName (job->guitar))
                                      .getChildFile (job->sample.fileName);
                if (!file.replaceWithData (wave.getData(), wave.getSize()))
                {
                    failed = true;
                    const std::lock_guard<std::mutex> guard (failureMutex);
                    failure = "cannot write " + file.getFullPathName();
                    return;
                }
                totalBytes += static_cast<int64_t> (wave.getSize());
                progress.step();
            }
        }
    };

    std::vector<std::thread> threads;
    threads.reserve (static_cast<size_t> (jobs));
    for (int t = 0; t < jobs; ++t)
        threads.emplace_back (worker);
    for (auto& t : threads)
        t.join();

    if (failed)
    {
        partial.deleteRecursively();
        return fail (failure);
    }

    // Swap the finished set in: the old one (if any) is moved aside first and deleted last.
    const auto previous = outFolder.getSiblingFile (outFolder.getFileName() + ".partial-old-" +
                                                    juce::String (juce::Time::currentTimeMillis()));
    if (outFolder.exists() && !outFolder.moveFileTo (previous))
    {
        partial.deleteRecursively();
        return fail ("cannot move the existing " + outFolder.getFullPathName() + " aside");
    }
    if (!partial.moveFileTo (outFolder))
    {
        if (previous.exists())
            previous.moveFileTo (outFolder);
        return fail ("cannot rename " + partial.getFullPathName() + " to " + outFolder.getFullPathName());
    }
    previous.deleteRecursively();

    if (!quiet)
        std::printf ("corvella-samplegen: %d files, %.1f MB in %s, %.1f s\n", static_cast<int> (work.size()),
                     static_cast<double> (totalBytes.load()) / 1.0e6, outFolder.getFullPathName().toRawUTF8(),
                     (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0);
    return 0;
}
