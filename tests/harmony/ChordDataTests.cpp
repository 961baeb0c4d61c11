/*
 * Tests the chord table the library stores, both as data and as a ranking of grips. One test
 * rebuilds the table with the generator and compares it with the embedded copy; the rest ask a
 * ChordLibrary for qualities and shapes. Shapes are turned into Grip values, which can be
 * compared, printed in failure messages and handed to the generator's own fitHand and
 * nearDuplicates. Expected grips are written as chord-book text or computed from barre offsets,
 * then looked up by voicing number, which is the position in the stored list. The tests share one
 * const library and need no order among themselves.
 */
#include "harmony/ChordLibrary.h"
#include "tools/chordgen/ChordTable.h"
#include "tools/chordgen/GripRules.h"

#include "CorvellaBinaryData.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <set>
#include <string>

using namespace corvella;

namespace
{
using chordgen::Grip;

/** A grip as chord books print it, frets above 9 in parentheses: "x32010", "8(10)(10)988". */
Grip gripOf (const char* text)
{
    // Strings the text does not reach stay at 0, which means open and not muted, so a text should
    // give all six, low string first.
    Grip grip{};
    size_t s = 0;
    for (const char* c = text; *c != '\0' && s < 6; ++c)
    {
        if (*c == '(')
        {
            // atoi stops at the first character that is no digit, so "(10)" yields 10. The inner
            // loop leaves c on the closing parenthesis and the for loop steps past it, so each
            // opening parenthesis needs its partner.
            grip[s++] = std::atoi (c + 1);
            while (*c != ')')
                ++c;
        }
        else
        {
            // Outside parentheses one character is one string: "10" would read as fret 1 and then
            // an open string.
            grip[s++] = *c == 'x' ? -1 : *c - '0';
        }
    }
    return grip;
}

// The inverse of gripOf for text: 8, 10, 10, 9, 8, 8 becomes "8(10)(10)988", so a grip in a
// failure message can be pasted into the tables below. Any negative fret prints as x.
std::string textOf (const Grip& grip)
{
    std::string text;
    for (const int f : grip)
        text += f < 0 ? std::string ("x") : (f < 10 ? std::to_string (f) : "(" + std::to_string (f) + ")");
    return text;
}

// Brings a library shape into the generator's type, so that == can compare it with an expected
// grip and fitHand can judge it.
Grip gripOf (const ChordShape& shape)
{
    Grip grip{};
    for (size_t i = 0; i < 6; ++i)
        grip[i] = shape.frets[i];
    return grip;
}

// Built on the first call and kept for the whole run, so the references that storedShapes returns
// are taken from an object that outlives every test.
const ChordLibrary& library()
{
    static const ChordLibrary lib;
    return lib;
}

// Quality number for a suffix by linear search, or -1 when none matches. The empty suffix is a
// real one here: it stands for the major chord.
int suffixIndex (const juce::String& suffix)
{
    for (int q = 0; q < library().getNumQualities(); ++q)
        if (library().qualitySuffix (q) == suffix)
            return q;
    return -1;
}

/** Voicing number of the grip in its list, or -1 when the list lacks it. */
int voicingOf (int root, const juce::String& suffix, const Grip& grip)
{
    // The index goes on unchecked, so the suffix has to be one the library lists. Voicing numbers
    // count from 0 in stored order.
    const auto& shapes = library().storedShapes (root, suffixIndex (suffix));
    for (size_t v = 0; v < shapes.size(); ++v)
        if (gripOf (shapes[v]) == grip)
            return static_cast<int> (v);
    return -1;
}

// The lower bound matters: a grip that is not in the list comes back as -1, which would otherwise
// pass as below ten.
bool inFirstTen (int root, const juce::String& suffix, const Grip& grip)
{
    const int v = voicingOf (root, suffix, grip);
    return v >= 0 && v < 10;
}

/** The lowest fret that puts the root on the given open string, moved up an octave from the nut. */
int barreFret (int root, int openNote)
{
    // The remainder of a negative number is negative in C++, hence the added 12 and second
    // remainder. Root 0 on open note 40: -40 % 12 is -4, then 8, so the barre is at fret 8. Root 4
    // gives 0 and becomes 12, since a barre at the nut would be the open grip.
    const int fret = ((root - openNote) % 12 + 12) % 12;
    return fret == 0 ? 12 : fret;
}

} // namespace

