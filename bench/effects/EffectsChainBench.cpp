// Prints the cost of the effects chain in ns per stereo output sample at 48 kHz, stage by stage, beside a
// minimal reference chain of the same stages written as tight loops.
#include "effects/EffectsChain.h"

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
constexpr int blocksPerRun = 2000; // about 21 s of audio
constexpr int runs = 5;

/** Fills a block with a plucked-string-like test signal. */
struct Source
{
    std::mt19937 random{11};
    double phase = 0.0;
    int sample = 0;

    void fill (float* left, float* right, int n)
    {
        std::uniform_real_distribution<float> noise (-0.05f, 0.05f);
        for (int i = 0; i < n; ++i, ++sample)
        {
            const float env = std::exp (-3.0f * static_cast<float> (sample % 24000) / 24000.0f);
            phase += 2.0 * M_PI * 196.0 / rate;
            const float v = env * (0.4f * static_cast<float> (std::sin (phase)) + noise (random));
            left[i] = v;
            right[i] = 0.9f * v;
        }
    }
};

/** Best-of-`runs` ns per stereo sample of `processBlock` over blocks prepared by `fillBlock`. */
double measure (const std::function<void (juce::AudioBuffer<float>&)>& fillBlock,
                const std::function<void (juce::AudioBuffer<float>&)>& processBlock)
{
    juce::AudioBuffer<float> buffer (2, block);
    double best = 1e30;
    for (int r = 0; r < runs; ++r)
    {
        double elapsed = 0.0;
        for (int b = 0; b < blocksPerRun; ++b)
        {
            fillBlock (buffer);
            const auto start = std::chrono::steady_clock::now();
            processBlock (buffer);
            elapsed += std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();
        }
        best = std::min (best, elapsed / (static_cast<double> (blocksPerRun) * block));
    }
    return best;
}

double measureChain (const EffectSnapshot& s, bool silent = false)
{
    EffectsChain chain;
    chain.prepare (rate, block, s);
    Source source;
    return measure (
        [&] (juce::AudioBuffer<float>& b)
        {
            if (silent)
                b.clear();
            else
                source.fill (b.getWritePointer (0), b.getWritePointer (1), block);
        },
        [&] (juce::AudioBuffer<float>& b)
        {
            chain.setParameters (s);
            chain.process (b, 0, block);
        });
}

EffectSnapshot representative()
{
    EffectSnapshot s;
    s.values[driveMix] = 40.0f;
    s.values[chorus] = 35.0f;
    s.values[delay] = 25.0f;
    s.values[reverb] = 22.0f;
    s.values[compress] = 40.0f;
    return s;
}

EffectSnapshot only (int effect)
{
    auto s = representative();
    for (int e = 0; e < numEffects; ++e)
        s.enabled[static_cast<size_t> (e)] = e == effect;
    return s;
}

// ---------------------------------------------------------------------------------------------------------
// The reference: the same stages as plain loops with fixed coefficients, no smoothing, no switches.

float onePole (float& state, float x, float c)
{
    state = x + c * (state - x);
    return state;
}

float coefficient (double hz, double sr)
{
    return static_cast<float> (std::exp (-2.0 * M_PI * hz / sr));
}

struct Line
{
    std::vector<float> data;
    int pos = 0;
    explicit Line (int n)
        : data (static_cast<size_t> (n), 0.0f)
    {
    }
    float read (float d) const
    {
        const int whole = static_cast<int> (d);
        const float frac = d - static_cast<float> (whole);
        int i = pos - whole - 1;
        if (i < 0)
            i += static_cast<int> (data.size());
        const int j = i + 1 == static_cast<int> (data.size()) ? 0 : i + 1;
        return data[static_cast<size_t> (j)] + (data[static_cast<size_t> (i)] - data[static_cast<size_t> (j)]) * frac;
    }
    void write (float x)
    {
        data[static_cast<size_t> (pos)] = x;
        if (++pos == static_cast<int> (data.size()))
            pos = 0;
    }
};

/** A 2x polyphase half-band stage from two all-pass chains (two sections each). */
struct HalfBand
{
    static constexpr float a0[2]{0.07986642623635751f, 0.5453536510711322f};
    static constexpr float a1[2]{0.28382934487410993f, 0.8344118914807379f};
    std::array<float, 4> x0{}, y0{}, x1{}, y1{};

