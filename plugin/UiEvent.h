#pragma once

#include <cstdint>

namespace corvella
{
/** The editor's request to the audio thread, carried by the processor's FIFO. Plain data. */
struct UiEvent
{
    enum Kind : int32_t
    {
        playString = 0,
        strumDown = 1,
        strumUp = 2,
        pickChord = 3,
        stop = 4
    };

    int32_t kind = strumDown;
    int32_t string = 0;    // 0 low E ... 5 high E, playString only
    int32_t fret = 0;      // playString only
    float velocity = 0.8f; // 0...1, playString only
};
} // namespace corvella
