/*
 * Moves a single overlay child of the owner onto the focused control: the desktop reports each
 * focus change, update decides whether the holder qualifies, and paint fills the bounds set there.
 */
#include "ui/FocusRing.h"

#include "ui/Palette.h"

namespace corvella
{
FocusRing::FocusRing (juce::Component& o)
    : owner (o)
{
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    setAlwaysOnTop (true);
    setAccessible (false);
    owner.addChildComponent (this);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

FocusRing::~FocusRing()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void FocusRing::globalFocusChanged (juce::Component*)
{
    update();
}

void FocusRing::update()
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    const auto byMouse = juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
    const auto outlined = focused != nullptr && focused != &owner && owner.isParentOf (focused) &&
                          focused->isShowing() && dynamic_cast<juce::TextEditor*> (focused) == nullptr;

    // A held mouse button hides the ring only if the focus has moved; pressing the control already
    // outlined keeps it.
    if (!outlined || (byMouse && focused != target.getComponent()))
    {
        target = nullptr;
        setVisible (false);
        return;
    }

    target = focused;
    // Of these three units, paint's stroke fills the outer two, leaving a one-unit gap around the
    // control.
    setBounds (owner.getLocalArea (focused, focused->getLocalBounds()).expanded (3));
    toFront (false);
    setVisible (true);
    repaint();
}

void FocusRing::paint (juce::Graphics& g)
{
    g.setColour (Palette::brass);
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), 7.0f, 2.0f);
}
} // namespace corvella
