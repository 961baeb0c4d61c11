/*
 * Turns the bytes of a Standard MIDI File into one time-ordered event list with tempo and metre
 * maps, and answers position queries from those maps. load() checks the file and hands its bytes
 * to parse(), which builds the tempo segments first, since metre positions and the event times of
 * tick-per-quarter files are computed through them. All results gather in a local score that is
 * moved to the caller only at the end, so a failure leaves the caller's score as it was. The
 * queries look up the last segment that starts at or before the asked position and extrapolate
 * linearly from its start.
 */
#include "tools/render/MidiScore.h"

#include <cstring>

#include <algorithm>
#include <cmath>

namespace corvella::render
{
namespace
{
constexpr double defaultBpm = 120.0;
constexpr double minBpm = 10.0;
constexpr double maxBpm = 1000.0;

// At one instant, releases go before controllers, controllers before new notes, so a repeated
// key is not cut by its own note-off and a sustain pedal is down before the note it holds.
int orderAtSameTime (const juce::MidiMessage& m) noexcept
{
    // The argument makes a note-on with velocity 0 count as a release, so it sorts with the real
    // note-offs.
    if (m.isNoteOff (true))
        return 0;
    if (m.isNoteOn())
        return 2;
    return 1;
}

/** Parses "kalvo: id=value id=value" (also separated by commas); false for a malformed one. */
bool parseChangeText (const juce::String& text, double seconds, std::vector<ParameterChange>& out)
{
    // "kalvo: a=1,b=2" becomes the tokens "a=1" and "b=2". Spaces around the equals sign split a
    // pair into pieces, and the change is then rejected as malformed.
    auto body = text.fromFirstOccurrenceOf (":", false, false).replaceCharacter (',', ' ');
    juce::StringArray tokens;
    tokens.addTokens (body, " \t", "");
    tokens.removeEmptyStrings();
    if (tokens.isEmpty())
        return false;
    for (const auto& token : tokens)
    {
        const auto id = token.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto value = token.fromFirstOccurrenceOf ("=", false, false).trim();
        // The value's character set keeps out words such as "nan" and "inf" but allows exponents
        // such as "1e3".
        if (!token.containsChar ('=') || id.isEmpty() ||
            !id.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") || value.isEmpty() ||
            !value.containsOnly ("-+.0123456789eE"))
            return false;
        const double v = value.getDoubleValue();
        if (!std::isfinite (v))
            return false;
        // Pairs before a malformed one stay in `out`; parse() then drops the whole score, so they
        // never reach the caller.
        out.push_back ({seconds, id, v});
    }
    return true;
}

bool isChangeText (const juce::String& text)
{
    return text.trimStart().startsWithIgnoreCase ("kalvo:");
}

// A tempo change still in file ticks, before parse() works out its seconds and quarter-note
// position.
struct TickTempo
{
    double tick = 0.0;
    double bpm = defaultBpm;
};
/** The format number in the file's header chunk (also inside a RIFF wrapper); -1 without one. */
int formatOf (const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*> (data);
    // The chunk id takes 4 bytes and the length 4 more, so the format is the big-endian pair at
    // offsets 8 and 9: bytes 00 02 give 2. The bound of 10 keeps both inside the data.
    for (size_t at = 0; at + 10 <= size && at < 64; ++at)
        if (std::memcmp (bytes + at, "MThd", 4) == 0)
            return (bytes[at + 8] << 8) | bytes[at + 9];
    return -1;
}
} // namespace

juce::Result MidiScore::load (const juce::File& file, double forcedTempo, MidiScore& out)
{
    const auto& name = file.getFullPathName();
    if (!file.existsAsFile())
        return juce::Result::fail ("MIDI file not found: " + name);
    // Checked before reading, so an oversized file is not loaded into memory; parse() repeats the
    // limit for callers that bring their own bytes.
    if (file.getSize() > maxFileBytes)
        return juce::Result::fail ("MIDI file too large (over 16 MB): " + name);

    juce::MemoryBlock bytes;
    if (!file.loadFileAsData (bytes))
        return juce::Result::fail ("Cannot read the MIDI file: " + name);
    return parse (bytes.getData(), bytes.getSize(), name, forcedTempo, out);
}

juce::Result MidiScore::parse (const void* data, size_t size, const juce::String& name, double forcedTempo,
                               MidiScore& out)
{
    const auto unreadable = juce::Result::fail ("Not a readable Standard MIDI File: " + name);
    // 14 bytes is the length of a complete header chunk: id, length and three 16-bit fields.
    if (data == nullptr || size < 14 || size > (size_t)maxFileBytes)
        return unreadable;

    juce::MemoryInputStream stream (data, size, false);
    juce::MidiFile file;
    // The second argument has JUCE pair note-ons with note-offs, adding a note-off where a key is
    // struck again before its release. Timestamps stay in ticks.
    if (!file.readFrom (stream, true))
        return unreadable;

    // A type-2 file is a set of independent patterns, one per track, not one piece to be played at once.
    if (formatOf (data, size) == 2)
        return juce::Result::fail ("A type-2 MIDI file holds independent patterns, not one piece; export the "
                                   "pattern to render as a type-0 or type-1 file: " +
                                   name);

    const auto timeFormat = (int)file.getTimeFormat();
    // A positive format is ticks per quarter note and a negative one is time code; zero would end
    // up as a divisor below.
    if (timeFormat == 0)
        return unreadable;

    const bool metrical = timeFormat > 0;
    double ticksPerSecond = 0.0; // time-code files only
    if (!metrical)
    {
        // The high byte is the negated frame rate and the low byte the ticks per frame. For -6360
        // (0xE728) that is 25 frames of 40 ticks, or 1000 ticks per second.
        const int fps = -(timeFormat >> 8);
        const int ticksPerFrame = timeFormat & 0xff;
        const double framesPerSecond = fps == 29 ? 29.97 : (double)fps;
        if (framesPerSecond <= 0.0 || ticksPerFrame <= 0)
            return unreadable;
        ticksPerSecond = framesPerSecond * ticksPerFrame;
    }
    const double ticksPerQuarter = metrical ? (double)timeFormat : 0.0;

    juce::MidiMessageSequence tempoEvents, meterEvents;
    // JUCE collects these from all tracks in time order, which the comparisons with the last entry
    // below depend on.
    file.findAllTempoEvents (tempoEvents);
    file.findAllTimeSigEvents (meterEvents);

    MidiScore score;
    score.tempi.clear();

    // Tempo map as (tick, bpm) change points, the first at tick 0.
    std::vector<TickTempo> changes{TickTempo{0.0, forcedTempo > 0.0 ? forcedTempo : defaultBpm}};
    // With a positive forced tempo the single change at tick 0 covers the whole piece.
    if (forcedTempo <= 0.0)
    {
        for (auto* ev : tempoEvents)
        {
            const double secondsPerQuarter = ev->message.getTempoSecondsPerQuarterNote();
            // Written as a negation so that NaN is skipped along with zero and negative lengths.
            if (!(secondsPerQuarter > 0.0))
                continue;
            const double bpm = std::clamp (60.0 / secondsPerQuarter, minBpm, maxBpm);
            const double tick = std::max (0.0, ev->message.getTimeStamp());
            // Keeps the ticks strictly increasing, so no segment has zero length. An event at tick
            // 0 overwrites the default tempo; if the first one comes at tick 960, the default
            // holds until there.
            if (tick <= changes.back().tick)
                changes.back().bpm = bpm; // a later event at the same tick wins
            else
                changes.push_back ({tick, bpm});
        }
    }

    // tickToSeconds and tickToPpq for this file; the tempo segments are built alongside.
    if (metrical)
    {
        double seconds = 0.0;
        for (size_t i = 0; i < changes.size(); ++i)
        {
            // The stretch up to a change runs at the previous tempo. With 480 ticks per quarter
            // and 120 BPM up to tick 960, that is 2 quarters or 1 second, so a change to 60 BPM
            // there becomes the segment {1.0, 2.0, 60}.
            if (i > 0)
                seconds += (changes[i].tick - changes[i - 1].tick) / ticksPerQuarter * 60.0 / changes[i - 1].bpm;
            score.tempi.push_back ({seconds, changes[i].tick / ticksPerQuarter, changes[i].bpm});
        }
    }
    else
    {
        double ppq = 0.0;
        for (size_t i = 0; i < changes.size(); ++i)
        {
            const double seconds = changes[i].tick / ticksPerSecond;
            // In time-code files ticks fix the seconds and tempo moves only the musical position:
            // 2 seconds at 120 BPM add 4 quarters. back() is still the previous segment here.
            if (i > 0)
                ppq += (seconds - score.tempi.back().seconds) * changes[i - 1].bpm / 60.0;
            score.tempi.push_back ({seconds, ppq, changes[i].bpm});
        }
    }

    // Usable only once score.tempi is filled. Continuing the 480-tick example, tick 1440 is
    // quarter 3, one quarter into the 60 BPM segment, so it falls at 2 seconds.
    auto tickToSeconds = [&] (double tick)
    {
        tick = std::max (0.0, tick);
        if (!metrical)
            return tick / ticksPerSecond;
        const double ppq = tick / ticksPerQuarter;
        return score.secondsAtPpq (ppq);
    };

    // Metre: each time signature starts a bar at its own position.
    score.meters.clear();
    // The default 4/4 from time 0 keeps the list non-empty, as the lookups need.
    score.meters.push_back ({});
    for (auto* ev : meterEvents)
    {
        int numerator = 4, denominator = 4;
        ev->message.getTimeSignatureInfo (numerator, denominator);
        // The limits keep a bar between 0.0625 and 256 quarters, so later divisions and loops have
        // a positive bar length.
        numerator = std::clamp (numerator, 1, 64);
        denominator = std::clamp (denominator, 1, 64);
        const double seconds = tickToSeconds (ev->message.getTimeStamp());
        const double ppq = score.ppqAt (seconds);
        // A signature at the same position replaces the last one but keeps its start, so one at
        // time 0 overrides the default and positions stay strictly increasing.
        if (ppq <= score.meters.back().ppq + 1.0e-9)
            score.meters.back() = {score.meters.back().seconds, score.meters.back().ppq, numerator, denominator};
        else
            score.meters.push_back ({seconds, ppq, numerator, denominator});
    }

    // An event with its tie-breakers: the rank from orderAtSameTime(), then its place in
    // track-by-track reading order.
    struct Indexed
    {
        ScoreEvent event;
        int order = 0;
        size_t index = 0;
    };
    std::vector<Indexed> merged;
    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        const auto* track = file.getTrack (t);
        for (auto* ev : *track)
        {
            const auto& m = ev->message;
            // Must come before the marker check: markers are text events too, and one that starts
            // with "kalvo:" is a parameter change, not a section name.
            if (m.isTextMetaEvent() && isChangeText (m.getTextFromTextMetaEvent()))
            {
                const double seconds = tickToSeconds (m.getTimeStamp());
                if (!parseChangeText (m.getTextFromTextMetaEvent(), seconds, score.changes))
                    return juce::Result::fail ("Malformed parameter change \"" +
                                               m.getTextFromTextMetaEvent().substring (0, 80) + "\" at " +
                                               juce::String (seconds, 2) + " s in " + name);
                continue;
            }
            if (m.isMetaEvent() && (m.getMetaEventType() == 6 || m.getMetaEventType() == 7))
            {
                score.markers.push_back (
                    {tickToSeconds (m.getTimeStamp()), m.getTextFromTextMetaEvent().substring (0, 80)});
                continue;
            }
            if (m.isMetaEvent() || m.isSysEx() || m.getRawDataSize() > 3 || m.getRawDataSize() < 1)
                continue;
            // Channel messages have status bytes 0x80 to 0xEF. The size test above guarantees that
            // there is a byte to read.
            if (m.getRawData()[0] < 0x80 || m.getRawData()[0] >= 0xf0)
                continue; // only channel messages reach the instrument
            const double seconds = tickToSeconds (m.getTimeStamp());
            merged.push_back ({{seconds, m}, orderAtSameTime (m), merged.size()});
            if (m.isNoteOn())
                ++score.noteCount;
        }
    }

