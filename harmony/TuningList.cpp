#include "harmony/TuningList.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
#include <fcntl.h>
#include <unistd.h>
#define CORVELLA_POSIX_FILES 1
#else
#define CORVELLA_POSIX_FILES 0
#endif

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

/** What the reader makes of a file's bytes: refused whole, or the usable entries and how many it skipped. */
struct ReadOutcome
{
    bool accepted = false;
    std::vector<Tuning> entries;
    int skipped = 0;
};

ReadOutcome readUserTunings (const char* text, size_t size)
{
    ReadOutcome outcome;
    if (static_cast<juce::int64> (size) > TuningList::maxFileBytes)
        return outcome;
    if (size >= 3 && static_cast<unsigned char> (text[0]) == 0xef && static_cast<unsigned char> (text[1]) == 0xbb &&
        static_cast<unsigned char> (text[2]) == 0xbf)
    {
        text += 3;
        size -= 3;
    }
    // No NUL either: the UTF-8 check stops at one, and the bytes after it would be read unchecked.
    if (size == 0 || std::memchr (text, 0, size) != nullptr ||
        !juce::CharPointer_UTF8::isValidString (text, static_cast<int> (size)) ||
        !nestingWithin (text, size, TuningList::maxNesting))
        return outcome;

    juce::var parsed;
    if (juce::JSON::parse (juce::String::fromUTF8 (text, static_cast<int> (size)), parsed).failed())
        return outcome;
    const auto* entries = parsed.getArray();
    if (entries == nullptr)
        return outcome;

    outcome.accepted = true;
    for (const auto& entry : *entries)
    {
        Tuning tuning;
        tuning.name = entry.getProperty ("name", {}).toString().trim();
        const auto* notes = entry.getProperty ("notes", {}).getArray();
        bool valid = tuning.name.isNotEmpty() && notes != nullptr && notes->size() == 6;
        for (int i = 0; i < 6 && valid; ++i)
            valid = readNote (notes->getReference (i), tuning.notes[static_cast<size_t> (i)]);
        if (valid && TuningList::notesInRange (tuning.notes))
            outcome.entries.push_back (std::move (tuning));
        else
            ++outcome.skipped;
    }
    return outcome;
}

/** A hidden temporary file older than this is no save in progress: writing a tunings file takes milliseconds. */
constexpr juce::int64 leftoverAgeMs = 2 * 60 * 1000;

bool isHexDigits (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789abcdefABCDEF");
}

TuningSaveResult refusal (TuningSaveResult::Outcome outcome, const juce::String& message)
{
    TuningSaveResult result;
    result.outcome = outcome;
    result.message = message;
    return result;
}

/** The refusal for a failed system call on the tunings folder or file. */
TuningSaveResult fileFailure (int error, const juce::File& folder)
{
    using Outcome = TuningSaveResult::Outcome;
    const auto& where = folder.getFullPathName();
    switch (error)
    {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return refusal (Outcome::diskFull,
                            "The disk is full, so the tuning was not saved. Free some space and try again.");
        case EACCES:
        case EPERM:
        case EROFS:
            return refusal (Outcome::readOnlyFolder,
                            "The tunings folder is read-only, so the tuning was not saved: " + where);
        case ENOTDIR:
        case ENOENT:
        case EISDIR: return refusal (Outcome::folderUnavailable, "The tunings folder cannot be used: " + where);
        default:
            return refusal (Outcome::writeFailed, "The tunings file could not be written (" +
                                                      juce::String (std::strerror (error)) + "): " + where);
    }
}

#if CORVELLA_POSIX_FILES
/** Writes the bytes to a new file and makes them durable; 0 or the errno of the first failure. */
int writeNewFile (const juce::File& target, const char* bytes, size_t numBytes)
{
    const int fd = ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    int error = 0;
    for (size_t done = 0; done < numBytes && error == 0;)
    {
        const auto n = ::write (fd, bytes + done, numBytes - done);
        if (n > 0)
            done += static_cast<size_t> (n);
        else if (n < 0 && errno != EINTR)
            error = errno;
        else if (n == 0)
            error = EIO;
    }
    if (error == 0 && ::fsync (fd) != 0)
        error = errno;
    if (::close (fd) != 0 && error == 0)
        error = errno;
    return error;
}

int moveFile (const juce::File& from, const juce::File& to)
{
    return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0 ? 0 : errno;
}

