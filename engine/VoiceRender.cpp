// The render: the scheduler run before each stretch, the vibrato oscillator, and the voice slots
// handed to the voice kernels four or eight at a time, their lanes summed into the output.

#include "engine/GuitarEngine.h"

#include "engine/EngineConstants.h"
#include "samples/SampleMap.h"

#include <algorithm>
#include <cmath>

namespace corvella
{
using namespace engineconstants;

namespace
{
int countLanes (int bits) noexcept
{
    int n = 0;
    for (; bits != 0; bits &= bits - 1)
        ++n;
    return n;
}

} // namespace

void GuitarEngine::attachBlocks() noexcept
{
    // Each block points at the per-slot state of its first slot, once for the engine's life.
    const auto attach = [this] (VoiceBlock& b, int base, int count) noexcept
    {
        auto& l = lanes;
        b.lanes = count;
        b.position = l.position + base;
        b.startOffset = l.startOffset + base;
        b.frames = l.frames + base;
        b.endPosition = l.endPosition + base;
        b.attackLength = l.attackLength + base;
        b.tailLength = l.tailLength + base;
        b.brightLength = l.brightLength + base;
        b.gain = l.gain + base;
        b.amp = l.amp + base;
        b.decay = l.decay + base;
        b.env = l.env + base;
        b.fadeStart = l.fadeStart + base;
        b.fadeTarget = l.fadeTarget + base;
        b.fadeProgress = l.fadeProgress + base;
        b.fadeStep = l.fadeStep + base;
        b.brightness = l.brightness + base;
        b.lowpassLeft = l.lowpassLeft + base;
        b.lowpassRight = l.lowpassRight + base;
        b.pressure = l.pressure + base;
        b.silence = voicekernel::silentFrames();
    };
    for (int base = 0; base < maxVoices; base += 4)
        attach (fourBlocks[base / 4], base, 4);
    for (int base = 0; base < maxVoices; base += 8)
        attach (eightBlocks[base / 8], base, 8);
}

void GuitarEngine::renderSample (float& left, float& right) noexcept
{
    renderSamples (&left, &right, 1);
}

void GuitarEngine::renderSamples (float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || right == nullptr)
        return;

    int done = 0;
    while (done < numSamples)
    {
        runScheduler();
        const int segment = samplesUntilNextScheduledEvent (numSamples - done);
        renderVoices (left + done, right + done, segment);
        done += segment;
    }
}

void GuitarEngine::parkLane (int slot) noexcept
{
    // A free slot's lanes never end, fade, brighten or move, and read the silent stand-in.
    auto& l = lanes;
    l.position[slot] = 1.0;
    l.startOffset[slot] = 0.0;
    l.frames[slot] = 1.0e9;
    l.endPosition[slot] = 1.0e18;
    l.attackLength[slot] = l.tailLength[slot] = l.brightLength[slot] = 0.0;
    l.amp[slot] = l.env[slot] = l.decay[slot] = l.fadeProgress[slot] = 1.0f;
    l.gain[slot] = l.fadeStep[slot] = 0.0f;
}

void GuitarEngine::buildFourBlock (int base) noexcept
{
    auto& block = fourBlocks[base / 4];
    block.live = 0;
    block.vibrato = false;

    bool mono24 = true, any24 = true;
    for (int j = 0; j < 4; ++j)
    {
        const int slot = base + j;
        const auto& v = voices[slot];
        block.sample[j] = nullptr;
        block.data[j] = voicekernel::silentFrames();
        block.stride[j] = 3;
        block.rightOffset[j] = 0;
        block.bendRate[j] = 0.0;
        block.expression[j] = block.modDepth[j] = block.pressureTarget[j] = 0.0f;
        if (v.sample == nullptr)
        {
            parkLane (slot);
            continue;
        }
        block.live |= 1 << j;
        const auto& channel = channelStates[v.channel - 1];
        block.sample[j] = v.sample;
        block.bendRate[j] = channel.pitchBend * lanes.rate[slot];
        block.expression[j] = channel.expression;
        block.modDepth[j] = channel.modWheel * modWheelVibratoDepth;
        block.pressureTarget[j] = std::max (v.key >= 0 ? channel.aftertouch[v.key] : 0.0f, channel.pressure);
        // Without mod wheel and pressure a voice's speed is exactly 1 whatever the oscillator says.
        block.vibrato = block.vibrato || block.modDepth[j] != 0.0f || block.pressureTarget[j] != 0.0f ||
                        lanes.pressure[slot] != 0.0f;

        // The direct 24-bit reads start up to a frame and a byte before frame 0, in the header.
        const bool direct = v.bytesPerSample == 3 && v.channels <= 2 && v.sample->dataOffset >= 8;
        any24 = any24 && direct;
        mono24 = mono24 && direct && v.channels == 1;
        block.data[j] = v.frameData;
        block.stride[j] = 3 * v.channels;
        block.rightOffset[j] = v.channels > 1 ? 3 : 0;
    }
    block.format = mono24 ? FrameFormat::mono24 : (any24 ? FrameFormat::any24 : FrameFormat::generic);
    staleRuns &= ~(1u << (base / 4));
    staleEights |= 1u << (base / 8);
}

