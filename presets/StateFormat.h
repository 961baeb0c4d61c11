#pragma once

#include "params/ParameterTable.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string_view>
#include <vector>

namespace corvella
{
/** Tag of the instrument's state document and of the parameter tree. */
inline constexpr const char* stateType = "KalvoCorvellaState";
/** The state version every document is written as. */
inline constexpr int currentStateSchema = params::currentSchema;

/** The preset name rule: 1 to 48 code points, no surrounding white space, no trailing ".", no control or path
    characters (< > : " / \ | ? *), and no reserved device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9) before the
    first ".". Any thread. */
bool isValidPresetName (const juce::String& name);

/** A decimal or scientific number that fills the whole text apart from surrounding white space ("0.5", "-3",
    "1e2"); no leading "+", no hexadecimal, finite as a 32-bit float. Anything else gives nothing. Any thread. */
std::optional<float> parseStrictFloat (const juce::String& text);
/** The same rule over UTF-8 bytes. */
std::optional<float> parseStrictFloat (std::string_view text);

/** Values written in fixed-point notation with 9 decimals, joined by "," without spaces; empty for none. */
juce::String formatBaseline (const std::vector<float>& values);
} // namespace corvella
