// MIDI into the engine: random bytes split into messages of one to four bytes at random sample positions, in
// blocks of random size, with random performance settings changed between blocks, over a small sample set so
// voices really sound. The output must stay finite and bounded, and All Sound Off must leave no voice.

#include "engine/GuitarEngine.h"
#include "harmony/ChordLibrary.h"
#include "samples/SampleMap.h"
#include "tests/support/WavFixtures.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
// Chords and recordings shared by all inputs. Every input builds its own engine on top of them, so
// the rig has to outlive each engine.
struct Rig
{
    corvella::ChordLibrary chords;
    corvella::GuitarSampleSet set;

    Rig()
    {
        const int openNotes[]{40, 45, 50, 55, 59, 64};
        // Twenty notes per string, from the open note to 19 above it, in three layers: 6 x 3 x 20
        // = 360 recordings. The layers differ in level: 0.3, 0.55 and 0.8.
        for (int string = 0; string < 6; ++string)
            for (int layer = 0; layer < 3; ++layer)
                for (int note = openNotes[string]; note <= openNotes[string] + 19; ++note)
                {
                    auto sample = std::make_unique<corvella::LoadedSample>();
                    sample->bytes = corvella::testing::makeWav (
                        corvella::testing::pluck (corvella::testing::noteFrequency (note), 0.02, 48000,
                                                  0.3f + 0.25f * static_cast<float> (layer)));
                    // Parsing needs the bytes already in place. Only a recording that parses is
                    // handed over, and the set then owns it.
                    if (corvella::parseWave (*sample))
                        set.add (std::move (sample), string, layer, note);
                }
    }
};

Rig* rig = nullptr;

// Draws every setting from the input, many from ranges that run past the usable values, such as
// root -1 to 12 where pitch classes are 0 to 11, so the engine has to cope with them itself. The
// order of the draws gives the input bytes their meaning: a field added in the middle changes what
// saved inputs do. Once the input is used up, each ranged draw returns its lower end.
corvella::PerformanceSnapshot randomSnapshot (FuzzedDataProvider& input)
{
    corvella::PerformanceSnapshot s;
    for (auto& note : s.openNotes)
        note += input.ConsumeIntegralInRange (-14, 14);
    s.capo = input.ConsumeIntegralInRange (-2, 14);
    s.chordStringMask = input.ConsumeIntegral<uint8_t>();
    s.guitar = input.ConsumeIntegralInRange (-1, 2);
    s.style = input.ConsumeIntegralInRange (-1, 3);
    s.midiMode = input.ConsumeIntegralInRange (0, 1);
    s.root = input.ConsumeIntegralInRange (-1, 12);
    s.quality = input.ConsumeIntegralInRange (-1, 48);
    s.voicing = input.ConsumeIntegralInRange (-3, 20);
    s.bass = input.ConsumeIntegralInRange (-2, 12);
    s.stroke = input.ConsumeIntegralInRange (-1, 4);
    s.velocity = input.ConsumeFloatingPointInRange (-0.5f, 1.5f);
    s.strumMs = input.ConsumeFloatingPointInRange (-10.0f, 1000.0f);
    s.humanize = input.ConsumeFloatingPointInRange (-1.0f, 2.0f);
    s.palm = input.ConsumeFloatingPointInRange (-1.0f, 2.0f);
    s.releaseMs = input.ConsumeFloatingPointInRange (-10.0f, 5000.0f);
    s.ring = input.ConsumeBool();
    s.arp = input.ConsumeBool();
    s.legato = input.ConsumeBool();
    s.pattern = input.ConsumeIntegralInRange (-1, 12);
    s.division = input.ConsumeIntegralInRange (-1, 8);
    s.tempo = input.ConsumeFloatingPointInRange (-10.0, 1000.0);
    return s;
}

