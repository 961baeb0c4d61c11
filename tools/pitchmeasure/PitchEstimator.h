#pragma once

#include <cstddef>

namespace corvella
{

/** Result of measuring a recorded note's pitch. */
struct PitchEstimate
{
    bool valid = false;
    double frequency = 0.0; // Hz, the measured fundamental
    double cents = 0.0;     // measured pitch minus the expected note, in cents
};

/**
    Measures the fundamental of a plucked note near its expected frequency. The attack is skipped
    and the settled part analysed with a low-leakage window, so neither the pick transient nor the
    upper partials' inharmonic stretch moves the result. Searches within +-80 cents of expected.

    samples: mono audio starting at the pluck; count: number of frames; sampleRate in Hz.
*/
PitchEstimate estimatePitch (const float* samples, size_t count, double sampleRate, double expectedHz);

/** Frequency of a MIDI note in Hz (A4 = 69 = 440 Hz). */
double midiNoteHz (double note);

} // namespace corvella
