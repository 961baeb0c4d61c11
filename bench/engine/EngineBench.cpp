// Prints the cost of the string voices in ns per voice per output sample at 48 kHz, with 1, 8 and
// 48 voices sounding, side by side in one run: the engine playing the default steel-string set
// (its widest voice kernel, and four lanes), a plain scalar block loop of the same interpolation over
// the same recordings (decoded to float, 32-bit frame index and float fraction, one voice at a time
// through each block), and FluidSynth playing the General MIDI steel-string guitar with the same voice
// limit, reverb and chorus off. Also prints the processor's SIMD level.
//
//   corvella_engine_bench [samples folder] [soundfont] [--engine-only] [--voices N]
//
// --voices N measures only the load of N voices (1, 8 or 48), for a profiler.

#include "engine/GuitarEngine.h"
#include "engine/VoiceKernel.h"
#include "samples/SampleLibrary.h"

#if CORVELLA_BENCH_FLUIDSYNTH
#include <fluidsynth.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

using namespace corvella;

namespace
{
constexpr double rate = 48000.0;
constexpr int seconds = 10;
constexpr int totalSamples = static_cast<int> (rate) * seconds;
constexpr int block = 256;
constexpr int maxVoices = 48;
constexpr int runs = 3;

using Clock = std::chrono::steady_clock;

double nanosSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::nano> (Clock::now() - start).count();
}

struct Figure
{
    double nsPerVoiceSample = 0.0;
    double meanVoices = 0.0;
};

volatile float sink = 0.0f;

/** How the engine is kept at a number of voices: six-string strums every `strumEvery` samples, each
    fading the previous notes of its strings over 9 ms (and at 48 voices the 49th taking over the
    oldest), or for one voice a single string struck again every half second. */
struct Load
{
    int voices;
    int strumEvery;
    bool singleString;
};

constexpr Load loads[]{{1, 24000, true}, {8, 1296, false}, {48, 50, false}};

/** The engine as the processor drives it: parameters per block, the stretch between two strums in one
    call (or one call per sample). */
Figure measureEngine (const GuitarSampleSet& set, const ChordLibrary& chords, const Load& load, bool segments,
                      voicekernel::Level level)
{
    Figure best{1e30, 0.0};
    for (int run = 0; run < runs; ++run)
    {
        GuitarEngine engine (chords);
        engine.setKernelLevel (level);
        PerformanceSnapshot snapshot;
        snapshot.guitar = 1;
        snapshot.root = 4; // E major, all six strings
        snapshot.strumMs = 0.0f;
        engine.prepare (rate);
        engine.setParameters (snapshot);
        engine.setSampleSet (&set);

        double voiceSamples = 0.0;
        float accumulated = 0.0f;
        float left[block], right[block];
        const auto start = Clock::now();
        for (int b = 0; b < totalSamples / block; ++b)
        {
            engine.setParameters (snapshot);
            for (int i = 0; i < block;)
            {
                if ((b * block + i) % load.strumEvery == 0)
                {
                    if (load.singleString)
                        engine.playString (5, 0, 0.8f);
                    else
                        engine.strum (+1, false, -1, 1, 0);
                }
                const int next = std::min (block, i + load.strumEvery - (b * block + i) % load.strumEvery);
                if (segments)
                {
                    engine.renderSamples (left + i, right + i, next - i);
                    voiceSamples += double (engine.getVoiceCount()) * (next - i);
                }
                else
                {
                    for (int k = i; k < next; ++k)
                    {
                        engine.renderSample (left[k], right[k]);
                        voiceSamples += engine.getVoiceCount();
                    }
                }
                i = next;
            }
            accumulated += left[0] + right[block - 1];
        }
        const double elapsed = nanosSince (start);
        sink = accumulated;
        if (elapsed / voiceSamples < best.nsPerVoiceSample)
            best = {elapsed / voiceSamples, voiceSamples / totalSamples};
    }
    return best;
}

struct FloatRecording
{
    std::vector<float> left, right;
    int startOffset = 0;
    float gain = 1.0f;
};

/** The plain scalar block loop: each voice through the whole block before the next, a 32-bit frame
    index and a float fraction stepped per sample, the same four-point Catmull-Rom read from float
    frames, a gain, and the sum into both sides; a voice starts again from its onset once it reaches its
    recording's end (checked once per block). */
