// The editor's pages through the real editor and processor: the chord library card, the tuning page, the
// studio effects card and the about panel, driven by the user's clicks and choices.

#include "effects/EffectParameterTable.h"
#include "effects/EffectPresets.h"
#include "harmony/ChordSearch.h"
#include "harmony/TuningList.h"
#include "tests/support/DesktopFocus.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/CorvellaLook.h"
#include "ui/EffectsPanel.h"
#include "ui/InstrumentAbout.h"
#include "ui/Palette.h"
#include "ui/VoicingDescription.h"

#include <cstdlib>

namespace corvella::uitest
{
namespace
{
/** Picks an item the way a user does: the combo box reports the change to its listeners. */
void choose (juce::ComboBox& box, int itemId)
{
    // Sends the change synchronously, so the listeners have run when this returns and a test can
    // read the parameter on its next line. The default notification would arrive later through the
    // message loop.
    box.setSelectedId (itemId, juce::sendNotificationSync);
}

juce::StringArray itemTexts (const juce::ComboBox& box)
{
    juce::StringArray texts;
    for (int i = 0; i < box.getNumItems(); ++i)
        texts.add (box.getItemText (i));
    return texts;
}

// Finds the quality written without a suffix, as in plain "C", because its index is the library's
// own business. The first match wins; -1 means the library has none.
int majorQuality (const ChordLibrary& chords)
{
    for (int q = 0; q < chords.getNumQualities(); ++q)
        if (chords.qualitySuffix (q).isEmpty())
            return q;
    return -1;
}

// Shared helpers for the page tests. A test changes a parameter or clicks a control, runs one poll
// with tick() and then reads the widgets. Labels are found by their exact place in the view, so
// moving one in the layout means changing its rectangle here too.
class UiPages : public EditorTest
{
protected:
    // Looks only at the view's direct children and returns the first label with exactly these
    // bounds. It hands out a reference and so has no null to return: a miss throws, which
    // GoogleTest reports as a failure of the running test together with the rectangle looked for.
    juce::Label& labelShowing (juce::Rectangle<int> bounds)
    {
        for (auto* child : view().getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getBounds() == bounds)
                return *label;
        throw std::runtime_error ("no label at " + bounds.toString().toStdString());
    }

    juce::Label& hint() { return labelShowing ({44, 701, 350, 17}); }
    juce::Label& shapeStatus() { return labelShowing ({45, 790, 350, 19}); }
    juce::ComboBox& voicing() { return get<juce::ComboBox> ("voicing"); }

    // Runs the view's poll by hand, so a test neither waits for a real timer nor depends on its
    // timing.
    void tick() { view().timerCallback(); }

