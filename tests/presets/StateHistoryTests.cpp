// A parameter added in a future schema is one table row and the schema number: older states migrate through
// the same reader, validation and writer with no other change.

#include "tests/presets/PresetsTestSupport.h"

#include "params/ParameterTable.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvella::test
{
namespace
{
/** The instrument's table with one more parameter, first stored by schema 5, that an older state gets at 25. */
struct ExtendedTable
{
    std::vector<params::Row> rows;
    params::Table table;

    ExtendedTable()
        : rows (params::instrumentTable().begin(), params::instrumentTable().end())
        , table{nullptr, 0, 5}
    {
        auto added = params::instrumentTable()[params::human];
        added.id = "shimmer";
        added.name = "Shimmer";
        added.defaultValue = 60.0f;
        rows.push_back (added.since (5).whenMissing (25.0f));
        table = {rows.data(), rows.size(), 5};
    }
};

float valueIn (const juce::ValueTree& state, const juce::String& id)
{
    return static_cast<float> (state.getChildWithProperty ("id", id).getProperty ("value"));
}
} // namespace

TEST (PresetsStateHistory, ASchemaFourDocumentMigratesThroughATableWithASchemaFiveRow)
{
    TempFolder folder;
    ExtendedTable extended;
    PresetTestInstrument current{folder.get()};
    PresetTestInstrument next{folder.get(), extended.table};
    ASSERT_EQ (next.getParameters().size(), current.getParameters().size() + 1);

    // Today's document, edited a little, as the next version would find it in a project.
    current.set ("tone", 40.0f);
    current.set ("capo", 2.0f);
    juce::MemoryBlock saved;
    current.getStateInformation (saved);

    next.set ("shimmer", 90.0f);
    next.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    EXPECT_FLOAT_EQ (next.get ("shimmer"), 25.0f);
    EXPECT_FLOAT_EQ (next.get ("tone"), 40.0f);
    EXPECT_FLOAT_EQ (next.get ("capo"), 2.0f);

    // The next save is a schema-5 document holding the new parameter after every other one.
    juce::MemoryBlock resaved;
    next.getStateInformation (resaved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (resaved.getData(), static_cast<int> (resaved.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("schema"), 5);
    ASSERT_EQ (xml->getNumChildElements(), static_cast<int> (extended.rows.size()));
    EXPECT_EQ (xml->getChildElement (xml->getNumChildElements() - 1)->getStringAttribute ("id"), "shimmer");

    // Preset validation: a schema-4 document is completed, a schema-5 one must hold the new parameter.
    const auto schemaFour = juce::parseXML (defaultStateText (current.parameters, 4));
    auto tree = juce::ValueTree::fromXml (*schemaFour);
    ASSERT_TRUE (next.presets->validateState (tree, false).wasOk());
    EXPECT_FLOAT_EQ (valueIn (tree, "shimmer"), 25.0f);

    const auto schemaFive = juce::parseXML (defaultStateText (current.parameters, 5));
    tree = juce::ValueTree::fromXml (*schemaFive);
    EXPECT_EQ (next.presets->validateState (tree, false).getErrorMessage(), "Missing parameter: shimmer");
    EXPECT_EQ (current.presets->validateState (tree, false).getErrorMessage(), "Unsupported instrument state version.");

    // A user preset identity saved with the old parameter count keeps its baseline.
    auto withIdentity =
        defaultStateText (current.parameters, 4)
            .replace ("<KalvoCorvellaState ",
                      "<KalvoCorvellaState userPresetName=\"Verse\" userPresetBaseline=\"" +
                          juce::String::repeatedString ("1,", current.getParameters().size() - 1) + "1\" ");
    const auto block = hostStateData (withIdentity);
    next.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    const auto identity = next.presets->getIdentity().identity;
    EXPECT_EQ (identity.name, "Verse");
    ASSERT_EQ (identity.baseline.size(), extended.rows.size());
    EXPECT_FLOAT_EQ (identity.baseline.front(), 1.0f);
    EXPECT_FLOAT_EQ (identity.baseline.back(), 25.0f);
}
} // namespace corvella::test