Figure measureBlockLoop (const std::vector<FloatRecording>& recordings, int voices)
{
    Figure best{1e30, double (voices)};
    for (int run = 0; run < runs; ++run)
    {
        std::vector<int32_t> index (static_cast<size_t> (voices));
        std::vector<float> fraction (static_cast<size_t> (voices)), step (static_cast<size_t> (voices));
        for (int v = 0; v < voices; ++v)
        {
            index[size_t (v)] = recordings[size_t (v)].startOffset + 1;
            step[size_t (v)] = static_cast<float> (std::pow (2.0, (v % 5 - 2) / 12.0));
        }
        float accumulated = 0.0f;
        float left[block], right[block];
        const auto start = Clock::now();
        for (int b = 0; b < totalSamples / block; ++b)
        {
            std::fill (left, left + block, 0.0f);
            std::fill (right, right + block, 0.0f);
            for (int v = 0; v < voices; ++v)
            {
                const auto& rec = recordings[size_t (v)];
                const float* x = rec.left.data();
                const float gain = rec.gain;
                const float inc = step[size_t (v)];
                int32_t i = index[size_t (v)];
                float t = fraction[size_t (v)];
                if (i + static_cast<int32_t> (inc * block) + 4 >= static_cast<int32_t> (rec.left.size()))
                {
                    i = rec.startOffset + 1;
                    t = 0.0f;
                }
                for (int n = 0; n < block; ++n)
                {
                    const float p0 = x[i - 1], p1 = x[i], p2 = x[i + 1], p3 = x[i + 2];
                    const float y = p1 + 0.5f * t *
                                             ((p2 - p0) + t * ((2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) +
                                                               t * (3.0f * (p1 - p2) + p3 - p0)));
                    left[n] += y * gain;
                    right[n] += y * gain;
                    t += inc;
                    const auto whole = static_cast<int32_t> (t);
                    i += whole;
                    t -= static_cast<float> (whole);
                }
                index[size_t (v)] = i;
                fraction[size_t (v)] = t;
            }
            accumulated += left[0] + right[block - 1];
        }
        const double elapsed = nanosSince (start);
        sink = accumulated;
        best.nsPerVoiceSample = std::min (best.nsPerVoiceSample, elapsed / (double (totalSamples) * voices));
    }
    return best;
}

#if CORVELLA_BENCH_FLUIDSYNTH
/** FluidSynth with a polyphony of `voices`, reverb and chorus off, GM program 25 on every channel; a
    note is struck whenever fewer than `voices` sound, so the synth stays at its voice limit. */
Figure measureFluidSynth (const char* soundFont, int voices)
{
    Figure best{1e30, 0.0};
    for (int run = 0; run < runs; ++run)
    {
        auto* settings = new_fluid_settings();
        fluid_settings_setnum (settings, "synth.sample-rate", rate);
        fluid_settings_setint (settings, "synth.reverb.active", 0);
        fluid_settings_setint (settings, "synth.chorus.active", 0);
        fluid_settings_setint (settings, "synth.polyphony", voices);
        fluid_settings_setint (settings, "synth.cpu-cores", 1);
        auto* synth = new_fluid_synth (settings);
        if (fluid_synth_sfload (synth, soundFont, 1) == FLUID_FAILED)
        {
            delete_fluid_synth (synth);
            delete_fluid_settings (settings);
            return {};
        }
        for (int channel = 0; channel < 16; ++channel)
            if (channel != 9)
                fluid_synth_program_change (synth, channel, 25);

        std::vector<float> left (block), right (block);
        double voiceSamples = 0.0;
        int nextNote = 0;
        float accumulated = 0.0f;
        const auto start = Clock::now();
        for (int b = 0; b < totalSamples / block; ++b)
        {
            for (int guard = 0; guard < voices && fluid_synth_get_active_voice_count (synth) < voices; ++guard)
            {
                const int channel = (nextNote % 15) < 9 ? nextNote % 15 : nextNote % 15 + 1;
                const int key = 40 + (nextNote * 7) % 40;
                fluid_synth_noteoff (synth, channel, key);
                fluid_synth_noteon (synth, channel, key, 100);
                ++nextNote;
            }
            fluid_synth_write_float (synth, block, left.data(), 0, 1, right.data(), 0, 1);
            voiceSamples += double (fluid_synth_get_active_voice_count (synth)) * block;
            accumulated += left[0] + right[block - 1];
        }
        const double elapsed = nanosSince (start);
        sink = accumulated;
        if (voiceSamples > 0.0 && elapsed / voiceSamples < best.nsPerVoiceSample)
            best = {elapsed / voiceSamples, voiceSamples / totalSamples};
        delete_fluid_synth (synth);
        delete_fluid_settings (settings);
    }
    return best;
}
#endif

std::vector<FloatRecording> decode (const std::vector<const LoadedSample*>& samples)
{
    std::vector<FloatRecording> out;
    for (const auto* s : samples)
    {
        FloatRecording rec;
        rec.startOffset = s->startOffset;
        rec.gain = s->gain;
        rec.left.resize (size_t (s->frames));
        rec.right.resize (size_t (s->frames));
        for (int f = 0; f < s->frames; ++f)
        {
            rec.left[size_t (f)] = s->readFrame (0, f);
            rec.right[size_t (f)] = s->readFrame (1, f);
        }
        out.push_back (std::move (rec));
    }
    return out;
}
} // namespace

