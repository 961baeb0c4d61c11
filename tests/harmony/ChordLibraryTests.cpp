/*
 * Checks how a chord library reads shapes from JSON, fits them to a tuning and capo, and picks one
 * by root, quality, voicing and lowest note. Small helpers convert between plain fret lists and
 * the library's types, so a grip is written as six numbers from the low string to the high one,
 * with -1 for a muted string. Some tests use the embedded table through one shared library; others
 * build a tiny library from inline JSON whose results can be worked out by hand.
 */
#include "harmony/ChordLibrary.h"
#include "tests/support/AllocationGuard.h"

#include "CorvellaBinaryData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace corvella;

namespace
{
using Frets = std::vector<int>;

// Copies the frets into a vector, which gtest can compare by value and print on a mismatch.
Frets fretsOf (const ChordShape& shape)
{
    return Frets (std::begin (shape.frets), std::end (shape.frets));
}

// Takes the open-string notes from the low string up. The loop has no bounds check, so the list
// must not be longer than the tuning array.
StringSetup setupOf (std::initializer_list<int> tuning, int capo)
{
    StringSetup setup;
    int i = 0;
    for (const int note : tuning)
        setup.tuning[i++] = note;
    setup.capo = capo;
    return setup;
}

// Sets only the frets. Base fret, bass and tuning keep their defaults, so a test that needs one
// must set it itself. The list must hold at least six entries.
ChordShape shapeOf (Frets frets)
{
    ChordShape shape;
    for (int i = 0; i < 6; ++i)
        shape.frets[i] = frets[static_cast<size_t> (i)];
    return shape;
}

// The static is built on the first call and then shared, so this file's tests parse the embedded
// table once for it. It is const, so one test cannot disturb another through it.
const ChordLibrary& library()
{
    static const ChordLibrary lib;
    return lib;
}

const StringSetup standard;
// Only the low string differs from standard, 38 instead of 40, so a fret on it must rise by 2 to
// keep its pitch.
const StringSetup dropD = setupOf ({38, 45, 50, 55, 59, 64}, 0);
const StringSetup capo2 = setupOf ({40, 45, 50, 55, 59, 64}, 2);

/** A small library with one quality and a few shapes for root C, for the selection rules. */
const char* fiveShapesJson = R"({"qualities":[{"name":"Major","suffix":"","intervals":[0,4,7],"group":"Triads",
    "roots":[[[-1,3,2,0,1,0],[-1,3,5,5,5,3],[8,10,10,9,8,8],[-1,-1,10,9,8,8],[0,3,2,0,1,0]]]}]})";
} // namespace

// Pins positions as well as names, because the other tests address a quality by its index.
TEST (HarmonyChordLibrary, ReadsTheEmbeddedTableInQualityOrder)
{
    const auto& lib = library();
    ASSERT_EQ (lib.getNumQualities(), 48);
    EXPECT_EQ (lib.qualityName (0), "Major");
    EXPECT_EQ (lib.qualitySuffix (0), "");
    EXPECT_EQ (lib.qualityName (9), "Minor seventh");
    EXPECT_EQ (lib.qualitySuffix (9), "m7");
    EXPECT_EQ (lib.qualitySuffix (23), "6/9");
    EXPECT_EQ (lib.qualityGroup (17), "Sixths & added tones");
    EXPECT_EQ (lib.qualityName (47), "Major seventh add thirteenth");
    EXPECT_EQ (lib.qualityGroup (46), "Extensions");
    EXPECT_EQ (lib.qualityIntervals (9), (std::vector<int>{0, 3, 7, 10}));
    EXPECT_EQ (lib.qualityNames().size(), 48);
    EXPECT_EQ (lib.qualityNames()[1], "Minor");
    // The name lookup answers an index outside the list with an empty string, whereas selectShape
    // clamps it to the nearest quality.
    EXPECT_EQ (lib.qualityName (48), "");
    EXPECT_EQ (lib.qualityName (-1), "");
}

