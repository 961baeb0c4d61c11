// The preset bar and the sound navigator through the real editor and processor, with a scratch presets folder:
// what the sound list shows, searching, choosing, saving, updating, and following the folder on disk.
// With CORVELLA_SNAPSHOT_DIR set, the snapshot test also writes preset-search.png (the editor with the search open)
// into that folder for looking at.

#include "tests/support/DesktopFocus.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/GuitarPresetBar.h"
#include "ui/Palette.h"
#include "ui/SoundNavigator.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace corvella::uitest
{
namespace
{
constexpr const char* errorTitle = "Kalvo Corvella presets";

juce::StringArray itemTexts (const juce::ComboBox& box)
{
    juce::StringArray texts;
    for (int i = 0; i < box.getNumItems(); ++i)
        texts.add (box.getItemText (i));
    return texts;
}

juce::StringArray factoryTexts()
{
    return {"Natural Nylon", "Studio Steel",     "Warm Parlour", "Wide & Airy",    "Muted Rhythm", "Concert Nylon",
            "Folk Strummer", "Wide Fingerstyle", "Dreamscape",   "Acoustic Blues", "Nylon Lead"};
}

/** The modal window on top, as an alert window (dialogs and message boxes), or nullptr. */
juce::AlertWindow* topAlert()
{
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

/** An item of the open pop-up menus, by its text (disabled items too). */
juce::AccessibilityHandler* openMenuItem (const juce::String& text)
{
    std::function<juce::AccessibilityHandler*(juce::Component&)> search = [&] (juce::Component& c)
    {
        if (auto* handler = c.getAccessibilityHandler(); handler != nullptr && handler->getTitle() == text)
            return handler;
        for (auto* child : c.getChildren())
            if (auto* found = search (*child))
                return found;
        return static_cast<juce::AccessibilityHandler*> (nullptr);
    };
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* found = search (*desktop.getComponent (i)))
            return found;
    return nullptr;
}

bool canPress (juce::AccessibilityHandler& item)
{
    return item.getRole() == juce::AccessibilityRole::menuItem &&
           item.getActions().contains (juce::AccessibilityActionType::press);
}

class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* variableName, const juce::String& value)
        : name (variableName)
    {
        if (const auto* old = std::getenv (variableName))
            previous = std::string (old);
        ::setenv (variableName, value.toRawUTF8(), 1);
    }
    ~ScopedEnvironment()
    {
        if (previous.has_value())
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }
    ScopedEnvironment (const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;

private:
    const char* name;
    std::optional<std::string> previous;
};

class UiPresetBar : public EditorTest
{
protected:
    UiPresetBar()
    {
        editor->addToDesktop (0);
        editor->setVisible (true);
    }
    ~UiPresetBar() override
    {
        closeModals();
        if (editor != nullptr)
            editor->removeFromDesktop();
    }

    GuitarPresetBar& bar() { return view().getPresetBar(); }
    juce::ComboBox& sounds() { return bar().getComboBox(); }
    GuitarPresets& store() { return processor.getPresets(); }
    juce::File folder() const { return presets.get(); }

    /** Saves the current state under a name through the store, as an earlier session would have. */
    juce::File savedPreset (const juce::String& name)
    {
        EXPECT_TRUE (store().savePreset (name, store().captureCurrentState(), false).wasOk()) << name;
        return store().presetFile (name + ".kcorvella");
    }

    /** A parameter's value as a preset file on disk holds it. */
    float savedValue (const juce::File& file, const char* id)
    {
        juce::String name;
        juce::File found;
        juce::ValueTree state;
        EXPECT_TRUE (store().readPresetFile (file, name, found, state).wasOk()) << file.getFullPathName();
        for (const auto& child : state)
            if (child.getProperty ("id").toString() == id)
                return static_cast<float> (child.getProperty ("value").toString().getDoubleValue());
        ADD_FAILURE() << id;
        return -1.0f;
    }

    /** Runs the bar's ticks through one re-scan of the folder and waits for the background listing. */
    void rescan()
    {
        rescan (bar());
        ASSERT_FALSE (bar().isScanPending());
    }

    /** The same for any bar: ticks until its listing is taken in, for as long as a loaded machine may need. */
    static void rescan (GuitarPresetBar& which)
    {
        for (int i = 0; i < GuitarPresetBar::ticksPerScan; ++i)
            which.timerCallback();
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 120000.0;
        while (which.isScanPending() && juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
            which.timerCallback();
        }
    }

    /** Opens the search panel from its button and returns it. */
    SoundNavigator::Results& openSearch()
    {
        click (*findById<juce::Button> (bar(), "sound-find"));
        auto* results = bar().getNavigator().getOpenResults();
        EXPECT_NE (results, nullptr);
        return *results;
    }

    /** Types into the filter field; the panel filters when the field reports the change. */
    void type (SoundNavigator::Results& results, const juce::String& text)
    {
        results.getFilter().setText (text, true);
        deliverPendingMessages();
    }

    static juce::StringArray rowTexts (SoundNavigator::Results& results)
    {
        juce::StringArray texts;
        for (const auto& row : results.getRows())
            texts.add (row.text);
        return texts;
    }

    /** Fills in and confirms the "Save as..." dialog. */
    void saveAs (const juce::String& name)
    {
        click (*findById<juce::Button> (bar(), "save-preset"));
        auto* dialog = topAlert();
        ASSERT_NE (dialog, nullptr);
        dialog->getTextEditor ("name")->setText (name);
        dialog->exitModalState (1);
        deliverPendingMessages();
    }

    /** The message of the warning box on top ("" without one), which is then closed. */
    juce::String takeErrorBox()
    {
        auto* box = topAlert();
        if (box == nullptr || box->getName() != errorTitle)
            return {};
        const auto message = box->getDescription().fromFirstOccurrenceOf (". ", false, false);
        box->exitModalState (0);
        deliverPendingMessages();
        return message;
    }

    void closeModals()
    {
        for (int i = 0; i < 10 && juce::Component::getCurrentlyModalComponent() != nullptr; ++i)
        {
            juce::Component::getCurrentlyModalComponent()->exitModalState (0);
            deliverPendingMessages();
        }
        juce::PopupMenu::dismissAllActiveMenus();
        deliverPendingMessages();
    }

    /** Opens "Files..." and presses one of its items (false when it is disabled). */
    bool pressFilesItem (const juce::String& text)
    {
        click (*findById<juce::Button> (bar(), "preset-files"));
        auto* item = openMenuItem (text);
        EXPECT_NE (item, nullptr) << text;
        if (item == nullptr || !canPress (*item))
        {
            juce::PopupMenu::dismissAllActiveMenus();
            deliverPendingMessages();
            return false;
        }
        item->getActions().invoke (juce::AccessibilityActionType::press);
        deliverPendingMessages();
        return true;
    }

    corvella::test::ScopedDesktopFocus desktopFocus; // the window keeps the keyboard focus
};

//==============================================================================
TEST_F (UiPresetBar, ListsFactorySoundsAndAnEmptyUserSectionUntilPresetsExist)
{
    auto& box = sounds();
    const auto headings = [&box]
    {
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
            if (it.getItem().isSectionHeader)
                texts.add (it.getItem().text);
        return texts;
    };
    EXPECT_EQ (box.getComponentID(), "preset");
    EXPECT_EQ (itemTexts (box), factoryTexts());
    EXPECT_EQ (headings(), juce::StringArray ("Factory sounds", GuitarPresetBar::myPresetsHeading,
                                              GuitarPresetBar::noPresetsHeading));
    for (int i = 0; i < box.getNumItems(); ++i)
        EXPECT_EQ (box.getItemId (i), i + 1);
    EXPECT_EQ (box.getSelectedId(), 0);
    EXPECT_EQ (box.getText(), "");
    EXPECT_EQ (box.getTextWhenNothingSelected(), "Choose a sound");
    EXPECT_EQ (findById<juce::Button> (bar(), "preset-files")->getTooltip(),
               "Load a preset file, update a sound or open the library.");
    EXPECT_EQ (bar().getBounds(), juce::Rectangle<int> (917, 7, 214, 98));

    // A folder that does not exist yet is simply no presets; it is not created by looking.
    EXPECT_TRUE (folder().deleteRecursively());
    bar().refreshPresetList (true);
    bar().updatePresetDisplay();
    EXPECT_EQ (itemTexts (box), factoryTexts());
    EXPECT_TRUE (headings().contains (GuitarPresetBar::myPresetsHeading));
    EXPECT_FALSE (folder().exists());

    // With a preset saved the note gives way to the preset itself, under the same heading.
    savedPreset ("Late Night");
    bar().refreshPresetList (true);
    bar().updatePresetDisplay();
    EXPECT_EQ (headings(), juce::StringArray ("Factory sounds", GuitarPresetBar::myPresetsHeading));
    EXPECT_TRUE (itemTexts (box).contains ("Late Night"));
}

TEST_F (UiPresetBar, ChoosingSoundsLoadsThemAndMarksEditedPresets)
{
    processor.setParameterFromUi ("tone", 20.0f);
    const auto verse = savedPreset ("Verse");
    bar().refreshPresetList (true);
    bar().updatePresetDisplay();
    auto& box = sounds();
    EXPECT_EQ (box.getSelectedId(), GuitarPresetBar::firstUserItemId);
    EXPECT_EQ (box.getText(), "Verse");

    // A factory sound from the box.
    box.setSelectedId (6, juce::sendNotificationSync);
    EXPECT_EQ (store().getIdentity().identity.soundPreset, 5);
    EXPECT_EQ (box.getText(), "Concert Nylon");
    auto& tone = ranged ("tone");
    EXPECT_FLOAT_EQ (parameter ("tone"), tone.convertFrom0to1 (tone.getDefaultValue())); // effects reset

    // Moving a factory sound never marks it.
    processor.setParameterFromUi ("tone", 90.0f);
    bar().timerCallback();
    EXPECT_FALSE (itemTexts (box).joinIntoString ("|").contains ("*"));

    // The saved preset loads its own values and then shows its edits.
    box.setSelectedId (GuitarPresetBar::firstUserItemId, juce::sendNotificationSync);
    EXPECT_EQ (store().getIdentity().identity.name, "Verse");
    EXPECT_FLOAT_EQ (parameter ("tone"), 20.0f);
    EXPECT_EQ (box.getText(), "Verse");
    processor.setParameterFromUi ("tone", 40.0f);
    bar().timerCallback();
    EXPECT_EQ (box.getText(), "Verse *");
    EXPECT_EQ (box.getSelectedId(), GuitarPresetBar::firstUserItemId);

    // A file that went bad after listing fails with the store's message and keeps the sound.
    verse.replaceWithText ("not a preset");
    box.setSelectedId (1, juce::sendNotificationSync);
    box.setSelectedId (GuitarPresetBar::firstUserItemId, juce::sendNotificationSync);
    EXPECT_EQ (takeErrorBox(), "Invalid preset file.");
    EXPECT_EQ (store().getIdentity().identity.soundPreset, 0);
    EXPECT_EQ (box.getSelectedId(), 1);
}

TEST_F (UiPresetBar, PresetLoadedFromElsewhereIsTheProjectEntry)
{
    savedPreset ("Chorus");
    corvella::testing::TemporaryFolder elsewhere;
    const auto outside = elsewhere.get().getChildFile ("Outside.kcorvella");
    ASSERT_TRUE (folder().getChildFile ("Chorus.kcorvella").copyFileTo (outside));
    // The copy keeps the name written inside it.
    ASSERT_TRUE (store().loadPreset (outside).wasOk());
    bar().refreshPresetList (true);
    bar().timerCallback();

    auto& box = sounds();
    EXPECT_EQ (box.getSelectedId(), SoundNavigator::projectItemId);
    EXPECT_EQ (box.getItemText (box.getNumItems() - 1), "Chorus (project)");
    EXPECT_EQ (box.getItemId (box.getNumItems() - 2), GuitarPresetBar::firstUserItemId);

    // It cannot be updated in place, and the step buttons pass it by.
    EXPECT_FALSE (pressFilesItem ("Update current preset"));
    click (*findById<juce::Button> (bar(), "sound-next"));
    deliverPendingMessages();
    EXPECT_EQ (store().getIdentity().identity.soundPreset, 0); // wrapped to the first sound
    ASSERT_TRUE (store().loadPreset (outside).wasOk());
    bar().timerCallback();
    click (*findById<juce::Button> (bar(), "sound-back"));
    deliverPendingMessages();
    EXPECT_EQ (store().getIdentity().identity.name, "Chorus");
    EXPECT_EQ (store().getIdentity().identity.file, "Chorus.kcorvella");
}

TEST_F (UiPresetBar, StepButtonsWrapAroundTheList)
{
    savedPreset ("Aria");
    store().setIdentity ({});
    bar().refreshPresetList (true);
    bar().timerCallback();
    ASSERT_EQ (sounds().getSelectedId(), 0);

    struct Step
    {
        const char* button;
        int expectedId;
    };
    // Nothing selected: ">" takes the first sound, "<" from there wraps to the last, then back.
    const Step steps[]{{"sound-next", 1},
                       {"sound-back", GuitarPresetBar::firstUserItemId},
                       {"sound-back", 11},
                       {"sound-next", GuitarPresetBar::firstUserItemId},
                       {"sound-next", 1}};
    for (const auto& step : steps)
    {
        click (*findById<juce::Button> (bar(), step.button));
        deliverPendingMessages();
        EXPECT_EQ (sounds().getSelectedId(), step.expectedId) << step.button;
    }
    store().setIdentity ({});
    bar().timerCallback();
    bar().getNavigator().stepSound (-1);
    deliverPendingMessages();
    EXPECT_EQ (sounds().getSelectedId(), GuitarPresetBar::firstUserItemId);
}

//==============================================================================
TEST_F (UiPresetBar, SearchFiltersByEveryWord)
{
    for (const auto* name : {"Nylon Sketch", "Bright Intro", "steel solo"})
        savedPreset (name);
    bar().refreshPresetList (true);
    bar().updatePresetDisplay();

    struct Case
    {
        const char* filter;
        juce::StringArray expected;
    };
    const Case cases[]{
        {"saved", {"Bright Intro", "Nylon Sketch", "steel solo"}},
        {"factory NYLON", {"Natural Nylon", "Concert Nylon", "Nylon Lead"}},
        {"  nylon\tsaved ", {"Nylon Sketch"}},
        {"user STEEL", {"steel solo"}},
        {"wide", {"Wide & Airy", "Wide Fingerstyle"}},
        {"factory saved", {}},
        {"zzz", {}},
    };
    auto& results = openSearch();
    EXPECT_EQ (results.getFilter().getComponentID(), "sound-query");
    EXPECT_EQ (results.getFilter().getTextToShowWhenEmpty(), "Find a sound, factory or saved");
    EXPECT_TRUE (results.getFilter().hasKeyboardFocus (true));
    EXPECT_EQ (results.getRows().size(), 14u);
    EXPECT_EQ (results.getHint(), "14   /   Enter to load     Esc to cancel");

    for (const auto& c : cases)
    {
        type (results, c.filter);
        EXPECT_EQ (rowTexts (results), c.expected) << c.filter;
        EXPECT_EQ (results.getHint(), c.expected.isEmpty()
                                          ? juce::String ("No matching sounds")
                                          : juce::String (c.expected.size()) + "   /   Enter to load     Esc to cancel")
            << c.filter;
    }
    type (results, "");
    EXPECT_EQ (results.getRows().size(), 14u);
}

TEST_F (UiPresetBar, AChoiceOnItsWayIsNotUndoneByTheDisplayTick)
{
    savedPreset ("Ballad");
    bar().refreshPresetList (true);
    bar().updatePresetDisplay();
    // The box and the navigator hand a choice on through a change message; the bar's timer may tick first.
    sounds().setSelectedId (6, juce::sendNotificationAsync);
    bar().timerCallback();
    bar().updatePresetDisplay();
    deliverPendingMessages();
    EXPECT_EQ (store().getIdentity().identity.soundPreset, 5);
    EXPECT_EQ (sounds().getText(), "Concert Nylon");

    // Once handled, the display follows the sound again.
    processor.applyFactorySound (2);
    bar().timerCallback();
    bar().updatePresetDisplay();
    EXPECT_EQ (sounds().getSelectedId(), 3);
}

TEST_F (UiPresetBar, SearchKeysMoveWithinTheRowsAndLoad)
{
    savedPreset ("Ballad");
    bar().refreshPresetList (true);
    bar().updatePresetDisplay();
    auto& results = openSearch();
    auto& filter = results.getFilter();
    // The current sound's row is chosen first.
    ASSERT_EQ (results.getRows().size(), 12u);
    EXPECT_EQ (results.getList().getSelectedRow(), 11);

    filter.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (results.getList().getSelectedRow(), 11);
    type (results, "nylon");
    EXPECT_EQ (results.getList().getSelectedRow(), 0); // the current sound is filtered out
    filter.keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_EQ (results.getList().getSelectedRow(), 0);
    filter.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (results.getList().getSelectedRow(), 1);

    // Return closes the panel and applies "Concert Nylon" through the combo box.
    filter.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    deliverPendingMessages();
    EXPECT_EQ (bar().getNavigator().getOpenResults(), nullptr);
    EXPECT_EQ (store().getIdentity().identity.soundPreset, 5);
    EXPECT_EQ (sounds().getText(), "Concert Nylon");

    // Escape closes without loading; with no rows the keys do nothing.
    auto& again = openSearch();
    type (again, "no such sound");
    again.getFilter().keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    again.getFilter().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_NE (bar().getNavigator().getOpenResults(), nullptr);
    again.getFilter().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    deliverPendingMessages();
    EXPECT_EQ (bar().getNavigator().getOpenResults(), nullptr);
    EXPECT_EQ (store().getIdentity().identity.soundPreset, 5);
}

TEST_F (UiPresetBar, CtrlFOpensTheSearchAndAClickLoadsARow)
{
    EXPECT_TRUE (view().keyPressed (juce::KeyPress ('f', juce::ModifierKeys::commandModifier, 0)));
    auto* results = bar().getNavigator().getOpenResults();
    ASSERT_NE (results, nullptr);
    EXPECT_NE (results->findParentComponentOfClass<juce::CallOutBox>(), nullptr);
    EXPECT_EQ (results->findParentComponentOfClass<juce::CallOutBox>()->getParentComponent(), editor.get());

    type (*results, "blues");
    ASSERT_EQ (results->getRows().size(), 1u);
    // The painted rows are the list's own row components inside its viewport.
    auto* rows = results->getList().getViewport()->getViewedComponent();
    ASSERT_NE (rows, nullptr);
    ASSERT_GT (rows->getNumChildComponents(), 0);
    auto* rowComponent = rows->getChildComponent (0);
    sendMouse (*rowComponent, Mouse::down, rowComponent->getLocalBounds().getCentre().toFloat());
    sendMouse (*rowComponent, Mouse::up, rowComponent->getLocalBounds().getCentre().toFloat());
    deliverPendingMessages();
    EXPECT_EQ (store().getIdentity().identity.soundPreset, 9);
    EXPECT_EQ (bar().getNavigator().getOpenResults(), nullptr);

    // Closing the editor with the panel open leaves nothing behind.
    ASSERT_TRUE (view().keyPressed (juce::KeyPress ('F', juce::ModifierKeys::commandModifier, 0)));
    editor->removeFromDesktop();
    editor.reset();
    deliverPendingMessages();
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    editor = std::make_unique<CorvellaEditor> (processor);
}

//==============================================================================
TEST_F (UiPresetBar, SaveAsWritesANewPresetAndSelectsIt)
{
    click (*findById<juce::Button> (bar(), "save-preset"));
    auto* dialog = topAlert();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Save Kalvo Corvella preset");
    EXPECT_EQ (dialog->getTextEditorContents ("name"), "My Corvella");
    dialog->getTextEditor ("name")->setText ("  Evening Song  ");
    dialog->exitModalState (1);
    deliverPendingMessages();

    const auto file = folder().getChildFile ("Evening Song.kcorvella");
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (sounds().getText(), "Evening Song");
    EXPECT_EQ (sounds().getSelectedId(), GuitarPresetBar::firstUserItemId);
    EXPECT_EQ (store().getIdentity().identity.file, "Evening Song.kcorvella");

    // The next "Save as..." offers the current preset's name.
    click (*findById<juce::Button> (bar(), "save-preset"));
    ASSERT_NE (topAlert(), nullptr);
    EXPECT_EQ (topAlert()->getTextEditorContents ("name"), "Evening Song");
    topAlert()->exitModalState (0);
    deliverPendingMessages();
    EXPECT_EQ (folder().findChildFiles (juce::File::findFiles, false, "*.kcorvella").size(), 1);
}

TEST_F (UiPresetBar, SavingOverAnExistingNameAsksFirst)
{
    processor.setParameterFromUi ("tone", 10.0f);
    const auto original = savedPreset ("strummy");
    const auto before = original.loadFileAsString();
    processor.setParameterFromUi ("tone", 77.0f);

    // Cancel leaves the file as it was.
    saveAs ("Strummy");
    auto* question = topAlert();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getName(), "Replace saved preset?");
    EXPECT_TRUE (question->getDescription().contains ("Replace \"Strummy\" with these settings?"));
    question->exitModalState (0);
    deliverPendingMessages();
    EXPECT_EQ (original.loadFileAsString(), before);

    // Replace rewrites it and keeps its lower-case name.
    saveAs ("Strummy");
    ASSERT_NE (topAlert(), nullptr);
    topAlert()->exitModalState (1);
    deliverPendingMessages();
    const auto files = folder().findChildFiles (juce::File::findFiles, false, "*.kcorvella");
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (files[0].getFileName(), "strummy.kcorvella");
    EXPECT_NE (original.loadFileAsString(), before);
    EXPECT_EQ (sounds().getText(), "Strummy");
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}

