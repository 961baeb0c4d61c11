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
    for (int base = 0; base < maxVoices; base += 4)
        fourBlocks[base / 4].attach (lanes, base, 4);
    for (int pair = 0; pair < numPairs; ++pair)
        pairBlocks[pair].attach (lanes, 4 * pair, 8);
    for (auto& block : fourBlocks)
        block.silence = voicekernel::silentFrames();
    for (auto& block : pairBlocks)
        block.silence = voicekernel::silentFrames();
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
    l.position[slot] = int64_t{1} << voicekernel::fixedShift;
    l.attackEnd[slot] = l.brightEnd[slot] = INT64_MIN;
    l.tailStart[slot] = l.endPosition[slot] = INT64_MAX;
    l.startFrame[slot] = 0;
    l.frameCount[slot] = 1 << 30;
    l.fadeEnd[slot] = 0;
    l.amp[slot] = l.env[slot] = l.decay[slot] = l.fadeProgress[slot] = 1.0f;
    l.gain[slot] = l.fadeStep[slot] = l.fadeRange[slot] = 0.0f;
}

void GuitarEngine::buildFourBlock (int base) noexcept
{
    auto& block = fourBlocks[base / 4];
    block.live = 0;
    block.vibrato = block.decays = false;
    block.mono24 = block.direct = true;
    for (int j = 0; j < 4; ++j)
    {
        const int slot = base + j;
        const auto& v = voices[slot];
        block.sample[j] = nullptr;
        block.data[j] = voicekernel::silentFrames();
        block.stride[j] = 3;
        block.rightOffset[j] = 0;
        block.readBack[j] = 1;
        block.readMask[j] = static_cast<int32_t> (0xFFFFFF00u);
        if (v.sample == nullptr)
        {
            block.step[j] = 0;
            block.bendScaled[j] = 0.0;
            block.expression[j] = block.modDepth[j] = block.pressureTarget[j] = lanes.timbre[slot] = 0.0f;
            parkLane (slot);
            continue;
        }
        block.live |= 1 << j;
        const auto controls = controlsFor (v);
        block.sample[j] = v.sample;
        const double bendScaled = controls.pitchBend * lanes.rate[slot] * voicekernel::fixedOne;
        const float modDepth = controls.modWheel * modWheelVibratoDepth;
        const float pressureTarget = controls.pressure;
        lanes.timbre[slot] = controls.brightening;
        // A new speed or vibrato depth moves the points where the voice changes state.
        if (bendScaled != block.bendScaled[j] || modDepth != block.modDepth[j] ||
            pressureTarget != block.pressureTarget[j])
            lanes.nextChange[slot] = INT64_MIN;
        block.bendScaled[j] = bendScaled;
        block.step[j] = voicekernel::roundToFixed (bendScaled);
        block.expression[j] = controls.expression;
        block.modDepth[j] = modDepth;
        block.pressureTarget[j] = pressureTarget;
        // Without mod wheel and pressure a voice's speed is exactly 1 whatever the oscillator says.
        block.vibrato = block.vibrato || block.modDepth[j] != 0.0f || block.pressureTarget[j] != 0.0f ||
                        lanes.pressure[slot] != 0.0f;
        block.decays = block.decays || lanes.decay[slot] != 1.0f;

        // The direct reads start up to a frame and three bytes before frame 0, in the header.
        const bool direct =
            (v.bytesPerSample == 3 || v.bytesPerSample == 2) && v.channels <= 2 && v.sample->dataOffset >= 8;
        block.direct = block.direct && direct;
        block.mono24 = block.mono24 && v.bytesPerSample == 3 && v.channels == 1;
        block.data[j] = v.frameData;
        block.stride[j] = v.bytesPerSample * v.channels;
        block.rightOffset[j] = v.channels > 1 ? v.bytesPerSample : 0;
        block.readBack[j] = 4 - v.bytesPerSample;
        block.readMask[j] = static_cast<int32_t> (v.bytesPerSample == 3 ? 0xFFFFFF00u : 0xFFFF0000u);
    }
    block.settledUntil = INT64_MIN;
    const int run = base / 4;
    staleRuns &= ~(1u << run);
    stalePairs |= (run < numPairs ? 1u << run : 0u) | (run > 0 ? 1u << (run - 1) : 0u);
}

void GuitarEngine::buildPairBlock (int pair) noexcept
{
    const auto& low = fourBlocks[pair];
    const auto& high = fourBlocks[pair + 1];
    auto& block = pairBlocks[pair];
    for (int j = 0; j < 8; ++j)
    {
        const auto& from = j < 4 ? low : high;
        const int k = j & 3;
        block.step[j] = from.step[k];
        block.bendScaled[j] = from.bendScaled[k];
        block.expression[j] = from.expression[k];
        block.modDepth[j] = from.modDepth[k];
        block.pressureTarget[j] = from.pressureTarget[k];
        block.readMask[j] = from.readMask[k];
        block.sample[j] = from.sample[k];
        block.data[j] = from.data[k];
        block.stride[j] = from.stride[k];
        block.rightOffset[j] = from.rightOffset[k];
        block.readBack[j] = from.readBack[k];
    }
    block.live = low.live | (high.live << 4);
    block.vibrato = low.vibrato || high.vibrato;
    block.decays = low.decays || high.decays;
    block.mono24 = low.mono24 && high.mono24;
    block.settledUntil = INT64_MIN;
    block.direct = low.direct && high.direct;
    stalePairs &= ~(1u << pair);
}