void GuitarEngine::buildEightBlock (int base) noexcept
{
    const auto& low = fourBlocks[base / 4];
    const auto& high = fourBlocks[base / 4 + 1];
    auto& block = eightBlocks[base / 8];
    for (int j = 0; j < 8; ++j)
    {
        const auto& from = j < 4 ? low : high;
        const int k = j & 3;
        block.bendRate[j] = from.bendRate[k];
        block.expression[j] = from.expression[k];
        block.modDepth[j] = from.modDepth[k];
        block.pressureTarget[j] = from.pressureTarget[k];
        block.sample[j] = from.sample[k];
        block.data[j] = from.data[k];
        block.stride[j] = from.stride[k];
        block.rightOffset[j] = from.rightOffset[k];
    }
    block.live = low.live | (high.live << 4);
    block.vibrato = low.vibrato || high.vibrato;
    block.format = low.format == FrameFormat::mono24 && high.format == FrameFormat::mono24 ? FrameFormat::mono24
                                                                                           : FrameFormat::any24;
    staleEights &= ~(1u << (base / 8));
}

void GuitarEngine::setBlockConstants (VoiceBlock& block, const float* lfo, int numSamples) const noexcept
{
    block.palmCoeff = palmCoefficient;
    block.palmComplement = 1.0f - palmCoefficient;
    block.palmDarkening = params.palm * palmDarkeningDepth;
    block.pressureCoeff = pressureCoefficient;
    block.pressureComplement = 1.0f - pressureCoefficient;
    block.lfo = lfo;
    block.numSamples = numSamples;
}

int GuitarEngine::renderBlock (VoiceBlock& block, int base, const float* lfo, int numSamples, float* left,
                               float* right) noexcept
{
    setBlockConstants (block, lfo, numSamples);
    alignas (32) float laneLeft[runLength * 8];
    alignas (32) float laneRight[runLength * 8];
    block.outLeft = laneLeft;
    block.outRight = laneRight;

    const int startLive = block.live;
    int rendered = 0;
    if (kernel == voicekernel::Level::avx2 && block.lanes == 8)
        rendered = voicekernel::renderAvx2 (block);
    else if (kernel != voicekernel::Level::scalar)
        rendered = voicekernel::renderSse2 (block);
    else
        rendered = voicekernel::renderScalar (block);

    voicekernel::addLanes (left, laneLeft, block.lanes, rendered);
    voicekernel::addLanes (right, block.format == FrameFormat::mono24 ? laneLeft : laneRight, block.lanes, rendered);

    for (int j = 0; j < block.lanes; ++j)
        if (((startLive & ~block.live) >> j & 1) != 0)
            freeVoice (base + j);
    return countLanes (block.live);
}

int GuitarEngine::renderFourBlock (int base, int numSamples, const float* lfo, float* left, float* right) noexcept
{
    auto& block = fourBlocks[base / 4];
    if (block.live == 0)
        return 0;
    return renderBlock (block, base, lfo, numSamples, left, right);
}

int GuitarEngine::renderEightBlock (int base, int numSamples, const float* lfo, float* left, float* right) noexcept
{
    const auto& low = fourBlocks[base / 4];
    const auto& high = fourBlocks[base / 4 + 1];
    if ((low.live | high.live) == 0)
        return 0;
    // The eight-lane kernel reads 24-bit frames only.
    if (low.format == FrameFormat::generic || high.format == FrameFormat::generic)
        return renderFourBlock (base, numSamples, lfo, left, right) +
               renderFourBlock (base + 4, numSamples, lfo, left, right);

    if ((staleEights >> (base / 8) & 1) != 0)
        buildEightBlock (base);
    return renderBlock (eightBlocks[base / 8], base, lfo, numSamples, left, right);
}

void GuitarEngine::renderVoices (float* left, float* right, int numSamples) noexcept
{
    const bool eight = kernel == voicekernel::Level::avx2;
    int sounding = 0;
    for (int done = 0; done < numSamples;)
    {
        const int length = std::min (runLength, numSamples - done);
        float* runLeft = left + done;
        float* runRight = right + done;
        std::fill (runLeft, runLeft + length, 0.0f);
        std::fill (runRight, runRight + length, 0.0f);

        // With eight lanes a pair of four-slot blocks renders together: the pair's upper one must be current too.
        const int blocksInRange = eight ? (activeRange + 7) / 8 * 2 : (activeRange + 3) / 4;
        const uint32_t inRange = (1u << blocksInRange) - 1;
        if ((staleRuns & inRange) != 0)
        {
            vibratoInUse = false;
            for (int base = 0; base < 4 * blocksInRange; base += 4)
            {
                if ((staleRuns >> (base / 4) & 1) != 0)
                    buildFourBlock (base);
                vibratoInUse = vibratoInUse || fourBlocks[base / 4].vibrato;
            }
        }
        const bool heard = activeRange > 0 && vibratoInUse;
        alignas (16) float lfo[runLength];
        const double increment = vibratoIncrement / sampleRate;
        for (int i = 0; i < length; ++i)
        {
            vibratoPhase += increment;
            if (vibratoPhase > twoPi)
                vibratoPhase -= twoPi;
            lfo[i] = heard ? static_cast<float> (std::sin (vibratoPhase)) : 0.0f;
        }

        sounding = 0;
        if (eight)
            for (int base = 0; base < activeRange; base += 8)
                sounding += renderEightBlock (base, length, lfo, runLeft, runRight);
        else
            for (int base = 0; base < activeRange; base += 4)
                sounding += renderFourBlock (base, length, lfo, runLeft, runRight);

        while (activeRange > 0 && voices[activeRange - 1].sample == nullptr)
            --activeRange;
        done += length;
    }

    if (sounding != lastVoiceCount)
    {
        lastVoiceCount = sounding;
        voiceCount.store (sounding, std::memory_order_relaxed);
    }
    sampleClock += numSamples;
}
} // namespace corvella