    const ChordLibrary& chords() { return processor.getChordLibrary(); }
};

//==============================================================================
// Chord library card

TEST_F (UiPages, ChordBrowserCombosCarryTheChordParametersAndResetTheVoicing)
{
    // A combo box keeps ID 0 for "nothing selected", so item IDs are the parameter value plus one:
    // root item 3 gives 2, which is D. The bass value has a further step because 0 means any bass:
    // F# is pitch class 6, value 7 and item 8. The last row comes after the F# row so that
    // choosing item 1 is a real change.
    struct Case
    {
        const char* box;
        const char* parameter;
        int itemId;
        float expected;
    } cases[]{
        {"root", "root", 3, 2.0f},       // D
        {"quality", "quality", 5, 4.0f}, // the fifth quality of the library
        {"bass", "bass", 8, 7.0f},       // F# as the lowest note
        {"bass", "bass", 1, 0.0f},       // "Any bass"
    };
    for (const auto& c : cases)
    {
        // Moves the voicing off 0 first; otherwise the reset expected below would pass even if the
        // choice never touched it.
        processor.setParameterFromUi ("voicing", 3.0f);
        choose (get<juce::ComboBox> (c.box), c.itemId);
        EXPECT_EQ (parameter (c.parameter), c.expected) << c.box << " item " << c.itemId;
        EXPECT_EQ (parameter ("voicing"), 0.0f) << c.box << " item " << c.itemId;
        // The first shape has item ID 1. A combination with no playable shape leaves the list
        // empty, and then the selected ID must be 0.
        EXPECT_EQ (voicing().getSelectedId(), voicing().getNumItems() > 0 ? 1 : 0) << c.box;
    }

    auto& bass = get<juce::ComboBox> ("bass");
    // "Any bass" stands last in the list but has ID 1, so position and ID differ in this menu.
    // Code that selects a bass has to go by ID.
    EXPECT_EQ (bass.getItemText (bass.getNumItems() - 1), "Any bass");
    EXPECT_EQ (bass.getItemId (bass.getNumItems() - 1), 1);
    EXPECT_EQ (get<juce::ComboBox> ("root").getText(), "D");
}

TEST_F (UiPages, ChordBrowserVoicingListDescribesEveryShapeGroupedByPosition)
{
    const auto major = majorQuality (chords());
    processor.setParameterFromUi ("root", 0.0f);
    processor.setParameterFromUi ("quality", static_cast<float> (major));
    tick();
    const StringSetup standard;
    // Root 0 is C, and -1 asks for any bass, the library's counterpart of the bass parameter's 0.
    const auto n = chords().playableShapeCount (0, major, -1, standard);
    ASSERT_GT (n, 1);
    ASSERT_EQ (voicing().getNumItems(), n);

    // Every shape is listed once under its voicing number, its entry naming its position and tab, and the groups
    // run from open position up the neck.
    std::vector<bool> listed (static_cast<size_t> (n), false);
    // Position starts at -1, below any fret, so the first entry passes the order check. openC
    // stays -1 unless the open C grip turns up, which is asserted after the loop.
    int lastPosition = -1, openC = -1;
    juce::String openCDetail;
    // Walks the popup menu itself, since the combo box's own item calls give neither the group
    // headings nor the detail text kept in shortcutKeyDescription.
    for (juce::PopupMenu::MenuItemIterator it (*voicing().getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();
        // Headings and separators carry ID 0 and are not shapes.
        if (item.itemID == 0)
            continue;
        // The menu is ordered by position, not by voicing number, so the number has to come from
        // the ID. With n items, every number in range and none seen twice, each shape must appear
        // exactly once.
        const auto k = item.itemID - 1;
        ASSERT_TRUE (k >= 0 && k < n) << item.text;
        EXPECT_FALSE (listed[static_cast<size_t> (k)]) << item.text;
        listed[static_cast<size_t> (k)] = true;
        // The expected text comes from the same description helper, so this checks that each
        // number leads to the right shape. The wording itself is pinned by the literal open C
        // entry below.
        const auto d = VoicingDescription::describe (chords().selectShape (0, major, k, -1, standard), 0,
                                                     NoteSpeller::forChord (chords(), 0, major), 0);
        EXPECT_EQ (item.text, d.entryText());
        EXPECT_GE (d.positionFret, lastPosition) << item.text;
        lastPosition = d.positionFret;
        if (item.text == "Open  x32010")
            openC = k, openCDetail = item.shortcutKeyDescription;
    }
    ASSERT_GE (openC, 0) << "the open C grip is in the list";
    EXPECT_EQ (openCDetail, "root on 5th  /  C E G C E");

    // The current shape is the selected (ticked) one, whichever group it sits in; a host change of the voicing
    // reaches the list before the next tick.
    processor.setParameterFromUi ("voicing", static_cast<float> (openC));
    deliverPendingMessages();
    EXPECT_EQ (voicing().getSelectedId(), openC + 1);
    EXPECT_EQ (voicing().getText(), "Open  x32010");
    // Choosing from the list sets the parameter to the chosen shape's number.
    choose (voicing(), 1);
    EXPECT_EQ (parameter ("voicing"), 0.0f);
}

// The chord card names each string's note as a tone of the chord (F# major has A#, not Bb; Ab major has C and
// Eb), and a typed slash chord keeps its bass spelled the same way.
TEST_F (UiPages, ChordBrowserSpellsNotesFromTheChord)
{
    struct Case
    {
        int root;
        const char* suffix;
        juce::StringArray tones;
    };
    // The roots are pitch classes counted from C: 6 is F#, 1 is C#, 10 is Bb and 8 is Ab. Two
    // chords need sharps and two need flats, so a speller that used one fixed set of note names
    // would fail on half of them.
    for (const auto& c : {Case{6, "", {"F#", "A#", "C#"}}, Case{1, "m", {"C#", "E", "G#"}},
                          Case{10, "7", {"Bb", "D", "F", "Ab"}}, Case{8, "", {"Ab", "C", "Eb"}}})
    {
        // The quality is looked up by suffix, so the test does not depend on the order of the
        // library's list.
        int quality = -1;
        for (int q = 0; q < chords().getNumQualities(); ++q)
            if (chords().qualitySuffix (q) == c.suffix)
                quality = q;
        processor.setParameterFromUi ("root", static_cast<float> (c.root));
        processor.setParameterFromUi ("quality", static_cast<float> (quality));
        // A voicing number past the end of the list wraps into it, so four steps are valid even
        // for a chord with fewer shapes; some shapes are then simply seen twice.
        for (int voicing = 0; voicing < 4; ++voicing)
        {
            processor.setParameterFromUi ("voicing", static_cast<float> (voicing));
            tick();
            int shown = 0;
            for (int j = 0; j < 6; ++j)
            {
                auto& button = get<juce::Button> ("chord-note-" + juce::String (j));
                if (!button.isVisible())
                    continue;
                ++shown;
                // A button shows the note with its octave, such as "F#2". Trimming the digits
                // leaves the "F#" that is compared with the chord's tones.
                const auto name = button.getButtonText().trimCharactersAtEnd ("0123456789");
                EXPECT_TRUE (c.tones.contains (name))
                    << c.root << c.suffix << " voicing " << voicing << ": " << button.getButtonText();
            }
            // Without this the loop would also pass when no button is shown at all.
            EXPECT_GT (shown, 0);
        }
    }

    auto& field = get<juce::TextEditor> ("chord-search");
    field.setText ("F#/A#");
    // Calls the field's Return handler directly, so the test needs neither a window nor the
    // keyboard focus.
    field.onReturnKey();
    EXPECT_EQ (labelShowing ({45, 716, 328, 30}).getText(), "F#/A#");
}

TEST_F (UiPages, ChordBrowserVoicingStepsWrapAroundTheList)
{
    // A voicing number past the end of the list wraps into it; take the shortest list there is.
    const StringSetup standard;
    int root = -1, quality = -1, n = 0;
    // Goes through every quality on all twelve roots and keeps the first of the shortest lists. At
    // least three shapes are required so that the first step forward below lands inside the list
    // instead of wrapping.
    for (int q = 0; q < chords().getNumQualities(); ++q)
        for (int r = 0; r < 12; ++r)
            if (const auto count = chords().playableShapeCount (r, q, -1, standard);
                count >= 3 && (n == 0 || count < n))
                root = r, quality = q, n = count;
    ASSERT_GE (root, 0);
    // Two full turns plus half a list, so the remainder is n / 2. With n = 3 this is 7, which
    // wraps to shape 1 and so to item 2.
    const int beyond = 2 * n + n / 2;
    processor.setParameterFromUi ("root", static_cast<float> (root));
    processor.setParameterFromUi ("quality", static_cast<float> (quality));
    processor.setParameterFromUi ("voicing", static_cast<float> (beyond));
    tick();
    EXPECT_EQ (voicing().getSelectedId(), beyond % n + 1);

    auto& next = *findButtonByText (view(), ">");
    auto& previous = *findButtonByText (view(), "<");
    click (next);
    // The step starts from the wrapped number and stores a wrapped result: with n = 3 a stored 7
    // becomes 2, not 8.
    EXPECT_EQ (parameter ("voicing"), static_cast<float> ((beyond % n + 1) % n));

    processor.setParameterFromUi ("voicing", 0.0f);
    deliverPendingMessages();
    click (previous);
    // Stepping back from the first shape gives the last one, and the step forward that follows
    // returns to 0, so both ends of the list are crossed.
    EXPECT_EQ (parameter ("voicing"), static_cast<float> (n - 1));
    click (next);
    EXPECT_EQ (parameter ("voicing"), 0.0f);
}

TEST_F (UiPages, ChordBrowserSearchAppliesASlashChordAndAFailureOnlyShowsTheHint)
{
    auto& field = get<juce::TextEditor> ("chord-search");
    field.setText ("D/F#");
    field.onReturnKey();
    EXPECT_EQ (parameter ("root"), 2.0f);
    EXPECT_EQ (parameter ("quality"), static_cast<float> (majorQuality (chords())));
    // F# is pitch class 6, stored as 7 because 0 means any bass.
    EXPECT_EQ (parameter ("bass"), 7.0f);
    EXPECT_EQ (get<juce::ComboBox> ("root").getText(), "D");
    EXPECT_EQ (get<juce::ComboBox> ("bass").getText(), "F#");
    EXPECT_EQ (voicing().getSelectedId(), 1);
    EXPECT_TRUE (hint().getText().isEmpty());
    // Kept to show that the failed search below changes neither the chord nor its displayed name.
    const auto shownName = processor.currentChordName();

    field.setText ("H#zz");
    field.onReturnKey();
    EXPECT_EQ (hint().getText(), chordSearchHint);
    EXPECT_EQ (parameter ("root"), 2.0f);
    EXPECT_EQ (parameter ("bass"), 7.0f);
    EXPECT_EQ (processor.currentChordName(), shownName);
    // The rejected text stays in the field, so the user can correct it instead of typing it again.
    EXPECT_EQ (field.getText(), "H#zz");

    // Other choices leave the hint in place; only the next successful search clears it.
    choose (get<juce::ComboBox> ("root"), 6);
    tick();
    EXPECT_EQ (hint().getText(), chordSearchHint);
    field.setText ("Am7");
    field.onReturnKey();
    EXPECT_TRUE (hint().getText().isEmpty());
    EXPECT_EQ (parameter ("root"), 9.0f);
}

TEST_F (UiPages, ChordBrowserStringButtonsSitInOneRowAndExcludeTheirString)
{
    // A five-string shape: buttons 65 wide from x 44 in steps of 71.
    const StringSetup standard;
    const auto major = majorQuality (chords());
    int fiveStringVoicing = -1;
    // Takes the first shape that sounds five strings; the loop ends as soon as one is found. The
    // voicing number is searched for because the order of the shapes belongs to the library.
    for (int v = 0; v < chords().playableShapeCount (0, major, -1, standard) && fiveStringVoicing < 0; ++v)
        if (chords().selectShape (0, major, v, -1, standard).soundingStrings() == 5)
            fiveStringVoicing = v;
    ASSERT_GE (fiveStringVoicing, 0);
    processor.setParameterFromUi ("root", 0.0f);
    processor.setParameterFromUi ("quality", static_cast<float> (major));
    processor.setParameterFromUi ("voicing", static_cast<float> (fiveStringVoicing));
    tick();

    const auto shape = processor.currentChordShape();
    juce::Array<int> xs;
    for (int j = 0; j < 6; ++j)
    {
        auto& button = get<juce::Button> ("chord-note-" + juce::String (j));
        // A muted string has a negative fret and no button. This is an assertion because the
        // checks below would compute a note from that negative fret.
        ASSERT_EQ (button.isVisible(), shape.frets[j] >= 0) << "string " << j;
        if (!button.isVisible())
            continue;
        // Fret plus open string gives the MIDI note: the third fret of the A string is 3 + 45 =
        // 48, a C. 48 % 12 is 0, so that button must carry the root mark, which the look uses to
        // choose its lit colour.
        const auto note = shape.frets[j] + shape.tuning[j];
        EXPECT_EQ (button.getButtonText(), ChordLibrary::noteNameWithOctave (note));
        EXPECT_EQ (button.getWidth(), 65);
        EXPECT_EQ (button.getY(), 751);
        EXPECT_EQ (static_cast<bool> (button.getProperties()["rootTone"]), note % 12 == 0);
        // Index 0 is the low E string, which players call string 6, hence 6 - j in the text.
        EXPECT_TRUE (button.getTooltip().startsWith (ChordLibrary::noteNameWithOctave (note) + " / string " +
                                                     juce::String (6 - j) + ". Click to include"));
        xs.add (button.getX());
    }
    // The visible buttons close up, whichever string is muted: 44, 44 + 71 = 115 and so on up to
    // 328, without a gap for the missing one.
    EXPECT_EQ (xs, juce::Array<int> ({44, 115, 186, 257, 328}));

    // E major on all six strings: excluding the low E string.
    processor.setParameterFromUi ("root", 4.0f);
    int sixStringVoicing = -1;
    for (int v = 0; v < chords().playableShapeCount (4, major, -1, standard) && sixStringVoicing < 0; ++v)
        if (chords().selectShape (4, major, v, -1, standard).soundingStrings() == 6)
            sixStringVoicing = v;
    ASSERT_GE (sixStringVoicing, 0);
    processor.setParameterFromUi ("voicing", static_cast<float> (sixStringVoicing));
    tick();
    const auto n = chords().playableShapeCount (4, major, -1, standard);
    EXPECT_EQ (shapeStatus().getText(), juce::String (n) + " shapes / 6/6 strings / capo 0");

    auto& lowE = get<juce::Button> ("chord-note-0");
    click (lowE);
    EXPECT_EQ (parameter ("stringLowE"), 0.0f);
    tick();
    // Excluding a string lowers the count of sounding strings but not the number of shapes: it
    // silences a string of the chosen shape and does not filter the list.
    EXPECT_EQ (shapeStatus().getText(), juce::String (n) + " shapes / 5/6 strings / capo 0");
    // The string is still part of the shape, so its button stays and only loses its light. Hover
    // and press are passed as false because either could alter the fill.
    EXPECT_EQ (CorvellaLook::buttonFill (lowE, false, false), juce::Colour (0xff2d3b31));
    click (lowE);
    EXPECT_EQ (parameter ("stringLowE"), 1.0f);
}

TEST_F (UiPages, ChordBrowserShowsWhenNoShapeIsPlayable)
{
    // Some chord in some bass has no shape at all; the card then says so instead of showing buttons.
    const StringSetup standard;
    int quality = -1, bass = -1;
    // Tries every bass note under each quality on C and stops at the first pair without a shape,
    // since both loops also test whether one has been found.
    for (int q = 0; q < chords().getNumQualities() && quality < 0; ++q)
        for (int b = 0; b < 12 && quality < 0; ++b)
            if (chords().playableShapeCount (0, q, b, standard) == 0)
                quality = q, bass = b;
    ASSERT_GE (quality, 0);
    processor.setParameterFromUi ("root", 0.0f);
    processor.setParameterFromUi ("quality", static_cast<float> (quality));
    // The library counts bass notes from 0 and the parameter from 1, with 0 kept for any bass, so
    // the note found goes in one higher.
    processor.setParameterFromUi ("bass", static_cast<float> (bass + 1));
    tick();

    EXPECT_EQ (voicing().getNumItems(), 0);
    EXPECT_EQ (voicing().getTextWhenNothingSelected(), "No matching shape");
    for (int j = 0; j < 6; ++j)
        EXPECT_FALSE (get<juce::Button> ("chord-note-" + juce::String (j)).isVisible()) << j;
    EXPECT_EQ (shapeStatus().getText(), "No playable shape. Try another bass or tuning.");
}

TEST_F (UiPages, ChordBrowserShowsThePlayedChordKeyUntilAChordIsChosen)
{
    processor.setParameterFromUi ("midiMode", 1.0f);
    processor.setParameterFromUi ("root", 0.0f);
    waitForSamples();
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // Note 55 is 4 * 12 + 7, so its pitch class is 7, a G. That differs from the root parameter
    // set to C above, which lets the checks tell the played key from the chosen chord.
    midi.addEvent (juce::MidiMessage::noteOn (1, 55, 0.8f), 0); // G in chord keys mode
    processor.processBlock (buffer, midi);
    tick();
    ASSERT_EQ (processor.getCurrentChordPitchClass(), 7);
    EXPECT_TRUE (processor.currentChordName().startsWith ("G"));
    EXPECT_EQ (get<juce::ComboBox> ("root").getText(), "C"); // the parameter stays; the card shows the key

    choose (get<juce::ComboBox> ("root"), 3);
    // -1 means that no played key decides the chord. The choice has to clear the key, or the card
    // would go on naming G after the user picked D.
    EXPECT_EQ (processor.getCurrentChordPitchClass(), -1);
    EXPECT_TRUE (processor.currentChordName().startsWith ("D"));
}

//==============================================================================
// Tuning page

TEST_F (UiPages, TuningPageTabShowsItsControlsAndIsRemembered)
{
    click (get<juce::Button> ("performance-tuning"));
    EXPECT_EQ (processor.getPerformancePage(), 1);
    for (const auto* id : {"tuning-preset", "save-tuning", "capo", "tuneLowE", "tuneHighE"})
        EXPECT_TRUE (get (id).isVisible()) << id;
    EXPECT_FALSE (get ("velocity").isVisible());
    EXPECT_FALSE (get ("style").isVisible());

    // A new editor on the same processor opens on the same page.
    editor.reset();
    // The old editor is destroyed before this one is built; assigning alone would construct the
    // new one while the old still existed. Widgets must be fetched again from here on, because
    // references into the old editor are dead.
    editor = std::make_unique<CorvellaEditor> (processor);
    EXPECT_TRUE (get ("tuning-preset").isVisible());
    click (get<juce::Button> ("performance-playing"));
    EXPECT_EQ (processor.getPerformancePage(), 0);
    EXPECT_FALSE (get ("tuning-preset").isVisible());
    EXPECT_TRUE (get ("velocity").isVisible());
}

TEST_F (UiPages, TuningPageStringMenusCoverAnOctaveEachWay)
{
    click (get<juce::Button> ("performance-tuning"));
    auto& lowE = get<juce::ComboBox> ("tuneLowE");
    // Twelve semitones down, the standard note and twelve up make 25 items. For the low E string
    // ID 1 is E1, note 28; ID 13 is E2, note 40; ID 25 is E3, note 52.
    ASSERT_EQ (lowE.getNumItems(), 25);
    EXPECT_EQ (lowE.getItemText (0), "E1");
    EXPECT_EQ (lowE.getItemId (0), 1);
    EXPECT_EQ (lowE.getItemText (24), "E3");
    EXPECT_EQ (lowE.getItemId (24), 25);
    EXPECT_EQ (lowE.getSelectedId(), 13);
    // The middle item, index 12, is the string's standard note, so the B string's menu is centred
    // on B3 and not on the low E's range.
    EXPECT_EQ (get<juce::ComboBox> ("tuneB").getItemText (12), "B3");

    // A host change of a string reaches its menu.
    processor.setParameterFromUi ("tuneHighE", 62.0f);
    EXPECT_EQ (get<juce::ComboBox> ("tuneHighE").getText(), "D4");
}

TEST_F (UiPages, TuningPageChoicesSetTheStringsAndTheMenuFollowsThem)
{
    click (get<juce::Button> ("performance-tuning"));
    auto& menu = get<juce::ComboBox> ("tuning-preset");
    const auto& tunings = processor.getTunings();
    ASSERT_EQ (menu.getNumItems(), tunings.size());
    EXPECT_EQ (menu.getText(), tunings.getName (0));

    // Drop D by changing one string, with a capo on: the menu finds the entry whatever the capo.
    choose (get<juce::ComboBox> ("capo"), 4);
    EXPECT_EQ (parameter ("capo"), 3.0f);
    choose (get<juce::ComboBox> ("tuneLowE"), 11);
    // The low E menu starts at note 28 with ID 1, so item 11 is 28 + 10 = 38, the D below the
    // standard E.
    EXPECT_EQ (parameter ("tuneLowE"), 38.0f);
    tick();
    const StringSetup dropD{{38, 45, 50, 55, 59, 64}, 3};
    ASSERT_GE (tunings.findMatch (dropD), 0);
    EXPECT_EQ (menu.getSelectedId(), tunings.findMatch (dropD) + 1);

    // One more string to a note no entry has: "Custom tuning".
    choose (get<juce::ComboBox> ("tuneG"), 14);
    // The G string's standard note 55 sits at item 13, so item 14 is one semitone higher.
    EXPECT_EQ (parameter ("tuneG"), 56.0f);
    tick();
    // ID 0 selects no entry, which makes the box show its placeholder text instead of a tuning's
    // name.
    EXPECT_EQ (menu.getSelectedId(), 0);
    EXPECT_EQ (menu.getTextWhenNothingSelected(), "Custom tuning");

    // Picking an entry sets all six strings and keeps the capo.
    const auto last = tunings.size() - 1;
    choose (menu, last + 1);
    const char* ids[6]{"tuneLowE", "tuneA", "tuneD", "tuneG", "tuneB", "tuneHighE"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (parameter (ids[i]), static_cast<float> (tunings.get (last)->notes[static_cast<size_t> (i)])) << i;
    EXPECT_EQ (parameter ("capo"), 3.0f);
    tick();
    EXPECT_EQ (menu.getSelectedId(), last + 1);
    // The chord need not have a playable shape in this tuning. If it has none, the status line
    // shows a different text without the capo, so an empty voicing list is accepted as well.
    EXPECT_TRUE (shapeStatus().getText().endsWith ("capo 3") || voicing().getNumItems() == 0);

    choose (get<juce::ComboBox> ("capo"), 1);
    EXPECT_EQ (parameter ("capo"), 0.0f);
}

/** Points the user's application-data folder at a scratch folder while a test saves tunings. */
class ScratchHome
{
public:
    // getenv returns null when HOME is not set, and a std::string must not be built from null,
    // hence the empty string. Both members are ready before the body runs, so the old value is
    // saved before HOME is replaced.
    ScratchHome()
        : previous (std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "")
    {
        ::setenv ("HOME", folder.get().getFullPathName().toRawUTF8(), 1);
    }
    // The body of a destructor runs before the members go, so HOME points back to its old place
    // before the scratch folder object is destroyed.
    ~ScratchHome() { ::setenv ("HOME", previous.c_str(), 1); }

    corvella::testing::TemporaryFolder folder;

private:
    std::string previous;
};

// ScratchHome must stay the first base. Bases are constructed in order, so HOME already points at
// the scratch folder when EditorTest sets up the processor and editor, and it is restored only
// after they are gone. With the bases swapped, the fixture would start with the user's own folder.
class UiTuningSave : protected ScratchHome, public UiPages
{
protected:
    // Opens the tuning page, presses its save button and returns the window that is modal right
    // after the click. The result is null when nothing is modal or when it is not an alert window,
    // so callers check it before use.
    juce::AlertWindow* openDialog()
    {
        click (get<juce::Button> ("performance-tuning"));
        click (get<juce::Button> ("save-tuning"));
        return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    }

    juce::File tuningsFile() const { return TuningList::defaultFile(); }

    // The dialogs are windows of their own and take the display's keyboard focus as they open.
    corvella::test::ScopedDesktopFocus desktopFocus;
};

TEST_F (UiTuningSave, TuningPageSavesANamedTuningAndSelectsIt)
{
    // Stops the test before anything is saved if the path does not lie in the scratch folder;
    // going on could write to the user's own tunings.
    ASSERT_TRUE (tuningsFile().isAChildOf (folder.get()));
    processor.setParameterFromUi ("tuneLowE", 36.0f);
    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Save tuning");
    EXPECT_EQ (dialog->getTextEditorContents ("name"), "My tuning");

    // Result 1 is the dialog's "save" and 0 its "cancel". The answer reaches the code that asked
    // through the message loop, so nothing has been stored until the pending messages are
    // delivered.
    dialog->exitModalState (1);
    deliverPendingMessages();
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    auto& menu = get<juce::ComboBox> ("tuning-preset");
    EXPECT_EQ (menu.getText(), "My tuning");
    EXPECT_EQ (processor.getTunings().size(), TuningList::numFactoryTunings + 1);
    EXPECT_TRUE (tuningsFile().loadFileAsString().contains ("My tuning"));
}

TEST_F (UiTuningSave, TuningPageRefusedOrCancelledSaveChangesNothing)
{
    // A factory name is refused with a warning box.
    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    dialog->getTextEditor ("name")->setText ("standard e");
    dialog->exitModalState (1);
    deliverPendingMessages();
    // After a refusal the warning takes the place of the dialog as the modal window. It must be
    // dismissed before the next openDialog(), which looks at whatever is modal at that moment.
    auto* warning = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (warning, nullptr);
    EXPECT_EQ (warning->getName(), "Could not save tuning");
    warning->exitModalState (0);
    deliverPendingMessages();
    EXPECT_EQ (processor.getTunings().size(), TuningList::numFactoryTunings);

    // Cancel stores nothing.
    dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    dialog->exitModalState (0);
    deliverPendingMessages();
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_EQ (processor.getTunings().size(), TuningList::numFactoryTunings);
    // No file at all exists, so neither the refused save nor the cancelled one wrote anything.
    EXPECT_FALSE (tuningsFile().exists());

    // The editor closes while the dialog is open: its answer is ignored.
    dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    editor.reset();
    // The dialog is a window of its own and outlives the editor. Its answer is "save", yet it
    // arrives when the view that asked is gone, so the callback must notice this and neither touch
    // the view nor store a tuning.
    dialog->exitModalState (1);
    deliverPendingMessages();
    EXPECT_EQ (processor.getTunings().size(), TuningList::numFactoryTunings);
    editor = std::make_unique<CorvellaEditor> (processor);
}

TEST_F (UiTuningSave, TuningPageTellsWhyASaveFailed)
{
    // Tries to save under the given name and returns the text of the warning that follows. ASSERT
    // macros return without a value and cannot be used in a lambda that returns a string, so it
    // expects, then returns an empty string on null; the caller's check for a phrase then fails
    // too.
    const auto warningFor = [this] (const juce::String& name)
    {
        auto* dialog = openDialog();
        EXPECT_NE (dialog, nullptr);
        if (dialog == nullptr)
            return juce::String();
        dialog->getTextEditor ("name")->setText (name);
        dialog->exitModalState (1);
        deliverPendingMessages();
        auto* warning = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        EXPECT_NE (warning, nullptr);
        if (warning == nullptr)
            return juce::String();
        EXPECT_EQ (warning->getName(), "Could not save tuning");
        // Copied before the box is dismissed, because the window may be gone once the messages are
        // delivered.
        const auto text = warning->getDescription();
        warning->exitModalState (0);
        deliverPendingMessages();
        return text;
    };

    const auto invalidName = warningFor ("Drop D");
    EXPECT_TRUE (invalidName.contains ("Use a custom name and try again.")) << invalidName;

    // A file where the tunings folder should be: the folder cannot be made, and the box says so.
    const auto tuningsFolder = tuningsFile().getParentDirectory();
    ASSERT_TRUE (tuningsFolder.getParentDirectory().createDirectory().wasOk());
    // An ordinary file now holds the folder's name, so creating the folder must fail. The line
    // above makes the folders over it, without which this file could not be written either.
    ASSERT_TRUE (tuningsFolder.replaceWithText ("not a folder"));
    const auto noFolder = warningFor ("Mine");
    EXPECT_TRUE (noFolder.contains (tuningsFolder.getFullPathName())) << noFolder;
    // The two causes must have different texts: advice to pick another name would not help when
    // the folder is the problem.
    EXPECT_FALSE (noFolder.contains ("custom name")) << noFolder;
    EXPECT_EQ (processor.getTunings().size(), TuningList::numFactoryTunings);
}

//==============================================================================
// Studio effects card

TEST_F (UiPages, EffectsPanelTabsLayOutEachEffect)
{
    // Six dials stand in three columns of 140 and eight in four of 103; with gaps of 8 both fill
    // 436 pixels (3 * 140 + 2 * 8 and 4 * 103 + 3 * 8). The preset menu is 438 wide alone and 266
    // where a character menu shares its row.
    struct Case
    {
        int page;
        const char* enableText;
        const char* character; // component ID of the character menu, or nullptr
        int dials, dialWidth, presetWidth;
    } cases[]{
        {0, "Enabled", nullptr, 6, 140, 438},     {1, "Enabled", nullptr, 6, 140, 438},
        {2, "Enabled", "driveType", 6, 140, 266}, {3, "Enabled", "modType", 6, 140, 266},
        {4, "Enabled", "delaySync", 8, 103, 266}, {5, "Enabled", "reverbType", 8, 103, 266},
        {6, "Limiter", nullptr, 6, 140, 438},
    };
    auto& panel = view().getEffectsPanel();
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (826, 486, 470, 326));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.page);
        click (get<juce::Button> ("fx-tab-" + juce::String (c.page)));
        EXPECT_EQ (processor.getFxPage(), c.page);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ (get<juce::Button> ("fx-tab-" + juce::String (i)).getToggleState(), i == c.page);
        auto& toggle = get<juce::ToggleButton> ("fx-enabled");
        EXPECT_EQ (toggle.getButtonText(), c.enableText);
        EXPECT_EQ (get ("fx-preset").getWidth(), c.presetWidth);
        EXPECT_EQ (get<juce::ComboBox> ("fx-preset").getTextWhenNothingSelected(),
                   juce::String ("Choose ") + effect_params::effectName (c.page) + " preset");
        if (c.character != nullptr)
        {
            auto& box = get<juce::ComboBox> (c.character);
            EXPECT_TRUE (box.isVisible());
            EXPECT_EQ (itemTexts (box), effect_params::characterChoices (c.page));
        }

        int shown = 0;
        // The order of the table is the order of the dials on a page. Each parameter has its
        // slider at all times and a page shows only its own, so `shown` counts the place among the
        // visible ones.
        for (const auto& info : effect_params::table())
        {
            auto& slider = get<juce::Slider> (info.id);
            EXPECT_EQ (slider.isVisible(), info.effect == c.page) << info.id;
            if (info.effect != c.page)
                continue;
            // Two rows, rounded up to whole columns. On a page with eight dials the fifth has
            // shown = 4: column 4 % 4 = 0 and row 4 / 4 = 1, which puts it at x 16, y 237.
            const auto columns = (c.dials + 1) / 2;
            EXPECT_EQ (slider.getBounds(), juce::Rectangle<int> ((shown % columns) * (c.dialWidth + 8) + 16,
                                                                 139 + 98 * (shown / columns), c.dialWidth, 80))
                << info.id;
            ++shown;
        }
        EXPECT_EQ (shown, c.dials);

        // The switch follows its parameter.
        const auto* switchId = effect_params::enableSwitchId (c.page);
        // The first click must give 0, so this also requires that each effect is switched on at
        // the start.
        click (toggle);
        EXPECT_EQ (parameter (switchId), 0.0f);
        click (toggle);
        EXPECT_EQ (parameter (switchId), 1.0f);
    }
}

TEST_F (UiPages, EffectsPanelPageOutOfRangeInAStateShowsTheLastPage)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    // The state is XML inside a binary wrapper, so it is unpacked, edited and packed again with
    // JUCE's own pair of functions; setStateInformation() then gets the same format that a host
    // would hand back.
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("fxPage", 9);
    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary (*xml, edited);
    processor.setStateInformation (edited.getData(), static_cast<int> (edited.getSize()));
    // The panel learns of a restored page from its own poll. The pages run from 0 to 6, so the
    // stored 9 is held to 6, the limiter.
    view().getEffectsPanel().timerCallback();
    EXPECT_EQ (view().getEffectsPanel().getShownPage(), 6);
    EXPECT_EQ (get<juce::Button> ("fx-enabled").getButtonText(), "Limiter");
    EXPECT_TRUE (get<juce::Button> ("fx-tab-6").getToggleState());
}

