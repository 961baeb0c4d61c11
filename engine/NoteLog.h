#pragma once

#include <atomic>
#include <cstdint>

namespace corvella
{
/** The level below which the note log counts a string as no longer sounding: -60 dB under its onset. */
inline constexpr float noteLogSilenceLevel = 0.001f;

/** What made a string sound. */
enum class NoteGesture : int32_t
{
    note = 0,      // a played note (Notes mode, the fretboard)
    strumDown = 1, // one string of a downward strum, low E first
    strumUp = 2,   // one string of an upward strum
    pick = 3,      // one string of a picked chord
    autoPick = 4   // one step of automatic picking
};

/** Why a string stopped sounding. */
enum class NoteEnd : int32_t
{
    choked = 0,  // a new note on its string, a chord change or a stolen voice cut it short
    faded = 1,   // its envelope fell below -60 dB (release, damping)
    finished = 2 // its recording ended
};

/** One record of the engine's note log: a string starting or stopping. Plain data, the same layout on
    both sides of the plug-in boundary. */
struct NoteLogEntry
{
    static constexpr int32_t onset = 0;
    static constexpr int32_t offset = 1;

    int32_t kind = onset;
    int32_t string = -1;       // 0 low E ... 5 high E
    int64_t clock = 0;         // engine sample clock (samples since the engine was prepared)
    uint64_t voice = 0;        // identifies the sounding; an offset carries its onset's value
    int32_t fret = 0;          // fret on the neck (capo included), onset only
    int32_t note = -1;         // MIDI note, onset only
    float cents = 0.0f;        // tuning deviation and channel bend at the onset, in cents
    float velocity = 0.f;      // 0...1, onset only
    int32_t key = -1;          // MIDI key that caused it, -1 none
    int32_t channel = 1;       // MIDI channel 1...16
    int32_t gesture = 0;       // NoteGesture, onset only
    int32_t index = 0;         // position in its strum or pick order, onset only
    int32_t chordRoot = -1;    // pitch class of the chord it belongs to, -1 for a single note
    int32_t chordQuality = -1; // quality index of that chord
    int32_t chordVoicing = -1; // voicing index of that chord
    int32_t end = 0;           // NoteEnd, offset only
};

/** A fixed-size single-producer, single-consumer queue of note records: the audio thread writes, one
    reader on another thread drains it. Never allocates or locks; records that find it full are
    dropped and counted. Off until a reader switches it on, so hosts that never read it pay nothing. */
class NoteLog
{
public:
    static constexpr int capacity = 8192; // a power of two

    void setEnabled (bool on) noexcept { enabled.store (on, std::memory_order_release); }
    bool isEnabled() const noexcept { return enabled.load (std::memory_order_acquire); }

    /** Audio thread. */
    void push (const NoteLogEntry& entry) noexcept
    {
        const auto w = writeIndex.load (std::memory_order_relaxed);
        if (w - readIndex.load (std::memory_order_acquire) >= static_cast<uint32_t> (capacity))
        {
            dropped.fetch_add (1, std::memory_order_relaxed);
            return;
        }
        entries[w & (capacity - 1)] = entry;
        writeIndex.store (w + 1, std::memory_order_release);
    }

    /** Reader thread: moves up to max records into out and returns how many. */
    int read (NoteLogEntry* out, int max) noexcept
    {
        auto r = readIndex.load (std::memory_order_relaxed);
        const auto w = writeIndex.load (std::memory_order_acquire);
        int n = 0;
        for (; r != w && n < max; ++r)
            out[n++] = entries[r & (capacity - 1)];
        readIndex.store (r, std::memory_order_release);
        return n;
    }

    /** Records lost to a full queue since the start. */
    uint32_t getDropped() const noexcept { return dropped.load (std::memory_order_relaxed); }

private:
    NoteLogEntry entries[capacity];
    std::atomic<uint32_t> writeIndex{0}, readIndex{0}, dropped{0};
    std::atomic<bool> enabled{false};
};
} // namespace corvella