// Guards against a change to the generator's rules without a new chords.json: the table is built
// afresh and must equal the embedded bytes exactly.
TEST (HarmonyChordData, EmbeddedTableMatchesItsGenerator)
{
    const auto generated = chordgen::writeChordJson (chordgen::buildChordTable());
    const std::string embedded (CorvellaBinaryData::chords_json,
                                static_cast<size_t> (CorvellaBinaryData::chords_jsonSize));
    ASSERT_EQ (generated.size(), embedded.size()) << "regenerate resources/chords.json with corvella-chordgen";
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both whole tables.
    EXPECT_TRUE (generated == embedded) << "regenerate resources/chords.json with corvella-chordgen";
    // The embedded JSON has to stay on one line, without line breaks or tabs.
    EXPECT_EQ (embedded.find_first_of ("\n\r\t"), std::string::npos);
}

// A quality's number is its position in this list. Other tests use those numbers directly, so
// inserting a quality in the middle shifts them too.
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
    // Has to stop the test on a mismatch, because the loop below uses the library's count to index
    // the expected list.
    ASSERT_EQ (lib.getNumQualities(), static_cast<int> (expected.size()));
    const std::set<juce::String> groups{"Triads", "Sevenths", "Sixths & added tones", "Extensions", "Altered"};
    for (int q = 0; q < lib.getNumQualities(); ++q)
    {
        EXPECT_EQ (lib.qualityName (q), expected[static_cast<size_t> (q)].first) << q;
        EXPECT_EQ (lib.qualitySuffix (q), expected[static_cast<size_t> (q)].second) << q;
        EXPECT_EQ (groups.count (lib.qualityGroup (q)), 1u) << q;
        EXPECT_EQ (lib.qualityIntervals (q).front(), 0) << q;
    }
    // These numbers sit at the edges of groups: 6 is the power fifth and 7 the dominant seventh;
    // 35 is 7b9, 45 is maj7b5 and 46 is m7add11, which returns to the extensions.
    EXPECT_EQ (lib.qualityGroup (6), "Triads");
    EXPECT_EQ (lib.qualityGroup (7), "Sevenths");
    EXPECT_EQ (lib.qualityGroup (35), "Altered");
    EXPECT_EQ (lib.qualityGroup (45), "Altered");
    EXPECT_EQ (lib.qualityGroup (46), "Extensions");
}