TEST_F (UiPages, EffectsPanelPresetTurnsToCustomSettingsWhenADialMoves)
{
    auto& panel = view().getEffectsPanel();
    click (get<juce::Button> ("fx-tab-5"));
    // Switched off first, so that the check below can show that choosing a preset turns its effect
    // on. The tone, which belongs to another effect, gets a marked value to show that it is left
    // alone.
    processor.setParameterFromUi ("reverbOn", 0.0f);
    processor.setParameterFromUi ("tone", 10.0f);

    auto& menu = get<juce::ComboBox> ("fx-preset");
    ASSERT_EQ (menu.getNumItems(), effect_presets::numPresets (5));
    // Item 2 is the preset with index 1, as IDs start at 1.
    choose (menu, 2);
    EXPECT_EQ (menu.getText(), effect_presets::presetName (5, 1));
    EXPECT_EQ (parameter ("reverbOn"), 1.0f);
    EXPECT_EQ (parameter ("tone"), 10.0f); // another effect stays as it was
    // A poll straight after the choice must not take the values the preset has just set for a
    // change by hand.
    panel.timerCallback();
    EXPECT_EQ (menu.getSelectedId(), 2);

    // Another page and back: the chosen preset is still shown.
    click (get<juce::Button> ("fx-tab-0"));
    click (get<juce::Button> ("fx-tab-5"));
    EXPECT_EQ (menu.getSelectedId(), 2);

    auto& decay = get<juce::Slider> ("reverbDecay");
    // Changes the dial as a user would, with notification, so the parameter really moves away from
    // the preset before the next poll.
    decay.setValue (decay.getValue() * 1.5, juce::sendNotificationSync);
    panel.timerCallback();
    EXPECT_EQ (menu.getSelectedId(), 0);
    EXPECT_EQ (menu.getTextWhenNothingSelected(), "Custom settings");
}

