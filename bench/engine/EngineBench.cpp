// Prints the cost of the string voices in ns per voice per output sample at 48 kHz, side by side:
// the engine playing the default steel-string set with 48 voices sounding, a tight reference loop
// over the same recordings (float buffers, the same cubic read, gain, stereo sum), the same loop
// decoding the stored 24-bit frames on every read, and FluidSynth playing 48 voices of the General
// MIDI steel-string guitar with reverb and chorus off.
//
//   corvella_engine_bench [samples folder] [soundfont]

#include "engine/GuitarEngine.h"
#include "samples/SampleLibrary.h"

#if CORVELLA_BENCH_FLUIDSYNTH
#include <fluidsynth.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

using namespace corvella;

namespace
{
constexpr double rate = 48000.0;
constexpr int seconds = 10;
constexpr int totalSamples = static_cast<int> (rate) * seconds;
constexpr int block = 256;
constexpr int voices = 48;
constexpr int runs = 3;
constexpr int strumEvery = 50; // samples between six-string strums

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

/** The engine as the processor drives it: parameters per block, one call per sample. A six-string
    strum every 50 samples keeps eight strums (48 voices) sounding: each new strum fades the previous
    notes of its strings over 9 ms, and the 49th voice takes over the oldest. */
Figure measureEngine (const GuitarSampleSet& set, const ChordLibrary& chords, bool segments, bool eightLanes = true)
{
    Figure best{1e30, 0.0};
    for (int run = 0; run < runs; ++run)
    {
        GuitarEngine engine (chords);
        engine.setEightLanes (eightLanes);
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
                if ((b * block + i) % strumEvery == 0)
                    engine.strum (+1, false, -1, 1, 0);
                const int next = std::min (block, i + strumEvery - (b * block + i) % strumEvery);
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

inline float cubic (const float* x, int64_t i, float t) noexcept
{
    const float p0 = x[i - 1], p1 = x[i], p2 = x[i + 1], p3 = x[i + 2];
    return p1 +
           0.5f * t * ((p2 - p0) + t * ((2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) + t * (3.0f * (p1 - p2) + p3 - p0)));
}

/** 48 voices stepping through recordings at slightly different speeds, read by `read` (voice,
    position, left, right), with a gain and a stereo sum: no envelopes, no controllers, no events. */
template<typename Read>
Figure measureLoop (const std::vector<int>& startOffsets, const std::vector<int>& lengths, Read&& read)
{
    Figure best{1e30, double (voices)};
    for (int run = 0; run < runs; ++run)
    {
        double position[voices];
        double step[voices];
        for (int v = 0; v < voices; ++v)
        {
            position[v] = startOffsets[size_t (v)] + 1;
            step[v] = std::pow (2.0, (v % 5 - 2) / 12.0);
        }
        float accumulated = 0.0f;
        const auto start = Clock::now();
        for (int n = 0; n < totalSamples; ++n)
        {
            float left = 0.0f, right = 0.0f;
            for (int v = 0; v < voices; ++v)
            {
                read (v, position[v], left, right);
                position[v] += step[v];
                if (position[v] >= static_cast<double> (lengths[size_t (v)] - 3))
                    position[v] = startOffsets[size_t (v)] + 1;
            }
            accumulated += left + right;
        }
        const double elapsed = nanosSince (start);
        sink = accumulated;
        best.nsPerVoiceSample = std::min (best.nsPerVoiceSample, elapsed / (double (totalSamples) * voices));
    }
    return best;
}

/** The tight limit: float buffers read with the same cubic. */
Figure measureReference (const std::vector<FloatRecording>& recordings)
{
    std::vector<int> offsets, lengths;
    for (const auto& rec : recordings)
    {
        offsets.push_back (rec.startOffset);
        lengths.push_back (static_cast<int> (rec.left.size()));
    }
    return measureLoop (offsets, lengths,
                        [&recordings] (int v, double position, float& left, float& right) noexcept
                        {
                            const auto& rec = recordings[size_t (v)];
                            const auto i = static_cast<int64_t> (position);
                            const auto t = static_cast<float> (position - static_cast<double> (i));
                            left += cubic (rec.left.data(), i, t) * rec.gain;
                            right += cubic (rec.right.data(), i, t) * rec.gain;
                        });
}

/** The same loop through the sample's own reader, decoding the stored frames on every read. */
Figure measureDecodingReference (const std::vector<const LoadedSample*>& samples)
{
    std::vector<int> offsets, lengths;
    for (const auto* s : samples)
    {
        offsets.push_back (s->startOffset);
        lengths.push_back (s->frames);
    }
    return measureLoop (offsets, lengths,
                        [&samples] (int v, double position, float& left, float& right) noexcept
                        {
                            const auto& s = *samples[size_t (v)];
                            left += s.readInterpolated (0, position) * s.gain;
                            right += s.readInterpolated (1, position) * s.gain;
                        });
}

#if CORVELLA_BENCH_FLUIDSYNTH
/** FluidSynth with polyphony 48, reverb and chorus off, GM program 25 on every channel; a note is
    struck whenever fewer than 48 voices sound, so the synth stays at its voice limit. */
Figure measureFluidSynth (const char* soundFont)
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
    const juce::File folder (argc > 1 ? juce::String (argv[1]) : juce::String (CORVELLA_DEFAULT_SAMPLES));
    const char* soundFont = argc > 2 ? argv[2] : "/usr/share/sounds/sf2/FluidR3_GM.sf2";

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
    for (const auto& s : set->getSamples())
        if (chosen.size() < size_t (voices) && s->frames > 48000)
            chosen.push_back (s.get());
    if (chosen.size() < size_t (voices))
    {
        std::printf ("Fewer than %d recordings longer than 1 s in the set\n", voices);
        return 1;
    }

    const ChordLibrary chords;
    const auto engine = measureEngine (*set, chords, true);
    const auto engineFour = measureEngine (*set, chords, true, false);
    const auto engineSingle = measureEngine (*set, chords, false);
    const auto reference = measureReference (decode (chosen));
    const auto decoding = measureDecodingReference (chosen);

    std::printf ("Render %d s at 48 kHz, block %d, best of %d runs\n", seconds, block, runs);
    std::printf ("  %-34s %8.2f ns per voice per sample  (%.1f voices on average)\n", "engine, runs between messages",
                 engine.nsPerVoiceSample, engine.meanVoices);
    {
        GuitarEngine probe (chords);
        if (probe.usesEightLanes())
            std::printf ("  %-34s %8.2f ns per voice per sample\n", "engine, runs, four voices at once",
                         engineFour.nsPerVoiceSample);
    }
    std::printf ("  %-34s %8.2f ns per voice per sample\n", "engine, one call per sample",
                 engineSingle.nsPerVoiceSample);
    std::printf ("  %-34s %8.2f ns per voice per sample\n", "reference loop (float buffers)",
                 reference.nsPerVoiceSample);
    std::printf ("  %-34s %8.2f ns per voice per sample\n", "reference loop (24-bit every read)",
                 decoding.nsPerVoiceSample);
#if CORVELLA_BENCH_FLUIDSYNTH
    const auto fluid = measureFluidSynth (soundFont);
    if (fluid.meanVoices > 0.0)
        std::printf ("  %-34s %8.2f ns per voice per sample  (%.1f voices on average)\n", "FluidSynth",
                     fluid.nsPerVoiceSample, fluid.meanVoices);
    else
        std::printf ("  FluidSynth: could not load %s\n", soundFont);
#endif
    std::printf ("  engine / reference loop            %8.2f  (goal at most 1.5)\n",
                 engine.nsPerVoiceSample / reference.nsPerVoiceSample);
#if CORVELLA_BENCH_FLUIDSYNTH
    if (fluid.meanVoices > 0.0)
        std::printf ("  engine / FluidSynth                %8.2f  (goal at most 0.5)\n",
                     engine.nsPerVoiceSample / fluid.nsPerVoiceSample);
#endif
    std::printf ("  steel samples in memory             %8.1f MB for %.1f MB of files\n", heldBytes / 1.0e6,
                 fileBytes / 1.0e6);
    const double load = engine.nsPerVoiceSample * voices * rate / 1.0e9 * 100.0;
    std::printf ("  48 voices at 48 kHz                %8.2f %% of one core  (goal under 3)\n", load);
    return 0;
}