// The stored order matters because voicing 0 is the first playable shape in it. Only the leading
// rows are fixed here; later ones may change.
TEST (HarmonyChordLibrary, TellingRowsComeFirst)
{
    const auto& lib = library();
    const std::vector<Frets> cMajor{
        {-1, 3, 2, 0, 1, 0}, {-1, 3, 2, 0, 1, 3}, {-1, 3, 2, 0, 1, -1}, {-1, 3, 2, 0, -1, -1}, {-1, -1, -1, 0, 1, 0}};
    const std::vector<Frets> cFive{{-1, 3, 5, 0, -1, -1}, {-1, 3, 5, 5, -1, -1}, {-1, -1, -1, 0, 1, 3}};
    for (size_t v = 0; v < cMajor.size(); ++v)
        EXPECT_EQ (fretsOf (lib.storedShapes (0, 0)[v]), cMajor[v]) << "C major voicing " << v;
    for (size_t v = 0; v < cFive.size(); ++v)
        EXPECT_EQ (fretsOf (lib.storedShapes (0, 6)[v]), cFive[v]) << "C5 voicing " << v;
}

TEST (HarmonyChordLibrary, SelectShapeInStandardTuning)
{
    const auto& lib = library();
    const auto first = lib.selectShape (0, 0, 0, -1, standard);
    EXPECT_EQ (fretsOf (first), (Frets{-1, 3, 2, 0, 1, 0}));
    // Open strings do not count towards the base fret, so the lowest held fret, 1, is the answer.
    EXPECT_EQ (first.baseFret, 1);
    // The lowest sounding string is the second one at fret 3: 45 + 3 = 48, and 48 % 12 is 0, the
    // note C.
    EXPECT_EQ (first.bassPitchClass, 0);
    EXPECT_EQ (std::vector<int> (std::begin (first.tuning), std::end (first.tuning)),
               (std::vector<int>{40, 45, 50, 55, 59, 64}));
    EXPECT_EQ (fretsOf (lib.selectShape (0, 0, 1, -1, standard)), (Frets{-1, 3, 2, 0, 1, 3}));
    // Out-of-range root and quality are clamped rather than rejected.
    EXPECT_EQ (lib.selectShape (15, 60, 0, -1, standard), lib.selectShape (11, 47, 0, -1, standard));
    // Negative values clamp to 0 here, while chordName wraps a negative root round the octave.
    EXPECT_EQ (lib.selectShape (-3, -2, 0, -1, standard), lib.selectShape (0, 0, 0, -1, standard));
}

TEST (HarmonyChordLibrary, VoicingWrapsBothWays)
{
    const ChordLibrary lib (fiveShapesJson);
    // All five shapes must be playable, otherwise voicing numbers and stored indices would not
    // line up below.
    ASSERT_EQ (lib.playableShapeCount (0, 0, -1, standard), 5);
    const auto& stored = lib.storedShapes (0, 0);
    struct Case
    {
        int voicing;
        size_t index;
    };
    // The voicing is reduced modulo the number of playable shapes and must not end up negative. In
    // C++ -6 % 5 is -1, so 5 has to be added to reach index 4. -1000001 gives 4 in the same way,
    // and 1000000 gives 0.
    for (const auto& c : {Case{0, 0}, Case{4, 4}, Case{5, 0}, Case{7, 2}, Case{-1, 4}, Case{-5, 0}, Case{-6, 4},
                          Case{-1000001, 4}, Case{1000000, 0}})
        EXPECT_EQ (lib.selectShape (0, 0, c.voicing, -1, standard), stored[c.index]) << "voicing " << c.voicing;
}

TEST (HarmonyChordLibrary, BassFilterKeepsOnlyThatLowestNote)
{
    const auto& lib = library();
    const int withE = lib.playableShapeCount (0, 0, 4, standard);
    ASSERT_GT (withE, 0);
    for (int v = 0; v < withE; ++v)
    {
        const auto shape = lib.selectShape (0, 0, v, 4, standard);
        EXPECT_EQ (shape.bassPitchClass, 4);
        // Starts above 127, the highest MIDI note, so the first sounding string replaces it. The
        // strings are all compared because a high fret on a low string can sound above the next
        // string.
        int lowest = 128;
        for (int s = 0; s < 6; ++s)
            if (shape.frets[s] >= 0)
                lowest = std::min (lowest, shape.noteOf (s));
        EXPECT_EQ (lowest % 12, 4);
    }
    // A filter of -1 means any bass. The counts for C, E and G must add up to it, so the filter
    // neither loses a shape nor counts one twice.
    EXPECT_EQ (lib.playableShapeCount (0, 0, -1, standard), lib.playableShapeCount (0, 0, 0, standard) +
                                                                lib.playableShapeCount (0, 0, 4, standard) +
                                                                lib.playableShapeCount (0, 0, 7, standard));

    // A bass that is no chord tone has no shape: the no-shape value.
    EXPECT_EQ (lib.playableShapeCount (0, 0, 1, standard), 0);
    // With no shape left there is nothing to take the voicing modulo of, so the result is the
    // silent shape, which still carries the tuning of the setup asked for.
    const auto none = lib.selectShape (0, 0, 0, 1, standard);
    EXPECT_FALSE (none.hasSound());
    EXPECT_EQ (none, ChordShape::none (referenceTuning));
    EXPECT_EQ (lib.selectShape (0, 0, 0, 1, dropD), ChordShape::none (dropD.tuning));
}