    static float allPass (float in, float a, float& x, float& y)
    {
        const float out = a * (in - y) + x;
        x = in;
        y = out;
        return out;
    }
    void up (float in, float& outA, float& outB)
    {
        float p = in, q = in;
        for (int k = 0; k < 2; ++k)
        {
            p = allPass (p, a0[k], x0[static_cast<size_t> (k)], y0[static_cast<size_t> (k)]);
            q = allPass (q, a1[k], x1[static_cast<size_t> (k)], y1[static_cast<size_t> (k)]);
        }
        outA = p;
        outB = q;
    }
    float down (float inA, float inB)
    {
        float p = inA, q = inB;
        for (int k = 0; k < 2; ++k)
        {
            p = allPass (p, a0[k], x0[static_cast<size_t> (k) + 2], y0[static_cast<size_t> (k) + 2]);
            q = allPass (q, a1[k], x1[static_cast<size_t> (k) + 2], y1[static_cast<size_t> (k) + 2]);
        }
        return 0.5f * (p + q);
    }
};

struct ReferenceChain
{
    // tone
    std::array<float, 2> lc{}, bs{}, ai{}, hc{};
    float cLow = coefficient (35, rate), cBody = coefficient (200, rate), cAir = coefficient (4500, rate),
          cHigh = coefficient (8800, rate);
    // compressor
    std::array<float, 2> env{};
    float attack = coefficient (1000.0 / (2 * M_PI * 12.0), rate),
          release = coefficient (1000.0 / (2 * M_PI * 140.0), rate);
    // drive
    std::array<HalfBand, 2> stage1, stage2;
    std::array<float, 2> driveTone{};
    float cDrive = coefficient (6000, 4 * rate);
    // mod
    std::array<Line, 2> mod{Line (4000), Line (4000)};
    double lfo = 0.0;
    // delay
    std::array<Line, 2> echo{Line (200000), Line (200000)};
    std::array<float, 2> eLow{}, eHigh{};
    float cEchoLow = coefficient (80, rate), cEchoHigh = coefficient (6500, rate);
    // reverb
    std::vector<Line> fdn;
    std::array<float, 8> fdnLength{}, fdnGain{}, fdnDamp{};
    float cDamp = coefficient (3000, rate);
    // limiter
    float limitEnv = 0.0f;
    float limitRelease = coefficient (1000.0 / (2 * M_PI * 90.0), rate);

    ReferenceChain()
    {
        const float base[8]{0.0297f, 0.0371f, 0.0411f, 0.0437f, 0.0531f, 0.0593f, 0.0617f, 0.0713f};
        for (int k = 0; k < 8; ++k)
        {
            fdn.emplace_back (10000);
            fdnLength[static_cast<size_t> (k)] = base[k] * 0.7f * 48000.0f;
            fdnGain[static_cast<size_t> (k)] = std::pow (0.001f, base[k] * 0.7f / 1.8f);
        }
    }