TEST_F (UiPresetBar, RefusedSavesShowTheStoreMessageAndKeepEverything)
{
    const auto kept = savedPreset ("Keeper");
    const auto before = kept.loadFileAsString();
    struct Case
    {
        const char* name;
        const char* message;
    };
    const Case cases[]{
        {"natural nylon", "Choose a name different from the factory sounds."},
        {"a/b", "Use 1\xe2\x80\x93"
                "48 characters without path characters or reserved names."},
        {"   ", "Use 1\xe2\x80\x93"
                "48 characters without path characters or reserved names."},
        {"CON", "Use 1\xe2\x80\x93"
                "48 characters without path characters or reserved names."},
    };
    for (const auto& c : cases)
    {
        saveAs (juce::String::fromUTF8 (c.name));
        EXPECT_EQ (takeErrorBox(), juce::String::fromUTF8 (c.message)) << c.name;
        EXPECT_EQ (store().getIdentity().identity.name, "Keeper") << c.name;
    }
    EXPECT_EQ (folder().findChildFiles (juce::File::findFiles, false, "*").size(), 1);
    EXPECT_EQ (kept.loadFileAsString(), before);
}

TEST_F (UiPresetBar, UpdateCurrentPresetOverwritesWithoutAsking)
{
    processor.setParameterFromUi ("tone", 10.0f);
    const auto file = savedPreset ("Groove");
    bar().refreshPresetList (true);
    bar().timerCallback();
    processor.setParameterFromUi ("tone", 66.0f);
    bar().timerCallback();
    EXPECT_EQ (sounds().getText(), "Groove *");

    ASSERT_TRUE (pressFilesItem ("Update current preset"));
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_FLOAT_EQ (savedValue (file, "tone"), 66.0f);
    EXPECT_EQ (sounds().getText(), "Groove");

    // Another sound becoming current while the menu is open drops the update.
    processor.setParameterFromUi ("tone", 33.0f);
    click (*findById<juce::Button> (bar(), "preset-files"));
    auto* update = openMenuItem ("Update current preset");
    ASSERT_NE (update, nullptr);
    processor.applyFactorySound (2);
    update->getActions().invoke (juce::AccessibilityActionType::press);
    deliverPendingMessages();
    EXPECT_FLOAT_EQ (savedValue (file, "tone"), 66.0f);
    EXPECT_EQ (store().getIdentity().identity.soundPreset, 2);

    // A factory sound has nothing to update.
    EXPECT_FALSE (pressFilesItem ("Update current preset"));
}