// Fitting keeps the pitch of each string: the new fret is the old fret plus the shift plus the
// difference between the reference note and the tuned note. On the low string under Drop D, fret 3
// becomes 3 + 40 - 38 = 5. Frets are counted from the nut, even with a capo.
TEST (HarmonyChordLibrary, FitShapeUnderTuningsAndCapo)
{
    struct Case
    {
        const char* name;
        Frets frets;
        StringSetup setup;
        int shift;
        bool playable;
        // Left empty for an unplayable case, where the loop skips this and the fields after it.
        Frets fitted;
        // The lowest fret held above the capo, or the capo's own fret when nothing is held above
        // it: with capo 2, {2, 4, 4, 3, 2, 2} gives 3 and {2, 2, 2, -1, -1, -1} gives 2.
        int baseFret;
        // Pitch class of the lowest note after fitting: 38 at fret 5 is 43, and 43 % 12 is 7.
        int bass;
    };
    // A shape is refused when a sounding string falls below the capo or nut, passes fret 18 on the
    // four inner strings or 19 on the outer two, or when held frets lie more than three apart.
    // Lowering the top string from 64 to 59 moves its open note to fret 5, four away from fret 1.
    // Raising a string by 2 turns fret 1 into -1, which must be refused and not taken for a muted
    // string.
    const std::vector<Case> cases{
        {"standard keeps the grip", {-1, 3, 2, 0, 1, 0}, standard, 0, true, {-1, 3, 2, 0, 1, 0}, 1, 0},
        {"capo 2 rejects open C", {-1, 3, 2, 0, 1, 0}, capo2, 0, false, {}, 0, 0},
        {"capo 2 keeps frets at or above it", {-1, 3, 5, 5, 5, 3}, capo2, 0, true, {-1, 3, 5, 5, 5, 3}, 3, 0},
        {"fret on the capo counts as open", {2, 4, 4, 3, 2, 2}, capo2, 0, true, {2, 4, 4, 3, 2, 2}, 3, 6},
        {"all strings on the capo", {2, 2, 2, -1, -1, -1}, capo2, 0, true, {2, 2, 2, -1, -1, -1}, 2, 6},
        {"drop D moves the low string up by 2", {3, 2, 0, 0, 0, 3}, dropD, 0, true, {5, 2, 0, 0, 0, 3}, 2, 7},
        {"drop D pushes fret 18 to 20", {18, -1, -1, 17, 17, 17}, dropD, 0, false, {}, 0, 0},
        {"G string up to G# makes fret 1 open",
         {0, 2, 2, 1, 0, 0},
         setupOf ({40, 45, 50, 56, 59, 64}, 0),
         0,
         true,
         {0, 2, 2, 0, 0, 0},
         2,
         4},
        {"string raised past its fret", {0, 2, 2, 1, 0, 0}, setupOf ({40, 45, 50, 57, 59, 64}, 0), 0, false, {}, 0, 0},
        {"stretch of four frets", {-1, 3, 2, 0, 1, 0}, setupOf ({40, 45, 50, 55, 59, 59}, 0), 0, false, {}, 0, 0},
        {"octave up", {0, 2, 2, 1, 0, 0}, standard, 12, true, {12, 14, 14, 13, 12, 12}, 12, 4},
        {"octave up beyond the inner limit", {-1, 3, 5, 5, 5, 3}, standard, 14, false, {}, 0, 0},
        {"outer strings may reach 19", {7, -1, -1, -1, -1, 7}, standard, 12, true, {19, -1, -1, -1, -1, 19}, 19, 11},
        {"inner strings stop at 18", {-1, -1, -1, -1, 7, 7}, standard, 12, false, {}, 0, 0},
        {"octave down below the nut", {-1, 3, 2, 0, 1, 0}, standard, -12, false, {}, 0, 0},
    };
    for (const auto& c : cases)
    {
        const auto result = ChordLibrary::fitShape (shapeOf (c.frets), c.setup, c.shift);
        // Stops at a wrong verdict; otherwise a shape that should have been refused would be
        // compared with the empty expected values.
        ASSERT_EQ (result.has_value(), c.playable) << c.name;
        if (!result)
            continue;
        EXPECT_EQ (fretsOf (*result), c.fitted) << c.name;
        EXPECT_EQ (result->baseFret, c.baseFret) << c.name;
        EXPECT_EQ (result->bassPitchClass, c.bass) << c.name;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (result->tuning[i], c.setup.tuning[i]) << c.name;
    }
}