TEST_F (UiPages, EffectsPanelDialsTextsTooltipsAndCaptions)
{
    auto& delayHigh = get<juce::Slider> ("delayHigh");
    delayHigh.setValue (delayHigh.getValueFromText ("2.5 kHz"), juce::sendNotificationSync);
    EXPECT_NEAR (parameter ("delayHigh"), 2500.0f, 1.0f);
    EXPECT_EQ (delayHigh.getTextFromValue (delayHigh.getValue()), "2.50 kHz");

    auto& tone = get<juce::Slider> ("tone");
    tone.setValue (tone.getValueFromText ("4800 Hz"), juce::sendNotificationSync);
    // The tone is stored in percent but typed as a frequency. 0 % reads 1.2 kHz and 100 % reads
    // 19.2 kHz, sixteen times as much; halfway is a factor of 4, so 4800 Hz is 50 %.
    EXPECT_NEAR (parameter ("tone"), 50.0f, 0.05f);

    EXPECT_EQ (get<juce::Slider> ("reverbDecay").getTooltip(),
               "Reverb / Decay. 0.20 s to 12.00 s. Double-click restores 1.80 s.");
    for (const auto& info : effect_params::table())
    {
        const juce::String label (info.label);
        auto& slider = get<juce::Slider> (info.id);
        EXPECT_EQ (slider.getTooltip().startsWith ("0%: dry input."), label.contains ("Wet")) << info.id;
        // The allowance grows with the value and has a fixed part, so a default of 0 can be
        // compared too. For a default of 1.8 it comes to 0.00028.
        EXPECT_NEAR (slider.getDoubleClickReturnValue(), info.defaultValue,
                     std::abs (info.defaultValue) * 1.0e-4 + 1.0e-4)
            << info.id;
    }

    // Captions: the two kinds of dry/wet in brass, the others in cream.
    int brass = 0, cream = 0;
    for (auto* child : view().getEffectsPanel().getChildren())
    {
        if (auto* caption = dynamic_cast<juce::Label*> (child))
        {
            const auto wet = caption->getText() == "Dry / Wet" || caption->getText() == "FX Dry / Wet";
            EXPECT_EQ (caption->findColour (juce::Label::textColourId), wet ? Palette::brass : Palette::cream)
                << caption->getText();
            (wet ? brass : cream)++;
        }
    }
    EXPECT_EQ (brass, 7);
    // Together the two counts demand one caption for each row of the table, so a missing caption
    // fails here although the loop above would not notice it.
    EXPECT_EQ (cream, effect_params::numRows - 7);
}

