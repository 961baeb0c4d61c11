#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvella
{
/** The open-string notes the embedded chord shapes are written for: E2 A2 D3 G3 B3 E4. */
inline constexpr int32_t referenceTuning[6]{40, 45, 50, 55, 59, 64};

/** One six-string chord grip. Plain data, copied by value, safe on the audio thread. */
struct ChordShape
{
    int32_t frets[6]{-1, -1, -1, -1, -1, -1};  // per string, low E first; -1 = muted
    int32_t tuning[6]{40, 45, 50, 55, 59, 64}; // the open-string notes the frets are expressed in
    int32_t baseFret = 0;       // lowest fret above the capo among the sounding strings, else the capo fret
    int32_t bassPitchClass = 0; // 0...11, pitch class of the lowest sounding note

    /** Number of strings that sound (fret >= 0). */
    int soundingStrings() const noexcept;
    /** True when at least one string sounds; the no-shape value has none. */
    bool hasSound() const noexcept { return soundingStrings() > 0; }
    /** Sounding MIDI note of a string, or -1 when it is muted or the index is out of range. */
    int noteOf (int string) const noexcept;

    /** The no-shape value: every string muted, baseFret 0, bass 0, the given open notes. */
    static ChordShape none (const int32_t (&openNotes)[6]) noexcept;

    bool operator== (const ChordShape& other) const noexcept;
    bool operator!= (const ChordShape& other) const noexcept { return !(*this == other); }
};

/** The guitar's open-string tuning and capo, read from tuneLowE...tuneHighE and capo. */
struct StringSetup
{
    int32_t tuning[6]{40, 45, 50, 55, 59, 64}; // open-string MIDI notes, low E first
    int32_t capo = 0;                          // fret, 0 = no capo

    /** Standard tuning without a capo: stored shapes are used exactly as written. */
    bool isStandard() const noexcept;
};

/** One chord quality of the library with its shape lists per root (C first). */
struct ChordQuality
{
    juce::String name;   // "Minor seventh"
    juce::String suffix; // "m7"; empty for major
    juce::String group;  // "Triads", "Sevenths", "Sixths & added tones", "Extensions", "Altered"
    std::vector<int> intervals;
    std::array<std::vector<ChordShape>, 12> roots;
};

/**
    The embedded table of hand-playable chord shapes: 48 qualities in all 12 roots, written for
    standard tuning without a capo and re-expressed at run time for the current tuning and capo.

    Immutable after construction. Every const method may be called from any thread without locks;
    the shape queries (playableShapeCount, selectShape, shapeForNote, fitShape) never allocate and
    are safe on the audio thread. The name functions allocate text and belong on the message thread.
*/
class ChordLibrary
{
public:
    static constexpr int maxOuterFret = 19; // low and high E strings
    static constexpr int maxInnerFret = 18; // the four inner strings
    static constexpr int maxStretch = 3;    // highest minus lowest fretted fret above the capo

    /** Reads the embedded chords.json. An unreadable resource leaves the library empty. Message thread. */
    ChordLibrary();
    /** Reads the given chords.json text with the same failure rules (tests and tools). */
    explicit ChordLibrary (const juce::String& jsonText);

    /** The embedded library, read once per process on first use and shared read-only by every instance and the
        parameter layout from then on. The first call parses (message thread); any thread afterwards. */
    static const ChordLibrary& shared();

    /** Number of qualities (48 with the shipped data, 0 when the data could not be read). */
    int getNumQualities() const noexcept { return static_cast<int> (qualities.size()); }
    /** Quality by index in library order; nullptr when the index is out of range. */
    const ChordQuality* getQuality (int quality) const noexcept;
    /** Long name / suffix / group / intervals of a quality; empty when the index is out of range. */
    juce::String qualityName (int quality) const;
    juce::String qualitySuffix (int quality) const;
    juce::String qualityGroup (int quality) const;
    std::vector<int> qualityIntervals (int quality) const;
    /** The long names in library order: the choices of the quality parameter. */
    juce::StringArray qualityNames() const;
    /** Total number of shapes read. */
    int getTotalShapeCount() const noexcept { return totalShapes; }

    /** The shapes of one root (0...11) and quality as stored, in voicing order; empty when out of range. */
    const std::vector<ChordShape>& storedShapes (int root, int quality) const noexcept;

    /** Shapes of that root and quality that pass the bass filter (-1 any, else pitch class) and
        are playable under the setup. Root and quality are clamped. Audio-thread safe. */
    int playableShapeCount (int root, int quality, int bassFilter, const StringSetup& setup) const noexcept;

    /** The playable shape number voicing (any integer, wrapped; -1 is the last) of that root and
        quality, fitted to the setup; the no-shape value when none is playable. Audio-thread safe. */
    ChordShape selectShape (int root, int quality, int voicing, int bassFilter,
                            const StringSetup& setup) const noexcept;

    /** The shape selectShape picks for note mod 12, moved to the octave of note (C3...B3 plays
        shapes as written); else the playable shape nearest that register; else the no-shape
        value. Audio-thread safe. */
    ChordShape shapeForNote (int note, int quality, int voicing, int bassFilter,
                             const StringSetup& setup) const noexcept;

    /** The shape re-expressed under the setup with every pitch raised by shift semitones, or
        nothing when a hand cannot play it there (below the capo, beyond fret 19/18, stretch > 3). */
    static std::optional<ChordShape> fitShape (const ChordShape& shape, const StringSetup& setup, int shift) noexcept;

    /** Display text such as "C", "F#m7", "D/F#" or "F#/A#" (the slash bass, spelled as a tone of the chord, only
        when shape is given, sounds and its bass differs from root). Message thread. */
    juce::String chordName (int root, int quality, const ChordShape* shape = nullptr) const;

    /** Pitch-class name of note mod 12 ("C", "C#", "D", "Eb", ...); negative notes wrap. */
    static juce::String noteName (int note);
    /** noteName followed by the octave note / 12 - 1: 60 gives "C4", 40 gives "E2". */
    static juce::String noteNameWithOctave (int note);
    /** The fixed pitch-class spelling as a static C string; never allocates. */
    static const char* pitchClassName (int note) noexcept;

private:
    void read (const juce::String& jsonText);
    static ChordShape fitted (const ChordShape& stored, const StringSetup& setup, bool standard) noexcept;

    std::vector<ChordQuality> qualities;
    int totalShapes = 0;
};
} // namespace corvella
