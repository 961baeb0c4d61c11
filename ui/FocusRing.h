#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace corvella
{
/**
    The keyboard focus made visible: an outline in the accent colour around whichever control inside the owner
    holds the keyboard focus, drawn above everything and never taking the mouse. It follows the focus as it moves
    (Tab, Shift+Tab, a control that hands the focus back) and stays away while the owner itself, a text field (it
    draws its own focused outline) or nothing inside the owner has the focus, and for focus taken by a mouse press.

    Message thread only; owned by the component it outlines controls in.
*/
class FocusRing : public juce::Component, private juce::FocusChangeListener
{
public:
    explicit FocusRing (juce::Component& owner);
    ~FocusRing() override;

    /** The control the ring outlines, or nullptr while it is hidden. */
    juce::Component* getTarget() const noexcept { return target.getComponent(); }

    void paint (juce::Graphics&) override;

    /** Follows the focus now (also called on every focus change). */
    void update();

private:
    void globalFocusChanged (juce::Component*) override;

    juce::Component& owner;
    juce::Component::SafePointer<juce::Component> target;
};
} // namespace corvella
