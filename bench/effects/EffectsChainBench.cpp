// Prints the cost of the effects chain in ns per stereo output sample at 48 kHz beside the chain as it stood
// before its stages were reworked (frozen/), measured in the same run, runs interleaved: the whole chain,
// each stage alone, silence after playing against silence never played, every switch off against all on,
// and how far the output moved from the frozen chain's.
#include "bench/effects/frozen/DelayStage.h"
#include "bench/effects/frozen/DriveStage.h"
#include "bench/effects/frozen/EffectsChain.h"
#include "bench/effects/frozen/ModStage.h"
#include "bench/effects/frozen/ParameterPlane.h"
#include "bench/effects/frozen/ReverbStage.h"
#include "effects/EffectStages.h"
#include "effects/EffectsChain.h"
#include "effects/ParameterPlane.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

using namespace corvella;
using namespace corvella::effect_params;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr int blocksPerRun = 1000; // about 10.7 s of audio
constexpr int runs = 5;

/** A plucked-string-like test signal, a new pluck every half second. */
struct Source
{
    // The fixed seed gives each Source the same noise sequence, so two sources filled with the
    // same block sizes produce identical audio. The comparisons of new against frozen rest on
    // this.
    std::mt19937 random{11};
    double phase = 0.0;
    int sample = 0;

    // Phase and sample count carry over from call to call, so consecutive blocks join without a
    // seam. Both channels are overwritten, with the right at 0.9 of the left, so the stereo paths
    // do not receive two equal channels.
    void fill (float* left, float* right, int n)
    {
        std::uniform_real_distribution<float> noise (-0.05f, 0.05f);
        for (int i = 0; i < n; ++i, ++sample)
        {
            // The envelope restarts at 1 every 24000 samples, which is half a second at 48 kHz,
            // and has fallen to exp(-3), about 0.05, just before the next pluck.
            const float env = std::exp (-3.0f * static_cast<float> (sample % 24000) / 24000.0f);
            phase += 2.0 * M_PI * 196.0 / rate;
            const float v = env * (0.4f * static_cast<float> (std::sin (phase)) + noise (random));
            left[i] = v;
            right[i] = 0.9f * v;
        }
    }
};

using Work = std::function<void (float* left, float* right, int n)>;

/** What is timed, after an untimed set-up of each block. */
struct Timed
{
    Work run;
    // Left null when a case needs no set-up; `measure` tests it before calling. It gets the same
    // pointers as `run`, and its time is not counted.
    Work before = nullptr;
};

/** Best-of-`runs` ns per stereo sample for each of `cases`, the runs interleaved so that both sides of a
    ratio see the same machine. Each case gets its own input: the test signal, or zeros. */
std::vector<double> measure (const std::vector<Timed>& cases, bool silentInput = false)
{
    // The start value is far above any real timing, so the first run replaces it.
    std::vector<double> best (cases.size(), 1e30);
    // One source per case, kept across the runs: the signal moves on from run to run, yet within a
    // given run every case hears the same stretch. The state inside each case carries over between
    // runs as well.
    std::vector<Source> sources (cases.size());
    juce::AudioBuffer<float> buffer (2, block);
    for (int r = 0; r < runs; ++r)
        for (size_t c = 0; c < cases.size(); ++c)
        {
            double elapsed = 0.0;
            for (int b = 0; b < blocksPerRun; ++b)
            {
                // The buffer is renewed for every block because the cases work in place and would
                // otherwise process their own, or the previous case's, output.
                if (silentInput)
                    buffer.clear();
                else
                    sources[c].fill (buffer.getWritePointer (0), buffer.getWritePointer (1), block);
                if (cases[c].before)
                    cases[c].before (buffer.getWritePointer (0), buffer.getWritePointer (1), block);
                // Only `run` sits between the two clock readings. Filling the input and the set-up
                // step stay outside, so neither side of a ratio is charged for them.
                const auto start = std::chrono::steady_clock::now();
                cases[c].run (buffer.getWritePointer (0), buffer.getWritePointer (1), block);
                elapsed += std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();
            }
            // A run covers 1000 x 512 = 512000 stereo samples, so 5.12 ms of summed time gives 10
            // ns per sample. Keeping the minimum discards runs lengthened by other work on the
            // machine.
            best[c] = std::min (best[c], elapsed / (static_cast<double> (blocksPerRun) * block));
        }
    return best;
}

