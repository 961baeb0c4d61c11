// Where a preset save puts its file, which names it refuses, and what it clears away from earlier saves.

#include "tests/presets/PresetsTestSupport.h"

#include <gtest/gtest.h>

namespace corvella::test
{
namespace
{
// The literal is cut in two after the dash because a hex escape takes every hex digit that follows
// it, so the 4 and 8 of "48" would join the last byte.
const juce::String nameRuleMessage =
    juce::String::fromUTF8 ("Use 1\xe2\x80\x93"
                            "48 characters without path characters or reserved names.");

class PresetsFiles : public ::testing::Test
{
protected:
    // Declaration order matters: folder is made from temp, instrument from folder, and store
    // refers into instrument. Destruction runs the other way, so the instrument is gone before the
    // temporary folder.
    TempFolder temp;
    juce::File folder = temp.child ("Presets");
    PresetTestInstrument instrument{folder};
    GuitarPresets& store = *instrument.presets;

    juce::Result save (const juce::String& name) { return store.savePreset (name, store.captureCurrentState(), true); }

    juce::StringArray namesInFolder() const
    {
        juce::StringArray names;
        // Hidden files are not filtered out here, so a leftover temporary file starting with a dot
        // would raise the count the tests compare.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
            names.add (entry.getFile().getFileName());
        names.sort (false);
        return names;
    }
};

juce::String withCode (const char* before, juce::juce_wchar code, const char* after)
{
    return juce::String (before) + juce::String::charToString (code) + juce::String (after);
}
} // namespace

TEST_F (PresetsFiles, AnyValidNameSavesInThePresetsFolder)
{
    for (const juce::String name : {"~Warm", "~", "~root", "a~b", "~~ double", "Señora ☼", "-dash", "$HOME"})
    {
        SCOPED_TRACE (name);
        const auto saved = save (name);
        ASSERT_TRUE (saved.wasOk()) << saved.getErrorMessage();
        // The path is joined as text because getChildFile takes a child starting with ~ for an
        // absolute path on POSIX systems and would leave the presets folder.
        const auto expected = folder.getFullPathName() + "/" + name + ".kcorvella";
        EXPECT_TRUE (juce::File (expected).existsAsFile()) << expected;
        EXPECT_EQ (store.getIdentity().identity.file, name + ".kcorvella");

        std::vector<PresetListEntry> list;
        ASSERT_TRUE (store.listPresets (list).wasOk());
        const auto found = std::find_if (list.begin(), list.end(), [&] (const auto& e) { return e.name == name; });
        ASSERT_NE (found, list.end());
        EXPECT_EQ (found->file.getFullPathName(), expected);
        EXPECT_TRUE (store.loadPreset (found->file).wasOk());
    }
    // Nothing went anywhere else: the folder holds exactly the presets.
    EXPECT_EQ (namesInFolder().size(), 8);
    // Presets itself is the one entry allowed beside it.
    EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (PresetsFiles, NamesWithInvisibleFormattingAreRefused)
{
    const std::pair<const char*, juce::juce_wchar> cases[]{
        {"right-to-left override", 0x202e},
        {"left-to-right embedding", 0x202a},
        {"pop directional", 0x202c},
        {"right-to-left isolate", 0x2067},
        {"first strong isolate", 0x2068},
        {"right-to-left mark", 0x200f},
        {"Arabic letter mark", 0x061c},
        {"zero-width space", 0x200b},
        {"zero-width joiner", 0x200d},
        {"zero-width non-joiner", 0x200c},
        {"word joiner", 0x2060},
        {"byte-order mark", 0xfeff},
    };
    for (const auto& [what, code] : cases)
    {
        // With U+202E in the middle, "Lead" followed by "gpj.exe" is displayed as "Leadexe.jpg",
        // so the user would see a different ending from the real one.
        EXPECT_EQ (save (withCode ("Lead", code, "gpj.exe")).getErrorMessage(), nameRuleMessage) << what;
        EXPECT_EQ (save (withCode ("", code, "Lead")).getErrorMessage(), nameRuleMessage) << what;
    }
    // A refused name must be turned away before the save creates the folder.
    EXPECT_FALSE (folder.exists());
    // Visible letters from any script still save.
    EXPECT_TRUE (save (juce::String::fromUTF8 ("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d Guitar")).wasOk());
}

TEST_F (PresetsFiles, SaveClearsStaleTemporaryFilesOfItsOwnOnly)
{
    ASSERT_TRUE (folder.createDirectory().wasOk());
    // The file is aged only after its text is written, since writing sets the modification time to
    // now. EXPECT is used because ASSERT cannot return from a lambda that yields a value.
    const auto make = [this] (const char* name, bool old)
    {
        const auto f = folder.getChildFile (name);
        EXPECT_TRUE (f.replaceWithText ("<half a save"));
        if (old)
            f.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));
        return f;
    };
    // To be cleared, a name needs a leading dot, the preset extension, a dash, hex digits and the
    // .saving ending, and the file must be old.
    const std::vector<juce::File> stale{make (".Old.kcorvella-1a2b3c4d.saving", true),
                                        make (".~Tilde.kcorvella-ff.saving", true),
                                        make (".Numbered.kcorvella-abc2.saving", true)};
    // Each of these misses at least one of those conditions: too recent, digits that are not hex,
    // no leading dot, a further ending, or another extension.
    const std::vector<juce::File> kept{
        make (".Fresh.kcorvella-5e6f7a8b.saving", false), // perhaps a save that has just begun elsewhere
        make (".Old.kcorvella-nothex.saving", true),
        make ("Visible.kcorvella-1a2b.saving", true),
        make (".Old.kcorvella-1a2b.saving.keep", true),
        make (".notes.txt", true),
        make (".Other.txt-1a2b.saving", true),
    };
    // The clearing is a side effect of an ordinary save, under a name unrelated to the leftovers.
    ASSERT_TRUE (save ("New").wasOk());
    for (const auto& f : stale)
        EXPECT_FALSE (f.exists()) << f.getFileName();
    for (const auto& f : kept)
        EXPECT_TRUE (f.exists()) << f.getFileName();
    EXPECT_TRUE (folder.getChildFile ("New.kcorvella").existsAsFile());
}
} // namespace corvella::test