int main (int argc, char** argv)
{
#if CORVELLA_BENCH_FLUIDSYNTH
    // FluidSynth's OpenMP runtime reads its thread count when the program loads: run again with one
    // thread, so every figure here is the cost on one core.
    if (std::getenv ("OMP_NUM_THREADS") == nullptr)
    {
        setenv ("OMP_NUM_THREADS", "1", 1);
        setenv ("OMP_WAIT_POLICY", "PASSIVE", 1);
        execv ("/proc/self/exe", argv);
    }
#endif
    bool engineOnly = false;
    int onlyVoices = 0;
    std::vector<const char*> positional;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--engine-only") == 0)
            engineOnly = true;
        else if (std::strcmp (argv[i], "--voices") == 0 && i + 1 < argc)
            onlyVoices = std::atoi (argv[++i]);
        else
            positional.push_back (argv[i]);
    }
    const juce::File folder (positional.size() > 0 ? juce::String (positional[0])
                                                   : juce::String (CORVELLA_DEFAULT_SAMPLES));
    const char* soundFont = positional.size() > 1 ? positional[1] : "/usr/share/sounds/sf2/FluidR3_GM.sf2";
#if !CORVELLA_BENCH_FLUIDSYNTH
    (void)soundFont;
#endif

    SampleLibrary::Environment environment;
    environment.moduleFile = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    environment.samplesVariable = folder.getFullPathName();
    environment.samplesPathFile =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("corvella-engine-bench-samples.path");
    SampleLibrary library (environment);
    library.waitUntilLoaded (120000);
    const auto* set = library.getSampleSet (1);
    if (set == nullptr)
    {
        std::printf ("No steel-string samples in %s: %s\n", folder.getFullPathName().toRawUTF8(),
                     library.getStatus().toRawUTF8());
        return 1;
    }

    // The recordings stay in their stored encoding: memory held against the files' bytes.
    double heldBytes = 0.0, fileBytes = 0.0;
    for (const auto& s : set->getSamples())
        heldBytes += static_cast<double> (s->fileSize());
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*.wav"))
        if (f.getFullPathName().containsIgnoreCase ("steel"))
            fileBytes += static_cast<double> (f.getSize());

    std::vector<const LoadedSample*> chosen;
    for (const auto& sample : set->getSamples())
        if (chosen.size() < size_t (maxVoices) && sample->frames > 48000)
            chosen.push_back (sample.get());
    if (chosen.size() < size_t (maxVoices))
    {
        std::printf ("Fewer than %d recordings longer than 1 s in the set\n", maxVoices);
        return 1;
    }
    const auto recordings = decode (chosen);

    const auto best = voicekernel::bestLevel();
    std::printf ("Processor: %s%s; voice kernel %s\n", __builtin_cpu_supports ("avx2") ? "AVX2" : "SSE2",
                 __builtin_cpu_supports ("avx512f") ? ", AVX-512F" : "", voicekernel::levelName (best));
    std::printf ("Render %d s at 48 kHz, block %d, best of %d runs; ns per voice per output sample\n\n", seconds, block,
                 runs);
    std::printf ("  %-8s %12s %12s %12s %12s %12s %10s %10s\n", "voices", "engine", "four lanes", "per sample",
                 "block loop", "FluidSynth", "/ loop", "/ Fluid");

    const ChordLibrary chords;
    for (const auto& load : loads)
    {
        if (onlyVoices != 0 && load.voices != onlyVoices)
            continue;
        const auto engine = measureEngine (*set, chords, load, true, best);
        Figure four{};
        Figure single{};
        if (!engineOnly)
        {
            four = measureEngine (*set, chords, load, true, voicekernel::Level::sse2);
            single = measureEngine (*set, chords, load, false, best);
        }
        const auto loop = engineOnly ? Figure{} : measureBlockLoop (recordings, load.voices);
        Figure fluid{};
#if CORVELLA_BENCH_FLUIDSYNTH
        if (!engineOnly)
            fluid = measureFluidSynth (soundFont, load.voices);
#endif
        std::printf ("  %-8.1f %12.2f %12.2f %12.2f %12.2f %12.2f %10.2f %10.2f\n", engine.meanVoices,
                     engine.nsPerVoiceSample, four.nsPerVoiceSample, single.nsPerVoiceSample, loop.nsPerVoiceSample,
                     fluid.nsPerVoiceSample, engine.nsPerVoiceSample / loop.nsPerVoiceSample,
                     fluid.meanVoices > 0.0 ? engine.nsPerVoiceSample / fluid.nsPerVoiceSample : 0.0);
        if (load.voices == maxVoices)
        {
            const double share = engine.nsPerVoiceSample * maxVoices * rate / 1.0e9 * 100.0;
            std::printf (
                "\n  48 voices at 48 kHz: %.2f %% of one core (goal under 3); FluidSynth at %.1f voices on average\n",
                share, fluid.meanVoices);
        }
    }
    std::printf ("  goals: engine / FluidSynth at most 0.4 at 8 and 48 voices\n");
    std::printf ("  steel samples in memory: %.1f MB for %.1f MB of files\n", heldBytes / 1.0e6, fileBytes / 1.0e6);
    return 0;
}
