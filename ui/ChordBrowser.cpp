/*
 * Fills and runs the chord card: the boxes for root, quality, bass and voicing, the search field,
 * and a button for each string of the current shape. The controls are children of the instrument
 * view, not of a component of their own, and the selection itself lives in the processor's
 * parameters. A voicing chosen in the list, by the arrows or by the host changes its parameter and
 * then leads to view.refreshShapes(). refresh() rebuilds the voicing list and the string buttons
 * from the inputs it is given, without notifications, so a rebuild does not write back to the
 * parameters.
 */
#include "ui/ChordBrowser.h"

#include "harmony/ChordSearch.h"
#include "harmony/NoteSpeller.h"
#include "params/ParameterTable.h"
#include "plugin/CorvellaProcessor.h"
#include "ui/CorvellaLook.h"
#include "ui/InstrumentView.h"
#include "ui/KeyboardAccess.h"
#include "ui/Palette.h"
#include "ui/VoicingDescription.h"

#include <algorithm>
#include <vector>

namespace corvella
{
namespace
{

// Brings any value into 0 to n - 1, including negative ones, for which % alone gives a negative
// result: for -1 and n = 5, -1 + 5 = 4. n must not be 0, which both callers check first.
int wrapped (int value, int n) noexcept
{
    return ((value % n) + n) % n;
}
} // namespace

ChordBrowser::ChordBrowser (CorvellaProcessor& p, InstrumentView& v)
    : processor (p)
    , view (v)
{
    const auto& chords = processor.getChordLibrary();

    // Item ids start at 1 because a ComboBox uses 0 for "nothing selected".
    for (int pc = 0; pc < 12; ++pc)
        rootBox.addItem (ChordLibrary::noteName (pc), pc + 1);

    juce::String group;
    for (int q = 0; q < chords.getNumQualities(); ++q)
    {
        // A heading is added whenever the group name changes, so the library has to keep the
        // qualities of a group next to each other; a split group would get its heading twice.
        if (chords.qualityGroup (q) != group)
        {
            group = chords.qualityGroup (q);
            qualityBox.addSectionHeading (group);
        }
        qualityBox.addItem (chords.qualityName (q), q + 1);
    }

    // Id 1 is kept for "Any bass", which is listed last, so pitch classes 0 to 11 take the ids 2
    // to 13.
    for (int pc = 0; pc < 12; ++pc)
        bassBox.addItem (ChordLibrary::noteName (pc), pc + 2);
    bassBox.addItem ("Any bass", 1);
    bassBox.setTooltip ("Filter chord shapes by the lowest sounding pitch. Some extended chords have no shape for a "
                        "particular bass; choose Any bass to see all shapes.");

    addControl (rootBox, params::id (params::root), {44, 550, 87, 33});
    addControl (qualityBox, params::id (params::quality), {141, 550, 253, 33});
    addControl (bassBox, params::id (params::bass), {44, 616, 112, 33});
    addControl (voicingBox, params::id (params::voicing), {166, 616, 166, 33});
    addControl (previousButton, {}, {340, 616, 25, 33});
    addControl (nextButton, {}, {369, 616, 25, 33});
    for (auto* box : {&rootBox, &qualityBox, &bassBox, &voicingBox})
        box->setTitle (box->getName());
    previousButton.setTitle ("Previous voicing");
    nextButton.setTitle ("Next voicing");
    previousButton.onClick = [this] { stepVoicing (-1); };
    nextButton.onClick = [this] { stepVoicing (1); };

    searchField.setFont (CorvellaLook::interfaceFont (14.0f));
    searchField.setJustification (juce::Justification::centredLeft);
    searchField.setTextToShowWhenEmpty (searchPrompt, Palette::muted);
    searchField.setTitle ("Chord search");
    searchField.onReturnKey = [this] { searchChord(); };
    // Leaving the field (Escape, or a chord found) gives the keys back to playing.
    searchField.onEscapeKey = [this] { handKeyboardFocusBack (searchField); };
    addControl (searchField, "chord-search", {44, 666, 350, 34});

    hintLabel.setFont (CorvellaLook::interfaceFont (12.0f));
    hintLabel.setInterceptsMouseClicks (false, false);
    addControl (hintLabel, {}, {44, 701, 350, 17});

    statusLabel.setFont (CorvellaLook::interfaceFont (12.0f));
    statusLabel.setColour (juce::Label::textColourId, Palette::muted);
    statusLabel.setInterceptsMouseClicks (false, false);
    addControl (statusLabel, {}, {45, 790, 350, 19});

    auto& tree = processor.getParameterTree();
    for (size_t j = 0; j < noteButtons.size(); ++j)
    {
        auto& button = noteButtons[j];
        button.setComponentID ("chord-note-" + juce::String (static_cast<int> (j)));
        button.setClickingTogglesState (true);
        button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        // Added hidden; refresh() shows a button only while its string sounds.
        view.addChildComponent (button);
        if (auto* parameter = tree.getParameter (params::id (params::chordString (j))))
            noteAttachments[j] = std::make_unique<juce::ButtonParameterAttachment> (*parameter, button);
    }

    rootAttachment = view.bindCombo (rootBox, params::id (params::root), true);
    qualityAttachment = view.bindCombo (qualityBox, params::id (params::quality), true);
    bassAttachment = view.bindCombo (bassBox, params::id (params::bass), true);

    // Host automation and presets that move the voicing rebuild the card, once the parameter tree has taken the
    // new value (its own listener hears of it after this one); the view's first refresh shows the initial value.
    if (auto* voicing = tree.getParameter (params::id (params::voicing)))
        voicingAttachment =
            std::make_unique<juce::ParameterAttachment> (*voicing, [this] (float) { triggerAsyncUpdate(); });
    voicingBox.onChange = [this]
    {
        // The id less one is the voicing number, whatever the item's place in the sorted list. Id
        // 0 means no shape is selected and must not reach the parameter as -1.
        if (voicingBox.getSelectedId() > 0 && voicingAttachment != nullptr)
            voicingAttachment->setValueAsCompleteGesture (static_cast<float> (voicingBox.getSelectedId() - 1));
    };
}

ChordBrowser::~ChordBrowser()
{
    // An update still queued must not outlive this object; JUCE asserts if an AsyncUpdater is
    // destroyed with one pending.
    cancelPendingUpdate();
}

void ChordBrowser::handleAsyncUpdate()
{
    // Several voicing changes before the message is handled are merged into one rebuild.
    view.refreshShapes();
}

// Bounds are in the view's coordinates. An empty id leaves the control without one, as with the
// arrows and the labels.
void ChordBrowser::addControl (juce::Component& control, const juce::String& componentId, juce::Rectangle<int> bounds)
{
    if (componentId.isNotEmpty())
        control.setComponentID (componentId);
    if (dynamic_cast<juce::Button*> (&control) != nullptr)
        control.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    control.setBounds (bounds);
    view.addAndMakeVisible (control);
}

bool ChordBrowser::searchHasFocus() const
{
    // The argument true also counts focus held by a child of the field.
    return searchField.hasKeyboardFocus (true);
}

void ChordBrowser::searchChord()
{
    // The qualifier is needed because this method hides the free function of the same name. An
    // empty result means success; any other text is the hint to show, and the field then keeps the
    // focus so the entry can be corrected.
    const auto message = corvella::searchChord (processor.getChordLibrary(), searchField.getText(), processor);
    if (message.isNotEmpty())
    {
        hintLabel.setText (message, juce::dontSendNotification);
        return;
    }
    hintLabel.setText ({}, juce::dontSendNotification);
    view.refreshShapes();
    if (searchField.hasKeyboardFocus (true))
        handKeyboardFocusBack (searchField);
}

void ChordBrowser::stepVoicing (int direction)
{
    // Section headings have no item id and are not counted, so this is the number of shapes.
    const auto n = voicingBox.getNumItems();
    if (n == 0)
        return;
    const auto i = voicingBox.getSelectedId() - 1;
    // A step back is made by adding n - 1: with 5 shapes, from 0 it gives 4, and a step forward
    // from 4 gives 5, which wraps to 0.
    processor.setParameterFromUi (params::id (params::voicing),
                                  static_cast<float> (wrapped (i + (direction < 0 ? n - 1 : 1), n)));
    view.refreshShapes();
}

void ChordBrowser::refresh (const Inputs& in)
{
    const auto& chords = processor.getChordLibrary();
    const auto n = chords.playableShapeCount (in.root, in.quality, in.bass, in.setup);

    const auto speller = NoteSpeller::forChord (chords, in.root, in.quality);

    // The list groups the shapes by position, open position first; each keeps its voicing number as its id, so
    // the steps and the parameter still count in the library's order.
    std::vector<std::pair<int, VoicingDescription>> entries;
    for (int k = 0; k < n; ++k)
    {
        // A negative key means no particular note is asked for, and the shape follows from the
        // root; otherwise it is the shape for that note.
        const auto shape = in.key < 0 ? chords.selectShape (in.root, in.quality, k, in.bass, in.setup)
                                      : chords.shapeForNote (in.key, in.quality, k, in.bass, in.setup);
        entries.emplace_back (k, VoicingDescription::describe (shape, in.root, speller, in.setup.capo));
    }
    // Being stable, the sort keeps the library's order within a position: voicings 0 to 3 at frets
    // 3, 0, 3, 0 are listed as 1, 3, 0, 2. The headings below rely on equal positions being
    // adjacent.
    std::stable_sort (entries.begin(), entries.end(),
                      [] (const auto& a, const auto& b) { return a.second.positionFret < b.second.positionFret; });

    voicingBox.clear (juce::dontSendNotification);
    // Filled through the menu because ComboBox::addItem() cannot carry the detail text, which goes
    // into the column menus use for shortcut keys.
    auto& menu = *voicingBox.getRootMenu();
    // Starts at a value that differs from fret 0, so the open position gets its heading too.
    int group = -1;
    for (const auto& [k, description] : entries)
    {
        if (description.positionFret != group)
        {
            group = description.positionFret;
            menu.addSectionHeader (description.groupHeading());
        }
        juce::PopupMenu::Item item (description.entryText());
        item.itemID = k + 1;
        item.shortcutKeyDescription = description.detailText();
        menu.addItem (std::move (item));
    }
    voicingBox.setTextWhenNothingSelected ("No matching shape");
    // The voicing may be beyond this chord's shapes: 7 with 5 shapes selects 7 % 5 = 2, id 3. The
    // parameter keeps its value.
    voicingBox.setSelectedId (n > 0 ? wrapped (in.voicing, n) + 1 : 0, juce::dontSendNotification);

    const auto shape = processor.currentChordShape();
    int sounding = 0;
    for (int j = 0; j < 6; ++j)
        if (shape.frets[j] >= 0)
            ++sounding;

    // Shares the 350 pixel column among the sounding strings with gaps of 6; 356 allows for the
    // gap the last button does not need. Six strings get (356 - 36) / 6 = 53 each, and the last
    // ends at 44 + 5 * 59 + 53 = 392.
    const auto width = sounding > 0 ? (356 - 6 * sounding) / sounding : 0;
    int placed = 0, included = 0;
    // Rebuilt from nothing each time: bit j is set only if string j both sounds and is enabled.
    mask = 0;
    for (int j = 0; j < 6; ++j)
    {
        auto& button = noteButtons[static_cast<size_t> (j)];
        // The fret counts from the open string's note in the shape's tuning; a negative fret marks
        // a string that does not sound.
        const auto note = shape.frets[j] >= 0 ? shape.frets[j] + shape.tuning[j] : -1;
        button.setVisible (note >= 0);
        if (note < 0)
            continue;

        const auto name = speller.nameWithOctave (note);
        button.setButtonText (name);
        button.setBounds (44 + placed * (width + 6), 751, width, 35);
        const auto rootTone = note % 12 == in.root;
        // The property is compared first so that a refresh repaints only buttons whose root
        // marking changed. A button without the property reads as false.
        if (static_cast<bool> (button.getProperties()["rootTone"]) != rootTone)
        {
            button.getProperties().set ("rootTone", rootTone);
            button.repaint();
        }
        // Strings are numbered the guitarist's way, from the other end: j = 0 is string 6 and j =
        // 5 is string 1.
        button.setTitle ("String " + juce::String (6 - j) + ", " + name);
        button.setTooltip (name + " / string " + juce::String (6 - j) +
                           ". Click to include/exclude this string in strums, picking and MIDI chords.");
        ++placed;
        // A string switched off keeps its button and its place, so it can be switched on again; it
        // is missing only from the count and the mask.
        if (processor.isChordStringEnabled (j))
        {
            ++included;
            mask |= 1 << j;
        }
    }

    statusLabel.setText (sounding <= 0
                             ? juce::String (noShapeText)
                             : juce::String (n) + " shapes / " + juce::String (included) + "/" +
                                   juce::String (sounding) + " strings / capo " + juce::String (in.setup.capo),
                         juce::dontSendNotification);
}
} // namespace corvella
