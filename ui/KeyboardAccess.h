#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace corvella
{
/** Moves the keyboard focus from a control to the nearest enclosing component that takes keys itself (the
    instrument view, whose keys strum, pick and stop). Nothing happens when no such component is showing.
    Message thread. */
void handKeyboardFocusBack (juce::Component& from);

/** Readies every control below root for the keyboard: dials take the focus (Tab reaches them, the arrow keys turn
    them), and a mouse press on a button, box or dial no longer takes the focus from the instrument view, so the
    playing keys keep working after a click; boxes repaint as the mouse comes and goes, for their hover state. A
    dial's value box closed with Return or Escape gives the focus back: to its dial when Return on the dial opened
    it, else to the instrument view. Text fields keep taking the focus when clicked. Message thread. */
void prepareForKeyboard (juce::Component& root);

/**
    Tab order for the instrument view: the framework's order (explicit focus order, then rows top to bottom, left
    to right) without the dials' value boxes, so Tab moves dial to dial; Return on a dial opens its value box for
    typing instead. Message thread.
*/
class PlayingFocusTraverser : public juce::KeyboardFocusTraverser
{
public:
    juce::Component* getNextComponent (juce::Component* current) override;
    juce::Component* getPreviousComponent (juce::Component* current) override;
    std::vector<juce::Component*> getAllComponents (juce::Component* parent) override;
};

/**
    A combo box that hands the keyboard focus back to the instrument view when its list closes, after a choice and
    after Escape alike, so the arrow keys go back to playing instead of stepping through the box. The box stays
    reachable with Tab and steps with the arrow keys while it has the focus; assistive technology hears its title
    ("Root") as its name and the chosen item ("F#") as its value. Message thread.
*/
class ChoiceBox : public juce::ComboBox
{
public:
    using juce::ComboBox::ComboBox;

    void showPopup() override;
    /** Reports the box's title (or name) as its accessible name and the chosen item as its value. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    bool openRequested = false;
};
} // namespace corvella
