#include "ui/KeyboardAccess.h"

#include <algorithm>
#include <utility>

namespace corvella
{
namespace
{
class ChoiceBoxAccessibility : public juce::AccessibilityHandler
{
public:
    explicit ChoiceBoxAccessibility (ChoiceBox& b)
        : juce::AccessibilityHandler (b, juce::AccessibilityRole::comboBox,
                                      juce::AccessibilityActions()
                                          .addAction (juce::AccessibilityActionType::press, [&b] { b.showPopup(); })
                                          .addAction (juce::AccessibilityActionType::showMenu, [&b] { b.showPopup(); }),
                                      {std::make_unique<Value> (b)})
        , box (b)
    {
    }

    juce::AccessibleState getCurrentState() const override
    {
        const auto state = juce::AccessibilityHandler::getCurrentState().withExpandable();
        return box.isPopupActive() ? state.withExpanded() : state.withCollapsed();
    }

    juce::String getTitle() const override { return box.getTitle().isNotEmpty() ? box.getTitle() : box.getName(); }

    juce::String getHelp() const override { return box.getTooltip(); }

private:
    class Value : public juce::AccessibilityTextValueInterface
    {
    public:
        explicit Value (ChoiceBox& b)
            : box (b)
        {
        }

        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override
        {
            // What the box shows: the chosen item, or its text for no choice ("Custom settings").
            return box.getText().isNotEmpty() ? box.getText() : box.getTextWhenNothingSelected();
        }
        void setValueAsString (const juce::String&) override {}

    private:
        ChoiceBox& box;
    };

    ChoiceBox& box;
};
// A dial's value box: reached through its dial (Return) rather than by Tab.
bool isDialValueBox (const juce::Component* c) noexcept
{
    return c != nullptr && dynamic_cast<const juce::Label*> (c) != nullptr &&
           dynamic_cast<const juce::Slider*> (c->getParentComponent()) != nullptr;
}

// Set on a dial while the value box that Return opened is up.
const juce::Identifier openedFromKeys{"corvellaValueBoxFromKeys"};

// A dial's value box that closes with the focus still in it (Return, Escape) gives the focus back: to its dial
// when Return on the dial opened it, so Tab goes on from there; to the instrument view when a click opened it, as
// the other controls do after a click. Without this nothing would hold the focus once the box's text field is
// gone. A box that closed because the focus went elsewhere (Tab, a click on another control) leaves it there.
struct ValueBoxWatch : public juce::Label::Listener
{
    void labelTextChanged (juce::Label*) override {}

    void editorHidden (juce::Label* label, juce::TextEditor& field) override
    {
        auto* dial = dynamic_cast<juce::Slider*> (label->getParentComponent());
        if (dial == nullptr)
            return;
        const bool fromKeys = dial->getProperties().contains (openedFromKeys);
        dial->getProperties().remove (openedFromKeys);
        if (!field.hasKeyboardFocus (true))
            return;
        // The field is deleted after this call; the focus moves once it has gone.
        juce::MessageManager::callAsync (
            [safe = juce::Component::SafePointer<juce::Slider> (dial), fromKeys]
            {
                if (safe == nullptr || !safe->isShowing() || juce::Component::getCurrentlyFocusedComponent() != nullptr)
                    return;
                if (fromKeys)
                    safe->grabKeyboardFocus();
                else
                    handKeyboardFocusBack (*safe);
            });
    }
};

ValueBoxWatch& valueBoxWatch()
{
    static ValueBoxWatch watch;
    return watch;
}

// The dial's value box is made again when its look changes: watched afresh wherever it is needed.
void watchValueBox (juce::Slider& dial)
{
    for (auto* child : dial.getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child))
        {
            box->removeListener (&valueBoxWatch());
            box->addListener (&valueBoxWatch());
        }
}

// Return on a focused dial opens its value box, so a value can be typed without the mouse.
struct DialKeys : public juce::KeyListener
{
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override
    {
        auto* slider = dynamic_cast<juce::Slider*> (origin);
        if (slider == nullptr || key != juce::KeyPress::returnKey || !slider->isEnabled() ||
            slider->getTextBoxPosition() == juce::Slider::NoTextBox)
            return false;
        watchValueBox (*slider);
        slider->getProperties().set (openedFromKeys, true);
        slider->showTextBox();
        return true;
    }
};

DialKeys& dialKeys()
{
    static DialKeys keys;
    return keys;
}
} // namespace

