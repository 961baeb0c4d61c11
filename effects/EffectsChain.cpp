#include "effects/EffectsChain.h"

#include "effects/DelayStage.h"
#include "effects/DspHelpers.h"
#include "effects/EffectStages.h"
#include "effects/FractionalDelayLine.h"
#include "effects/ParameterPlane.h"

#include <cmath>
#include <vector>

namespace corvella
{
using namespace effect_params;

namespace
{
// Beyond this a host block is cut into chunks anyway; it bounds the plane to a few megabytes.
constexpr int largestChunk = 16384;
// Anything louder than +60 dBFS coming in is a fault upstream, not music.
constexpr float inputLimit = 1000.0f;
// Below this (-150 dBFS) everywhere in the chain, a tail with no input behind it is over.
constexpr float quietLevel = 3.1622777e-8f;

bool allZero (const float* left, const float* right, int n) noexcept
{
    for (const float* channel : {left, right})
        for (int i = 0; i < n; ++i)
            if (channel[i] != 0.0f)
                return false;
    return true;
}

/** How many samples at the end of the chunk are exactly zero in both channels. */
int trailingZeros (const float* left, const float* right, int n) noexcept
{
    int i = n;
    while (i > 0 && left[i - 1] == 0.0f && right[i - 1] == 0.0f)
        --i;
    return n - i;
}

bool quiet (const StageBuffer& b) noexcept
{
    for (const float* channel : b.channels)
        for (int i = 0; i < b.numSamples; ++i)
            if (!(std::abs (channel[i]) < quietLevel))
                return false;
    return true;
}

/** A copy of `in` that the stages can trust: every row finite and inside its table range, characters and
    sync in their choice ranges, tempo finite. Non-finite values fall back to `fallback`'s. */
EffectSnapshot sanitised (const EffectSnapshot& in, const EffectSnapshot& fallback) noexcept
{
    EffectSnapshot out = in;
    const auto& rows = table();
    for (size_t r = 0; r < out.values.size(); ++r)
    {
        float v = in.values[r];
        if (!std::isfinite (v))
            v = fallback.values[r];
        out.values[r] = std::clamp (v, rows[r].minimum, rows[r].maximum);
    }
    out.driveType = std::clamp (in.driveType, 0, 2);
    out.modType = std::clamp (in.modType, 0, 2);
    out.reverbType = in.reverbType == 1 || in.reverbType == 2 ? in.reverbType : 0;
    out.delaySync = std::clamp (in.delaySync, 0, 6);
    out.tempo = std::isfinite (in.tempo) ? std::clamp (in.tempo, 30.0, 300.0) : fallback.tempo;
    return out;
}

bool sameSettings (const EffectSnapshot& a, const EffectSnapshot& b) noexcept
{
    for (size_t r = 0; r < a.values.size(); ++r)
        if (!(a.values[r] == b.values[r])) // NaN never equals
            return false;
    return a.enabled == b.enabled && a.driveType == b.driveType && a.modType == b.modType &&
           a.reverbType == b.reverbType && a.delaySync == b.delaySync && (a.delaySync == 0 || a.tempo == b.tempo);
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
    bool alwaysProcess = false;

    // Silent: the state is clear and the input has been zero since, so the output is exact zeros.
    bool silent = true;
    long long zeroRun = 0;    // samples of exactly zero input since the last sound
    long long quietAfter = 0; // the tail plus the latency, samples
    std::array<bool, effectCount> skipped{};
    std::array<long long, effectCount> offFor{};    // samples since the switch fade reached zero
    std::array<long long, effectCount> stageTail{}; // each stage's own tail, samples

    ParameterPlane plane;
    std::array<std::unique_ptr<EffectStage>, effectCount> stages;

    // The conditioned input delayed by the chain's latency: what the output blends the effects against.
    std::array<FractionalDelayLine, 2> dryLines;
    std::array<std::vector<float>, 2> dryReference;

    float dcCoefficient = 0.0f;
    std::array<float, 2> dcInput{}, dcOutput{};

    Impl()
    {
        for (size_t e = 0; e < stages.size(); ++e)
            stages[e] = stageKinds()[e].make();
    }

    void prepare (double newSampleRate, int newMaxBlockSize, const EffectSnapshot& snapshot);
    void reset() noexcept;
    void setParameters (const EffectSnapshot& snapshot) noexcept;
    void processChunk (float* left, float* right, int n) noexcept;
    void keepTime (int n) noexcept;
    void conditionInput (float* left, float* right, int n) noexcept;
    void followSwitches (int n) noexcept;
    void fallSilent() noexcept;
};

void EffectsChain::Impl::prepare (double newSampleRate, int newMaxBlockSize, const EffectSnapshot& snapshot)
{
    sampleRate = std::isfinite (newSampleRate) && newSampleRate >= 1000.0 ? newSampleRate : 48000.0;
    maxBlockSize = std::clamp (newMaxBlockSize, 1, largestChunk);
    hasParameters = false;
    current = sanitised (snapshot, EffectSnapshot{});
    received = snapshot;

    plane.prepare (sampleRate, maxBlockSize, current);
    latency = 0;
    for (auto& stage : stages)
    {
        stage->prepare ({sampleRate, maxBlockSize}, current);
        latency += stage->latency();
    }
    for (size_t c = 0; c < 2; ++c)
    {
        dryLines[c].setSize (std::max (latency + 8, 4));
        dryReference[c].assign (static_cast<size_t> (maxBlockSize), 0.0f);
    }
    dcCoefficient = dsp_helpers::onePoleCoefficient (5.0, sampleRate);

    setParameters (snapshot);
    reset();
}

void EffectsChain::Impl::reset() noexcept
{
    silent = true;
    zeroRun = 0;
    skipped.fill (false);
    offFor.fill (0);
    for (auto& stage : stages)
        stage->reset();
    for (auto& line : dryLines)
        line.clear();
    dcInput.fill (0.0f);
    dcOutput.fill (0.0f);
}

void EffectsChain::Impl::setParameters (const EffectSnapshot& snapshot) noexcept
{
    if (hasParameters && sameSettings (snapshot, received))
        return;

    hasParameters = true;
    received = snapshot;
    current = sanitised (snapshot, current);

    plane.setTargets (current);
    double tail = 0.0;
    for (size_t e = 0; e < stages.size(); ++e)
    {
        stages[e]->setParameters (current);
        const double seconds = stages[e]->tailSeconds();
        stageTail[e] = static_cast<long long> (std::ceil (seconds * sampleRate));
        if (current.enabled[e])
            tail += seconds;
    }
    quietAfter = static_cast<long long> (std::ceil (tail * sampleRate)) + latency;
}

void EffectsChain::Impl::fallSilent() noexcept
{
    silent = true;
    for (auto& stage : stages)
        stage->fallSilent();
    for (auto& line : dryLines)
        line.clear();
    dcInput.fill (0.0f);
    dcOutput.fill (0.0f);
}

void EffectsChain::Impl::followSwitches (int n) noexcept
{
    // A stage whose fade is already at zero for the whole chunk runs on through its own tail, then rests.
    for (size_t e = 0; e < stages.size(); ++e)
    {
        if (alwaysProcess || !plane.switchedOff (static_cast<Effect> (e)))
        {
            skipped[e] = false;
            offFor[e] = 0;
            continue;
        }
        if (!skipped[e] && offFor[e] >= stageTail[e])
        {
            skipped[e] = true;
            stages[e]->rest();
        }
        offFor[e] += n;
    }
}

void EffectsChain::Impl::keepTime (int n) noexcept
{
    // Nothing has sounded since the last reset, so the state is all zeros and stays so: only time moves.
    plane.skip (n);
    for (auto& stage : stages)
        stage->keepTime (n, plane);
    for (auto& line : dryLines)
        line.advance (n);
}

void EffectsChain::Impl::conditionInput (float* left, float* right, int n) noexcept
{
    float* channels[2] = {left, right};
    for (size_t c = 0; c < 2; ++c)
    {
        float* x = channels[c];
        float* dry = dryReference[c].data();
        auto& line = dryLines[c];
        for (int i = 0; i < n; ++i)
        {
            float in = x[i];
            in = std::isfinite (in) ? std::clamp (in, -inputLimit, inputLimit) : 0.0f;

            const float e = in - dcInput[c] + dcCoefficient * dcOutput[c];
            dcInput[c] = in;
            dcOutput[c] = e;

            dry[i] = latency > 0 ? line.readWhole (latency) : e;
            line.write (e);
            x[i] = e;
        }
    }
}

void EffectsChain::Impl::processChunk (float* left, float* right, int n) noexcept
{
    if (silent)
    {
        if (allZero (left, right, n))
        {
            keepTime (n);
            return;
        }
        silent = false;
        zeroRun = 0;
    }

    const int zeros = trailingZeros (left, right, n);
    zeroRun = zeros == n ? zeroRun + n : zeros;
    bool tailOver = !alwaysProcess && zeroRun > quietAfter;
    for (size_t e = 0; e < stages.size(); ++e)
        tailOver = tailOver && (current.enabled[e] || skipped[e] || stageTail[e] == 0); // no tail still running

    followSwitches (n); // before the fill: whether the fade was already at zero when this chunk began
    plane.fill (n);
    conditionInput (left, right, n);

    StageBuffer buffer;
    buffer.channels[0] = left;
    buffer.channels[1] = right;
    buffer.numSamples = n;
    buffer.dry[0] = dryReference[0].data();
    buffer.dry[1] = dryReference[1].data();
    bool everywhereQuiet = tailOver;
    for (size_t e = 0; e < stages.size(); ++e)
    {
        if (skipped[e])
            stages[e]->bypass (buffer, plane);
        else
            stages[e]->process (buffer, plane);
        everywhereQuiet = everywhereQuiet && quiet (buffer);
    }

    if (everywhereQuiet)
    {
        // What is left would be below -150 dBFS: give exact zeros and stop working until sound returns.
        fallSilent();
        std::fill (left, left + n, 0.0f);
        std::fill (right, right + n, 0.0f);
    }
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
    if (d.maxBlockSize == 0 || buffer.getNumChannels() < 2)
        return;

    const int start = std::max (firstSample, 0);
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

void EffectsChain::setAlwaysProcess (bool always) noexcept
{
    impl->alwaysProcess = always;
}

double EffectsChain::tailLengthSeconds() const noexcept
{
    double tail = 0.0;
    for (const auto& stage : impl->stages)
        if (impl->current.enabled[indexOf (stage->effect())])
            tail += stage->tailSeconds();
    return tail;
}

double EffectsChain::tailLengthSeconds (const EffectSnapshot& snapshot) noexcept
{
    const auto s = sanitised (snapshot, EffectSnapshot{});
    double tail = 0.0;
    for (const auto& kind : stageKinds())
        if (s.enabled[indexOf (kind.effect)])
            tail += kind.tailFor (s);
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
} // namespace corvella
