/*
 * Checks an instrument view built by the shared editor fixture: layout, combo lists, dials, keys,
 * menus, polling and repainting. Tests find controls through one lookup, act on them or on the
 * processor, then compare parameters, recorded events and what the view shows. State held by
 * buttons and labels is mostly refreshed by the view's poll, so tests call tick() between a change
 * and such a check, and first render a block where the value comes from the audio side. Events
 * collect in the shared list "sent", which has to be cleared after the setup and before the action
 * under test. The meter's formatting is tested without an editor, through static functions.
 */
#include "tests/ui/UiTestSupport.h"

#include "harmony/ChordLibrary.h"
#include "ui/MidiInputButton.h"

namespace corvella::uitest
{
namespace
{
// Searches depth first: a child is compared before its own descendants, and its whole subtree
// before the next sibling, so the first match in that order wins. The root itself is not compared.
// Returns null when nothing below it has the name.
juce::Component* findByName (juce::Component& root, const juce::String& name)
{
    for (auto* child : root.getChildren())
    {
        if (child->getName() == name)
            return child;
        if (auto* found = findByName (*child, name))
            return found;
    }
    return nullptr;
}

// Gives an empty string both for a component that cannot have a tooltip and for one whose tooltip
// is empty, so an empty entry in the table accepts either.
juce::String tooltipOf (juce::Component& c)
{
    auto* client = dynamic_cast<juce::TooltipClient*> (&c);
    return client != nullptr ? client->getTooltip() : juce::String();
}

class UiInstrumentView : public EditorTest
{
protected:
    // Recording starts with the fixture, so "sent" may already hold events from a test's own setup
    // by the time it acts.
    UiInstrumentView() { recordEvents(); }

    /** A control by component ID, or by its text or name where the control has no ID. */
    juce::Component& control (const juce::String& key)
    {
        // An ID match wins over a text or name match, so a key equal to one control's ID cannot
        // reach another control that shows the same words.
        if (auto* byId = findById (view(), key))
            return *byId;
        if (auto* byText = findButtonByText (view(), key))
            return *byText;
        // A combo box has no button text, so a key such as "Picking pattern" can match one by ID
        // or by name, but not in the step before.
        if (auto* byName = findByName (view(), key))
            return *byName;
        ADD_FAILURE() << "no control " << key;
        // ADD_FAILURE records the failure without leaving the function, so a reference still has
        // to be returned. A plain component serves for that; the typed helpers below then throw on
        // it.
        static juce::Component none;
        return none;
    }
    // Casting a reference throws std::bad_cast when the control is of another kind, so a wrong key
    // ends the test there instead of handing back a null pointer.
    juce::Button& button (const juce::String& key) { return dynamic_cast<juce::Button&> (control (key)); }
    juce::ComboBox& combo (const juce::String& key) { return dynamic_cast<juce::ComboBox&> (control (key)); }
    juce::Slider& dial (const juce::String& key) { return dynamic_cast<juce::Slider&> (control (key)); }