TEST (HarmonyChordLibrary, NonStandardSetupsOfferOnlyFittedShapes)
{
    const auto& lib = library();
    const auto capo5 = setupOf ({40, 45, 50, 55, 59, 64}, 5);
    // Capo 5 hides the open E grip; everything offered sits at or above the capo.
    const int count = lib.playableShapeCount (4, 0, -1, capo5);
    ASSERT_GT (count, 0);
    EXPECT_LT (count, lib.playableShapeCount (4, 0, -1, standard));
    for (int v = 0; v < count; ++v)
    {
        const auto shape = lib.selectShape (4, 0, v, -1, capo5);
        EXPECT_NE (fretsOf (shape), (Frets{0, 2, 2, 1, 0, 0}));
        EXPECT_GE (shape.baseFret, 5);
        // Fitted frets are still counted from the nut, so a string lying on the capo reads 5, not
        // 0.
        for (int s = 0; s < 6; ++s)
            EXPECT_TRUE (shape.frets[s] < 0 || shape.frets[s] >= 5) << s;
        EXPECT_EQ (shape.tuning[0], 40);
    }

    // Drop D: every offered shape keeps its pitches, with the low-string fret two higher.
    const int dropCount = lib.playableShapeCount (2, 0, -1, dropD);
    ASSERT_GT (dropCount, 0);
    // Counts the stored shapes that fit so far. selectShape numbers the playable shapes in stored
    // order without gaps, so this is also the voicing of the next one that fits.
    int stored = 0;
    for (const auto& original : lib.storedShapes (2, 0))
    {
        const auto fitted = ChordLibrary::fitShape (original, dropD, 0);
        if (!fitted)
            continue;
        EXPECT_EQ (lib.selectShape (2, 0, stored, -1, dropD), *fitted);
        // A muted string must stay -1; adding 2 to it would turn it into fret 1.
        EXPECT_EQ (fitted->frets[0], original.frets[0] < 0 ? -1 : original.frets[0] + 2);
        ++stored;
    }
    EXPECT_EQ (stored, dropCount);
}

TEST (HarmonyChordLibrary, ShapeForNoteMovesByOctaves)
{
    const auto& lib = library();
    // Notes 48 to 59 are the octave in which stored shapes are used unmoved, so the result must
    // match selectShape for the note's pitch class.
    for (int note = 48; note < 60; ++note)
        for (const int quality : {0, 9, 30})
            EXPECT_EQ (lib.shapeForNote (note, quality, 0, -1, standard),
                       lib.selectShape (note % 12, quality, 0, -1, standard))
                << "note " << note << " quality " << quality;

    // 64 % 12 is 4, the root E, and 64 lies one octave above the unmoved range, so the open grip
    // {0, 2, 2, 1, 0, 0} moves up 12 frets.
    const auto e4 = lib.shapeForNote (64, 0, 0, -1, standard);
    EXPECT_EQ (fretsOf (e4), (Frets{12, 14, 14, 13, 12, 12}));
    EXPECT_EQ (e4.baseFret, 12);
    EXPECT_EQ (e4.bassPitchClass, 4);
}

