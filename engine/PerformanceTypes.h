#pragma once

#include <cstdint>

namespace corvella
{
/** The performance parameters of one block, read from the raw parameter values. Plain data. */
struct PerformanceSnapshot
{
    int32_t openNotes[6]{40, 45, 50, 55, 59, 64};
    int32_t capo = 0;
    int32_t chordStringMask = 0x3F; // bit i: string i takes part in chords
    int32_t guitar = 0;             // 0 nylon, 1 steel
    int32_t style = 0;              // 0 auto dynamics, 1 finger, 2 pick
    int32_t midiMode = 0;           // 0 notes, 1 chord keys
    int32_t root = 0;
    int32_t quality = 0;
    int32_t voicing = 0;
    int32_t bass = -1; // -1 any bass, else pitch class
    int32_t stroke = 0;
    float velocity = 100.0f / 127.0f;
    float strumMs = 70.0f;
    float humanize = 0.3f;
    float palm = 0.0f;
    float releaseMs = 180.0f;
    bool ring = false;
    bool arp = false;
    bool legato = true;
    int32_t pattern = 0;
    int32_t division = 1;
    double tempo = 100.0; // BPM: the internal tempo, replaced by the host's in processBlock
};
} // namespace corvella
