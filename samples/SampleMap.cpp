#include "samples/SampleMap.h"

#if __has_include("CorvellaBinaryData.h")
#include "CorvellaBinaryData.h"
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
#include <sys/mman.h>
#define CORVELLA_MAPPED_STORAGE 1
#else
#define CORVELLA_MAPPED_STORAGE 0
#endif

namespace corvella
{
namespace
{
uint32_t readLE32 (const uint8_t* p) noexcept
{
    return static_cast<uint32_t> (p[0]) | (static_cast<uint32_t> (p[1]) << 8) | (static_cast<uint32_t> (p[2]) << 16) |
           (static_cast<uint32_t> (p[3]) << 24);
}

uint16_t readLE16 (const uint8_t* p) noexcept
{
    return static_cast<uint16_t> (p[0] | (p[1] << 8));
}

struct WaveFormat
{
    bool acceptable = false;
    int channels = 0;
    int sampleRate = 0;
    int bytesPerSample = 0;
};

WaveFormat readFormatChunk (const uint8_t* contents, uint64_t size) noexcept
{
    WaveFormat f;
    const auto tag = readLE16 (contents);
    f.channels = readLE16 (contents + 2);
    f.sampleRate = static_cast<int32_t> (readLE32 (contents + 4));
    const auto bits = readLE16 (contents + 14);
    f.bytesPerSample = bits / 8;
    const bool pcm = tag == 1 || (tag == 0xFFFE && size >= 40 && readLE16 (contents + 24) == 1);
    f.acceptable = pcm && (bits == 16 || bits == 24) && (f.channels == 1 || f.channels == 2) && f.sampleRate > 0;
    return f;
}

void measure (LoadedSample& s) noexcept
{
    float peak = 0.0f;
    for (int64_t i = 0; i < s.frames; i += 4)
        for (int ch = 0; ch < s.channels; ++ch)
            peak = std::max (peak, std::abs (s.readFrame (ch, i)));
    s.peak = peak;

    const float threshold = 2.0f * std::max (peak * 0.004f, 0.00008f);
    const int64_t scanEnd = std::min (2 * static_cast<int64_t> (s.sampleRate), static_cast<int64_t> (s.frames) - 1);
    const int last = s.channels - 1;
    s.startOffset = 0;
    for (int64_t i = 0; i < scanEnd; ++i)
    {
        if (std::abs (s.readFrame (last, i)) + std::abs (s.readFrame (0, i)) > threshold)
        {
            s.startOffset = static_cast<int32_t> (std::max<int64_t> (i - s.sampleRate / 500, 0));
            break;
        }
    }

    s.gain = std::clamp (0.48f / std::max (peak, 0.01f), 0.5f, 12.0f);
}

// Plain characters, not a static StringArray: a loader thread still reading at process exit must never meet a
// table that static destruction has already freed.
constexpr const char* stringTokens[]{"StringLowE", "StringA", "StringD", "StringG", "StringB", "StringHighE"};

/** The string a file name's token names (exact case), or -1. */
int stringForToken (const juce::String& token) noexcept
{
    for (int s = 0; s < static_cast<int> (std::size (stringTokens)); ++s)
        if (token == stringTokens[s])
            return s;
    return -1;
}

/** False for text holding malformed UTF-8 (a file name on disk may): stepping through it could run past its end. */
bool isWellFormed (const juce::String& text) noexcept
{
    const auto* bytes = text.toRawUTF8();
    return juce::CharPointer_UTF8::isValidString (bytes, static_cast<int> (std::strlen (bytes)));
}
} // namespace

bool parseWave (LoadedSample& s)
{
    const auto* bytes = s.fileData();
    const uint64_t size = s.fileSize();
    if (size < 44 || std::memcmp (bytes, "RIFF", 4) != 0 || std::memcmp (bytes + 8, "WAVE", 4) != 0)
        return false;

    WaveFormat format;
    bool haveData = false;
    uint64_t dataOffset = 0, dataSize = 0;

    uint64_t pos = 12;
    while (pos + 8 <= size)
    {
        const uint8_t* header = bytes + pos;
        const uint64_t chunkSize = readLE32 (header + 4);
        const uint64_t contents = pos + 8;
        if (chunkSize > size - contents)
            return false;

        if (std::memcmp (header, "fmt ", 4) == 0)
        {
            if (chunkSize >= 16)
                format = readFormatChunk (bytes + contents, chunkSize);
        }
        else if (std::memcmp (header, "data", 4) == 0)
        {
            if (!format.acceptable)
                return false;
            haveData = true;
            dataOffset = contents;
            dataSize = chunkSize;
        }
        pos = contents + chunkSize + (chunkSize & 1);
    }

    if (!format.acceptable || !haveData)
        return false;

    // Frames come from the final format, so a "fmt " chunk after the data can never make the
    // frame count overrun the data chunk.
    const uint64_t frameBytes = static_cast<uint64_t> (format.channels) * static_cast<uint64_t> (format.bytesPerSample);
    const uint64_t frames = dataSize / frameBytes;
    if (frames < 4 || frames > static_cast<uint64_t> (std::numeric_limits<int32_t>::max()))
        return false;

    s.dataOffset = dataOffset;
    s.frames = static_cast<int32_t> (frames);
    s.channels = format.channels;
    s.sampleRate = format.sampleRate;
    s.bytesPerSample = format.bytesPerSample;
    measure (s);
    return true;
}

std::unique_ptr<SampleStorage> SampleStorage::allocate (uint64_t bytes)
{
    if (bytes == 0 || bytes > static_cast<uint64_t> (std::numeric_limits<size_t>::max() / 2))
        return nullptr;
#if CORVELLA_MAPPED_STORAGE
    void* memory =
        ::mmap (nullptr, static_cast<size_t> (bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
#if defined(MADV_HUGEPAGE)
    // Large pages where the system offers them: a few hundred page faults to fill a set instead of a
    // hundred thousand, and as few to give it back.
    ::madvise (memory, static_cast<size_t> (bytes), MADV_HUGEPAGE);
#endif
#else
    void* memory = std::calloc (static_cast<size_t> (bytes), 1);
    if (memory == nullptr)
        return nullptr;
#endif
    return std::unique_ptr<SampleStorage> (new SampleStorage (static_cast<uint8_t*> (memory), bytes));
}

SampleStorage::~SampleStorage()
{
#if CORVELLA_MAPPED_STORAGE
    ::munmap (base, static_cast<size_t> (length));
#else
    std::free (base);
#endif
}

bool loadWave (const juce::File& file, LoadedSample& sample)
{
    juce::FileInputStream in (file);
    if (!in.openedOk())
        return false;
    const auto length = in.getTotalLength();
    if (length < 0 || length > maxWaveFileBytes)
        return false;
    try
    {
        sample.bytes.setSize (static_cast<size_t> (length), false);
    }
    catch (const std::bad_alloc&)
    {
        sample.bytes.reset();
        return false;
    }
    if (length > 0 && in.read (sample.bytes.getData(), static_cast<size_t> (length)) != static_cast<int> (length))
        return false;
    return parseWave (sample);
}

std::optional<int> parseNoteName (const juce::String& token)
{
    if (token.isEmpty() || !isWellFormed (token))
        return std::nullopt;
    static constexpr int pitchClasses[] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    const auto first = token[0];
    if (first < 'A' || first > 'G')
        return std::nullopt;
    int note = pitchClasses[first - 'A'];
    if (token.containsChar ('s'))
        ++note;

    // The octave is the run of digits at the end, negative when a '-' comes right before it.
    int end = token.length();
    int start = end;
    while (start > 0 && juce::CharacterFunctions::isDigit (token[start - 1]))
        --start;
    int octave = 0;
    if (start < end)
    {
        const auto digits = token.substring (start, end);
        if (digits.length() > 6)
            return std::nullopt;
        octave = digits.getIntValue();
        if (start > 0 && token[start - 1] == '-')
            octave = -octave;
    }
    return note + 12 * octave + 12;
}

std::optional<SamplePlace> mapSampleFileName (const juce::String& fileName)
{
    if (!isWellFormed (fileName))
        return std::nullopt;
    const auto stem = fileName.endsWithIgnoreCase (".wav") ? fileName.dropLastCharacters (4) : fileName;
    juce::StringArray tokens;
    tokens.addTokens (stem, "_", "");
    if (tokens.size() != 5)
        return std::nullopt;

    SamplePlace place;
    place.string = stringForToken (tokens[1]);
    if (place.string < 0)
        return std::nullopt;

    const auto& layerToken = tokens[2];
    if (layerToken.length() < 5 || !juce::CharacterFunctions::isDigit (layerToken[3]) ||
        !juce::CharacterFunctions::isDigit (layerToken[4]))
        return std::nullopt;
    place.layer = (layerToken[3] - '0') * 10 + (layerToken[4] - '0');
    if (place.layer < 1 || place.layer > 3)
        return std::nullopt;

    const auto note = parseNoteName (tokens[3]);
    if (!note || *note < 0 || *note > 127)
        return std::nullopt;
    place.note = *note;
    return place;
}

double pitchRatioFromCents (double cents) noexcept
{
    if (!std::isfinite (cents))
        cents = std::isnan (cents) ? 0.0 : (cents > 0 ? 50.0 : -50.0);
    return std::pow (2.0, std::clamp (cents, -50.0, 50.0) / 1200.0);
}

TuningTable TuningTable::fromJson (const juce::String& jsonText)
{
    TuningTable table;
    const auto parsed = juce::JSON::parse (jsonText);
    if (auto* object = parsed.getDynamicObject())
    {
        for (const auto& member : object->getProperties())
        {
            const auto& value = member.value;
            const double cents =
                (value.isDouble() || value.isInt() || value.isInt64()) ? static_cast<double> (value) : 0.0;
            table.entries.emplace_back (member.name.toString(), cents);
        }
    }
    std::sort (table.entries.begin(), table.entries.end(),
               [] (const auto& a, const auto& b) { return a.first.compare (b.first) < 0; });
    return table;
}

TuningTable TuningTable::embedded()
{
#if __has_include("CorvellaBinaryData.h")
    int size = 0;
    if (const auto* data = CorvellaBinaryData::getNamedResource ("tuning_json", size))
        return fromJson (juce::String::fromUTF8 (data, size));
#endif
    return {};
}

double TuningTable::centsFor (const juce::String& fileName) const
{
    const auto it =
        std::lower_bound (entries.begin(), entries.end(), fileName,
                          [] (const auto& e, const juce::String& name) { return e.first.compare (name) < 0; });
    return (it != entries.end() && it->first == fileName) ? it->second : 0.0;
}

void GuitarSampleSet::add (std::unique_ptr<LoadedSample> sample, int string, int layer, int note)
{
    if (sample == nullptr)
        return;
    if (string >= 0 && string < numStrings && layer >= 0 && layer < numLayers && note >= 0 && note < numNotes)
        table[static_cast<size_t> ((string * numLayers + layer) * numNotes + note)] = sample.get();
    owned.push_back (std::move (sample));
    ++sampleCount;
}

const LoadedSample* GuitarSampleSet::entry (int string, int layer, int note) const noexcept
{
    if (string < 0 || string >= numStrings || layer < 0 || layer >= numLayers || note < 0 || note >= numNotes)
        return nullptr;
    return table[static_cast<size_t> ((string * numLayers + layer) * numNotes + note)];
}

const LoadedSample* GuitarSampleSet::findSample (int string, int layer, int note, int& foundNote) const noexcept
{
    foundNote = note;
    if (string < 0 || string >= numStrings || layer < 0 || layer >= numLayers || note < 0 || note >= numNotes)
        return nullptr;
    static constexpr int offsets[] = {0, -1, 1, -2, 2};
    for (const int offset : offsets)
    {
        if (const auto* s = entry (string, layer, note + offset))
        {
            foundNote = note + offset;
            return s;
        }
    }
    return nullptr;
}

juce::String noteNameToken (int note)
{
    static const char* names[] = {"C", "Cs", "D", "Ds", "E", "F", "Fs", "G", "Gs", "A", "As", "B"};
    const int pc = ((note % 12) + 12) % 12;
    const int octave = (note - pc) / 12 - 1;
    return juce::String (names[pc]) + juce::String (octave);
}

std::vector<ExpectedSample> expectedSamples (int guitar)
{
    struct Range
    {
        int low, high;
    };
    static constexpr Range nylon[] = {{40, 59}, {45, 63}, {50, 68}, {55, 73}, {59, 77}, {64, 83}};
    static constexpr Range steel[] = {{40, 60}, {45, 65}, {50, 70}, {55, 75}, {59, 79}, {64, 84}};
    static const char* nylonLayers[] = {"Vel01Finger", "Vel02Pick", "Vel03Pick"};
    static const char* steelLayers[] = {"Vel01", "Vel02", "Vel03"};

    const bool isSteel = guitar == 1;
    const juce::String prefix = isSteel ? "INSGuitarSteel" : "INSGuitarNylon";
    std::vector<ExpectedSample> list;
    for (int string = 0; string < 6; ++string)
    {
        const auto range = isSteel ? steel[string] : nylon[string];
        for (int layer = 1; layer <= 3; ++layer)
        {
            for (int note = range.low; note <= range.high; ++note)
            {
                if (isSteel && string == 0 && note == 47)
                    continue; // the steel low E string has no B2
                ExpectedSample e;
                e.fileName = prefix + "_" + juce::String (stringTokens[string]) + "_" +
                             (isSteel ? steelLayers : nylonLayers)[layer - 1] + "_" + noteNameToken (note) + "_01.wav";
                e.string = string;
                e.layer = layer;
                e.note = note;
                list.push_back (std::move (e));
            }
        }
    }
    return list;
}

} // namespace corvella