// Checks each stored shape from the notes up: its frets are on the neck, its strings sound chord
// tones only, the defining tones are there, and a hand can hold it. The musical checks are worked
// out here from the intervals; only the last one relies on fitHand.
TEST (HarmonyChordData, EveryShapeIsAPlayableChordOfItsQuality)
{
    const auto& lib = library();
    int total = 0;
    for (int q = 0; q < lib.getNumQualities(); ++q)
    {
        const auto intervals = lib.qualityIntervals (q);
        const auto suffix = lib.qualitySuffix (q).toStdString();
        // Intervals are in semitones above the root and keep their octave, so 17 is the eleventh
        // and 21 the thirteenth.
        const bool hasUpperTension = std::find (intervals.begin(), intervals.end(), 17) != intervals.end() ||
                                     std::find (intervals.begin(), intervals.end(), 21) != intervals.end();
        // The perfect fifth may go once the chord has four tones or more, the ninth under an
        // eleventh or thirteenth; every other tone defines the chord.
        std::vector<int> required;
        // With intervals 0, 4, 7, 10, 14 and 17, the 7 is dropped because there are at least four
        // tones and the 14 because 17 is present. That leaves 0, 4, 10 and 5, reduced to one
        // octave to match the tones collected below.
        for (const int i : intervals)
            if (!(i == 7 && intervals.size() >= 4) && !(i == 14 && hasUpperTension))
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
                // Start values that any fretted string replaces. Open strings are left out of the
                // span: x32010 gives 1 and 3, a span of 2. With no fretted string at all hi - lo
                // is -100, which passes the limit as it should.
                int lo = 100;
                int hi = 0;
                std::set<int> tones;
                for (int s = 0; s < 6; ++s)
                {
                    const int f = shape.frets[s];
                    EXPECT_GE (f, -1) << what;
                    // The two outer strings may go one fret higher than the four inner ones.
                    EXPECT_LE (f, (s == 0 || s == 5) ? 19 : 18) << what;
                    if (f < 0)
                        continue;
                    ++sounding;
                    if (f > 0)
                    {
                        lo = std::min (lo, f);
                        hi = std::max (hi, f);
                    }
                    // Semitones above the root within one octave. Fret 3 on a string tuned to 45
                    // is note 48, so root 0 gives interval 0; the second remainder keeps a
                    // negative difference in range.
                    const int interval = ((f + referenceTuning[s] - root) % 12 + 12) % 12;
                    const bool chordTone =
                        std::any_of (intervals.begin(), intervals.end(), [&] (int i) { return i % 12 == interval; });
                    EXPECT_TRUE (chordTone) << "string " << s << " is no chord tone in " << what;
                    tones.insert (interval);
                }
                EXPECT_GE (sounding, 3) << what;
                EXPECT_LE (hi - lo, 3) << what;
                for (const int tone : required)
                    EXPECT_TRUE (tones.count (tone) > 0) << "tone " << tone << " missing in " << what;

                // A muted string inside the chord needs a fretting finger beside it to deaden it.
                for (int s = 1; s < 5; ++s)
                {
                    // Only a muted string with sounding strings on both sides counts as inside;
                    // mutes at the edge, as in xx0232, need no damping. An open neighbour does not
                    // help, since no finger lies there: the test is above 0, not at least 0.
                    const bool inside = std::any_of (grip.begin(), grip.begin() + s, [] (int f) { return f >= 0; }) &&
                                        std::any_of (grip.begin() + s + 1, grip.end(), [] (int f) { return f >= 0; });
                    if (inside && grip[static_cast<size_t> (s)] < 0)
                    {
                        EXPECT_TRUE (grip[static_cast<size_t> (s - 1)] > 0 || grip[static_cast<size_t> (s + 1)] > 0)
                            << "undamped muted string " << s << " in " << what;
                    }
                }
                EXPECT_TRUE (chordgen::fitHand (grip).playable) << "no fingering for " << what;
            }
        }
    }
    // Every shape the library counts must have been reached through a root and a quality, once
    // each.
    EXPECT_EQ (total, lib.getTotalShapeCount());
}

// Looks at the order of each list: the first eight voicings do without the thumb, and after the
// first thumb grip only thumb grips may follow.
TEST (HarmonyChordData, OpeningVoicingsNeedAtMostFourFingers)
{
    const auto& lib = library();
    for (int q = 0; q < lib.getNumQualities(); ++q)
    {
        for (int root = 0; root < 12; ++root)
        {
            const auto& shapes = lib.storedShapes (root, q);
            bool thumbSeen = false;
            for (size_t v = 0; v < shapes.size(); ++v)
            {
                const auto grip = gripOf (shapes[v]);
                const auto fit = chordgen::fitHand (grip);
                const auto what = lib.qualitySuffix (q).toStdString() + " root " + std::to_string (root) + " voicing " +
                                  std::to_string (v) + " " + textOf (grip);
                if (v < 8)
                {
                    EXPECT_FALSE (fit.thumb) << what;
                    EXPECT_LE (fit.fingers, 4) << what;
                }
                // Grips that need the thumb over the neck come after all the others.
                EXPECT_FALSE (thumbSeen && !fit.thumb) << what;
                // Once set, the flag stays set to the end of this list, so a single later grip
                // without the thumb fails.
                thumbSeen = thumbSeen || fit.thumb;
            }
        }
    }
}

