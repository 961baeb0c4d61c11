/*
 * Creates the tuning controls as children of the instrument view and ties them to the processor's
 * parameters. An edit in a string box goes through its attachment to the parameter, then the
 * shapes and the tuning menu are refreshed; a parameter change coming the other way sets the box
 * without a notification, so the two do not chase each other. A named tuning is applied by the
 * processor, and saving runs through an asynchronous dialog that ends in storeTuning().
 */
#include "ui/TuningPage.h"

#include "harmony/ChordLibrary.h"
#include "harmony/TuningList.h"
#include "params/ParameterTable.h"
#include "plugin/CorvellaProcessor.h"
#include "ui/CorvellaLook.h"
#include "ui/InstrumentView.h"

namespace corvella
{
namespace
{
constexpr const char* stringLabelTexts[6]{"6 / Low E", "5 / A", "4 / D", "3 / G", "2 / B", "1 / High E"};
constexpr int noteSpan = 12;
} // namespace

TuningPage::TuningPage (CorvellaProcessor& p, InstrumentView& v)
    : processor (p)
    , view (v)
{
    presetBox.setComponentID ("tuning-preset");
    presetBox.setTitle (presetBox.getName());
    presetBox.setBounds (449, 575, 208, 31);
    presetBox.onChange = [this] { tuningChosen(); };
    view.addChildComponent (presetBox);

    saveButton.setComponentID ("save-tuning");
    saveButton.setBounds (666, 575, 123, 31);
    saveButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    saveButton.onClick = [this] { saveTuning(); };
    view.addChildComponent (saveButton);

    auto& tree = processor.getParameterTree();
    for (int i = 0; i < 6; ++i)
    {
        // Three columns by two rows: string index 4 falls in column 1, row 1, so x is 565, its
        // label sits at y 692 and its menu at 715.
        const auto x = 449 + 116 * (i % 3);
        const auto y = 72 * (i / 3);
        const auto lowest = centreNotes[i] - noteSpan;

        auto& label = stringLabels[static_cast<size_t> (i)];
        label.setText (stringLabelTexts[i], juce::dontSendNotification);
        label.setFont (CorvellaLook::interfaceFont (13.0f, true));
        label.setInterceptsMouseClicks (false, false);
        label.setBounds (x, 620 + y, 106, 20);
        view.addChildComponent (label);

        auto& box = stringBoxes[static_cast<size_t> (i)];
        // IDs start at 1 because 0 means no selection. For the first string the notes run from 28
        // to 52 with IDs 1 to 25, and the centre note 40 has ID 13.
        for (int m = lowest; m <= centreNotes[i] + noteSpan; ++m)
            box.addItem (ChordLibrary::noteNameWithOctave (m), m - lowest + 1);
        box.setComponentID (params::id (params::tuning (i)));
        box.setTitle (juce::String ("String ") + stringLabelTexts[i]);
        box.setBounds (x, 643 + y, 106, 31);
        view.addChildComponent (box);

        auto* parameter = tree.getParameter (params::id (params::tuning (i)));
        jassert (parameter != nullptr);
        if (parameter == nullptr)
            continue;
        auto& attachment = stringAttachments[static_cast<size_t> (i)];
        // The callback keeps a reference to the box, which stays valid because the boxes are
        // declared before the attachments and so destroyed after them.
        attachment = std::make_unique<juce::ParameterAttachment> (
            *parameter, [&box, lowest] (float value)
            { box.setSelectedId (static_cast<int> (value) - lowest + 1, juce::dontSendNotification); });
        // Runs the callback once, so the box shows the parameter's present value from the start.
        attachment->sendInitialUpdate();
        box.onChange = [this, &box, target = attachment.get(), lowest]
        {
            if (box.getSelectedId() <= 0)
                return;
            // Items were added in note order, so the index is the distance from the lowest note:
            // 28 + 12 = 40. A complete gesture reaches the host as one finished edit.
            target->setValueAsCompleteGesture (static_cast<float> (lowest + box.getSelectedItemIndex()));
            view.refreshShapes();
            refreshTuningMenu();
        };
    }

    // Each ID is the fret plus one, with no capo as fret 0.
    capoBox.addItem ("No capo", 1);
    for (int fret = 1; fret <= 12; ++fret)
        capoBox.addItem ("Capo / fret " + juce::String (fret), fret + 1);
    capoBox.setComponentID (params::id (params::capo));
    capoBox.setTitle (capoBox.getName());
    capoBox.setBounds (449, 773, 340, 31);
    view.addChildComponent (capoBox);
    capoAttachment = view.bindCombo (capoBox, params::id (params::capo), false);

    refreshTuningMenu();
}

TuningPage::~TuningPage() = default;

void TuningPage::setVisible (bool shouldBeVisible)
{
    presetBox.setVisible (shouldBeVisible);
    saveButton.setVisible (shouldBeVisible);
    capoBox.setVisible (shouldBeVisible);
    for (auto& label : stringLabels)
        label.setVisible (shouldBeVisible);
    for (auto& box : stringBoxes)
        box.setVisible (shouldBeVisible);
}

void TuningPage::refreshTuningMenu()
{
    const auto& tunings = processor.getTunings();
    // Refilling must stay silent: a notification would run tuningChosen() and apply a tuning
    // nobody picked.
    presetBox.clear (juce::dontSendNotification);
    for (int i = 0; i < tunings.size(); ++i)
        presetBox.addItem (tunings.getName (i), i + 1);
    presetBox.setTextWhenNothingSelected (TuningList::customTuningName);
    // IDs are one above the tuning's index; a result of -1 becomes ID 0, which selects nothing and
    // lets the custom name show.
    presetBox.setSelectedId (tunings.findMatch (processor.readTuning()) + 1, juce::dontSendNotification);
}

void TuningPage::tuningChosen()
{
    const auto id = presetBox.getSelectedId();
    if (id <= 0)
        return;
    processor.applyTuningPreset (id - 1);
    view.refreshShapes();
}

void TuningPage::saveTuning()
{
    // A plain new is right here because the last argument of enterModalState() hands the window's
    // deletion to JUCE. The callback runs before that deletion, so it can still read the text
    // field.
    auto* window = new juce::AlertWindow ("Save tuning", "Give this six-string tuning a name.",
                                          juce::MessageBoxIconType::NoIcon, &view);
    window->addTextEditor ("name", "My tuning", "Name", false);
    window->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The dialog outlives nothing it should not: a closed editor leaves its answer unread.
    juce::WeakReference<TuningPage> page (this);
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [page, window] (int result)
                                 {
                                     if (result == 1 && page != nullptr)
                                         page->storeTuning (window->getTextEditorContents ("name"));
                                 }),
                             true);
}

void TuningPage::storeTuning (const juce::String& name)
{
    // The notes are read when the answer arrives, not when the dialog opened, so a change made in
    // between is what gets stored.
    const auto saved = processor.getTunings().saveTuning (name, processor.readTuning());
    if (saved.stored())
    {
        refreshTuningMenu();
        // A successful save may still carry a message to show.
        if (saved.message.isNotEmpty())
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Tuning saved", saved.message,
                                                    {}, &view);
        return;
    }
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Could not save tuning",
                                            saved.message, {}, &view);
}
} // namespace corvella
