#pragma once

#include "harmony/ChordLibrary.h"
#include "harmony/NoteSpeller.h"

namespace corvella
{
/**
    What a player reads off a chord shape before trying it: where on the neck it sits, which string carries the
    root (or which note is in the bass), its notes from low to high and its tab.
*/
struct VoicingDescription
{
    /** Grouping key of the position: 0 for open position, else the lowest fretted fret. */
    int positionFret = 0;
    juce::String position;  // "Open" or "Fret 5"
    juce::String stringSet; // "root on 5th", "root on 6th", or "A# in bass" for an inversion
    juce::String notes;     // "C E G C E", lowest sounding note first
    juce::String tab; // "x32010", low E first; with a fret above 9 the frets are joined by '-': "x-10-12-12-12-10"

    /** The voicing list's entry: position and tab ("Open  x32010"). */
    juce::String entryText() const;
    /** The rest of the description, shown beside the entry in the open list ("root on 5th / C E G C E"). */
    juce::String detailText() const;
    /** The heading of the entry's position group ("Open position", "Fret 5"). */
    juce::String groupHeading() const;

    /** Describes a shape of the chord with this root under a capo (open strings sound at the capo fret). A shape
        counts as open position when a string sounds at the capo and no fret lies more than four above it. */
    static VoicingDescription describe (const ChordShape& shape, int root, const NoteSpeller& speller, int capo);
};
} // namespace corvella
