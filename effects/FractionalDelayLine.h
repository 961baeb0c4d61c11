#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvella
{
/** A circular float buffer with linearly interpolated fractional reads.

    Sized once (message thread or prepare); reads and writes are audio-thread, allocation-free.
    Read a sample's delayed value before writing that sample: a delay of 1 then returns the previous sample.
    `forget` clears in no time however long the line: what was written before it reads as silence until
    written over, so a long echo line falling silent never sweeps megabytes in one block. */
class FractionalDelayLine
{
public:
    /** Allocates `length` samples (0 makes a line that reads as silence) and clears it. */
    void setSize (int length)
    {
        buffer.assign (static_cast<size_t> (length > 0 ? length : 0), 0.0f);
        size = static_cast<int> (buffer.size());
        position = 0;
        fresh = size;
    }

    /** Buffer length N in samples. */
    int getSize() const noexcept { return size; }

    /** Current write position, 0...N-1. */
    int getWritePosition() const noexcept { return position; }

    /** Zeroes the buffer and rewinds the write position. */
    void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        position = 0;
        fresh = size;
    }

    /** Makes the line read as silence at once, without touching the buffer, and rewinds the write position:
        `read` and `readWhole` then give zeros for everything older than what is written after. */
    void forget() noexcept
    {
        position = 0;
        fresh = 0;
    }

    /** A delay split once into whole samples and a fraction, for reading the same delay sample after
        sample without working it out again. */
    struct Tap
    {
        int whole = 1;         // samples back to the later of the two samples read
        float fraction = 0.0f; // 0: no interpolation
    };

    /** The tap for `delay` samples, held to 1...N-2 as `read` holds it (NaN reads 1). */
    Tap tapFor (float delay) const noexcept
    {
        const float maxDelay = static_cast<float> (size > 2 ? size - 2 : 0);
        if (!(delay >= 1.0f)) // also catches NaN
            delay = 1.0f;
        else if (delay > maxDelay)
            delay = maxDelay;

        // Split into whole and fractional parts so long lines keep sub-sample precision.
        const float whole = std::floor (delay);
        Tap tap;
        tap.fraction = delay - whole;
        tap.whole = static_cast<int> (whole) + (tap.fraction > 0.0f ? 1 : 0);
        return tap;
    }

    /** The value at `tap`: what `read` gives for the delay the tap was made for. */
    float read (const Tap& tap) const noexcept
    {
        if (size == 0)
            return 0.0f;
        int index = position - tap.whole;
        if (index < 0)
            index += size;
        // Samples from before the last clear read as silence (fresh reaches the size once written round).
        const float a = tap.whole > fresh ? 0.0f : buffer[static_cast<size_t> (index)];
        if (tap.fraction <= 0.0f)
            return a;
        const int next = index + 1 == size ? 0 : index + 1;
        const float b = tap.whole - 1 > fresh ? 0.0f : buffer[static_cast<size_t> (next)];
        return a + (b - a) * (1.0f - tap.fraction);
    }

    /** True unless the line was forgotten and has not been written all the way round since: reads then need
        no check. */
    bool settled() const noexcept { return fresh >= size; }

    /** `read (tap)` for a settled line, without looking for samples from before `forget`. */
    float readSettled (const Tap& tap) const noexcept
    {
        if (size == 0)
            return 0.0f;
        int index = position - tap.whole;
        if (index < 0)
            index += size;
        const float a = buffer[static_cast<size_t> (index)];
        if (tap.fraction <= 0.0f)
            return a;
        const int next = index + 1 == size ? 0 : index + 1;
        return a + (buffer[static_cast<size_t> (next)] - a) * (1.0f - tap.fraction);
    }

    /** The value written `delay` samples ago; the delay is held to 1...N-2, fractions interpolate linearly. */
    float read (float delay) const noexcept { return read (tapFor (delay)); }

    /** The value written exactly `delay` samples ago (1...N-1), without interpolation. */
    float readWhole (int delay) const noexcept
    {
        if (size == 0)
            return 0.0f;
        const int back = std::clamp (delay, 0, size - 1);
        if ((back == 0 ? size : back) > fresh)
            return 0.0f; // written before the last clear
        int index = position - back;
        if (index < 0)
            index += size;
        return buffer[static_cast<size_t> (index)];
    }

    /** Stores one sample and advances the write position. */
    void write (float sample) noexcept
    {
        if (size == 0)
            return;
        buffer[static_cast<size_t> (position)] = sample;
        if (++position == size)
            position = 0;
        if (fresh < size)
            ++fresh;
    }

    /** Moves the write position on by `numSamples` without writing (the line must hold silence, so it is
        treated as cleared). */
    void advance (int numSamples) noexcept
    {
        if (size > 0 && numSamples > 0)
        {
            position = static_cast<int> ((static_cast<long long> (position) + numSamples) % size);
            if (fresh < size)
                fresh = 0; // what was forgotten is still in the buffer: none of it is in front any more
        }
    }

private:
    std::vector<float> buffer;
    int size = 0;
    int position = 0;
    int fresh = 0; // samples written since the last clear, up to the size
};
} // namespace corvella