TEST_F (UiPages, EffectsPanelDelayTimeGreysOutWhileSynced)
{
    auto& panel = view().getEffectsPanel();
    click (get<juce::Button> ("fx-tab-4"));
    auto& time = get<juce::Slider> ("delayTime");
    const auto freeTip = time.getTooltip();
    // Paints the dial alone into an image of its own size. Passing false keeps the component's own
    // transparency in the picture, so dimming done that way is seen as well.
    const auto render = [&time]
    {
        juce::Image image (juce::Image::RGB, time.getWidth(), time.getHeight(), true);
        juce::Graphics g (image);
        time.paintEntireComponent (g, false);
        return image;
    };
    // The brightest point of the dial: its brass arc or cream pointer.
    const auto brightest = [] (const juce::Image& image)
    {
        float b = 0.0f;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                b = juce::jmax (b, image.getPixelAt (x, y).getBrightness());
        return b;
    };
    // Measured while the dial is still active, as the reference for the dimmed picture below.
    const auto active = brightest (render());

    choose (get<juce::ComboBox> ("delaySync"), 5); // "1/4"
    EXPECT_EQ (parameter ("delaySync"), 4.0f);
    panel.timerCallback();
    EXPECT_FALSE (time.isEnabled());
    EXPECT_TRUE (time.getTooltip().contains ("Tempo sync is on")) << time.getTooltip();
    EXPECT_LT (brightest (render()), active * 0.6f) << "a disabled dial is drawn dimmed";
    // It does not turn: a drag across it leaves the time alone.
    const auto before = parameter ("delayTime");
    // Presses and drags 40 pixels upwards. The parameter is compared and not the picture, since
    // the stored time is what must not change.
    sendMouse (time, Mouse::down, {50.0f, 40.0f});
    sendMouse (time, Mouse::drag, {50.0f, 0.0f});
    sendMouse (time, Mouse::up, {50.0f, 0.0f});
    EXPECT_EQ (parameter ("delayTime"), before);

    choose (get<juce::ComboBox> ("delaySync"), 1); // "Free time"
    panel.timerCallback();
    EXPECT_TRUE (time.isEnabled());
    // The exact earlier tooltip has to return, so the sync notice replaces it only for as long as
    // sync is on.
    EXPECT_EQ (time.getTooltip(), freeTip);
}