// One raw message and its sample position within the block. Only the first `size` bytes are passed
// on, and they need not form valid MIDI.
struct Message
{
    int position = 0;
    std::array<uint8_t, 4> bytes{};
    int size = 0;
};
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Built once per process, since making all the recordings for each input would slow every run.
    // It is kept until the process ends.
    rig = new Rig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzedDataProvider input (data, size);
    static const double rates[]{44100.0, 48000.0, 96000.0, 8000.0, 192000.0};
    corvella::GuitarEngine engine (rig->chords);
    engine.prepare (rates[input.ConsumeIntegralInRange (0, 4)]);
    // Without a set the engine has no recordings to play, and it must get through the same
    // messages and renders.
    engine.setSampleSet (input.ConsumeBool() ? &rig->set : nullptr);

    // As long as the largest block drawn below, so the two limits have to change together.
    std::vector<float> left (4096), right (4096);
    std::vector<Message> messages;
    // Renders one stretch and checks just those samples. An empty stretch is normal, for messages
    // that share a position or sit at sample 0. The finite test is needed beside the limit because
    // a NaN compares false with 1000. The limit is far above full scale, so it catches runaway
    // output, not loud playing.
    const auto renderChecked = [&] (int from, int to)
    {
        if (to <= from)
            return;
        engine.renderSamples (left.data() + from, right.data() + from, to - from);
        for (int i = from; i < to; ++i)
            if (!std::isfinite (left[static_cast<size_t> (i)]) || !std::isfinite (right[static_cast<size_t> (i)]) ||
                std::abs (left[static_cast<size_t> (i)]) > 1000.0f ||
                std::abs (right[static_cast<size_t> (i)]) > 1000.0f)
                std::abort();
    };

    // At most 64 blocks of 4096 samples, 262144 in all, which bounds the time an input can take.
    for (int block = 0; block < 64 && input.remaining_bytes() > 0; ++block)
    {
        // The first block always sets the parameters, without spending input on the choice. Later
        // blocks may keep the previous ones.
        if (block == 0 || input.ConsumeBool())
            engine.setParameters (randomSnapshot (input));
        const int blockSize = input.ConsumeIntegralInRange (1, 4096);
        messages.clear();
        const int count = input.ConsumeIntegralInRange (0, 24);
        for (int m = 0; m < count && input.remaining_bytes() > 0; ++m)
        {
            Message message;
            message.position = input.ConsumeIntegralInRange (0, blockSize - 1);
            message.size = input.ConsumeIntegralInRange (1, 4);
            for (int b = 0; b < message.size; ++b)
                message.bytes[static_cast<size_t> (b)] = input.ConsumeIntegral<uint8_t>();
            messages.push_back (message);
        }
        // Rendering only moves forward, so positions must rise. The stable sort keeps messages at
        // the same sample in the order they were drawn.
        std::stable_sort (messages.begin(), messages.end(),
                          [] (const Message& a, const Message& b) { return a.position < b.position; });

        int rendered = 0;
        // Renders up to each message before handing it over, so it takes effect at its own sample.
        // With positions 100, 300, 300 in a block of 512, the stretches are 0-100, 100-300, none,
        // and 300-512.
        for (const auto& message : messages)
        {
            renderChecked (rendered, message.position);
            rendered = message.position;
            engine.handleMidi (message.bytes.data(), message.size);
        }
        renderChecked (rendered, blockSize);
    }

    // All Sound Off on every channel: nothing may keep sounding.
    for (uint8_t channel = 0; channel < 16; ++channel)
    {
        // Controller 120 with status bytes B0 to BF, one for each of the sixteen channels.
        const uint8_t allSoundOff[]{static_cast<uint8_t> (0xB0 | channel), 120, 0};
        engine.handleMidi (allSoundOff, 3);
    }
    // Leaves 2048 samples for voices to finish before they are counted. At 192 kHz that is about
    // 10.7 ms, so any fade after All Sound Off has to be shorter than this.
    renderChecked (0, 2048);
    if (engine.getVoiceCount() != 0)
        std::abort();
    return 0;
}
