#include "tools/chordgen/ChordTable.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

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

int lowestFretted (const Grip& grip) noexcept
{
    int lo = 0;
    for (const int f : grip)
        if (f > 0 && (lo == 0 || f < lo))
            lo = f;
    return lo;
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

/** A grip of chord tones with every required tone but the perfect fifth. */
bool isFifthlessGrip (const Grip& grip, int root, const QualityDefinition& quality)
{
    std::vector<int> required;
    for (const int i : quality.required)
        if (i != 7)
            required.push_back (i);
    const int chordTones = toneMask (root, quality.intervals);
    const int requiredTones = toneMask (root, required);
    int tones = 0;
    for (size_t s = 0; s < 6; ++s)
        if (grip[s] >= 0)
            tones |= 1 << pitchClass (standardOpenNotes[s] + grip[s]);
    return (tones & ~chordTones) == 0 && (tones & requiredTones) == requiredTones && isHandPlayable (grip);
}

/** Open strings under notes high up the neck leave wide gaps in the chord; they belong to the
    lower positions. */
bool openStringsFarAway (const Grip& grip) noexcept
{
    return openStrings (grip) > 0 && highestFret (grip) > 9;
}

/** Ease and position of a grip: lower comes first in the voicing list. */
double gripCost (const Grip& grip, int root) noexcept
{
    const bool inversion = pitchClass (lowestNote (grip)) != root;
    const int position = lowestFretted (grip);
    double cost = position;
    cost += inversion ? 7.0 : 0.0;
    cost += (6 - sounding (grip)) * 1.0;
    cost += fingersNeeded (grip) * 0.3;
    cost += fretSpan (grip) * 0.5;
    cost += hasTrappedMute (grip) ? 1.5 : 0.0;
    if (position <= 4)
        cost -= openStrings (grip) * 0.3;
    return cost;
}

struct BookGrip
{
    int root;
    const char* suffix;
    std::vector<const char*> grips; // in the order a method book teaches them
    bool fifthOmitted = false;      // the book grip leaves the perfect fifth out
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
        {0, "7", {"x32310"}, true},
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
        {0, "6", {"x32210"}, true},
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

/** A moveable barre form, as fret offsets from the barre fret (-99 = muted). */
struct BarreForm
{
    const char* suffix;
    int rootString; // 0: E-form, root on the low E string; 1: A-form, root on the A string
    std::array<int, 6> offsets;
};

constexpr int mute = -99;

const std::vector<BarreForm>& barreForms()
{
    static const std::vector<BarreForm> forms{
        {"", 0, {0, 2, 2, 1, 0, 0}},           {"", 1, {mute, 0, 2, 2, 2, 0}},
        {"m", 0, {0, 2, 2, 0, 0, 0}},          {"m", 1, {mute, 0, 2, 2, 1, 0}},
        {"sus2", 1, {mute, 0, 2, 2, 0, 0}},    {"sus4", 0, {0, 2, 2, 2, 0, 0}},
        {"sus4", 1, {mute, 0, 2, 2, 3, 0}},    {"5", 0, {0, 2, 2, mute, mute, mute}},
        {"5", 1, {mute, 0, 2, 2, mute, mute}}, {"7", 0, {0, 2, 0, 1, 0, 0}},
        {"7", 1, {mute, 0, 2, 0, 2, 0}},       {"maj7", 0, {0, mute, 1, 1, 0, mute}},
        {"maj7", 1, {mute, 0, 2, 1, 2, 0}},    {"m7", 0, {0, 2, 0, 0, 0, 0}},
        {"m7", 1, {mute, 0, 2, 0, 1, 0}},      {"m7b5", 1, {mute, 0, 1, 0, 1, mute}},
        {"7sus4", 0, {0, 2, 0, 2, 0, 0}},      {"7sus4", 1, {mute, 0, 2, 0, 3, 0}},
        {"6", 1, {mute, 0, 2, 2, 2, 2}},       {"9", 1, {mute, 0, -1, 0, 0, 0}},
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

/** The lowest barre fret that puts the root on the form's root string. */
int barreFret (int root, int rootString) noexcept
{
    const int fret = pitchClass (root - standardOpenNotes[rootString]);
    return fret == 0 ? 12 : fret;
}

bool contains (const std::vector<Grip>& list, const Grip& grip)
{
    return std::find (list.begin(), list.end(), grip) != list.end();
}

/** The best moveable grip with the root on the given string at the barre fret, for qualities
    that have no classic barre form. */
bool bestMoveable (const std::vector<Grip>& candidates, int root, int rootString, Grip& found)
{
    bool any = false;
    std::tuple<int, double> best{};
    for (const auto& g : candidates)
    {
        bool fits = g[static_cast<size_t> (rootString)] > 0 && openStrings (g) == 0 &&
                    g[static_cast<size_t> (rootString)] == lowestFretted (g) && pitchClass (lowestNote (g)) == root;
        for (int s = 0; s < rootString; ++s)
            fits = fits && g[static_cast<size_t> (s)] < 0;
        if (!fits)
            continue;
        const std::tuple<int, double> key{-sounding (g), gripCost (g, root)};
        if (!any || key < best)
        {
            best = key;
            found = g;
            any = true;
        }
    }
    return any;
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
        {"Dominant seventh", "7", "Sevenths", {0, 4, 7, 10}, {0, 4, 7, 10}},
        {"Major seventh", "maj7", "Sevenths", {0, 4, 7, 11}, {0, 4, 7, 11}},
        {"Minor seventh", "m7", "Sevenths", {0, 3, 7, 10}, {0, 3, 7, 10}},
        {"Minor major seventh", "mMaj7", "Sevenths", {0, 3, 7, 11}, {0, 3, 7, 11}},
        {"Half diminished", "m7b5", "Sevenths", {0, 3, 6, 10}, {0, 3, 6, 10}},
        {"Diminished seventh", "dim7", "Sevenths", {0, 3, 6, 9}, {0, 3, 6, 9}},
        {"Augmented seventh", "7#5", "Sevenths", {0, 4, 8, 10}, {0, 4, 8, 10}},
        {"Augmented major seventh", "maj7#5", "Sevenths", {0, 4, 8, 11}, {0, 4, 8, 11}},
        {"Seventh suspended 4", "7sus4", "Sevenths", {0, 5, 7, 10}, {0, 5, 7, 10}},
        {"Seventh suspended 2", "7sus2", "Sevenths", {0, 2, 7, 10}, {0, 2, 7, 10}},
        {"Major sixth", "6", "Sixths & added tones", {0, 4, 7, 9}, {0, 4, 7, 9}},
        {"Minor sixth", "m6", "Sixths & added tones", {0, 3, 7, 9}, {0, 3, 7, 9}},
        {"Add ninth", "add9", "Sixths & added tones", {0, 4, 7, 14}, {0, 4, 7, 14}},
        {"Minor add ninth", "madd9", "Sixths & added tones", {0, 3, 7, 14}, {0, 3, 7, 14}},
        {"Add eleventh", "add11", "Sixths & added tones", {0, 4, 7, 17}, {0, 4, 7, 17}},
        {"Minor add eleventh", "madd11", "Sixths & added tones", {0, 3, 7, 17}, {0, 3, 7, 17}},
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
    const int requiredTones = toneMask (root, quality.required);

    // Inversions put a chord tone within the octave in the bass; a ninth, eleventh or thirteenth
    // down there stops sounding like the chord.
    std::vector<int> bassIntervals;
    for (const int i : quality.intervals)
        if (i < 12)
            bassIntervals.push_back (i);
    const int bassTones = toneMask (root, bassIntervals);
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
            int tones = 0;
            bool atLo = lo == 0;
            for (size_t s = 0; s < 6; ++s)
            {
                g[s] = options[s][pick[s]];
                if (g[s] >= 0)
                    tones |= 1 << pitchClass (standardOpenNotes[s] + g[s]);
                atLo = atLo || g[s] == lo;
            }
            if (atLo && (tones & requiredTones) == requiredTones && ((bassTones >> pitchClass (lowestNote (g))) & 1) &&
                isHandPlayable (g) && !muddyBass (g) && !openStringsFarAway (g))
                grips.push_back (g);

            size_t s = 0;
            while (s < 6 && ++pick[s] == options[s].size())
                pick[s++] = 0;
            if (s == 6)
                break;
        }
    }
    return grips;
}

std::vector<Grip> orderedVoicings (int root, int qualityIndex)
{
    const auto& quality = qualityDefinitions().at (static_cast<size_t> (qualityIndex));
    auto candidates = enumerateGrips (root, quality);
    std::sort (candidates.begin(), candidates.end(),
               [root] (const Grip& a, const Grip& b)
               {
                   const double ca = gripCost (a, root);
                   const double cb = gripCost (b, root);
                   return ca != cb ? ca < cb : a < b;
               });

    std::vector<Grip> ordered;
    const auto take = [&] (const Grip& g)
    {
        if (!contains (ordered, g) && ordered.size() < maxVoicingsPerRoot)
            ordered.push_back (g);
    };

    // Method-book open grips first.
    bool hasBookGrips = false;
    for (const auto& book : bookGrips())
    {
        if (book.root != root || suffixIndex (book.suffix) != qualityIndex)
            continue;
        for (const auto* text : book.grips)
        {
            const Grip g = parseGrip (text);
            if (!contains (candidates, g) && !(book.fifthOmitted && isFifthlessGrip (g, root, quality)))
                throw std::runtime_error (std::string ("book grip ") + text + " is not a valid " + quality.name);
            take (g);
            hasBookGrips = true;
        }
    }

    // A few more open-position grips with the root in the bass; both barre forms still fit into the
    // first ten voicings after them.
    const auto takeOpenPosition = [&]
    {
        const size_t limit = ordered.size() + 3;
        for (const auto& g : candidates)
        {
            if (ordered.size() >= std::min<size_t> (limit, 8))
                break;
            if (openStrings (g) > 0 && highestFret (g) <= 4 && pitchClass (lowestNote (g)) == root &&
                sounding (g) >= std::max (4, static_cast<int> (quality.required.size())))
                take (g);
        }
    };

    // The moveable barre forms with the root on the low E and on the A string.
    const auto takeBarreForms = [&]
    {
        for (int rootString = 0; rootString < 2; ++rootString)
        {
            bool classic = false;
            for (const auto& form : barreForms())
            {
                if (form.rootString != rootString || suffixIndex (form.suffix) != qualityIndex)
                    continue;
                const int fret = barreFret (root, rootString);
                Grip g{};
                for (size_t s = 0; s < 6; ++s)
                    g[s] = form.offsets[s] == mute ? -1 : fret + form.offsets[s];
                if (contains (candidates, g))
                {
                    take (g);
                    classic = true;
                }
            }
            Grip g{};
            if (!classic && bestMoveable (candidates, root, rootString, g))
                take (g);
        }
    };

    // Open-position playing belongs to the keys of the open strings (C, D, E, G, A) and to chords a
    // book teaches open; elsewhere a guitarist reaches for the barre first.
    const bool openKey = root == 0 || root == 2 || root == 4 || root == 7 || root == 9;
    if (openKey || hasBookGrips)
    {
        takeOpenPosition();
        takeBarreForms();
    }
    else
    {
        takeBarreForms();
        takeOpenPosition();
    }

    for (const auto& g : candidates)
        take (g);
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
