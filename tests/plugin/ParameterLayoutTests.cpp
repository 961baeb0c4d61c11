/*
 * Builds a real processor and compares the parameters it publishes with the expectedParameters
 * table, row by row, then pins the words of the choice lists and the on/off threshold of the
 * switch type. Order, IDs and choice positions are what hosts and saved states hold on to, so a
 * failure here means existing projects could read differently. The switch test works on a
 * parameter of its own and needs no processor.
 */
#include "harmony/ChordLibrary.h"
#include "plugin/CorvellaProcessor.h"
#include "plugin/ParameterLayout.h"
#include "plugin/SwitchParameter.h"
#include "tests/plugin/ExpectedParameters.h"

#include <gtest/gtest.h>

namespace corvella::test
{
namespace
{
// Lets a kind mismatch print as words instead of enum numbers. The final return is reached only by
// a value outside the enum.
const char* kindName (Kind kind)
{
    switch (kind)
    {
        case Kind::Choice: return "choice";
        case Kind::Int: return "int";
        case Kind::Float: return "float";
        case Kind::Switch: return "switch";
    }
    return "?";
}

// Finds the kind from the run-time type. Float is the fallback, not a check: a parameter of some
// other class is also reported as Float.
Kind kindOf (juce::AudioProcessorParameter& parameter)
{
    if (dynamic_cast<kalvo::SwitchParameter*> (&parameter) != nullptr)
        return Kind::Switch;
    if (dynamic_cast<juce::AudioParameterChoice*> (&parameter) != nullptr)
        return Kind::Choice;
    if (dynamic_cast<juce::AudioParameterInt*> (&parameter) != nullptr)
        return Kind::Int;
    return Kind::Float;
}
} // namespace

TEST (PluginLayout, PublishesEveryParameterInOrderWithItsIdNameRangeDefaultAndKind)
{
    CorvellaProcessor processor;
    const auto& parameters = processor.getParameters();
    // Fatal checks, because the loop below indexes the expected table with the processor's own
    // count. The constant numParameters has to agree as well.
    ASSERT_EQ (parameters.size(), static_cast<int> (expectedParameters.size()));
    ASSERT_EQ (numParameters, static_cast<int> (expectedParameters.size()));

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& expected = expectedParameters[static_cast<size_t> (i)];
        // Counts from 1 in the failure message, while the index into the table counts from 0.
        SCOPED_TRACE (juce::String (i + 1) + " " + expected.id);

        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), juce::String (expected.id));
        // JUCE stores this hint with the parameter ID. It is pinned at 1 for each row, so a
        // parameter added with another hint fails here.
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_EQ (ranged->getName (100), juce::String (expected.name));
        EXPECT_EQ (ranged->getLabel(), juce::String());
        EXPECT_STREQ (kindName (kindOf (*ranged)), kindName (expected.kind));

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, expected.minimum);
        EXPECT_FLOAT_EQ (range.end, expected.maximum);
        // The default is held normalised, so it is converted back to real units first. The
        // tolerance grows with the range: 0.0001 up to a maximum of 1, but 0.01 for a maximum of
        // 100, to absorb float rounding in the conversion.
        EXPECT_NEAR (ranged->convertFrom0to1 (ranged->getDefaultValue()), expected.defaultValue,
                     1.0e-4f * juce::jmax (1.0f, std::abs (expected.maximum)));
        // Skew, a continuous interval and one-sided skew are checked for floats only; the other
        // kinds move in steps.
        if (expected.kind == Kind::Float)
        {
            EXPECT_FLOAT_EQ (range.skew, expected.skew);
            EXPECT_EQ (range.interval, 0.0f);
            EXPECT_FALSE (range.symmetricSkew);
        }
        if (expected.numChoices > 0)
        {
            EXPECT_EQ (ranged->getNumSteps(), expected.numChoices);
        }
    }
}

TEST (PluginLayout, NoTwoParametersShareAnId)
{
    CorvellaProcessor processor;
    juce::StringArray ids;
    for (auto* parameter : processor.getParameters())
        ids.add (dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID());
    auto unique = ids;
    // False means the comparison respects case, so IDs that differ only in case count as
    // different.
    unique.removeDuplicates (false);
    EXPECT_EQ (unique.size(), ids.size());
}

// The lists are compared in order, since a choice parameter's value is its position: swapping two
// words would change what a stored value means.
TEST (PluginLayout, ChoiceListsAreTheInstrumentsWords)
{
    CorvellaProcessor processor;
    auto& tree = processor.getParameterTree();
    // The cast result is used without a check, so this helper is only for IDs that belong to
    // choice parameters.
    const auto choices = [&tree] (const char* id)
    { return dynamic_cast<juce::AudioParameterChoice*> (tree.getParameter (id))->choices; };

    const juce::StringArray notes{"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
    // The extra first entry shifts the notes by one: C is 0 in "root" but 1 in "bass".
    auto bass = juce::StringArray{"Any bass"};
    bass.addArray (notes);

    EXPECT_EQ (choices ("mode"), (juce::StringArray{"Nylon", "Steel Acoustic"}));
    EXPECT_EQ (choices ("root"), notes);
    EXPECT_EQ (choices ("bass"), bass);
    // Compared with the library's own list rather than literal words, so the parameter and the
    // chord library cannot drift apart.
    EXPECT_EQ (choices ("quality"), ChordLibrary().qualityNames());
    EXPECT_EQ (choices ("division"), (juce::StringArray{"1/4", "1/8", "1/16", "1/8 triplet"}));
    EXPECT_EQ (choices ("delaySync"),
               (juce::StringArray{"Free time", "1/16", "1/8", "1/8 dotted", "1/4", "1/4 dotted", "1/2"}));
    EXPECT_EQ (choices ("driveType"), (juce::StringArray{"Warm saturation", "Overdrive", "Fuzz"}));
    EXPECT_EQ (choices ("modType"), (juce::StringArray{"Chorus", "Flanger", "Phaser"}));
    EXPECT_EQ (choices ("reverbType"), (juce::StringArray{"Room", "Hall", "Plate"}));
    EXPECT_EQ (choices ("stroke"), (juce::StringArray{"Strum down", "Strum up", "Pick chord"}));
}

TEST (PluginSwitch, HostValuesReadBackAsCleanOnOrOff)
{
    struct Case
    {
        float written;
        float readBack;
        bool on;
    };
    // The cases close in on the threshold: 0.4999 is still off and 0.5 is already on. Whatever was
    // written, the value read back is exactly 0 or 1.
    const Case cases[]{{0.0f, 0.0f, false}, {0.3f, 0.0f, false}, {0.4999f, 0.0f, false},
                       {0.5f, 1.0f, true},  {0.7f, 1.0f, true},  {1.0f, 1.0f, true}};

    kalvo::SwitchParameter parameter (juce::ParameterID{"ring", 1}, "Let notes ring", false);
    // Calls go through the JUCE base class, the interface a host uses.
    juce::AudioProcessorParameter& asHostSeesIt = parameter;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.written);
        asHostSeesIt.setValue (c.written);
        EXPECT_EQ (asHostSeesIt.getValue(), c.readBack);
        EXPECT_EQ (parameter.get(), c.on);
    }
    EXPECT_TRUE (asHostSeesIt.isBoolean());
    EXPECT_EQ (asHostSeesIt.getNumSteps(), 2);
}
} // namespace corvella::test
