#pragma once

#include "tools/chordgen/GripRules.h"

#include <array>
#include <string>
#include <vector>

namespace corvella::chordgen
{
/** One chord quality as the instrument lists it. */
struct QualityDefinition
{
    const char* name;
    const char* suffix;
    const char* group;
    std::vector<int> intervals; // chord tones in semitones above the root
    std::vector<int> required;  // tones every grip must contain (the rest may be left out)
};

/** The 48 qualities in the instrument's display order. */
const std::vector<QualityDefinition>& qualityDefinitions();

/** Grips per root (C first) for one quality, in voicing order. */
using RootLists = std::array<std::vector<Grip>, 12>;

/** At most this many voicings are kept per root and quality. */
inline constexpr size_t maxVoicingsPerRoot = 146;

/** Every chord-tone grip a hand can play for the root and quality, in no particular order. */
std::vector<Grip> enumerateGrips (int root, const QualityDefinition& quality);

/** The voicing list of one root and quality: the open-position grips first (those a method book
    teaches, then a few more), then the moveable standard grips by position up the neck, then the
    rest by comfort with the grips that need the thumb last. Grips differing only by a doubled tone
    on one more string stand together, the more common first. Throws std::runtime_error when a book
    grip or a moveable form is not a playable grip of its quality (the tables are wrong). */
std::vector<Grip> orderedVoicings (int root, int qualityIndex);

/** The whole table for all qualities and roots. */
std::vector<RootLists> buildChordTable();

/** The table as the compact JSON the instrument embeds (no blanks, no line breaks). */
std::string writeChordJson (const std::vector<RootLists>& table);
} // namespace corvella::chordgen
