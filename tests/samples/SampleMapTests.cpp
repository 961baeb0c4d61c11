/*
 * Table-driven checks of the path from a sample's file name to the sample played for a note. Names
 * are parsed into a string, layer and note, the expected file lists are run back through that
 * parser, and tuning cents are looked up by file name and turned into a pitch ratio. The last test
 * fills a GuitarSampleSet by hand and queries it for notes it does and does not hold. The tests
 * share no state, so they can run in any order.
 */
#include "samples/SampleMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace corvella;

TEST (SamplesMap, NoteNames)
{
    struct Case
    {
        const char* token;
        std::optional<int> note;
    };
    // Expected numbers follow (octave + 1) * 12 plus the semitones above C, with "s" for sharp:
    // Cs3 is 4 * 12 + 1 = 49. Gs9 yields 128, so the parser itself does not stop at 127; the file
    // name test below expects that note to be refused.
    const Case cases[] = {
        {"E2", 40},         {"A2", 45},           {"Cs3", 49},          {"C4", 60},   {"C-1", 0},
        {"G9", 127},        {"Gs9", 128},         {"Fs2", 42},          {"B0", 23},   {"e2", std::nullopt},
        {"", std::nullopt}, {"H2", std::nullopt}, {"2E", std::nullopt}, {"As-1", 10},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.token);
        EXPECT_EQ (parseNoteName (c.token), c.note);
    }
}

