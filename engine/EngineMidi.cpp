// MIDI input and the play modes: channel controllers, notes (each given the string that suits it
// best when it falls due), chord keys and the key switches.

#include "engine/GuitarEngine.h"

#include "engine/EngineConstants.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvella
{
using namespace engineconstants;

namespace
{
constexpr int mpeConfigurationParameter = 6; // registered parameter 6: the MPE Configuration Message
constexpr int mpeMemberBendRange = 48;       // semitones at full bend on member channels, until set otherwise
constexpr int standardBendRange = 2;         // master and ordinary channels

// The string a note plays on: the choice with the lowest cost, every note placed where possible.
constexpr double heldStringCost = 180.0;   // taking a string whose note is still held
constexpr double ringingStringCost = 24.0; // taking a string that still rings after its key went up
constexpr double anchorDistanceCost = 0.8; // per fret away from the current chord's position
constexpr double fretHeightCost = 0.15;    // per fret up the neck
// Weighed against each other: a stretch over 4 frets costs 12 x 16 = 192, a little more than
// taking one held string (180).
constexpr double spanCost = 12.0;          // x the squared fret span of the notes placed together
} // namespace

void GuitarEngine::handleMidi (const juce::MidiMessage& message) noexcept
{
    handleMidi (message.getRawData(), message.getRawDataSize());
}

// Takes single messages of one to three bytes; longer ones are dropped. A missing data byte
// becomes -1, and each case checks that its bytes arrived before it uses them as values or array
// indices.
void GuitarEngine::handleMidi (const uint8_t* data, int numBytes) noexcept
{
    if (data == nullptr || numBytes < 1 || numBytes > 3)
        return;

    const int status = data[0];
    if (status < 0x80 || status >= 0xF0)
        return; // running status is resolved by the host; system messages carry nothing we follow

    const int type = status & 0xF0;
    const int channel = (status & 0x0F) + 1;
    const int d1 = numBytes > 1 ? (data[1] & 0x7F) : -1;
    const int d2 = numBytes > 2 ? (data[2] & 0x7F) : -1;
    const bool twoDataBytes = d2 >= 0;
    staleRuns = allRuns; // controllers, and a key's pressure (cleared at its note-off), feed the voices' blocks

    switch (type)
    {
        case 0xB0:
            if (twoDataBytes)
                handleController (channel, d1, d2);
            return;
        case 0xE0:
            if (twoDataBytes)
            {
                // Low seven bits first, 8192 at rest. With a range of 2, value 0 gives 2^(-2/12) =
                // 0.891 as the pitch ratio. The range is applied here, so a new bend range counts
                // from the next bend message.
                const int value = d1 | (d2 << 7);
                auto& state = channelStates[channel - 1];
                state.pitchBend = std::pow (2.0, ((value - 8192) / 8192.0) * state.bendRange / 12.0);
            }
            return;
        case 0xD0:
            if (d1 >= 0)
                channelStates[channel - 1].pressure = static_cast<float> (d1) / 127.0f;
            return;
        case 0xA0:
            if (twoDataBytes)
                channelStates[channel - 1].aftertouch[d1] = static_cast<float> (d2) / 127.0f;
            return;
        case 0x90:
            if (twoDataBytes)
            {
                if (d2 > 0)
                    handleNoteOn (channel, d1, d2);
                else
                    handleNoteOff (channel, d1);
            }
            return;
        case 0x80:
            if (twoDataBytes)
                handleNoteOff (channel, d1);
            return;
        default: return;
    }
}

void GuitarEngine::handleController (int channel, int controller, int value) noexcept
{
    auto& state = channelStates[channel - 1];
    switch (controller)
    {
        case 120:
        case 123: stopAll(); return;
        case 101: state.rpn = (value << 7) | (state.rpn & 0x7F); return;
        case 100: state.rpn = (state.rpn & 0x3F80) | value; return;
        case 6:
            // Data entry acts on the parameter selected last; a zone can only be set from the
            // first or last channel, the two possible masters.
            if (state.rpn == 0)
                setBendRange (channel, value);
            else if (state.rpn == mpeConfigurationParameter && (channel == 1 || channel == numChannels))
                setMpeZone (channel == numChannels, value);
            return;
        case 64:
            if (value >= 64)
            {
                state.sustain = true;
            }
            else
            {
                state.sustain = false;
                releaseHeld (channel);
                // The master channel's pedal holds the whole zone: letting it go lets go of every member note
                // that its own channel's pedal does not hold.
                for (int member = 2; member < numChannels; ++member)
                    if (zoneMasterOf (member) == channel && !channelStates[member - 1].sustain)
                        releaseHeld (member);
            }
            return;
        // 64 is neutral and 127 gives 1; 0 would give -64 / 63, just past -1, hence the clamp.
        case 74: state.brightening = clampValue (static_cast<float> (value - 64) / 63.0f, -1.0f, 1.0f); return;
        case 1: state.modWheel = static_cast<float> (value) / 127.0f; return;
        case 7:
        case 11: state.expression = static_cast<float> (value) / 127.0f; return;
        case 121:
            state.rpn = 0x3FFF;
            state.modWheel = 0.0f;
            state.pressure = 0.0f;
            std::fill (std::begin (state.aftertouch), std::end (state.aftertouch), 0.0f);
            state.pitchBend = 1.0;
            state.expression = 1.0f;
            state.brightening = 0.0f;
            state.sustain = false;
            releaseHeld (channel);
            return;
        default: return;
    }
}

float GuitarEngine::effectiveVelocity (int velocity) const noexcept
{
    // At the default pick strength the division cancels the setting and the key's own velocity
    // stays: 64 gives 0.504. A stronger setting scales it up, at most to 1.
    return clampValue (params.velocity * (static_cast<float> (velocity) / 127.0f) / pickStrengthUnit, minimumVelocity,
                       1.0f);
}

bool GuitarEngine::keyHeld (int channel, int key) const noexcept
{
    return key >= 0 && key < 128 && heldCount[channelIndex (channel)][key] > 0;
}

void GuitarEngine::setStringChannels (int base, bool reversed) noexcept
{
    // The base must leave one channel for every string; any other value stores 0, which turns the
    // string channels off.
    stringChannelBase = base >= 1 && base <= numChannels - numStrings + 1 ? base : 0;
    stringChannelsReversed = reversed;
}

void GuitarEngine::setBendRange (int channel, int semitones) noexcept
{
    // Pitch bend sensitivity in semitones: 2 by default, 12 and 24 as guitar controllers set it, 48 for MPE. On
    // an MPE member channel it sets the range of every member channel of the zone.
    const auto range = static_cast<float> (std::min (semitones, 48));
    const int master = zoneMasterOf (channel);
    if (master == 0)
    {
        channelStates[channel - 1].bendRange = range;
        return;
    }
    for (int member = 2; member < numChannels; ++member)
        if (zoneMasterOf (member) == master)
            channelStates[member - 1].bendRange = range;
}

void GuitarEngine::setMpeZone (bool upper, int members) noexcept
{
    // The roles are noted before the sizes change, so the loop at the end can tell which channels
    // changed theirs.
    int roleBefore[numChannels]{};
    for (int channel = 1; channel <= numChannels; ++channel)
        roleBefore[channel - 1] = zoneRoleOf (channel);

    // 0 members turns the zone off. Example without string channels: after a lower zone of 10, an
    // upper zone of 7 makes 17 > 14, so the lower one shrinks to 7; channels 9 to 15 now belong to
    // the upper master and get 48 semitones, and channel 16 gets 2.
    members = clampValue (members, 0, numChannels - 1);
    auto& zone = upper ? upperZoneMembers : lowerZoneMembers;
    auto& other = upper ? lowerZoneMembers : upperZoneMembers;
    zone = members;
    // The two zones share the 14 channels between the master channels; the one set last keeps what it asked for.
    if (zone > 0 && zone + other > numChannels - 2)
        other = std::max (0, numChannels - 2 - zone);

    // A channel that joins a zone, leaves one or becomes a master starts with the bend range MPE gives it (48
    // semitones on member channels, 2 elsewhere); every other channel keeps its own.
    for (int channel = 1; channel <= numChannels; ++channel)
    {
        const int role = zoneRoleOf (channel);
        if (role != roleBefore[channel - 1])
            channelStates[channel - 1].bendRange =
                static_cast<float> (role > 0 && role != channel ? mpeMemberBendRange : standardBendRange);
    }
}

// Gives an active master its own number, a member its master's and every other channel 0, so `role
// == channel` marks a master.
int GuitarEngine::zoneRoleOf (int channel) const noexcept
{
    if ((channel == 1 && lowerZoneMembers > 0) || (channel == numChannels && upperZoneMembers > 0))
        return channel;
    return zoneMasterOf (channel);
}

// The lower zone grows up from channel 2 and the upper one down from the channel below the last:
// with 5 members each, 2 to 6 and 11 to 15. An active master is no member of its own zone and gets
// 0.
int GuitarEngine::zoneMasterOf (int channel) const noexcept
{
    if (isStringChannel (channel))
        return 0; // string channels play their strings whatever zone they lie in
    if (lowerZoneMembers > 0 && channel >= 2 && channel <= 1 + lowerZoneMembers)
        return 1;
    if (upperZoneMembers > 0 && channel < numChannels && channel >= numChannels - upperZoneMembers)
        return numChannels;
    return 0;
}

bool GuitarEngine::isStringChannel (int channel) const noexcept
{
    return stringChannelBase > 0 && channel >= stringChannelBase && channel < stringChannelBase + numStrings;
}

GuitarEngine::VoiceControls GuitarEngine::controlsFor (const StringVoice& voice) const noexcept
{
    const auto& own = channelStates[voice.channel - 1];
    VoiceControls controls;
    controls.pitchBend = own.pitchBend;
    controls.modWheel = own.modWheel;
    controls.expression = own.expression;
    controls.pressure = std::max (voice.key >= 0 ? own.aftertouch[voice.key] : 0.0f, own.pressure);
    const int master = zoneMasterOf (voice.channel);
    if (master != 0 || isStringChannel (voice.channel))
        controls.brightening = own.brightening * timbreBrighteningDepth;
    if (master != 0)
    {
        const auto& zone = channelStates[master - 1];
        // Bend ratios and expression multiply, so a master bend of 2 semitones and a note's own of
        // 1 add up to 3; mod wheel and pressure take the stronger of the two.
        controls.pitchBend *= zone.pitchBend;
        controls.modWheel = std::max (controls.modWheel, zone.modWheel);
        controls.expression *= zone.expression;
        controls.pressure = std::max (controls.pressure, zone.pressure);
    }
    return controls;
}

void GuitarEngine::handleNoteOn (int channel, int key, int velocity) noexcept
{
    // String channels are tested first, so on them the key switch notes play as ordinary notes.
    if (isStringChannel (channel))
    {
        const int offset = channel - stringChannelBase;
        const int string = stringChannelsReversed ? numStrings - 1 - offset : offset;
        int fret = key - params.openNotes[string];
        // Moves the note by octaves towards the string's range. From open note 40 without a capo,
        // key 36 (fret -4) sounds at fret 8 and key 64 (fret 24) at 12. The event keeps the
        // original key, so its note-off still matches.
        while (fret < params.capo)
            fret += 12;
        while (fret > fretLimit (string) && fret - 12 >= params.capo)
            fret -= 12;
        pickQueue.insert ({sampleClock, string, params.openNotes[string] + fret, key, channel,
                           effectiveVelocity (velocity), 0.0f, false});
        return;
    }

    if (key == keyStrumDown || key == keyStrumUp || key == keyPickChord)
    {
        engineVelocity = effectiveVelocity (velocity);
        strum (key == keyStrumUp ? -1 : 1, key == keyPickChord, -1, 1, 0);
        engineVelocity = params.velocity;
        return;
    }

    if (key == keyStop)
    {
        stopAll();
        return;
    }

    // An MPE member channel carries one note at a time, placed on a string as in Notes mode.
    if (params.midiMode == 1 && zoneMasterOf (channel) == 0)
    {
        playChordKey (channel, key, velocity);
        return;
    }

    // The string is chosen when the note falls due, together with the other notes of that sample.
    pickQueue.insert ({sampleClock, -1, key, key, channel, effectiveVelocity (velocity), 0.0f, false});
}

// Plays a chord from one key: builds its shape, decides whether it can follow the last chord
// smoothly, drops what is queued, notes the new chord as the current one, then strums it or leaves
// it to the picking grid.
void GuitarEngine::playChordKey (int channel, int key, int velocity) noexcept
{
    auto shape = chords.shapeForNote (key, params.quality, params.voicing, params.bass, stringSetup());
    // -1 means a silent string. The mask is applied before the comparison below, so that compares
    // only what would sound.
    for (int s = 0; s < numStrings; ++s)
        if (((params.chordStringMask >> s) & 1) == 0)
            shape.frets[s] = -1;

    bool framesDiffer = false;
    for (int s = 0; s < numStrings; ++s)
        framesDiffer = framesDiffer || shape.frets[s] != lastChordShape.frets[s];

    const bool smooth = params.legato && chordActive && framesDiffer;
    // Between two keys the old one may go up first and halt the picking; within 0.04 s (1920
    // samples at 48 kHz) the grid still carries on.
    const bool recentKeyUp =
        keyUpTime >= 0 && static_cast<double> (sampleClock - keyUpTime) < chordKeyRecentSeconds * sampleRate;
    const bool continueGrid = smooth && chordFromKey && params.arp && (!pickHalted || recentKeyUp);

    if (continueGrid)
    {
        const double interval = pickInterval();
        const double limit = static_cast<double> (sampleClock - 1);
        if (nextPickTime < limit)
        {
            // Whole intervals only, so the grid keeps its phase across the change.
            const double behind = std::floor ((limit - nextPickTime) / interval);
            // Jumps most of a long gap at once and leaves the last steps to the loop. With
            // interval 1000, next pick 5000 and limit 8500, `behind` is 3: the jump goes to 7000,
            // the loop to 9000, and `pickStep` rises by 4, in step with the time.
            if (behind > 1.0)
            {
                nextPickTime += (behind - 1.0) * interval;
                pickStep += static_cast<int32_t> (behind - 1.0);
            }
            while (nextPickTime < limit)
            {
                nextPickTime += interval;
                ++pickStep;
            }
        }
    }

    pickQueue.clear();
    // Runs while the last-chord fields still describe the old chord; they are overwritten just
    // below. Its result goes on to the strum, as 0 when the change is not smooth.
    const int kept = smooth ? smoothChordChange (shape, key, channel) : 0;

    chordPitchClass.store (key % 12, std::memory_order_relaxed);
    chordKey.store (key, std::memory_order_relaxed);
    heldCount[channel - 1][key] += 1;
    lastChordShape = shape;
    lastChordKey = key;
    lastChordChannel = channel;
    pickHalted = false;
    chordFromKey = true;
    chordActive = true;
    keyUpTime = -1;
    lastKeyVelocity = static_cast<float> (velocity) / 127.0f;

    engineVelocity = effectiveVelocity (velocity);
    // Without the arpeggio the chord strums at once; otherwise nothing is struck here, and a grid
    // that does not carry on starts afresh at this sample.
    if (!params.arp)
    {
        strum (params.stroke == 1 ? -1 : 1, params.stroke == 2, key, channel, kept);
    }
    else if (!continueGrid)
    {
        pickStep = 0;
        nextPickTime = static_cast<double> (sampleClock);
    }
    engineVelocity = params.velocity;
}

void GuitarEngine::handleNoteOff (int channel, int key) noexcept
{
    auto& state = channelStates[channel - 1];
    state.aftertouch[key] = 0.0f;
    const int master = zoneMasterOf (channel);
    // A note rings on under the ring setting, its channel's pedal or, for a member channel, the
    // master's pedal.
    const bool letRing = params.ring || state.sustain || (master != 0 && channelStates[master - 1].sustain);

    if (params.midiMode == 1 && master == 0)
    {
        auto& count = heldCount[channel - 1][key];
        // While another press of this key still holds it, its voices stay as they are. A note-off
        // without a counted press goes on to the steps below.
        if (count > 0)
        {
            --count;
            if (count > 0)
                return;
        }

        if (key == lastChordKey && channel == lastChordChannel)
        {
            keyUpTime = sampleClock;
            if (!letRing)
                pickHalted = true;
        }
    }

    if (!letRing)
        pickQueue.removeIf ([key, channel] (const StrumEvent& e) { return e.key == key && e.channel == channel; });

    for (int slot = 0; slot < activeRange; ++slot)
    {
        auto& voice = voices[slot];
        if (voice.sample == nullptr || voice.key != key || voice.channel != channel)
            continue;

        // Marked even when the note rings on: this is how `releaseHeld` later tells notes whose
        // key is up from those still held down.
        voice.keyReleased = true;
        voice.releaseTime = sampleClock;
        if (!letRing)
            releaseVoice (slot, params.releaseMs);
    }
}

// Run when a pedal goes up or the controllers are reset: ends the channel's notes whose keys are
// already up and leaves the held ones. With the ring setting on, nothing ends here.
void GuitarEngine::releaseHeld (int channel) noexcept
{
    if (params.ring)
        return;

    for (int slot = 0; slot < activeRange; ++slot)
    {
        auto& voice = voices[slot];
        if (voice.sample != nullptr && voice.channel == channel && voice.keyReleased)
            releaseVoice (slot, params.releaseMs);
    }

    // Only chord strings are tested with `keyHeld`: its counts are raised in `playChordKey`, so a
    // queued single note would look let go.
    pickQueue.removeIf ([this, channel] (const StrumEvent& e)
                        { return e.chordVoice && e.channel == channel && e.key >= 0 && !keyHeld (e.channel, e.key); });

    if (chordFromKey && channel == lastChordChannel && lastChordKey >= 0 && !keyHeld (channel, lastChordKey))
        pickHalted = true;
}

void GuitarEngine::playString (int string, int fret, float velocity) noexcept
{
    if (string < 0 || string >= numStrings)
        return;
    if (fret < params.capo || fret > (params.guitar == 1 ? 20 : 19))
        return;

    // Key -1 means no note-off can match this note, and channel 1 gives it that channel's
    // controllers. A velocity that is not finite becomes 0.
    pickQueue.insert ({sampleClock, string, params.openNotes[string] + fret, -1, 1,
                       clampValue (finiteOr (velocity, 0.0f), 0.0f, 1.0f), 0.0f, false});
}

int GuitarEngine::fretLimit (int string) const noexcept
{
    if (params.guitar == 1)
        return 20;
    return (string == 0 || string == 5) ? 19 : 18;
}

// Places the notes due together: a depth-first search tries the free strings for each note and
// also leaving it out, then a voice starts for each placed note. More notes placed beats any cost;
// cost only decides between equal counts.
void GuitarEngine::assignStrings (StrumEvent* events, int numEvents) noexcept
{
    numEvents = std::min (numEvents, numStrings);
    if (numEvents <= 0)
        return;

    const int anchor = std::max (0, currentChordForPicking().baseFret);

    double occupancy[numStrings]{};
    for (int s = 0; s < numStrings; ++s)
    {
        const int slot = perStringVoice[s];
        if (slot < 0 || voices[slot].sample == nullptr || voices[slot].releasing)
            occupancy[s] = 0.0;
        else if (voices[slot].key < 0 || voices[slot].keyReleased)
            occupancy[s] = ringingStringCost;
        else
            occupancy[s] = heldStringCost;
    }

    struct Search
    {
        const GuitarEngine& engine;
        const StrumEvent* events;
        int numEvents;
        int anchor;
        const double* occupancy;
        int path[numStrings]{};
        int best[numStrings]{};
        int bestPlaced = -1;
        double bestTotal = 1e12;

        void visit (int index, int placed, int takenMask, int minFret, int maxFret, double cost) noexcept
        {
            // Gives up when even placing every remaining note would fall short of the best count;
            // a tie goes on, as it may be cheaper.
            if (placed + (numEvents - index) < bestPlaced)
                return;

            if (index >= numEvents || index >= numStrings)
            {
                // 100 means no fretted note. Open strings do not count towards the span: frets 0,
                // 3 and 5 give 2, which costs 12 x 4 = 48.
                const int span = minFret == 100 ? 0 : maxFret - minFret;
                const double total = spanCost * span * span + cost;
                if (placed > bestPlaced || (placed == bestPlaced && total < bestTotal))
                {
                    bestPlaced = placed;
                    bestTotal = total;
                    std::copy (path, path + numStrings, best);
                }
                return;
            }

            const int note = events[index].note;
            for (int s = 0; s < numStrings; ++s)
            {
                if (((takenMask >> s) & 1) != 0)
                    continue;
                const int fret = note - engine.params.openNotes[s];
                if (fret < engine.params.capo || fret > engine.fretLimit (s))
                    continue;

                path[index] = s;
                // Fret 5 on a free string with the anchor at 3 adds 0.8 x 2 + 0.15 x 5 = 2.35.
                visit (index + 1, placed + 1, takenMask | (1 << s), fret > 0 ? std::min (minFret, fret) : minFret,
                       std::max (maxFret, fret),
                       cost + occupancy[s] + anchorDistanceCost * std::abs (fret - anchor) + fretHeightCost * fret);
            }

            // Leaving a note out costs nothing, but the lower count loses wherever a fuller
            // placement exists.
            path[index] = -1;
            visit (index + 1, placed, takenMask, minFret, maxFret, cost);
        }
    };

    Search search{*this, events, numEvents, anchor, occupancy};
    search.visit (0, 0, 0, 100, 0, 0.0);

    for (int i = 0; i < numEvents; ++i)
    {
        if (search.best[i] < 0)
            continue;
        auto event = events[i];
        event.string = search.best[i];
        startVoice (event);
    }
}
} // namespace corvella