// Moves five mix amounts only; every other value, type and switch stays as a default-constructed
// EffectSnapshot has it.
EffectSnapshot representative()
{
    EffectSnapshot s;
    s.values[rowOf<params::driveMix>] = 40.0f;
    s.values[rowOf<params::chorus>] = 35.0f;
    s.values[rowOf<params::delay>] = 25.0f;
    s.values[rowOf<params::reverb>] = 22.0f;
    s.values[rowOf<params::compress>] = 40.0f;
    return s;
}

/** Every stage on and busy: every mix full, fuzz with asymmetry, the phaser, a long hall, long echoes. */
EffectSnapshot heaviest()
{
    EffectSnapshot s;
    for (int row : {rowOf<params::toneMix>, rowOf<params::compress>, rowOf<params::driveMix>, rowOf<params::chorus>,
                    rowOf<params::delay>, rowOf<params::reverb>})
        s.values[static_cast<size_t> (row)] = 100.0f;
    s.values[rowOf<params::driveGain>] = 24.0f;
    s.values[rowOf<params::driveBias>] = 40.0f;
    s.values[rowOf<params::feedback>] = 80.0f;
    s.values[rowOf<params::delayTime>] = 900.0f;
    s.values[rowOf<params::delayColour>] = 60.0f;
    s.values[rowOf<params::modFeedback>] = 50.0f;
    s.values[rowOf<params::reverbDecay>] = 12.0f;
    s.values[rowOf<params::room>] = 100.0f;
    s.driveType = 1;
    s.modType = 2;
    s.reverbType = 1;
    return s;
}

// Takes its own copy and clears just the switches. Mixes, types and times stay as they were, so
// comparing the result with the original isolates what the switches do to the cost.
EffectSnapshot allOff (EffectSnapshot s)
{
    s.enabled.fill (false);
    return s;
}

/** A chain (new or frozen) kept with its snapshot, as a timed case. */
template<class Chain>
struct ChainCase
{
    Chain chain;
    EffectSnapshot snapshot;
    // The two channels allocated here are only a start: each call points the view at the caller's
    // memory, so the chain processes that memory in place without a copy. The view never owns it.
    juce::AudioBuffer<float> view{2, block};

    explicit ChainCase (const EffectSnapshot& s)
        : snapshot (s)
    {
        chain.prepare (rate, block, s);
    }
    void operator() (float* left, float* right, int n)
    {
        float* channels[2] = {left, right};
        view.setDataToReferTo (channels, 2, n);
        // Sent before every block although the snapshot never changes, so the timed figure
        // includes the cost of a repeated, unchanged parameter update.
        chain.setParameters (snapshot);
        chain.process (view, 0, n);
    }
};

// std::function needs a callable that can be copied, so the lambda holds the chain through a
// shared pointer. Copies of the Timed, such as those made when the list for `measure` is built,
// all drive the same chain and its state.
template<class Chain>
Timed timed (std::shared_ptr<ChainCase<Chain>> c)
{
    return {[c] (float* l, float* r, int n) { (*c) (l, r, n); }};
}

template<class Chain>
std::shared_ptr<ChainCase<Chain>> chainCase (const EffectSnapshot& s)
{
    return std::make_shared<ChainCase<Chain>> (s);
}

