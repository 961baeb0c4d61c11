/*
 * Checks the text that VoicingDescription derives from a chord shape: position, bass or root
 * string, note names and tab. A table runs describe over shapes chosen for their edge cases, and a
 * second test checks the combined entry, detail and heading texts and the order of positions.
 * Shapes are written from the 6th string to the 1st, with -1 for a muted string.
 */
#include "ui/VoicingDescription.h"

#include <gtest/gtest.h>

namespace corvella
{
namespace
{
// Strings not listed keep ChordShape's defaults, so an empty list gives the untouched shape. The
// list must not be longer than the frets array, as the index is not checked.
ChordShape shapeOf (std::initializer_list<int> frets)
{
    ChordShape shape;
    int s = 0;
    for (auto f : frets)
        shape.frets[s++] = f;
    return shape;
}

// Intervals are semitones above root, where C is 0. Frets count from the nut even with a capo, so
// with capo 2 a string at fret 2 is effectively open.
struct Case
{
    const char* name;
    int root;
    std::vector<int> intervals;
    ChordShape shape;
    int capo;
    const char* position;
    const char* stringSet;
    const char* notes;
    const char* tab;
};

TEST (UiVoicingDescription, NamesPositionStringSetNotesAndTab)
{
    const std::vector<int> major{0, 4, 7}, seventh{0, 4, 7, 10};
    // Tab digits run together until a fret needs two of them: 2 4 4 3 2 2 gives "244322", but 8 10
    // 10 9 8 8 is joined with dashes. Open strings alone do not make a shape "Open": 0 7 6 4 5 0
    // is named after its lowest fretted note, fret 4.
    for (const auto& c : {
             Case{"open C", 0, major, shapeOf ({-1, 3, 2, 0, 1, 0}), 0, "Open", "root on 5th", "C E G C E", "x32010"},
             Case{"C barre at 8", 0, major, shapeOf ({8, 10, 10, 9, 8, 8}), 0, "Fret 8", "root on 6th", "C G C E G C",
                  "8-10-10-9-8-8"},
             Case{"C over E", 0, major, shapeOf ({0, 3, 2, 0, 1, 0}), 0, "Open", "E in bass", "E C E G C E", "032010"},
             Case{"F# barre", 6, major, shapeOf ({2, 4, 4, 3, 2, 2}), 0, "Fret 2", "root on 6th", "F# C# F# A# C# F#",
                  "244322"},
             Case{"F# over A#", 6, major, shapeOf ({-1, 1, -1, -1, -1, -1}), 0, "Fret 1", "A# in bass", "A#", "x1xxxx"},
             Case{"D7 on the 4th string", 2, seventh, shapeOf ({-1, -1, 0, 2, 1, 2}), 0, "Open", "root on 4th",
                  "D A C F#", "xx0212"},
             Case{"C shape under capo 2", 2, major, shapeOf ({-1, 5, 4, 2, 3, 2}), 2, "Open", "root on 5th",
                  "D F# A D F#", "x54232"},
             Case{"open strings with a high fret", 4, major, shapeOf ({0, 7, 6, 4, 5, 0}), 0, "Fret 4", "root on 6th",
                  "E E G# B E E", "076450"},
             Case{"nothing sounds", 0, major, shapeOf ({}), 0, "No shape", "", "", "xxxxxx"},
         })
    {
        SCOPED_TRACE (c.name);
        const auto d = VoicingDescription::describe (c.shape, c.root, NoteSpeller (c.root, c.intervals), c.capo);
        EXPECT_EQ (d.position, c.position);
        EXPECT_EQ (d.stringSet, c.stringSet);
        EXPECT_EQ (d.notes, c.notes);
        EXPECT_EQ (d.tab, c.tab);
    }
}

TEST (UiVoicingDescription, EntriesGroupByPosition)
{
    const NoteSpeller speller (0, {0, 4, 7});
    const auto open = VoicingDescription::describe (shapeOf ({-1, 3, 2, 0, 1, 0}), 0, speller, 0);
    const auto barre = VoicingDescription::describe (shapeOf ({-1, 3, 5, 5, 5, 3}), 0, speller, 0);
    EXPECT_EQ (open.entryText(), "Open  x32010");
    EXPECT_EQ (open.detailText(), "root on 5th  /  C E G C E");
    EXPECT_EQ (open.groupHeading(), "Open position");
    EXPECT_EQ (barre.groupHeading(), "Fret 3");
    // The open shape must order ahead of the barre, whose lowest fret is 3.
    EXPECT_LT (open.positionFret, barre.positionFret);
}
} // namespace
} // namespace corvella
