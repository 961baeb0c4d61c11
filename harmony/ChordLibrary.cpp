/*
 * Reads a table of guitar chord shapes from JSON and answers which shape to play for a root,
 * quality, voicing and bass under a given tuning and capo. Text goes first through a strict direct
 * reader, and through the general JSON parser when that gives up; both fill the same quality list.
 * Shapes stay stored as frets against the reference tuning. Each query filters one root's list by
 * bass and by fit, picks an entry, and re-expresses its frets for the player's strings with the
 * pitches kept. Queries are const and change nothing in the list, so references and pointers into
 * it stay usable while the library lives.
 */
#include "harmony/ChordLibrary.h"

#include "harmony/NoteSpeller.h"

#include "CorvellaBinaryData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvella
{
namespace
{
// One fixed spelling per pitch class, sharps and flats mixed. The strings are literals, so a
// pointer to one can be returned without owning it.
constexpr const char* pitchClassNames[12]{"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};

int wrapPitchClass (int note) noexcept
{
    // The remainder keeps the sign of the note in C++: -1 % 12 is -1, which becomes 11.
    const int pc = note % 12;
    return pc < 0 ? pc + 12 : pc;
}

// A count of zero gives index 0, so callers check for an empty list before indexing. The inner max
// keeps the upper bound from falling below the lower one, which std::clamp requires.
int clampIndex (int index, int count) noexcept
{
    return std::clamp (index, 0, std::max (0, count - 1));
}

// Average pitch of the sounding strings, moved by shift semitones. Muted strings count neither in
// the sum nor in the divisor, and a silent shape gives 0.
double meanPitch (const ChordShape& shape, int shift) noexcept
{
    int sum = 0;
    int count = 0;
    for (int i = 0; i < 6; ++i)
    {
        if (shape.frets[i] >= 0)
        {
            sum += shape.frets[i] + shape.tuning[i] + shift;
            ++count;
        }
    }
    return count > 0 ? static_cast<double> (sum) / count : 0.0;
}

// storedShapes returns a reference, so its empty answer needs an object that outlives the call.
const std::vector<ChordShape> noShapes;

/** A number from the data as int; values far outside any fret or interval are held at +-2^20 so
    that no later fret arithmetic can overflow. */
int readInt (const juce::var& value) noexcept
{
    constexpr double limit = 1 << 20;
    // Wide values are clamped as doubles before they are narrowed; a direct cast to int could wrap
    // or be undefined. 5000000000 becomes 1048576.
    if (value.isDouble() || value.isInt64())
        return static_cast<int> (std::clamp (static_cast<double> (value), -limit, limit));
    return std::clamp (static_cast<int> (value), -static_cast<int> (limit), static_cast<int> (limit));
}

/** The shape's derived fields from its frets, as the table is read. */
ChordShape shapeFromFrets (const int (&frets)[6]) noexcept
{
    ChordShape shape;
    int lowest = 128;
    int baseFret = 0;
    for (int i = 0; i < 6; ++i)
    {
        // Every negative fret means a muted string and is stored as -1, so shapes muted with
        // different negative numbers compare equal.
        const int fret = std::max (-1, frets[i]);
        shape.frets[i] = fret;
        if (fret >= 0)
            lowest = std::min (lowest, fret + referenceTuning[i]);
        // The lowest fretted position; open strings do not count and 0 means that none was found.
        // Frets -1, 3, 2, 0, 1, 0 give 1.
        if (fret >= 1 && fret <= 29 && (baseFret == 0 || fret < baseFret))
            baseFret = fret;
    }
    shape.baseFret = baseFret;
    // The pitch class of the lowest sounding note, which need not be on the lowest sounding
    // string. A lowest note of 48 gives 0, one of 52 gives 4.
    shape.bassPitchClass = lowest % 12;
    return shape;
}

/**
    A direct reader for chord data written the way the shipped table is: objects, arrays, plain strings and
    whole numbers of up to nine digits. It gives exactly what the general JSON reading gives for such text and
    gives up (returns false) on anything else (escapes, fractions, duplicate keys, odd entries), which the
    general reading then handles. The general reading builds a tree of a few hundred thousand values, which is
    most of what a new instance of the instrument costs.
*/
class PlainChordReader
{
public:
    // Keeps only the pointer, so the text must be zero-terminated and must outlive the reader. The
    // terminating zero matches no expected character, which is what stops the parsing at the end.
    explicit PlainChordReader (const char* utf8) noexcept
        : p (utf8)
    {
    }

    // On failure the two outputs may already hold part of the data, so the caller must pass
    // throwaway variables and use them only on success.
    bool read (std::vector<ChordQuality>& qualities, int& shapes)
    {
        bool haveQualities = false;
        if (!object (
                [&] (const char* key, size_t length)
                {
                    // Other top-level members are still parsed, because the position has to end up
                    // exactly behind their value.
                    if (!isKey (key, length, "qualities"))
                        return skipValue (0);
                    if (haveQualities)
                        return false;
                    haveQualities = true;
                    return array ([&] { return quality (qualities, shapes); });
                }))
            return false;
        space();
        // Anything but white space after the closing brace is refused, and so is a table without
        // the list.
        return *p == 0 && haveQualities;
    }

private:
    // Limits the recursion of skipValue, so deeply nested text cannot exhaust the stack.
    static constexpr int maxSkipDepth = 64;
    const char* p;
    // Kept as a member because clearing a vector keeps its capacity, so later roots seldom need to
    // grow it.
    std::vector<ChordShape> scratch; // one root's shapes while they are read

    static bool isKey (const char* key, size_t length, const char* name) noexcept
    {
        return std::strlen (name) == length && std::memcmp (key, name, length) == 0;
    }

    void space() noexcept
    {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            ++p;
    }

    // Skips white space, then consumes the character only if it matches. After a mismatch the
    // caller can try another character at the same place, as sequence does with the comma and the
    // closing bracket.
    bool literal (char c) noexcept
    {
        space();
        if (*p != c)
            return false;
        ++p;
        return true;
    }

    bool peek (char c) noexcept
    {
        space();
        return *p == c;
    }

    /** A string without escapes or control characters, as well-formed UTF-8. */
    bool plainString (const char*& start, size_t& length) noexcept
    {
        if (!literal ('"'))
            return false;
        // The result points into the source text between the quotes; nothing is copied and no
        // terminator follows it, so the length must go along with it.
        start = p;
        while (*p != '"')
        {
            // The zero check comes before the step forward, so an unterminated string cannot run
            // past the end of the text.
            if (*p == 0 || *p == '\\' || static_cast<unsigned char> (*p) < 0x20)
                return false;
            ++p;
        }
        length = static_cast<size_t> (p - start);
        ++p;
        return juce::CharPointer_UTF8::isValidString (start, static_cast<int> (length));
    }

    bool text (juce::String& out) noexcept
    {
        const char* start = nullptr;
        size_t length = 0;
        if (!plainString (start, length))
            return false;
        out = juce::String::fromUTF8 (start, static_cast<int> (length));
        return true;
    }

    /** A whole number of at most nine digits (no leading zeros), held like every number of the data. */
    bool number (int& out) noexcept
    {
        space();
        const bool negative = *p == '-';
        if (negative)
            ++p;
        // Refuses a lone minus sign and leading zeros such as 07, while a plain 0 passes. Looking
        // at p[1] is in bounds because *p is then a digit, not the terminator.
        if (*p < '0' || *p > '9' || (*p == '0' && p[1] >= '0' && p[1] <= '9'))
            return false;
        int value = 0, digits = 0;
        // Nine digits reach at most 999999999, which fits in an int, so the sum cannot overflow
        // before the clamp below.
        for (; *p >= '0' && *p <= '9'; ++p)
            if (++digits > 9)
                return false;
            else
                value = value * 10 + (*p - '0');
        // The digits read so far would be only part of such a number, so it is left to the general
        // parser.
        if (*p == '.' || *p == 'e' || *p == 'E')
            return false;
        constexpr int limit = 1 << 20;
        // The same bound as in readInt, so both ways of reading store the same value.
        out = std::clamp (negative ? -value : value, -limit, limit);
        return true;
    }

    /** open, items separated by commas, close: an object's members or an array's elements. */
    template<typename Item>
    bool sequence (char open, char close, Item&& item)
    {
        if (!literal (open))
            return false;
        // The empty case is settled first, since the loop below demands an item. That also refuses
        // a trailing comma: after "[1," the next thing must be an item, not a bracket.
        if (literal (close))
            return true;
        do
            if (!item())
                return false;
        while (literal (','));
        return literal (close);
    }

    template<typename Member>
    bool object (Member&& member)
    {
        return sequence ('{', '}',
                         [&]
                         {
                             const char* key = nullptr;
                             size_t length = 0;
                             // The order of the && chain is the grammar: key, colon, then the
                             // member callback, which must consume the whole value. The key is
                             // valid only as a pointer and length into the text.
                             return plainString (key, length) && literal (':') && member (key, length);
                         });
    }

    template<typename Element>
    bool array (Element&& element)
    {
        return sequence ('[', ']', element);
    }

    // Moves past a value without storing it, yet with the same strict rules. true, false and null
    // are not handled, so they fail in number and send the whole text to the general parser.
    bool skipValue (int depth)
    {
        if (depth > maxSkipDepth)
            return false;
        if (peek ('{'))
            return object ([&] (const char*, size_t) { return skipValue (depth + 1); });
        if (peek ('['))
            return array ([&] { return skipValue (depth + 1); });
        if (peek ('"'))
        {
            const char* start = nullptr;
            size_t length = 0;
            return plainString (start, length);
        }
        int ignored = 0;
        return number (ignored);
    }

    // Builds the entry in a local and appends it only once its object has been read to the end, so
    // the list never receives half a quality.
    bool quality (std::vector<ChordQuality>& qualities, int& shapes)
    {
        ChordQuality q;
        int seen = 0; // one bit per key, so a key given twice falls back to the general reading
        int shapesHere = 0;
        // Returns true the first time a bit is passed and false afterwards. The && behind each
        // call then stops before a repeated key could append to a list already filled.
        const auto once = [&seen] (int bit)
        {
            const bool first = (seen & bit) == 0;
            seen |= bit;
            return first;
        };
        const bool ok = object (
            [&] (const char* key, size_t length)
            {
                if (isKey (key, length, "name"))
                    return once (1) && text (q.name);
                if (isKey (key, length, "suffix"))
                    return once (2) && text (q.suffix);
                if (isKey (key, length, "group"))
                    return once (4) && text (q.group);
                if (isKey (key, length, "intervals"))
                    return once (8) && array (
                                           [&]
                                           {
                                               int v = 0;
                                               if (!number (v))
                                                   return false;
                                               q.intervals.push_back (v);
                                               return true;
                                           });
                if (isKey (key, length, "roots"))
                {
                    size_t root = 0;
                    return once (16) && array (
                                            [&]
                                            {
                                                // More root lists than the array has places make the
                                                // reader give up instead of writing out of range.
                                                if (root >= q.roots.size())
                                                    return false;
                                                // The position in the list is the root's pitch
                                                // class. The index advances for empty lists too, so
                                                // later roots keep their places.
                                                auto& target = q.roots[root++];
                                                scratch.clear();
                                                const bool listOk = array (
                                                    [&]
                                                    {
                                                        int frets[6]{};
                                                        int count = 0;
                                                        if (!array (
                                                                [&]
                                                                {
                                                                    // Checked before the write, so a seventh fret cannot
                                                                    // land outside the array. Fewer than six are caught
                                                                    // by the count test afterwards.
                                                                    if (count >= 6)
                                                                        return false;
                                                                    return number (frets[count++]);
                                                                }) ||
                                                            count != 6)
                                                            return false;
                                                        scratch.push_back (shapeFromFrets (frets));
                                                        ++shapesHere;
                                                        return true;
                                                    });
                                                // Each list is allocated once, at its size.
                                                target.assign (scratch.begin(), scratch.end());
                                                return listOk;
                                            });
                }
                return skipValue (0);
            });
        if (!ok)
            return false;
        // Added only after success, so the total covers just the shapes of appended qualities.
        shapes += shapesHere;
        qualities.push_back (std::move (q));
        return true;
    }
};
} // namespace

int ChordShape::soundingStrings() const noexcept
{
    int count = 0;
    for (const auto fret : frets)
        count += fret >= 0 ? 1 : 0;
    return count;
}

// The sounding note of a string, or -1 if the string is muted or its number is outside 0 to 5.
// Fret 3 on a string tuned to 40 gives 43.
int ChordShape::noteOf (int string) const noexcept
{
    if (string < 0 || string > 5 || frets[string] < 0)
        return -1;
    return frets[string] + tuning[string];
}

// The answer for "nothing playable". Only the tuning is filled in; the frets and the derived
// fields keep the defaults of ChordShape.
ChordShape ChordShape::none (const int32_t (&openNotes)[6]) noexcept
{
    ChordShape shape;
    std::copy (std::begin (openNotes), std::end (openNotes), std::begin (shape.tuning));
    return shape;
}

// The tuning takes part too: equal frets on differently tuned strings are different shapes.
bool ChordShape::operator== (const ChordShape& other) const noexcept
{
    return std::equal (std::begin (frets), std::end (frets), std::begin (other.frets)) &&
           std::equal (std::begin (tuning), std::end (tuning), std::begin (other.tuning)) &&
           baseFret == other.baseFret && bassPitchClass == other.bassPitchClass;
}

// True only without a capo and with all six strings at the reference tuning. Callers use it to
// skip the fitting, since stored frets then apply as they are.
bool StringSetup::isStandard() const noexcept
{
    return capo == 0 && std::equal (std::begin (tuning), std::end (tuning), std::begin (referenceTuning));
}

ChordLibrary::ChordLibrary()
{
    read (juce::String::fromUTF8 (CorvellaBinaryData::chords_json, CorvellaBinaryData::chords_jsonSize));
}

const ChordLibrary& ChordLibrary::shared()
{
    // Parsing the embedded data is most of what a new instance costs; it never changes, so it is done once.
    static const ChordLibrary library;
    return library;
}

// Reads any table text in the same way. Text without a list of qualities leaves the library empty,
// which the queries handle.
ChordLibrary::ChordLibrary (const juce::String& jsonText)
{
    read (jsonText);
}

void ChordLibrary::read (const juce::String& jsonText)
{
    {
        std::vector<ChordQuality> plain;
        int plainShapes = 0;
        // Reads into locals, so an attempt that fails halfway leaves the members untouched for the
        // general parser below.
        if (PlainChordReader (jsonText.toRawUTF8()).read (plain, plainShapes))
        {
            qualities = std::move (plain);
            totalShapes = plainShapes;
            return;
        }
    }

    const auto root = juce::JSON::parse (jsonText);
    const auto* list = root.getProperty ("qualities", {}).getArray();
    if (list == nullptr)
        return;

    qualities.reserve (static_cast<size_t> (list->size()));
    // Every entry yields a quality, even one with missing or odd fields, so an entry's place in
    // the list remains its index.
    for (const auto& item : *list)
    {
        ChordQuality quality;
        quality.name = item.getProperty ("name", {}).toString();
        quality.suffix = item.getProperty ("suffix", {}).toString();
        quality.group = item.getProperty ("group", {}).toString();
        if (const auto* intervals = item.getProperty ("intervals", {}).getArray())
            for (const auto& interval : *intervals)
                quality.intervals.push_back (readInt (interval));

        if (const auto* roots = item.getProperty ("roots", {}).getArray())
        {
            const int rootCount = std::min (roots->size(), 12);
            for (int r = 0; r < rootCount; ++r)
            {
                const auto* shapes = roots->getReference (r).getArray();
                // An odd root entry leaves its slot empty; the roots after it do not move up.
                if (shapes == nullptr)
                    continue;

                auto& target = quality.roots[static_cast<size_t> (r)];
                target.reserve (static_cast<size_t> (shapes->size()));
                for (const auto& entry : *shapes)
                {
                    const auto* frets = entry.getArray();
                    // A shape without exactly six frets is dropped and not counted, while the rest
                    // of the list is kept.
                    if (frets == nullptr || frets->size() != 6)
                        continue;

                    int values[6]{};
                    for (int i = 0; i < 6; ++i)
                        values[i] = readInt (frets->getReference (i));
                    target.push_back (shapeFromFrets (values));
                    ++totalShapes;
                }
            }
        }
        qualities.push_back (std::move (quality));
    }
}

// Returns null for an index out of range, where storedShapes and chordName clamp to the nearest
// quality instead. The pointer refers to the library's own entry, so the caller must not delete
// it.
const ChordQuality* ChordLibrary::getQuality (int quality) const noexcept
{
    if (quality < 0 || quality >= getNumQualities())
        return nullptr;
    return &qualities[static_cast<size_t> (quality)];
}

juce::String ChordLibrary::qualityName (int quality) const
{
    const auto* q = getQuality (quality);
    return q != nullptr ? q->name : juce::String();
}

juce::String ChordLibrary::qualitySuffix (int quality) const
{
    const auto* q = getQuality (quality);
    return q != nullptr ? q->suffix : juce::String();
}

juce::String ChordLibrary::qualityGroup (int quality) const
{
    const auto* q = getQuality (quality);
    return q != nullptr ? q->group : juce::String();
}

std::vector<int> ChordLibrary::qualityIntervals (int quality) const
{
    const auto* q = getQuality (quality);
    return q != nullptr ? q->intervals : std::vector<int>();
}

// The names come in index order, so a position in this list can be passed as the quality of the
// other methods.
juce::StringArray ChordLibrary::qualityNames() const
{
    juce::StringArray names;
    for (const auto& q : qualities)
        names.add (q.name);
    return names;
}

// Out-of-range arguments are clamped, not refused: quality -1 reads the first quality and root 14
// reads root 11. Only an empty library gives the shared empty list.
const std::vector<ChordShape>& ChordLibrary::storedShapes (int root, int quality) const noexcept
{
    if (qualities.empty())
        return noShapes;
    const auto& q = qualities[static_cast<size_t> (clampIndex (quality, getNumQualities()))];
    return q.roots[static_cast<size_t> (std::clamp (root, 0, 11))];
}

namespace
{
/** The fitting rules without building the fitted copy: the hot path of every selection. */
bool fitsSetup (const ChordShape& shape, const StringSetup& setup, int shift) noexcept
{
    // 100 stands for "no string fretted above the capo" and is tested for at the end.
    int minFret = 100;
    int maxFret = 0;
    for (int i = 0; i < 6; ++i)
    {
        if (shape.frets[i] < 0)
            continue;
        // The fret that gives the same pitch, plus shift, on the player's string. Fret 3 on a
        // string at 40 becomes fret 5 if that string is tuned to 38. Frets count from the nut,
        // even with a capo.
        const int f = shape.frets[i] + shape.tuning[i] + shift - setup.tuning[i];
        const int limit = (i == 0 || i == 5) ? ChordLibrary::maxOuterFret : ChordLibrary::maxInnerFret;
        // A fret below the capo cannot sound, and one unreachable string is enough to refuse the
        // whole shape.
        if (f < setup.capo || f > limit)
            return false;
        // A string sounding at the capo needs no finger, so it is left out of the stretch.
        if (f > setup.capo)
        {
            minFret = std::min (minFret, f);
            maxFret = std::max (maxFret, f);
        }
    }
    return minFret == 100 || maxFret - minFret <= ChordLibrary::maxStretch;
}

// A negative filter accepts any bass. The stored pitch class can be compared before fitting,
// because fitting without a shift keeps every pitch.
bool passesBass (const ChordShape& shape, int bassFilter) noexcept
{
    return bassFilter < 0 || shape.bassPitchClass == bassFilter;
}
} // namespace

// Applies the same rules as fitsSetup, then builds the shape with the setup's tuning, its new
// frets and new derived fields. It starts from the shape's own tuning, so an already fitted shape
// can be fitted again, as shapeForNote does.
std::optional<ChordShape> ChordLibrary::fitShape (const ChordShape& shape, const StringSetup& setup, int shift) noexcept
{
    if (!fitsSetup (shape, setup, shift))
        return std::nullopt;

    ChordShape fitted = shape;
    std::copy (std::begin (setup.tuning), std::end (setup.tuning), std::begin (fitted.tuning));
    int lowest = 128;
    int minFret = 100;
    for (int i = 0; i < 6; ++i)
    {
        if (shape.frets[i] < 0)
        {
            fitted.frets[i] = -1;
            continue;
        }
        const int f = shape.frets[i] + shape.tuning[i] + shift - setup.tuning[i];
        fitted.frets[i] = f;
        // Fret plus the new tuning is the sounding pitch, so the bass is found again by pitch and
        // follows any shift.
        lowest = std::min (lowest, f + setup.tuning[i]);
        if (f > setup.capo)
            minFret = std::min (minFret, f);
    }
    // Open strings under the capo do not count as fretted.
    fitted.baseFret = minFret == 100 ? setup.capo : minFret;
    fitted.bassPitchClass = wrapPitchClass (lowest);
    return fitted;
}

// Expects a shape that has already passed the fit test. The standard flag must come from the same
// setup, since it returns the stored frets unchanged.
ChordShape ChordLibrary::fitted (const ChordShape& stored, const StringSetup& setup, bool standard) noexcept
{
    if (standard)
        return stored;
    auto result = fitShape (stored, setup, 0);
    return result ? *result : ChordShape::none (setup.tuning);
}

// Uses the same conditions as selectShape, so this is the number of different voicings selectShape
// cycles through for the same arguments.
int ChordLibrary::playableShapeCount (int root, int quality, int bassFilter, const StringSetup& setup) const noexcept
{
    const bool standard = setup.isStandard();
    int count = 0;
    for (const auto& shape : storedShapes (root, quality))
        if (passesBass (shape, bassFilter) && (standard || fitsSetup (shape, setup, 0)))
            ++count;
    return count;
}

ChordShape ChordLibrary::selectShape (int root, int quality, int voicing, int bassFilter,
                                      const StringSetup& setup) const noexcept
{
    const bool standard = setup.isStandard();
    const auto& shapes = storedShapes (root, quality);
    const auto isPlayable = [&] (const ChordShape& shape)
    { return passesBass (shape, bassFilter) && (standard || fitsSetup (shape, setup, 0)); };

    // One scan remembers where the playable shapes are; lists longer than any shipped one are
    // counted first and walked again.
    constexpr size_t indexCapacity = 256;
    // Left uninitialised on purpose to be cheap: only the first count entries are written and
    // read. Indices stay below 256, so 16 bits are enough.
    std::array<uint16_t, indexCapacity> playable;
    int count = 0;
    if (shapes.size() <= indexCapacity)
    {
        for (size_t i = 0; i < shapes.size(); ++i)
            if (isPlayable (shapes[i]))
                playable[static_cast<size_t> (count++)] = static_cast<uint16_t> (i);
    }
    else
    {
        count = playableShapeCount (root, quality, bassFilter, setup);
    }
    // Must come before the wrap below, which would otherwise divide by zero.
    if (count == 0)
        return ChordShape::none (standard ? referenceTuning : setup.tuning);

    // Wraps the voicing in both directions. With 5 playable shapes, voicing 7 gives (5 + 2) % 5 =
    // 2 and voicing -1 gives (5 - 1) % 5 = 4.
    const int wanted = (count + voicing % count) % count;
    if (shapes.size() <= indexCapacity)
        return fitted (shapes[playable[static_cast<size_t> (wanted)]], setup, standard);

    // Counts playable shapes only: the increment sits behind the &&, so a shape that fails the
    // test does not use up a voicing number.
    int seen = 0;
    for (const auto& shape : shapes)
        if (isPlayable (shape) && seen++ == wanted)
            return fitted (shape, setup, standard);
    return ChordShape::none (standard ? referenceTuning : setup.tuning);
}

// Places the selected voicing in the octave of the note. If it cannot be moved there as a whole,
// the playable shape nearest in pitch and string count takes its place.
ChordShape ChordLibrary::shapeForNote (int note, int quality, int voicing, int bassFilter,
                                       const StringSetup& setup) const noexcept
{
    const int root = wrapPitchClass (note);
    const ChordShape selected = selectShape (root, quality, voicing, bassFilter, setup);
    // Whole octaves relative to the one starting at note 48, so the chord's root is unchanged.
    // Note 52 gives 0, note 64 gives 12 and note 40 gives -12.
    const int shift = (note / 12) * 12 - 48;
    const int selectedStrings = selected.soundingStrings();

    if (selectedStrings > 0)
        if (auto moved = fitShape (selected, setup, shift))
            return *moved;

    // The average pitch the moved shape would have had, or the note itself if no shape was
    // selected.
    const double target = selectedStrings > 0 ? meanPitch (selected, shift) : static_cast<double> (note);

    // Fitting with shift 0 keeps every pitch and string, so candidates are scored as stored and
    // only the winner is re-expressed under the setup.
    double bestScore = 1e9;
    const ChordShape* best = nullptr;
    for (const auto& shape : storedShapes (root, quality))
    {
        if (!passesBass (shape, bassFilter) || !fitsSetup (shape, setup, 0))
            continue;
        // Pitch outweighs string count: one semitone of average distance costs 10, one string more
        // or less costs 0.35. Two strings' difference (0.7) still beats a tenth of a semitone
        // (1.0).
        const double score = 0.35 * std::abs (shape.soundingStrings() - selectedStrings) +
                             10.0 * std::abs (meanPitch (shape, 0) - target);
        // The strict comparison lets the earlier shape in the table win a tie.
        if (score < bestScore)
        {
            bestScore = score;
            best = &shape;
        }
    }
    if (best == nullptr)
        return ChordShape::none (setup.tuning);
    auto result = fitShape (*best, setup, 0);
    return result ? *result : ChordShape::none (setup.tuning);
}

// Root name, then the quality's suffix, then a slash bass if a sounding shape has another lowest
// note than the root. A null shape leaves the slash out.
juce::String ChordLibrary::chordName (int root, int quality, const ChordShape* shape) const
{
    juce::String text = noteName (root);
    if (!qualities.empty())
    {
        // The clamped index replaces the argument, so the bass below is spelled for the same
        // quality whose suffix was added.
        quality = clampIndex (quality, getNumQualities());
        text += qualities[static_cast<size_t> (quality)].suffix;
    }
    // The slash bass is a chord tone spelled from the root: F#/A#, not F#/Bb.
    if (shape != nullptr && shape->hasSound() && shape->bassPitchClass != wrapPitchClass (root))
        text << "/" << NoteSpeller::forChord (*this, root, quality).name (shape->bassPitchClass);
    return text;
}

const char* ChordLibrary::pitchClassName (int note) noexcept
{
    return pitchClassNames[wrapPitchClass (note)];
}

juce::String ChordLibrary::noteName (int note)
{
    return pitchClassName (note);
}

// Counts octaves so that note 60 is C4: 60 / 12 - 1 = 4.
juce::String ChordLibrary::noteNameWithOctave (int note)
{
    return noteName (note) + juce::String (note / 12 - 1);
}
} // namespace corvella
