#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace corvella::render
{

/** One short MIDI message of the piece at its time from the start, in seconds. */
struct ScoreEvent
{
    double seconds = 0.0;
    juce::MidiMessage message;
};

/** A parameter change written into the piece: a text or marker event "kalvo: id=value ...",
    value in the parameter's own units (a choice or switch as its index). */
struct ParameterChange
{
    double seconds = 0.0;
    juce::String id;
    double value = 0.0;
};

/** A marker or cue point of the piece (section names), for the picture. */
struct ScoreMarker
{
    double seconds = 0.0;
    juce::String text;
};

/** A Standard MIDI File flattened to one time-ordered list, with its tempo map and metre.

    Every track is merged; meta and system-exclusive events are kept only as tempo and
    time-signature information. Times follow the file's tempo map, or a fixed tempo when one
    is forced, so the host tempo the instrument sees always matches the timing of the notes.
    Message thread only; a plain value once loaded. */
class MidiScore
{
public:
    /** Largest MIDI file accepted, in bytes; real pieces are a few kilobytes. */
    static constexpr juce::int64 maxFileBytes = 16 * 1024 * 1024;
    /** Longest piece accepted, in seconds (20 minutes). */
    static constexpr double maxSeconds = 20.0 * 60.0;

    /** Reads a Standard MIDI File. forcedTempo > 0 replaces the file's tempo map with that
        constant tempo in BPM. Fails with a one-line message for a missing, damaged, huge,
        overlong or note-less file; `out` is only written on success. */
    static juce::Result load (const juce::File& file, double forcedTempo, MidiScore& out);

    /** Parses MIDI file bytes already in memory; `name` is used in messages. */
    static juce::Result parse (const void* data, size_t size, const juce::String& name, double forcedTempo,
                               MidiScore& out);

    const std::vector<ScoreEvent>& getEvents() const noexcept { return events; }
    /** Time of the last event of any kind (note-offs included), in seconds. */
    double getEndSeconds() const noexcept { return endSeconds; }
    /** Parameter changes in time order (stable for equal times). */
    const std::vector<ParameterChange>& getParameterChanges() const noexcept { return changes; }
    /** Markers and cue points in time order. */
    const std::vector<ScoreMarker>& getMarkers() const noexcept { return markers; }
    /** Number of note-ons with a velocity above 0. */
    int getNoteCount() const noexcept { return noteCount; }

    /** Tempo in BPM in force at a time. */
    double tempoAt (double seconds) const noexcept;
    /** Musical position in quarter notes at a time. */
    double ppqAt (double seconds) const noexcept;
    /** Time signature in force at a time, as numerator and denominator. */
    std::pair<int, int> timeSignatureAt (double seconds) const noexcept;
    /** Quarter-note position of the start of the bar that contains a time. */
    double barStartPpqAt (double seconds) const noexcept;
    /** Start times in seconds of every bar that begins before `untilSeconds`. */
    std::vector<double> barStarts (double untilSeconds) const;

private:
    struct TempoSegment
    {
        double seconds = 0.0; // where the segment starts
        double ppq = 0.0;
        double bpm = 120.0;
    };

    struct MeterSegment
    {
        double seconds = 0.0;
        double ppq = 0.0; // always a bar start
        int numerator = 4;
        int denominator = 4;
    };

    const TempoSegment& tempoSegmentAt (double seconds) const noexcept;
    const MeterSegment& meterSegmentAt (double seconds) const noexcept;
    double secondsAtPpq (double ppq) const noexcept;
    static double quartersPerBar (const MeterSegment& m) noexcept;

    std::vector<ScoreEvent> events;
    std::vector<ParameterChange> changes;
    std::vector<ScoreMarker> markers;
    std::vector<TempoSegment> tempi = std::vector<TempoSegment> (1);
    std::vector<MeterSegment> meters = std::vector<MeterSegment> (1);
    double endSeconds = 0.0;
    int noteCount = 0;
};

} // namespace corvella::render
