#include "tools/samplegen/FontSet.h"

#include "params/StandardTuning.h"

#include <algorithm>
#include <cmath>

namespace corvella::samplegen
{
namespace
{
constexpr double minusSeventyDb = 0.000316227766; // -70 dBFS
constexpr double headroomPeak = 0.891;            // -1 dBFS: no file may go above it

struct Voicing
{
    int velocity;      // MIDI velocity for the sound font
    double brightness; // multiplies the string's filter corner
    double level;      // output gain after the filters
};

// Soft finger, medium pick, hard pick: each louder and brighter than the one below.
constexpr Voicing layerVoicing[3] = {{52, 0.55, 0.80}, {88, 1.0, 1.0}, {122, 1.7, 1.12}};

// Filter corner of each open string in Hz: a thicker string is darker at the same pitch.
constexpr double nylonCorner[6] = {1700.0, 2100.0, 2600.0, 2900.0, 3800.0, 4800.0};
constexpr double steelCorner[6] = {2600.0, 3200.0, 3900.0, 4700.0, 6000.0, 7500.0};

// Output gain per guitar: the sound font's steel guitar is louder than its nylon one.
constexpr double guitarGain[2] = {1.6, 1.3};

/** Two cascaded one-pole low-passes whose corner falls from the pluck's brightness to a warmer
    settled tone, as a real string loses its upper partials first. */
class StringTone
{
public:
    StringTone (double cornerHz, double settledFraction, double fallSeconds)
        : corner (cornerHz)
        , settled (settledFraction)
        , fall (fallSeconds)
    {
    }

    float process (float x, int64_t frame)
    {
        if ((frame & 31) == 0)
        {
            const double t = static_cast<double> (frame) / sampleRate;
            const double fc = corner * (settled + (1.0 - settled) * std::exp (-t / fall));
            coefficient = 1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * std::min (fc, 20000.0) / sampleRate);
        }
        a += coefficient * (x - a);
        b += coefficient * (a - b);
        return static_cast<float> (b);
    }

private:
    double corner, settled, fall;
    double coefficient = 1.0;
    double a = 0.0, b = 0.0;
};

/** Time the note is held before the fingers damp it: long in the bass, shorter up the neck. */
double holdSecondsFor (int note)
{
    return juce::jlimit (1.8, 5.0, 5.0 - (note - 40) * 0.07);
}

/** Shapes a rendered note into the final recording: string tone, level, a start at the pluck and
    an end where it has decayed below -70 dBFS, with a short fade. */
std::vector<float> shape (const std::vector<float>& raw, int guitar, const ExpectedSample& sample)
{
    const auto& voicing = layerVoicing[sample.layer - 1];
    const int string = sample.string;
    const int fret = sample.note - corvella::standardOpenNotes[static_cast<size_t> (string)];
    const double corner =
        (guitar == 1 ? steelCorner : nylonCorner)[string] * voicing.brightness * std::pow (2.0, -fret / 30.0);
    StringTone tone (corner, guitar == 1 ? 0.45 : 0.35, guitar == 1 ? 0.9 : 0.6);

    // After the hold the fingers damp the string: a further fall of about 40 dB per second.
    const double gain = voicing.level * guitarGain[guitar];
    const auto holdFrames = static_cast<size_t> (holdSecondsFor (sample.note) * sampleRate);
    const double damping = std::exp (-1.0 / (0.22 * sampleRate));
    double damp = 1.0;
    std::vector<float> y (raw.size());
    for (size_t i = 0; i < raw.size(); ++i)
    {
        if (i >= holdFrames)
            damp *= damping;
        y[i] = static_cast<float> (gain * damp * tone.process (raw[i], static_cast<int64_t> (i)));
    }

    // Where the sound font's recording runs out before the note has died away, damp the last
    // 300 ms down to -76 dBFS so the note still fades out instead of stopping.
    size_t soundEnd = y.size();
    while (soundEnd > 0 && y[soundEnd - 1] == 0.0f)
        --soundEnd;
    {
        constexpr size_t probe = 960, ramp = 14400;
        float tail = 0.0f;
        for (size_t i = soundEnd > probe ? soundEnd - probe : 0; i < soundEnd; ++i)
            tail = std::max (tail, std::abs (y[i]));
        const double target = 0.000158; // -76 dBFS
        if (tail > target && soundEnd > ramp)
        {
            const double perFrame = std::log (target / tail) / static_cast<double> (ramp);
            for (size_t i = soundEnd - ramp; i < y.size(); ++i)
                y[i] *= static_cast<float> (
                    std::exp (perFrame * static_cast<double> (std::min (i, soundEnd) - (soundEnd - ramp))));
        }
    }

    // Start: 1 ms before the first sound above -60 dBFS.
    size_t start = 0;
    while (start < y.size() && std::abs (y[start]) < 0.001f)
        ++start;
    start = start > 48 ? start - 48 : 0;

    // End: the last 10 ms window that still reaches -70 dBFS, then a 15 ms fade.
    constexpr size_t window = 480, fade = 720;
    size_t end = y.size();
    while (end > start + window)
    {
        float peak = 0.0f;
        for (size_t i = end - window; i < end; ++i)
            peak = std::max (peak, std::abs (y[i]));
        if (peak >= minusSeventyDb)
            break;
        end -= window;
    }
    end = std::min (y.size(), end + fade);

    std::vector<float> out (y.begin() + static_cast<std::ptrdiff_t> (start),
                            y.begin() + static_cast<std::ptrdiff_t> (end));
    const size_t fadeLength = std::min (fade, out.size());
    for (size_t i = 0; i < fadeLength; ++i)
    {
        const double p = static_cast<double> (i) / static_cast<double> (fadeLength);
        out[out.size() - 1 - i] *= static_cast<float> (p * p * (3.0 - 2.0 * p));
    }

    float peak = 0.0f;
    for (float v : out)
        peak = std::max (peak, std::abs (v));
    if (peak > headroomPeak)
        for (auto& v : out)
            v *= static_cast<float> (headroomPeak / peak);
    return out;
}

} // namespace

std::vector<float> renderFontSample (FontSynth& synth, int guitar, const ExpectedSample& sample)
{
    const auto raw = synth.renderNote (fontProgram (guitar), sample.note, layerVoicing[sample.layer - 1].velocity,
                                       holdSecondsFor (sample.note), 12.0);
    return shape (raw, guitar, sample);
}

} // namespace corvella::samplegen