/** A second name for the file's contents (a hard link, else a copy); 0 or the errno of the failure. */
int keepCopy (const juce::File& from, const juce::File& to)
{
    if (::link (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0)
        return 0;
    juce::MemoryBlock original;
    if (!from.loadFileAsData (original))
        return errno != 0 ? errno : EIO;
    return writeNewFile (to, static_cast<const char*> (original.getData()), original.getSize());
}

void syncFolder (const juce::File& folder)
{
    const int dir = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (dir >= 0)
    {
        ::fsync (dir);
        ::close (dir);
    }
}

/** Why a folder that could not be created is not there: errno of the nearest existing ancestor's trouble. */
int folderError (const juce::File& folder)
{
    auto existing = folder;
    while (!existing.exists() && existing.getParentDirectory() != existing)
        existing = existing.getParentDirectory();
    if (!existing.isDirectory())
        return ENOTDIR;
    return ::access (existing.getFullPathName().toRawUTF8(), W_OK | X_OK) != 0 ? errno : ENOENT;
}
#else
int writeNewFile (const juce::File& target, const char* bytes, size_t numBytes)
{
    juce::FileOutputStream out (target);
    if (!out.openedOk())
        return EACCES;
    const bool written = out.write (bytes, numBytes);
    out.flush();
    return written && out.getStatus().wasOk() ? 0 : EIO;
}

int moveFile (const juce::File& from, const juce::File& to)
{
    return from.moveFileTo (to) ? 0 : EACCES;
}

int keepCopy (const juce::File& from, const juce::File& to)
{
    return from.copyFileTo (to) ? 0 : EIO;
}

void syncFolder (const juce::File&) {}

int folderError (const juce::File&)
{
    return EACCES;
}
#endif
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
    // Whatever stops a file from being read in full makes the next save keep it aside first.
    if (!file.existsAsFile())
        return;
    const auto fileSize = file.getSize();
    if (fileSize == 0)
        return;
    keepAside = true;
    if (fileSize > maxFileBytes)
        return;

    juce::MemoryBlock data;
    if (!file.loadFileAsData (data))
        return;
    auto outcome = readUserTunings (static_cast<const char*> (data.getData()), data.getSize());
    if (!outcome.accepted)
        return;
    keepAside = outcome.skipped > 0;
    for (auto& tuning : outcome.entries)
        tunings.push_back (std::move (tuning));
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
    return saveTuning (name, setup).stored();
}

TuningSaveResult TuningList::saveTuning (const juce::String& name, const StringSetup& setup)
{
    using Outcome = TuningSaveResult::Outcome;
    Tuning tuning;
    // Cut names lose a blank left at the cut too, as loading would: the name then reads back as saved.
    tuning.name = name.trim().substring (0, maxNameLength).trimEnd();
    std::copy (std::begin (setup.tuning), std::end (setup.tuning), tuning.notes.begin());

    const auto invalidName = [] { return refusal (Outcome::invalidName, "Use a custom name and try again."); };
    if (tuning.name.isEmpty())
        return invalidName();
    for (const auto& factory : factoryTunings)
        if (factory.name.equalsIgnoreCase (tuning.name))
            return invalidName();
    if (!notesInRange (tuning.notes))
        return refusal (Outcome::notesOutOfRange,
                        "Every string must stay within 12 semitones of standard tuning to be saved.");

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

    auto result = write (updated);
    if (result.stored())
        tunings = std::move (updated);
    return result;
}

juce::String TuningList::formatUserTunings (const std::vector<Tuning>& userTunings)
{
    // One compact line per tuning: a long list stays well inside what the reader takes, and the file still
    // reads line by line in a text editor.
    juce::MemoryOutputStream out;
    out << "[";
    for (size_t i = 0; i < userTunings.size(); ++i)
    {
        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("name", userTunings[i].name);
        juce::Array<juce::var> notes;
        for (const int note : userTunings[i].notes)
            notes.add (note);
        object->setProperty ("notes", notes);
        out << (i == 0 ? "\r\n  " : ",\r\n  ") << juce::JSON::toString (juce::var (object.release()), true, 15);
    }
    out << (userTunings.empty() ? "]" : "\r\n]");
    return out.toUTF8();
}

