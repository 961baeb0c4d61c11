/*
 * Steps and searches through the entries of a combo box it does not own, and makes a choice by
 * setting that box's selection. The search panel belongs to the call-out box it is launched in;
 * the navigator keeps a safe pointer, which tells it whether a panel still exists. Inside the
 * panel each text change rebuilds the rows, and Return or a click takes the selected row's ID,
 * closes the panel and then selects that ID in the box. Rows are a copy made at the last
 * filtering, so the ID is checked against the box again before use.
 */
#include "ui/SoundNavigator.h"

#include "ui/CorvellaLook.h"
#include "ui/KeyboardAccess.h"
#include "ui/Palette.h"

#include <juce_audio_processors/juce_audio_processors.h>

using corvella::CorvellaLook;
using corvella::Palette;

namespace
{
constexpr int stepButtonWidth = 32;
constexpr int findButtonGap = 5;
constexpr int rowHeight = 30;

// The box reports ID 0 for an index without an item, so 0 must not count as a sound.
bool isSoundItem (int itemId) noexcept
{
    return itemId > 0 && itemId != SoundNavigator::projectItemId;
}

/** Calls visit (id, text) for every item of the box in order, in one pass (the box's own index lookups walk the
    menu from the start each time). */
template<typename Visit>
void forEachItem (const juce::ComboBox& box, Visit&& visit)
{
    // The true argument makes the iterator go down into submenus, so sounds grouped there are
    // visited too.
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu(), true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.itemID != 0 && !item.isSectionHeader && !item.isSeparator)
            visit (item.itemID, item.text);
    }
}
} // namespace

SoundNavigator::SoundNavigator (juce::ComboBox& box)
    : sounds (box)
{
    const std::pair<juce::TextButton*, const char*> buttons[]{
        {&backButton, "sound-back"}, {&findButton, "sound-find"}, {&nextButton, "sound-next"}};
    for (auto [button, id] : buttons)
    {
        button->setComponentID (id);
        button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (*button);
    }
    backButton.setTooltip ("Previous sound");
    findButton.setTooltip ("Search factory sounds and saved presets (Ctrl+F)");
    nextButton.setTooltip ("Next sound");
    backButton.onClick = [this] { stepSound (-1); };
    nextButton.onClick = [this] { stepSound (+1); };
    findButton.onClick = [this] { openSearch(); };
}

SoundNavigator::~SoundNavigator()
{
    // A panel left open when the editor closes goes with it (its pointer to the combo box is already safe).
    if (auto* box = openBox.getComponent())
    {
        // Ending the modal state makes JUCE delete the box, but only later from the message loop;
        // hiding it first takes it off the screen at once.
        box->setVisible (false);
        box->exitModalState (0);
    }
}

void SoundNavigator::resized()
{
    // The side buttons are cut off first and the middle one gets the rest: a width of 200 leaves
    // 200 - 64 = 136, less 5 on either side, so 126.
    auto area = getLocalBounds();
    backButton.setBounds (area.removeFromLeft (stepButtonWidth));
    nextButton.setBounds (area.removeFromRight (stepButtonWidth));
    findButton.setBounds (area.reduced (findButtonGap, 0));
}

void SoundNavigator::stepSound (int direction)
{
    if (direction != -1 && direction != 1)
        return;
    const auto n = sounds.getNumItems();
    if (n <= 0)
        return;
    const auto s = sounds.getSelectedItemIndex();
    // With nothing selected s is -1. Going forward, -1 + 1 gives the first entry; going back must
    // start from 0, because with 5 entries -1 - 1 would wrap to 3 and miss the last one.
    auto c = s < 0 && direction < 0 ? 0 : s;
    // At most n steps, so a list without a selectable sound ends the loop with the selection
    // untouched.
    for (int i = 0; i < n; ++i)
    {
        // The remainder of a negative number is negative in C++, so n is added before the second
        // remainder: from 0 back in 5 entries gives -1, then 4.
        c = ((c + direction) % n + n) % n;
        const auto id = sounds.getItemId (c);
        if (isSoundItem (id))
        {
            sounds.setSelectedId (id, juce::sendNotificationAsync);
            return;
        }
    }
}