TEST_F (UiPresetBar, UpdateCurrentPresetFindsANameStartingWithATilde)
{
    // "~" would read as the home folder if the name were taken as a path.
    processor.setParameterFromUi ("tone", 10.0f);
    const auto file = savedPreset ("~Groove");
    ASSERT_TRUE (file.existsAsFile());
    ASSERT_EQ (file.getParentDirectory(), folder());
    bar().refreshPresetList (true);
    bar().timerCallback();
    processor.setParameterFromUi ("tone", 66.0f);
    bar().timerCallback();

    ASSERT_TRUE (pressFilesItem ("Update current preset"));
    EXPECT_FLOAT_EQ (savedValue (file, "tone"), 66.0f);
}

//==============================================================================
TEST_F (UiPresetBar, FollowsTheFolderOnDisk)
{
    const auto first = savedPreset ("Alpha");
    bar().refreshPresetList (true);
    bar().updatePresetDisplay();
    const auto alphaId = bar().itemIdForFile ("Alpha.kcorvella");
    EXPECT_EQ (alphaId, GuitarPresetBar::firstUserItemId);

    // Files added, broken and renamed behind the bar's back.
    ASSERT_TRUE (first.copyFileTo (folder().getChildFile ("Copy.kcorvella")));
    ASSERT_TRUE (folder().getChildFile ("Broken.kcorvella").replaceWithText ("<KalvoCorvellaStatePreset"));
    ASSERT_TRUE (folder().getChildFile ("notes.txt").replaceWithText ("not a preset"));
    rescan();
    auto& box = sounds();
    // The copy keeps the name written inside it, so "Alpha" is listed twice: one per file.
    EXPECT_EQ (itemTexts (box).size(), 13);
    EXPECT_EQ (bar().itemIdForFile ("Copy.kcorvella"), GuitarPresetBar::firstUserItemId + 1);
    EXPECT_EQ (bar().itemIdForFile ("Broken.kcorvella"), 0);
    EXPECT_EQ (findById<juce::Button> (bar(), "preset-files")->getTooltip(), "1 unreadable preset file(s).");

    ASSERT_TRUE (first.moveFileTo (folder().getChildFile ("Renamed.kcorvella")));
    ASSERT_TRUE (folder().getChildFile ("Broken.kcorvella").deleteFile());
    rescan();
    EXPECT_EQ (findById<juce::Button> (bar(), "preset-files")->getTooltip(),
               "Load a preset file, update a sound or open the library.");
    EXPECT_EQ (bar().itemIdForFile ("Renamed.kcorvella"), GuitarPresetBar::firstUserItemId + 2);
    juce::Array<int> ids;
    for (int i = 0; i < box.getNumItems(); ++i)
        ids.add (box.getItemId (i));
    EXPECT_FALSE (ids.contains (alphaId));
    EXPECT_TRUE (ids.contains (GuitarPresetBar::firstUserItemId + 1));
    EXPECT_TRUE (ids.contains (GuitarPresetBar::firstUserItemId + 2));
    // The identity still names the file that went away: it shows as the project entry.
    EXPECT_EQ (box.getSelectedId(), SoundNavigator::projectItemId);

    // A file renamed back gets its old ID again.
    ASSERT_TRUE (folder().getChildFile ("Renamed.kcorvella").moveFileTo (first));
    rescan();
    EXPECT_EQ (bar().itemIdForFile ("Alpha.kcorvella"), alphaId);
    EXPECT_EQ (box.getSelectedId(), alphaId);
}

