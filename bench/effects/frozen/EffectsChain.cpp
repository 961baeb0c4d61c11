/*
 * Runs stereo audio through a fixed series: input cleaning, tone and compression, then drive,
 * modulation, echo and reverb, then output mix and limiter. `prepare` sizes everything for one
 * rate and block size, `setParameters` turns a snapshot into targets, and `process` cuts the
 * caller's range into chunks that fit. The stages read their settings from one shared parameter
 * plane, filled once per chunk before they run. Two delayed dry copies keep the mixes aligned with
 * the drive's latency. Until the first non-zero sample after a reset, only time-dependent state is
 * advanced.
 */
#include "bench/effects/frozen/EffectsChain.h"

#include "bench/effects/frozen/DelayStage.h"
#include "bench/effects/frozen/DriveStage.h"
#include "bench/effects/frozen/DspHelpers.h"
#include "bench/effects/frozen/FractionalDelayLine.h"
#include "bench/effects/frozen/ModStage.h"
#include "bench/effects/frozen/ParameterPlane.h"
#include "bench/effects/frozen/ReverbStage.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace corvella::frozen
{
using namespace effect_params;

namespace
{
// The order matters: these values index `enabled` in the snapshot and are added to `switchRow` to
// find each effect's fade in the plane.
enum Effect
{
    toneEffect = 0,
    compEffect,
    driveEffect,
    modEffect,
    delayEffect,
    reverbEffect,
    outputEffect
};

// Beyond this a host block is cut into chunks anyway; it bounds the plane to a few megabytes.
constexpr int largestChunk = 16384;
// Anything louder than +60 dBFS coming in is a fault upstream, not music.
constexpr float inputLimit = 1000.0f;
constexpr float outputLimit = 0.999999f;

/** A copy of `in` that the stages can trust: every row finite and inside its table range, characters and
    sync in their choice ranges, tempo finite. Non-finite values fall back to `fallback`'s. */
EffectSnapshot sanitised (const EffectSnapshot& in, const EffectSnapshot& fallback) noexcept
{
    EffectSnapshot out = in;
    const auto& rows = table();
    for (size_t r = 0; r < out.values.size(); ++r)
    {
        float v = in.values[r];
        // Tested before the clamp, because std::clamp hands NaN back unchanged.
        if (!std::isfinite (v))
            v = fallback.values[r];
        out.values[r] = std::clamp (v, rows[r].minimum, rows[r].maximum);
    }
    out.driveType = std::clamp (in.driveType, 0, 2);
    out.modType = std::clamp (in.modType, 0, 2);
    // An unknown reverb type becomes 0, whereas the drive and modulation types move to the nearest
    // valid choice: 5 becomes 2 there.
    out.reverbType = in.reverbType == 1 || in.reverbType == 2 ? in.reverbType : 0;
    out.delaySync = std::clamp (in.delaySync, 0, 6);
    out.tempo = std::isfinite (in.tempo) ? std::clamp (in.tempo, 30.0, 300.0) : fallback.tempo;
    return out;
}

// Compares raw snapshots. One that contains NaN never matches, not even itself, so it is processed
// again on each call. The tempo counts only while the echo is synced, so tempo changes in free
// time trigger no work.
bool sameSettings (const EffectSnapshot& a, const EffectSnapshot& b) noexcept
{
    for (size_t r = 0; r < a.values.size(); ++r)
        if (!(a.values[r] == b.values[r])) // NaN never equals
            return false;
    return a.enabled == b.enabled && a.driveType == b.driveType && a.modType == b.modType &&
           a.reverbType == b.reverbType && a.delaySync == b.delaySync && (a.delaySync == 0 || a.tempo == b.tempo);
}

double echoSeconds (const EffectSnapshot& s) noexcept
{
    return DelayStage::delaySeconds (s.values[rowOf<params::delayTime>], s.delaySync, s.tempo);
}
} // namespace

struct EffectsChain::Impl
{
    double sampleRate = 48000.0;
    int maxBlockSize = 0;
    int latency = 0;

    EffectSnapshot received; // as the caller sent it, for the "nothing changed" test
    EffectSnapshot current;  // clamped, as the stages use it
    bool hasParameters = false;
    // True from a reset until the first non-zero input sample. Silence later on does not raise it
    // again, since tails may still be sounding.
    bool silentStart = true;

    ParameterPlane plane;
    // Scratch for one chunk, two channels each: the delayed clean input, the delayed compressor
    // output for the drive's mix, and the signal just before the limiter.
    juce::AudioBuffer<float> dryReference, driveDry, preLimiter;

    DriveStage drive;
    juce::dsp::Compressor<float> compressor;
    juce::dsp::Limiter<float> limiter;
    ModStage mod;
    DelayStage echo;
    ReverbStage reverb;

    // These carry the two dry signals across chunk borders; the scratch buffers alone would lose
    // the last `latency` samples of each chunk.
    std::array<FractionalDelayLine, 2> dryLines, driveDryLines;

    float dcCoefficient = 0.0f;
    float airCoefficient = 0.0f;
    std::array<float, 2> dcInput{}, dcOutput{};
    std::array<float, 2> lowCutState{}, bodyState{}, airState{}, highCutState{};

    void prepare (double newSampleRate, int newMaxBlockSize, const EffectSnapshot& snapshot);
    void reset() noexcept;
    void setParameters (const EffectSnapshot& snapshot) noexcept;
    void processChunk (float* left, float* right, int n) noexcept;
    void keepTime (int n) noexcept;
    void inputStage (float* left, float* right, int n) noexcept;
    void outputStage (float* left, float* right, int n) noexcept;
    void limiterStage (float* left, float* right, int n) noexcept;
};

void EffectsChain::Impl::prepare (double newSampleRate, int newMaxBlockSize, const EffectSnapshot& snapshot)
{
    // A rate that is not finite or is below 1000 Hz is replaced by 48000, so the coefficients
    // computed from it below stay usable.
    sampleRate = std::isfinite (newSampleRate) && newSampleRate >= 1000.0 ? newSampleRate : 48000.0;
    maxBlockSize = std::clamp (newMaxBlockSize, 1, largestChunk);
    // Forces the `setParameters` call further down to do its full work, even though `received` is
    // about to hold the very same snapshot.
    hasParameters = false;
    // Needed before the plane and the echo are prepared, as both start from the clamped values.
    // There is no earlier state to fall back on here, so defaults replace non-finite entries.
    current = sanitised (snapshot, EffectSnapshot{});
    received = snapshot;

    plane.prepare (sampleRate, maxBlockSize, current);
    dryReference.setSize (2, maxBlockSize);
    driveDry.setSize (2, maxBlockSize);
    preLimiter.setSize (2, maxBlockSize);

    drive.prepare (sampleRate, maxBlockSize);
    // Known only once the drive is prepared. The dry lines below are sized from it, with a few
    // samples to spare.
    latency = drive.latency();
    for (auto* lines : {&dryLines, &driveDryLines})
        for (auto& line : *lines)
            line.setSize (std::max (latency + 8, 4));

    mod.prepare (sampleRate);
    echo.prepare (sampleRate, echoSeconds (current));
    reverb.prepare (sampleRate);

    const juce::dsp::ProcessSpec processSpec{sampleRate, static_cast<juce::uint32> (maxBlockSize), 2};
    compressor.prepare (processSpec);
    limiter.prepare (processSpec);

    dcCoefficient = dsp_helpers::onePoleCoefficient (5.0, sampleRate);
    airCoefficient = dsp_helpers::onePoleCoefficient (4500.0, sampleRate);

    setParameters (snapshot);
    // Has to follow `setParameters`, which gives the reverb its targets; the chain then starts in
    // the chosen room without a transition.
    reverb.jumpToTargets();
    reset();
}

// Clears audio history and filter states but keeps the settings, the plane and the echo's time
// glide. Raising `silentStart` relies on that clearing: the shortcut holds only while the audio
// state is zero.
void EffectsChain::Impl::reset() noexcept
{
    silentStart = true;
    drive.reset();
    compressor.reset();
    limiter.reset();
    for (auto* lines : {&dryLines, &driveDryLines})
        for (auto& line : *lines)
            line.clear();
    mod.reset();
    echo.reset();
    reverb.reset();
    for (auto* state : {&dcInput, &dcOutput, &lowCutState, &bodyState, &airState, &highCutState})
        state->fill (0.0f);
}

void EffectsChain::Impl::setParameters (const EffectSnapshot& snapshot) noexcept
{
    if (hasParameters && sameSettings (snapshot, received))
        return;

    hasParameters = true;
    received = snapshot;
    // The previous clamped values are the fallback, so a NaN leaves that one parameter where it
    // was and the others still update.
    current = sanitised (snapshot, current);

    plane.setTargets (current);
    compressor.setThreshold (current.values[rowOf<params::compThreshold>]);
    compressor.setRatio (current.values[rowOf<params::compRatio>]);
    compressor.setAttack (current.values[rowOf<params::compAttack>]);
    compressor.setRelease (current.values[rowOf<params::compRelease>]);
    limiter.setThreshold (current.values[rowOf<params::ceiling>]);
    limiter.setRelease (current.values[rowOf<params::limitRelease>]);
    echo.setTime (echoSeconds (current));
    reverb.setTargets (current.values[rowOf<params::room>], current.values[rowOf<params::reverbDecay>],
                       current.reverbType);
}

// Stands in for a whole chunk of processing when input and state are both silent. Parameter
// glides, the LFO and the delay positions move on by `n` as they would have, so sound that starts
// later meets them in the right place. The buffer is not written: it already holds zeros.
void EffectsChain::Impl::keepTime (int n) noexcept
{
    // Nothing has sounded since the last reset, so the state is all zeros and stays so: only time moves.
    plane.skip (n);
    mod.advanceLfo (n, plane);
    mod.advanceLines (n);
    echo.skip (n, true);
    reverb.skip (n, true);
    for (auto* lines : {&dryLines, &driveDryLines})
        for (auto& line : *lines)
            line.advance (n);
    // Silence through a cleared limiter leaves it cleared; resetting settles its output gain the same way.
    limiter.reset();
}

void EffectsChain::Impl::inputStage (float* left, float* right, int n) noexcept
{
    const float* highCut = plane.row (rowOf<params::tone>);
    const float* bassGain = plane.row (rowOf<params::body>);
    const float* airGain = plane.row (rowOf<params::air>);
    const float* lowCutRow = plane.row (rowOf<params::lowCut>);
    const float* bassFreq = plane.row (rowOf<params::bodyFreq>);
    const float* toneMixRow = plane.row (rowOf<params::toneMix>);
    const float* toneOn = plane.row (ParameterPlane::switchRow + toneEffect);
    const float* compMix = plane.row (rowOf<params::compress>);
    const float* makeup = plane.row (rowOf<params::compMakeup>);
    const float* compOn = plane.row (ParameterPlane::switchRow + compEffect);
    float* channels[2] = {left, right};

    for (size_t c = 0; c < 2; ++c)
    {
        float* x = channels[c];
        float* dry = dryReference.getWritePointer (static_cast<int> (c));
        float* driveCopy = driveDry.getWritePointer (static_cast<int> (c));
        auto& dryLine = dryLines[c];
        auto& driveLine = driveDryLines[c];

        for (int i = 0; i < n; ++i)
        {
            float in = x[i];
            in = std::isfinite (in) ? std::clamp (in, -inputLimit, inputLimit) : 0.0f;

            // A DC blocker: the difference to the last input plus a slightly reduced last output.
            // A constant input gives a zero difference, so its output fades away. The input was
            // made finite just before, as one NaN would stay in this feedback for good.
            const float e = in - dcInput[c] + dcCoefficient * dcOutput[c];
            dcInput[c] = in;
            dcOutput[c] = e;

            // Read before the write, so the line still ends at the previous sample. With no
            // latency the line is passed over and the current sample used directly.
            dry[i] = latency > 0 ? dryLine.readWhole (latency) : e;
            dryLine.write (e);

            // Subtracting the low-pass leaves the highs, which makes this the low cut.
            const float h = e - dsp_helpers::lowPass (lowCutState[c], e, lowCutRow[i]);
            // Gain 1 adds nothing and gain 2 adds the low band once more, so the rest of the
            // spectrum keeps its level. The air line below does the same with the high band.
            const float h2 = h + (bassGain[i] - 1.0f) * dsp_helpers::lowPass (bodyState[c], h, bassFreq[i]);
            const float h3 = h2 + (airGain[i] - 1.0f) * (h2 - dsp_helpers::lowPass (airState[c], h2, airCoefficient));
            const float h4 = dsp_helpers::lowPass (highCutState[c], h3, highCut[i]);
            const float t = e + toneMixRow[i] * 0.01f * toneOn[i] * (h4 - e);

            // The compressor processes the sample even when its mix or switch is at 0, so its
            // envelope follows the music and fading it in does not start from a stale level.
            // Partial amounts blend compressed and plain signal.
            const float k = t + compMix[i] * 0.01f * compOn[i] *
                                    (compressor.processSample (static_cast<int> (c), t) * makeup[i] - t);

            x[i] = k;
            driveCopy[i] = latency > 0 ? driveLine.readWhole (latency) : k;
            driveLine.write (k);
        }
    }
}

void EffectsChain::Impl::outputStage (float* left, float* right, int n) noexcept
{
    const float* fx = plane.row (rowOf<params::fxMix>);
    const float* widthRow = plane.row (rowOf<params::width>);
    const float* gainRow = plane.row (rowOf<params::output>);
    const float* panRow = plane.row (rowOf<params::pan>);
    const float* dryL = dryReference.getReadPointer (0);
    const float* dryR = dryReference.getReadPointer (1);
    float* preL = preLimiter.getWritePointer (0);
    float* preR = preLimiter.getWritePointer (1);

    for (int i = 0; i < n; ++i)
    {
        // At 0 the output is the cleaned input from before tone and compression, delayed to line
        // up with the processed signal; at 100 it is the processed signal alone.
        const float amount = fx[i] * 0.01f;
        float l = dryL[i] + (left[i] - dryL[i]) * amount;
        float r = dryR[i] + (right[i] - dryR[i]) * amount;

        const float mid = (l + r) * 0.5f;
        // Width scales only the difference between the channels: 0 gives mono, 100 leaves the
        // image unchanged.
        const float side = (l - r) * 0.5f * widthRow[i] * 0.01f;
        l = mid + side;
        r = mid - side;

        const float gain = gainRow[i];
        const float balance = panRow[i] * 0.01f;
        // Balance only lowers the side being turned away from. A pan of 50 halves the left and
        // leaves the right alone, and the centre keeps both at full level.
        l *= gain * (balance > 0.0f ? 1.0f - balance : 1.0f);
        r *= gain * (balance < 0.0f ? 1.0f + balance : 1.0f);

        left[i] = preL[i] = l;
        right[i] = preR[i] = r;
    }
}

void EffectsChain::Impl::limiterStage (float* left, float* right, int n) noexcept
{
    float* channels[2] = {left, right};
    juce::dsp::AudioBlock<float> block (channels, 2, static_cast<size_t> (n));
    // Runs whether or not the limiter is switched on. `outputStage` has just saved the unlimited
    // signal in `preLimiter`, and the switch fades between the two.
    limiter.process (juce::dsp::ProcessContextReplacing<float> (block));

    const float* on = plane.row (ParameterPlane::switchRow + outputEffect);
    const float* pre[2] = {preLimiter.getReadPointer (0), preLimiter.getReadPointer (1)};
    for (size_t c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
        {
            const float y = pre[c][i] + (channels[c][i] - pre[c][i]) * on[i];
            // Applied at every switch position, so output stays just inside full scale even with
            // the limiter off.
            channels[c][i] = std::clamp (y, -outputLimit, outputLimit);
        }
}

void EffectsChain::Impl::processChunk (float* left, float* right, int n) noexcept
{
    if (silentStart)
    {
        bool silent = true;
        // Compares with exact zero: negative zero still counts as silence, while NaN does not and
        // starts normal processing.
        for (const float* channel : {left, right})
            for (int i = 0; i < n; ++i)
                silent = silent && channel[i] == 0.0f;
        if (silent)
        {
            keepTime (n);
            return;
        }
        silentStart = false;
    }

    // A switch never bypasses its effect: every stage keeps running and the switch only fades its share,
    // so switching never clicks and an effect switched back on carries on where it was.
    plane.fill (n);

    inputStage (left, right, n);

    drive.process (left, right, n, driveDry.getReadPointer (0), driveDry.getReadPointer (1), plane);
    mod.process (left, right, n, plane);
    echo.process (left, right, n, plane);
    reverb.process (left, right, n, plane);

    outputStage (left, right, n);
    limiterStage (left, right, n);
}

EffectsChain::EffectsChain()
    : impl (std::make_unique<Impl>())
{
}

EffectsChain::~EffectsChain() = default;

void EffectsChain::prepare (double sampleRate, int maxBlockSize, const EffectSnapshot& snapshot)
{
    impl->prepare (sampleRate, maxBlockSize, snapshot);
}

void EffectsChain::reset() noexcept
{
    impl->reset();
}

void EffectsChain::setParameters (const EffectSnapshot& snapshot) noexcept
{
    impl->setParameters (snapshot);
}

void EffectsChain::process (juce::AudioBuffer<float>& buffer, int firstSample, int numSamples) noexcept
{
    auto& d = *impl;
    // The block size is 0 until `prepare` has run; the chunk loop would never advance with it. In
    // that case, or with fewer than two channels, the buffer is left as it is.
    if (d.maxBlockSize == 0 || buffer.getNumChannels() < 2)
        return;

    const int start = std::max (firstSample, 0);
    // Widened to 64 bits so that a large start plus a large length cannot overflow. The end counts
    // from the requested start, even a negative one: -10 with 100 samples covers 0 to 90.
    const auto requestedEnd = static_cast<long long> (firstSample) + std::max (numSamples, 0);
    const int end = static_cast<int> (std::min<long long> (requestedEnd, buffer.getNumSamples()));
    if (end <= start)
        return;

    juce::ScopedNoDenormals noDenormals;
    for (int pos = start; pos < end; pos += d.maxBlockSize)
    {
        const int n = std::min (d.maxBlockSize, end - pos);
        d.processChunk (buffer.getWritePointer (0, pos), buffer.getWritePointer (1, pos), n);
    }
}

double EffectsChain::tailLengthSeconds() const noexcept
{
    return tailLengthSeconds (impl->current);
}

// Works from a snapshot alone, without a prepared chain. The delay feeds the reverb, so their
// tails add up instead of the longer one winning.
double EffectsChain::tailLengthSeconds (const EffectSnapshot& snapshot) noexcept
{
    const auto s = sanitised (snapshot, EffectSnapshot{});
    double tail = 0.0;
    // A reverb that is switched off or mixed at 0 adds no tail. With 20 ms of pre-delay and a
    // decay of 2 s the sum is 0.02 + 3 = 3.02 s.
    if (s.enabled[reverbEffect] && s.values[rowOf<params::reverb>] > 0.0f)
        tail += s.values[rowOf<params::preDelay>] / 1000.0 + 1.5 * s.values[rowOf<params::reverbDecay>];
    if (s.enabled[delayEffect] && s.values[rowOf<params::delay>] > 0.0f)
    {
        const double fb = s.values[rowOf<params::feedback>] / 100.0;
        // Counts the repeats until the echo has dropped by 80 dB. Feedback of 50 % needs 13.3,
        // rounded up to 14, so a 0.5 s echo adds 7 s. With almost no feedback a single echo is
        // counted, which also avoids the logarithm of 0.
        const double repeats = fb > 0.001 ? std::ceil (std::log (0.0001) / std::log (fb)) : 1.0;
        tail += echoSeconds (s) * repeats;
    }
    return tail;
}

int EffectsChain::latency() const noexcept
{
    return impl->latency;
}

double EffectsChain::getSampleRate() const noexcept
{
    return impl->sampleRate;
}

int EffectsChain::getMaxBlockSize() const noexcept
{
    return impl->maxBlockSize;
}
} // namespace corvella::frozen