void SoundNavigator::openSearch()
{
    juce::Component* host = findParentComponentOfClass<juce::AudioProcessorEditor>();
    if (host == nullptr)
        host = getTopLevelComponent();
    // A navigator without a parent is its own top-level component, which leaves nothing to place
    // the panel in.
    if (host == nullptr || host == this)
        return;

    // One panel at a time: a second Ctrl+F moves the focus back into the open one.
    if (auto* open = getOpenResults())
    {
        open->getFilter().grabKeyboardFocus();
        return;
    }

    // The plain pointer is taken before the move, since ownership then passes to the call-out box.
    auto results = std::make_unique<Results> (sounds);
    auto* panel = results.get();
    auto& box =
        juce::CallOutBox::launchAsynchronously (std::move (results), host->getLocalArea (this, getLocalBounds()), host);
    // The click outside that dismisses the panel is swallowed, so it does not also press the
    // control under it.
    box.setDismissalMouseClicksAreAlwaysConsumed (true);
    openBox = &box;
    // Focus can only be taken by a component that is showing, so this has to follow the launch.
    panel->getFilter().grabKeyboardFocus();
}

SoundNavigator::Results* SoundNavigator::getOpenResults() const noexcept
{
    // The safe pointer turns null when the call-out box is deleted, so nothing has to reset
    // openBox.
    if (auto* box = openBox.getComponent())
        for (auto* child : box->getChildren())
            if (auto* results = dynamic_cast<Results*> (child))
                return results;
    return nullptr;
}

//==============================================================================
SoundNavigator::Results::Filter::Filter (Results& owner)
    : juce::TextEditor ("Find a sound")
    , results (owner)
{
}

// Handles the panel's keys before the text editor sees them, so the list can be walked and loaded
// while the focus stays in the field. Returning true ends the key's journey here.
bool SoundNavigator::Results::Filter::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::upKey || key == juce::KeyPress::downKey)
    {
        results.moveSelection (key == juce::KeyPress::upKey ? -1 : 1);
        return true;
    }
    if (key == juce::KeyPress::returnKey)
    {
        results.loadSelected();
        return true;
    }
    if (key == juce::KeyPress::escapeKey)
    {
        results.close();
        return true;
    }
    return juce::TextEditor::keyPressed (key);
}

//==============================================================================
SoundNavigator::Results::Results (juce::ComboBox& box)
    : sounds (&box)
    , filter (*this)
    , list ("Preset results", this)
{
    // The call-out box takes its size from its content, so the size must be set before launch.
    setSize (panelWidth, panelHeight);

    filter.setComponentID ("sound-query");
    filter.setTitle ("Find a sound");
    filter.setFont (CorvellaLook::interfaceFont (15.0f));
    filter.setTextToShowWhenEmpty ("Find a sound, factory or saved", Palette::muted);
    filter.setIndents (10, 8);
    filter.setBounds (8, 8, 334, 33);
    filter.onTextChange = [this] { refilter(); };
    addAndMakeVisible (filter);

    list.setRowHeight (rowHeight);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    list.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    list.setBounds (8, 49, 334, 210);
    list.setWantsKeyboardFocus (true);
    addAndMakeVisible (list);

    hint.setFont (CorvellaLook::interfaceFont (12.0f));
    hint.setColour (juce::Label::textColourId, Palette::muted);
    hint.setInterceptsMouseClicks (false, false);
    hint.setBounds (9, 263, 334, 25);
    addAndMakeVisible (hint);

    refilter();
}

SoundNavigator::Results::~Results()
{
    // The list refers to this object as its model; detaching it keeps it from calling a model that
    // is being destroyed.
    list.setModel (nullptr);
}