TEST (HarmonyChordData, CopiesWithADoubledToneStandTogether)
{
    // Grips linked by adding or dropping an outer string that doubles a tone are one family. Past
    // the opening voicings a family stands in one run (those of its grips that need the thumb in a
    // second run at the end).
    constexpr size_t opening = 12;
    const auto& lib = library();
    for (int q = 0; q < lib.getNumQualities(); ++q)
    {
        for (int root = 0; root < 12; ++root)
        {
            const auto& shapes = lib.storedShapes (root, q);
            std::vector<Grip> grips;
            for (const auto& shape : shapes)
                grips.push_back (gripOf (shape));
            // Each grip starts as its own family, holding its own index. A merge points the later
            // head at the earlier one, so links lead only to lower indices and the search for a
            // head ends.
            std::vector<size_t> family (grips.size());
            std::iota (family.begin(), family.end(), size_t{0});
            // The head is the lowest voicing number in the family. Capturing by reference lets it
            // see the merges made so far.
            const auto head = [&family] (size_t i)
            {
                while (family[i] != i)
                    i = family[i];
                return i;
            };
            // Links carry over: if 2 and 5 are near duplicates and so are 5 and 9, then all three
            // have head 2, even when 2 and 9 differ by more than one step. Grips in the opening
            // take part as well, so a head may lie below 12.
            for (size_t i = 0; i < grips.size(); ++i)
                for (size_t j = i + 1; j < grips.size(); ++j)
                    if (chordgen::nearDuplicates (grips[i], grips[j]))
                        family[std::max (head (i), head (j))] = std::min (head (i), head (j));

            // Families, split by need of the thumb, whose run has already ended.
            std::set<std::pair<size_t, bool>> finished;
            for (size_t i = opening; i < grips.size(); ++i)
            {
                const std::pair<size_t, bool> run{head (i), chordgen::fitHand (grips[i]).thumb};
                EXPECT_EQ (finished.count (run), 0u) << lib.qualitySuffix (q) << " root " << root << " voicing " << i
                                                     << " " << textOf (grips[i]) << " stands apart from its family";
                // A run ends when the next grip has another head. With heads 3, 3, 7, 3 the first
                // run of 3 ends before the 7, so the last grip fails, unless it needs the thumb
                // and the earlier ones did not. A change of thumb alone ends nothing.
                if (i + 1 < grips.size() && head (i + 1) != run.first)
                    finished.insert (run);
            }
        }
    }
}