    // This also guarantees that `merged` is not empty, which the back() call below needs.
    if (score.noteCount == 0)
        return juce::Result::fail ("The MIDI file has no notes: " + name);

    // Events at the same tick get identical seconds from the same arithmetic, so exact comparison
    // finds the ties, also across tracks.
    std::stable_sort (merged.begin(), merged.end(),
                      [] (const Indexed& a, const Indexed& b)
                      {
                          if (a.event.seconds != b.event.seconds)
                              return a.event.seconds < b.event.seconds;
                          if (a.order != b.order)
                              return a.order < b.order;
                          return a.index < b.index;
                      });

    std::stable_sort (score.changes.begin(), score.changes.end(),
                      [] (const ParameterChange& a, const ParameterChange& b) { return a.seconds < b.seconds; });

    std::stable_sort (score.markers.begin(), score.markers.end(),
                      [] (const ScoreMarker& a, const ScoreMarker& b) { return a.seconds < b.seconds; });

    score.events.reserve (merged.size());
    for (auto& m : merged)
    {
        // The message's own timestamp, in ticks until now, is made to agree with the event's
        // seconds.
        m.event.message.setTimeStamp (m.event.seconds);
        score.events.push_back (std::move (m.event));
    }
    // Markers and parameter changes after the last channel message do not lengthen the piece.
    score.endSeconds = score.events.back().seconds;

