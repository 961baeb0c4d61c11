// Sample file names: any bytes as a file name found in a guitar folder (names on disk need not be valid UTF-8).
// A name that maps must give a place inside the sample table, and whatever cents a pitch table gives it must
// turn into a sane playback speed.

#include "samples/SampleMap.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzedDataProvider input (data, size);
    const auto name = input.ConsumeRandomLengthString (256);
    const auto fileName = juce::String::fromUTF8 (name.data(), static_cast<int> (name.size()));

    if (const auto place = corvella::mapSampleFileName (fileName))
    {
        if (place->string < 0 || place->string > 5 || place->layer < 1 || place->layer > 3 || place->note < 0 ||
            place->note > 127)
            std::abort();
    }
    (void)corvella::parseNoteName (fileName);

    const auto ratio = corvella::pitchRatioFromCents (input.ConsumeFloatingPoint<double>());
    if (!(ratio >= 0.97 && ratio <= 1.03))
        std::abort();
    return 0;
}
