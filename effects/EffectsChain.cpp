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
    bool silentStart = true;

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
    silentStart = true;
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
    for (auto& stage : stages)
        stage->setParameters (current);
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
    if (silentStart)
    {
        bool silent = true;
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
    conditionInput (left, right, n);

    StageBuffer buffer;
    buffer.channels[0] = left;
    buffer.channels[1] = right;
    buffer.numSamples = n;
    buffer.dry[0] = dryReference[0].data();
    buffer.dry[1] = dryReference[1].data();
    for (auto& stage : stages)
        stage->process (buffer, plane);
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