bool TuningList::isLeftoverOfSave (const juce::File& candidate) const
{
    // The pattern of the hidden temporary file a save writes beside the list: ".tunings_temp<hex>.json".
    const auto prefix = "." + file.getFileNameWithoutExtension() + "_temp";
    const auto name = candidate.getFileName();
    const auto extension = file.getFileExtension();
    return candidate.getParentDirectory() == file.getParentDirectory() && name.startsWith (prefix) &&
           name.endsWith (extension) &&
           isHexDigits (name.substring (prefix.length(), name.length() - extension.length()));
}

void TuningList::removeLeftovers() const
{
    const auto now = juce::Time::getCurrentTime();
    for (const auto& entry :
         juce::RangedDirectoryIterator (file.getParentDirectory(), false,
                                        "." + file.getFileNameWithoutExtension() + "_temp*", juce::File::findFiles))
    {
        const auto candidate = entry.getFile();
        // Only files nobody has written to for a while: another instance may be saving right now.
        if (isLeftoverOfSave (candidate) && !candidate.isSymbolicLink() &&
            (now - candidate.getLastModificationTime()).inMilliseconds() > leftoverAgeMs)
            candidate.deleteFile();
    }
}

TuningSaveResult TuningList::write (const std::vector<Tuning>& list)
{
    using Outcome = TuningSaveResult::Outcome;
    const std::vector<Tuning> userTunings (list.begin() + numFactoryTunings, list.end());
    const auto text = formatUserTunings (userTunings);
    const auto* bytes = text.toRawUTF8();
    const auto numBytes = text.getNumBytesAsUTF8();

    // Never write what the next start would refuse or read differently: that would cost every tuning.
    if (static_cast<juce::int64> (numBytes) > maxFileBytes)
        return refusal (Outcome::listFull, "There are too many saved tunings: this one would make the tunings file "
                                           "larger than 1 MiB. Nothing was changed.");
    const auto check = readUserTunings (bytes, numBytes);
    bool readsBack = check.accepted && check.skipped == 0 && check.entries.size() == userTunings.size();
    for (size_t i = 0; readsBack && i < userTunings.size(); ++i)
        readsBack = check.entries[i].name == userTunings[i].name && check.entries[i].notes == userTunings[i].notes;
    if (!readsBack)
        return refusal (Outcome::writeFailed, "This tuning cannot be stored in the tunings file. Nothing was changed.");

    const auto folder = file.getParentDirectory();
    if (!folder.createDirectory().wasOk())
        return fileFailure (folderError (folder), folder);
    removeLeftovers();

    // A file the reader refused or read only in part is kept, whole, under a dated name before anything
    // replaces it. The copy comes first, so a save killed at any moment still leaves the file itself whole.
    juce::File aside;
    if (keepAside && file.existsAsFile())
    {
        aside =
            file.getSiblingFile (file.getFileNameWithoutExtension() + "-" +
                                 juce::Time::getCurrentTime().formatted ("%Y-%m-%d-%H%M%S") + file.getFileExtension())
                .getNonexistentSibling (false);
        if (const int error = keepCopy (file, aside); error != 0)
        {
            aside.deleteFile();
            return fileFailure (error, folder);
        }
    }
    const auto dropCopy = [&]
    {
        if (aside != juce::File())
            aside.deleteFile();
    };

    // Write beside the old file and rename over it only once the new one is complete and reads back, so a
    // failed or interrupted save never costs the tunings already stored.
    const auto temporary = file.getSiblingFile ("." + file.getFileNameWithoutExtension() + "_temp" +
                                                juce::String::toHexString (juce::Random::getSystemRandom().nextInt()) +
                                                file.getFileExtension());
    int error = writeNewFile (temporary, bytes, numBytes);
    if (error == 0)
    {
        juce::MemoryBlock written;
        if (!temporary.loadFileAsData (written) || written.getSize() != numBytes ||
            std::memcmp (written.getData(), bytes, numBytes) != 0)
            error = EIO;
    }
    if (error == 0)
        error = moveFile (temporary, file);
    if (error != 0)
    {
        temporary.deleteFile();
        dropCopy();
        return fileFailure (error, folder);
    }
    syncFolder (folder);

    keepAside = false;
    TuningSaveResult result;
    result.outcome = Outcome::stored;
    if (aside != juce::File())
    {
        result.keptAside = aside;
        result.message = "Your earlier tunings file could not be read in full, so it was kept as \"" +
                         aside.getFileName() + "\" in " + folder.getFullPathName() + ".";
    }
    return result;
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
