#pragma once

#include <cstdint>

namespace corvella::voicerun
{
/** Eight neighbouring voice slots through one stretch of samples without events, for the AVX2
    render: pointers into the engine's per-slot state (at the first of the eight slots), the
    stretch's inputs per lane, and where the eight lanes' outputs go ([sample][lane]). Every lane
    reads 24-bit frames straight from its recording's stored bytes; free lanes read `silence` at
    position 1 and never end, fade or move. */
struct EightVoices
{
    double* position = nullptr;
    const double* startOffset = nullptr;
    const double* frames = nullptr;
    const double* endPosition = nullptr;
    const double* attackLength = nullptr;
    const double* tailLength = nullptr;
    const double* brightLength = nullptr;
    const float* gain = nullptr;
    float* amp = nullptr;
    const float* decay = nullptr;
    float* env = nullptr;
    const float* fadeStart = nullptr;
    const float* fadeTarget = nullptr;
    float* fadeProgress = nullptr;
    const float* fadeStep = nullptr;
    const float* brightness = nullptr;
    float* lowpassLeft = nullptr;
    float* lowpassRight = nullptr;
    float* pressure = nullptr;

    alignas (32) double bendRate[8]{}; // pitch-bend ratio x rate
    alignas (32) float expression[8]{};
    alignas (32) float modDepth[8]{};
    alignas (32) float pressureTarget[8]{};
    const uint8_t* data[8]{}; // frame 0 of each recording
    int stride[8]{};          // bytes per frame
    int rightOffset[8]{};     // bytes from a frame's left value to its right one (0 for mono)
    int live = 0;             // bit per lane; lanes that end during the stretch are cleared
    bool mono = false;        // every lane mono: only the left outputs are written
    const uint8_t* silence = nullptr;

    float palmCoeff = 0.0f, palmComplement = 1.0f, palmDarkening = 0.0f;
    float pressureCoeff = 0.0f, pressureComplement = 1.0f;
    const float* lfo = nullptr; // vibrato per sample
    int numSamples = 0;
    float* outLeft = nullptr;
    float* outRight = nullptr;
};

/** True when this processor runs the AVX2 render. Any thread. */
bool avx2Available() noexcept;

/** Renders the stretch; returns the samples rendered before every lane had ended. Audio thread. */
int renderEightVoices (EightVoices& run) noexcept;
} // namespace corvella::voicerun