TEST (UiEffectsPanelUnits, ValuesReadAsTheirUnits)
{
    // Each row is checked both ways, value to text and text to value. Unit 2 changes its form with
    // size: 5.00 Hz, 80 Hz, 2.50 kHz. Unit 6 is the tone, a percentage that is shown as a
    // frequency.
    struct Case
    {
        int unit;
        double value;
        const char* text;
    } cases[]{
        {0, 12.0, "12 %"},  {1, -0.7, "-0.7 dB"}, {2, 2500.0, "2.50 kHz"}, {2, 5.0, "5.00 Hz"},
        {2, 80.0, "80 Hz"}, {3, 0.1, "0.1 ms"},   {3, 350.0, "350 ms"},    {4, 1.8, "1.80 s"},
        {5, 6.0, "6.0:1"},  {6, 0.0, "1.20 kHz"}, {6, 100.0, "19.20 kHz"}, {6, 50.0, "4.80 kHz"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (EffectsPanel::unitText (c.unit, c.value), c.text) << c.unit << " " << c.value;
        // The text is rounded, so reading it back allows one percent plus a hundredth: 0.13 for 12
        // %, 25.01 for 2500 Hz.
        EXPECT_NEAR (EffectsPanel::unitValue (c.unit, c.text), c.value, c.value * 0.01 + 0.01) << c.text;
    }
    EXPECT_EQ (EffectsPanel::unitValue (6, "500 Hz"), 0.0);   // below the range: the lowest tone
    EXPECT_EQ (EffectsPanel::unitValue (6, "40 kHz"), 100.0); // above: the highest
    // The "k" multiplies by 1000 whatever unit the dial has, here milliseconds, and neither
    // capitals nor a missing space matter: 12.5 becomes 12500.
    EXPECT_EQ (EffectsPanel::unitValue (3, "12.5KHZ"), 12500.0);
}

//==============================================================================
// About panel

class UiAboutPanel : public UiPages
{
protected:
    // Modal state and keyboard focus need a component that is showing in a real window, so the
    // editor gets one of its own. desktopFocus is a member and therefore already held when this
    // body opens the window.
    UiAboutPanel()
    {
        editor->addToDesktop (0);
        editor->setVisible (true);
    }
    // Takes the window away before desktopFocus is released, since members are destroyed after
    // this body. The check covers a test that has closed the editor itself.
    ~UiAboutPanel() override
    {
        if (editor != nullptr)
            editor->removeFromDesktop();
    }

    kalvo::InstrumentAbout& about() { return view().getAbout(); }

    // Hands the panel a finished click with separate press and release points, without moving the
    // real mouse. Both component arguments are the panel, so the points are in its own
    // coordinates.
    void release (juce::Point<float> downAt, juce::Point<float> upAt)
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent event (
            juce::Desktop::getInstance().getMainMouseSource(), upAt, {}, juce::MouseInputSource::defaultPressure,
            juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
            juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &about(), &about(), now, downAt,
            now, 1, false);
        about().mouseUp (event);
    }

    corvella::test::ScopedDesktopFocus desktopFocus; // the window keeps the keyboard focus
};

