/*
 * Looks up parameters in the compile-time `rows` array: by ID through a linear scan, by `Index`
 * through direct subscripting.
 */
#include "params/ParameterTable.h"

#include "params/StandardTuning.h"

#include <array>

namespace corvella::params
{
namespace
{
const Table table{rows.data(), rows.size(), currentSchema};
} // namespace

juce::StringArray Row::choiceLabels() const
{
    // Chord rows leave `choices` null because their labels come from `choiceSource`.
    if (choices == nullptr)
        return {};
    return juce::StringArray::fromTokens (choices, "|", "");
}

int Table::find (const juce::String& parameterId) const noexcept
{
    for (size_t i = 0; i < size; ++i)
        if (parameterId == rows[i].id)
            return static_cast<int> (i);
    return -1;
}

// Schema 1 gives 28; schema 2 adds `stroke` for 29, schema 3 `legato` for 30.
size_t Table::requiredCount (int stateSchema) const noexcept
{
    size_t required = 0;
    for (size_t i = 0; i < size; ++i)
        if (rows[i].sinceSchema <= stateSchema)
            ++required;
    return required;
}

const Table& instrumentTable() noexcept
{
    return table;
}

const Row& row (Index parameter) noexcept
{
    // Unchecked, so `parameter` must be below `count`.
    return rows[static_cast<size_t> (parameter)];
}

const char* id (Index parameter) noexcept
{
    return row (parameter).id;
}
} // namespace corvella::params