int GuitarEngine::setBlockConstants (VoiceBlock& block, int base, const float* lfo, int numSamples) const noexcept
{
    block.palmCoeff = palmCoefficient;
    block.palmComplement = 1.0f - palmCoefficient;
    // Palm damping darkens every voice alike; a voice's timbre controller brightens (or darkens) it alone.
    const float palmDarkening = params.palm * palmDarkeningDepth;
    int darkLanes = 0;
    for (int j = 0; j < block.lanes; ++j)
    {
        block.darkening[j] = palmDarkening - lanes.timbre[base + j];
        darkLanes |= block.darkening[j] != 0.0f ? 1 << j : 0;
    }
    block.pressureCoeff = pressureCoefficient;
    block.pressureComplement = 1.0f - pressureCoefficient;
    block.lfo = lfo;
    block.numSamples = numSamples;
    return darkLanes;
}

namespace
{
/** Samples until a position moving at most maxStep per sample can reach `mark`: the smallest k with
    k x maxStep >= mark - position (at least 1). */
int64_t samplesUntil (int64_t position, int64_t mark, int64_t maxStep) noexcept
{
    const int64_t distance = mark - position;
    if (distance <= 0)
        return 1;
    if (maxStep <= 0)
        return INT64_MAX / 4;
    auto k = static_cast<int64_t> (static_cast<double> (distance) / static_cast<double> (maxStep));
    while (k > 1 && (k - 1) * maxStep >= distance)
        --k;
    while (k * maxStep < distance)
        ++k;
    return k;
}
} // namespace

void GuitarEngine::evaluateLane (VoiceBlock& b, int j, int64_t now) const noexcept
{
    // Which stretches the voice is in from `now`, and for how many samples that holds for certain.
    const int64_t pos = b.position[j];
    if (pos >= b.endPosition[j])
    {
        b.live &= ~(1 << j); // the recording is over
        return;
    }

    int64_t maxStep = b.step[j];
    if (b.vibrato)
    {
        // The oscillator swings the speed by at most the depth the mod wheel and the pressure give it.
        const double depth =
            b.modDepth[j] + voicekernel::pressureVibratoDepth * std::max (b.pressure[j], b.pressureTarget[j]);
        maxStep = static_cast<int64_t> ((1.0 + depth) * 1.000001 * b.bendScaled[j]) + 2;
    }
    uint8_t in = 0;
    int64_t until = samplesUntil (pos, b.endPosition[j], maxStep);
    if (pos < b.attackEnd[j])
    {
        in |= VoiceBlock::inAttack;
        until = std::min (until, samplesUntil (pos, b.attackEnd[j], maxStep));
    }
    if (pos < b.brightEnd[j])
    {
        in |= VoiceBlock::inBrightening;
        until = std::min (until, samplesUntil (pos, b.brightEnd[j], maxStep));
    }
    if (pos >= b.tailStart[j])
        in |= VoiceBlock::inTail;
    else
        until = std::min (until, samplesUntil (pos, b.tailStart[j], maxStep));
    if (now < b.fadeEnd[j])
    {
        in |= VoiceBlock::inFade;
        until = std::min (until, b.fadeEnd[j] - now);
        if (b.fadeRange[j] < 0.0f)
            in |= VoiceBlock::mayFallSilent;
    }
    if (b.decay[j] != 1.0f)
        in |= VoiceBlock::mayFallSilent;
    b.stretches[j] = in;
    b.nextChange[j] = now + until;
}

