#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace corvella::samplegen
{

static constexpr int sampleRate = 48000;

/** The sound font that Debian ships with the General MIDI set (package fluid-soundfont-gm). */
juce::File defaultSoundFont();

/** General MIDI program of a guitar: 24 nylon-string (guitar 0), 25 steel-string (guitar 1). */
int fontProgram (int guitar) noexcept;

/** Sound-font velocity played for each layer 1 ... 3 (soft finger, medium pick, hard pick). */
int fontVelocity (int layer) noexcept;

/** One recording of a sound-font preset: the note it was recorded at and where its sustain loop
    starts (seconds after the pluck); before that point the sound is the recording itself. */
struct FontRoot
{
    int note = 0;
    double loopStartSeconds = 0.0;
};

/** The recordings behind a bank-0 preset, one per root note, lowest first. Empty when the file is
    not a readable sound font or has no such preset. */
std::vector<FontRoot> fontRoots (const juce::File& soundFont, int program);

/** A dry synthesiser (no reverb, no chorus, centred) playing one sound font. One thread each. */
class FontSynth
{
public:
    explicit FontSynth (const juce::File& soundFont);
    ~FontSynth();
    FontSynth (const FontSynth&) = delete;
    FontSynth& operator= (const FontSynth&) = delete;

    bool ok() const noexcept;

    /** One note from pluck to silence (or maxSeconds), mono, 48 kHz: held for holdSeconds, then released. */
    std::vector<float> renderNote (int program, int note, int velocity, double holdSeconds, double maxSeconds);

private:
    void* settings = nullptr;
    void* synth = nullptr;
    int fontId = -1;
};

/** Mono float samples as a 24-bit mono 48 kHz WAV file image. */
juce::MemoryBlock encodeWave (const std::vector<float>& mono);

} // namespace corvella::samplegen