TEST_F (UiPresetBar, ListStaysWhileTheMenuIsOpenAndRefreshTakesItAtOnce)
{
    ASSERT_TRUE (folder().getChildFile ("Late.kcorvella").replaceWithText ("x"));
    savedPreset ("Late Night");
    const auto before = itemTexts (sounds());

    // The listing waits while the menu is open.
    sounds().showPopup();
    ASSERT_TRUE (sounds().isPopupActive());
    for (int i = 0; i < 3 * GuitarPresetBar::ticksPerScan; ++i)
        bar().timerCallback();
    EXPECT_EQ (itemTexts (sounds()), before);
    sounds().hidePopup();
    deliverPendingMessages();

    ASSERT_TRUE (pressFilesItem ("Refresh preset list"));
    EXPECT_TRUE (itemTexts (sounds()).contains ("Late Night"));
    EXPECT_EQ (findById<juce::Button> (bar(), "preset-files")->getTooltip(), "1 unreadable preset file(s).");
}

TEST_F (UiPresetBar, TwoInstancesSeeEachOthersSaves)
{
    CorvellaProcessor other (folder().getFullPathName());
    CorvellaEditor otherEditor (other);
    auto& otherBar = otherEditor.getView().getPresetBar();

    saveAs ("From First");
    ASSERT_TRUE (folder().getChildFile ("From First.kcorvella").existsAsFile());
    rescan (otherBar);
    EXPECT_TRUE (itemTexts (otherBar.getComboBox()).contains ("From First"));

    // Saves made by the other one show up at this one's next scan.
    ASSERT_TRUE (other.getPresets().savePreset ("From First", other.getPresets().captureCurrentState(), true).wasOk());
    ASSERT_TRUE (other.getPresets().savePreset ("Second", other.getPresets().captureCurrentState(), false).wasOk());
    rescan();
    EXPECT_TRUE (itemTexts (sounds()).contains ("Second"));
}