TEST (SamplesMap, FileNames)
{
    struct Case
    {
        const char* name;
        bool maps;
        // Strings count from the low E as 0 to the high E as 5. Rejected names leave these at 0,
        // and they are then not compared.
        int string = 0, layer = 0, note = 0;
    };
    const Case cases[] = {
        {"INSGuitarNylon_StringA_Vel01Finger_A2_01.wav", true, 1, 1, 45},
        {"INSGuitarSteel_StringHighE_Vel03_E5_01.wav", true, 5, 3, 76},
        {"X_StringLowE_Vel02Pick_Cs3_99.wav", true, 0, 2, 49},
        {"INSGuitarNylon_StringG_Abc03_G3_01.wav", true, 3, 3, 55}, // only the layer digits count
        {"INSGuitarNylon_StringLowE_Vel04Pick_E2_01.wav", false},
        {"INSGuitarNylon_StringLowE_Vel00Pick_E2_01.wav", false},
        {"INSGuitarNylon_StringLowE_Vel1_E2_01.wav", false},
        {"INSGuitarNylon_Stringlowe_Vel01Finger_E2_01.wav", false},
        {"INSGuitarNylon_StringLowE_Vel01Finger_e2_01.wav", false},
        {"INSGuitarNylon_StringLowE_Vel01Finger_Gs9_01.wav", false},
        {"StringLowE_Vel01Finger_E2_01.wav", false},
        {"INSGuitarNylon_StringLowE_Vel01Finger_E2_01_x.wav", false},
        {"INSGuitarNylon_StringLowE_Vel01Finger__01.wav", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto place = mapSampleFileName (c.name);
        // A wrong accept or reject ends the whole test here, so later rows do not run.
        ASSERT_EQ (place.has_value(), c.maps);
        if (place)
        {
            EXPECT_EQ (place->string, c.string);
            EXPECT_EQ (place->layer, c.layer);
            EXPECT_EQ (place->note, c.note);
        }
    }
}

// Round trip: each listed file name must parse back to the string, layer and note stored beside
// it.
TEST (SamplesMap, ExpectedSetMapsOntoItselfWithoutCollisions)
{
    for (const int guitar : {0, 1})
    {
        SCOPED_TRACE (guitar);
        const auto list = expectedSamples (guitar);
        EXPECT_EQ (static_cast<int> (list.size()), guitar == 0 ? 348 : 375);
        std::set<int> places;
        for (const auto& e : list)
        {
            const auto place = mapSampleFileName (e.fileName);
            ASSERT_TRUE (place.has_value()) << e.fileName;
            EXPECT_EQ (place->string, e.string);
            EXPECT_EQ (place->layer, e.layer);
            EXPECT_EQ (place->note, e.note);
            // Packs the three values into one integer, with 128 notes per layer and three layers
            // per string: string 1, layer 1, note 45 gives 4 * 128 + 45 = 557. insert reports
            // false in second when two files claim the same place.
            EXPECT_TRUE (places.insert ((e.string * 3 + e.layer) * 128 + e.note).second) << e.fileName;
            EXPECT_TRUE (e.fileName.startsWith (guitar == 0 ? "INSGuitarNylon_" : "INSGuitarSteel_"));
        }
    }
    // The steel list has no note 47 on the low E string, a gap of the kind the neighbour fallback
    // covers.
    const auto steel = expectedSamples (1);
    EXPECT_EQ (std::count_if (steel.begin(), steel.end(), [] (const auto& e) { return e.string == 0 && e.note == 47; }),
               0);
    const auto nylon = expectedSamples (0);
    EXPECT_EQ (nylon.front().fileName, "INSGuitarNylon_StringLowE_Vel01Finger_E2_01.wav");
}

TEST (SamplesMap, PitchRatioClampsCents)
{
    struct Case
    {
        double cents, ratio;
    };
    // Cents are limited to 50 either way before the conversion, so 60 and infinity both give the
    // ratio for 50. NaN has no nearest limit and gives the neutral ratio 1.0.
    const Case cases[] = {
        {0.0, 1.0},
        {12.0, std::pow (2.0, 12.0 / 1200.0)},
        {-21.0359, std::pow (2.0, -21.0359 / 1200.0)},
        {60.0, std::pow (2.0, 50.0 / 1200.0)},
        {-1000.0, std::pow (2.0, -50.0 / 1200.0)},
        {HUGE_VAL, std::pow (2.0, 50.0 / 1200.0)},
        {std::nan (""), 1.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.cents);
        EXPECT_DOUBLE_EQ (pitchRatioFromCents (c.cents), c.ratio);
    }
}

TEST (SamplesMap, TuningTableLookup)
{
    const auto table = TuningTable::fromJson (R"({"a.wav": 12.5, "b.wav": -3, "c.wav": "7", "d.wav": 1e999})");
    // Entries with unusable values still count towards the size.
    EXPECT_EQ (table.size(), 4);
    EXPECT_DOUBLE_EQ (table.centsFor ("a.wav"), 12.5);
    EXPECT_DOUBLE_EQ (table.centsFor ("b.wav"), -3.0);
    EXPECT_DOUBLE_EQ (table.centsFor ("c.wav"), 0.0) << "non-numbers count as 0";
    EXPECT_DOUBLE_EQ (table.centsFor ("missing.wav"), 0.0);
    EXPECT_DOUBLE_EQ (table.centsFor ("A.wav"), 0.0) << "names are exact";
    // A root that is not an object, or text that does not parse, gives an empty table.
    EXPECT_EQ (TuningTable::fromJson ("[1, 2]").size(), 0);
    EXPECT_EQ (TuningTable::fromJson ("{ not json").size(), 0);
}

TEST (SamplesMap, EmbeddedTuningCoversEveryExpectedFileWithinTheClamp)
{
    const auto table = TuningTable::embedded();
    // 723 is 348 + 375, the two list sizes above. The size is checked first because an unknown
    // name reads as 0 cents, which would pass the limit below.
    ASSERT_EQ (table.size(), 723);
    for (const int guitar : {0, 1})
        for (const auto& e : expectedSamples (guitar))
            EXPECT_LE (std::abs (table.centsFor (e.fileName)), 50.0) << e.fileName;
}

namespace
{
// Makes a sample with no audio; the caller receives ownership and hands it on to the set.
std::unique_ptr<LoadedSample> tagged (int tag)
{
    auto s = std::make_unique<LoadedSample>();
    s->frames = tag; // identifies the sample in lookups
    return s;
}
} // namespace

// A lookup reaches at most two semitones away, and the lower note wins a tie. The request itself
// must be in range: note 128 finds nothing although 126 is only two below.
TEST (SamplesMap, FindSampleFallsBackToNeighbours)
{
    GuitarSampleSet set;
    set.add (tagged (46), 0, 0, 46);
    set.add (tagged (48), 0, 0, 48);
    set.add (tagged (2), 1, 2, 2);
    set.add (tagged (126), 5, 1, 126);
    set.add (tagged (60), 2, 0, 60);
    set.add (tagged (61), 2, 0, 60); // the later file keeps the entry; both count
    EXPECT_EQ (set.getSampleCount(), 6);

    struct Case
    {
        const char* name;
        int string, layer, note;
        int expectedTag; // -1 = none
        int expectedNote;
    };
    const Case cases[] = {
        {"exact", 0, 0, 46, 46, 46},
        {"missing 47 prefers the lower neighbour", 0, 0, 47, 46, 46},
        {"one above", 0, 0, 45, 46, 46},
        {"two below", 0, 0, 50, 48, 48},
        {"two above", 0, 0, 44, 46, 46},
        {"three away", 0, 0, 43, -1, 43},
        {"note 0 reaches note 2", 1, 2, 0, 2, 2},
        {"note 127 reaches note 126", 5, 1, 127, 126, 126},
        {"replaced entry", 2, 0, 60, 61, 60},
        {"other layer is separate", 0, 1, 46, -1, 46},
        {"string above 5", 6, 0, 46, -1, 46},
        {"negative string", -1, 0, 46, -1, 46},
        {"layer above 2", 0, 3, 46, -1, 46},
        {"note above 127", 5, 1, 128, -1, 128},
        {"negative note", 1, 2, -1, -1, -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A value no case expects, which shows that findSample writes the note even on a miss,
        // where it returns the requested one.
        int found = -999;
        const auto* s = set.findSample (c.string, c.layer, c.note, found);
        EXPECT_EQ (s == nullptr ? -1 : s->frames, c.expectedTag);
        EXPECT_EQ (found, c.expectedNote);
    }
}
