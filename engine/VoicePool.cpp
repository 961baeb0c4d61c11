// The voice pool: 48 slots, a voice started per string (the string's previous voice fading out), the
// oldest voice stolen when every slot sounds, releases, restores and the full stop.

#include "engine/GuitarEngine.h"

#include "engine/EngineConstants.h"
#include "samples/SampleMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvella
{
using namespace engineconstants;

int GuitarEngine::layerFor (float velocity) const noexcept
{
    if (params.guitar == 1 || params.style <= 0)
        return velocity <= 48.0f / 127.0f ? 0 : (velocity <= 96.0f / 127.0f ? 1 : 2);
    if (params.style == 1)
        return 0;
    return velocity < 0.74f ? 1 : 2;
}

void GuitarEngine::startVoice (const StrumEvent& event) noexcept
{
    if (currentSet == nullptr || event.string < 0 || event.string >= numStrings || event.note < 0)
        return;

    const int string = event.string;
    const float velocity = finiteOr (event.velocity, 0.0f);
    const int fret = event.note - params.openNotes[string];
    int recordedNote = -1;
    const auto* sample =
        currentSet->findSample (string, layerFor (velocity), standardOpenNotes[string] + fret, recordedNote);
    if (sample == nullptr || sample->frames < 4)
        return;

    for (int slot = 0; slot < activeRange; ++slot)
        if (voices[slot].sample != nullptr && voices[slot].string == string)
            releaseVoice (slot, retriggerFadeMs);

    int slot = -1;
    for (int i = 0; i < maxVoices; ++i)
    {
        if (voices[i].sample == nullptr)
        {
            slot = i;
            break;
        }
    }
    if (slot < 0)
    {
        slot = 0;
        for (int i = 1; i < maxVoices; ++i)
            if (voices[i].stamp < voices[slot].stamp)
                slot = i;

        // The stolen voice may have been its string's newest: that string no longer sounds from this slot.
        const int oldString = voices[slot].string;
        if (oldString >= 0 && oldString < numStrings && perStringVoice[oldString] == slot)
        {
            perStringVoice[oldString] = -1;
            displayFret[oldString].store (-1, std::memory_order_relaxed);
        }
    }
    activeRange = std::max (activeRange, slot + 1);

    auto& voice = voices[slot];
    voice = StringVoice{};
    voice.sample = sample;
    voice.frameData = sample->fileData() + sample->dataOffset;
    voice.frames = sample->frames;
    voice.channels = std::max (1, sample->channels);
    voice.bytesPerSample = sample->bytesPerSample;
    voice.string = string;
    voice.note = event.note;
    voice.key = event.key;
    voice.channel = clampValue (event.channel, 1, numChannels);
    voice.chordVoice = event.chordVoice;
    voice.stamp = ++allocationCounter;

    if (event.chordVoice && event.key >= 0 && !keyHeld (voice.channel, event.key))
    {
        voice.keyReleased = true;
        voice.releaseTime = sampleClock;
    }

    auto& l = lanes;
    l.startOffset[slot] = static_cast<double> (sample->startOffset);
    l.frames[slot] = static_cast<double> (sample->frames);
    l.endPosition[slot] = static_cast<double> (sample->frames - 2);
    l.attackLength[slot] = std::max (sampleRate * attackSeconds, 1.0);
    l.tailLength[slot] = sampleRate * tailSeconds;
    l.brightLength[slot] = sample->sampleRate * brightSeconds;
    l.position[slot] = static_cast<double> (sample->startOffset);

    const double detune = (nextRandom() - 0.5) * params.humanize * detuneCents / 100.0;
    l.rate[slot] = std::pow (2.0, (detune + event.note - recordedNote) / 12.0) *
                   (static_cast<double> (sample->sampleRate) / sampleRate) * sample->pitchRatio;
    l.gain[slot] =
        std::pow (clampValue (velocity, minimumVelocity, 1.0f), velocityCurve) * sample->gain * voiceHeadroom;
    l.brightness[slot] =
        static_cast<float> ((nextRandom() - 0.5) * params.humanize * brightnessHumanize + event.brightness);
    l.decay[slot] =
        static_cast<float> (std::exp (-static_cast<double> (params.palm) * params.palm * palmDampingRate / sampleRate));
    l.amp[slot] = l.env[slot] = l.fadeStart[slot] = l.fadeTarget[slot] = l.fadeProgress[slot] = 1.0f;
    l.fadeStep[slot] = 0.0f;
    l.lowpassLeft[slot] = l.lowpassRight[slot] = l.pressure[slot] = 0.0f;

    perStringVoice[string] = slot;
    displayFret[string].store (fret, std::memory_order_relaxed);
    staleRuns |= 1u << (slot / 4);
}

void GuitarEngine::releaseVoice (int slot, float ms) noexcept
{
    auto& voice = voices[slot];
    auto& l = lanes;
    const float length = std::max (1.0f, static_cast<float> (ms * sampleRate * 0.001));
    if (voice.releasing && l.fadeStep[slot] > 0.0f && length >= (1.0f - l.fadeProgress[slot]) / l.fadeStep[slot])
        return;

    l.fadeStart[slot] = l.env[slot];
    l.fadeTarget[slot] = 0.0f;
    l.fadeProgress[slot] = 0.0f;
    l.fadeStep[slot] = 1.0f / length;
    voice.releasing = true;
}

void GuitarEngine::restoreVoice (int slot) noexcept
{
    auto& l = lanes;
    if (l.env[slot] < 1.0f || l.fadeTarget[slot] != 1.0f)
    {
        l.fadeStart[slot] = l.env[slot];
        l.fadeTarget[slot] = 1.0f;
        l.fadeProgress[slot] = 0.0f;
        l.fadeStep[slot] = 1.0f / std::max (1.0f, static_cast<float> (restoreFadeMs * sampleRate * 0.001));
    }
}

void GuitarEngine::releaseAllVoices (float ms) noexcept
{
    for (int slot = 0; slot < activeRange; ++slot)
        if (voices[slot].sample != nullptr)
            releaseVoice (slot, ms);
}

void GuitarEngine::freeVoice (int slot) noexcept
{
    auto& voice = voices[slot];
    if (voice.string >= 0 && voice.string < numStrings && perStringVoice[voice.string] == slot)
    {
        perStringVoice[voice.string] = -1;
        displayFret[voice.string].store (-1, std::memory_order_relaxed);
    }
    voice.sample = nullptr;
    staleRuns |= 1u << (slot / 4);
}

void GuitarEngine::stopAll() noexcept
{
    for (auto& voice : voices)
        voice.sample = nullptr;
    activeRange = 0;
    staleRuns = allRuns;
    pickQueue.clear();

    for (int s = 0; s < numStrings; ++s)
    {
        perStringVoice[s] = -1;
        displayFret[s].store (-1, std::memory_order_relaxed);
    }
    lastVoiceCount = 0;
    voiceCount.store (0, std::memory_order_relaxed);

    std::memset (heldCount, 0, sizeof (heldCount));
    for (auto& channel : channelStates)
        std::fill (std::begin (channel.aftertouch), std::end (channel.aftertouch), 0.0f);

    resetChordState();
    pickHalted = true;
    pickStep = 0;
    nextPickTime = static_cast<double> (sampleClock) + pickInterval();
}
} // namespace corvella
