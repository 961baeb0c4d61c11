#pragma once

// Drives the guitar engine without a host: a small inline chord table, in-memory sample sets
// built from generated signals, and a sample-accurate render loop with a MIDI script.

#include "engine/GuitarEngine.h"
#include "samples/SampleMap.h"
#include "tests/support/WavFixtures.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

namespace corvella::enginetest
{
inline constexpr double rate = 48000.0;

/** A value's bit pattern, so renders are compared bit for bit (signed zeros and NaN payloads included). */
template<typename T>
auto bitsOf (T value) noexcept
{
    static_assert (sizeof (T) == 4 || sizeof (T) == 8);
    std::conditional_t<sizeof (T) == 4, uint32_t, uint64_t> bits;
    std::memcpy (&bits, &value, sizeof (T));
    return bits;
}

/** Two qualities with a few shapes: Major (C, D, E, G, A) and Minor (C, E, A). */
inline const char* chordJson = R"({"qualities":[
 {"name":"Major","suffix":"","group":"Triads","intervals":[0,4,7],"roots":[
   [[-1,3,2,0,1,0],[-1,3,5,5,5,3]],[],[[-1,-1,0,2,3,2]],[],[[0,2,2,1,0,0]],[],[],[[3,2,0,0,0,3]],[],
   [[-1,0,2,2,2,0]],[],[]]},
 {"name":"Minor","suffix":"m","group":"Triads","intervals":[0,3,7],"roots":[
   [[-1,3,5,5,4,3]],[],[],[],[[0,2,2,0,0,0]],[],[],[],[],[[-1,0,2,2,1,0]],[],[]]}]})";

inline const ChordLibrary& chordLibrary()
{
    static const ChordLibrary library{juce::String (chordJson)};
    return library;
}

/** Signal of one recording: frame index -> value. */
using Signal = std::function<float (int frame)>;

inline Signal constant (float value)
{
    return [value] (int) { return value; };
}

/** A sine at the pitch of a MIDI note, cents off as given. */
inline Signal sine (double note, float level = 0.5f, double cents = 0.0, int sampleRate = 48000)
{
    const double hz = testing::noteFrequency (note + cents / 100.0);
    return [=] (int frame)
    {
        return level * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * hz * frame /
                                                     static_cast<double> (sampleRate)));
    };
}

/** A plucked string at the pitch of a MIDI note (harmonics, 1 ms attack, exponential decay). */
inline std::vector<float> pluckOf (double note, double seconds, float level = 0.5f)
{
    return testing::pluck (testing::noteFrequency (note), seconds, 48000, level);
}

inline Signal fromVector (std::vector<float> values)
{
    auto shared = std::make_shared<std::vector<float>> (std::move (values));
    return [shared] (int frame) {
        return frame >= 0 && static_cast<size_t> (frame) < shared->size() ? (*shared)[static_cast<size_t> (frame)]
                                                                          : 0.0f;
    };
}

/** A recording with controlled measurements: gain 1, onset at frame 0, the given pitch ratio. */
inline std::unique_ptr<LoadedSample> makeSample (const Signal& signal, int frames, int sampleRate = 48000,
                                                 int channels = 1, double pitchRatio = 1.0, int bits = 24)
{
    std::vector<float> interleaved (static_cast<size_t> (frames * channels));
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            interleaved[static_cast<size_t> (f * channels + c)] = signal (f) * (c == 0 ? 1.0f : 0.5f);

    testing::WavFormat format;
    format.channels = channels;
    format.sampleRate = sampleRate;
    format.bitsPerSample = bits;

    auto sample = std::make_unique<LoadedSample>();
    sample->bytes = testing::makeWav (interleaved, format);
    if (!parseWave (*sample))
        return nullptr;
    sample->gain = 1.0f;
    sample->startOffset = 0;
    sample->pitchRatio = pitchRatio;
    return sample;
}

/** Builder for a guitar's sample table. */
struct SampleSetBuilder
{
    std::unique_ptr<GuitarSampleSet> set = std::make_unique<GuitarSampleSet>();

    SampleSetBuilder& add (int string, int layer, int note, const Signal& signal, double seconds,
                           double pitchRatio = 1.0, int sampleRate = 48000, int channels = 1)
    {
        set->add (makeSample (signal, static_cast<int> (seconds * sampleRate), sampleRate, channels, pitchRatio),
                  string, layer, note);
        return *this;
    }