void SoundNavigator::Results::refilter()
{
    // An empty filter yields no words, and then every sound passes.
    auto words = juce::StringArray::fromTokens (filter.getText().trim(), " \t", {});
    words.removeEmptyStrings();
    rows.clear();
    int remembered = -1;
    if (auto* box = sounds.getComponent())
    {
        const auto selectedId = box->getSelectedId();
        rows.reserve (static_cast<size_t> (box->getNumItems()));
        forEachItem (*box,
                     [&] (int id, const juce::String& text)
                     {
                         if (!isSoundItem (id))
                             return;
                         // The prefix makes the origin searchable. Words are matched separately,
                         // in any order and as parts of words: ID 1003 "Warm Pad" is searched as
                         // "saved user Warm Pad", so "pad sav" finds it.
                         const auto searched = (id >= firstUserItemId ? "saved user " : "factory ") + text;
                         for (const auto& word : words)
                             if (!searched.containsIgnoreCase (word))
                                 return;
                         // The size before the push is the index this row is about to get.
                         if (id == selectedId)
                             remembered = static_cast<int> (rows.size());
                         rows.push_back ({id, text});
                     });
    }

    // The list box must learn the new row count first, as it ignores a selection beyond the count
    // it knows.
    list.updateContent();
    if (!rows.empty())
    {
        const auto row = remembered >= 0 ? remembered : 0;
        list.selectRow (row);
        list.scrollToEnsureRowIsOnscreen (row);
    }
    else
        list.deselectAllRows();

    hint.setText (rows.empty()
                      ? juce::String ("No matching sounds")
                      : juce::String (static_cast<int> (rows.size())) + "   /   Enter to load     Esc to cancel",
                  juce::dontSendNotification);
    // The row texts may differ even when count and selection stay the same, so the repaint is
    // forced.
    list.repaint();
}

void SoundNavigator::Results::moveSelection (int delta)
{
    if (rows.empty())
        return;
    const auto last = static_cast<int> (rows.size()) - 1;
    // The ends do not wrap: with 3 rows, down on row 2 stays at 2. With no row selected (-1),
    // either direction lands on row 0.
    const auto row = juce::jlimit (0, last, list.getSelectedRow() + delta);
    list.selectRow (row);
    list.scrollToEnsureRowIsOnscreen (row);
}

void SoundNavigator::Results::loadSelected()
{
    auto* box = sounds.getComponent();
    const auto row = list.getSelectedRow();
    if (box == nullptr || row < 0 || row >= static_cast<int> (rows.size()))
        return;
    // The row is resolved to an ID, because positions in the filtered list are not positions in
    // the box.
    const auto id = rows[static_cast<size_t> (row)].itemId;
    bool listed = false;
    forEachItem (*box, [&] (int itemId, const juce::String&) { listed = listed || itemId == id; });
    if (!listed)
        return;

    // Closing deletes this panel later; the box is reached through our own pointer copy.
    close();
    box->setSelectedId (id, juce::sendNotificationAsync);
}

void SoundNavigator::Results::close()
{
    // dismiss() only posts a message, so this panel is still alive when the call returns and
    // loadSelected() can carry on.
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
    // Back to playing: the keys go to the instrument view again, not to a closed panel.
    if (auto* box = sounds.getComponent())
        corvella::handKeyboardFocusBack (*box);
}

void SoundNavigator::Results::paint (juce::Graphics& g)
{
    g.setColour (Palette::panel);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 8.0f);
}

int SoundNavigator::Results::getNumRows()
{
    return static_cast<int> (rows.size());
}

void SoundNavigator::Results::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // The list box may ask to paint rows past the last one.
    if (row < 0 || row >= static_cast<int> (rows.size()))
        return;
    const auto& entry = rows[static_cast<size_t> (row)];
    if (selected)
    {
        g.setColour (Palette::brass.withAlpha (0.22f));
        g.fillRoundedRectangle (
            juce::Rectangle<float> (0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height)).reduced (1.0f),
            5.0f);
    }
    g.setColour (Palette::cream);
    g.setFont (CorvellaLook::interfaceFont (15.0f));
    // At a width of 334 the name runs from 9 to 253 and the tag from 256 to 322, so they do not
    // overlap.
    g.drawText (entry.text, 9, 0, juce::jmax (0, width - 90), height, juce::Justification::centredLeft, true);

    g.setColour (entry.itemId >= firstUserItemId ? Palette::sage : Palette::brass);
    g.setFont (CorvellaLook::interfaceFont (12.0f, true));
    g.drawText (entry.itemId >= firstUserItemId ? "SAVED" : "FACTORY", width - 12 - 66, 0, 66, height,
                juce::Justification::centredRight, false);
}

void SoundNavigator::Results::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    // loadSelected() reads the list's selection, so the clicked row has to be selected first.
    list.selectRow (row);
    loadSelected();
}

void SoundNavigator::Results::returnKeyPressed (int)
{
    // Reached when the list itself has the focus; the filter field handles its own Return key.
    loadSelected();
}
