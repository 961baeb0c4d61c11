#pragma once

#include "engine/NoteLog.h"

#include <cstdint>
#include <cstring>

namespace corvella
{
/** The note log, and the engine's random seed, as the VST3 component hands them to a host that asks by its
    interface ID through queryInterface (an offline renderer that annotates and replays): an object with the reference-counted interface layout every VST3 interface has,
    followed by the log's own calls. The object lives as long as the plug-in instance; asking for it
    switches the engine's note log on. */
class NoteLogPort
{
public:
    /** The interface ID a host passes to the component's queryInterface. */
    static constexpr char interfaceId[16]{'K', 'a', 'l', 'v', 'o', 'C', 'o', 'r',
                                          'v', 'N', 'o', 't', 'e', 'L', 'o', 'g'};
    static bool isInterfaceId (const char* iid) noexcept { return std::memcmp (iid, interfaceId, 16) == 0; }
    static constexpr int32_t version = 3; // 2: setRandomSeed, 3: setStringChannels

    // The reference-counted interface layout (the log object is owned by the plug-in: counting is a no-op).
    virtual int32_t queryInterface (const char* iid, void** obj) = 0;
    virtual uint32_t addRef() = 0;
    virtual uint32_t release() = 0;

    /** Layout version of NoteLogEntry the plug-in writes. */
    virtual int32_t getVersion() = 0;
    /** Moves up to max records into out; returns how many. Call between process calls. */
    virtual int32_t readNotes (NoteLogEntry* out, int32_t max) = 0;
    /** Records lost because nobody read them in time. */
    virtual uint32_t getDroppedNotes() = 0;
    /** Restarts the engine's random numbers from a seed at the next process call (version 2). */
    virtual void setRandomSeed (uint32_t seed) = 0;
    /** MIDI channels base ... base + 5 play one string each (low E first, high E first when reversed) from
        the next process call; base 0 switches it off (version 3). */
    virtual void setStringChannels (int32_t base, int32_t reversed) = 0;

protected:
    ~NoteLogPort() = default;
};
} // namespace corvella