// Pins the ranking to grips players expect. Roots count semitones from C, so 0 is C, 4 is E and 9
// is A.
TEST (HarmonyChordData, WellKnownGripsComeEarly)
{
    struct Known
    {
        int root;
        const char* suffix;
        const char* grip;
        int within; // the voicing number must be below this
    };
    const std::vector<Known> known{
        // Triads: the open grips first, then the barres.
        {0, "", "x32010", 1},
        {9, "", "x02220", 1},
        {7, "", "320003", 1},
        {4, "", "022100", 1},
        {2, "", "xx0232", 1},
        {5, "", "xx3211", 1},
        {5, "", "133211", 3},
        {10, "", "x13331", 2},
        {0, "", "x35553", 8},
        {0, "", "8(10)(10)988", 8},
        {9, "m", "x02210", 1},
        {4, "m", "022000", 1},
        {11, "m", "x24432", 2},
        {6, "m", "244222", 2},
        {0, "m", "x35543", 4},
        {2, "sus4", "xx0233", 1},
        {4, "5", "022xxx", 1},
        // Sevenths, with the damped-string shells.
        {0, "7", "x32310", 1},
        {4, "7", "020100", 1},
        {11, "7", "x21202", 1},
        {0, "7", "x35353", 4},
        {0, "7", "8x898x", 8},
        {7, "7", "353433", 4},
        {0, "maj7", "x32000", 1},
        {0, "maj7", "8x998x", 4},
        {0, "maj7", "x35453", 4},
        {11, "m7", "x24232", 4},
        {7, "m7", "353333", 4},
        {6, "m7b5", "2x221x", 4},
        {11, "m7b5", "x2323x", 4},
        {11, "dim7", "x2313x", 4},
        {0, "6", "x32210", 1},
        {0, "6/9", "x32233", 4},
        // Extensions.
        {0, "9", "x32333", 3},
        {2, "9", "x54555", 3},
        {7, "9", "3x3435", 4},
        {4, "9", "020102", 1},
        {0, "13", "x3x355", 2},
        {7, "13", "3x345x", 4},
        {0, "m9", "x3133x", 3},
        {0, "maj9", "x3243x", 3},
        {0, "9sus4", "x33333", 3},
        // Altered grips of jazz and blues.
        {4, "7#9", "x7678x", 4},
        {9, "7b9", "5x5656", 4},
        {0, "7b9", "x3232x", 4},
    };
    for (const auto& k : known)
    {
        // A limit of 1 demands the very first place. A missing grip returns -1 and has to fail
        // too, hence the check against 0.
        const int v = voicingOf (k.root, k.suffix, gripOf (k.grip));
        EXPECT_TRUE (v >= 0 && v < k.within)
            << k.suffix << " root " << k.root << " " << k.grip << " is voicing " << v << ", wanted below " << k.within;
    }

    // A grip before another of the same chord.
    struct Before
    {
        int root;
        const char* suffix;
        const char* first;
        const char* then;
    };
    // Only the order within a pair counts, not how far apart the two are, but both must be in the
    // list.
    const std::vector<Before> pairs{
        {11, "m", "x24432", "799777"},      // the lower barre first
        {0, "m", "x35543", "8(10)(10)888"}, //
        {4, "", "x79997", "022104"},        // a grip of its own before a copy of the open E
        {4, "", "02210x", "022104"},        // the plain copy before the one with a fretted doubling
        {7, "7", "353433", "x(10)(12)(10)(12)(10)"},
    };
    for (const auto& p : pairs)
    {
        const int a = voicingOf (p.root, p.suffix, gripOf (p.first));
        const int b = voicingOf (p.root, p.suffix, gripOf (p.then));
        EXPECT_TRUE (a >= 0 && b >= 0 && a < b)
            << p.suffix << " root " << p.root << ": " << p.first << " is " << a << ", " << p.then << " is " << b;
    }
}

// These grips must be absent from the whole list, not just ranked late. The E chord 0x2100, for
// example, mutes a string that the full open grip 022100 frets.
TEST (HarmonyChordData, FillersAreLeftOut)
{
    struct Filler
    {
        int root;
        const char* suffix;
        const char* grip;
    };
    const std::vector<Filler> fillers{
        {0, "", "x3x553"},  // the D string deadened where the A-form barre presses it with no more fingers
        {0, "7", "x3x3x3"}, // two strings deadened where x35353 frets them
        {4, "", "0x2100"},  // a deadened A string among ringing open strings
        {5, "", "103211"},  // an open A string under the index barre and the thumb
        {2, "", "xx0x32"},  // nothing beside the G string to deaden it
    };
    for (const auto& f : fillers)
        EXPECT_EQ (voicingOf (f.root, f.suffix, gripOf (f.grip)), -1)
            << f.suffix << " root " << f.root << " " << f.grip;
}

TEST (HarmonyChordData, BarresOfTheTriadsRiseWithTheirPosition)
{
    // The E-form and A-form barres of every major and minor chord, the lower one first, both early.
    for (const char* suffix : {"", "m"})
    {
        // Frets above the barre, low string first. The minor forms differ from the major ones in a
        // single string, the one with the third; -99 marks the muted string.
        const std::array<int, 6> eForm =
            std::string (suffix).empty() ? std::array<int, 6>{0, 2, 2, 1, 0, 0} : std::array<int, 6>{0, 2, 2, 0, 0, 0};
        const std::array<int, 6> aForm = std::string (suffix).empty() ? std::array<int, 6>{-99, 0, 2, 2, 2, 0}
                                                                      : std::array<int, 6>{-99, 0, 2, 2, 1, 0};
        for (int root = 0; root < 12; ++root)
        {
            // 40 and 45 are the open notes of the low E and A strings. For root 0 the barres lie
            // at frets 8 and 3, giving 8(10)(10)988 and x35553.
            const int eFret = barreFret (root, 40);
            const int aFret = barreFret (root, 45);
            Grip e{};
            Grip a{};
            for (size_t s = 0; s < 6; ++s)
            {
                e[s] = eFret + eForm[s];
                a[s] = aForm[s] < -1 ? -1 : aFret + aForm[s];
            }
            const int ve = voicingOf (root, suffix, e);
            const int va = voicingOf (root, suffix, a);
            const auto what = std::string (suffix) + " root " + std::to_string (root);
            EXPECT_TRUE (ve >= 0 && ve < 8) << what << " " << textOf (e) << " is " << ve;
            EXPECT_TRUE (va >= 0 && va < 8) << what << " " << textOf (a) << " is " << va;
            // Demands the same order both ways: for root 0 the A form at 3 must precede the E form
            // at 8, for root 5 the E form at 1 precedes the A form at 8. The two frets cannot be
            // equal, as the open notes are five semitones apart.
            EXPECT_EQ (ve < va, eFret < aFret)
                << what << ": " << textOf (e) << " is " << ve << ", " << textOf (a) << " is " << va;
        }
    }
}

