/*
 * Saves, lists and loads user presets as XML files, converts the parameter tree to host state and
 * back, and tracks which sound is current. A save validates a copy of the state, takes a process
 * mutex and then an inter-process lock, writes a hidden temporary file and moves it over the
 * target. A load reads and validates the file, then hands it to the owner as a host state block.
 * parameterList fixes the order shared by documents, live values and baselines; identityLock
 * guards the current identity, whose baseline getIdentity() compares with the live values.
 */
#include "presets/GuitarPresets.h"

#include "presets/FactorySounds.h"
#include "presets/PresetText.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string_view>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
// Chooses between direct system calls (stat, realpath, fsync, rename) and the JUCE equivalents in
// the helpers below.
#define CORVELLA_POSIX_FILES 1
#else
#define CORVELLA_POSIX_FILES 0
#endif

namespace corvella
{
namespace
{
constexpr const char* paramTag = "PARAM";
// These describe which sound is current in an instance, not the sound itself, so savePreset()
// strips them from the file. loadPreset() sets them anew from the file it read.
constexpr const char* identityAttributes[]{"soundPreset", "userPresetName", "userPresetFile", "userPresetBaseline"};
/** Every attribute a state document's root may carry; anything else a host hands over is not kept. */
constexpr const char* documentAttributes[]{"schema",         "fxPage",         "performancePage",   "soundPreset",
                                           "userPresetName", "userPresetFile", "userPresetBaseline"};
// An absolute difference in the parameter's own unit. getIdentity() uses it to detect edits and
// validateState() to accept a value that lies a rounding error away from a legal step.
constexpr float editedTolerance = 0.0001f;
// Read as a little-endian number: the block starts with the bytes 56 43 32 21 (hex). Four more
// bytes with the XML length follow, so the XML starts at byte 8.
constexpr uint32_t hostMagic = 0x21324356; // "VC2!"

const juce::Identifier idAttribute ("id");
const juce::Identifier valueAttribute ("value");
const juce::Identifier schemaAttribute ("schema");

juce::String presetNameMessage()
{
    // The literal is split after \x93 because the digits 4 and 8 are also hex digits and would be
    // read as part of the escape.
    return juce::String::fromUTF8 ("Use 1\xe2\x80\x93"
                                   "48 characters without path characters or reserved names.");
}

/** Characters that change how the rest of a name is shown without showing themselves: bidirectional controls
    and zero-width characters. A name holding one can look like another preset's name, or hide its extension. */
bool hasInvisibleFormatting (const juce::String& name)
{
    for (auto p = name.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = static_cast<uint32_t> (*p); // NOLINT(bugprone-signed-char-misuse): *p is a whole code point
        if (c == 0x061c || c == 0x180e || (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) ||
            (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) || c == 0xfeff)
            return true;
    }
    return false;
}

/** The file of that name directly inside the folder. juce::File::getChildFile would read a name starting with
    "~" as a path from the home folder. */
juce::File fileInFolder (const juce::File& folder, const juce::String& fileName)
{
    return juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + fileName);
}

constexpr const char* savingSuffix = ".saving";
/** A hidden temporary file older than this belongs to no save: a save writes at most 256 KiB. */
constexpr juce::int64 leftoverAgeMs = 10 * 1000;

/** True for the hidden temporary file name a preset save uses: "." + preset file name + "-" + hex + ".saving". */
bool isLeftoverOfSave (const juce::String& fileName, const juce::String& extension)
{
    if (!fileName.startsWithChar ('.') || !fileName.endsWith (savingSuffix))
        return false;
    const auto stem = fileName.dropLastCharacters (static_cast<int> (std::strlen (savingSuffix)));
    // The last match is taken because the preset name may contain the same characters. With the
    // extension ".x", ".Pad.x-1f.saving" gives the stem ".Pad.x-1f", a marker of 4 and the tag
    // "1f". A marker of 0 would leave no room for the leading dot of the hidden name.
    const auto marker = stem.lastIndexOf (extension + "-");
    if (marker < 1)
        return false;
    const auto tag = stem.substring (marker + extension.length() + 1);
    return tag.isNotEmpty() && tag.containsOnly ("0123456789abcdefABCDEF");
}

juce::File defaultPresetsFolder (const juce::String& productName)
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Kalvo Audio")
        .getChildFile (productName)
        .getChildFile ("Presets");
}

uint32_t readLittleEndian32 (const char* bytes) noexcept
{
    return juce::ByteOrder::littleEndianInt (bytes);
}

/** Every save in this process goes through here first: the system's inter-process lock does not exclude two
    instances that live in the same process. */
std::timed_mutex& processSaveMutex()
{
    // A timed mutex, so that savePreset() can give up at its deadline instead of blocking the
    // caller.
    static std::timed_mutex mutex;
    return mutex;
}

