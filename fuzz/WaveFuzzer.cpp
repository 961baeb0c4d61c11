// Sample files: any bytes as a WAV file image. An accepted file must describe data that lies inside the
// bytes, and reading it anywhere (inside, at the ends, beyond them) must stay in bounds and give finite values.

#include "samples/SampleMap.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    corvella::LoadedSample sample;
    sample.bytes.replaceAll (data, size);
    if (!corvella::parseWave (sample))
        return 0;

    const auto dataBytes = static_cast<uint64_t> (sample.frames) * static_cast<uint64_t> (sample.channels) *
                           static_cast<uint64_t> (sample.bytesPerSample);
    if (sample.frames < 4 || (sample.channels != 1 && sample.channels != 2) ||
        (sample.bytesPerSample != 2 && sample.bytesPerSample != 3) || sample.sampleRate <= 0 ||
        sample.dataOffset + dataBytes > sample.bytes.getSize() || sample.startOffset < 0 ||
        sample.startOffset >= sample.frames || !std::isfinite (sample.gain) || !(sample.peak >= 0.0f) ||
        sample.peak > 1.0f)
        std::abort();

    const double positions[]{-3.0,
                             -1.5,
                             0.0,
                             0.25,
                             1.0,
                             static_cast<double> (sample.startOffset) + 0.5,
                             sample.frames / 2.0,
                             sample.frames - 2.5,
                             sample.frames - 1.0,
                             sample.frames + 1.9,
                             sample.frames + 5.0,
                             std::nan (""),
                             1.0e300};
    for (int channel = -1; channel <= 2; ++channel)
        for (const auto position : positions)
        {
            const auto value = sample.readInterpolated (channel, position);
            if (!std::isfinite (value) || std::abs (value) > 4.0f)
                std::abort();
        }
    return 0;
}
