#include "harmony/ChordLibrary.h"
#include "tools/chordgen/ChordTable.h"
#include "tools/chordgen/GripRules.h"

#include "CorvellaBinaryData.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace corvella;

namespace
{
using chordgen::Grip;

Grip gripOf (const char* text)
{
    Grip grip{};
    for (size_t i = 0; i < 6; ++i)
        grip[i] = text[i] == 'x' ? -1 : text[i] - '0';
    return grip;
}

std::string textOf (const Grip& grip)
{
    std::string text;
    for (const int f : grip)
        text += f < 0 ? std::string ("x") : (f < 10 ? std::to_string (f) : "(" + std::to_string (f) + ")");
    return text;
}

Grip gripOf (const ChordShape& shape)
{
    Grip grip{};
    for (size_t i = 0; i < 6; ++i)
        grip[i] = shape.frets[i];
    return grip;
}

const ChordLibrary& library()
{
    static const ChordLibrary lib;
    return lib;
}

int suffixIndex (const juce::String& suffix)
{
    for (int q = 0; q < library().getNumQualities(); ++q)
        if (library().qualitySuffix (q) == suffix)
            return q;
    return -1;
}

bool inFirstTen (int root, const juce::String& suffix, const Grip& grip)
{
    const auto& shapes = library().storedShapes (root, suffixIndex (suffix));
    for (size_t v = 0; v < std::min<size_t> (10, shapes.size()); ++v)
        if (gripOf (shapes[v]) == grip)
            return true;
    return false;
}

/** The lowest fret that puts the root on the given open string, moved up an octave from the nut. */
int barreFret (int root, int openNote)
{
    const int fret = ((root - openNote) % 12 + 12) % 12;
    return fret == 0 ? 12 : fret;
}
} // namespace

TEST (HarmonyChordData, EmbeddedTableMatchesItsGenerator)
{
    const auto generated = chordgen::writeChordJson (chordgen::buildChordTable());
    const std::string embedded (CorvellaBinaryData::chords_json,
                                static_cast<size_t> (CorvellaBinaryData::chords_jsonSize));
    ASSERT_EQ (generated.size(), embedded.size()) << "regenerate resources/chords.json with corvella-chordgen";
    EXPECT_TRUE (generated == embedded) << "regenerate resources/chords.json with corvella-chordgen";
    EXPECT_EQ (embedded.find_first_of ("\n\r\t"), std::string::npos);
}

TEST (HarmonyChordData, QualitiesInDisplayOrder)
{
    const std::vector<std::pair<const char*, const char*>> expected{
        {"Major", ""},
        {"Minor", "m"},
        {"Suspended 2", "sus2"},
        {"Suspended 4", "sus4"},
        {"Diminished", "dim"},
        {"Augmented", "aug"},
        {"Power fifth", "5"},
        {"Dominant seventh", "7"},
        {"Major seventh", "maj7"},
        {"Minor seventh", "m7"},
        {"Minor major seventh", "mMaj7"},
        {"Half diminished", "m7b5"},
        {"Diminished seventh", "dim7"},
        {"Augmented seventh", "7#5"},
        {"Augmented major seventh", "maj7#5"},
        {"Seventh suspended 4", "7sus4"},
        {"Seventh suspended 2", "7sus2"},
        {"Major sixth", "6"},
        {"Minor sixth", "m6"},
        {"Add ninth", "add9"},
        {"Minor add ninth", "madd9"},
        {"Add eleventh", "add11"},
        {"Minor add eleventh", "madd11"},
        {"Six nine", "6/9"},
        {"Minor six nine", "m6/9"},
        {"Dominant ninth", "9"},
        {"Major ninth", "maj9"},
        {"Minor ninth", "m9"},
        {"Minor major ninth", "mMaj9"},
        {"Ninth suspended 4", "9sus4"},
        {"Dominant eleventh", "11"},
        {"Minor eleventh", "m11"},
        {"Dominant thirteen (no 5, 11)", "13"},
        {"Major thirteen (no 5, 11)", "maj13"},
        {"Minor thirteen (no 5, 11)", "m13"},
        {"Seventh flat ninth", "7b9"},
        {"Seventh sharp ninth", "7#9"},
        {"Seventh flat fifth", "7b5"},
        {"Seventh sharp eleventh", "7#11"},
        {"Seventh flat thirteen", "7b13"},
        {"Major seventh sharp eleventh", "maj7#11"},
        {"Ninth flat fifth", "9b5"},
        {"Ninth sharp fifth", "9#5"},
        {"Seventh flat ninth sharp fifth", "7b9#5"},
        {"Seventh sharp ninth sharp fifth", "7#9#5"},
        {"Major seventh flat fifth", "maj7b5"},
        {"Minor seventh add eleventh", "m7add11"},
        {"Major seventh add thirteenth", "maj7add13"},
    };
    const auto& lib = library();
    ASSERT_EQ (lib.getNumQualities(), static_cast<int> (expected.size()));
    const std::set<juce::String> groups{"Triads", "Sevenths", "Sixths & added tones", "Extensions", "Altered"};
    for (int q = 0; q < lib.getNumQualities(); ++q)
    {
        EXPECT_EQ (lib.qualityName (q), expected[static_cast<size_t> (q)].first) << q;
        EXPECT_EQ (lib.qualitySuffix (q), expected[static_cast<size_t> (q)].second) << q;
        EXPECT_EQ (groups.count (lib.qualityGroup (q)), 1u) << q;
        EXPECT_EQ (lib.qualityIntervals (q).front(), 0) << q;
    }
    EXPECT_EQ (lib.qualityGroup (6), "Triads");
    EXPECT_EQ (lib.qualityGroup (7), "Sevenths");
    EXPECT_EQ (lib.qualityGroup (35), "Altered");
    EXPECT_EQ (lib.qualityGroup (45), "Altered");
    EXPECT_EQ (lib.qualityGroup (46), "Extensions");
}