//==============================================================================
class UiPresetFolderOpening : public UiPresetBar
{
protected:
    /** A stand-in file browser that records its arguments, one per line. The record appears whole (written
        beside it, then renamed), so a reader never sees it half written. */
    juce::File fakeBrowser (const juce::File& record)
    {
        const auto script = bin.get().getChildFile ("xdg-open");
        const auto part = record.getSiblingFile (record.getFileName() + ".part");
        script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                    part.getFullPathName() + "'\ncommand -p mv '" + part.getFullPathName() + "' '" +
                                    record.getFullPathName() + "'\n",
                                false, false, "\n");
        script.setExecutePermission (true);
        return script;
    }

    /** The record once the browser has written it; a loaded machine may start the browser late. */
    static juce::String waitForText (const juce::File& file)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 120000.0;
        while (!file.existsAsFile() && juce::Time::getMillisecondCounterHiRes() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        return file.loadFileAsString();
    }

    corvella::testing::TemporaryFolder bin, scratch;
};

TEST_F (UiPresetFolderOpening, OpensTheFolderAsOneArgumentWithoutAShell)
{
    const auto record = scratch.get().getChildFile ("args.txt");
    fakeBrowser (record);
    const ScopedEnvironment path ("PATH", bin.get().getFullPathName());

    ASSERT_TRUE (folder().deleteRecursively());
    ASSERT_TRUE (pressFilesItem ("Open presets folder"));
    EXPECT_TRUE (folder().isDirectory());
    EXPECT_EQ (waitForText (record), folder().getFullPathName() + "\n");
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);

    // Shell characters in the path stay part of the path.
    const auto hostile = scratch.get().getChildFile ("a \"b\" $(touch pwned) `touch pwned2`; x");
    ASSERT_TRUE (hostile.createDirectory().wasOk());
    ASSERT_TRUE (record.deleteFile());
    ASSERT_TRUE (GuitarPresetBar::openInFileBrowser (hostile));
    EXPECT_EQ (waitForText (record), hostile.getFullPathName() + "\n");
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned2").exists());
}

