#include "harmony/TuningList.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace corvella
{
namespace
{
const Tuning factoryTunings[TuningList::numFactoryTunings]{
    {"Standard E", {40, 45, 50, 55, 59, 64}},     {"Drop D", {38, 45, 50, 55, 59, 64}},
    {"DADGAD", {38, 45, 50, 55, 57, 62}},         {"Open D", {38, 45, 50, 54, 57, 62}},
    {"Open G", {38, 43, 50, 55, 59, 62}},         {"Open E", {40, 47, 52, 56, 59, 64}},
    {"Half step down", {39, 44, 49, 54, 58, 63}}, {"Whole step down", {38, 43, 48, 53, 57, 62}},
    {"Double drop D", {38, 45, 50, 55, 59, 62}},
};

/** True when brackets nest no deeper than the limit and no number has more than 15 digits in a row (9 in an
    exponent); the JSON reader recurses per level, so a file of a million '[' must never reach it, and it
    accumulates digits unchecked (64 bits, an exponent in 32), so a longer run must not either. */
bool nestingWithin (const char* text, size_t size, int limit) noexcept
{
    constexpr int maxDigits = 15, maxExponentDigits = 9;
    int depth = 0;
    int digits = 0;
    bool exponent = false; // the digits follow an 'e' or 'E' (and maybe a sign)
    bool inString = false;
    for (size_t i = 0; i < size; ++i)
    {
        const char c = text[i];
        if (!(c >= '0' && c <= '9'))
        {
            const bool sign = (c == '+' || c == '-') && i > 0 && (text[i - 1] == 'e' || text[i - 1] == 'E');
            exponent = !inString && (c == 'e' || c == 'E' || (sign && exponent));
            digits = 0;
        }
        if (inString)
        {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c >= '0' && c <= '9')
        {
            if (++digits > (exponent ? maxExponentDigits : maxDigits))
                return false;
            continue;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > limit)
                return false;
        }
        else if (c == ']' || c == '}')
            --depth;
    }
    return true;
}

/** A note from the file: a number within int range, truncated; anything else is no note. */
bool readNote (const juce::var& value, int& note) noexcept
{
    if (value.isInt() || value.isInt64() || value.isDouble())
    {
        const double d = static_cast<double> (value);
        if (!std::isfinite (d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
            return false;
        note = static_cast<int> (d);
        return true;
    }
    return false;
}
} // namespace

TuningList::TuningList (const juce::File& tuningsFile)
    : file (tuningsFile == juce::File() ? defaultFile() : tuningsFile)
{
    tunings.assign (std::begin (factoryTunings), std::end (factoryTunings));
    load();
}

juce::File TuningList::defaultFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Kalvo Audio")
        .getChildFile ("Kalvo Corvella")
        .getChildFile ("tunings.json");
}

bool TuningList::notesInRange (const std::array<int, 6>& notes) noexcept
{
    for (size_t i = 0; i < 6; ++i)
        if (std::abs (notes[i] - referenceTuning[i]) > maxRetune)
            return false;
    return true;
}

void TuningList::load()
{
    if (!file.existsAsFile() || file.getSize() > maxFileBytes)
        return;

    juce::MemoryBlock data;
    if (!file.loadFileAsData (data) || static_cast<juce::int64> (data.getSize()) > maxFileBytes)
        return;

    auto* text = static_cast<const char*> (data.getData());
    auto size = data.getSize();
    if (size >= 3 && static_cast<unsigned char> (text[0]) == 0xef && static_cast<unsigned char> (text[1]) == 0xbb &&
        static_cast<unsigned char> (text[2]) == 0xbf)
    {
        text += 3;
        size -= 3;
    }
    // No NUL either: the UTF-8 check stops at one, and the bytes after it would be read unchecked.
    if (size == 0 || std::memchr (text, 0, size) != nullptr ||
        !juce::CharPointer_UTF8::isValidString (text, static_cast<int> (size)) ||
        !nestingWithin (text, size, maxNesting))
        return;

    juce::var parsed;
    if (juce::JSON::parse (juce::String::fromUTF8 (text, static_cast<int> (size)), parsed).failed())
        return;
    const auto* entries = parsed.getArray();
    if (entries == nullptr)
        return;

    for (const auto& entry : *entries)
    {
        Tuning tuning;
        tuning.name = entry.getProperty ("name", {}).toString().trim();
        const auto* notes = entry.getProperty ("notes", {}).getArray();
        if (tuning.name.isEmpty() || notes == nullptr || notes->size() != 6)
            continue;
        bool valid = true;
        for (int i = 0; i < 6 && valid; ++i)
            valid = readNote (notes->getReference (i), tuning.notes[static_cast<size_t> (i)]);
        if (valid && notesInRange (tuning.notes))
            tunings.push_back (std::move (tuning));
    }
}

const Tuning* TuningList::get (int index) const noexcept
{
    if (index < 0 || index >= size())
        return nullptr;
    return &tunings[static_cast<size_t> (index)];
}

juce::String TuningList::getName (int index) const
{
    const auto* tuning = get (index);
    return tuning != nullptr ? tuning->name : juce::String();
}

bool TuningList::saveUserTuning (const juce::String& name, const StringSetup& setup)
{
    Tuning tuning;
    // Cut names lose a blank left at the cut too, as loading would: the name then reads back as saved.
    tuning.name = name.trim().substring (0, maxNameLength).trimEnd();
    std::copy (std::begin (setup.tuning), std::end (setup.tuning), tuning.notes.begin());

    if (tuning.name.isEmpty() || !notesInRange (tuning.notes))
        return false;
    for (const auto& factory : factoryTunings)
        if (factory.name.equalsIgnoreCase (tuning.name))
            return false;

    auto updated = tunings;
    bool replaced = false;
    for (size_t i = updated.size(); i-- > static_cast<size_t> (numFactoryTunings);)
    {
        if (updated[i].name == tuning.name)
        {
            updated[i].notes = tuning.notes;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        updated.push_back (tuning);

    if (!write (updated))
        return false;
    tunings = std::move (updated);
    return true;
}

bool TuningList::write (const std::vector<Tuning>& list) const
{
    if (!file.getParentDirectory().createDirectory().wasOk())
        return false;

    juce::Array<juce::var> entries;
    for (size_t i = static_cast<size_t> (numFactoryTunings); i < list.size(); ++i)
    {
        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("name", list[i].name);
        juce::Array<juce::var> notes;
        for (const int note : list[i].notes)
            notes.add (note);
        object->setProperty ("notes", notes);
        entries.add (juce::var (object.release()));
    }
    const auto text = juce::JSON::toString (juce::var (entries), false, 15);

    // Write beside the old file and rename over it only once the new one is complete, so a failed or
    // interrupted save never costs the tunings already stored.
    const auto* bytes = text.toRawUTF8();
    const auto numBytes = text.getNumBytesAsUTF8();
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (!out.openedOk())
            return false;
        const bool written = out.write (bytes, numBytes);
        out.flush();
        if (!written || out.getStatus().failed())
            return false;
    }

    // The stream does not report a short write when it flushes (a full disk), so read the new
    // file back before it replaces anything.
    juce::MemoryBlock check;
    if (!temporary.getFile().loadFileAsData (check) || check.getSize() != numBytes ||
        std::memcmp (check.getData(), bytes, numBytes) != 0)
        return false;
    return temporary.getFile().replaceFileIn (file);
}

int TuningList::findMatch (const StringSetup& setup) const noexcept
{
    for (size_t i = 0; i < tunings.size(); ++i)
        if (std::equal (tunings[i].notes.begin(), tunings[i].notes.end(), std::begin (setup.tuning)))
            return static_cast<int> (i);
    return -1;
}

juce::String TuningList::matchName (const StringSetup& setup) const
{
    const int match = findMatch (setup);
    return match >= 0 ? tunings[static_cast<size_t> (match)].name : juce::String (customTuningName);
}

void applyTuningPreset (const TuningList& list, int index, HarmonyTarget& target)
{
    const auto* tuning = list.get (index);
    if (tuning == nullptr)
        return;
    for (int i = 0; i < 6; ++i)
        target.set (params::tuning (i), static_cast<float> (tuning->notes[static_cast<size_t> (i)]));
}
} // namespace corvella