TEST (HarmonyChordData, EveryShapeIsAPlayableChordOfItsQuality)
{
    // Book grips that leave the perfect fifth out, as every method book prints them.
    const std::set<std::pair<std::string, std::string>> fifthless{{"7", "x32310"}, {"6", "x32210"}};

    const auto& lib = library();
    int total = 0;
    for (int q = 0; q < lib.getNumQualities(); ++q)
    {
        const auto intervals = lib.qualityIntervals (q);
        const auto suffix = lib.qualitySuffix (q).toStdString();
        const bool hasUpperTension = std::find (intervals.begin(), intervals.end(), 17) != intervals.end() ||
                                     std::find (intervals.begin(), intervals.end(), 21) != intervals.end();
        std::vector<int> required;
        for (const int i : intervals)
            if (intervals.size() <= 4 || !(i == 7 || (i == 14 && hasUpperTension)))
                required.push_back (i % 12);

        for (int root = 0; root < 12; ++root)
        {
            const auto& shapes = lib.storedShapes (root, q);
            const auto where = suffix + " root " + std::to_string (root);
            EXPECT_GE (shapes.size(), 3u) << where;
            EXPECT_LE (shapes.size(), 146u) << where;
            std::set<Grip> seen;
            for (const auto& shape : shapes)
            {
                ++total;
                const Grip grip = gripOf (shape);
                const auto what = where + " " + textOf (grip);
                EXPECT_TRUE (seen.insert (grip).second) << "duplicate " << what;

                int sounding = 0;
                int lo = 100;
                int hi = 0;
                std::set<int> tones;
                for (int s = 0; s < 6; ++s)
                {
                    const int f = shape.frets[s];
                    EXPECT_GE (f, -1) << what;
                    EXPECT_LE (f, (s == 0 || s == 5) ? 19 : 18) << what;
                    if (f < 0)
                        continue;
                    ++sounding;
                    if (f > 0)
                    {
                        lo = std::min (lo, f);
                        hi = std::max (hi, f);
                    }
                    const int interval = ((f + referenceTuning[s] - root) % 12 + 12) % 12;
                    const bool chordTone =
                        std::any_of (intervals.begin(), intervals.end(), [&] (int i) { return i % 12 == interval; });
                    EXPECT_TRUE (chordTone) << "string " << s << " is no chord tone in " << what;
                    tones.insert (interval);
                }
                EXPECT_GE (sounding, 3) << what;
                EXPECT_LE (hi - lo, 3) << what;
                const bool bookException = fifthless.count ({suffix, textOf (grip)}) > 0 && root == 0;
                for (const int tone : required)
                    EXPECT_TRUE (tones.count (tone) > 0 || (bookException && tone == 7))
                        << "tone " << tone << " missing in " << what;
                EXPECT_LE (chordgen::fingersNeeded (grip), 4) << what;
                EXPECT_TRUE (!chordgen::hasTrappedMute (grip) || chordgen::isDampedBassGrip (grip)) << what;
            }
        }
    }
    EXPECT_EQ (total, lib.getTotalShapeCount());
}

