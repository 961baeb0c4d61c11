#pragma once

#include "harmony/ChordLibrary.h"
#include "harmony/HarmonyTarget.h"

#include <array>
#include <vector>

namespace corvella
{
/** A named open-string tuning, MIDI notes low E first. */
struct Tuning
{
    juce::String name;
    std::array<int, 6> notes{40, 45, 50, 55, 59, 64};
};

/** What became of a tuning save, with the text the tuning page shows. */
struct TuningSaveResult
{
    enum class Outcome
    {
        stored,
        invalidName,     // empty after trimming, or a factory name
        notesOutOfRange, // a string more than 12 semitones from standard
        listFull,        // the file would pass the size the reader accepts
        diskFull,
        readOnlyFolder,
        folderUnavailable, // the folder cannot be created or is no folder
        writeFailed
    };

    Outcome outcome = Outcome::writeFailed;
    /** Empty for a plain successful save; otherwise what the user should be told (also after a successful
        save that kept an earlier unreadable file aside). */
    juce::String message;
    /** Where an earlier file that could not be read in full was moved, or juce::File(). */
    juce::File keptAside;

    bool stored() const noexcept { return outcome == Outcome::stored; }
};

/**
    The named tunings the tuning box offers: the nine factory tunings, always first and in a fixed
    order, then the user's own tunings from "tunings.json" in file order.

    Message thread only (the processor builds it in its constructor, before any editor exists).
*/
class TuningList
{
public:
    static constexpr int numFactoryTunings = 9;
    /** Longest user tuning name, in characters after trimming. */
    static constexpr int maxNameLength = 48;
    /** How far a string may be retuned from its standard note, in semitones either way. */
    static constexpr int maxRetune = 12;
    /** A tunings file larger than this is not read: a hundred tunings take about 10 KB. */
    static constexpr juce::int64 maxFileBytes = 1024 * 1024;
    /** Deeper bracket nesting than this is no tunings file (an array of objects needs 3 levels). */
    static constexpr int maxNesting = 16;
    /** Text shown when the current notes match no entry. */
    static constexpr const char* customTuningName = "Custom tuning";

    /** Reads the user tunings from the given file, or from the default location when the file is
        juce::File(). A missing or unreadable file gives just the factory tunings. */
    explicit TuningList (const juce::File& file = {});

    /** "Kalvo Audio/Kalvo Corvella/tunings.json" under the user's application-data folder. */
    static juce::File defaultFile();

    const juce::File& getFile() const noexcept { return file; }

    /** Number of entries, factory ones included. */
    int size() const noexcept { return static_cast<int> (tunings.size()); }
    /** Entry by list position; nullptr outside the list. */
    const Tuning* get (int index) const noexcept;
    /** Name of an entry, empty outside the list. */
    juce::String getName (int index) const;

    /** Stores the setup's six notes (not the capo) under the name as a user tuning and rewrites the
        file. The name is trimmed and cut to 48 characters; an empty name, a factory name in any
        letter case, a note more than 12 semitones from standard, a list too large for the file, or a
        folder or write failure refuses, leaving the list and the file exactly as they were. An
        existing user tuning of exactly that name gets the new notes; otherwise the tuning is
        appended. A file that was refused at loading, or had entries skipped, is first moved aside
        under a dated name (reported in the result), so no tuning the user had is overwritten. */
    TuningSaveResult saveTuning (const juce::String& name, const StringSetup& setup);
    /** saveTuning, true when stored. */
    bool saveUserTuning (const juce::String& name, const StringSetup& setup);

    /** True when the file existed but was refused at loading or some of its entries were skipped. */
    bool fileNeedsKeepingAside() const noexcept { return keepAside; }

    /** The bytes the writer produces for the user tunings of a list (factory entries are never
        written): one tuning per line between the brackets, CR LF line endings. */
    static juce::String formatUserTunings (const std::vector<Tuning>& userTunings);

    /** A hidden temporary file that an interrupted save of this list left beside the file. */
    bool isLeftoverOfSave (const juce::File& candidate) const;

    /** First entry whose six notes equal the setup's (the capo plays no part), or -1. */
    int findMatch (const StringSetup& setup) const noexcept;
    /** Name of the matching entry, or "Custom tuning". */
    juce::String matchName (const StringSetup& setup) const;

    /** True when every note lies within 12 semitones of its string's standard note. */
    static bool notesInRange (const std::array<int, 6>& notes) noexcept;

private:
    void load();
    TuningSaveResult write (const std::vector<Tuning>& list);
    void removeLeftovers() const;

    juce::File file;
    std::vector<Tuning> tunings;
    bool keepAside = false;
};

/** Sets the six tuning parameters (tuneLowE ... tuneHighE, in that order) to entry `index` of the
    list, each as a complete gesture; the capo stays. An index outside the list is ignored. */
void applyTuningPreset (const TuningList& list, int index, HarmonyTarget& target);
} // namespace corvella