// Slides each form to all twelve roots, so a grip that ranks well in one key cannot sink in
// another.
TEST (HarmonyChordData, MoveableFormsAreAmongTheFirstTenVoicings)
{
    // The E-form and A-form barre chords in every root.
    struct Form
    {
        const char* suffix;
        int openNote;
        std::array<int, 6> offsets; // from the barre fret; -99 = muted
    };
    const std::vector<Form> forms{
        {"7", 40, {0, 2, 0, 1, 0, 0}},        {"7", 45, {-99, 0, 2, 0, 2, 0}},       {"m7", 40, {0, 2, 0, 0, 0, 0}},
        {"m7", 45, {-99, 0, 2, 0, 1, 0}},     {"maj7", 45, {-99, 0, 2, 1, 2, 0}},    {"7", 40, {0, -99, 0, 1, 0, -99}},
        {"maj7", 40, {0, -99, 1, 1, 0, -99}}, {"m7b5", 40, {0, -99, 0, 0, -1, -99}}, {"9", 45, {-99, 0, -1, 0, 0, 0}},
        {"13", 45, {-99, 0, -99, 0, 2, 2}},   {"7#9", 45, {-99, 0, -1, 0, 1, -99}},
    };
    for (const auto& form : forms)
    {
        for (int root = 0; root < 12; ++root)
        {
            int fret = barreFret (root, form.openNote);
            // Muted strings count as 99 here, otherwise their -99 would always be the minimum. The
            // result is 0 or -1 for the forms listed.
            const int lowest = *std::min_element (form.offsets.begin(), form.offsets.end(),
                                                  [] (int a, int b) { return (a < -1 ? 99 : a) < (b < -1 ? 99 : b); });
            // A form that reaches below its barre must not touch the nut, where a fretted note
            // would turn into an open string. For m7b5 and root 5 the fret is 1 and the lowest
            // offset -1, so the form moves up to 13; for root 6 the lowest note is at fret 1 and
            // the form stays.
            if (fret + lowest < 1)
                fret += 12;
            Grip grip{};
            for (size_t s = 0; s < 6; ++s)
                grip[s] = form.offsets[s] < -1 ? -1 : fret + form.offsets[s];
            EXPECT_TRUE (inFirstTen (root, form.suffix, grip))
                << form.suffix << " root " << root << " " << textOf (grip);
        }
    }
}

// Every chord tone must be available as the lowest note in standard tuning, or a bass filter would
// leave the player with an empty list.
TEST (HarmonyChordData, InversionsAreThereForTheBassFilter)
{
    const auto& lib = library();
    const StringSetup standard;
    // By the display order checked above these are major, minor, 7, maj7 and m7.
    for (const int q : {0, 1, 7, 8, 9})
    {
        for (int root = 0; root < 12; ++root)
        {
            // Each interval is turned into a bass note within one octave: root 9 with interval 4
            // asks for bass 1.
            const auto intervals = lib.qualityIntervals (q);
            for (const int interval : intervals)
                EXPECT_GT (lib.playableShapeCount (root, q, (root + interval) % 12, standard), 0)
                    << lib.qualitySuffix (q) << " root " << root << " bass interval " << interval;
        }
    }
}