    // Runs the view's poll directly on the calling thread, so whatever the poll updates can be
    // checked as soon as this returns, without waiting for a real timer.
    void tick()
    {
        waitForSamples();
        view().timerCallback();
    }
};

//==============================================================================
struct ControlCase
{
    const char* key; // component ID, or the text of a control without one
    // Compared for buttons alone; the rows for combo boxes and dials hold null because nothing
    // reads it there.
    const char* text;
    // Relative to the control's parent, as getBounds() reports it.
    juce::Rectangle<int> bounds;
    // An empty string means that no tooltip is expected; it is checked like the others, so adding
    // a tooltip to such a control needs a change here.
    const char* tooltip;
};

// Exact pixels and full wording, so a deliberate change of layout or text has to be made here too.
// The rows from "style" to "smooth-changes" are visible on the Playing page alone, so the test
// relies on a new editor opening on that page.
const ControlCase controlCases[]{
    {"nylon", "NYLON", {380, 33, 138, 43}, ""},
    {"steel", "STEEL ACOUSTIC", {526, 33, 178, 43}, ""},
    {"strum-down",
     "Strum down",
     {24, 427, 141, 40},
     "Choose down strum for MIDI Chord keys and audition the chord. Low E to high E. MIDI C1 (24) always triggers a "
     "down strum."},
    {"strum-up",
     "Strum up",
     {174, 427, 130, 40},
     "Choose up strum for MIDI Chord keys and audition the chord. High E to low E. Up arrow / MIDI D1 (26)."},
    {"pick-chord",
     "Pick chord",
     {313, 427, 130, 40},
     "Choose picking for MIDI Chord keys and audition the selected pattern. Pattern, rate, tempo and pick strength "
     "apply to MIDI too. Auto pick repeats while a chord key is held (or Let ring / pedal holds it). MIDI E1 (28)."},
    {"stop", "Stop", {452, 427, 82, 40}, "Stop notes, queued picks, delay and reverb. Escape / MIDI F1 (29)."},
    {"auto-pick", "Auto pick", {549, 428, 112, 38}, ""},
    {"Picking pattern", nullptr, {661, 431, 150, 33}, ""},
    {"Picking rate", nullptr, {820, 431, 112, 33}, ""},
    {"midi-input",
     "All",
     {1240, 431, 56, 33},
     "MIDI input: All channels play as the MIDI mode says. String channels suit guitar controllers and MIDI pickups "
     "(one channel per string); MPE controllers bend, press and brighten each note on its own channel. Kept with the "
     "project, not in sound presets."},
    {"midi-mode",
     nullptr,
     {1118, 431, 116, 33},
     "Notes: direct MIDI pitches. Chord keys: keys select the root and octave for the current quality. C3-B3 uses the "
     "lower selected voicing; octaves above move higher within the physical fretboard. Channel and poly aftertouch add "
     "vibrato. C1/D1/E1/F1 remain performance keys. C4 = MIDI 60."},
    {"performance-playing", "Playing", {448, 530, 167, 30}, ""},
    {"performance-tuning", "Tuning", {624, 530, 167, 30}, ""},
    {"style",
     nullptr,
     {578, 568, 209, 31},
     "Nylon has one finger layer and two pick layers. Auto switches by velocity; Finger and Pick keep the playing "
     "technique consistent. Steel uses three picked dynamic layers."},
    {"velocity", nullptr, {445, 621, 104, 69}, ""},
    {"strum", nullptr, {562, 621, 104, 69}, ""},
    {"human", nullptr, {679, 621, 104, 69}, ""},
    {"palm", nullptr, {445, 713, 104, 69}, ""},
    {"release", nullptr, {562, 713, 104, 69}, ""},
    {"tempo", nullptr, {679, 713, 104, 69}, ""},
    {"Let ring",
     "Let ring",
     {446, 787, 155, 26},
     "Let MIDI notes decay naturally after key release. Re-plucking the same string still damps its previous note. "
     "CC64 sustain is supported."},
    {"smooth-changes",
     "Smooth changes",
     {610, 787, 190, 26},
     "MIDI Chord keys: keep common notes on the same strings across different chords, damp changed frets, and keep "
     "Auto pick on its existing rhythmic grid. Repeating the same chord still rearticulates it. Short key-release gaps "
     "up to 40 ms can connect common notes. Off: retrigger every chord."},
    {"Locate samples", "Locate samples", {1146, 819, 150, 25}, ""},
};

TEST_F (UiInstrumentView, EveryControlIsInPlaceWithItsTextAndTooltip)
{
    for (const auto& c : controlCases)
    {
        // The lookup and the checks below are shared by all rows; the trace adds the key to a
        // failure so the row can be told.
        SCOPED_TRACE (c.key);
        auto& component = control (c.key);
        EXPECT_TRUE (component.isVisible());
        EXPECT_EQ (component.getBounds(), c.bounds);
        EXPECT_EQ (tooltipOf (component), juce::String (c.tooltip));
        // Text and the pointing-hand cursor are required of buttons, toggles included; dials and
        // combo boxes skip this block.
        if (auto* b = dynamic_cast<juce::Button*> (&component))
        {
            EXPECT_EQ (b->getButtonText(), juce::String (c.text));
            EXPECT_EQ (b->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
        }
    }
}

TEST_F (UiInstrumentView, CombosListTheirChoices)
{
    // Joins the item texts with "|" so that one comparison covers their number, order and wording.
    const auto items = [] (juce::ComboBox& box)
    {
        juce::StringArray texts;
        for (int i = 0; i < box.getNumItems(); ++i)
        {
            // IDs have to be the index plus one: JUCE keeps ID 0 for "nothing selected", and the
            // binding test below turns a parameter value into an ID by adding one.
            EXPECT_EQ (box.getItemId (i), i + 1);
            texts.add (box.getItemText (i));
        }
        return texts.joinIntoString ("|");
    };
    EXPECT_EQ (items (combo ("midi-mode")), "Notes|Chord keys");
    EXPECT_EQ (items (combo ("style")), "Auto dynamics|Finger|Pick");
    EXPECT_EQ (items (combo ("Picking pattern")), "Ascending|Descending|Up and down|Random");
    EXPECT_EQ (items (combo ("Picking rate")), "1/4|1/8|1/16|1/8 triplet");
    EXPECT_EQ (combo ("Picking rate").getText(), "1/8"); // the parameter's default, index 1
}

//==============================================================================
// Moving a control is one complete host gesture on its parameter; a host change moves the control.
struct BindingCase
{
    // Becomes the end of the test's name, where GoogleTest accepts letters, digits and
    // underscores; that is why it is separate from a key such as "midi-mode".
    const char* name;
    const char* key;
    const char* parameterId;
    // Has to differ from the parameter's starting value: a JUCE control set to what it already
    // shows sends no notification, and no change would be logged.
    float userValue; // combo: item index; toggle: state; dial: value
    // Differs from userValue in each row; otherwise a control that ignored the host would still
    // show the right value and pass.
    float hostValue;
};

// Adds only the parameter interface, because the fixture already derives from GoogleTest's Test
// class; TestWithParam would bring in a second one.
class UiInstrumentViewBinding : public UiInstrumentView, public ::testing::WithParamInterface<BindingCase>
{
};

// Runs both directions in turn: the control is moved and the parameter and gesture log are read,
// then the parameter is set and the control is read.
TEST_P (UiInstrumentViewBinding, ControlAndParameterFollowEachOther)
{
    const auto& c = GetParam();
    auto& component = control (c.key);
    auto& param = ranged (c.parameterId);
    // Created before the control moves, so that the log includes the start of the gesture.
    HostGestureLog log (processor);

    // Tells the control's kind by cast and moves it with a synchronous notification, so its
    // listeners have run before the checks. For a combo box the value is an index: "pattern" with
    // 3 selects ID 4, "Random".
    if (auto* box = dynamic_cast<juce::ComboBox*> (&component))
        box->setSelectedId ((int)c.userValue + 1, juce::sendNotificationSync);
    else if (auto* toggle = dynamic_cast<juce::ToggleButton*> (&component))
        toggle->setToggleState (c.userValue > 0.5f, juce::sendNotificationSync);
    else if (auto* slider = dynamic_cast<juce::Slider*> (&component))
    {
        // Sends the drag start here and the drag end when the block closes, as a real drag would.
        // The value has to be set inside this scope for the change to fall between the gesture's
        // begin and end.
        const juce::Slider::ScopedDragNotification drag (*slider);
        slider->setValue (c.userValue, juce::sendNotificationSync);
    }
    else
    {
        // FAIL also returns from the test, so a control of an unknown kind does not go on to the
        // parameter checks.
        FAIL() << "unexpected control kind";
    }

    EXPECT_NEAR (parameter (c.parameterId), c.userValue, 1.0e-3f);
    const auto kinds = log.kindsFor (param.getParameterIndex());
    // Must be an ASSERT, since the next lines read the first, second and last entries. More than
    // three are accepted: a control may report several changes, as long as the begin comes first
    // and the end last.
    ASSERT_GE (kinds.size(), 3u);
    EXPECT_EQ (kinds.front(), HostGestureLog::begin);
    EXPECT_EQ (kinds[1], HostGestureLog::change);
    EXPECT_EQ (kinds.back(), HostGestureLog::end);

    // No tick comes between this call and the checks below, so the control has to follow the
    // parameter by itself, not through the poll.
    processor.setParameterFromUi (c.parameterId, c.hostValue);
    if (auto* box = dynamic_cast<juce::ComboBox*> (&component))
    {
        // The same shift by one as above: "division" at 3 has to select ID 4, "1/8 triplet".
        EXPECT_EQ (box->getSelectedId(), static_cast<int> (c.hostValue) + 1);
    }
    else if (auto* toggle = dynamic_cast<juce::ToggleButton*> (&component))
    {
        EXPECT_EQ (toggle->getToggleState(), c.hostValue > 0.5f);
    }
    else if (auto* slider = dynamic_cast<juce::Slider*> (&component))
    {
        EXPECT_NEAR (slider->getValue(), c.hostValue, 1.0e-3);
    }
}

// Each row runs as a test with a fixture of its own, so the values one row leaves behind do not
// reach the next.
INSTANTIATE_TEST_SUITE_P (Controls, UiInstrumentViewBinding,
                          ::testing::Values (BindingCase{"midiMode", "midi-mode", "midiMode", 1.0f, 0.0f},
                                             BindingCase{"style", "style", "style", 2.0f, 1.0f},
                                             BindingCase{"pattern", "Picking pattern", "pattern", 3.0f, 2.0f},
                                             BindingCase{"division", "Picking rate", "division", 2.0f, 3.0f},
                                             BindingCase{"arp", "auto-pick", "arp", 1.0f, 0.0f},
                                             BindingCase{"ring", "Let ring", "ring", 1.0f, 0.0f},
                                             BindingCase{"legato", "smooth-changes", "legato", 0.0f, 1.0f},
                                             BindingCase{"velocity", "velocity", "velocity", 64.0f, 120.0f},
                                             BindingCase{"strum", "strum", "strum", 120.0f, 10.0f},
                                             BindingCase{"human", "human", "human", 55.0f, 5.0f},
                                             BindingCase{"palm", "palm", "palm", 40.0f, 90.0f},
                                             BindingCase{"release", "release", "release", 600.0f, 25.0f},
                                             BindingCase{"tempo", "tempo", "tempo", 140.0f, 60.0f}),
                          [] (const auto& row) { return std::string (row.param.name); });

//==============================================================================
TEST_F (UiInstrumentView, DialsShowTheirUnitsAndReadTypedNumbers)
{
    struct Case
    {
        const char* id;
        double value;
        const char* text;
    };
    // Fractional values show that the text is rounded to whole numbers: 99.6 reads "100", 180.4
    // reads "180 ms" and 30.4 reads "30 %". Velocity is the one dial here without a unit.
    for (const auto c : {Case{"velocity", 99.6, "100"}, Case{"strum", 70.0, "70 ms"}, Case{"release", 180.4, "180 ms"},
                         Case{"tempo", 100.0, "100 bpm"}, Case{"human", 30.4, "30 %"}, Case{"palm", 0.0, "0 %"}})
    {
        SCOPED_TRACE (c.id);
        auto& slider = dial (c.id);
        EXPECT_EQ (slider.getTextFromValue (c.value), c.text);
        // getDoubleValue() reads the leading number and stops at the unit, so "70 ms" has to give
        // 70. Text typed with or without its unit is therefore understood alike.
        EXPECT_DOUBLE_EQ (slider.getValueFromText (c.text), juce::String (c.text).getDoubleValue());
    }

    auto& strum = dial ("strum");
    EXPECT_EQ (strum.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (strum.getTitle(), "Strum time");
    // Radians clockwise from the top: 219.6 degrees, at the lower left. The end is 500.4 degrees,
    // one full turn past 140.4 at the lower right, since it has to be larger than the start. The
    // sweep is 280.8 degrees, with the gap centred at the bottom.
    EXPECT_FLOAT_EQ (strum.getRotaryParameters().startAngleRadians, 3.8327432f);
    EXPECT_FLOAT_EQ (strum.getRotaryParameters().endAngleRadians, 8.733627f);
    EXPECT_TRUE (strum.getRotaryParameters().stopAtEnd);
    EXPECT_EQ (strum.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_TRUE (strum.isTextBoxEditable());
    EXPECT_EQ (strum.getTextBoxWidth(), 100);
    EXPECT_TRUE (strum.isDoubleClickReturnEnabled());
    EXPECT_DOUBLE_EQ (strum.getDoubleClickReturnValue(), 70.0);

    // Each dial has its caption above it.
    bool found = false;
    // The label is found by its text. The flag makes the test fail if no label matches; without it
    // the loop would pass having checked nothing.
    for (auto* child : view().getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == "Palm damping")
        {
            found = true;
            // Centred on x = 497 like the palm dial (442 + 55 and 445 + 52). Its lower edge at 716
            // reaches 3 pixels into the dial, which starts at 713, so the caption has to let
            // clicks through.
            EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (442, 697, 110, 19));
            bool clicks = true, childClicks = true;
            label->getInterceptsMouseClicks (clicks, childClicks);
            EXPECT_FALSE (clicks);
        }
    EXPECT_TRUE (found);
}

//==============================================================================
struct AuditionCase
{
    const char* button;
    // Starting values, chosen so that whatever the button should set has to change. Stroke 0 is
    // down, 1 is up and 2 is pick; arp 1 means Auto pick is on.
    float strokeBefore, arpBefore;
    // Both strum buttons and Stop turn Auto pick off, while "Pick chord" leaves it on. Stop keeps
    // the stroke, here 1.
    float strokeAfter, arpAfter;
    int kind;
};

TEST_F (UiInstrumentView, AuditionButtonsChooseTheStrokeAndSendOneEvent)
{
    for (const auto c :
         {AuditionCase{"strum-down", 2, 1, 0, 0, UiEvent::strumDown},
          AuditionCase{"strum-up", 0, 1, 1, 0, UiEvent::strumUp},
          AuditionCase{"pick-chord", 0, 1, 2, 1, UiEvent::pickChord}, AuditionCase{"stop", 1, 1, 1, 0, UiEvent::stop}})
    {
        SCOPED_TRACE (c.button);
        processor.setParameterFromUi ("stroke", c.strokeBefore);
        processor.setParameterFromUi ("arp", c.arpBefore);
        // Cleared after the parameters are set, so the count below covers the click alone.
        sent.clear();
        click (button (c.button));
        EXPECT_FLOAT_EQ (parameter ("stroke"), c.strokeAfter);
        EXPECT_FLOAT_EQ (parameter ("arp"), c.arpAfter);
        // Guards the indexing below, and also catches a button that sends its event twice.
        ASSERT_EQ (sent.size(), 1u);
        EXPECT_EQ (sent[0].kind, c.kind);
        // These events concern the whole chord, so string and fret stay at 0.
        EXPECT_EQ (sent[0].string, 0);
        EXPECT_EQ (sent[0].fret, 0);
        EXPECT_FLOAT_EQ (sent[0].velocity, 0.8f);
    }
}

// The lit stroke button follows the parameters; with Auto pick on, "Pick chord" is lit whatever the stroke says.
TEST_F (UiInstrumentView, StrokeButtonsLightTheCurrentStroke)
{
    // Names the lit buttons in one string: two lit at once would give "downup" and none would give
    // an empty string, so each comparison also proves that exactly one is lit.
    const auto lit = [this]
    {
        // The buttons take their lit state from the poll, so without this the string would
        // describe the state before the last change.
        tick();
        return juce::String (button ("strum-down").getToggleState() ? "down" : "") +
               (button ("strum-up").getToggleState() ? "up" : "") +
               (button ("pick-chord").getToggleState() ? "pick" : "");
    };
    EXPECT_EQ (lit(), "down");
    processor.setParameterFromUi ("stroke", 1.0f);
    EXPECT_EQ (lit(), "up");

    button ("auto-pick").setToggleState (true, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (parameter ("arp"), 1.0f);
    EXPECT_FLOAT_EQ (parameter ("stroke"), 2.0f); // turning Auto pick on selects picking
    // Puts the stroke back to down while Auto pick stays on, so the two parameters disagree and
    // the lit button shows which one wins.
    processor.setParameterFromUi ("stroke", 0.0f);
    EXPECT_EQ (lit(), "pick");

    button ("auto-pick").setToggleState (false, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (parameter ("stroke"), 0.0f); // turning it off leaves the stroke alone
    EXPECT_EQ (lit(), "down");

    // Automation of the switch is not a click: it moves the toggle and leaves the stroke alone.
    processor.setParameterFromUi ("arp", 1.0f);
    // Read before the next tick: the toggle follows its parameter directly, unlike the lit stroke
    // buttons.
    EXPECT_TRUE (button ("auto-pick").getToggleState());
    EXPECT_FLOAT_EQ (parameter ("stroke"), 0.0f);
    EXPECT_EQ (lit(), "pick");
}

TEST_F (UiInstrumentView, GuitarButtonsChooseTheGuitar)
{
    // Index 2 is "Pick". Set before the switch to steel so the later check can tell that the
    // disabled box kept its value.
    processor.setParameterFromUi ("style", 2.0f);
    click (button ("steel"));
    EXPECT_FLOAT_EQ (parameter ("mode"), 1.0f);
    // The click sets the parameter; the lit guitar button and the enabled state of the style box
    // are read after a poll.
    tick();
    EXPECT_TRUE (button ("steel").getToggleState());
    EXPECT_FALSE (button ("nylon").getToggleState());
    // The nylon playing style does not apply to steel: greyed out, still showing its value.
    EXPECT_FALSE (combo ("style").isEnabled());
    EXPECT_EQ (combo ("style").getText(), "Pick");

    click (button ("nylon"));
    EXPECT_FLOAT_EQ (parameter ("mode"), 0.0f);
    tick();
    EXPECT_TRUE (button ("nylon").getToggleState());
    EXPECT_FALSE (button ("steel").getToggleState());
    EXPECT_TRUE (combo ("style").isEnabled());
}

//==============================================================================
struct KeyCase
{
    const char* name;
    juce::KeyPress key;
    float strokeBefore;
    bool handled;
    // In the rows below 1 is a down strum, 2 an up strum, 3 a pick and 4 a stop.
    int kind; // -1: no event
    float strokeAfter;
};

// Space plays the current stroke and leaves it as it is, so it appears once for each stroke. The
// up arrow selects the up stroke as well, moving it from 2 to 1, while Escape keeps the stroke at
// 2.
TEST_F (UiInstrumentView, PerformanceKeys)
{
    for (const auto& c : {KeyCase{"space strums down", juce::KeyPress (juce::KeyPress::spaceKey), 0, true, 1, 0},
                          KeyCase{"space strums up", juce::KeyPress (juce::KeyPress::spaceKey), 1, true, 2, 1},
                          KeyCase{"space picks", juce::KeyPress (juce::KeyPress::spaceKey), 2, true, 3, 2},
                          KeyCase{"up arrow", juce::KeyPress (juce::KeyPress::upKey), 2, true, 2, 1},
                          KeyCase{"escape stops", juce::KeyPress (juce::KeyPress::escapeKey), 2, true, 4, 2},
                          KeyCase{"other keys pass", juce::KeyPress ('a', {}, 'a'), 0, false, -1, 0}})
    {
        SCOPED_TRACE (c.name);
        processor.setParameterFromUi ("stroke", c.strokeBefore);
        // Switched on again for each row, because an earlier row may have turned it off and the
        // last check needs to see it go from 1 to 0.
        processor.setParameterFromUi ("arp", 1.0f);
        sent.clear();
        EXPECT_EQ (view().keyPressed (c.key), c.handled);
        EXPECT_FLOAT_EQ (parameter ("stroke"), c.strokeAfter);
        if (c.kind < 0)
        {
            EXPECT_TRUE (sent.empty());
            // A key that is passed on has no event to inspect, and reading sent[0] would be out of
            // bounds.
            continue;
        }
        ASSERT_EQ (sent.size(), 1u);
        EXPECT_EQ (sent[0].kind, c.kind);
        if (c.key == juce::KeyPress::upKey || c.key == juce::KeyPress::escapeKey)
        {
            EXPECT_FLOAT_EQ (parameter ("arp"), 0.0f); // both end automatic picking
        }
    }
}

// While the about panel covers the window, the playing keys do nothing (they are still consumed) and Tab is left
// to move the focus.
TEST_F (UiInstrumentView, AboutPanelSwallowsThePlayingKeysButNotTab)
{
    // Picking with Auto pick on is a state the up arrow would visibly change, to stroke 1 and arp
    // 0, so finding both untouched proves that the key did nothing.
    processor.setParameterFromUi ("stroke", 2.0f);
    processor.setParameterFromUi ("arp", 1.0f);
    view().getAbout().open();
    ASSERT_TRUE (view().getAbout().isVisible());
    sent.clear();

    for (const auto& key : {juce::KeyPress (juce::KeyPress::spaceKey), juce::KeyPress (juce::KeyPress::upKey),
                            juce::KeyPress ('1', {}, '1')})
        EXPECT_TRUE (view().keyPressed (key)) << key.getTextDescription();
    // Returning false leaves Tab unconsumed, so JUCE can go on to move the focus with it.
    EXPECT_FALSE (view().keyPressed (juce::KeyPress (juce::KeyPress::tabKey)));

    EXPECT_TRUE (sent.empty());
    EXPECT_FLOAT_EQ (parameter ("stroke"), 2.0f);
    EXPECT_FLOAT_EQ (parameter ("arp"), 1.0f);
    EXPECT_TRUE (view().getAbout().isVisible());
    view().getAbout().close();
}

// "1" to "6" pluck the chord's string (low E first) at its fret, only when the string sounds in the chord.
TEST_F (UiInstrumentView, NumberKeysPluckChordStrings)
{
    // Serves as the expected answer for all six keys, so the test does not depend on which chord a
    // new processor starts with.
    const auto shape = processor.currentChordShape();
    for (int s = 0; s < 6; ++s)
    {
        SCOPED_TRACE (s);
        sent.clear();
        // Index 0 becomes the key "1" and index 5 the key "6", matching the order of the shape's
        // frets.
        const auto character = static_cast<juce::juce_wchar> ('1' + s);
        EXPECT_TRUE (view().keyPressed (juce::KeyPress (character, {}, character)));
        // A negative fret marks a string that the chord leaves silent. Its key is still consumed
        // but sends nothing.
        if (shape.frets[s] < 0)
        {
            EXPECT_TRUE (sent.empty());
            continue;
        }
        ASSERT_EQ (sent.size(), 1u);
        EXPECT_EQ (sent[0].kind, UiEvent::playString);
        EXPECT_EQ (sent[0].string, s);
        EXPECT_EQ (sent[0].fret, shape.frets[s]);
        // About 0.787, slightly softer than the 0.8 sent by the audition buttons.
        EXPECT_FLOAT_EQ (sent[0].velocity, 100.0f / 127.0f);
    }

    // With the low E first, B is the fifth string, so its key is "5" and its index 4.
    processor.setParameterFromUi ("stringB", 0.0f);
    sent.clear();
    EXPECT_TRUE (view().keyPressed (juce::KeyPress ('5', {}, '5'))); // consumed, but the string is out of the chord
    EXPECT_TRUE (sent.empty());
}

//==============================================================================
TEST_F (UiInstrumentView, MidiInputMenuChoosesHowChannelsAreRead)
{
    // Each step picks a menu item by its text from the menu built for the setting at that moment; the button then
    // shows the new setting after the polling tick.
    struct Step
    {
        const char* item;
        const char* shown;   // the button's text
        const char* setting; // the setting's own description
    };
    // The order matters, as each step starts from the setting the last one left. The
    // second-to-last step returns to strings and finds channel 11 still chosen; the last returns
    // to MPE and finds the upper zone with 4 members. Eleven plus six strings gives channels
    // 11-16, and 4 members below master channel 16 are channels 12-15.
    const Step steps[]{
        {"String channels: one channel per string", "Strings", "String channels 1-6, low E first"},
        {"High E on the first channel", "Strings", "String channels 1-6, high E first"},
        {"11 (channels 11-16)", "Strings", "String channels 11-16, high E first"},
        {"All channels play as the MIDI mode says", "All", "All channels play as the MIDI mode says"},
        {"Upper zone: master channel 16", "MPE", "MPE upper zone (master channel 16), 15 member channels"},
        {"4 (channels 12-15)", "MPE", "MPE upper zone (master channel 16), 4 member channels"},
        {"Low E on the first channel", "Strings", "String channels 11-16, low E first"},
        {"MPE: one channel per note", "MPE", "MPE upper zone (master channel 16), 4 member channels"},
    };
    auto& shown = button ("midi-input");
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.item);
        // Zero stands for "not found", which the ASSERT below relies on; it is also what a
        // dismissed JUCE menu returns.
        int id = 0;
        const auto menu = MidiInputButton::menuFor (processor.getMidiInput());
        // The second argument makes the iterator enter submenus, so an item is found at whatever
        // depth it sits.
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().text == step.item)
                id = it.getItem().itemID;
        ASSERT_NE (id, 0) << "no such item";
        // The menu is not opened: the item's ID is turned into a new setting from the current one,
        // just as a choice would be.
        processor.setMidiInput (MidiInputButton::chosen (processor.getMidiInput(), id));
        tick();
        EXPECT_EQ (shown.getButtonText(), juce::String (step.shown));
        EXPECT_EQ (processor.getMidiInput().describe(), juce::String (step.setting));
        EXPECT_TRUE (tooltipOf (shown).contains (step.setting));
    }
    // A dismissed menu changes nothing.
    const auto before = processor.getMidiInput().pack();
    EXPECT_EQ (MidiInputButton::chosen (processor.getMidiInput(), 0).pack(), before);
}

TEST_F (UiInstrumentView, PerformanceTabsSwitchPagesAndRememberThem)
{
    // The click has to change the processor's page, the lit tab and the visible controls by
    // itself; no tick follows before the checks.
    click (button ("performance-tuning"));
    EXPECT_EQ (processor.getPerformancePage(), 1);
    EXPECT_TRUE (button ("performance-tuning").getToggleState());
    EXPECT_FALSE (button ("performance-playing").getToggleState());
    for (const auto* key : {"style", "velocity", "tempo", "Let ring", "smooth-changes"})
        EXPECT_FALSE (control (key).isVisible()) << key;

    // A restored state moves the page at the next tick.
    processor.setPerformancePage (0);
    // Setting the page on the processor does not tell the view, which catches up when it polls.
    // This is what makes a restored project show its saved page.
    tick();
    EXPECT_EQ (view().getPerformancePage(), 0);
    EXPECT_TRUE (button ("performance-playing").getToggleState());
    for (const auto* key : {"style", "velocity", "tempo", "Let ring", "smooth-changes"})
        EXPECT_TRUE (control (key).isVisible()) << key;
}

TEST_F (UiInstrumentView, PollingShowsTempoLibraryAndChord)
{
    tick();
    // Reads the labels anew at each call, so it can be used before and after a tick. It looks at
    // the view's direct children only.
    const auto labelTexts = [this]
    {
        juce::StringArray texts;
        for (auto* child : view().getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                texts.add (label->getText());
        return texts;
    };

    // Without a host tempo the Tempo dial is the only place the tempo shows.
    for (const auto& text : labelTexts())
        EXPECT_FALSE (text.contains ("bpm")) << text;
    // Built from the processor's own status and shape count, so the test holds whatever samples
    // and chords are present.
    const auto status = processor.getSampleLibraryStatus() + "  /  " +
                        juce::String (processor.getChordLibrary().getTotalShapeCount()) + " chord shapes";
    EXPECT_TRUE (labelTexts().contains (status)) << status;
    EXPECT_TRUE (button ("Locate samples").isEnabled());
    EXPECT_TRUE (labelTexts().contains (processor.currentChordName()));

    // The tempo the audio thread last played at, and the chord of the chosen root.
    processor.setParameterFromUi ("tempo", 120.0f);
    // Root 2 is D, counted in semitones from C; the last check of this test relies on it.
    processor.setParameterFromUi ("root", 2.0f);
    // The displayed tempo comes from the last rendered block, so a block has to run before the
    // poll. The 120 set on the dial must still not appear in a label.
    renderBlock();
    tick();
    for (const auto& text : labelTexts())
        EXPECT_FALSE (text.contains ("bpm")) << text;

    // A host that plays at its own tempo: that tempo is in force and shown beside the picking rate.
    struct HostClock : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (132.0);
            info.setIsPlaying (true);
            return info;
        }
    } clock;
    processor.setPlayHead (&clock);
    renderBlock();
    // The clock is a local object, so the processor must not keep a pointer to it. The tick that
    // follows still shows 132.0, because the rendered block has already recorded the tempo.
    processor.setPlayHead (nullptr);
    tick();
    EXPECT_TRUE (labelTexts().contains ("Host tempo 132.0 bpm"));
    EXPECT_TRUE (labelTexts().contains (processor.currentChordName()));
    EXPECT_TRUE (processor.currentChordName().startsWith ("D"));
}

//==============================================================================
TEST (UiInstrumentViewMeter, ReadsLevelsAndVoices)
{
    struct Case
    {
        float level;
        const char* text;
        int lit;
    };
    // Decibels are 20 times log10 of the level, so 0.5 gives -6.0 and 2.0 gives 6.0. A level of
    // 1.0e-6 would be -120 dB and reads as "-inf", while 0.001 still shows -60.0 but lights
    // nothing. Above full scale the text keeps rising and the lit count stays at 23.
    for (const auto c : {Case{0.0f, "-inf dBFS", 0}, Case{1.0e-6f, "-inf dBFS", 0}, Case{1.0f, "0.0 dBFS", 23},
                         Case{0.5f, "-6.0 dBFS", 20}, Case{0.001f, "-60.0 dBFS", 0}, Case{0.01f, "-40.0 dBFS", 4},
                         Case{2.0f, "6.0 dBFS", 23}})
    {
        SCOPED_TRACE (c.level);
        const auto db = InstrumentView::levelToDb (c.level);
        EXPECT_EQ (InstrumentView::levelText (db), c.text);
        int lit = 0;
        for (int i = 0; i < InstrumentView::meterSegments; ++i)
        {
            if (InstrumentView::meterSegmentLit (i, db))
            {
                // The count so far has to equal the index of each lit segment. If segments 0 and 2
                // were lit without 1, index 2 would meet a count of 1 and fail.
                EXPECT_EQ (i, lit) << "segments light from the bottom up";
                ++lit;
            }
        }
        EXPECT_EQ (lit, c.lit);
    }
    EXPECT_EQ (InstrumentView::voiceText (0), "0 voices");
    // One voice takes the singular; zero takes the plural like larger counts.
    EXPECT_EQ (InstrumentView::voiceText (1), "1 voice");
    EXPECT_EQ (InstrumentView::voiceText (12), "12 voices");
}

//==============================================================================
// The 24 Hz poll repaints only what changed: nothing at all while the state stands still.
TEST_F (UiInstrumentView, PollingRepaintsOnlyWhatChanged)
{
    // Areas in the view's coordinates. The string row and the meter both lie inside the header, so
    // a change to either can be told from a repaint of the whole header.
    const juce::Rectangle<int> header (0, 0, 1320, 112), strings (24, 76, 332, 30), meter (1155, 12, 148, 94),
        board (24, 158, 1272, 250), lowerHalf (0, 420, 1320, 430);
    // Lets the view catch up with the processor first; otherwise the first recorded ticks would
    // include that work.
    tick();
    // The view takes ownership through setCachedComponentImage, so this pointer is for reading
    // only and is valid until the image is replaced at the end of the test.
    auto* recorder = new RepaintRecorder();
    view().setCachedComponentImage (recorder);
    recorder->clear(); // installing it repaints once

    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_FALSE (recorder->any()) << "an unchanged state repainted " << recorder->describe();

    processor.setParameterFromUi ("mode", 1.0f);
    // Drops whatever the parameter change repainted directly, leaving only what the poll asks for.
    recorder->clear();
    tick();
    EXPECT_TRUE (recorder->touched (header));
    EXPECT_TRUE (recorder->touched (board));
    recorder->clear();
    // A second tick without a new change has to be silent, which shows that the poll remembers
    // what it last drew.
    tick();
    EXPECT_FALSE (recorder->any()) << recorder->describe();

    // The chord card shows the excluded string too; nothing else below the board changes.
    processor.setParameterFromUi ("stringA", 0.0f);
    tick();
    EXPECT_TRUE (recorder->touched (strings));
    EXPECT_TRUE (recorder->touched (board));
    EXPECT_FALSE (recorder->touched (meter));
    // Trimming 420 pixels from the left leaves out the chord card, which may repaint here, and
    // checks the rest of the lower half.
    EXPECT_FALSE (recorder->touched (lowerHalf.withTrimmedLeft (420)));

    // A sounding note lights its string in the header, rings on the board and counts in the meter.
    sendMouse (fretboard(), Mouse::down, {fretboard().geometry().noteX (3), FretboardGeometry::stringY (0)});
    // Released at the same spot, so this is a click on the string and not a drag.
    sendMouse (fretboard(), Mouse::up, {fretboard().geometry().noteX (3), FretboardGeometry::stringY (0)});
    // The audio side has to process the pluck before there is a sounding voice for the poll to
    // show.
    renderBlock();
    recorder->clear();
    tick();
    EXPECT_TRUE (recorder->touched (strings));
    EXPECT_TRUE (recorder->touched (board));
    EXPECT_TRUE (recorder->touched (meter));
    // The whole lower half this time, chord card included: a sounding note does not change the
    // chord.
    EXPECT_FALSE (recorder->touched (lowerHalf));

    // Removing the image also deletes the recorder, so it must come after the last check that uses
    // it.
    view().setCachedComponentImage (nullptr);
}
} // namespace
} // namespace corvella::uitest
