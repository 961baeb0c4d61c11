#pragma once

// The editor benchmarks' timing harness: run a piece of work a number of times and report its spread.

#include <algorithm>
#include <chrono>
#include <vector>

namespace corvella::bench
{
struct Figures
{
    double median, best, worst; // milliseconds
};

template<typename Work>
Figures timeRuns (int runs, Work&& work)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i)
    {
        const auto start = Clock::now();
        work();
        ms.push_back (std::chrono::duration<double, std::milli> (Clock::now() - start).count());
    }
    std::sort (ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.front(), ms.back()};
}
} // namespace corvella::bench
