#pragma once

#include "tools/render/MidiScore.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

namespace corvella::render
{

/** Picture of a render: a title line, the stereo waveform, a log-frequency spectrogram and a
    time axis in bars (from the score's tempo map and metre) and seconds. */
juce::Image drawRenderPicture (const juce::AudioBuffer<float>& audio, double sampleRate, const MidiScore& score,
                               const juce::String& title, int width = 1600, int height = 900);

/** Loads the fonts the picture uses, so that a later drawRenderPicture starts at once. Safe to
    run on another thread while nothing else draws text. */
void warmUpPictureFonts();

} // namespace corvella::render