TEST (HarmonyChordLibrary, ShapeForNoteFallsBackToTheNearestRegister)
{
    // The E-form barre at fret 8 (mean pitch 61) cannot move an octave up, so C4 picks the
    // playable shape whose average pitch is nearest 73, preferring six strings.
    const ChordLibrary lib (fiveShapesJson);
    // Moving {8, 10, 10, 9, 8, 8} up by 12 would need fret 22. The five shapes average about 55.8,
    // 58.8, 61, 65.75 and 53.2, so the fourth is nearest to 73. It is returned where it stands,
    // not moved.
    const auto c4 = lib.shapeForNote (60, 0, 2, -1, standard);
    EXPECT_EQ (fretsOf (c4), (Frets{-1, -1, 10, 9, 8, 8}));

    // Two octaves down nothing fits; the candidate nearest 31.8 is the one with the lowest notes.
    EXPECT_EQ (fretsOf (lib.shapeForNote (24, 0, 0, -1, standard)), (Frets{0, 3, 2, 0, 1, 0}));

    // Bass filter and capo still apply to the fallback; with nothing playable the result is silent.
    const auto capo9 = setupOf ({40, 45, 50, 55, 59, 64}, 9);
    // Each of the five shapes has a sounding string below fret 9, so the fallback has no
    // candidates either.
    EXPECT_EQ (lib.shapeForNote (60, 0, 0, -1, capo9), ChordShape::none (capo9.tuning));
    EXPECT_EQ (lib.shapeForNote (60, 0, 0, 1, standard), ChordShape::none (referenceTuning));
}

TEST (HarmonyChordLibrary, ReadingSkipsMalformedEntries)
{
    // Root lists go by position, so the string in second place leaves root 1 empty and the next
    // list still belongs to root 2. Only rows of exactly six frets are kept: of the first five
    // rows, the first and the all-muted last one remain.
    const ChordLibrary lib (R"({"qualities":[
        {"name":"Major","suffix":"","intervals":[0,4,7],"group":"Triads","roots":[
            [[-1,3,2,0,1,0],[1,2,3],"x",[-1,3,2,0,1,0,0],[-1,-1,-1,-1,-1,-1]],
            "not a list",
            [[-1,-1,0,2,3,2]],
            [],[],[],[],[],[],[],[],[],
            [[0,2,2,1,0,0]]]},
        {"name":"Minor"},
        {"suffix":"m7","intervals":[0,"3",7.9]}]})");
    ASSERT_EQ (lib.getNumQualities(), 3);
    EXPECT_EQ (lib.getTotalShapeCount(), 3);
    ASSERT_EQ (lib.storedShapes (0, 0).size(), 2u);
    const auto& silent = lib.storedShapes (0, 0)[1];
    // No string sounds, so this is no real bass. 8 equals 128 % 12, what a search for the lowest
    // note that starts at 128 leaves behind.
    EXPECT_EQ (silent.bassPitchClass, 8);
    EXPECT_EQ (silent.baseFret, 0);
    EXPECT_TRUE (lib.storedShapes (1, 0).empty());
    ASSERT_EQ (lib.storedShapes (2, 0).size(), 1u);
    EXPECT_EQ (lib.storedShapes (2, 0)[0].bassPitchClass, 2);
    EXPECT_EQ (lib.storedShapes (2, 0)[0].baseFret, 2);
    EXPECT_TRUE (lib.storedShapes (11, 0).empty()); // the thirteenth root list is ignored
    EXPECT_EQ (lib.qualitySuffix (1), "");
    EXPECT_EQ (lib.qualityGroup (1), "");
    EXPECT_TRUE (lib.qualityIntervals (1).empty());
    EXPECT_EQ (lib.qualityName (2), "");
    // Entries are converted to whole numbers: the text "3" becomes 3, and 7.9 is cut to 7, not
    // rounded.
    EXPECT_EQ (lib.qualityIntervals (2), (std::vector<int>{0, 3, 7}));
    // A quality without roots still counts as a quality but offers no shapes, so selection ends in
    // the silent shape.
    EXPECT_EQ (lib.playableShapeCount (0, 1, -1, standard), 0);
    EXPECT_FALSE (lib.selectShape (0, 1, 0, -1, standard).hasSound());
}

