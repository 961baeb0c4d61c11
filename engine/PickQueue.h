#pragma once

#include <cstdint>
#include <cstring>

namespace corvella
{
/** A timed request to sound one string. Plain data, kept in the engine's pick queue. */
struct StrumEvent
{
    int64_t time = 0;        // sample clock value at which it is due
    int32_t string = -1;     // 0 low E ... 5 high E, -1 = let the engine choose (direct notes)
    int32_t note = -1;       // target MIDI note (open note of the string + fret)
    int32_t key = -1;        // MIDI key that caused it, -1 for none
    int32_t channel = 1;     // MIDI channel 1...16
    float velocity = 0.8f;   // 0...1
    float brightness = 0.0f; // attack brightness offset
    bool chordVoice = false; // belongs to a strum, picked chord or automatic pick
    int32_t gesture = 0;     // NoteGesture that made it
    int32_t index = 0;       // position in its strum or pick order
    int32_t chordRoot = -1;  // the chord it belongs to: root pitch class, quality and voicing (-1 none)
    int32_t chordQuality = -1;
    int32_t chordVoicing = -1;
};

/** The strums, picks and notes waiting for their sample, in time order (equal times in the order they
    came). Fixed storage: a request beyond the capacity is dropped. Never allocates. */
class PickQueue
{
public:
    static constexpr int capacity = 256;

    void insert (const StrumEvent& event) noexcept
    {
        if (count >= capacity)
            return;

        if (head + count >= capacity)
        {
            std::memmove (events, events + head, sizeof (StrumEvent) * static_cast<size_t> (count));
            head = 0;
        }

        auto* first = events + head;
        int pos = count;
        while (pos > 0 && first[pos - 1].time > event.time)
        {
            first[pos] = first[pos - 1];
            --pos;
        }
        first[pos] = event;
        ++count;
    }

    void clear() noexcept { head = count = 0; }

    template<typename Predicate>
    void removeIf (Predicate&& shouldRemove) noexcept
    {
        auto* first = events + head;
        int kept = 0;
        for (int i = 0; i < count; ++i)
            if (!shouldRemove (first[i]))
                first[kept++] = first[i];
        count = kept;
        if (count == 0)
            head = 0;
    }

    int size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    /** The earliest request; only when not empty. */
    const StrumEvent& front() const noexcept { return events[head]; }

    StrumEvent pop() noexcept
    {
        const auto event = events[head];
        ++head;
        --count;
        if (count == 0)
            head = 0;
        return event;
    }

private:
    StrumEvent events[capacity];
    int head = 0;
    int count = 0;
};
} // namespace corvella