/** Plays a second of sound, then zeros until the chain gives exact zeros for two seconds running. */
template<class Chain>
void playThenFallSilent (ChainCase<Chain>& c)
{
    Source source;
    juce::AudioBuffer<float> buffer (2, block);
    // 48000 / 512 rounds down to 93 blocks, a little under one second of sound.
    for (int b = 0; b < static_cast<int> (rate) / block; ++b)
    {
        source.fill (buffer.getWritePointer (0), buffer.getWritePointer (1), block);
        c (buffer.getWritePointer (0), buffer.getWritePointer (1), block);
    }
    int silentBlocks = 0;
    // Two limits end the loop: 187 silent blocks in a row, or 18750 blocks (200 s) in total, so a
    // chain whose tail never reaches exact zero cannot hang the bench.
    for (int b = 0; b < 200 * static_cast<int> (rate) / block && silentBlocks < 2 * static_cast<int> (rate) / block;
         ++b)
    {
        buffer.clear();
        c (buffer.getWritePointer (0), buffer.getWritePointer (1), block);
        // A single non-zero sample in either channel puts the count back to 0, so only unbroken
        // silence is counted.
        silentBlocks = buffer.getMagnitude (0, block) == 0.0f ? silentBlocks + 1 : 0;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Stages alone: each fed the source with its plane filled (untimed) before every block.

struct NewStage
{
    ParameterPlane plane;
    std::unique_ptr<EffectStage> stage;
    std::array<std::vector<float>, 2> dry;

    NewStage (Effect e, const EffectSnapshot& s)
        : stage (stageKinds()[indexOf (e)].make())
    {
        // The plane is prepared and given its targets before the stage is, and both get the same
        // snapshot, so plane rows and stage settings describe one sound.
        plane.prepare (rate, block, s);
        plane.setTargets (s);
        stage->prepare ({rate, block}, s);
        stage->setParameters (s);
        for (auto& d : dry)
            d.assign (block, 0.0f);
    }
};

// Both lambdas share one NewStage: `before` fills the plane and the dry copies that `run` then
// reads. They must therefore be called in that order and with the same `n`, as `measure` does.
Timed newStage (Effect e, const EffectSnapshot& s)
{
    auto st = std::make_shared<NewStage> (e, s);
    auto before = [st] (float* l, float* r, int n)
    {
        st->plane.fill (n);
        // Taken before the stage runs, since the stage overwrites `l` and `r`. The copy is not
        // delayed by any latency; these cases are timed and their output is not compared.
        std::copy (l, l + n, st->dry[0].data());
        std::copy (r, r + n, st->dry[1].data());
    };
    auto run = [st] (float* l, float* r, int n)
    {
        StageBuffer b;
        b.channels[0] = l;
        b.channels[1] = r;
        b.numSamples = n;
        b.dry[0] = st->dry[0].data();
        b.dry[1] = st->dry[1].data();
        st->stage->process (b, st->plane);
    };
    return {run, before};
}

// Holds the four frozen stages that exist as classes of their own. All are prepared whichever one
// is timed, but a case built by `frozenStage` processes just one of them.
struct FrozenStages
{
    frozen::ParameterPlane plane;
    frozen::DriveStage drive;
    frozen::ModStage mod;
    frozen::DelayStage echo;
    frozen::ReverbStage reverb;
    std::array<std::vector<float>, 2> dry;

    explicit FrozenStages (const EffectSnapshot& s)
    {
        plane.prepare (rate, block, s);
        plane.setTargets (s);
        drive.prepare (rate, block);
        mod.prepare (rate);
        echo.prepare (rate,
                      frozen::DelayStage::delaySeconds (s.values[rowOf<params::delayTime>], s.delaySync, s.tempo));
        reverb.prepare (rate);
        // The targets must be set before the jump, which then starts the reverb at the wanted room
        // and decay instead of moving there during the timed blocks.
        reverb.setTargets (s.values[rowOf<params::room>], s.values[rowOf<params::reverbDecay>], s.reverbType);
        reverb.jumpToTargets();
        for (auto& d : dry)
            d.assign (block, 0.0f);
    }
};

Timed frozenStage (Effect e, const EffectSnapshot& s)
{
    auto st = std::make_shared<FrozenStages> (s);
    auto before = [st] (float* l, float* r, int n)
    {
        st->plane.fill (n);
        std::copy (l, l + n, st->dry[0].data());
        std::copy (r, r + n, st->dry[1].data());
    };
    auto run = [st, e] (float* l, float* r, int n)
    {
        // The choice is made inside the timed part, once per block of 512 samples, so it adds next
        // to nothing per sample. Other effects fall through to `default` and leave the audio
        // untouched; `main` asks only for the four listed.
        switch (e)
        {
            case Effect::drive: st->drive.process (l, r, n, st->dry[0].data(), st->dry[1].data(), st->plane); break;
            case Effect::mod: st->mod.process (l, r, n, st->plane); break;
            case Effect::delay: st->echo.process (l, r, n, st->plane); break;
            case Effect::reverb: st->reverb.process (l, r, n, st->plane); break;
            default: break;
        }
    };
    return {run, before};
}

/** Largest difference between the new and the frozen chain over ten seconds of `s`, in dB below full scale. */
double movedFromFrozen (const EffectSnapshot& s)
{
    // Both chains start fresh and are fed by two sources with equal seeds. The comparison is
    // sample by sample, so a shift in time between the chains counts as a difference just as a
    // change in sound does.
    ChainCase<EffectsChain> now (s);
    ChainCase<frozen::EffectsChain> before (s);
    Source a, b;
    juce::AudioBuffer<float> x (2, block), y (2, block);
    double largest = 0.0;
    for (int k = 0; k < 10 * static_cast<int> (rate) / block; ++k)
    {
        a.fill (x.getWritePointer (0), x.getWritePointer (1), block);
        b.fill (y.getWritePointer (0), y.getWritePointer (1), block);
        now (x.getWritePointer (0), x.getWritePointer (1), block);
        before (y.getWritePointer (0), y.getWritePointer (1), block);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                largest = std::max (largest, (double)std::abs (x.getSample (c, i) - y.getSample (c, i)));
    }
    // A largest difference of 0.001 gives 60 dB, so a higher figure means closer outputs.
    // Identical outputs return infinity, which avoids the logarithm of 0.
    return largest > 0.0 ? -20.0 * std::log10 (largest) : INFINITY;
}

// The ratio is below 1 when the new code is faster. The last column turns ns per sample into
// percent of a core: 100 ns x 48000 samples is 4.8 ms per second, or 0.48 %.
void row (const char* name, double now, double before)
{
    std::printf ("%-40s %9.1f %9.1f %8.2f %8.2f%%\n", name, now, before, now / before, now * rate / 1.0e7);
}
} // namespace

int main (int argc, char** argv)
{
    // "stages" prints the whole chain and the stages alone, and skips the rest.
    const bool stagesOnly = argc > 1 && std::string (argv[1]) == "stages";
    // Covers the stages run alone too, which are called directly and not through a chain. Without
    // it, decaying filter and echo tails could reach denormal values and distort the timings.
    juce::ScopedNoDenormals noDenormals;
    std::printf ("Effects chain at 48 kHz, blocks of %d, best of %d interleaved runs of %.1f s\n", block, runs,
                 blocksPerRun * block / rate);
    std::printf ("%-40s %9s %9s %8s %9s\n", "ns per stereo sample", "now", "before", "ratio", "core now");

    for (const auto& [name, s] : {std::pair{"heaviest: every stage on and busy", heaviest()},
                                  std::pair{"representative mix", representative()}})
    {
        const auto t = measure ({timed (chainCase<EffectsChain> (s)), timed (chainCase<frozen::EffectsChain> (s))});
        row (name, t[0], t[1]);
    }

    for (int slice : {32, 64})
    {
        // The host's blocks cut short: the same audio in calls of `slice` samples.
        auto now = chainCase<EffectsChain> (heaviest());
        auto before = chainCase<frozen::EffectsChain> (heaviest());
        // Generic because the new and the frozen case are different types. `measure` still hands
        // over 512 samples and divides by them, so the results compare directly with the uncut
        // rows; only the number of calls grows, to 16 for slices of 32.
        auto sliced = [slice] (auto c) -> Timed
        {
            return {[c, slice] (float* l, float* r, int n)
                    {
                        for (int at = 0; at < n; at += slice)
                            (*c) (l + at, r + at, std::min (slice, n - at));
                    }};
        };
        const auto t = measure ({sliced (now), sliced (before)});
        const std::string name = "heaviest, host blocks of " + std::to_string (slice);
        row (name.c_str(), t[0], t[1]);
    }

    std::printf ("\nstages alone, heaviest settings\n");
    for (Effect e :
         {Effect::tone, Effect::comp, Effect::drive, Effect::mod, Effect::delay, Effect::reverb, Effect::output})
    {
        // Tone, compressor and output have no frozen class to time: the frozen chain computes them
        // inside its own input, output and limiter steps. They are printed without a ratio.
        const bool frozenApart = e == Effect::drive || e == Effect::mod || e == Effect::delay || e == Effect::reverb;
        const auto t = frozenApart ? measure ({newStage (e, heaviest()), frozenStage (e, heaviest())})
                                   : measure ({newStage (e, heaviest())});
        const std::string name = std::string ("  ") + effectName (static_cast<int> (e));
        if (frozenApart)
            row (name.c_str(), t[0], t[1]);
        else
            std::printf ("%-40s %9.1f %9s\n", name.c_str(), t[0], "(inline)");
    }

    if (stagesOnly)
        return 0;

    std::printf ("\nshortcuts\n");
    {
        // Built but never fed sound, so the frozen one stays on its silent-start path for the
        // whole measurement. The played pair below has left that path and shows what silence costs
        // afterwards.
        auto neverNow = chainCase<EffectsChain> (representative());
        auto neverBefore = chainCase<frozen::EffectsChain> (representative());
        auto playedNow = chainCase<EffectsChain> (representative());
        auto playedBefore = chainCase<frozen::EffectsChain> (representative());
        playThenFallSilent (*playedNow);
        playThenFallSilent (*playedBefore);
        // The final `true` selects zeros as input. All four cases go through one call, so the
        // ratios across them also come from interleaved runs.
        const auto t = measure ({timed (neverNow), timed (neverBefore), timed (playedNow), timed (playedBefore)}, true);
        row ("silence, never played", t[0], t[1]);
        row ("silence after playing", t[2], t[3]);
        std::printf ("%-40s %9.2f %9.2f   (goal under 2)\n", "  after playing / never played", t[2] / t[0],
                     t[3] / t[1]);
    }
    for (const auto& [name, s] : {std::pair{"every switch off (heaviest)", heaviest()},
                                  std::pair{"every switch off (representative)", representative()}})
    {
        // Each case gets a chain of its own, so the off and on cases share no state. Results 0 and
        // 1 are new and frozen switched off, 2 and 3 the same two switched on.
        const auto t = measure ({timed (chainCase<EffectsChain> (allOff (s))),
                                 timed (chainCase<frozen::EffectsChain> (allOff (s))),
                                 timed (chainCase<EffectsChain> (s)), timed (chainCase<frozen::EffectsChain> (s))});
        row (name, t[0], t[1]);
        std::printf ("%-40s %8.1f%% %8.1f%%   (goal under 15%%)\n", "  off / all on", 100.0 * t[0] / t[2],
                     100.0 * t[1] / t[3]);
    }

    std::printf ("\noutput against the frozen chain, largest difference over 10 s: heaviest %.1f dB, "
                 "representative %.1f dB below full scale\n",
                 movedFromFrozen (heaviest()), movedFromFrozen (representative()));
    return 0;
}
