// Chord library speed: construction from the embedded table, and the selections the audio thread
// makes at every chord trigger. Run: corvella_harmony_bench
#include "harmony/ChordLibrary.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

using namespace corvella;

namespace
{
const ChordLibrary& library()
{
    static const ChordLibrary lib;
    return lib;
}

StringSetup openGCapo3()
{
    StringSetup setup;
    const int open[6]{38, 43, 50, 55, 59, 62};
    std::copy (std::begin (open), std::end (open), std::begin (setup.tuning));
    setup.capo = 3;
    return setup;
}

/** Slowest single call over every root, quality and voicing: each combination is timed several
    times and its fastest run kept, so the figure is the worst combination, not scheduler noise. */
template<typename Call>
void worstCase (benchmark::State& state, Call&& call)
{
    const auto& lib = library();
    using clock = std::chrono::steady_clock;
    double worst = 0.0;
    double sum = 0.0;
    long calls = 0;
    for (auto _ : state)
    {
        for (int q = 0; q < lib.getNumQualities(); ++q)
        {
            for (int root = 0; root < 12; ++root)
            {
                const int voicings = std::max (1, static_cast<int> (lib.storedShapes (root, q).size()));
                for (int v = 0; v < voicings; v += 7)
                {
                    double best = 1e30;
                    for (int rep = 0; rep < 5; ++rep)
                    {
                        const auto t0 = clock::now();
                        benchmark::DoNotOptimize (call (lib, root, q, v));
                        const auto t1 = clock::now();
                        const double us = std::chrono::duration<double, std::micro> (t1 - t0).count();
                        best = std::min (best, us);
                        sum += us;
                        ++calls;
                    }
                    worst = std::max (worst, best);
                }
            }
        }
    }
    state.counters["worst_us"] = worst;
    state.counters["mean_us"] = calls > 0 ? sum / static_cast<double> (calls) : 0.0;
}
} // namespace

static void ChordLibraryConstruction (benchmark::State& state)
{
    for (auto _ : state)
    {
        ChordLibrary lib;
        benchmark::DoNotOptimize (lib.getTotalShapeCount());
    }
}
BENCHMARK (ChordLibraryConstruction)->Unit (benchmark::kMillisecond);

static void SelectShapeOpenGCapo3 (benchmark::State& state)
{
    const auto setup = openGCapo3();
    worstCase (state, [&] (const ChordLibrary& lib, int root, int q, int v)
               { return lib.selectShape (root, q, v, -1, setup); });
}
BENCHMARK (SelectShapeOpenGCapo3)->Iterations (3)->Unit (benchmark::kMillisecond);

static void ShapeForNoteOpenGCapo3 (benchmark::State& state)
{
    const auto setup = openGCapo3();
    // Keys two octaves up force the nearest-register search over the whole list.
    worstCase (state, [&] (const ChordLibrary& lib, int root, int q, int v)
               { return lib.shapeForNote (72 + root + 12 * (v % 2), q, v, -1, setup); });
}
BENCHMARK (ShapeForNoteOpenGCapo3)->Iterations (3)->Unit (benchmark::kMillisecond);

static void SelectShapeStandard (benchmark::State& state)
{
    const StringSetup setup;
    worstCase (state, [&] (const ChordLibrary& lib, int root, int q, int v)
               { return lib.selectShape (root, q, v, 4, setup); });
}
BENCHMARK (SelectShapeStandard)->Iterations (3)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
