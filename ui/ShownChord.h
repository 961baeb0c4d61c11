#pragma once

#include "harmony/NoteSpeller.h"

namespace corvella
{
class CorvellaProcessor;

/** The root the interface shows: the last MIDI chord key's pitch class while one is shown, else the root
    parameter. Message thread. */
int shownChordRoot (const CorvellaProcessor& processor);

/** The speller of the chord on screen (shown root and the quality parameter): the header, the chord card and the
    fretboard all name notes with it, so one note never has two names at once. Message thread. */
NoteSpeller shownChordSpeller (const CorvellaProcessor& processor);
} // namespace corvella
