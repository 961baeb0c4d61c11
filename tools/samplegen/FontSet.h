#pragma once

#include "samples/SampleMap.h"
#include "tools/samplegen/FontReference.h"

#include <vector>

namespace corvella::samplegen
{

/** One file of the sound-font set: the General MIDI guitar played at the layer's velocity, given
    a string's tone by filters, damped after a hold and trimmed. The synthesiser carries a trace of
    earlier notes, so a string's notes are rendered in a fixed order on one synthesiser. */
std::vector<float> renderFontSample (FontSynth& synth, int guitar, const ExpectedSample& sample);

} // namespace corvella::samplegen