TEST_F (UiAboutPanel, AboutOpensModalAndClosesFromItsButtonAndEscape)
{
    EXPECT_FALSE (about().isVisible());
    EXPECT_EQ (get ("open-about").getBounds(), juce::Rectangle<int> (230, 39, 92, 32));
    // The panel covers the whole view, not just its card, so a click anywhere beside the card
    // reaches the panel.
    EXPECT_EQ (about().getBounds(), view().getLocalBounds());
    EXPECT_EQ (about().getCardBounds().getPosition(), juce::Point<int> (445, 287));
    EXPECT_EQ (get ("close-about").getBounds(), juce::Rectangle<int> (610, 524, 100, 30));
    EXPECT_EQ (about().getTitle(), "About Kalvo Corvella");
    EXPECT_EQ (about().getDescription(), "Kalvo Corvella by Kalvo Audio. Version 5.2.0 / 2027 reissue. Nylon & "
                                         "Steel String Acoustic Guitar");

    click (get<juce::Button> ("open-about"));
    EXPECT_TRUE (about().isVisible());
    EXPECT_TRUE (about().isCurrentlyModal());
    EXPECT_TRUE (get ("close-about").hasKeyboardFocus (false));

    click (get<juce::Button> ("close-about"));
    EXPECT_FALSE (about().isVisible());
    // Passing false asks whether the panel is modal at any depth, not only in front, so it cannot
    // be left behind under another modal component.
    EXPECT_FALSE (about().isCurrentlyModal (false));

    // Escape reaching the view closes the panel and is not the stop key.
    recordEvents();
    click (get<juce::Button> ("open-about"));
    // While the panel is open the view takes a playing key, returning true, but plays nothing:
    // `sent` is still empty after this key and the Escape that follows.
    EXPECT_TRUE (view().keyPressed (juce::KeyPress ('5')));
    EXPECT_TRUE (view().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (about().isVisible());
    EXPECT_TRUE (sent.empty());
    // The focus goes back to the button that opened the panel, so a keyboard user carries on from
    // the same place.
    EXPECT_TRUE (get ("open-about").hasKeyboardFocus (false));

    // Escape pressed on the panel itself.
    about().open();
    EXPECT_TRUE (about().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (about().isVisible());
}

TEST_F (UiAboutPanel, ChordSearchFieldKeepsItsKeysFromThePlayingKeys)
{
    recordEvents();
    auto& field = get<juce::TextEditor> ("chord-search");
    field.grabKeyboardFocus();
    ASSERT_TRUE (field.hasKeyboardFocus (true));
    // False means the view has not used the key, so it stays with the text field. If the view
    // returned true, digits and spaces typed into a search would play instead.
    EXPECT_FALSE (view().keyPressed (juce::KeyPress ('1', {}, '1')));
    EXPECT_FALSE (view().keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_TRUE (sent.empty());

    view().grabKeyboardFocus();
    EXPECT_TRUE (view().keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    // The same key counts as a playing key once the field has lost the focus, and it sends exactly
    // one event.
    EXPECT_EQ (sent.size(), 1u);
}

TEST_F (UiAboutPanel, AboutClosesOnlyOnAClickOutsideTheCard)
{
    const auto onCard = about().getCardBounds().getCentre().toFloat();
    const juce::Point<float> outside (20.0f, 20.0f);
    about().open();
    // A press and release that lie on different sides of the card's edge do not close the panel,
    // whichever came first; a drag that slips off the card is no request to close.
    release (outside, onCard);
    EXPECT_TRUE (about().isVisible());
    release (onCard, outside);
    EXPECT_TRUE (about().isVisible());
    // Both points are outside, though at opposite corners of the view: what counts is that neither
    // is on the card, not that they are close together.
    release (outside, {1300.0f, 830.0f});
    EXPECT_FALSE (about().isVisible());
}
} // namespace
} // namespace corvella::uitest
