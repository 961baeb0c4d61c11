// Writes the fuzzers' seed corpus with the instrument's own writers: states and presets from the preset store,
// tunings from the tuning list, chord names from the chord library, WAVs from the test fixtures.
//
//     corvella_fuzz_corpus <corpus folder>      (the committed corpus lives in fuzz/corpus)

#include "fuzz/FuzzSupport.h"
#include "harmony/ChordLibrary.h"
#include "harmony/TuningList.h"
#include "presets/GuitarPresets.h"
#include "samples/SampleMap.h"
#include "tests/support/WavFixtures.h"

#include <iostream>

namespace
{
using corvella::testing::WavFormat;

// Creates the folder on demand and replaces a file of the same name, so running the tool again
// refreshes the seeds in place. Files under other names stay as they are. The other two overloads
// end up here.
void save (const juce::File& folder, const juce::String& name, const void* data, size_t size)
{
    folder.createDirectory();
    folder.getChildFile (name).replaceWithData (data, size);
}

void save (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& block)
{
    save (folder, name, block.getData(), block.getSize());
}

void save (const juce::File& folder, const juce::String& name, const juce::String& text)
{
    // The UTF-8 byte count leaves out the terminating zero, so the seed holds just the text.
    save (folder, name, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// Makes one short tone and writes it through several WAV layouts. Each format below changes just
// the fields it names, so a seed differs from the default layout in one respect.
void waves (const juce::File& folder)
{
    const auto tone = corvella::testing::pluck (220.0, 0.002, 48000, 0.5f);
    std::vector<float> stereo;
    // Interleaves left and right, with the right channel the negative of the left, so the two
    // channels can be told apart: 0.25 becomes the frame 0.25, -0.25.
    for (auto x : tone)
        stereo.insert (stereo.end(), {x, -x});

    WavFormat mono16;
    mono16.bitsPerSample = 16;
    WavFormat stereo24;
    stereo24.channels = 2;
    WavFormat extensible;
    extensible.formatTag = 0xFFFE;
    WavFormat reordered;
    reordered.dataBeforeFmt = true;
    WavFormat floating;
    // Tag 3 is IEEE float in the WAV format, so the sample width is set to 32 bits along with it.
    floating.formatTag = 3;
    floating.bitsPerSample = 32;

    save (folder, "mono-24", corvella::testing::makeWav (tone));
    save (folder, "mono-16", corvella::testing::makeWav (tone, mono16));
    save (folder, "stereo-24", corvella::testing::makeWav (stereo, stereo24));
    save (folder, "extensible", corvella::testing::makeWav (tone, extensible));
    save (folder, "data-first", corvella::testing::makeWav (tone, reordered));
    save (folder, "float", corvella::testing::makeWav (tone, floating));

    // A hand-built file with two oddities: the LIST chunk has a seven-byte body, an odd length for
    // which RIFF calls for a pad byte, and the data chunk declares 0x7ffffff0 bytes, far more than
    // the short tone supplies.
    corvella::testing::RiffBuilder odd;
    odd.chunk ("fmt ", corvella::testing::fmtChunk ({}))
        .chunk ("LIST", juce::MemoryBlock ("INFOabc", 7))
        .rawChunk ("data", 0x7ffffff0u, corvella::testing::encodeFrames (tone, 24));
    save (folder, "oversized-data", odd.build());
}

void sampleNames (const juce::File& folder)
{
    // Counts on across both guitars, so the second guitar's seeds don't overwrite the first's.
    int n = 0;
    for (int guitar = 0; guitar < 2; ++guitar)
    {
        const auto expected = corvella::expectedSamples (guitar);
        // Takes entries 0, 97, 194 and so on: a thin sample of the list rather than a seed per
        // recording.
        for (size_t i = 0; i < expected.size(); i += 97)
        {
            const auto& e = expected[i];
            const auto json = "{\"" + e.fileName + "\": -12.5, \"other.wav\": 3}";
            // The separator is two literal characters, a backslash and an x, not an escape. Before
            // it stands a sample file name, after it a JSON object that holds the same name as a
            // key.
            save (folder, "name-" + juce::String (n++), e.fileName + "\\x" + json);
        }
    }
}

void chordNames (const juce::File& folder)
{
    const corvella::ChordLibrary library;
    int n = 0;
    // The root follows from the quality: 0, 5, 10 and 15 give 0, 35 % 12 = 11, 70 % 12 = 10 and
    // 105 % 12 = 9. It falls by one each step, so twelve steps pass through all twelve roots.
    for (int quality = 0; quality < library.getNumQualities(); quality += 5)
        save (folder, "chord-" + juce::String (n++), library.chordName ((quality * 7) % 12, quality));
    // Typed forms: a slash before a bass note, a slash inside a chord name, stray spaces with a
    // lower-case root, and a sharp. The counter runs on, so these don't replace the seeds above.
    for (const char* text : {"D/F#", "C6/9", " bb maj9 ", "F#m11", "Am7/G"})
        save (folder, "chord-" + juce::String (n++), juce::String (text));
}

void tunings (const juce::File& folder, const juce::File& scratch)
{
    const auto file = scratch.getChildFile ("tunings.json");
    // Must come before the list is made, so that tunings left by an earlier run can't get into the
    // seed.
    file.deleteFile();
    corvella::TuningList list (file);
    corvella::StringSetup setup;
    setup.tuning[0] = 38;
    list.saveUserTuning ("My Drop D", setup);
    // The same setup is changed further, so the second tuning keeps the 38 on string 0 and adds 43
    // and 62.
    setup.tuning[1] = 43;
    setup.tuning[5] = 62;
    list.saveUserTuning ("Open-ish G", setup);
    save (folder, "tunings.json", file.loadFileAsString());

    // Files the reader refuses or reads only in part: each must be kept aside by the next save.
    const juce::String wide = R"([{"name":"Wide","notes":[38,45,50,55,59,64]}])";
    // Little-endian byte order mark, then two bytes per character, low byte first: "[" becomes 5B
    // 00. A zero high byte is right only while the text is plain ASCII.
    juce::MemoryBlock utf16 ("\xff\xfe", 2);
    for (int i = 0; i < wide.length(); ++i)
    {
        const char unit[2]{static_cast<char> (wide[i]), 0};
        utf16.append (unit, 2);
    }
    save (folder, "utf16-bom", utf16);
    save (folder, "object-not-list", juce::String (R"({"name":"Lone","notes":[38,45,50,55,59,64]})"));
    save (folder, "text-notes",
          juce::String (R"([{"name":"Good","notes":[38,45,50,55,59,64]},)"
                        R"({"name":"Quoted","notes":["38","45","50","55","59","64"]}])"));

    // A list just inside the reader's bound, written by the instrument: the next new tuning would pass it.
    std::vector<corvella::Tuning> many;
    // Formats the whole list and asks whether it still leaves 200 bytes below the reader's limit.
    // It captures by reference, so each call sees the list as it stands.
    const auto fits = [&many]
    {
        return corvella::TuningList::formatUserTunings (many).getNumBytesAsUTF8() + 200 <=
               static_cast<size_t> (corvella::TuningList::maxFileBytes);
    };
    // Grows in steps of 500 because every check formats the full list, then drops single entries
    // until it fits again. The result is the longest run of these entries that keeps the 200-byte
    // margin.
    while (fits())
        for (int k = 0; k < 500; ++k)
            many.push_back ({"Saved tuning number " + juce::String (many.size()), {38, 45, 50, 55, 59, 64}});
    while (!fits())
        many.pop_back();
    save (folder, "near-bound", corvella::TuningList::formatUserTunings (many));
}

// Applies each sound before reading the state, so every seed carries that sound's settings. The
// same bytes go to both folders, which gives the preset reader a host state as input too.
void states (corvella::CorvellaProcessor& processor, const juce::File& stateFolder, const juce::File& presetFolder)
{
    auto& presets = processor.getPresets();
    for (int sound : {0, 3, 7})
    {
        processor.applyFactorySound (sound);
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        save (stateFolder, "state-" + juce::String (sound), state);
        save (presetFolder, "host-wrapped-" + juce::String (sound), state);

        const auto name = "Seed " + juce::String (sound);
        // The store writes into its own presets folder, which lies in the fixture's temporary
        // home, so the file is read back and copied to the corpus before that home is deleted.
        if (presets.savePreset (name, presets.captureCurrentState(), true).wasOk())
        {
            const auto file = presets.getPresetsFolder().getChildFile (name + ".kcorvella");
            save (presetFolder, "envelope-" + juce::String (sound), file.loadFileAsString());
        }
    }
    // Plain XML text, without the binary wrapping that a host state has.
    save (presetFolder, "bare-state", presets.createStateDocument (2, 1).toXmlString());
}

void midi (const juce::File& folder)
{
    // Puts one position byte before each message and no length. The byte grows by 37 and wraps at
    // 256: 37, 74, 111, 148, 185, 222, then 259 - 256 = 3 for a seventh message.
    const auto stream = [] (std::initializer_list<juce::MidiMessage> messages)
    {
        juce::MemoryBlock bytes;
        uint8_t position = 0;
        for (const auto& m : messages)
        {
            position = static_cast<uint8_t> (position + 37);
            bytes.append (&position, 1);
            bytes.append (m.getRawData(), static_cast<size_t> (m.getRawDataSize()));
        }
        return bytes;
    };
    using M = juce::MidiMessage;
    save (folder, "notes",
          stream ({M::noteOn (1, 52, 0.8f), M::noteOn (1, 59, 0.5f), M::pitchWheel (1, 12000),
                   M::channelPressureChange (1, 90), M::noteOff (1, 52), M::allNotesOff (1)}));
    // No note here gets a note-off, and the pedal goes down after them, so the closing All Sound
    // Off is what has to end them.
    save (folder, "key-switches",
          stream ({M::noteOn (1, 48, 0.9f), M::noteOn (1, 24, 1.0f), M::noteOn (1, 26, 1.0f), M::noteOn (1, 28, 1.0f),
                   M::noteOn (1, 29, 1.0f), M::controllerEvent (1, 64, 127), M::allSoundOff (1)}));
    save (folder, "controllers",
          stream ({M::controllerEvent (2, 1, 100), M::controllerEvent (2, 7, 60), M::controllerEvent (2, 11, 20),
                   M::controllerEvent (2, 121, 0), M::noteOn (2, 40, 0.2f), M::controllerEvent (2, 123, 0)}));
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: corvella_fuzz_corpus <corpus folder>\n";
        return 2;
    }
    // A relative argument is taken from the current directory, an absolute one is used as it is.
    const auto root = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    // Has to exist before the writers run: it seals the environment and starts JUCE, lends its
    // home to the tunings as scratch space and its processor to the states. The home is deleted
    // when main returns.
    corvella::fuzz::ProcessorFixture fixture;
    waves (root.getChildFile ("corvella_fuzz_wave"));
    sampleNames (root.getChildFile ("corvella_fuzz_sample_name"));
    chordNames (root.getChildFile ("corvella_fuzz_chord_search"));
    tunings (root.getChildFile ("corvella_fuzz_tunings"), fixture.home);
    states (*fixture.processor, root.getChildFile ("corvella_fuzz_host_state"),
            root.getChildFile ("corvella_fuzz_preset_file"));
    midi (root.getChildFile ("corvella_fuzz_midi"));
    std::cout << "corpus written to " << root.getFullPathName() << "\n";
    return 0;
}