    /** The same signal for every layer of a note. */
    SampleSetBuilder& addAllLayers (int string, int note, const Signal& signal, double seconds)
    {
        for (int layer = 0; layer < 3; ++layer)
            add (string, layer, note, signal, seconds);
        return *this;
    }

    /** Every note from open string to fret 20 of every string in every layer. */
    SampleSetBuilder& fullNeck (const std::function<Signal (int string, int layer, int note)>& signalFor,
                                double seconds)
    {
        for (int s = 0; s < 6; ++s)
            for (int layer = 0; layer < 3; ++layer)
                for (int note = standardOpenNotes[static_cast<size_t> (s)];
                     note <= standardOpenNotes[static_cast<size_t> (s)] + 20; ++note)
                    add (s, layer, note, signalFor (s, layer, note), seconds);
        return *this;
    }
};

/** One timed MIDI message of a script. */
struct Midi
{
    int sample;
    juce::MidiMessage message;
};

/** A rendered stereo take. */
struct Take
{
    std::vector<float> left, right;
    size_t size() const noexcept { return left.size(); }
};

/** The engine with a snapshot and a sample set, rendered sample by sample. */
struct Rig
{
    GuitarEngine engine{chordLibrary()};
    PerformanceSnapshot snapshot;

    explicit Rig (const GuitarSampleSet* set = nullptr, double sampleRate = rate)
    {
        snapshot.humanize = 0.0f;
        engine.prepare (sampleRate);
        engine.setParameters (snapshot);
        engine.setSampleSet (set);
    }

    void apply() noexcept { engine.setParameters (snapshot); }

    /** Renders frames samples; script messages are handed over at their sample (relative to now). */
    Take render (int frames, const std::vector<Midi>& script = {},
                 const std::function<void (int)>& beforeSample = nullptr)
    {
        Take take;
        take.left.resize (static_cast<size_t> (frames));
        take.right.resize (static_cast<size_t> (frames));
        size_t next = 0;
        for (int i = 0; i < frames; ++i)
        {
            if (beforeSample)
                beforeSample (i);
            while (next < script.size() && script[next].sample <= i)
                engine.handleMidi (script[next++].message);
            engine.renderSample (take.left[static_cast<size_t> (i)], take.right[static_cast<size_t> (i)]);
        }
        return take;
    }
};

inline juce::MidiMessage noteOn (int key, int velocity = 100, int channel = 1)
{
    return juce::MidiMessage::noteOn (channel, key, static_cast<juce::uint8> (velocity));
}

inline juce::MidiMessage noteOff (int key, int channel = 1)
{
    return juce::MidiMessage::noteOff (channel, key);
}

inline juce::MidiMessage controller (int number, int value, int channel = 1)
{
    return juce::MidiMessage::controllerEvent (channel, number, value);
}

/** Sample indices where the signal starts rising: a rise of more than threshold between
    neighbours, at least minGap samples after the previous onset. */
inline std::vector<int> onsets (const std::vector<float>& x, float threshold = 1.0e-5f, int minGap = 200)
{
    std::vector<int> found;
    for (size_t i = 1; i < x.size(); ++i)
    {
        if (x[i] - x[i - 1] <= threshold)
            continue;
        if (found.empty() || static_cast<int> (i) - found.back() >= minGap)
            found.push_back (static_cast<int> (i));
    }
    return found;
}

/** Frequency of a periodic signal from its rising zero crossings in [from, to), interpolated. */
inline double measureFrequency (const std::vector<float>& x, size_t from, size_t to, double sampleRate = rate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = from + 1; i < to && i < x.size(); ++i)
    {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = static_cast<double> (i - 1) + x[i - 1] / static_cast<double> (x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    return (crossings - 1) * sampleRate / (last - first);
}

inline double centsBetween (double measuredHz, double expectedHz)
{
    return 1200.0 * std::log2 (measuredHz / expectedHz);
}

/** Largest step between neighbouring samples in [from, to). */
inline float largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    float step = 0.0f;
    for (size_t i = std::max<size_t> (from, 1); i < to && i < x.size(); ++i)
        step = std::max (step, std::abs (x[i] - x[i - 1]));
    return step;
}
} // namespace corvella::enginetest