/** The comma-separated numbers of a baseline; an unreadable one is NaN. One pass, however long the text. */
std::vector<float> splitNumbers (const juce::String& text)
{
    std::vector<float> numbers;
    const std::string_view all (text.toRawUTF8(), text.getNumBytesAsUTF8());
    // Empty text means no baseline at all, not a baseline with one unreadable number;
    // restoreIdentity() tells the two apart by the count.
    if (all.empty())
        return numbers;

    size_t start = 0;
    for (;;)
    {
        const auto comma = all.find (',', start);
        const auto piece = all.substr (start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        const auto value = parseStrictFloat (piece);
        // An unreadable piece still takes its place in the list, because baselines are matched to
        // parameters by position: "1,x,3" becomes 1, NaN, 3.
        numbers.push_back (value.has_value() ? *value : std::numeric_limits<float>::quiet_NaN());
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return numbers;
}

bool isRegularFile (const juce::File& file)
{
#if CORVELLA_POSIX_FILES
    struct stat info
    {
    };
    // stat follows links, so a link to a regular file passes here. listPresets() tests separately
    // where a link leads.
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
#else
    return file.existsAsFile();
#endif
}

/** True when the file, with every link on its way resolved, lies inside the folder (itself resolved). */
bool leadsInto (const juce::File& file, const juce::File& folder)
{
#if CORVELLA_POSIX_FILES
    const auto resolve = [] (const juce::File& f)
    {
        juce::String path;
        // With a null buffer realpath allocates the result, which has to be freed here. It fails
        // for a path that does not exist, and the empty string then makes leadsInto() false, as
        // for a link whose target is gone.
        if (auto* resolved = ::realpath (f.getFullPathName().toRawUTF8(), nullptr))
        {
            path = juce::String::fromUTF8 (resolved);
            std::free (resolved);
        }
        return path;
    };
    const auto target = resolve (file);
    // The folder is resolved too: if its own path contains a link, a resolved file would otherwise
    // not appear to lie inside it.
    const auto base = resolve (folder);
    return target.isNotEmpty() && base.isNotEmpty() && juce::File (target).isAChildOf (juce::File (base));
#else
    return file.getLinkedTarget().isAChildOf (folder);
#endif
}

/** Makes the written bytes durable and moves the temporary file over the target in one step. */
bool replaceInOneMove (const juce::File& temporary, const juce::File& target)
{
#if CORVELLA_POSIX_FILES
    const auto& tempPath = temporary.getFullPathName();
    const int fd = ::open (tempPath.toRawUTF8(), O_RDONLY);
    if (fd < 0)
        return false;
    // The data must reach the disk before the rename. In the other order a power cut could leave
    // the preset's name on a file whose contents were not written yet, with the old preset already
    // gone.
    const bool synced = ::fsync (fd) == 0;
    ::close (fd);
    if (!synced || std::rename (tempPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return false;

    // The new directory entry should survive a power cut as well.
    const int dir = ::open (target.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY);
    // Errors from here on are ignored on purpose of the result: the target has already been
    // replaced, so reporting a failure would be wrong.
    if (dir >= 0)
    {
        ::fsync (dir);
        ::close (dir);
    }
    return true;
#else
    return juce::TemporaryFile (target, temporary).overwriteTargetFileWithTemporary();
#endif
}
} // namespace

//==============================================================================
GuitarPresets::GuitarPresets (juce::AudioProcessorValueTreeState& tree, PresetStateOwner& stateOwner,
                              const juce::String& product, const juce::String& fileExtension,
                              const juce::StringArray& factorySounds, const params::Table& parameterTable,
                              const juce::String& presetFolder)
    : productName (product)
    , extension (fileExtension)
    , factoryNames (factorySounds)
    , presetsFolder (presetFolder.isNotEmpty() ? juce::File::getCurrentWorkingDirectory().getChildFile (presetFolder)
                                               : defaultPresetsFolder (product))
    , owner (stateOwner)
    , parameters (tree)
    , stateTypeId (tree.state.getType())
    , table (parameterTable)
    , access (tree)
{
    // Rows are taken in table order, which becomes the order of documents and baselines. A row
    // without a parameter in the tree stops a debug build at the assertion and is skipped
    // otherwise, so positions count the parameters found, not the table rows.
    for (const auto& row : table)
    {
        const juce::String id (row.id);
        auto* ranged = tree.getParameter (id);
        jassert (ranged != nullptr);
        if (ranged == nullptr)
            continue;
        // Values as the parameter holds them: a host keeps them normalised, so 0.32 comes back a hair different.
        parameterList.push_back ({ranged, id, tree.getRawParameterValue (id),
                                  ranged->convertFrom0to1 (ranged->getDefaultValue()),
                                  ranged->convertFrom0to1 (ranged->convertTo0to1 (row.missingValue)), row.sinceSchema});
        parameterIndex.set (id, static_cast<int> (parameterList.size()) - 1);
    }
}

GuitarPresets::~GuitarPresets() = default;

juce::File GuitarPresets::presetFile (const juce::String& fileName) const
{
    return fileInFolder (presetsFolder, fileName);
}

int GuitarPresets::findParameter (const juce::String& id) const noexcept
{
    // The contains() test is needed because the map answers an unknown key with 0, which is the
    // index of the first parameter.
    return parameterIndex.contains (id) ? parameterIndex[id] : -1;
}

float GuitarPresets::legalValue (const Parameter& parameter, float value)
{
    // Clamps first, then snaps to the parameter's step. readState() uses this to repair host
    // values, while validateState() refuses such values in a preset.
    const auto& range = parameter.parameter->getNormalisableRange();
    return range.snapToLegalValue (juce::jlimit (range.start, range.end, value));
}

std::vector<float> GuitarPresets::liveValues() const
{
    // Same length and order as parameterList, so the result can serve directly as a baseline.
    std::vector<float> values;
    values.reserve (parameterList.size());
    for (const auto& p : parameterList)
        values.push_back (p.live != nullptr ? p.live->load() : p.defaultValue);
    return values;
}

void GuitarPresets::notifyHost()
{
    owner.stateChangedBesideParameters();
}

//==============================================================================
juce::ValueTree GuitarPresets::createStateDocument (int fxPage, int performancePage)
{
    // The parameter tree keeps its children in its own order; the document lists them in layout order.
    auto source = parameters.copyState();
    juce::ValueTree state (stateTypeId);
    state.copyPropertiesFrom (source, nullptr);
    for (const auto& p : parameterList)
    {
        // A ValueTree node can have just one parent, so the child is taken out of the copied tree
        // before it joins the document. Children that match no parameter stay behind in the copy
        // and are not written.
        auto child = source.getChildWithProperty (idAttribute, p.id);
        if (child.isValid())
            source.removeChild (child, nullptr);
        else
        {
            // Created without a value; captureIdentity() below fills it in from the live
            // parameter.
            child = juce::ValueTree (paramTag);
            child.setProperty (idAttribute, p.id, nullptr);
        }
        state.appendChild (child, nullptr);
    }
    // Set after the properties were copied, so the current schema and pages replace older ones
    // that the tree may still carry.
    state.setProperty (schemaAttribute, table.schema, nullptr);
    state.setProperty ("fxPage", fxPage, nullptr);
    state.setProperty ("performancePage", performancePage, nullptr);
    // Has to come after the children are in place, since it also completes their missing values.
    captureIdentity (state);
    return state;
}

void GuitarPresets::writeState (juce::MemoryBlock& destData, int fxPage, int performancePage)
{
    if (auto xml = createStateDocument (fxPage, performancePage).createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}

std::optional<RestoredState> GuitarPresets::readState (const void* data, int sizeInBytes) const
{
    // The header alone takes 8 bytes, so a usable block has at least 9.
    if (data == nullptr || sizeInBytes <= 8 || sizeInBytes > maxHostStateBytes)
        return std::nullopt;
    const auto* bytes = static_cast<const char*> (data);
    if (readLittleEndian32 (bytes) != hostMagic)
        return std::nullopt;
    const auto length = static_cast<size_t> (readLittleEndian32 (bytes + 4));
    if (length == 0)
        return std::nullopt;

    // A length larger than the data is cut to what arrived: a 20-byte block announcing 100 bytes
    // gives 12 bytes to parse. readPresetFile() rejects such a header instead.
    const auto xml = preset_text::parseCheckedXml (bytes + 8, std::min (length, static_cast<size_t> (sizeInBytes) - 8));
    if (xml == nullptr || !xml->hasTagName (stateTypeId.toString()))
        return std::nullopt;

    const auto document = juce::ValueTree::fromXml (*xml);
    if (!document.isValid())
        return std::nullopt;

    // Rebuild the children in layout order, one per parameter; an unreadable number falls back to the default, and
    // every value is one the parameter can hold, so the next save writes exactly what the host sees.
    RestoredState restored;
    restored.tree = juce::ValueTree (stateTypeId);
    for (int i = 0; i < document.getNumProperties(); ++i)
    {
        const auto name = document.getPropertyName (i);
        if (std::any_of (std::begin (documentAttributes), std::end (documentAttributes),
                         [&name] (const char* known) { return name.toString() == known; }))
            restored.tree.setProperty (name, document.getProperty (name), nullptr);
    }
    // When a parameter occurs twice the first child counts, and unknown ids are ignored. Host
    // state is repaired where possible; a preset file with the same problem is refused by
    // validateState().
    std::vector<juce::ValueTree> found (parameterList.size()); // first child per parameter, in one pass
    for (const auto& child : document)
    {
        const auto index = findParameter (child.getProperty (idAttribute).toString());
        if (index >= 0 && !found[static_cast<size_t> (index)].isValid())
            found[static_cast<size_t> (index)] = child;
    }
    for (size_t i = 0; i < parameterList.size(); ++i)
    {
        const auto& p = parameterList[i];
        // There are three outcomes: no child gives missingValue, a readable number is clamped and
        // snapped by legalValue(), and an unreadable one gives the default.
        float value = p.missingValue;
        const auto& child = found[i];
        if (child.isValid())
        {
            const auto parsed = parseStrictFloat (child.getProperty (valueAttribute).toString());
            value = parsed.has_value() ? legalValue (p, *parsed) : p.defaultValue;
        }
        juce::ValueTree param (paramTag);
        param.setProperty (idAttribute, p.id, nullptr);
        param.setProperty (valueAttribute, value, nullptr);
        restored.tree.appendChild (param, nullptr);
    }

    // The document as received is kept beside the rebuilt tree, which has lost unknown attributes
    // and repaired its values.
    restored.document = document;
    // Pages outside the range go to the nearest one, so an fxPage of 9 becomes 6; a missing page
    // is 0.
    restored.fxPage = juce::jlimit (0, 6, static_cast<int> (document.getProperty ("fxPage", 0)));
    restored.performancePage = juce::jlimit (0, 1, static_cast<int> (document.getProperty ("performancePage", 0)));
    return restored;
}

//==============================================================================
CurrentSound GuitarPresets::getIdentity() const
{
    CurrentSound current;
    // Held through the comparison, so the edited flag belongs to the same identity that is
    // returned.
    const juce::ScopedLock lock (identityLock);
    current.identity = identity;
    const auto& baseline = identity.baseline;
    // An empty baseline, as a factory sound has, gives a count of 0 and leaves edited as it was
    // constructed.
    const auto count = std::min (baseline.size(), parameterList.size());
    for (size_t i = 0; i < count && !current.edited; ++i)
    {
        // Compare with the baseline as the parameter would hold it: a host keeps values normalised, so a
        // just-loaded 6500 Hz comes back as 6499.9995 Hz and must not count as an edit.
        const auto& p = parameterList[i];
        const auto& range = p.parameter->getNormalisableRange();
        const auto inRange = baseline[i] >= range.start && baseline[i] <= range.end;
        // The round trip applies the same rounding to the baseline that the live value went
        // through. A baseline outside the range is left alone, because no parameter can hold it
        // and the conversion would hide the difference.
        const auto held = inRange ? range.convertFrom0to1 (range.convertTo0to1 (baseline[i])) : baseline[i];
        // Written as a negated "<=" so that a NaN on either side counts as an edit; a plain ">"
        // would be false for NaN. The first difference found ends the loop.
        if (p.live != nullptr && !(std::abs (p.live->load() - held) <= editedTolerance))
            current.edited = true;
    }
    return current;
}

void GuitarPresets::setIdentity (PresetIdentity newIdentity)
{
    const juce::ScopedLock lock (identityLock);
    identity = std::move (newIdentity);
}

void GuitarPresets::selectFactorySound (int soundIndex)
{
    if (soundIndex < 0 || soundIndex >= factoryNames.size())
        return;
    // Starts from a fresh identity, so the name, file and baseline of a user preset do not linger.
    // Parameters are not touched here; the free function applyFactorySound() sets them afterwards.
    PresetIdentity factory;
    factory.soundPreset = soundIndex;
    setIdentity (std::move (factory));
}

void GuitarPresets::captureIdentity (juce::ValueTree& state)
{
    for (const auto& p : parameterList)
    {
        auto child = state.getChildWithProperty (idAttribute, p.id);
        // Only a missing value is filled in; one already in the document stays, even if the live
        // parameter has moved since.
        if (child.isValid() && !child.hasProperty (valueAttribute))
            child.setProperty (valueAttribute, p.live != nullptr ? p.live->load() : p.defaultValue, nullptr);
    }

    // Taken for the identity alone, so that the four attributes come from one sound even if
    // setIdentity() runs at the same time. restoreIdentity() reads the same four back.
    const juce::ScopedLock lock (identityLock);
    state.setProperty ("soundPreset", identity.soundPreset, nullptr);
    state.setProperty ("userPresetName", identity.name, nullptr);
    state.setProperty ("userPresetFile", identity.file, nullptr);
    state.setProperty ("userPresetBaseline", formatBaseline (identity.baseline), nullptr);
}

void GuitarPresets::restoreIdentity (const juce::ValueTree& state)
{
    const auto name = state.getProperty ("userPresetName").toString();
    // A valid user preset name takes precedence: soundPreset is looked at only when there is none.
    if (isValidPresetName (name))
    {
        PresetIdentity user;
        user.name = name;

        const auto file = state.getProperty ("userPresetFile").toString();
        // The file must be a plain preset name plus the extension. Anything else leaves the file
        // empty, while the preset still counts as current under its name.
        if (file.endsWithIgnoreCase (extension) && isValidPresetName (file.dropLastCharacters (extension.length())))
            user.file = file;

        // The state's own values are the starting baseline, so a document without a stored one is
        // restored as unedited. Stored numbers then replace them one by one.
        user.baseline = stateValues (state);
        const auto stored = splitNumbers (state.getProperty ("userPresetBaseline").toString());
        const auto count = stored.size();
        const int schema = state.getProperty (schemaAttribute, 1);
        const bool fullCount = count == parameterList.size();
        // An older document has a shorter baseline, accepted when its length is exactly what its
        // schema required. Its numbers go to the first parameters by position, so this relies on
        // newer parameters standing after the older ones in the table. If schema 1 required 50 of
        // now 60 parameters, the last 10 keep the state's values.
        const bool legacyCount = schema >= 1 && schema < table.schema && count == table.requiredCount (schema);
        if (count > 0 && (fullCount || legacyCount))
            for (size_t i = 0; i < std::min (count, user.baseline.size()); ++i)
                if (!std::isnan (stored[i]))
                    user.baseline[i] = stored[i];

        setIdentity (std::move (user));
        return;
    }

    PresetIdentity factory;
    const int sound = state.getProperty ("soundPreset", -1);
    // A number outside the factory list becomes -1, the value loadPreset() also uses for "no
    // factory sound".
    factory.soundPreset = sound >= 0 && sound < factoryNames.size() ? sound : -1;
    setIdentity (std::move (factory));
}

juce::Result GuitarPresets::validateState (juce::ValueTree& state, bool plain) const
{
    if (state.getType() != stateTypeId)
        return juce::Result::fail ("This preset belongs to another instrument.");

    // A bare state file without a schema counts as schema 1. Inside an envelope the schema is
    // required, and the substitute "0" fails the test below.
    const auto schemaText = state.getProperty (schemaAttribute, plain ? "1" : "0").toString();
    const auto schema = schemaText.getIntValue();
    // Comparing the text with the parsed number rejects forms such as "01" or "1x", which
    // getIntValue() alone would read as 1.
    if (schemaText != juce::String (schema) || schema < 1 || schema > table.schema)
        return juce::Result::fail ("Unsupported instrument state version.");

    std::vector<bool> seen (parameterList.size(), false);
    // Each child is a handle to shared data, so the values set below change the caller's tree.
    // That is why savePreset() passes a copy.
    for (auto child : state)
    {
        const auto id = child.getProperty (idAttribute).toString();
        const auto index = findParameter (id);
        if (index < 0 || child.getType().toString() != paramTag || seen[static_cast<size_t> (index)])
            return juce::Result::fail ("Unknown or duplicate parameter: " + id);
        seen[static_cast<size_t> (index)] = true;

        const auto& p = parameterList[static_cast<size_t> (index)];
        // A bare state file may leave out a value and gets the default; within an envelope the
        // missing value falls through to the number check.
        if (plain && !child.hasProperty (valueAttribute))
            child.setProperty (valueAttribute, p.defaultValue, nullptr);

        const auto value = parseStrictFloat (child.getProperty (valueAttribute).toString());
        const auto& range = p.parameter->getNormalisableRange();
        // Values are refused here, not corrected. For a parameter with whole-number steps, 3.00001
        // passes within the tolerance and 3.5 does not.
        if (!value.has_value() || *value < range.start || *value > range.end ||
            !(std::abs (range.snapToLegalValue (*value) - *value) <= editedTolerance))
            return juce::Result::fail ("Invalid parameter value: " + id);
    }

    for (size_t i = 0; i < parameterList.size(); ++i)
    {
        if (seen[i])
            continue;
        // A parameter may be absent only if it is newer than the document. One introduced in
        // schema 2 is filled with its missingValue in a schema 1 document, while a schema 2
        // document without it is rejected.
        if (parameterList[i].sinceSchema <= schema)
            return juce::Result::fail ("Missing parameter: " + parameterList[i].id);
        juce::ValueTree param (paramTag);
        param.setProperty (idAttribute, parameterList[i].id, nullptr);
        param.setProperty (valueAttribute, parameterList[i].missingValue, nullptr);
        state.appendChild (param, nullptr);
    }
    return juce::Result::ok();
}

std::vector<float> GuitarPresets::stateValues (const juce::ValueTree& state) const
{
    // Starting from the live values gives every position a number, even for parameters the state
    // does not mention or whose text cannot be read.
    auto values = liveValues();
    for (const auto& child : state)
    {
        const auto index = findParameter (child.getProperty (idAttribute).toString());
        if (index < 0 || !child.hasProperty (valueAttribute))
            continue;
        const auto parsed = parseStrictFloat (child.getProperty (valueAttribute).toString());
        if (parsed.has_value())
            values[static_cast<size_t> (index)] = *parsed;
    }
    return values;
}

//==============================================================================
juce::String GuitarPresets::saveLockName() const
{
    // Hashing turns a path of any length into a short lock name that other processes compute
    // identically. Lower case makes two spellings of one folder share a lock; two folders that
    // differ only in case merely wait for each other.
    const auto hash = presetsFolder.getFullPathName().toLowerCase().hashCode64();
    return productName + "-" + juce::String::toHexString (static_cast<juce::int64> (hash));
}

juce::Result GuitarPresets::listPresets (std::vector<PresetListEntry>& list) const
{
    list.clear();
    // Something other than a folder at this path is an error, whereas no folder at all just means
    // that nothing has been saved yet.
    if (presetsFolder.exists() && !presetsFolder.isDirectory())
        return juce::Result::fail ("The preset folder cannot be opened.");
    if (!presetsFolder.isDirectory())
        return juce::Result::ok();

    int unreadable = 0;
    for (const auto& entry :
         juce::RangedDirectoryIterator (presetsFolder, false, "*" + extension, juce::File::findFiles))
    {
        const auto file = entry.getFile();
        // A link that leads out of the folder is not one of the user's presets.
        if (file.isSymbolicLink() && !leadsInto (file, presetsFolder))
        {
            ++unreadable;
            continue;
        }

        juce::String name;
        juce::File found;
        juce::ValueTree state;
        // Each file is read and validated in full, so what gets listed was loadable at that
        // moment.
        if (readPresetFile (file, name, found, state).wasOk())
            list.push_back ({name, found});
        else
            ++unreadable;
    }

    std::sort (list.begin(), list.end(),
               [] (const PresetListEntry& a, const PresetListEntry& b)
               {
                   const auto byName = a.name.compareIgnoreCase (b.name);
                   if (byName != 0)
                       return byName < 0;
                   // Two files can carry the same name, since an envelope stores its name apart
                   // from the file name. The path then decides, which keeps the order the same
                   // from one listing to the next.
                   return a.file.getFullPathName().compare (b.file.getFullPathName()) < 0;
               });

    // The list keeps the readable presets even when the result is a failure, so a caller can show
    // both.
    if (unreadable > 0)
        return juce::Result::fail (juce::String (unreadable) + " unreadable preset file(s).");
    return juce::Result::ok();
}

juce::Result GuitarPresets::readPresetFile (const juce::File& file, juce::String& name, juce::File& fileOut,
                                            juce::ValueTree& state) const
{
    const auto tooBig = [] { return juce::Result::fail ("Cannot read the preset file, or it exceeds 256 KiB."); };

    // Only a regular file: a folder, a device or a pipe named like a preset is never opened.
    if (!isRegularFile (file))
        return tooBig();
    juce::FileInputStream in (file);
    if (!in.openedOk())
        return tooBig();
    if (in.getTotalLength() < 8 || in.getTotalLength() > maxPresetBytes)
        return tooBig();

    // Read what the open file holds, not what its name says now: another instance may replace the file
    // between the open and the read, and the length taken from the name would then be the new file's.
    juce::HeapBlock<char> buffer (static_cast<size_t> (maxPresetBytes) + 1);
    int64_t size = 0;
    for (;;)
    {
        // The buffer has one byte more than the limit, so a file that has grown too large shows
        // itself by filling that byte. The request never drops to zero, because the loop returns
        // once the limit is passed.
        const auto got = in.read (buffer.get() + size, static_cast<int> (maxPresetBytes + 1 - size));
        if (got <= 0)
            break;
        size += got;
        if (size > maxPresetBytes)
            return tooBig();
    }
    // Tested again on the bytes really read: the header check below needs 8 of them, and the file
    // may have become shorter since its length was asked for.
    if (size < 8)
        return juce::Result::fail ("Incomplete preset file.");

    const char* text = buffer.get();
    auto textSize = static_cast<size_t> (size);
    // A host state block saved as a file is accepted as well: its 8-byte header is skipped and the
    // XML inside is treated like any other.
    if (readLittleEndian32 (text) == hostMagic)
    {
        const auto length = static_cast<int64_t> (readLittleEndian32 (text + 4));
        // Refused when it reaches past the end of the file. Bytes after the announced length are
        // ignored.
        if (length == 0 || length > size - 8)
            return juce::Result::fail ("Invalid state capture.");
        text += 8;
        textSize = static_cast<size_t> (length);
    }

    switch (preset_text::checkText (text, textSize))
    {
        case preset_text::TextProblem::encoding: return juce::Result::fail ("Invalid preset encoding.");
        case preset_text::TextProblem::documentType: return juce::Result::fail ("Unsupported preset document.");
        case preset_text::TextProblem::structure: return juce::Result::fail ("Invalid preset file.");
        case preset_text::TextProblem::none: break;
    }
    const auto xml = preset_text::parseCheckedXml (text, textSize);
    if (xml == nullptr)
        return juce::Result::fail ("Invalid preset file.");

    juce::String presetName;
    juce::ValueTree tree;
    bool plain = true;
    // Two forms are read: a bare state element, which takes its name from the file and is
    // validated leniently, and an envelope of format 1 with a name of its own and exactly one
    // state element inside.
    const auto envelopeTag = stateTypeId.toString() + "Preset";
    if (xml->hasTagName (stateTypeId.toString()))
    {
        presetName = file.getFileNameWithoutExtension();
        tree = juce::ValueTree::fromXml (*xml);
    }
    else if (xml->hasTagName (envelopeTag) && xml->getStringAttribute ("format") == "1" && xml->hasAttribute ("format"))
    {
        int elements = 0;
        const juce::XmlElement* inner = nullptr;
        for (auto* child = xml->getFirstChildElement(); child != nullptr; child = child->getNextElement())
            if (!child->isTextElement())
            {
                ++elements;
                inner = child;
            }
        if (elements != 1)
            return juce::Result::fail ("Unsupported preset for " + productName + ".");
        presetName = xml->getStringAttribute ("name");
        tree = juce::ValueTree::fromXml (*inner);
        plain = false;
    }
    else
        return juce::Result::fail ("Unsupported preset for " + productName + ".");

    // Covers both sources of the name, as a file can be renamed and an envelope edited by hand.
    if (!isValidPresetName (presetName))
        return juce::Result::fail ("Invalid preset name.");

    const auto validation = validateState (tree, plain);
    if (validation.failed())
        return validation;

    // The outputs are assigned only after every check has passed, so a failed read leaves the
    // caller's variables unchanged.
    name = presetName;
    fileOut = file;
    state = tree;
    return juce::Result::ok();
}

juce::ValueTree GuitarPresets::captureCurrentState()
{
    juce::MemoryBlock block;
    // Goes through the owner's own save, so the tree holds what a host would store. If the block
    // cannot be read the result is an invalid tree, which validateState() refuses by its type.
    owner.saveState (block);
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize())))
        return juce::ValueTree::fromXml (*xml);
    return {};
}

std::unique_ptr<juce::FileOutputStream> GuitarPresets::createPresetStream (const juce::File& temporaryFile)
{
    return std::make_unique<juce::FileOutputStream> (temporaryFile, 16384);
}

juce::Result GuitarPresets::writePresetFile (const juce::File& target, const juce::MemoryBlock& text)
{
    // A hidden name without the preset extension, so a listing running meanwhile never sees a half-written file.
    const auto folder = target.getParentDirectory();
    auto temporary =
        fileInFolder (folder, "." + target.getFileName() + "-" +
                                  juce::String::toHexString (juce::Random::getSystemRandom().nextInt()) + savingSuffix);
    // A name already taken is drawn again, up to 16 times, since a FileOutputStream on an existing
    // file appends to it.
    for (int attempt = 0; temporary.exists() && attempt < 16; ++attempt)
        temporary = fileInFolder (folder, "." + target.getFileName() + "-" +
                                              juce::String::toHexString (juce::Random::getSystemRandom().nextInt()) +
                                              savingSuffix);
    juce::TemporaryFile cleanup (target, temporary); // removes the temporary file whatever happens

    {
        // The inner block closes the stream before the file is moved.
        auto stream = createPresetStream (temporary);
        if (stream == nullptr || !stream->openedOk())
            return juce::Result::fail ("Cannot write the preset.");
        if (!stream->write (text.getData(), text.getSize()))
            return juce::Result::fail ("Cannot write the preset.");
        // The stream buffers its output, so a full disk may show only here; the status has to be
        // checked after the flush.
        stream->flush();
        if (stream->getStatus().failed())
            return stream->getStatus();
    }

    if (!replaceInOneMove (temporary, target))
        return juce::Result::fail ("Cannot replace the preset file.");
    return juce::Result::ok();
}

juce::Result GuitarPresets::savePreset (const juce::String& name, const juce::ValueTree& state, bool replace)
{
    if (!isValidPresetName (name) || hasInvisibleFormatting (name))
        return juce::Result::fail (presetNameMessage());
    // Ignores case, so "studio steel" is refused too.
    if (factoryNames.contains (name, true))
        return juce::Result::fail ("Choose a name different from the factory sounds.");

    // validateState() may add parameters and the identity attributes are removed below, neither of
    // which should reach the caller's tree.
    auto copy = state.createCopy();
    const auto validation = validateState (copy, false);
    if (validation.failed())
        return validation;
    for (auto* attribute : identityAttributes)
        copy.removeProperty (attribute, nullptr);

    const auto lockFailed = [] { return juce::Result::fail ("Another instance is saving presets. Try again."); };
    // One deadline covers both locks. If the limit were 1000 ms and the mutex took 300, the folder
    // lock would get the remaining 700.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (saveLockTimeoutMs);
    std::unique_lock<std::timed_mutex> processLock (processSaveMutex(), deadline);
    if (!processLock.owns_lock())
        return lockFailed();
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
    juce::InterProcessLock folderLock (saveLockName());
    // A negative timeout would make enter() wait without limit, so time already used up becomes 0,
    // a single try.
    if (!folderLock.enter (static_cast<int> (std::max<int64_t> (0, remaining))))
        return lockFailed();
    // Declared after the mutex lock and therefore run before it is released, on every return
    // below.
    const juce::ScopeGuard leave{[&folderLock] { folderLock.exit(); }};

    if (!presetsFolder.createDirectory().wasOk())
        return juce::Result::fail ("The preset folder could not be created.");

    auto target = fileInFolder (presetsFolder, name + extension);
    const auto wanted = target.getFileName();
    const auto now = juce::Time::getCurrentTime();
    bool matched = false;
    // Looks at all files, not just presets, because a leftover's name does not end in the preset
    // extension.
    for (const auto& entry : juce::RangedDirectoryIterator (presetsFolder, false, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        if (!matched && file.getFileName().equalsIgnoreCase (wanted))
        {
            // Saving "warm pad" over an existing "Warm Pad" writes to that file instead of adding
            // a second one beside it. The file keeps its old spelling and the envelope carries the
            // new one.
            target = file;
            matched = true;
        }
        // What a save killed halfway left behind. Every save into this folder holds the lock held here, so none
        // is being written; the age keeps clear of a save that reached the folder under another spelling.
        else if (isLeftoverOfSave (file.getFileName(), extension) && !file.isSymbolicLink() &&
                 (now - entry.getModificationTime()).inMilliseconds() > leftoverAgeMs)
            file.deleteFile();
    }

    // Decided while both locks are held, so another instance taking the same locks cannot create
    // the preset between this test and the move.
    if (target.exists() && !replace)
        return juce::Result::fail ("A preset with this name already exists.");

    juce::XmlElement envelope (stateTypeId.toString() + "Preset");
    envelope.setAttribute ("format", "1");
    envelope.setAttribute ("name", name);
    // release() hands the element over to the envelope, which deletes it.
    envelope.addChildElement (copy.createXml().release());
    const auto text = envelope.toString();
    juce::MemoryBlock utf8 (text.toRawUTF8(), text.getNumBytesAsUTF8());
    // The same limit readPresetFile() applies, tested before anything is written, so an oversized
    // preset leaves an existing one in place.
    if (static_cast<int64_t> (utf8.getSize()) > maxPresetBytes)
        return juce::Result::fail ("Preset exceeds 256 KiB.");

    const auto written = writePresetFile (target, utf8);
    if (written.failed())
        return written;

    PresetIdentity saved;
    saved.name = name;
    saved.file = target.getFileName();
    // Taken from the saved copy and not from the live parameters, so a change made since the state
    // was captured shows as an edit.
    saved.baseline = stateValues (copy);
    setIdentity (std::move (saved));
    notifyHost();
    return juce::Result::ok();
}

juce::Result GuitarPresets::loadPreset (const juce::File& file)
{
    juce::String name;
    juce::File found;
    juce::ValueTree state;
    const auto read = readPresetFile (file, name, found, state);
    if (read.failed())
        return read;

    state.setProperty ("userPresetName", name, nullptr);
    // The identity stores a bare file name, which presetFile() would look for in the presets
    // folder. A preset from elsewhere therefore gets an empty one.
    state.setProperty ("userPresetFile",
                       file.getParentDirectory() == presetsFolder ? file.getFileName() : juce::String(), nullptr);
    // Without a stored baseline restoreIdentity() uses the document's own values, so a preset just
    // loaded does not start out as edited.
    state.removeProperty ("userPresetBaseline", nullptr);
    state.setProperty ("soundPreset", -1, nullptr);

    juce::MemoryBlock block;
    if (auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    // Uses the owner's route for host state, so a preset takes effect the same way as a restored
    // session.
    owner.restoreState (block.getData(), static_cast<int> (block.getSize()));
    notifyHost();
    return juce::Result::ok();
}

//==============================================================================
void GuitarPresets::applyFactorySound (int index)
{
    // The qualification is needed: the member of the same name hides the free function. That
    // function calls back into selectFactorySound() on this object.
    corvella::applyFactorySound (*this, access, index);
}

void GuitarPresets::applyEffectPreset (int effectIndex, int presetIndex)
{
    // The identity stays as it is, so with a user preset current the changed values show up as an
    // edit of it.
    effect_presets::applyEffectPreset (access, effectIndex, presetIndex);
}
} // namespace corvella
