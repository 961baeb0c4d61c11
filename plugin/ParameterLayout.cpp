/*
 * Turns each table row into one host parameter, keeping the table's order and picking the
 * parameter class by the row's kind. Choice labels come from the row itself or, for the chord
 * sources, from the chord library.
 */
#include "plugin/ParameterLayout.h"

#include "harmony/ChordLibrary.h"
#include "plugin/SwitchParameter.h"

#include <memory>

namespace corvella
{
namespace
{
juce::StringArray chordChoices (params::ChoiceSource source)
{
    juce::StringArray names;
    if (source == params::ChoiceSource::chordQualities)
    {
        names = ChordLibrary::shared().qualityNames();
        return names;
    }
    // The extra entry at index 0 makes 13 labels and moves each note up by one: pitch class 0 sits
    // at index 1, pitch class 11 at index 12.
    if (source == params::ChoiceSource::bassNotes)
        names.add ("Any bass");
    for (int pc = 0; pc < 12; ++pc)
        names.add (ChordLibrary::noteName (pc));
    return names;
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const params::Row& row)
{
    // The second value is JUCE's version hint for the parameter, the same for every row.
    const juce::ParameterID id{row.id, 1};
    switch (row.kind)
    {
        case params::Kind::choice:
        {
            // The row's maximum is the last valid index, not the number of entries: a maximum of
            // 11 needs 12 labels.
            auto labels =
                row.choiceSource == params::ChoiceSource::row ? row.choiceLabels() : chordChoices (row.choiceSource);
            // A choice needs at least one entry; the embedded library always has its 48 qualities.
            jassert (labels.size() == static_cast<int> (row.maximum) + 1);
            // The assertion above does nothing in release builds, so an empty list still gets one
            // label here.
            if (labels.isEmpty())
                labels.add (row.name);
            return std::make_unique<juce::AudioParameterChoice> (id, row.name, labels,
                                                                 static_cast<int> (row.defaultValue));
        }
        case params::Kind::integer:
            return std::make_unique<juce::AudioParameterInt> (id, row.name, static_cast<int> (row.minimum),
                                                              static_cast<int> (row.maximum),
                                                              static_cast<int> (row.defaultValue));
        case params::Kind::toggle:
            return std::make_unique<kalvo::SwitchParameter> (id, row.name, row.defaultValue > 0.5f);
        case params::Kind::real:
        default:
            // An interval of 0 leaves the range continuous, without snapping to steps; skew sets
            // how the host's 0...1 spreads over it.
            return std::make_unique<juce::AudioParameterFloat> (
                id, row.name, juce::NormalisableRange<float> (row.minimum, row.maximum, 0.0f, row.skew),
                row.defaultValue);
    }
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (const params::Table& table)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& row : table)
        layout.add (makeParameter (row));
    return layout;
}
} // namespace corvella