int GuitarEngine::renderBlock (VoiceBlock& block, int base, int64_t clock, const float* lfo, int numSamples,
                               float* left, float* right) noexcept
{
    alignas (32) float laneLeft[runLength * 8];
    alignas (32) float laneRight[runLength * 8];
    const int n = block.lanes;
    const int startLive = block.live;
    const int darkLanes = setBlockConstants (block, base, lfo, numSamples);

    int done = 0;
    while (done < numSamples && block.live != 0)
    {
        // The stretch runs until the next lane changes state; the lanes are looked at only then.
        const int64_t now = clock + done;
        if (block.settledUntil <= now)
        {
            int64_t next = INT64_MAX;
            int attack = 0, bright = 0, tail = 0, fade = 0, silence = 0;
            for (int j = 0; j < n; ++j)
            {
                const int bit = 1 << j;
                if ((block.live & bit) == 0)
                    continue;
                if (block.nextChange[j] <= now)
                {
                    evaluateLane (block, j, now);
                    if ((block.live & bit) == 0)
                    {
                        recordingEndClock[base + j] = now; // its recording ran out
                        continue;
                    }
                }
                next = std::min (next, block.nextChange[j]);
                const int in = block.stretches[j];
                attack |= (in & VoiceBlock::inAttack) != 0 ? bit : 0;
                bright |= (in & VoiceBlock::inBrightening) != 0 ? bit : 0;
                tail |= (in & VoiceBlock::inTail) != 0 ? bit : 0;
                fade |= (in & VoiceBlock::inFade) != 0 ? bit : 0;
                silence |= (in & VoiceBlock::mayFallSilent) != 0 ? bit : 0;
            }
            if (block.live == 0)
                break;
            block.settledUntil = next;
            block.attackLanes = attack;
            block.brightLanes = bright;
            block.tailLanes = tail;
            block.fadeLanes = fade;
            block.silenceLanes = silence;
        }

        // A lane that has ended still goes through the vector reads, its output masked: it reads one fixed
        // place at the start of its recording rather than following its position past the end.
        for (int ended = ~block.live & ((1 << n) - 1); ended != 0; ended &= ended - 1)
            block.stride[__builtin_ctz (static_cast<unsigned> (ended))] = 0;
        block.filterLanes = (darkLanes & block.live) | block.brightLanes;
        block.lfo = lfo + done;
        block.numSamples = static_cast<int> (std::min<int64_t> (block.settledUntil - now, numSamples - done));
        block.outLeft = laneLeft + n * done;
        block.outRight = laneRight + n * done;
        if (!block.direct || kernel == voicekernel::Level::scalar)
            voicekernel::renderScalar (block);
        else if (kernel == voicekernel::Level::avx2)
            voicekernel::renderAvx2 (block); // eight lanes, or four in half the width
        else
            voicekernel::renderSse2 (block);
        done += block.numSamples;
    }

    const bool leftOnly = block.mono24 && block.direct && kernel != voicekernel::Level::scalar;
    const auto add = kernel == voicekernel::Level::avx2 ? voicekernel::addLanesAvx2 : voicekernel::addLanes;
    add (left, laneLeft, n, done);
    if (right != nullptr)
        add (right, leftOnly ? laneLeft : laneRight, n, done);

    for (int j = 0; j < n; ++j)
        if (((startLive & ~block.live) >> j & 1) != 0)
            freeVoice (base + j);
    return countLanes (block.live);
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
        const int blocksInRange = (activeRange + 3) / 4;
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
            // Mono recordings sound the same on both sides: when every voice plays one, the left sum is
            // the right one too (the same values added in the same order).
            monoMix = true;
            for (int base = 0; base < 4 * blocksInRange; base += 4)
                monoMix = monoMix && (fourBlocks[base / 4].live == 0 || fourBlocks[base / 4].mono24);
        }
        float* mixRight = monoMix ? nullptr : runRight;
        std::fill (runLeft, runLeft + length, 0.0f);
        if (!monoMix)
            std::fill (runRight, runRight + length, 0.0f);
        const bool heard = activeRange > 0 && vibratoInUse;
        alignas (16) float lfo[runLength];
        const double increment = vibratoIncrement / sampleRate;
        if (heard)
        {
            for (int i = 0; i < length; ++i)
            {
                vibratoPhase += increment;
                if (vibratoPhase > twoPi)
                    vibratoPhase -= twoPi;
                lfo[i] = static_cast<float> (std::sin (vibratoPhase));
            }
        }
        else
        {
            // No voice follows the oscillator (no kernel reads it): it moves on by the whole run at once.
            vibratoPhase += increment * length;
            while (vibratoPhase > twoPi)
                vibratoPhase -= twoPi;
        }

        sounding = 0;
        const int64_t clock = sampleClock + done;
        runEndClock = clock + length;
        runNoted = noteLog != nullptr && noteLog->isEnabled();
        if (runNoted)
            noteRunStart (clock);
        // With eight lanes two neighbouring four-slot blocks with voices render together, wherever they
        // start; a block with no neighbour to share with renders four lanes at half the width. The lanes
        // are summed in slot order either way.
        for (int run = 0; run < blocksInRange;)
        {
            if (fourBlocks[run].live == 0)
            {
                ++run;
                continue;
            }
            const bool paired = eight && run + 1 < blocksInRange && fourBlocks[run + 1].live != 0;
            if (paired && (stalePairs >> run & 1) != 0)
                buildPairBlock (run);
            auto& block = paired ? pairBlocks[run] : fourBlocks[run];
            sounding += renderBlock (block, 4 * run, clock, lfo, length, runLeft, mixRight);
            run += paired ? 2 : 1;
        }
        if (monoMix)
            std::copy (runLeft, runLeft + length, runRight);

        if (noteLog != nullptr)
            logFadedVoices (runEndClock);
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