TEST (HarmonyChordLibrary, UnreadableDataGivesAnEmptyLibrary)
{
    // Covers empty text, broken JSON, a top level that is a list, a "qualities" entry that is no
    // list, and one that is absent.
    for (const char* text : {"", "{", "[1,2,3]", R"({"qualities":5})", R"({"chords":[]})"})
    {
        const ChordLibrary lib{juce::String (text)};
        EXPECT_EQ (lib.getNumQualities(), 0) << text;
        EXPECT_EQ (lib.getTotalShapeCount(), 0);
        EXPECT_TRUE (lib.qualityNames().isEmpty());
        EXPECT_EQ (lib.playableShapeCount (0, 0, -1, standard), 0);
        EXPECT_EQ (lib.selectShape (0, 0, 0, -1, standard), ChordShape::none (referenceTuning));
        EXPECT_EQ (lib.shapeForNote (60, 0, 0, -1, dropD), ChordShape::none (dropD.tuning));
        // With no qualities there is no suffix to add, so the name is the root alone.
        EXPECT_EQ (lib.chordName (2, 5), "D");
    }
}

namespace
{
/** Everything a library read from its text: names, intervals and every stored shape, as one comparable text. */
std::string contentsOf (const ChordLibrary& lib)
{
    std::string out = std::to_string (lib.getNumQualities()) + " qualities, " +
                      std::to_string (lib.getTotalShapeCount()) + " shapes\n";
    for (int q = 0; q < lib.getNumQualities(); ++q)
    {
        // The bars keep the fields apart, so name "A" with suffix "B" cannot give the same text as
        // name "AB" without one.
        out += (lib.qualityName (q) + "|" + lib.qualitySuffix (q) + "|" + lib.qualityGroup (q) + "|").toStdString();
        for (const int i : lib.qualityIntervals (q))
            out += std::to_string (i) + ",";
        for (int root = 0; root < 12; ++root)
        {
            out += "\n " + std::to_string (root) + ":";
            for (const auto& shape : lib.storedShapes (root, q))
            {
                for (const int fret : shape.frets)
                    out += std::to_string (fret) + " ";
                // Base fret and bass are not in the JSON but derived from the frets, so they are
                // written out too and a difference in deriving them shows.
                out += "b" + std::to_string (shape.baseFret) + "p" + std::to_string (shape.bassPitchClass) + ";";
            }
        }
        out += "\n";
    }
    return out;
}

/** The same data with one entry only the general JSON reading takes (an escaped string the library ignores). */
juce::String withEscapedExtra (const juce::String& json)
{
    // The new entry becomes the first member of the first object found. It ends in a comma, so
    // that object must already have a member.
    const auto brace = json.indexOfChar ('{');
    return json.substring (0, brace + 1) + R"("comment":"a \"quoted\" word",)" + json.substring (brace + 1);
}
} // namespace

TEST (HarmonyChordLibrary, EveryWayOfReadingTheDataGivesTheSameLibrary)
{
    // The shipped table, read directly and through the general reading.
    const auto shipped = juce::String::fromUTF8 (CorvellaBinaryData::chords_json, CorvellaBinaryData::chords_jsonSize);
    // The escaped entry forces the general reading, whose result is the reference for both checks
    // below.
    const auto expected = contentsOf (ChordLibrary (withEscapedExtra (shipped)));
    EXPECT_EQ (contentsOf (library()), expected);
    EXPECT_EQ (contentsOf (ChordLibrary (shipped)), expected);
    // Keeps the comparisons from passing merely because all the libraries came out empty.
    EXPECT_EQ (library().getNumQualities(), 48);

    // Texts at the edges of what the direct reading takes: each must read as the general reading reads it.
    const char* texts[] = {
        fiveShapesJson,
        R"({"qualities":[]})",
        R"(  {"schema":1,"tuning":[40,45],"qualities":[{"roots":[[[0,0,0,0,0,0]]],"name":"Z","extra":{"a":[1,[2]]}}]} )",
        R"({"qualities":[{"name":"Caf)"
        "\xc3\xa9"
        R"(","suffix":"","intervals":[-0,12,999999999,-999999999]}]})",
        R"({"qualities":[{"name":"Major","name":"Again"}]})",
        R"({"qualities":[{"name":"Major"}],"qualities":[]})",
        R"({"qualities":[{"name":"Major","intervals":[007]}]})",
        R"({"qualities":[{"name":"Major","intervals":[1.5,2e1,1234567890]}]})",
        R"({"qualities":[{"name":5,"suffix":true,"group":null}]})",
        R"({"qualities":[{"roots":[[[1,2,3]],[[1,2,3,4,5,6,7]],"x",[[0,0,0,0,0,"0"]]]}]})",
        R"({"qualities":[{"roots":[[],[],[],[],[],[],[],[],[],[],[],[],[[0,0,0,0,0,0]]]}]})",
        R"({"qualities":[{"name":"A"}]} trailing)",
        R"({"qualities":[{"name":"A"}],})",
        "{\"qualities\":[{\"name\":\"\xff\"}]}",
        "{\"qualities\":[{\"name\":\"tab\there\"}]}",
        "\xef\xbb\xbf{\"qualities\":[]}",
        R"({"qualities":[{"name":"A"}],"deep":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]})",
        R"([{"qualities":[]}])",
    };
    // No expected contents are written down: the two readings only have to agree, even where both
    // give an empty library.
    for (const char* text : texts)
    {
        SCOPED_TRACE (text);
        const juce::String json = juce::String::fromUTF8 (text);
        EXPECT_EQ (contentsOf (ChordLibrary (json)), contentsOf (ChordLibrary (withEscapedExtra (json))));
    }
}