    void process (float* left, float* right, int n)
    {
        float* ch[2]{left, right};
        for (size_t c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                float x = ch[c][i];
                float h = x - onePole (lc[c], x, cLow);
                h += 0.5f * onePole (bs[c], h, cBody);
                h += 0.5f * (h - onePole (ai[c], h, cAir));
                h = onePole (hc[c], h, cHigh);
                // feed-forward peak compressor, threshold -24 dB, ratio 6
                const float level = std::abs (h);
                env[c] = onePole (env[c], level, level > env[c] ? attack : release);
                const float gain = env[c] > 0.063f ? std::pow (env[c] / 0.063f, 1.0f / 6.0f - 1.0f) : 1.0f;
                h *= gain * 1.58f;
                // 4x oversampled tanh
                float a, b, a1, a2, b1, b2;
                stage1[c].up (h, a, b);
                stage2[c].up (a, a1, a2);
                stage2[c].up (b, b1, b2);
                float o[4]{a1, a2, b1, b2};
                for (float& v : o)
                    v = onePole (driveTone[c], std::tanh (4.0f * v), cDrive);
                const float d = stage1[c].down (stage2[c].down (o[0], o[1]), stage2[c].down (o[2], o[3]));
                ch[c][i] = h + 0.4f * (d - h);
            }

        for (int i = 0; i < n; ++i)
        {
            for (size_t c = 0; c < 2; ++c)
            {
                const float x = ch[c][i];
                const float w = static_cast<float> (std::sin (lfo + static_cast<double> (c) * 2.4)) * 0.3f;
                const float y = mod[c].read ((12.5f + 8.0f * w) * 48.0f);
                mod[c].write (x + 0.08f * y);
                ch[c][i] = x + 0.35f * (y - x);
            }
            lfo += 2.0 * M_PI * 0.32 / rate;
            if (lfo > 2.0 * M_PI)
                lfo -= 2.0 * M_PI;

            float e[2];
            for (size_t c = 0; c < 2; ++c)
            {
                const float r1 = onePole (eHigh[c], echo[c].read (16800.0f), cEchoHigh);
                e[c] = std::tanh (r1 - onePole (eLow[c], r1, cEchoLow));
            }
            echo[0].write (0.5f * (ch[0][i] + ch[1][i]) + 0.28f * e[1]);
            echo[1].write (0.28f * e[0]);
            ch[0][i] += 0.25f * (e[0] - ch[0][i]);
            ch[1][i] += 0.25f * (e[1] - ch[1][i]);

            std::array<float, 8> o;
            float sum = 0.0f;
            for (size_t k = 0; k < 8; ++k)
            {
                o[k] = onePole (fdnDamp[k], fdn[k].read (fdnLength[k]), cDamp);
                sum += o[k];
            }
            for (size_t k = 0; k < 8; ++k)
                fdn[k].write ((0.25f * sum - o[k]) * fdnGain[k] + 0.23f * ch[k & 1][i]);
            const float wl = 0.5f * (o[0] + o[2] - o[4] + o[6]);
            const float wr = 0.5f * (o[1] - o[3] + o[5] + o[7]);
            ch[0][i] += 0.22f * (wl - ch[0][i]);
            ch[1][i] += 0.22f * (wr - ch[1][i]);

            // peak limiter at -0.7 dB
            const float peak = std::max (std::abs (ch[0][i]), std::abs (ch[1][i]));
            limitEnv = peak > limitEnv ? peak : onePole (limitEnv, peak, limitRelease);
            const float g = limitEnv > 0.923f ? 0.923f / limitEnv : 1.0f;
            ch[0][i] *= g;
            ch[1][i] *= g;
        }
    }
};

double measureReference()
{
    ReferenceChain reference;
    Source source;
    return measure (
        [&] (juce::AudioBuffer<float>& b) { source.fill (b.getWritePointer (0), b.getWritePointer (1), block); },
        [&] (juce::AudioBuffer<float>& b) { reference.process (b.getWritePointer (0), b.getWritePointer (1), block); });
}
} // namespace

int main()
{
    juce::ScopedNoDenormals noDenormals;
    std::printf ("Effects chain at 48 kHz, blocks of %d, best of %d runs of %.1f s\n", block, runs,
                 blocksPerRun * block / rate);
    std::printf ("%-34s %12s %14s\n", "case", "ns/sample", "% of one core");
    auto row = [] (const char* name, double ns)
    { std::printf ("%-34s %12.1f %13.2f%%\n", name, ns, ns * rate / 1.0e7); };

    const double full = measureChain (representative());
    const double reference = measureReference();
    row ("full chain, every effect on", full);
    row ("reference chain (tight loops)", reference);
    // Switches fade an effect's share and never bypass it, so a chain with one switch on costs what the
    // whole chain costs; these rows show that, not a stage's own price.
    for (int e = 0; e < numEffects; ++e)
    {
        const std::string name = std::string ("only ") + effectName (e) + " switched on";
        row (name.c_str(), measureChain (only (e)));
    }
    const double silent = measureChain (representative(), true);
    row ("silent path after reset", silent);
    const double off = measureChain (only (-1));
    row ("every switch off", off);

    std::printf ("\nlatency (samples):");
    for (double sr : {44100.0, 48000.0, 96000.0, 192000.0})
    {
        EffectsChain chain;
        chain.prepare (sr, block, representative());
        std::printf (" %d at %.1f kHz,", chain.latency(), sr / 1000.0);
    }
    std::printf ("\n");

    std::printf ("\nfull / reference  %.2f (goal at most 2)\n", full / reference);
    std::printf ("silent / full     %.2f%% (goal under 1%%)\n", 100.0 * silent / full);
    std::printf ("all off / full    %.2f%% (goal under 10%%; switched-off stages keep running)\n", 100.0 * off / full);
    return 0;
}
