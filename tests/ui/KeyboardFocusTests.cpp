// The keyboard through the real window: the focus the user sees, where Tab goes, what assistive technology hears,
// and the playing keys after a choice made in a box.

#include "tests/support/DesktopFocus.h"
#include "tests/ui/UiTestSupport.h"

namespace corvella::uitest
{
namespace
{
class UiKeyboard : public EditorTest
{
protected:
    UiKeyboard()
    {
        editor->addToDesktop (0);
        editor->setVisible (true);
        recordEvents();
        view().timerCallback();
    }
    ~UiKeyboard() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        deliverPendingMessages();
        editor->removeFromDesktop();
    }

    /** A key as the window receives it: to the focused control, or the open list. */
    void press (const juce::KeyPress& key)
    {
        ASSERT_NE (editor->getPeer(), nullptr);
        editor->getPeer()->handleKeyPress (key);
        deliverPendingMessages();
    }

    juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }

    corvella::test::ScopedDesktopFocus desktopFocus; // the window keeps the keyboard focus
};

// A box chosen from with the keyboard gives the keys back to playing: Up then strums up instead of stepping the
// box, and Escape stops. Closing the list with Escape hands the focus back the same way.
TEST_F (UiKeyboard, BoxesHandTheFocusBackAfterAChoiceAndAfterEscape)
{
    auto& pattern = get<juce::ComboBox> ("pattern");
    processor.setParameterFromUi ("pattern", 0.0f);
    view().timerCallback();
    pattern.grabKeyboardFocus();
    ASSERT_EQ (focused(), &pattern);

    press (juce::KeyPress (juce::KeyPress::returnKey)); // opens the list
    ASSERT_TRUE (pattern.isPopupActive());
    press (juce::KeyPress (juce::KeyPress::downKey));
    press (juce::KeyPress (juce::KeyPress::returnKey)); // the item after the current one
    EXPECT_FALSE (pattern.isPopupActive());
    EXPECT_EQ (parameter ("pattern"), 1.0f);
    EXPECT_EQ (focused(), &view());

    sent.clear();
    press (juce::KeyPress (juce::KeyPress::upKey));
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].kind, UiEvent::strumUp);
    EXPECT_EQ (parameter ("pattern"), 1.0f) << "Up reached the box";

    // Escape in the list closes it and nothing else; the next Escape is the stop key.
    pattern.grabKeyboardFocus();
    press (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (pattern.isPopupActive());
    sent.clear();
    press (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (pattern.isPopupActive());
    EXPECT_EQ (focused(), &view());
    EXPECT_TRUE (sent.empty());
    press (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].kind, UiEvent::stop);
    EXPECT_EQ (parameter ("pattern"), 1.0f);
}

// Assistive technology opens a box with its press action: the list really opens (and stays open) and Escape
// closes it with the focus back on playing.
TEST_F (UiKeyboard, PressActionOpensTheList)
{
    view().grabKeyboardFocus();
    auto& quality = get<juce::ComboBox> ("quality");
    ASSERT_TRUE (quality.getAccessibilityHandler()->getActions().invoke (juce::AccessibilityActionType::press));
    deliverPendingMessages();
    EXPECT_TRUE (quality.isPopupActive());
    int windows = 0;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* c = juce::Desktop::getInstance().getComponent (i); c != editor.get() && c->isShowing())
            ++windows;
    EXPECT_EQ (windows, 1) << "the list's window";
    press (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (quality.isPopupActive());
    EXPECT_EQ (focused(), &view());
}