TEST (HarmonyChordLibrary, ChordAndNoteNames)
{
    const auto& lib = library();
    auto dOverFSharp = shapeOf ({2, -1, 0, 2, 3, 2});
    // shapeOf does not work out the bass, so it is set by hand: 40 + 2 = 42, and 42 % 12 is 6, F#.
    dOverFSharp.bassPitchClass = 6;
    const auto cMajor = lib.selectShape (0, 0, 0, -1, standard);
    const ChordShape silent;

    EXPECT_EQ (lib.chordName (0, 0), "C");
    EXPECT_EQ (lib.chordName (6, 9), "F#m7");
    EXPECT_EQ (lib.chordName (2, 0, &dOverFSharp), "D/F#");
    // The bass is the root itself, so no slash part is added.
    EXPECT_EQ (lib.chordName (0, 0, &cMajor), "C");
    EXPECT_EQ (lib.chordName (10, 26, &silent), "Bbmaj9");
    // The quality clamps to the last one, 47.
    EXPECT_EQ (lib.chordName (3, 99), "Ebmaj7add13");
    // The root wraps instead of clamping: -1 becomes 11, the note B.
    EXPECT_EQ (lib.chordName (-1, 1), "Bm");

    struct Case
    {
        int note;
        const char* name;
        const char* withOctave;
    };
    // The octave is note / 12 - 1, so 127 gives 10 - 1 = 9 and 0 gives -1. Negative notes are
    // checked by name only; their remainder must be brought back into 0 to 11, so -13 becomes 11,
    // B.
    for (const auto& c : {Case{60, "C", "C4"}, Case{40, "E", "E2"}, Case{0, "C", "C-1"}, Case{61, "C#", "C#4"},
                          Case{63, "Eb", "Eb4"}, Case{68, "Ab", "Ab4"}, Case{70, "Bb", "Bb4"}, Case{127, "G", "G9"},
                          Case{-1, "B", nullptr}, Case{-13, "B", nullptr}})
    {
        EXPECT_EQ (ChordLibrary::noteName (c.note), c.name) << c.note;
        if (c.withOctave != nullptr)
        {
            EXPECT_EQ (ChordLibrary::noteNameWithOctave (c.note), c.withOctave) << c.note;
        }
    }
}

