/*
 * Works out the chord root to display and builds the note speller from that same root, so both
 * rest on one choice.
 */
#include "ui/ShownChord.h"

#include "params/ParameterTable.h"

#include "plugin/CorvellaProcessor.h"

namespace corvella
{
int shownChordRoot (const CorvellaProcessor& processor)
{
    // Zero is a valid pitch class, so only a negative value falls back to the parameter.
    const auto pitchClass = processor.getCurrentChordPitchClass();
    return pitchClass >= 0 ? pitchClass : static_cast<int> (processor.getParameterValue (params::id (params::root)));
}

NoteSpeller shownChordSpeller (const CorvellaProcessor& processor)
{
    return NoteSpeller::forChord (processor.getChordLibrary(), shownChordRoot (processor),
                                  static_cast<int> (processor.getParameterValue (params::id (params::quality))));
}
} // namespace corvella