// A click on a button or a box leaves the focus where it was, so Space still strums after it; a found chord and
// Escape in the search field give the keys back too.
TEST_F (UiKeyboard, ClicksAndTheSearchFieldLeaveThePlayingKeysWorking)
{
    view().grabKeyboardFocus();
    click (get<juce::Button> ("performance-tuning"));
    click (get<juce::Button> ("performance-playing"));
    EXPECT_EQ (focused(), &view());
    sent.clear();
    press (juce::KeyPress (juce::KeyPress::spaceKey));
    ASSERT_EQ (sent.size(), 1u);

    auto& field = get<juce::TextEditor> ("chord-search");
    field.grabKeyboardFocus();
    sent.clear();
    press (juce::KeyPress ('1', {}, '1'));
    EXPECT_TRUE (sent.empty()) << "typing in the field plays nothing";
    field.setText ("Am7");
    press (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (processor.currentChordName(), "Am7");
    EXPECT_EQ (focused(), &view());

    field.grabKeyboardFocus();
    press (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (focused(), &view());
    EXPECT_TRUE (sent.empty()) << "Escape left the field without stopping";
}

// Tab from the view visits every control once, each card in reading order before the next card, drawing the ring
// around each; every control tells assistive technology its name, and boxes and dials their value.
TEST_F (UiKeyboard, TabWalksEveryControlCardByCardWithRingNameAndValue)
{
    view().grabKeyboardFocus();
    std::vector<juce::Component*> visited;
    for (int i = 0; i < 200; ++i)
    {
        press (juce::KeyPress (juce::KeyPress::tabKey));
        auto* now = focused();
        ASSERT_NE (now, nullptr);
        if (!visited.empty() && now == visited.front())
            break;
        if (now == &view())
            continue;
        const juce::Component& shown = *now;
        const juce::Component& holder = *now->getParentComponent();
        ASSERT_TRUE (std::find (visited.begin(), visited.end(), now) == visited.end())
            << "visited twice: " << now->getComponentID() << " " << now->getTitle() << " " << typeid (shown).name()
            << " in " << typeid (holder).name() << " after " << visited.size();
        visited.push_back (now);
    }

    juce::StringArray walk;
    for (auto* c : visited)
        walk.add (c->getComponentID() + ":" + c->getTitle());
    SCOPED_TRACE (walk.joinIntoString (", ").toStdString());
    // Every visible control that takes the focus is on the walk.
    std::function<void (juce::Component&)> check = [&] (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (!child->isShowing())
                continue;
            const auto valueBox = dynamic_cast<juce::Slider*> (&parent) != nullptr; // reached through its dial
            if (child->getWantsKeyboardFocus() && child->isEnabled() && child != &view() && !valueBox)
            {
                EXPECT_TRUE (std::find (visited.begin(), visited.end(), child) != visited.end())
                    << "not reached: " << child->getComponentID() << " " << child->getTitle();
            }
            check (*child);
        }
    };
    check (view());

    const auto indexOf = [&visited] (juce::Component& c)
    { return static_cast<int> (std::find (visited.begin(), visited.end(), &c) - visited.begin()); };
    // The chord card in reading order, the whole card before the performance card, that before the effects.
    std::vector<int> chordCard;
    for (const auto* id : {"root", "quality", "bass", "voicing", "chord-search"})
        chordCard.push_back (indexOf (get (id)));
    EXPECT_TRUE (std::is_sorted (chordCard.begin(), chordCard.end()));
    EXPECT_LT (indexOf (get ("chord-search")), indexOf (get ("performance-playing")));
    EXPECT_LT (indexOf (get ("smooth-changes")), indexOf (get ("fx-enabled")));
    EXPECT_LT (indexOf (get ("nylon")), indexOf (get ("steel")));
    EXPECT_LT (indexOf (get ("strum-down")), indexOf (get ("midi-mode")));
    EXPECT_LT (indexOf (get ("midi-mode")), indexOf (get ("root")));
    EXPECT_LT (indexOf (get ("midi-mode")), indexOf (get ("midi-input"))) << "the MIDI input button follows the mode";
    EXPECT_LT (indexOf (get ("midi-input")), indexOf (get ("root")));

    for (auto* c : visited)
    {
        c->grabKeyboardFocus();
        deliverPendingMessages(); // focus listeners hear of it on the next message
        const auto what = (c->getComponentID() + " / " + c->getTitle()).toStdString();
        // The ring is drawn around the control (text fields draw their own focused outline).
        if (dynamic_cast<juce::TextEditor*> (c) == nullptr)
        {
            ASSERT_EQ (view().getFocusRing().getTarget(), c) << what;
            EXPECT_TRUE (view().getFocusRing().isVisible()) << what;
            EXPECT_TRUE (view().getFocusRing().getBounds().contains (view().getLocalArea (c, c->getLocalBounds())))
                << what;
        }

        auto* handler = c->getAccessibilityHandler();
        ASSERT_NE (handler, nullptr) << what;
        EXPECT_TRUE (handler->getTitle().isNotEmpty()) << what;
        if (dynamic_cast<juce::Slider*> (c) != nullptr || dynamic_cast<juce::ComboBox*> (c) != nullptr)
        {
            ASSERT_NE (handler->getValueInterface(), nullptr) << what;
            EXPECT_TRUE (handler->getValueInterface()->getCurrentValueAsString().isNotEmpty()) << what;
        }
    }

    processor.setParameterFromUi ("root", 6.0f);
    processor.setParameterFromUi ("strum", 40.0f);
    view().timerCallback();
    auto* root = get ("root").getAccessibilityHandler();
    EXPECT_EQ (root->getTitle(), "Root");
    EXPECT_EQ (root->getValueInterface()->getCurrentValueAsString(), "F#");
    auto* strum = get ("strum").getAccessibilityHandler();
    EXPECT_EQ (strum->getTitle(), "Strum time");
    EXPECT_EQ (strum->getValueInterface()->getCurrentValueAsString(), "40 ms");

    // With the focus back on the view itself (playing) no ring is drawn.
    view().grabKeyboardFocus();
    deliverPendingMessages();
    EXPECT_FALSE (view().getFocusRing().isVisible());
}
// A dial's value box gives the focus back when it closes: to the dial when Return on the dial opened it, so Tab
// goes on from there, and to the view when a click opened it; a box left with Tab keeps the focus where Tab took it.
TEST_F (UiKeyboard, ADialsValueBoxGivesTheFocusBackWhenItCloses)
{
    enum class Open
    {
        returnKey,
        click
    };
    enum class Close
    {
        returnKey,
        escape,
        tab
    };
    enum class Then
    {
        dial,
        view,
        elsewhere
    };
    struct Case
    {
        const char* name;
        const char* dial;
        Open open;
        const char* typed;
        Close close;
        float value;
        Then focus;
    };
    const Case cases[]{
        {"Return, a value, Return", "strum", Open::returnKey, "55", Close::returnKey, 55.0f, Then::dial},
        {"Return, a value, Escape", "strum", Open::returnKey, "55", Close::escape, 70.0f, Then::dial},
        {"an effect dial", "toneMix", Open::returnKey, "40", Close::returnKey, 40.0f, Then::dial},
        {"a click, a value, Return", "strum", Open::click, "90", Close::returnKey, 90.0f, Then::view},
        {"Return, a value, Tab", "strum", Open::returnKey, "60", Close::tab, 60.0f, Then::elsewhere},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor.setParameterFromUi ("strum", 70.0f);
        processor.setParameterFromUi ("toneMix", 100.0f);
        view().timerCallback();
        auto& dial = get<juce::Slider> (c.dial);
        if (c.open == Open::returnKey)
        {
            dial.grabKeyboardFocus();
            ASSERT_EQ (focused(), &dial);
            press (juce::KeyPress (juce::KeyPress::returnKey));
        }
        else
        {
            view().grabKeyboardFocus();
            juce::Label* box = nullptr;
            for (auto* child : dial.getChildren())
                if ((box = dynamic_cast<juce::Label*> (child)) != nullptr)
                    break;
            ASSERT_NE (box, nullptr);
            const auto middle = box->getLocalBounds().getCentre().toFloat();
            sendMouse (*box, Mouse::down, middle);
            sendMouse (*box, Mouse::up, middle);
            deliverPendingMessages();
        }
        auto* field = dynamic_cast<juce::TextEditor*> (focused());
        ASSERT_NE (field, nullptr) << "the value box is open for typing";
        ASSERT_TRUE (dial.isParentOf (field));
        field->setText (c.typed);
        press (juce::KeyPress (c.close == Close::returnKey ? juce::KeyPress::returnKey
                               : c.close == Close::escape  ? juce::KeyPress::escapeKey
                                                           : juce::KeyPress::tabKey));
        deliverPendingMessages();
        EXPECT_NEAR (parameter (c.dial), c.value, 0.5f);
        auto* now = focused();
        ASSERT_NE (now, nullptr) << "something holds the focus";
        EXPECT_FALSE (dial.isParentOf (now)) << "the box is closed";
        switch (c.focus)
        {
            case Then::dial: EXPECT_EQ (now, &dial); break;
            case Then::view: EXPECT_EQ (now, &view()); break;
            case Then::elsewhere: EXPECT_NE (now, &dial); break;
        }
        if (c.focus == Then::dial)
        {
            // Tab goes on from the dial to the next control.
            press (juce::KeyPress (juce::KeyPress::tabKey));
            EXPECT_NE (focused(), nullptr);
            EXPECT_NE (focused(), &dial);
        }
    }
}
} // namespace
} // namespace corvella::uitest