TEST_F (UiPresetFolderOpening, SaysSoWhenNoFileBrowserExists)
{
    const ScopedEnvironment path ("PATH", bin.get().getFullPathName());
    ASSERT_TRUE (pressFilesItem ("Open presets folder"));
    const auto message = takeErrorBox();
    EXPECT_TRUE (message.startsWith ("The preset folder could not be opened.")) << message;
    EXPECT_TRUE (message.contains (folder().getFullPathName())) << message;

    // A file where the folder should be cannot be opened either.
    ASSERT_TRUE (folder().deleteRecursively());
    ASSERT_TRUE (folder().replaceWithText ("in the way"));
    fakeBrowser (scratch.get().getChildFile ("args.txt"));
    ASSERT_TRUE (pressFilesItem ("Open presets folder"));
    EXPECT_EQ (takeErrorBox(), "The preset folder could not be opened.");
    EXPECT_FALSE (scratch.get().getChildFile ("args.txt").exists());
    // Listing says the same in the "Files..." tooltip and keeps the factory sounds.
    ASSERT_TRUE (pressFilesItem ("Refresh preset list"));
    EXPECT_EQ (findById<juce::Button> (bar(), "preset-files")->getTooltip(), "The preset folder cannot be opened.");
    EXPECT_EQ (itemTexts (sounds()), factoryTexts());
    ASSERT_TRUE (folder().deleteFile());
    ASSERT_TRUE (folder().createDirectory().wasOk());
}

