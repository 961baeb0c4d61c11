// Inputs the fuzzers found, kept as cases: each once crashed or misread a parser of outside input.

#include "harmony/ChordSearch.h"
#include "harmony/TuningList.h"
#include "plugin/CorvellaProcessor.h"
#include "presets/GuitarPresets.h"
#include "samples/SampleMap.h"
#include "tests/reliability/ReliabilityEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace corvella::test
{
TEST (ReliabilityParsers, ChordSearchReadsMalformedUtf8WithoutRunningPastTheText)
{
    static const ChordLibrary library;
    struct Case
    {
        const char* name;
        const char* bytes;
        bool found;
    };
    const Case cases[]{
        {"lead bytes before the text",
         "\xff\xff\xff\xff\xff"
         "C@",
         false},
        {"cut-off sequence at the end", "Am7\xf0\x9f", false},
        {"lone continuation bytes", "\x80\x80G", false},
        {"stray lead byte after a valid symbol", "D/F#\xf8", true},
        {"valid text still found", "F#m7", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto text = juce::String::fromUTF8 (c.bytes, static_cast<int> (std::strlen (c.bytes)));
        const auto result = findChord (library, text);
        EXPECT_EQ (result.found(), c.found);
        if (!c.found)
        {
            EXPECT_EQ (result.message, juce::String (chordSearchHint));
        }
    }
}

TEST (ReliabilityParsers, SampleFileNamesWithMalformedUtf8DoNotMap)
{
    // A name as the folder listing gives it: the bytes on disk, copied into the text unchecked.
    const auto raw = [] (const char* bytes) { return juce::String (juce::CharPointer_UTF8 (bytes)); };
    const auto valid = expectedSamples (0).front().fileName;
    const auto tokens = juce::StringArray::fromTokens (valid, "_", "");
    ASSERT_EQ (tokens.size(), 5);
    const juce::String broken[]{
        juce::String (tokens[0] + "_" + tokens[1] + "_" + tokens[2] + "_") + raw ("E\xf0_01.wav"),
        raw ("\xe6\xe6_StringA_Vel01Finger_A2_01.wav"),
        juce::String (tokens[0] + "_" + tokens[1] + "_" + tokens[2] + "_") + raw ("C\xc9") + "_01.wav",
    };
    for (const auto& name : broken)
        EXPECT_FALSE (mapSampleFileName (name).has_value());
    EXPECT_FALSE (parseNoteName (raw ("E\xf0")).has_value());
    EXPECT_TRUE (mapSampleFileName (valid).has_value());
}

TEST (ReliabilityParsers, TuningsFileWithHugeNumbersIsNotRead)
{
    const auto file = environment().home.getChildFile ("huge-numbers/tunings.json");
    struct Case
    {
        const char* name;
        const char* json;
        int userTunings;
    };
    const Case cases[]{
        // 2^64 + 40: a reader that wraps would take it for note 40.
        {"wraps to a valid note", R"([{"name":"Wrapped","notes":[18446744073709551656,45,50,55,59,64]}])", 0},
        {"leading zeros", R"([{"name":"Zeros","notes":[0000000000000000000040,45,50,55,59,64]}])", 0},
        {"long fraction", R"([{"name":"Fraction","notes":[40.00000000000000000001,45,50,55,59,64]}])", 0},
        {"exponent beyond 32 bits", R"([{"name":"Exponent","notes":[0e66000060000,45,50,55,59,64]}])", 0},
        {"digits inside a name are text", R"([{"name":"12345678901234567890","notes":[40,45,50,55,59,62]}])", 1},
        {"ordinary file", R"([{"name":"Low C","notes":[36,43,48,55,60,64]}])", 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithText (c.json));
        TuningList list (file);
        EXPECT_EQ (list.size(), TuningList::numFactoryTunings + c.userTunings);
    }

    // Bytes after a NUL escape the UTF-8 check, and lone continuation bytes there decode as digits ("\xb1" reads
    // "1"): thirty of them overflowed the JSON reader's number (a sanitizer build reports it).
    std::string withNul = "[{\"name\":\"Nul\",\"notes\":[-";
    withNul += '\0';
    withNul += std::string (30, '\xb1') + ",45,50,55,59,64]}]";
    ASSERT_TRUE (file.replaceWithData (withNul.data(), withNul.size()));
    EXPECT_EQ (TuningList (file).size(), TuningList::numFactoryTunings);
}

TEST (ReliabilityParsers, ProcessingInstructionInsideTheDocumentIsRefusedNotLoopedOn)
{
    // The XML reader loops for ever on "<?...?>" followed by text inside an element; such a state or preset
    // must be refused before it gets there.
    CorvellaProcessor processor (environment().home.getChildFile ("pi-presets").getFullPathName());
    juce::MemoryBlock good;
    processor.getStateInformation (good);
    const juce::String text (static_cast<const char*> (good.getData()) + 8, good.getSize() - 8);
    const auto open = text.indexOf ("<KalvoCorvellaState");
    const auto insertAt = text.indexOfChar (open, '>') + 1;
    ASSERT_GT (insertAt, 0);
    const auto hostile = text.substring (0, insertAt) + "<?x?>text" + text.substring (insertAt);

    juce::MemoryBlock state (good.getData(), 4);
    const auto length = static_cast<uint32_t> (hostile.getNumBytesAsUTF8());
    state.append (&length, 4);
    state.append (hostile.toRawUTF8(), length);
    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    juce::MemoryBlock after;
    processor.getStateInformation (after);
    EXPECT_EQ (after, good);

    const auto file = environment().home.getChildFile ("pi-presets/Hostile.kcorvella");
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (file.replaceWithText (hostile));
    juce::String name;
    juce::File found;
    juce::ValueTree tree;
    EXPECT_EQ (processor.getPresets().readPresetFile (file, name, found, tree).getErrorMessage(),
               juce::String ("Invalid preset file."));

    // The declaration that opens every saved document still reads.
    ASSERT_TRUE (file.replaceWithText (text));
    EXPECT_TRUE (processor.getPresets().readPresetFile (file, name, found, tree).wasOk());
}
} // namespace corvella::test