    // Exactly maxSeconds is accepted. The finite test is needed because NaN would pass the
    // comparison.
    if (!std::isfinite (score.endSeconds) || score.endSeconds > maxSeconds)
        return juce::Result::fail ("The MIDI file is longer than 20 minutes: " + name);

    out = std::move (score);
    return juce::Result::ok();
}

// upper_bound finds the first segment starting after the time, and the one before it is in force.
// A time exactly on a change belongs to the new segment, and a time before the first gets the
// first.
const MidiScore::TempoSegment& MidiScore::tempoSegmentAt (double seconds) const noexcept
{
    auto it = std::upper_bound (tempi.begin(), tempi.end(), seconds,
                                [] (double s, const TempoSegment& seg) { return s < seg.seconds; });
    return it == tempi.begin() ? tempi.front() : *(it - 1);
}

const MidiScore::MeterSegment& MidiScore::meterSegmentAt (double seconds) const noexcept
{
    auto it = std::upper_bound (meters.begin(), meters.end(), seconds,
                                [] (double s, const MeterSegment& seg) { return s < seg.seconds; });
    return it == meters.begin() ? meters.front() : *(it - 1);
}

// The inverse of ppqAt(). parse() calls it while the score is still being built, so it may use
// nothing but `tempi`.
double MidiScore::secondsAtPpq (double ppq) const noexcept
{
    auto it = std::upper_bound (tempi.begin(), tempi.end(), ppq,
                                [] (double p, const TempoSegment& seg) { return p < seg.ppq; });
    const auto& seg = it == tempi.begin() ? tempi.front() : *(it - 1);
    return seg.seconds + (ppq - seg.ppq) * 60.0 / seg.bpm;
}