//==============================================================================
TEST_F (UiPresetBar, SnapshotWithTheSearchOpen)
{
    for (const auto* name : {"Campfire", "Late Night Nylon", "Slide Practice"})
        savedPreset (name);
    bar().refreshPresetList (true);
    bar().updatePresetDisplay();
    auto& results = openSearch();
    type (results, "n");
    deliverPendingMessages();

    auto* box = results.findParentComponentOfClass<juce::CallOutBox>();
    ASSERT_NE (box, nullptr);
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    // The panel's own background shows inside the call-out, below the navigator.
    const auto panelArea = editor->getLocalArea (&results, results.getLocalBounds());
    EXPECT_GT (panelArea.getY(), editor->getLocalArea (&bar(), bar().getLocalBounds()).getY());
    const auto inside = image.getPixelAt (panelArea.getX() + 4, panelArea.getBottom() - 12);
    EXPECT_EQ (inside.getARGB(), Palette::panel.getARGB());

    if (const auto* out = std::getenv ("CORVELLA_SNAPSHOT_DIR"))
    {
        const auto file = juce::File (juce::String::fromUTF8 (out)).getChildFile ("preset-search.png");
        file.deleteFile();
        juce::FileOutputStream stream (file);
        juce::PNGImageFormat png;
        ASSERT_TRUE (stream.openedOk() && png.writeImageToStream (image, stream));
    }
}
} // namespace
} // namespace corvella::uitest