juce::Component* PlayingFocusTraverser::getNextComponent (juce::Component* current)
{
    auto* next = juce::KeyboardFocusTraverser::getNextComponent (current);
    while (isDialValueBox (next))
        next = juce::KeyboardFocusTraverser::getNextComponent (next);
    return next;
}

juce::Component* PlayingFocusTraverser::getPreviousComponent (juce::Component* current)
{
    auto* previous = juce::KeyboardFocusTraverser::getPreviousComponent (current);
    while (isDialValueBox (previous))
        previous = juce::KeyboardFocusTraverser::getPreviousComponent (previous);
    return previous;
}

std::vector<juce::Component*> PlayingFocusTraverser::getAllComponents (juce::Component* parent)
{
    auto all = juce::KeyboardFocusTraverser::getAllComponents (parent);
    all.erase (std::remove_if (all.begin(), all.end(), isDialValueBox), all.end());
    return all;
}

void handKeyboardFocusBack (juce::Component& from)
{
    for (auto* parent = from.getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
    {
        if (parent->getWantsKeyboardFocus() && parent->isShowing())
        {
            parent->grabKeyboardFocus();
            return;
        }
    }
}

void prepareForKeyboard (juce::Component& root)
{
    for (auto* child : root.getChildren())
    {
        if (dynamic_cast<juce::TextEditor*> (child) != nullptr)
            continue;
        if (auto* slider = dynamic_cast<juce::Slider*> (child))
        {
            slider->setWantsKeyboardFocus (true);
            slider->setMouseClickGrabsKeyboardFocus (false);
            slider->removeKeyListener (&dialKeys());
            slider->addKeyListener (&dialKeys());
            watchValueBox (*slider);
            continue; // its value box stays a text field
        }
        if (dynamic_cast<juce::Button*> (child) != nullptr || dynamic_cast<juce::ComboBox*> (child) != nullptr)
        {
            child->setMouseClickGrabsKeyboardFocus (false);
            child->setRepaintsOnMouseActivity (true); // boxes light up under the mouse as buttons and dials do
            continue;
        }
        prepareForKeyboard (*child);
    }
}

void ChoiceBox::showPopup()
{
    // A direct call (assistive technology, code) goes the way a click does, so the box knows its list is open and
    // hidePopup closes it; the list then appears on the next message, unless it was closed again before that.
    if (!isPopupActive())
    {
        if (std::exchange (openRequested, false))
            return;
        openRequested = true;
        // The list keeps itself open only for a box that holds the focus, as after a click or Return.
        if (isShowing() && !hasKeyboardFocus (false))
            grabKeyboardFocus();
        juce::ComboBox::keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        return;
    }
    openRequested = false;

    // The framework's list, shown the same way, with the focus handed back when it closes.
    auto menu = *getRootMenu();
    if (menu.getNumItems() > 0)
    {
        const auto selected = getSelectedId();
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (auto& item = it.getItem(); item.itemID != 0)
                item.isTicked = item.itemID == selected;
    }
    else
    {
        menu.addItem (1, getTextWhenNoChoicesAvailable(), false, false);
    }

    juce::Label* text = nullptr;
    for (auto* child : getChildren())
        if ((text = dynamic_cast<juce::Label*> (child)) != nullptr)
            break;
    jassert (text != nullptr);
    if (text == nullptr)
        return;

    auto& look = getLookAndFeel();
    menu.setLookAndFeel (&look);
    menu.showMenuAsync (look.getOptionsForComboBoxPopupMenu (*this, *text),
                        [safe = juce::Component::SafePointer<ChoiceBox> (this)] (int result)
                        {
                            if (safe == nullptr)
                                return;
                            safe->hidePopup();
                            if (result != 0)
                                safe->setSelectedId (result);
                            handKeyboardFocusBack (*safe);
                        });
}
} // namespace corvella

namespace corvella
{
std::unique_ptr<juce::AccessibilityHandler> ChoiceBox::createAccessibilityHandler()
{
    return std::make_unique<ChoiceBoxAccessibility> (*this);
}
} // namespace corvella