// A 6/8 bar is 6 * 4 / 8 = 3 quarters, a 7/8 bar 3.5.
double MidiScore::quartersPerBar (const MeterSegment& m) noexcept
{
    return m.numerator * 4.0 / m.denominator;
}

double MidiScore::tempoAt (double seconds) const noexcept
{
    return tempoSegmentAt (seconds).bpm;
}

double MidiScore::ppqAt (double seconds) const noexcept
{
    const auto& seg = tempoSegmentAt (seconds);
    return seg.ppq + (seconds - seg.seconds) * seg.bpm / 60.0;
}

std::pair<int, int> MidiScore::timeSignatureAt (double seconds) const noexcept
{
    const auto& m = meterSegmentAt (seconds);
    return {m.numerator, m.denominator};
}

// Bars are counted from the start of the metre segment: with 6/8 starting at quarter 8, position
// 12.5 is 1.5 bars in, so the bar began at 11. The small addition keeps a position rounded just
// below a bar line from falling into the previous bar.
double MidiScore::barStartPpqAt (double seconds) const noexcept
{
    const auto& m = meterSegmentAt (seconds);
    const double bar = quartersPerBar (m);
    const double ppq = ppqAt (seconds);
    return m.ppq + std::floor ((ppq - m.ppq) / bar + 1.0e-9) * bar;
}

std::vector<double> MidiScore::barStarts (double untilSeconds) const
{
    std::vector<double> starts;
    const double untilPpq = ppqAt (untilSeconds);
    for (size_t i = 0; i < meters.size(); ++i)
    {
        // A signature change cuts the running bar short: with 4/4 from 0 and a change at quarter
        // 6, bars start at 0, 4 and 6.
        const double endPpq = i + 1 < meters.size() ? std::min (meters[i + 1].ppq, untilPpq) : untilPpq;
        const double bar = quartersPerBar (meters[i]);
        // The tolerance stops rounding in the repeated addition from listing a bar line twice at a
        // metre change. The cap counts bars over all segments.
        for (double ppq = meters[i].ppq; ppq < endPpq - 1.0e-9 && starts.size() < 100000; ppq += bar)
            starts.push_back (secondsAtPpq (ppq));
    }
    return starts;
}

} // namespace corvella::render
