#include "tools/chordgen/ChordTable.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <stdexcept>

namespace corvella::chordgen
{
namespace
{
constexpr int maxFret (int string) noexcept
{
    return (string == 0 || string == 5) ? 19 : 18;
}

int pitchClass (int note) noexcept
{
    return ((note % 12) + 12) % 12;
}

int toneMask (int root, const std::vector<int>& intervals) noexcept
{
    int mask = 0;
    for (const int i : intervals)
        mask |= 1 << pitchClass (root + i);
    return mask;
}

/** Grip written the way chord books print it: "x32010", one character per string. */
Grip parseGrip (const char* text)
{
    Grip grip{};
    for (size_t i = 0; i < 6; ++i)
    {
        const char c = text[i];
        if (c == 'x')
            grip[i] = -1;
        else if (c >= '0' && c <= '9')
            grip[i] = c - '0';
        else
            throw std::runtime_error (std::string ("bad book grip ") + text);
    }
    if (text[6] != '\0')
        throw std::runtime_error (std::string ("bad book grip ") + text);
    return grip;
}

int lowestNote (const Grip& grip) noexcept
{
    int lowest = 128;
    for (size_t i = 0; i < 6; ++i)
        if (grip[i] >= 0)
            lowest = std::min (lowest, grip[i] + standardOpenNotes[i]);
    return lowest;
}

int sounding (const Grip& grip) noexcept
{
    return static_cast<int> (std::count_if (grip.begin(), grip.end(), [] (int f) { return f >= 0; }));
}

int highestFret (const Grip& grip) noexcept
{
    return *std::max_element (grip.begin(), grip.end());
}

int openStrings (const Grip& grip) noexcept
{
    return static_cast<int> (std::count (grip.begin(), grip.end(), 0));
}

/** Two notes a second apart at the bottom of the chord sound muddy on a guitar. */
bool muddyBass (const Grip& grip) noexcept
{
    std::vector<int> notes;
    for (size_t i = 0; i < 6; ++i)
        if (grip[i] >= 0)
            notes.push_back (grip[i] + standardOpenNotes[i]);
    std::sort (notes.begin(), notes.end());
    return notes.size() >= 2 && notes[0] < 52 && notes[1] - notes[0] >= 1 && notes[1] - notes[0] <= 2;
}

/** Open strings under notes high up the neck leave wide gaps in the chord; they belong to the
    lower positions. */
bool openStringsFarAway (const Grip& grip) noexcept
{
    return openStrings (grip) > 0 && highestFret (grip) > 9;
}

/** Deadened strings belong to fretted grips, where the hand damps what it does not press; among
    ringing open strings only the bass finger on the low E string deadens the A string (G as
    3x0003, D/F# as 2x0232). */
bool dampsOnlyWhereHandsDo (const Grip& grip) noexcept
{
    if (openStrings (grip) == 0)
        return true;
    int first = 0;
    while (grip[static_cast<size_t> (first)] < 0)
        ++first;
    int last = 5;
    while (grip[static_cast<size_t> (last)] < 0)
        --last;
    for (int s = first + 1; s < last; ++s)
        if (grip[static_cast<size_t> (s)] < 0 && !(s == 1 && grip[0] > 0))
            return false;
    return true;
}

/** A grip of the quality: chord tones only, every required tone, a chord tone within the octave in
    the bass (a ninth, eleventh or thirteenth down there stops sounding like the chord). */
bool isChordGrip (const Grip& grip, int root, const QualityDefinition& quality) noexcept
{
    int bassTones = 0;
    for (const int i : quality.intervals)
        if (i < 12)
            bassTones |= 1 << pitchClass (root + i);
    const int tones = tonesOf (grip);
    const int required = toneMask (root, quality.required);
    return tones != 0 && (tones & ~toneMask (root, quality.intervals)) == 0 && (tones & required) == required &&
           ((bassTones >> pitchClass (lowestNote (grip))) & 1) != 0;
}

/** A deadened string inside a grip earns its place only when pressing a chord tone there instead
    (over the same bass) would take another finger, a barre, a wider stretch or the thumb;
    otherwise the grip is the fuller one with a string left out. */
bool everyDeadenedStringIsNeeded (const Grip& grip, const HandFit& fit, int root, const QualityDefinition& quality)
{
    for (int s = 1; s < 5; ++s)
    {
        if (grip[static_cast<size_t> (s)] >= 0 || bassString (grip) > s ||
            std::all_of (grip.begin() + s + 1, grip.end(), [] (int f) { return f < 0; }))
            continue;
        for (int f = std::max (1, fit.position - 3); f <= std::min (maxFret (s), fit.position + 3); ++f)
        {
            Grip fuller = grip;
            fuller[static_cast<size_t> (s)] = f;
            if (!isChordGrip (fuller, root, quality) || bassPitchClass (fuller) != bassPitchClass (grip))
                continue;
            const auto full = fitHand (fuller);
            // A barre is a finger that lies flat: it counts as a finger more.
            if (full.playable && !full.thumb && full.fingers <= fit.fingers &&
                full.fingers + full.barres <= fit.fingers + fit.barres && full.stretch <= fit.stretch)
                return false;
        }
    }
    return true;
}

/** A grip with what the voicing order needs to know about it. */
struct Voicing
{
    Grip grip;
    HandFit fit;
    double cost = 0.0; // lower is easier and more common
    StringSet strings = StringSet::inversion;
    size_t family = 0; // grips of one family differ only by strings doubling a tone
};

/** Ease and familiarity of a grip: position, fingers, barres, stretch, deadened strings, fullness,
    the bass and the thumb. */
double comfortCost (const Grip& grip, const HandFit& fit, bool inversion) noexcept
{
    static constexpr double stretchCost[4]{0.0, 0.2, 0.7, 1.8};
    double cost = 0.3 * fit.position;
    cost += 0.5 * fit.fingers + 0.3 * fit.barres + stretchCost[std::clamp (fit.stretch, 0, 3)];
    cost += 0.9 * fit.damped;
    cost += 0.6 * (6 - sounding (grip));
    cost += inversion ? 4.0 : 0.0;
    cost += fit.thumb ? 50.0 : 0.0;
    // Open strings ring along in the open position; higher up they are an odd colour.
    cost += (highestFret (grip) <= 4 ? -0.3 : 0.6) * openStrings (grip);
    return cost;
}

struct BookGrip
{
    int root;
    const char* suffix;
    std::vector<const char*> grips; // in the order a method book teaches them
};

/** The open-position grips every chord book teaches, in standard tuning. */
const std::vector<BookGrip>& bookGrips()
{
    static const std::vector<BookGrip> grips{
        {0, "", {"x32010", "x32013", "x3201x", "x320xx", "xxx010"}},
        {9, "", {"x02220"}},
        {7, "", {"320003", "320033", "3x0003"}},
        {4, "", {"022100"}},
        {2, "", {"xx0232"}},
        {5, "", {"xx3211"}},
        {9, "m", {"x02210"}},
        {4, "m", {"022000"}},
        {2, "m", {"xx0231"}},
        {9, "sus2", {"x02200"}},
        {2, "sus2", {"xx0230"}},
        {9, "sus4", {"x02230"}},
        {2, "sus4", {"xx0233"}},
        {4, "sus4", {"022200"}},
        {0, "aug", {"x32110"}},
        {4, "aug", {"032110"}},
        {0, "5", {"x350xx", "x355xx", "xxx013"}},
        {4, "5", {"022xxx"}},
        {9, "5", {"x022xx"}},
        {2, "5", {"xx023x"}},
        {4, "7", {"020100", "022130"}},
        {9, "7", {"x02020", "x02223"}},
        {2, "7", {"xx0212"}},
        {7, "7", {"320001"}},
        {0, "7", {"x32310"}},
        {11, "7", {"x21202"}},
        {0, "maj7", {"x32000"}},
        {5, "maj7", {"xx3210"}},
        {9, "maj7", {"x02120"}},
        {2, "maj7", {"xx0222"}},
        {4, "maj7", {"021100"}},
        {7, "maj7", {"320002"}},
        {9, "m7", {"x02010"}},
        {4, "m7", {"020000", "022030"}},
        {2, "m7", {"xx0211"}},
        {11, "m7", {"x20202"}},
        {9, "7sus4", {"x02030"}},
        {2, "7sus4", {"xx0213"}},
        {4, "7sus4", {"020200"}},
        {0, "6", {"x32210"}},
        {9, "6", {"x02222"}},
        {2, "6", {"xx0202"}},
        {4, "6", {"022120"}},
        {7, "6", {"320000"}},
        {9, "m6", {"x02212"}},
        {4, "m6", {"022020"}},
        {2, "m6", {"xx0201"}},
        {0, "add9", {"x32030", "x32033"}},
        {4, "madd9", {"024000"}},
        {4, "9", {"020102"}},
    };
    return grips;
}

constexpr int mute = -99;

/** A moveable grip as fret offsets from the root on its bass string (mute = muted). */
struct MoveableForm
{
    const char* suffix;
    int rootString; // 0: root on the low E string, 1: on the A string, 2: on the D string
    std::array<int, 6> offsets;
};

/** The moveable grips players reach for once they leave the open position: the E-form, A-form and
    D-form barres of the triads, the barre and damped-string shells of the sevenths, and the
    standard ninth, thirteenth and altered grips of jazz and blues. */
const std::vector<MoveableForm>& moveableForms()
{
    static const std::vector<MoveableForm> forms{
        {"", 0, {0, 2, 2, 1, 0, 0}},
        {"", 1, {mute, 0, 2, 2, 2, 0}},
        {"", 2, {mute, mute, 0, 2, 3, 2}},
        {"m", 0, {0, 2, 2, 0, 0, 0}},
        {"m", 1, {mute, 0, 2, 2, 1, 0}},
        {"m", 2, {mute, mute, 0, 2, 3, 1}},
        {"sus2", 1, {mute, 0, 2, 2, 0, 0}},
        {"sus2", 2, {mute, mute, 0, 2, 3, 0}},
        {"sus4", 0, {0, 2, 2, 2, 0, 0}},
        {"sus4", 1, {mute, 0, 2, 2, 3, 0}},
        {"sus4", 2, {mute, mute, 0, 2, 3, 3}},
        {"dim", 1, {mute, 0, 1, 2, 1, mute}},
        {"5", 0, {0, 2, 2, mute, mute, mute}},
        {"5", 1, {mute, 0, 2, 2, mute, mute}},
        {"7", 0, {0, 2, 0, 1, 0, 0}},
        {"7", 1, {mute, 0, 2, 0, 2, 0}},
        {"7", 0, {0, mute, 0, 1, 0, mute}},
        {"7", 1, {mute, 0, mute, 0, 2, 0}},
        {"7", 2, {mute, mute, 0, 2, 1, 2}},
        {"7", 0, {0, mute, 0, 1, mute, mute}},
        {"7", 1, {mute, 0, mute, 0, 2, mute}},
        {"maj7", 0, {0, mute, 1, 1, 0, mute}},
        {"maj7", 1, {mute, 0, 2, 1, 2, 0}},
        {"maj7", 2, {mute, mute, 0, 2, 2, 2}},
        {"maj7", 0, {0, mute, 1, 1, mute, mute}},
        {"maj7", 1, {mute, 0, mute, 1, 2, mute}},
        {"m7", 0, {0, 2, 0, 0, 0, 0}},
        {"m7", 1, {mute, 0, 2, 0, 1, 0}},
        {"m7", 0, {0, mute, 0, 0, 0, mute}},
        {"m7", 1, {mute, 0, mute, 0, 1, 0}},
        {"m7", 2, {mute, mute, 0, 2, 1, 1}},
        {"m7", 0, {0, mute, 0, 0, mute, mute}},
        {"m7", 1, {mute, 0, mute, 0, 1, mute}},
        {"mMaj7", 0, {0, mute, 1, 0, 0, mute}},
        {"mMaj7", 1, {mute, 0, 2, 1, 1, 0}},
        {"m7b5", 0, {0, mute, 0, 0, -1, mute}},
        {"m7b5", 1, {mute, 0, 1, 0, 1, mute}},
        {"dim7", 0, {0, mute, -1, 0, -1, mute}},
        {"dim7", 1, {mute, 0, 1, -1, 1, mute}},
        {"7#5", 0, {0, mute, 0, 1, 1, mute}},
        {"7#5", 1, {mute, 0, mute, 0, 2, 1}},
        {"maj7#5", 0, {0, mute, 1, 1, 1, mute}},
        {"maj7#5", 1, {mute, 0, mute, 1, 2, 1}},
        {"7sus4", 0, {0, 2, 0, 2, 0, 0}},
        {"7sus4", 1, {mute, 0, 2, 0, 3, 0}},
        {"7sus2", 1, {mute, 0, 2, 0, 0, 0}},
        {"6", 0, {0, mute, -1, 1, 0, mute}},
        {"6", 1, {mute, 0, 2, 2, 2, 2}},
        {"6", 2, {mute, mute, 0, 2, 0, 2}},
        {"m6", 0, {0, mute, -1, 0, 0, mute}},
        {"m6", 1, {mute, 0, mute, -1, 1, 0}},
        {"6/9", 1, {mute, 0, -1, -1, 0, 0}},
        {"m6/9", 1, {mute, 0, -2, -1, 0, 0}},
        {"9", 1, {mute, 0, -1, 0, 0, 0}},
        {"9", 0, {0, mute, 0, 1, 0, 2}},
        {"maj9", 1, {mute, 0, -1, 1, 0, mute}},
        {"m9", 1, {mute, 0, -2, 0, 0, mute}},
        {"m9", 0, {0, mute, 0, 0, 0, 2}},
        {"mMaj9", 1, {mute, 0, -2, 1, 0, mute}},
        {"9sus4", 1, {mute, 0, 0, 0, 0, 0}},
        {"m11", 1, {mute, 0, 0, 0, 1, mute}},
        {"m11", 0, {0, mute, 0, 0, -2, mute}},
        {"13", 1, {mute, 0, mute, 0, 2, 2}},
        {"13", 0, {0, mute, 0, 1, 2, mute}},
        {"maj13", 1, {mute, 0, mute, 1, 2, 2}},
        {"maj13", 0, {0, mute, 1, 1, 2, mute}},
        {"m13", 1, {mute, 0, mute, 0, 1, 2}},
        {"m13", 0, {0, mute, 0, 0, 2, mute}},
        {"7b9", 1, {mute, 0, -1, 0, -1, mute}},
        {"7b9", 0, {0, mute, 0, 1, 0, 1}},
        {"7#9", 1, {mute, 0, -1, 0, 1, mute}},
        {"7b5", 0, {0, mute, 0, 1, -1, mute}},
        {"7b5", 1, {mute, 0, 1, 0, 2, mute}},
        {"maj7#11", 1, {mute, 0, 1, 1, 2, mute}},
        {"9b5", 1, {mute, 0, -1, 0, 0, -1}},
        {"9#5", 1, {mute, 0, -1, 0, 0, 1}},
        {"7b9#5", 1, {mute, 0, -1, 0, -1, 1}},
        {"7#9#5", 1, {mute, 0, -1, 0, 1, 1}},
        {"maj7b5", 1, {mute, 0, 1, 1, 2, mute}},
        {"m7add11", 1, {mute, 0, 0, 0, 1, mute}},
    };
    return forms;
}

int suffixIndex (const char* suffix)
{
    const auto& defs = qualityDefinitions();
    for (size_t q = 0; q < defs.size(); ++q)
        if (std::string (defs[q].suffix) == suffix)
            return static_cast<int> (q);
    throw std::runtime_error (std::string ("unknown chord suffix ") + suffix);
}

/** The form at the lowest position where every string it uses is fretted. */
Grip placeForm (const MoveableForm& form, int root) noexcept
{
    const int lowestOffset =
        *std::min_element (form.offsets.begin(), form.offsets.end(),
                           [] (int a, int b) { return (a == mute ? 99 : a) < (b == mute ? 99 : b); });
    int fret = pitchClass (root - standardOpenNotes[form.rootString]);
    while (fret + lowestOffset < 1)
        fret += 12;
    Grip grip{};
    for (size_t s = 0; s < 6; ++s)
        grip[s] = form.offsets[s] == mute ? -1 : fret + form.offsets[s];
    return grip;
}

const Voicing* findGrip (const std::vector<Voicing>& list, const Grip& grip) noexcept
{
    for (const auto& v : list)
        if (v.grip == grip)
            return &v;
    return nullptr;
}
} // namespace

const std::vector<QualityDefinition>& qualityDefinitions()
{
    static const std::vector<QualityDefinition> defs{
        {"Major", "", "Triads", {0, 4, 7}, {0, 4, 7}},
        {"Minor", "m", "Triads", {0, 3, 7}, {0, 3, 7}},
        {"Suspended 2", "sus2", "Triads", {0, 2, 7}, {0, 2, 7}},
        {"Suspended 4", "sus4", "Triads", {0, 5, 7}, {0, 5, 7}},
        {"Diminished", "dim", "Triads", {0, 3, 6}, {0, 3, 6}},
        {"Augmented", "aug", "Triads", {0, 4, 8}, {0, 4, 8}},
        {"Power fifth", "5", "Triads", {0, 7}, {0, 7}},
        {"Dominant seventh", "7", "Sevenths", {0, 4, 7, 10}, {0, 4, 10}},
        {"Major seventh", "maj7", "Sevenths", {0, 4, 7, 11}, {0, 4, 11}},
        {"Minor seventh", "m7", "Sevenths", {0, 3, 7, 10}, {0, 3, 10}},
        {"Minor major seventh", "mMaj7", "Sevenths", {0, 3, 7, 11}, {0, 3, 11}},
        {"Half diminished", "m7b5", "Sevenths", {0, 3, 6, 10}, {0, 3, 6, 10}},
        {"Diminished seventh", "dim7", "Sevenths", {0, 3, 6, 9}, {0, 3, 6, 9}},
        {"Augmented seventh", "7#5", "Sevenths", {0, 4, 8, 10}, {0, 4, 8, 10}},
        {"Augmented major seventh", "maj7#5", "Sevenths", {0, 4, 8, 11}, {0, 4, 8, 11}},
        {"Seventh suspended 4", "7sus4", "Sevenths", {0, 5, 7, 10}, {0, 5, 10}},
        {"Seventh suspended 2", "7sus2", "Sevenths", {0, 2, 7, 10}, {0, 2, 10}},
        {"Major sixth", "6", "Sixths & added tones", {0, 4, 7, 9}, {0, 4, 9}},
        {"Minor sixth", "m6", "Sixths & added tones", {0, 3, 7, 9}, {0, 3, 9}},
        {"Add ninth", "add9", "Sixths & added tones", {0, 4, 7, 14}, {0, 4, 14}},
        {"Minor add ninth", "madd9", "Sixths & added tones", {0, 3, 7, 14}, {0, 3, 14}},
        {"Add eleventh", "add11", "Sixths & added tones", {0, 4, 7, 17}, {0, 4, 17}},
        {"Minor add eleventh", "madd11", "Sixths & added tones", {0, 3, 7, 17}, {0, 3, 17}},
        {"Six nine", "6/9", "Sixths & added tones", {0, 4, 7, 9, 14}, {0, 4, 9, 14}},
        {"Minor six nine", "m6/9", "Sixths & added tones", {0, 3, 7, 9, 14}, {0, 3, 9, 14}},
        {"Dominant ninth", "9", "Extensions", {0, 4, 7, 10, 14}, {0, 4, 10, 14}},
        {"Major ninth", "maj9", "Extensions", {0, 4, 7, 11, 14}, {0, 4, 11, 14}},
        {"Minor ninth", "m9", "Extensions", {0, 3, 7, 10, 14}, {0, 3, 10, 14}},
        {"Minor major ninth", "mMaj9", "Extensions", {0, 3, 7, 11, 14}, {0, 3, 11, 14}},
        {"Ninth suspended 4", "9sus4", "Extensions", {0, 5, 7, 10, 14}, {0, 5, 10, 14}},
        {"Dominant eleventh", "11", "Extensions", {0, 4, 7, 10, 14, 17}, {0, 4, 10, 17}},
        {"Minor eleventh", "m11", "Extensions", {0, 3, 7, 10, 14, 17}, {0, 3, 10, 17}},
        {"Dominant thirteen (no 5, 11)", "13", "Extensions", {0, 4, 10, 14, 21}, {0, 4, 10, 21}},
        {"Major thirteen (no 5, 11)", "maj13", "Extensions", {0, 4, 11, 14, 21}, {0, 4, 11, 21}},
        {"Minor thirteen (no 5, 11)", "m13", "Extensions", {0, 3, 10, 14, 21}, {0, 3, 10, 21}},
        {"Seventh flat ninth", "7b9", "Altered", {0, 4, 7, 10, 13}, {0, 4, 10, 13}},
        {"Seventh sharp ninth", "7#9", "Altered", {0, 4, 7, 10, 15}, {0, 4, 10, 15}},
        {"Seventh flat fifth", "7b5", "Altered", {0, 4, 6, 10}, {0, 4, 6, 10}},
        {"Seventh sharp eleventh", "7#11", "Altered", {0, 4, 7, 10, 18}, {0, 4, 10, 18}},
        {"Seventh flat thirteen", "7b13", "Altered", {0, 4, 7, 10, 20}, {0, 4, 10, 20}},
        {"Major seventh sharp eleventh", "maj7#11", "Altered", {0, 4, 7, 11, 18}, {0, 4, 11, 18}},
        {"Ninth flat fifth", "9b5", "Altered", {0, 4, 6, 10, 14}, {0, 4, 6, 10, 14}},
        {"Ninth sharp fifth", "9#5", "Altered", {0, 4, 8, 10, 14}, {0, 4, 8, 10, 14}},
        {"Seventh flat ninth sharp fifth", "7b9#5", "Altered", {0, 4, 8, 10, 13}, {0, 4, 8, 10, 13}},
        {"Seventh sharp ninth sharp fifth", "7#9#5", "Altered", {0, 4, 8, 10, 15}, {0, 4, 8, 10, 15}},
        {"Major seventh flat fifth", "maj7b5", "Altered", {0, 4, 6, 11}, {0, 4, 6, 11}},
        {"Minor seventh add eleventh", "m7add11", "Extensions", {0, 3, 7, 10, 17}, {0, 3, 10, 17}},
        {"Major seventh add thirteenth", "maj7add13", "Extensions", {0, 4, 7, 11, 21}, {0, 4, 11, 21}},
    };
    return defs;
}

std::vector<Grip> enumerateGrips (int root, const QualityDefinition& quality)
{
    const int chordTones = toneMask (root, quality.intervals);
    std::vector<Grip> grips;

    // Window lo = 0 covers grips of open strings only; every other window has its lowest
    // pressed fret at lo, so no grip is produced twice.
    for (int lo = 0; lo <= 19; ++lo)
    {
        std::array<std::vector<int>, 6> options;
        for (int s = 0; s < 6; ++s)
        {
            auto& o = options[static_cast<size_t> (s)];
            o.push_back (-1);
            if ((chordTones >> pitchClass (standardOpenNotes[s])) & 1)
                o.push_back (0);
            if (lo == 0)
                continue;
            for (int f = lo; f <= std::min (lo + 3, maxFret (s)); ++f)
                if ((chordTones >> pitchClass (standardOpenNotes[s] + f)) & 1)
                    o.push_back (f);
        }

        Grip g{};
        std::array<size_t, 6> pick{};
        while (true)
        {
            bool atLo = lo == 0;
            for (size_t s = 0; s < 6; ++s)
            {
                g[s] = options[s][pick[s]];
                atLo = atLo || g[s] == lo;
            }
            if (atLo && isChordGrip (g, root, quality) && !muddyBass (g) && !openStringsFarAway (g) &&
                dampsOnlyWhereHandsDo (g))
            {
                const auto fit = fitHand (g);
                if (fit.playable && everyDeadenedStringIsNeeded (g, fit, root, quality))
                    grips.push_back (g);
            }

            size_t s = 0;
            while (s < 6 && ++pick[s] == options[s].size())
                pick[s++] = 0;
            if (s == 6)
                break;
        }
    }
    return grips;
}

namespace
{
/** Marks each grip with its family: the grips reached from it by adding or leaving out strings
    that double a tone already there, keeping the bass. */
void markFamilies (std::vector<Voicing>& list)
{
    std::map<Grip, size_t> where;
    for (size_t i = 0; i < list.size(); ++i)
        where.emplace (list[i].grip, i);

    std::vector<size_t> parent (list.size());
    std::iota (parent.begin(), parent.end(), size_t{0});
    const auto head = [&parent] (size_t i)
    {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    for (size_t i = 0; i < list.size(); ++i)
    {
        // Partners with one string more; those with one string less find this grip the same way.
        for (size_t s = 0; s < 6; ++s)
        {
            if (list[i].grip[s] >= 0)
                continue;
            Grip more = list[i].grip;
            for (int f = 0; f <= maxFret (static_cast<int> (s)); ++f)
            {
                more[s] = f;
                const auto found = where.find (more);
                if (found != where.end() && nearDuplicates (list[i].grip, more))
                {
                    const size_t a = head (i);
                    const size_t b = head (found->second);
                    parent[std::max (a, b)] = std::min (a, b);
                }
            }
        }
    }
    for (size_t i = 0; i < list.size(); ++i)
        list[i].family = head (i);
}

/** The list in its order, except that the members of a family stand together where its first
    (most common) member stands. */
std::vector<Voicing> groupFamilies (const std::vector<Voicing>& list)
{
    std::map<size_t, std::vector<const Voicing*>> members;
    std::vector<size_t> order;
    for (const auto& v : list)
    {
        auto& m = members[v.family];
        if (m.empty())
            order.push_back (v.family);
        m.push_back (&v);
    }
    std::vector<Voicing> grouped;
    grouped.reserve (list.size());
    for (const size_t family : order)
        for (const auto* v : members[family])
            grouped.push_back (*v);
    return grouped;
}
/** The moveable standard grips of the chord, by position up the neck. A string set with no
    standard grip of this quality gets its easiest fretted grip with the root in the bass there. */
std::vector<Voicing> moveableStandardGrips (const std::vector<Voicing>& all, int root, int qualityIndex)
{
    const auto& quality = qualityDefinitions().at (static_cast<size_t> (qualityIndex));
    std::vector<Voicing> standard;
    bool formOnString[3]{};
    for (const auto& form : moveableForms())
    {
        if (suffixIndex (form.suffix) != qualityIndex)
            continue;
        const Grip g = placeForm (form, root);
        formOnString[form.rootString] = true;
        if (!isChordGrip (g, root, quality))
            throw std::runtime_error (std::string ("moveable form is not a ") + quality.name);
        const auto* v = findGrip (all, g);
        if (v != nullptr && !v->fit.thumb)
            standard.push_back (*v);
    }
    for (const auto strings : {StringSet::rootOn6th, StringSet::rootOn5th})
    {
        if (formOnString[strings == StringSet::rootOn6th ? 0 : 1])
            continue;
        const auto easiest = std::find_if (
            all.begin(), all.end(),
            [strings] (const Voicing& v) { return v.strings == strings && !v.fit.thumb && openStrings (v.grip) == 0; });
        if (easiest != all.end())
            standard.push_back (*easiest);
    }
    std::stable_sort (standard.begin(), standard.end(),
                      [] (const Voicing& a, const Voicing& b) { return a.fit.position < b.fit.position; });
    return standard;
}

/** Cuts the part to the room left in the list, keeping its order but reserving places for the
    first few grips over each bass that `perBass` (grips kept so far per bass pitch class) lacks. */
void keepWithEveryBass (std::vector<Voicing>& part, size_t& room, int (&perBass)[12])
{
    constexpr int gripsPerBass = 4;
    std::vector<bool> reserved (part.size());
    size_t reservedLeft = 0;
    for (size_t i = 0; i < part.size(); ++i)
    {
        if (perBass[bassPitchClass (part[i].grip)] < gripsPerBass)
        {
            ++perBass[bassPitchClass (part[i].grip)];
            reserved[i] = true;
            ++reservedLeft;
        }
    }
    std::vector<Voicing> kept;
    for (size_t i = 0; i < part.size() && kept.size() < room; ++i)
    {
        reservedLeft -= reserved[i] ? 1 : 0;
        if (reserved[i] || kept.size() + reservedLeft < room)
            kept.push_back (part[i]);
    }
    part = kept;
    room -= part.size();
}
} // namespace

std::vector<Grip> orderedVoicings (int root, int qualityIndex)
{
    const auto& quality = qualityDefinitions().at (static_cast<size_t> (qualityIndex));
    std::vector<Voicing> all;
    for (const auto& g : enumerateGrips (root, quality))
    {
        Voicing v{g, fitHand (g), 0.0, stringSet (g, root), 0};
        v.cost = comfortCost (g, v.fit, v.strings == StringSet::inversion);
        all.push_back (v);
    }
    std::sort (all.begin(), all.end(),
               [] (const Voicing& a, const Voicing& b)
               { return a.cost != b.cost ? a.cost < b.cost : a.grip < b.grip; });
    markFamilies (all);

    std::vector<Voicing> early;
    const auto isEarly = [&early] (const Grip& g) { return findGrip (early, g) != nullptr; };

    // The open-position grips a method book teaches, in its order.
    for (const auto& book : bookGrips())
    {
        if (book.root != root || suffixIndex (book.suffix) != qualityIndex)
            continue;
        for (const auto* text : book.grips)
        {
            const auto* v = findGrip (all, parseGrip (text));
            if (v == nullptr || v->fit.thumb)
                throw std::runtime_error (std::string ("book grip ") + text + " is not a playable " + quality.name);
            if (!isEarly (v->grip))
                early.push_back (*v);
        }
    }

    // In the keys of the open strings a few more open-position grips with the root in the bass, each
    // a grip of its own rather than one with strings left out or added; elsewhere the hand goes
    // straight to the moveable grips.
    const bool openKey = root == 0 || root == 2 || root == 4 || root == 7 || root == 9;
    const size_t openLimit = std::max<size_t> (early.size(), std::min<size_t> (early.size() + 2, 6));
    for (const auto& v : all)
    {
        if (!openKey || early.size() >= openLimit)
            break;
        const bool open = openStrings (v.grip) > 0 && highestFret (v.grip) <= 3 && v.fit.fingers <= 3;
        const bool full = sounding (v.grip) >= std::max (4, static_cast<int> (quality.required.size()));
        const bool variant =
            std::any_of (early.begin(), early.end(), [&v] (const Voicing& e) { return e.family == v.family; });
        if (open && full && v.strings != StringSet::inversion && !v.fit.thumb && !variant)
            early.push_back (v);
    }

    for (const auto& v : moveableStandardGrips (all, root, qualityIndex))
        if (!isEarly (v.grip))
            early.push_back (v);

    // Everything else by comfort; grips that need the thumb come last.
    std::vector<Voicing> rest;
    std::vector<Voicing> thumb;
    for (const auto& v : all)
        if (!isEarly (v.grip))
            (v.fit.thumb ? thumb : rest).push_back (v);
    // Fuller or thinner copies of the grips already offered wait behind grips new to the hand.
    for (auto& v : rest)
        if (std::any_of (early.begin(), early.end(), [&v] (const Voicing& e) { return e.family == v.family; }))
            v.cost += 1.5;
    std::stable_sort (rest.begin(), rest.end(), [] (const Voicing& a, const Voicing& b) { return a.cost < b.cost; });

    // The list keeps its first grips; within what it keeps, the copies of a grip stand together.
    // A full list still keeps a few grips over each bass the chord has, for the bass filter.
    int perBass[12]{};
    for (const auto& v : early)
        ++perBass[bassPitchClass (v.grip)];
    size_t room = maxVoicingsPerRoot - std::min (early.size(), maxVoicingsPerRoot);
    rest = groupFamilies (rest);
    keepWithEveryBass (rest, room, perBass);
    // Grips that need the thumb over the neck are hard; a list offers only its few easiest.
    constexpr size_t maxThumbGrips = 8;
    thumb = groupFamilies (thumb);
    size_t thumbRoom = std::min (room, maxThumbGrips);
    keepWithEveryBass (thumb, thumbRoom, perBass);

    std::vector<Voicing> kept = early;
    kept.insert (kept.end(), rest.begin(), rest.end());
    kept.insert (kept.end(), thumb.begin(), thumb.end());
    markFamilies (kept);
    const auto restBegin = kept.begin() + static_cast<std::ptrdiff_t> (early.size());
    const auto thumbBegin = restBegin + static_cast<std::ptrdiff_t> (rest.size());
    std::vector<Grip> ordered;
    const auto append = [&ordered] (const std::vector<Voicing>& part)
    {
        for (const auto& v : part)
            ordered.push_back (v.grip);
    };
    append ({kept.begin(), restBegin});
    append (groupFamilies ({restBegin, thumbBegin}));
    append (groupFamilies ({thumbBegin, kept.end()}));
    return ordered;
}

std::vector<RootLists> buildChordTable()
{
    std::vector<RootLists> table (qualityDefinitions().size());
    for (size_t q = 0; q < table.size(); ++q)
        for (int r = 0; r < 12; ++r)
            table[q][static_cast<size_t> (r)] = orderedVoicings (r, static_cast<int> (q));
    return table;
}

std::string writeChordJson (const std::vector<RootLists>& table)
{
    const auto& defs = qualityDefinitions();
    std::string out = "{\"schema\":1,\"tuning\":[40,45,50,55,59,64],\"qualities\":[";
    for (size_t q = 0; q < table.size(); ++q)
    {
        const auto& def = defs.at (q);
        out += q > 0 ? ",{" : "{";
        out += std::string ("\"name\":\"") + def.name + "\",\"suffix\":\"" + def.suffix + "\",\"intervals\":[";
        for (size_t i = 0; i < def.intervals.size(); ++i)
            out += (i > 0 ? "," : "") + std::to_string (def.intervals[i]);
        out += std::string ("],\"group\":\"") + def.group + "\",\"roots\":[";
        for (size_t r = 0; r < 12; ++r)
        {
            out += r > 0 ? ",[" : "[";
            const auto& list = table[q][r];
            for (size_t v = 0; v < list.size(); ++v)
            {
                out += v > 0 ? ",[" : "[";
                for (size_t s = 0; s < 6; ++s)
                    out += (s > 0 ? "," : "") + std::to_string (list[v][s]);
                out += "]";
            }
            out += "]";
        }
        out += "]}";
    }
    out += "]}";
    return out;
}
} // namespace corvella::chordgen
