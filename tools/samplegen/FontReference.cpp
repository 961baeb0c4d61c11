/*
 * Parses a sound font's preset tables to learn which notes were recorded, plays notes from it
 * through FluidSynth, and packs mono floats into WAV bytes. fontRoots reads the file itself,
 * separately from FontSynth, which has the library load it. One mutex, shared by the constructor
 * and destructor of every FontSynth, covers library set-up and tear-down; rendering runs without
 * it. A caller constructs a FontSynth, checks ok, then calls renderNote as often as needed.
 */
#include "tools/samplegen/FontReference.h"

#include <fluidsynth.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace corvella::samplegen
{
namespace
{
uint16_t le16 (const uint8_t* p) noexcept
{
    return static_cast<uint16_t> (p[0] | (p[1] << 8));
}

uint32_t le32 (const uint8_t* p) noexcept
{
    // Each byte is widened before its shift: a plain uint8_t promotes to signed int, where a top
    // byte of 0x80 or more shifted by 24 would not fit.
    return static_cast<uint32_t> (p[0]) | (static_cast<uint32_t> (p[1]) << 8) | (static_cast<uint32_t> (p[2]) << 16) |
           (static_cast<uint32_t> (p[3]) << 24);
}

/** The preset-data chunks of a sound font, by four-letter name. */
std::map<juce::String, juce::MemoryBlock> readPresetData (const juce::File& file)
{
    std::map<juce::String, juce::MemoryBlock> chunks;
    juce::FileInputStream in (file);
    if (!in.openedOk())
        return chunks;
    // The fifth byte stays zero, so the four letters read always end as a C string.
    char id[5] = {};
    if (in.read (id, 4) != 4 || juce::String (id) != "RIFF")
        return chunks;
    in.readInt();
    if (in.read (id, 4) != 4 || juce::String (id) != "sfbk")
        return chunks;
    while (!in.isExhausted())
    {
        if (in.read (id, 4) != 4)
            break;
        const auto size = static_cast<uint32_t> (in.readInt());
        // RIFF chunks are padded to even length but their size field leaves the pad out: size 7
        // advances 8 bytes. Taken before the list type is read, so the jump below lands correctly
        // whether or not those four bytes were consumed.
        const auto next = in.getPosition() + size + (size & 1);
        char listType[5] = {};
        if (juce::String (id) == "LIST" && size >= 4 && in.read (listType, 4) == 4 && juce::String (listType) == "pdta")
        {
            // The list's size counts its four-letter type, which has already been read.
            auto remaining = static_cast<int64_t> (size) - 4;
            while (remaining >= 8)
            {
                char sub[5] = {};
                in.read (sub, 4);
                const auto subSize = static_cast<uint32_t> (in.readInt());
                // A sub-chunk claiming more than the list has left discards everything gathered,
                // so fontRoots sees a missing table and returns empty.
                if (static_cast<int64_t> (subSize) > remaining - 8)
                    return {};
                juce::MemoryBlock block;
                in.readIntoMemoryBlock (block, static_cast<ssize_t> (subSize));
                chunks[juce::String (sub)] = std::move (block);
                remaining -= 8 + subSize + (subSize & 1);
                if (subSize & 1)
                    in.skipNextBytes (1);
            }
            return chunks;
        }
        in.setPosition (next);
    }
    return chunks;
}
} // namespace

juce::File defaultSoundFont()
{
    return juce::File ("/usr/share/sounds/sf2/FluidR3_GM.sf2");
}

int fontProgram (int guitar) noexcept
{
    return guitar == 1 ? 25 : 24;
}

int fontVelocity (int layer) noexcept
{
    static constexpr int velocities[3] = {52, 88, 122};
    return velocities[std::clamp (layer, 1, 3) - 1];
}

std::vector<FontRoot> fontRoots (const juce::File& soundFont, int program)
{
    auto chunks = readPresetData (soundFont);
    // With all seven tables known to be present, the operator[] lookups in the two lambdas below
    // find existing blocks and never insert empty ones.
    for (const char* name : {"phdr", "pbag", "pgen", "inst", "ibag", "igen", "shdr"})
        if (chunks.count (name) == 0)
            return {};
    const auto bytes = [&] (const char* name) { return static_cast<const uint8_t*> (chunks[name].getData()); };
    const auto count = [&] (const char* name, size_t record) { return chunks[name].getSize() / record; };

    constexpr size_t phdr = 38, bag = 4, gen = 4, inst = 22, shdr = 46;
    constexpr uint16_t genInstrument = 41, genSample = 53, genRootKey = 58;
    const size_t presets = count ("phdr", phdr), bags = count ("pbag", bag), gens = count ("pgen", gen);
    const size_t instruments = count ("inst", inst), ibags = count ("ibag", bag), igens = count ("igen", gen);
    const size_t samples = count ("shdr", shdr);

    // Keyed by note, so roots come out once each and in ascending order.
    std::map<int, double> roots;
    for (size_t p = 0; p + 1 < presets; ++p)
    {
        const auto* h = bytes ("phdr") + p * phdr;
        // A preset header holds its program at byte 20, its bank at 22 and its first zone at 24.
        // The loop stops one short of the last record because a preset's zones end where the next
        // record's begin.
        if (le16 (h + 20) != program || le16 (h + 22) != 0)
            continue;
        const size_t bagEnd = std::min<size_t> (le16 (h + phdr + 24), bags - 1);
        for (size_t b = le16 (h + 24); b < bagEnd; ++b)
        {
            const size_t genEnd = std::min<size_t> (le16 (bytes ("pbag") + (b + 1) * bag), gens);
            for (size_t g = le16 (bytes ("pbag") + b * bag); g < genEnd; ++g)
            {
                const auto* pg = bytes ("pgen") + g * gen;
                const size_t i = le16 (pg + 2);
                if (le16 (pg) != genInstrument || i + 1 >= instruments)
                    continue;
                const auto* ih = bytes ("inst") + i * inst;
                const size_t ibagEnd = std::min<size_t> (le16 (ih + inst + 20), ibags - 1);
                for (size_t ib = le16 (ih + 20); ib < ibagEnd; ++ib)
                {
                    // Both start at values meaning "not set": -1 falls back to the sample header's
                    // own root, and samples fails the range test after the loop.
                    int rootKey = -1;
                    size_t sample = samples;
                    const size_t igenEnd = std::min<size_t> (le16 (bytes ("ibag") + (ib + 1) * bag), igens);
                    for (size_t ig = le16 (bytes ("ibag") + ib * bag); ig < igenEnd; ++ig)
                    {
                        const auto* q = bytes ("igen") + ig * gen;
                        if (le16 (q) == genRootKey)
                            rootKey = static_cast<int16_t> (le16 (q + 2));
                        else if (le16 (q) == genSample)
                            sample = le16 (q + 2);
                    }
                    if (sample + 1 >= samples)
                        continue; // a global zone, or the terminal record
                    const auto* s = bytes ("shdr") + sample * shdr;
                    const auto rate = le32 (s + 36);
                    // The zone's root key overrides byte 40 of the sample header. A stored 0xFFFF
                    // reads as -1 through int16_t and so also falls back.
                    const int note = rootKey >= 0 ? rootKey : s[40];
                    if (rate == 0 || note > 127)
                        continue;
                    // Both positions count frames from the start of the font's sample data. A
                    // sample starting at 10000 and looping from 54100 at 44100 Hz gives 1.0
                    // second.
                    const double loop = static_cast<double> (le32 (s + 28) - le32 (s + 20)) / rate;
                    auto& entry = roots[note];
                    // Several samples can share a root; the latest loop start among them is kept.
                    entry = std::max (entry, loop);
                }
            }
        }
    }
    std::vector<FontRoot> out;
    for (const auto& [note, loop] : roots)
        out.push_back ({note, loop});
    return out;
}

namespace
{
/** The library sets itself up on the first synthesiser it makes, not safely from two threads at once. */
std::mutex& setUpLock()
{
    static std::mutex lock;
    return lock;
}
} // namespace

FontSynth::FontSynth (const juce::File& soundFont)
{
    // Held until the synthesiser exists, then released so that several threads can load their
    // fonts at the same time.
    std::unique_lock<std::mutex> guard (setUpLock());
    fluid_set_log_function (FLUID_WARN, nullptr, nullptr);
    fluid_set_log_function (FLUID_INFO, nullptr, nullptr);
    fluid_set_log_function (FLUID_DBG, nullptr, nullptr);
    auto* s = new_fluid_settings();
    fluid_settings_setnum (s, "synth.sample-rate", sampleRate);
    fluid_settings_setint (s, "synth.reverb.active", 0);
    fluid_settings_setint (s, "synth.chorus.active", 0);
    fluid_settings_setint (s, "synth.polyphony", 32);
    fluid_settings_setint (s, "synth.cpu-cores", 1);
    // Turns off the synthesiser's own locking, which is why an instance must stay with one thread.
    fluid_settings_setint (s, "synth.threadsafe-api", 0);
    fluid_settings_setnum (s, "synth.gain", 1.0);
    settings = s;
    auto* fs = new_fluid_synth (s);
    synth = fs;
    guard.unlock();
    if (fs != nullptr)
    {
        fluid_synth_set_interp_method (fs, -1, FLUID_INTERP_HIGHEST);
        // A failed load returns -1, the same value fontId has when no synthesiser was made, so ok
        // covers both cases.
        fontId = fluid_synth_sfload (fs, soundFont.getFullPathName().toRawUTF8(), 1);
    }
}

FontSynth::~FontSynth()
{
    const std::lock_guard<std::mutex> guard (setUpLock());
    // The synthesiser goes before the settings it was created from.
    if (synth != nullptr)
        delete_fluid_synth (static_cast<fluid_synth_t*> (synth));
    if (settings != nullptr)
        delete_fluid_settings (static_cast<fluid_settings_t*> (settings));
}

bool FontSynth::ok() const noexcept
{
    return synth != nullptr && fontId >= 0;
}

std::vector<float> FontSynth::renderNote (int program, int note, int velocity, double holdSeconds, double maxSeconds)
{
    auto* fs = static_cast<fluid_synth_t*> (synth);
    // Silences whatever the previous note left sounding and restores controllers, so the
    // controller changes must follow it.
    fluid_synth_system_reset (fs);
    fluid_synth_program_select (fs, 0, fontId, 0, program);
    fluid_synth_cc (fs, 0, 10, 64); // centre
    fluid_synth_cc (fs, 0, 91, 0);  // no reverb send
    fluid_synth_cc (fs, 0, 93, 0);  // no chorus send
    fluid_synth_noteon (fs, 0, note, velocity);

    constexpr int block = 256;
    const auto holdFrames = static_cast<int64_t> (holdSeconds * sampleRate);
    const auto maxFrames = static_cast<int64_t> (maxSeconds * sampleRate);
    std::vector<float> out;
    out.reserve (static_cast<size_t> (maxFrames));
    float left[block], right[block];
    bool released = false;
    // Works in whole blocks, so the release and the end fall on multiples of 256 frames: a limit
    // of 1 second, 48000 frames, yields 188 blocks or 48128 frames.
    while (static_cast<int64_t> (out.size()) < maxFrames)
    {
        if (!released && static_cast<int64_t> (out.size()) >= holdFrames)
        {
            fluid_synth_noteoff (fs, 0, note);
            released = true;
        }
        fluid_synth_write_float (fs, block, left, 0, 1, right, 0, 1);
        for (int i = 0; i < block; ++i)
            out.push_back (0.5f * (left[i] + right[i]));
        // Tested only after the release, so a note that dies while held still fills its hold time
        // with silence.
        if (released && fluid_synth_get_active_voice_count (fs) == 0)
            break;
    }
    return out;
}

juce::MemoryBlock encodeWave (const std::vector<float>& mono)
{
    const auto dataBytes = static_cast<uint32_t> (mono.size() * 3);
    juce::MemoryOutputStream out (static_cast<size_t> (dataBytes) + 48);
    out.write ("RIFF", 4);
    // 36 is the WAVE tag (4), the whole format chunk (24) and the data header (8). One sample
    // gives 3 data bytes and a pad, so 40 here and a 48-byte file.
    out.writeInt (static_cast<int> (36 + dataBytes + (dataBytes & 1)));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (1);
    out.writeInt (sampleRate);
    out.writeInt (sampleRate * 3);
    out.writeShort (3);
    out.writeShort (24);
    out.write ("data", 4);
    out.writeInt (static_cast<int> (dataBytes));
    std::vector<uint8_t> bytes (static_cast<size_t> (dataBytes));
    for (size_t i = 0; i < mono.size(); ++i)
    {
        // Clamping first keeps loud samples from wrapping round. Full scale maps to plus or minus
        // 8388607; 0.5 becomes 4194304, stored low byte first as 00 00 40.
        const auto s =
            static_cast<int32_t> (std::lround (juce::jlimit (-1.0, 1.0, static_cast<double> (mono[i])) * 8388607.0));
        bytes[3 * i] = static_cast<uint8_t> (s);
        bytes[3 * i + 1] = static_cast<uint8_t> (s >> 8);
        bytes[3 * i + 2] = static_cast<uint8_t> (s >> 16);
    }
    out.write (bytes.data(), bytes.size());
    if (dataBytes & 1)
        out.writeByte (0);
    return out.getMemoryBlock();
}

} // namespace corvella::samplegen