TEST (HarmonyChordLibrary, ListsLongerThanTheShippedOnesStillSelect)
{
    // 300 shapes: every third one has its lowest note on E; under Drop D only those with a muted
    // low string stay where they were.
    juce::String json = R"({"qualities":[{"name":"Major","suffix":"","roots":[[)";
    // The first grip lands on 0, 3, 6 up to 297, which makes 100 of the 300.
    for (int i = 0; i < 300; ++i)
        json << (i > 0 ? "," : "") << (i % 3 == 0 ? "[0,2,2,1,0,0]" : "[-1,3,2,0,1,0]");
    json << "]]}]}";
    const ChordLibrary lib (json);
    ASSERT_EQ (lib.storedShapes (0, 0).size(), 300u);
    EXPECT_EQ (lib.playableShapeCount (0, 0, 4, standard), 100);
    EXPECT_EQ (fretsOf (lib.selectShape (0, 0, 299, -1, standard)), (Frets{-1, 3, 2, 0, 1, 0}));
    EXPECT_EQ (fretsOf (lib.selectShape (0, 0, 300, -1, standard)), (Frets{0, 2, 2, 1, 0, 0}));
    // Among the 100 shapes with E in the bass, -1 wraps to the last, number 99.
    EXPECT_EQ (fretsOf (lib.selectShape (0, 0, -1, 4, standard)), (Frets{0, 2, 2, 1, 0, 0}));
    EXPECT_EQ (fretsOf (lib.selectShape (0, 0, 7, 0, dropD)), (Frets{-1, 3, 2, 0, 1, 0}));
    // The open low E moves to fret 2, and 38 + 2 = 40 is still E, so the shape passes the bass
    // filter.
    EXPECT_EQ (fretsOf (lib.selectShape (0, 0, 0, 4, dropD)), (Frets{2, 2, 2, 1, 0, 0}));
}

TEST (HarmonyChordLibrary, OutlandishFretNumbersAreNeverPlayable)
{
    // Reading keeps all four rows; it is fitting that rules the huge frets out. 2147483647 is the
    // largest 32-bit int, so adding to it without a check would overflow.
    const ChordLibrary lib (R"({"qualities":[{"name":"Major","suffix":"","roots":[
        [[1e300,-1,-1,0,0,0],[-1,99999999999,-1,0,0,0],[-1,-1,-1e300,0,0,0],[-1,-1,-1,0,0,2147483647]]]}]})");
    ASSERT_EQ (lib.getTotalShapeCount(), 4);
    // Row 2 is left out because its huge fret is negative and reads as muted.
    for (const size_t huge : {0u, 1u, 3u})
    {
        const auto& shape = lib.storedShapes (0, 0)[huge];
        EXPECT_FALSE (ChordLibrary::fitShape (shape, dropD, 0).has_value()) << huge;
        EXPECT_FALSE (ChordLibrary::fitShape (shape, standard, -12).has_value()) << huge;
    }
    // A huge negative fret is a muted string: that grip is open G, B and E.
    EXPECT_EQ (fretsOf (lib.storedShapes (0, 0)[2]), (Frets{-1, -1, -1, 0, 0, 0}));
    EXPECT_EQ (lib.playableShapeCount (0, 0, -1, dropD), 1);
    // Note 72 asks for two octaves up, 24 frets, which is past the fret limits, so the only
    // playable shape comes back unmoved.
    EXPECT_EQ (fretsOf (lib.shapeForNote (72, 0, 0, -1, dropD)), (Frets{-1, -1, -1, 0, 0, 0}));
}

TEST (HarmonyChordLibrary, SelectionNeverAllocates)
{
    // The library is fetched before the guard exists, because reading the table on first use
    // allocates and would be counted.
    const auto& lib = library();
    const auto openGCapo3 = setupOf ({38, 43, 50, 55, 59, 62}, 3);
    int sounding = 0;
    test::AllocationGuard guard;
    for (const auto* setup : {&standard, &dropD, &openGCapo3})
    {
        for (int q = 0; q < lib.getNumQualities(); ++q)
        {
            for (int root = 0; root < 12; ++root)
            {
                sounding += lib.playableShapeCount (root, q, -1, *setup);
                sounding += lib.selectShape (root, q, 3, root, *setup).soundingStrings();
                // root + 84 lies three octaves above the unmoved range. No shape can move up 36
                // frets, so these calls take the nearest-register fallback, which must not
                // allocate either.
                sounding += lib.shapeForNote (root + 84, q, -2, -1, *setup).soundingStrings();
                // Takes the first shape without a check, so the embedded table must have at least
                // one for each root and quality.
                if (const auto fitted = ChordLibrary::fitShape (lib.storedShapes (root, q)[0], *setup, 12))
                    sounding += fitted->baseFret;
            }
        }
    }
    EXPECT_EQ (guard.allocations(), 0);
    EXPECT_GT (sounding, 0);
}
