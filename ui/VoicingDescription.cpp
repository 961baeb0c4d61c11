/*
 * Turns a chord shape into display text. One pass over the six strings gathers the sounding notes,
 * the bass string and the range of frets above the capo; position, bass wording and note names are
 * derived from these, and the text helpers join the finished fields.
 */
#include "ui/VoicingDescription.h"

#include <algorithm>
#include <vector>

namespace corvella
{
namespace
{
const char* ordinal (int stringNumber)
{
    static const char* names[]{"1st", "2nd", "3rd", "4th", "5th", "6th"};
    return names[juce::jlimit (0, 5, stringNumber - 1)];
}
} // namespace

VoicingDescription VoicingDescription::describe (const ChordShape& shape, int root, const NoteSpeller& speller,
                                                 int capo)
{
    VoicingDescription d;

    bool anyOpen = false, wide = false;
    int lowestFret = -1, highestFret = -1;
    std::vector<int> notes;
    int lowestString = -1;
    for (int s = 0; s < 6; ++s)
    {
        const auto fret = shape.frets[s];
        if (fret < 0)
            continue;
        notes.push_back (fret + shape.tuning[s]);
        // The bass is found by pitch, not string order, since a tuning may put a lower note on a
        // later string.
        if (lowestString < 0 || notes.back() < shape.noteOf (lowestString))
            lowestString = s;
        if (fret <= capo)
            anyOpen = true;
        else
        {
            lowestFret = lowestFret < 0 ? fret : std::min (lowestFret, fret);
            highestFret = std::max (highestFret, fret);
        }
        wide = wide || fret > 9;
    }

    for (int s = 0; s < 6; ++s)
    {
        if (wide && s > 0)
            d.tab << "-";
        d.tab << (shape.frets[s] < 0 ? juce::String ("x") : juce::String (shape.frets[s]));
    }

    if (notes.empty())
    {
        // The tab is already filled with six "x" here; the other fields keep their defaults.
        d.position = "No shape";
        return d;
    }

    // With no capo, x32010 has highest fret 3, within 0 + 4, so it is open.
    const auto openPosition = anyOpen && (highestFret < 0 || highestFret <= capo + 4);
    d.positionFret = openPosition ? 0 : (lowestFret < 0 ? capo : lowestFret);
    d.position = openPosition ? juce::String ("Open") : "Fret " + juce::String (d.positionFret);

    const auto bass = shape.noteOf (lowestString);
    // The double remainder keeps negative values within 0 to 11.
    if (((bass % 12) + 12) % 12 == ((root % 12) + 12) % 12)
        d.stringSet = juce::String ("root on ") + ordinal (6 - lowestString);
    else
        d.stringSet = speller.name (bass) + " in bass";

    std::sort (notes.begin(), notes.end());
    juce::StringArray names;
    for (auto note : notes)
        names.add (speller.name (note));
    d.notes = names.joinIntoString (" ");
    return d;
}

juce::String VoicingDescription::entryText() const
{
    return position + "  " + tab;
}

juce::String VoicingDescription::detailText() const
{
    return stringSet + "  /  " + notes;
}

juce::String VoicingDescription::groupHeading() const
{
    return positionFret == 0 ? juce::String ("Open position") : position;
}
} // namespace corvella