TEST (HarmonyChordData, FamiliarGripsAreAmongTheFirstTenVoicings)
{
    struct Book
    {
        int root;
        const char* suffix;
        const char* grip;
    };
    const std::vector<Book> book{
        {0, "", "x32010"},      {9, "", "x02220"},     {7, "", "320003"},     {4, "", "022100"},
        {2, "", "xx0232"},      {9, "m", "x02210"},    {4, "m", "022000"},    {2, "m", "xx0231"},
        {4, "7", "020100"},     {9, "7", "x02020"},    {2, "7", "xx0212"},    {7, "7", "320001"},
        {0, "7", "x32310"},     {11, "7", "x21202"},   {0, "maj7", "x32000"}, {5, "maj7", "xx3210"},
        {9, "m7", "x02010"},    {4, "m7", "020000"},   {2, "m7", "xx0211"},   {9, "sus2", "x02200"},
        {2, "sus4", "xx0233"},  {9, "sus4", "x02230"}, {4, "sus4", "022200"}, {4, "5", "022xxx"},
        {9, "7sus4", "x02030"}, {9, "6", "x02222"},    {9, "m6", "x02212"},   {0, "add9", "x32030"},
    };
    for (const auto& b : book)
        EXPECT_TRUE (inFirstTen (b.root, b.suffix, gripOf (b.grip))) << b.suffix << " root " << b.root << " " << b.grip;

    // The E-form and A-form barre chords in every root.
    struct Form
    {
        const char* suffix;
        int openNote;
        std::array<int, 6> offsets; // from the barre fret; -99 = muted
    };
    const std::vector<Form> forms{
        {"", 40, {0, 2, 2, 1, 0, 0}},    {"", 45, {-99, 0, 2, 2, 2, 0}},   {"m", 40, {0, 2, 2, 0, 0, 0}},
        {"m", 45, {-99, 0, 2, 2, 1, 0}}, {"7", 40, {0, 2, 0, 1, 0, 0}},    {"7", 45, {-99, 0, 2, 0, 2, 0}},
        {"m7", 40, {0, 2, 0, 0, 0, 0}},  {"m7", 45, {-99, 0, 2, 0, 1, 0}}, {"maj7", 45, {-99, 0, 2, 1, 2, 0}},
    };
    for (const auto& form : forms)
    {
        for (int root = 0; root < 12; ++root)
        {
            const int fret = barreFret (root, form.openNote);
            Grip grip{};
            for (size_t s = 0; s < 6; ++s)
                grip[s] = form.offsets[s] < -1 ? -1 : fret + form.offsets[s];
            EXPECT_TRUE (inFirstTen (root, form.suffix, grip))
                << form.suffix << " root " << root << " " << textOf (grip);
        }
    }
}

TEST (HarmonyChordData, InversionsAreThereForTheBassFilter)
{
    const auto& lib = library();
    const StringSetup standard;
    for (const int q : {0, 1, 7, 8, 9})
    {
        for (int root = 0; root < 12; ++root)
        {
            const auto intervals = lib.qualityIntervals (q);
            for (const int interval : intervals)
                EXPECT_GT (lib.playableShapeCount (root, q, (root + interval) % 12, standard), 0)
                    << lib.qualitySuffix (q) << " root " << root << " bass interval " << interval;
        }
    }
}

TEST (HarmonyChordData, GripRules)
{
    struct Case
    {
        const char* grip;
        int fingers;
        bool playable;
    };
    const std::vector<Case> cases{
        {"x32010", 3, true},  // open C
        {"133211", 4, true},  // E-form barre: one finger lies across fret 1
        {"x13331", 4, true},  // A-form barre
        {"xx3211", 3, true},  // small F: the index barres the top two strings
        {"103211", 4, true},  // the open A string ends the barre
        {"3x0003", 2, true},  // G with the A string damped by the bass finger
        {"x3x010", 2, false}, // a muted string between sounding strings
        {"0x2220", 1, false}, // an open bass cannot damp the A string
        {"x32313", 5, false}, // five fingers
        {"x12345", 5, false}, // stretch of four frets
        {"xx0xx0", 0, false}, // two sounding strings
        {"000000", 0, true},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (chordgen::fingersNeeded (gripOf (c.grip)), c.fingers) << c.grip;
        EXPECT_EQ (chordgen::isHandPlayable (gripOf (c.grip)), c.playable) << c.grip;
    }
    EXPECT_FALSE (chordgen::isHandPlayable ({-1, -1, 19, 17, 17, 17}));
    EXPECT_TRUE (chordgen::isHandPlayable ({19, 17, 17, 17, -1, -1}));
    EXPECT_FALSE (chordgen::isHandPlayable ({20, -1, -1, 0, 0, 0}));
}
