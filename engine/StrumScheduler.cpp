// The strum and pick scheduler: strums and picked chords laid out in time, automatic picking on the
// tempo grid, smooth chord changes, and the pick queue falling due sample by sample.

#include "engine/GuitarEngine.h"

#include "engine/EngineConstants.h"

#include <algorithm>
#include <cmath>

namespace corvella
{
using namespace engineconstants;

// The key's pitch class and note are two separate relaxed atomics, and the held key decides the
// shape only when both are set. If either is negative, the chord comes from the root parameter, so
// after resetChordState picking falls back to the parameters.
ChordShape GuitarEngine::currentChordForPicking() const noexcept
{
    const int pitchClass = chordPitchClass.load (std::memory_order_relaxed);
    const int key = chordKey.load (std::memory_order_relaxed);
    auto shape = (pitchClass >= 0 && key >= 0)
                     ? chords.shapeForNote (key, params.quality, params.voicing, params.bass, stringSetup())
                     : chords.selectShape (params.root, params.quality, params.voicing, params.bass, stringSetup());

    // A string outside the mask gets fret -1, the value that pickOrder and strum skip, so a masked
    // string never enters a pick or strum order.
    for (int s = 0; s < numStrings; ++s)
        if (((params.chordStringMask >> s) & 1) == 0)
            shape.frets[s] = -1;
    return shape;
}

double GuitarEngine::pickInterval() const noexcept
{
    static constexpr double beatsPerPick[4]{1.0, 0.5, 0.25, 0.3333333333333333};
    // A non-finite tempo becomes 100 before the clamp. At 48 kHz, 120 BPM and division 1 the
    // result is 48000 x 60 / 120 x 0.5 = 12000 samples.
    const double tempo = std::isfinite (params.tempo) ? clampValue (params.tempo, 30.0, 300.0) : 100.0;
    return sampleRate * 60.0 / tempo * beatsPerPick[clampValue (params.division, 0, 3)];
}

// Writes the sounding strings into order, low to high, then rearranges them by pattern. The
// caller's array needs room for 2 x numStrings entries, because pattern 2 appends the way back
// without repeating either end: strings 0 1 2 3 become 0 1 2 3 2 1.
int GuitarEngine::pickOrder (const ChordShape& shape, int* order) noexcept
{
    int n = 0;
    for (int s = 0; s < numStrings; ++s)
        if (shape.frets[s] >= 0)
            order[n++] = s;

    switch (params.pattern)
    {
        case 1: std::reverse (order, order + n); break;
        case 2:
            if (n > 1)
            {
                // The length has to be fixed here, since n grows inside the loop.
                const int count = n;
                for (int pos = count - 2; pos >= 1; --pos)
                    order[n++] = order[pos];
            }
            break;
        case 3:
            for (int j = n - 1; j >= 1; --j)
            {
                const float r = nextRandom();
                // The min keeps k within the unshuffled part even if the product rounds up to j +
                // 1.
                const int k = std::min (static_cast<int> (r * static_cast<float> (j + 1)), j);
                std::swap (order[j], order[k]);
            }
            break;
        default: break;
    }
    return n;
}

// Queues one event per sounding string, timed from the current sample clock. Bits set in skipMask
// leave strings out, in the same layout as the mask smoothChordChange returns.
void GuitarEngine::strum (int direction, bool pickChord, int key, int channel, int skipMask) noexcept
{
    const auto shape = currentChordForPicking();
    int order[2 * numStrings]{};
    int n = 0;
    if (pickChord)
    {
        n = pickOrder (shape, order);
    }
    else
    {
        for (int i = 0; i < numStrings; ++i)
        {
            const int s = direction < 0 ? numStrings - 1 - i : i;
            if (shape.frets[s] >= 0)
                order[n++] = s;
        }
    }

    const float r0 = nextRandom();
    if (n == 0)
        return;

    const double humanize = params.humanize;
    // A draw of 0.5 leaves the length as set: 70 ms at 48 kHz is 3360 samples.
    const double span = ((r0 - 0.5) * humanize * strumLengthHumanize + 1.0) * params.strumMs * 0.001 * sampleRate;
    const double interval = pickChord ? pickInterval() : 0.0;
    const double jitterSpread = pickChord ? pickJitterSeconds : strumJitterSeconds;
    const float brightness = pickChord ? 0.0f : (direction < 0 ? upStrumBrightness : downStrumBrightness);
    channel = clampValue (channel, 1, numChannels);

    int64_t t = sampleClock;
    for (int i = 0; i < n; ++i)
    {
        const int s = order[i];
        // A skipped string still uses up its position i, so the remaining strings keep the delay
        // and index they have in the full chord.
        if (((skipMask >> s) & 1) != 0)
            continue;

        double offset = 0.0;
        if (pickChord)
            offset = interval * i;
        else if (n > 1)
            offset = span * std::pow (static_cast<double> (i) / static_cast<double> (n - 1), strumCurve);

        const double jitter = i == 0 ? 0.0 : (nextRandom() - 0.5) * humanize * sampleRate * jitterSpread;
        // Taking the maximum with the previous t stops jitter from swapping neighbouring strings,
        // and the inner maximum keeps events from falling before the current clock. Equal times
        // stay in playing order because the queue inserts after them.
        t = std::max (t, sampleClock + static_cast<int64_t> (std::max (offset + jitter, 0.0)));

        float factor = 1.0f;
        if (pickChord)
            factor = i == 0 ? 1.0f : pickedFollowerFactor;
        else if (direction < 0)
            factor = upStrumBase + upStrumRise * static_cast<float> (s);
        else
            factor = 1.0f - downStrumFalloff * static_cast<float> (s);

        const float r = nextRandom();
        const float velocity =
            clampValue (static_cast<float> (((r - 0.5) * humanize * velocityHumanize + 1.0) * factor * engineVelocity),
                        minimumVelocity, 1.0f);

        const auto gesture =
            pickChord ? NoteGesture::pick : (direction < 0 ? NoteGesture::strumUp : NoteGesture::strumDown);
        StrumEvent event{
            t, s, shape.noteOf (s), key, channel, velocity, brightness, true, static_cast<int32_t> (gesture), i};
        // The chord is stored when the event is queued, so the log reports that chord even if
        // another one is chosen before the string sounds.
        chordOf (event);
        pickQueue.insert (event);
    }
}

// Queues one string due at the current clock. The step and the next pick time advance even when
// the shape has no sounding string, so the tempo grid carries on.
void GuitarEngine::automaticPickStep() noexcept
{
    const auto shape = currentChordForPicking();
    int order[2 * numStrings]{};
    const int n = pickOrder (shape, order);

    if (n > 0)
    {
        // With the order 0 1 2 3 2 1, step 7 gives 7 % 6 = 1, which is string 1.
        const int s = order[pickStep % n];
        float v = params.velocity;
        if (chordFromKey)
            v = clampValue (v * lastKeyVelocity / pickStrengthUnit, minimumVelocity, 1.0f);
        const float r = nextRandom();
        v = clampValue (static_cast<float> (((r - 0.5) * params.humanize * velocityHumanize + 1.0) * v),
                        minimumVelocity, 1.0f);

        StrumEvent event{sampleClock,
                         s,
                         shape.noteOf (s),
                         lastChordKey,
                         lastChordChannel,
                         v,
                         0.0f,
                         true,
                         static_cast<int32_t> (NoteGesture::autoPick),
                         pickStep % n};
        chordOf (event);
        pickQueue.insert (event);
    }

    // Wrapping to 0 avoids signed overflow and a negative index from the modulo.
    pickStep = pickStep == INT32_MAX ? 0 : pickStep + 1;
    const double interval = pickInterval();
    // The time stays a double so that fractional intervals don't drift. If the clock is already
    // past the next pick, the grid restarts from now instead of firing the missed picks in a
    // burst.
    nextPickTime += interval;
    if (static_cast<double> (sampleClock) > nextPickTime)
        nextPickTime = static_cast<double> (sampleClock) + interval;
}

// Damps chord voices whose string changes note and hands those that qualify over to the new key
// without a new attack. The result has a bit set for each string kept ringing.
int GuitarEngine::smoothChordChange (const ChordShape& shape, int key, int channel) noexcept
{
    const float dampMs =
        clampValue (params.releaseMs * chordChangeDampShare, chordChangeDampMinMs, chordChangeDampMaxMs);
    const double recentWindow = chordKeyRecentSeconds * sampleRate;
    int kept = 0;

    for (int slot = 0; slot < activeRange; ++slot)
    {
        auto& voice = voices[slot];
        if (voice.sample == nullptr || !voice.chordVoice)
            continue;

        const int s = voice.string;
        const int newNote = shape.noteOf (s);
        // A releaseTime of -1 means none is recorded; without the check it would pass for a recent
        // release while the clock is still low.
        const bool recentlyReleased = voice.keyReleased && voice.releaseTime >= 0 &&
                                      static_cast<double> (sampleClock - voice.releaseTime) < recentWindow;

        if (newNote != voice.note)
        {
            // Logging the end clears logPending, so logFadedVoices doesn't report the same voice
            // again as its damping runs out.
            logOffset (slot, NoteEnd::choked, sampleClock);
            releaseVoice (slot, dampMs);
        }
        else if (perStringVoice[s] == slot && voice.channel == channel &&
                 lanes.env[slot] * lanes.amp[slot] >= voicekernel::silenceLevel &&
                 lanes.position[slot] < lanes.endPosition[slot] && (!voice.releasing || recentlyReleased))
        {
            voice.key = key;
            voice.releasing = false;
            voice.keyReleased = false;
            voice.releaseTime = -1;
            restoreVoice (slot);
            kept |= 1 << s;
        }
    }
    return kept;
}

void GuitarEngine::resetChordState() noexcept
{
    lastChordKey = -1;
    chordActive = false;
    chordFromKey = false;
    keyUpTime = -1;
    chordPitchClass.store (-1, std::memory_order_relaxed);
    chordKey.store (-1, std::memory_order_relaxed);
}

void GuitarEngine::runScheduler() noexcept
{
    // The pick step comes before the queue is drained, so its event sounds on this same sample.
    if (params.arp && !pickHalted && static_cast<double> (sampleClock) >= nextPickTime)
        automaticPickStep();

    StrumEvent stringless[numStrings];
    int numStringless = 0;
    while (!pickQueue.empty() && pickQueue.front().time <= sampleClock)
    {
        const auto event = pickQueue.pop();

        // Events without a string are collected and assigned together once the due ones with a
        // fixed string have started; those beyond numStrings are dropped.
        if (event.string >= 0)
            startVoice (event);
        else if (numStringless < numStrings)
            stringless[numStringless++] = event;
    }
    if (numStringless > 0)
        assignStrings (stringless, numStringless);
}

// Returns how many samples can pass before runScheduler has work, at most limit. The result is at
// least 1, even for an overdue event, so a caller advancing by it always moves on.
int GuitarEngine::samplesUntilNextScheduledEvent (int limit) const noexcept
{
    int64_t span = limit;
    if (!pickQueue.empty())
        span = std::min (span, pickQueue.front().time - sampleClock);
    if (params.arp && !pickHalted)
    {
        // The first sample clock value that is not before the next pick.
        const double next = std::ceil (nextPickTime);
        // Comparing as doubles first means only a value below the current span is converted to an
        // integer. With the clock at 1000 and the next pick at 1000.4, next is 1001 and the span
        // 1.
        if (next - static_cast<double> (sampleClock) < static_cast<double> (span))
            span = static_cast<int64_t> (next) - sampleClock;
    }
    return static_cast<int> (std::max<int64_t> (span, 1));
}
} // namespace corvella
