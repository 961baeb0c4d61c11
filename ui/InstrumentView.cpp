/*
 * Builds the main instrument view at fixed coordinates and keeps it in step with the processor.
 * User actions go out as parameter changes or as events through send(), and most of the display
 * comes back by polling: timerCallback() compares the processor's state with the copy in shown and
 * refreshes just what differs. refreshShapes() writes the chord part of that copy, so the two must
 * derive their values the same way. paint() draws the static artwork, string strip and meter from
 * live processor values, while child components draw themselves. Everything here works on
 * component state and belongs on the message thread.
 */
#include "ui/InstrumentView.h"

#include "params/ParameterTable.h"
#include "plugin/CorvellaProcessor.h"
#include "samples/SampleLibrary.h"
#include "ui/KeyboardAccess.h"
#include "ui/Palette.h"
#include "ui/ShownChord.h"

#include <algorithm>
#include <cmath>

namespace corvella
{
namespace
{
// Angles run clockwise from the top, so the two ends lie 0.78 pi either side of 2 pi. The sweep is
// about 281 degrees, with its gap centred at the bottom.
constexpr float dialStartAngle = juce::MathConstants<float>::pi * 1.22f;
constexpr float dialEndAngle = juce::MathConstants<float>::pi * 2.78f;
// Used for whole-chord events; single strings played from the number keys take the pick strength
// parameter instead.
constexpr float auditionVelocity = 0.8f;

constexpr const char* styleTooltip =
    "Nylon has one finger layer and two pick layers. Auto switches by velocity; Finger and Pick keep the playing "
    "technique consistent. Steel uses three picked dynamic layers.";
constexpr const char* styleOffTooltip =
    "The nylon style applies to the nylon guitar; the steel guitar plays its three picked dynamic layers.";

// Regions passed to repaint(). They must enclose whatever paint() draws there that can change, or
// stale pixels stay behind: the last string box ends at x = 321, inside the strip's right edge of
// 356.
const juce::Rectangle<int> headerArea{0, 0, 1320, 112};
const juce::Rectangle<int> stringStripArea{24, 76, 332, 30};
const juce::Rectangle<int> meterArea{1155, 12, 148, 94};
const juce::Rectangle<int> performanceCardArea{430, 486, 380, 326};

juce::Font font (float height, bool bold = false)
{
    return CorvellaLook::interfaceFont (height, bold);
}

/** The value text of a performance dial: milliseconds, decibels, BPM, plain pick strength or percent. */
juce::String dialText (const juce::String& parameterId, double v)
{
    // Ids not matched by any branch fall through to percent, so a new dial with another unit needs
    // its own case here.
    if (parameterId == params::id (params::strum) || parameterId == params::id (params::release) ||
        parameterId == params::id (params::delayTime))
        return juce::String (juce::roundToInt (v)) + " ms";
    if (parameterId == params::id (params::output) || parameterId == params::id (params::body))
        return juce::String (v, 1) + " dB";
    if (parameterId == params::id (params::tempo))
        return juce::String (juce::roundToInt (v)) + " bpm";
    if (parameterId == params::id (params::velocity))
        return juce::String (juce::roundToInt (v));
    return juce::String (juce::roundToInt (v)) + " %";
}

void setupLabel (juce::Label& label, juce::Rectangle<int> bounds, float height, bool bold = false)
{
    label.setFont (font (height, bold));
    label.setBounds (bounds);
    // Labels let clicks through to whatever lies beneath them.
    label.setInterceptsMouseClicks (false, false);
}

void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, float height, bool bold,
               juce::Colour colour)
{
    // The colour and font stay set in the graphics context afterwards, so code that draws after
    // this call has to set its own.
    g.setColour (colour);
    g.setFont (font (height, bold));
    g.drawText (text, area, juce::Justification::centredLeft, false);
}
} // namespace

InstrumentView::InstrumentView (CorvellaProcessor& p)
    : processor (p)
    , fretboard (p)
    , effectsPanel (p)
    , about (Palette::brass, "Nylon & Steel String Acoustic Guitar")
    , presetBar (
          p.getPresets(), [&p] (int sound) { p.applyFactorySound (sound); }, p.getName())
    , chordBrowser (p, *this)
    , tuningPage (p, *this)
{
    // Set before any child is added, because children take the look from their parent and slider
    // value boxes copy its colours when they are created. The destructor detaches it again.
    setLookAndFeel (&look);
    // The size has to be known before the about panel is given the view's local bounds further
    // down.
    setSize (designWidth, designHeight);
    setWantsKeyboardFocus (true);
    fretboard.setWantsKeyboardFocus (true);
    // The fretboard pushes its own events, so they bypass send(); forwarding them here lets one
    // listener hear both routes. The callback is tested at call time and can therefore be assigned
    // after construction.
    fretboard.onUiEvent = [this] (const UiEvent& event, bool queued)
    {
        if (onUiEvent)
            onUiEvent (event, queued);
    };

    // Header: about button, guitar choice.
    addButton (about.getOpenButton(), {}, {230, 39, 92, 32});
    addButton (nylonButton, "nylon", {380, 33, 138, 43});
    addButton (steelButton, "steel", {526, 33, 178, 43});
    // The click just writes the parameter, 0 for nylon and 1 for steel. The highlighted button
    // follows from the next timer tick, as it does for a change made by the host.
    nylonButton.onClick = [this] { processor.setParameterFromUi (params::id (params::mode), 0.0f); };
    steelButton.onClick = [this] { processor.setParameterFromUi (params::id (params::mode), 1.0f); };
    presetBar.setBounds (917, 7, GuitarPresetBar::barWidth, GuitarPresetBar::barHeight);
    addAndMakeVisible (presetBar);

    addAndMakeVisible (fretboard);
    fretboard.setBounds (24, 158, 1272, 250);

    // Stroke and picking row.
    addButton (strumDownButton, "strum-down", {24, 427, 141, 40});
    addButton (strumUpButton, "strum-up", {174, 427, 130, 40});
    addButton (pickChordButton, "pick-chord", {313, 427, 130, 40});
    addButton (stopButton, "stop", {452, 427, 82, 40});
    // These buttons both choose the stroke and play it; audition() decides which parameters each
    // kind touches.
    strumDownButton.onClick = [this] { audition (UiEvent::strumDown); };
    strumUpButton.onClick = [this] { audition (UiEvent::strumUp); };
    pickChordButton.onClick = [this] { audition (UiEvent::pickChord); };
    stopButton.onClick = [this] { audition (UiEvent::stop); };

    addButton (autoPickToggle, "auto-pick", {549, 428, 112, 38});

    // Ids start at 1 because 0 means no selection in a combo box. bindCombo() relies on this:
    // pattern value 2 selects id 3, "Up and down". The items have to be in place before the
    // binding sends its initial value, so the selection finds its text.
    patternBox.addItemList ({"Ascending", "Descending", "Up and down", "Random"}, 1);
    patternBox.setBounds (661, 431, 150, 33);
    divisionBox.addItemList ({"1/4", "1/8", "1/16", "1/8 triplet"}, 1);
    divisionBox.setBounds (820, 431, 112, 33);
    midiModeBox.addItemList ({"Notes", "Chord keys"}, 1);
    midiModeBox.setComponentID ("midi-mode");
    // The parameter id doubles as the component id for these boxes, as it does for the dials.
    patternBox.setComponentID (params::id (params::pattern));
    divisionBox.setComponentID (params::id (params::division));
    midiModeBox.setBounds (1118, 431, 116, 33);
    addButton (midiInputButton, "midi-input", {1240, 431, 56, 33});
    for (auto* box : {&patternBox, &divisionBox, &midiModeBox})
    {
        box->setTitle (box->getName());
        addAndMakeVisible (*box);
    }

    setupLabel (tempoLabel, {944, 435, 145, 25}, 12.0f);
    addAndMakeVisible (tempoLabel);

    // Chord card: the name of the chord the fretboard shows.
    setupLabel (chordNameLabel, {45, 716, 328, 30}, 26.0f, true);
    chordNameLabel.setColour (juce::Label::textColourId, Palette::brass);
    addAndMakeVisible (chordNameLabel);

    // Performance card, Playing page.
    addButton (playingTab, "performance-playing", {448, 530, 167, 30});
    addButton (tuningTab, "performance-tuning", {624, 530, 167, 30});
    playingTab.onClick = [this] { setPerformancePage (0); };
    tuningTab.onClick = [this] { setPerformancePage (1); };

    styleBox.addItemList ({"Auto dynamics", "Finger", "Pick"}, 1);
    styleBox.setComponentID (params::id (params::style));
    styleBox.setTitle (styleBox.getName());
    styleBox.setBounds (578, 568, 209, 31);
    addAndMakeVisible (styleBox);

    // A grid of three columns 117 units apart and two rows 92 units apart. Every dial added here
    // is hidden with the Playing page.
    addDial (params::id (params::velocity), "Pick strength", 445, 605, 104, 85);
    addDial (params::id (params::strum), "Strum time", 562, 605, 104, 85);
    addDial (params::id (params::human), "Humanize", 679, 605, 104, 85);
    addDial (params::id (params::palm), "Palm damping", 445, 697, 104, 85);
    addDial (params::id (params::release), "Note release", 562, 697, 104, 85);
    addDial (params::id (params::tempo), "Tempo", 679, 697, 104, 85);

    addButton (letRingToggle, {}, {446, 787, 155, 26});
    addButton (smoothToggle, "smooth-changes", {610, 787, 190, 26});

    effectsPanel.setTopLeftPosition (826, 486);
    addAndMakeVisible (effectsPanel);

    // Footer.
    setupLabel (libraryStatusLabel, {24, 821, 760, 22}, 12.0f);
    libraryStatusLabel.setColour (juce::Label::textColourId, Palette::muted);
    addAndMakeVisible (libraryStatusLabel);
    addButton (locateButton, {}, {1146, 819, 150, 25});
    locateButton.onClick = [this] { locateSamples(); };

    // Parameter bindings.
    for (auto [box, id] :
         {std::pair{&midiModeBox, params::id (params::midiMode)}, std::pair{&styleBox, params::id (params::style)},
          std::pair{&patternBox, params::id (params::pattern)}, std::pair{&divisionBox, params::id (params::division)}})
        comboAttachments.push_back (bindCombo (*box, id, false));
    // The ids looked up below are dereferenced directly, so they must exist in the parameter tree.
    auto& tree = processor.getParameterTree();
    autoPickAttachment = std::make_unique<juce::ParameterAttachment> (
        *tree.getParameter (params::id (params::arp)),
        [this] (float value) { autoPickToggle.setToggleState (value > 0.5f, juce::dontSendNotification); });
    // A plain ParameterAttachment reports later changes but not the current value, so the toggle
    // would start out wrong without this call.
    autoPickAttachment->sendInitialUpdate();
    // Only the user's click lands here (host changes update the toggle silently): store the switch, and turning
    // automatic picking on also selects picking.
    autoPickToggle.onClick = [this]
    {
        // The button has already flipped by the time onClick runs, so this is the new state.
        // Switching off leaves the stroke parameter as it was.
        const auto on = autoPickToggle.getToggleState();
        autoPickAttachment->setValueAsCompleteGesture (on ? 1.0f : 0.0f);
        if (on)
            processor.setParameterFromUi (params::id (params::stroke), 2.0f);
    };
    // These two switches have no side effects, so the stock button attachment handles both
    // directions and the initial state.
    letRingAttachment = std::make_unique<juce::ButtonParameterAttachment> (
        *tree.getParameter (params::id (params::ring)), letRingToggle);
    smoothAttachment = std::make_unique<juce::ButtonParameterAttachment> (
        *tree.getParameter (params::id (params::legato)), smoothToggle);

    strumDownButton.setTooltip ("Choose down strum for MIDI Chord keys and audition the chord. Low E to high E. "
                                "MIDI C1 (24) always triggers a down strum.");
    strumUpButton.setTooltip (
        "Choose up strum for MIDI Chord keys and audition the chord. High E to low E. Up arrow / MIDI D1 (26).");
    pickChordButton.setTooltip (
        "Choose picking for MIDI Chord keys and audition the selected pattern. Pattern, rate, tempo and pick "
        "strength apply to MIDI too. Auto pick repeats while a chord key is held (or Let ring / pedal holds it). "
        "MIDI E1 (28).");
    stopButton.setTooltip ("Stop notes, queued picks, delay and reverb. Escape / MIDI F1 (29).");
    midiModeBox.setTooltip (
        "Notes: direct MIDI pitches. Chord keys: keys select the root and octave for the current quality. C3-B3 "
        "uses the lower selected voicing; octaves above move higher within the physical fretboard. Channel and "
        "poly aftertouch add vibrato. C1/D1/E1/F1 remain performance keys. C4 = MIDI 60.");
    styleBox.setTooltip (styleTooltip);
    letRingToggle.setTooltip ("Let MIDI notes decay naturally after key release. Re-plucking the same string still "
                              "damps its previous note. CC64 sustain is supported.");
    smoothToggle.setTooltip (
        "MIDI Chord keys: keep common notes on the same strings across different chords, damp changed frets, and "
        "keep Auto pick on its existing rhythmic grid. Repeating the same chord still rearticulates it. Short "
        "key-release gaps up to 40 ms can connect common notes. Off: retrigger every chord.");

    // Over everything else, covering the whole view while open.
    addChildComponent (about);
    about.setBounds (getLocalBounds());

    // Runs once the children above have been added, so that it is handed the complete view.
    prepareForKeyboard (*this);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    // The page number lives in the processor, so a newly opened view returns to the page last
    // shown. The dials must exist by now, as their visibility is set here.
    setPerformancePage (processor.getPerformancePage());
    // Fills the chord part of shown before the first tick, so the timer starts from a real state.
    refreshShapes();
    // One tick lasts about 42 ms, the longest the polled parts of the display normally lag behind
    // the processor.
    startTimerHz (24);
}

InstrumentView::~InstrumentView()
{
    // No tick may arrive while members are being destroyed, and the look must be detached before
    // it goes, since components hold it by pointer.
    stopTimer();
    setLookAndFeel (nullptr);
}

void InstrumentView::addButton (juce::Button& button, const juce::String& componentId, juce::Rectangle<int> bounds)
{
    // An empty id keeps the one the button already has; the about button arrives with "open-about"
    // set.
    if (componentId.isNotEmpty())
        button.setComponentID (componentId);
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    button.setBounds (bounds);
    addAndMakeVisible (button);
}

void InstrumentView::addDial (const juce::String& parameterId, const juce::String& caption, int x, int y, int width,
                              int height)
{
    auto* parameter = processor.getParameterTree().getParameter (parameterId);
    jassert (parameter != nullptr);
    // An unknown id stops a debug build at the assertion and otherwise leaves the dial out.
    if (parameter == nullptr)
        return;

    // Allocated on the heap so the slider keeps its address while the dials vector grows; the
    // attachment and the child list both refer to it.
    auto dial = std::make_unique<Dial>();
    auto& slider = dial->slider;
    // Added first so the value box is created with the view's look (its colours are copied at creation).
    addAndMakeVisible (slider);
    addAndMakeVisible (dial->caption);
    slider.setComponentID (parameterId);
    slider.setName (caption);
    slider.setTitle (caption);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setRotaryParameters (dialStartAngle, dialEndAngle, true);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, width - 4, 20);
    // The caption takes the top 16 units. Of an 85 unit dial 69 remain for the slider, and its
    // value box uses 20 of those, leaving 49 for the knob.
    slider.setBounds (x, y + 16, width, height - 16);

    auto& label = dial->caption;
    label.setText (caption, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    setupLabel (label, {x - 3, y, width + 6, 19}, 13.0f);

    // The attachment installs its own value texts and the double-click default; ours replace the texts.
    dial->attachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, slider);
    slider.textFromValueFunction = [parameterId] (double v) { return dialText (parameterId, v); };
    // Reads the leading number and ignores the unit, so both "120" and "120 ms" give 120.
    slider.valueFromTextFunction = [] (const juce::String& text) { return text.getDoubleValue(); };
    // Replacing the text function does not redraw the value that the attachment has already
    // written.
    slider.updateText();
    dials.push_back (std::move (dial));
}

std::unique_ptr<juce::ParameterAttachment>
InstrumentView::bindCombo (juce::ComboBox& box, const juce::String& parameterId, bool resetsVoicing)
{
    // The caller has to keep the returned attachment for as long as the box can change, because
    // onChange holds a raw pointer to it. An unknown id returns null and leaves the box unbound.
    auto* parameter = processor.getParameterTree().getParameter (parameterId);
    jassert (parameter != nullptr);
    if (parameter == nullptr)
        return {};

    auto attachment = std::make_unique<juce::ParameterAttachment> (
        *parameter,
        [&box] (float value) { box.setSelectedId (static_cast<int> (value) + 1, juce::dontSendNotification); });
    attachment->sendInitialUpdate();
    box.onChange = [this, &box, target = attachment.get(), resetsVoicing]
    {
        const auto id = box.getSelectedId();
        // Id 0 means that nothing is selected, and writing it would give a parameter value of -1.
        if (id <= 0)
            return;
        // Wraps the change in a begin and end gesture, so the host can record it as a single edit.
        target->setValueAsCompleteGesture (static_cast<float> (id - 1));
        if (resetsVoicing)
        {
            // A chord chosen here replaces the one last played from MIDI on the display.
            processor.setParameterFromUi (params::id (params::voicing), 0.0f);
            processor.clearLastChordKey();
            // Comes last because it reads the chord back from the processor, after the voicing and
            // the last key have been reset.
            refreshShapes();
        }
    };
    return attachment;
}

//==============================================================================
void InstrumentView::send (const UiEvent& event)
{
    // The listener hears about the event even when the queue refused it, and queued tells it which
    // happened.
    const auto queued = processor.pushUiEvent (event);
    if (onUiEvent)
        onUiEvent (event, queued);
}

// Parameters are written before the event is sent, so the stroke is already selected when the
// chord is asked for. Strums also switch automatic picking off. Picking leaves that switch alone,
// and stop clears it but keeps the chosen stroke.
void InstrumentView::audition (int kind)
{
    switch (kind)
    {
        case UiEvent::strumDown:
            processor.setParameterFromUi (params::id (params::stroke), 0.0f);
            processor.setParameterFromUi (params::id (params::arp), 0.0f);
            break;
        case UiEvent::strumUp:
            processor.setParameterFromUi (params::id (params::stroke), 1.0f);
            processor.setParameterFromUi (params::id (params::arp), 0.0f);
            break;
        case UiEvent::pickChord: processor.setParameterFromUi (params::id (params::stroke), 2.0f); break;
        case UiEvent::stop: processor.setParameterFromUi (params::id (params::arp), 0.0f); break;
        default: break;
    }

    UiEvent event;
    event.kind = kind;
    event.string = 0;
    event.fret = 0;
    event.velocity = auditionVelocity;
    send (event);
}

// The order of the tests matters: the open about panel comes first, then the search shortcut, then
// text entry, and the playing keys last. Returning false passes the key on.
bool InstrumentView::keyPressed (const juce::KeyPress& key)
{
    if (about.isVisible())
    {
        if (key == juce::KeyPress::escapeKey)
            about.close();
        // Swallows every key but Tab while the panel is open, so nothing plays behind it and Tab
        // can still move among its controls.
        return key != juce::KeyPress::tabKey;
    }
    // Upper-casing the key code lets the shortcut match whichever case the platform reports.
    if (key.getModifiers().isCommandDown() &&
        juce::CharacterFunctions::toUpperCase (static_cast<juce::juce_wchar> (key.getKeyCode())) == 'F')
    {
        presetBar.getNavigator().openSearch();
        return true;
    }
    // With the cursor in the chord search, space and digits are text and must not trigger notes.
    if (chordBrowser.searchHasFocus())
        return false;
    // Applies just when the view itself has the focus. With a child focused, Tab falls through to
    // the final false and the normal traversal moves on.
    if (key.getKeyCode() == juce::KeyPress::tabKey && hasKeyboardFocus (false))
    {
        // From the view itself (it holds the focus while playing) Tab enters the controls at the first or last.
        const auto controls = PlayingFocusTraverser().getAllComponents (this);
        if (controls.empty())
            return false;
        (key.getModifiers().isShiftDown() ? controls.back() : controls.front())->grabKeyboardFocus();
        return true;
    }
    if (key == juce::KeyPress::spaceKey)
    {
        // Repeats the selected stroke without going through audition(), so space changes neither
        // the stroke nor the automatic picking. Values other than 1 and 2 strum down.
        const auto stroke = static_cast<int> (processor.getParameterValue (params::id (params::stroke)));
        UiEvent event;
        event.kind = stroke == 1 ? UiEvent::strumUp : (stroke == 2 ? UiEvent::pickChord : UiEvent::strumDown);
        event.velocity = auditionVelocity;
        send (event);
        return true;
    }
    if (key == juce::KeyPress::upKey)
    {
        audition (UiEvent::strumUp);
        return true;
    }
    if (key == juce::KeyPress::escapeKey)
    {
        audition (UiEvent::stop);
        return true;
    }

    const auto character = key.getTextCharacter();
    // Key '1' is string index 0 and '6' is index 5.
    if (character >= '1' && character <= '6')
    {
        const auto s = static_cast<int> (character - '1');
        const auto shape = processor.currentChordShape();
        // A negative fret marks a string the chord does not play. Such a string, or one switched
        // off, stays silent, but the key still counts as handled.
        if (shape.frets[s] >= 0 && processor.isChordStringEnabled (s))
        {
            UiEvent event;
            event.kind = UiEvent::playString;
            event.string = s;
            event.fret = shape.frets[s];
            // Scales the 0 to 127 pick strength to the event's 0 to 1 range; 96 gives about 0.76.
            event.velocity = processor.getParameterValue (params::id (params::velocity)) / 127.0f;
            send (event);
        }
        return true;
    }
    return false;
}

//==============================================================================
void InstrumentView::setPerformancePage (int page)
{
    // Values outside 0 and 1 are clamped before they are stored, so the view and the processor
    // hold the same page and the timer sees no difference.
    page = juce::jlimit (0, 1, page);
    shownPage = page;
    processor.setPerformancePage (page);
    // Set silently, because a notification could run the tab's click handler and come back here.
    playingTab.setToggleState (page == 0, juce::dontSendNotification);
    tuningTab.setToggleState (page == 1, juce::dontSendNotification);

    const auto playing = page == 0;
    styleBox.setVisible (playing);
    letRingToggle.setVisible (playing);
    smoothToggle.setVisible (playing);
    for (auto& dial : dials)
    {
        dial->slider.setVisible (playing);
        dial->caption.setVisible (playing);
    }
    tuningPage.setVisible (!playing);
    // The style caption is painted by the view and not by a child, so hiding the controls alone
    // would leave it on screen.
    repaint (performanceCardArea);
}

// Bit i is set when string i is fretted or open, its note is not negative and its switch is on.
// Frets {-1, 3, 2, 0, 1, 0} with all switches on give bits 1 to 5, which is 62.
int InstrumentView::chordStringMask (const ChordShape& shape) const noexcept
{
    int mask = 0;
    for (int i = 0; i < 6; ++i)
        if (shape.frets[i] >= 0 && shape.frets[i] + shape.tuning[i] >= 0 && processor.isChordStringEnabled (i))
            mask |= 1 << i;
    return mask;
}

void InstrumentView::refreshShapes()
{
    // A chord held in the processor overrides the root parameter; a negative pitch class means
    // there is none, and then the chord key is -1 as well.
    const auto pitchClass = processor.getCurrentChordPitchClass();
    shown.root =
        pitchClass >= 0 ? pitchClass : static_cast<int> (processor.getParameterValue (params::id (params::root)));
    shown.quality = static_cast<int> (processor.getParameterValue (params::id (params::quality)));
    // Shifted down by one, so parameter value 0 becomes -1. timerCallback() has to apply the same
    // shift, or it would see a change on every tick.
    shown.bass = static_cast<int> (processor.getParameterValue (params::id (params::bass))) - 1;
    shown.voicing = static_cast<int> (processor.getParameterValue (params::id (params::voicing)));
    shown.chordKey = pitchClass >= 0 ? processor.getCurrentChordKey() : -1;
    shown.setup = processor.readTuning();

    const auto shape = processor.currentChordShape();
    // The mask also depends on the string switches, so toggling a string counts as a chord change
    // for the timer.
    shown.chordMask = chordStringMask (shape);
    chordNameLabel.setText (processor.currentChordName(), juce::dontSendNotification);
    chordBrowser.refresh ({shown.root, shown.quality, shown.bass, shown.voicing, shown.chordKey, shown.setup});

    fretboard.repaint();
    repaint (stringStripArea);
    // Follows the browser refresh because the order is computed from the children's current
    // bounds.
    orderKeyboardFocus();
    focusRing.update(); // the string buttons may have moved under it
}

std::unique_ptr<juce::ComponentTraverser> InstrumentView::createKeyboardFocusTraverser()
{
    // keyPressed() uses the same traverser class, so entering the controls from the view and
    // tabbing between them agree on the order.
    return std::make_unique<PlayingFocusTraverser>();
}

void InstrumentView::orderKeyboardFocus()
{
    // Tab walks the header and the stroke row left to right, then each card top to bottom before the next card,
    // then the footer; inside a region the focus traverser orders by row, then left to right.
    const auto regionOf = [] (juce::Rectangle<int> b)
    {
        // The vertical tests run first; the x tests at the end are reached just for the cards
        // between y = 480 and 815. The locate button at y = 819 is therefore footer, whatever its
        // x.
        if (b.getY() < 112)
            return 1; // header
        if (b.getY() < 420)
            return 2; // fretboard
        if (b.getY() < 480)
            return 3; // stroke and picking row
        if (b.getY() >= 815)
            return 7; // footer
        if (b.getX() < 420)
            return 4;                  // chord library
        return b.getX() < 820 ? 5 : 6; // performance, studio effects
    };
    std::vector<juce::Component*> row;
    for (auto* child : getChildren())
    {
        const auto region = regionOf (child->getBounds());
        if (region == 1 || region == 3)
            row.push_back (child);
        else
            child->setExplicitFocusOrder (region * 1000);
    }
    // Single rows read by x alone (the header's buttons sit a few units above or below each other).
    std::stable_sort (row.begin(), row.end(),
                      [&regionOf] (juce::Component* a, juce::Component* b)
                      {
                          const auto ra = regionOf (a->getBounds()), rb = regionOf (b->getBounds());
                          return ra != rb ? ra < rb : a->getX() < b->getX();
                      });
    // The index runs on across both rows. That does no harm, since the region's thousands
    // dominate: the third entry gets 1003 if it is in the header and 3003 if it is in the stroke
    // row.
    for (size_t i = 0; i < row.size(); ++i)
        row[i]->setExplicitFocusOrder (regionOf (row[i]->getBounds()) * 1000 + 1 + static_cast<int> (i));
}

void InstrumentView::locateSamples()
{
    auto& library = processor.getSampleLibrary();
    // Kept in a member because the dialog is asynchronous and the chooser has to outlive this
    // call.
    folderChooser = std::make_unique<juce::FileChooser> ("Choose the Samples folder", library.getSamplesFolder(),
                                                         juce::String(), true);
    // The view can be closed while the dialog is open, so the callback checks a weak reference
    // before touching it.
    juce::WeakReference<InstrumentView> safeThis (this);
    folderChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                [safeThis] (const juce::FileChooser& chooser)
                                {
                                    const auto folder = chooser.getResult();
                                    // A cancelled dialog yields an empty file, which is not a
                                    // directory, so the current folder stays in use.
                                    if (safeThis == nullptr || !folder.isDirectory())
                                        return;
                                    safeThis->processor.getSampleLibrary().setSamplesFolder (folder, true);
                                });
}

float InstrumentView::levelToDb (float level) noexcept
{
    // Silence has no finite logarithm, so zero and negative levels return the -100 dB floor; a
    // level of 0.5 gives about -6 dB.
    return level > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (level)) : -100.0f;
}

juce::String InstrumentView::levelText (float db)
{
    // The threshold sits just above the floor of levelToDb(), so silence reads as minus infinity
    // and not as -100.0.
    return db <= -99.9f ? juce::String ("-inf dBFS") : juce::String (db, 1) + " dBFS";
}

bool InstrumentView::meterSegmentLit (int segment, float db) noexcept
{
    // Segment i lights from 2 * i - 46 dB: segment 0 at -46 dB and segment 22 at -2 dB. A level of
    // -20 dB lights segments 0 to 13.
    return static_cast<float> (2 * segment - 46) <= db;
}

juce::String InstrumentView::tempoText (double hostTempo, double internalTempo)
{
    // The text shows one decimal, so differences below half a tenth count as equal and leave the
    // label empty: 120.04 against 120 shows nothing.
    if (std::abs (hostTempo - internalTempo) < 0.05)
        return {};
    return "Host tempo " + juce::String (hostTempo, 1) + " bpm";
}

juce::String InstrumentView::voiceText (int voices)
{
    return juce::String (voices) + (voices == 1 ? " voice" : " voices");
}

void InstrumentView::timerCallback()
{
    // Skips the work while the view's window is hidden. A view without any window also counts as
    // not showing, but it is still updated.
    if (!isShowing() && getPeer() != nullptr)
        return;

    midiInputButton.refresh();

    // Automatic picking lights the pick button whatever stroke is stored.
    const auto stroke = processor.getParameterValue (params::id (params::arp)) > 0.5f
                            ? 2
                            : static_cast<int> (processor.getParameterValue (params::id (params::stroke)));
    strumDownButton.setToggleState (stroke == 0, juce::dontSendNotification);
    strumUpButton.setToggleState (stroke == 1, juce::dontSendNotification);
    pickChordButton.setToggleState (stroke == 2, juce::dontSendNotification);

    const auto mode = processor.getParameterValue (params::id (params::mode));
    const auto guitar = static_cast<int> (mode);
    // The fretboard and the header both depend on the guitar, so they are repainted together when
    // it changes.
    if (guitar != shown.guitar)
    {
        shown.guitar = guitar;
        fretboard.repaint();
        repaint (headerArea);
    }
    nylonButton.setToggleState (mode < 0.5f, juce::dontSendNotification);
    steelButton.setToggleState (mode > 0.5f, juce::dontSendNotification);
    // A greyed-out control says why in its tooltip.
    const auto nylon = mode < 0.5f;
    // The tooltip is rewritten along with the enabled state, so the two cannot disagree.
    if (styleBox.isEnabled() != nylon || styleBox.getTooltip().isEmpty())
    {
        styleBox.setEnabled (nylon);
        styleBox.setTooltip (nylon ? styleTooltip : styleOffTooltip);
    }

    // Derives the root, key and mask exactly as refreshShapes() does. A value computed differently
    // in one of the two places would trigger a full refresh on every tick.
    const auto pitchClass = processor.getCurrentChordPitchClass();
    const auto root =
        pitchClass >= 0 ? pitchClass : static_cast<int> (processor.getParameterValue (params::id (params::root)));
    const auto key = pitchClass >= 0 ? processor.getCurrentChordKey() : -1;
    const auto setup = processor.readTuning();
    const auto mask = chordStringMask (processor.currentChordShape());
    const auto sameSetup =
        setup.capo == shown.setup.capo &&
        std::equal (std::begin (setup.tuning), std::end (setup.tuning), std::begin (shown.setup.tuning));
    // Any single difference refreshes everything tied to the chord. refreshShapes() then stores
    // the new values in shown, so the next tick is quiet again.
    if (root != shown.root || key != shown.chordKey ||
        static_cast<int> (processor.getParameterValue (params::id (params::quality))) != shown.quality ||
        static_cast<int> (processor.getParameterValue (params::id (params::bass))) - 1 != shown.bass ||
        static_cast<int> (processor.getParameterValue (params::id (params::voicing))) != shown.voicing || !sameSetup ||
        mask != shown.chordMask)
    {
        refreshShapes();
        tuningPage.refreshTuningMenu();
    }

    // Picks up a page change made in the processor without a click on the tabs.
    if (processor.getPerformancePage() != shownPage)
        setPerformancePage (processor.getPerformancePage());

    libraryStatusLabel.setText (processor.getSampleLibraryStatus() + "  /  " +
                                    juce::String (processor.getChordLibrary().getTotalShapeCount()) + " chord shapes",
                                juce::dontSendNotification);

    // The tempo is shown once: the Tempo dial while picking follows it, this label only while the host's tempo
    // is the one in force.
    const auto tempo = processor.getHostTempo();
    // Both tempos are compared, because turning the dial can make the label appear or vanish while
    // the host tempo stands still.
    const auto internalTempo = static_cast<double> (processor.getParameterValue (params::id (params::tempo)));
    if (tempo != shown.tempo || internalTempo != shown.internalTempo || std::isnan (shown.tempo))
    {
        shown.tempo = tempo;
        shown.internalTempo = internalTempo;
        tempoLabel.setText (tempoText (tempo, internalTempo), juce::dontSendNotification);
    }

    const auto loading = processor.isSampleLibraryLoading();
    // Equality here means a mismatch: enabled while loading, or disabled while not. The button
    // changes just on those transitions.
    if (locateButton.isEnabled() == loading)
    {
        locateButton.setEnabled (!loading);
        locateButton.setTooltip (loading ? "The samples are loading; choose another folder once they are in."
                                         : "Choose the Samples folder with the nylon and steel recordings.");
    }

    // Gathers what the fretboard and the string strip show, so they repaint when a sounding fret
    // or a string switch changes and not on every tick.
    std::array<int, 6> frets{};
    int switches = 0;
    for (int i = 0; i < 6; ++i)
    {
        frets[static_cast<size_t> (i)] = processor.getDisplayFret (i);
        if (processor.isChordStringEnabled (i))
            switches |= 1 << i;
    }
    if (frets != shown.frets || switches != shown.stringSwitches)
    {
        shown.frets = frets;
        shown.stringSwitches = switches;
        fretboard.repaint();
        repaint (stringStripArea);
    }

    // Compared in tenths of a decibel, the precision of the displayed text, so smaller
    // fluctuations cause no repaint. A level of -12.34 dB is held as -123.
    const auto tenths = juce::roundToInt (levelToDb (processor.getOutputLevel()) * 10.0f);
    const auto voices = processor.getVoiceCount();
    if (tenths != shown.levelTenthsDb || voices != shown.voices)
    {
        shown.levelTenthsDb = tenths;
        shown.voices = voices;
        repaint (meterArea);
    }
}

//==============================================================================
void InstrumentView::paint (juce::Graphics& g)
{
    const auto width = static_cast<float> (getWidth());
    // Paint reads the processor directly, and shown merely decides when to repaint. Anything new
    // drawn from live state needs a matching comparison in timerCallback().
    const auto steel = processor.getParameterValue (params::id (params::mode)) > 0.5f;

    g.fillAll (Palette::ink);

    // The gradient reaches its second colour at x = 880, so the header is flat to the right of
    // that.
    g.setGradientFill (
        juce::ColourGradient (juce::Colour (0xff37312b), 0.0f, 0.0f, juce::Colour (0xff1a2026), 880.0f, 114.0f, false));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, width, 112.0f));
    g.setColour (Palette::brass.withAlpha (0.42f));
    g.fillRect (juce::Rectangle<float> (0.0f, 111.0f, width, 1.0f));

    drawText (g, "KALVO AUDIO", {26, 15, 300, 23}, 12.0f, true, Palette::brass);
    drawText (g, "CORVELLA", {24, 34, 335, 43}, 31.0f, true, Palette::cream);

    // Open strings: lit while a string sounds, showing the note it sounds.
    const auto setup = processor.readTuning();
    const auto speller = shownChordSpeller (processor);
    g.setFont (font (14.0f, true));
    for (int i = 0; i < 6; ++i)
    {
        // A negative fret means that the string is not sounding.
        const auto fret = processor.getDisplayFret (i);
        const auto sounding = fret >= 0;
        // Boxes are 45 wide at a pitch of 50, which leaves gaps of 5.
        const juce::Rectangle<float> box (static_cast<float> (26 + 50 * i), 79.0f, 45.0f, 23.0f);
        g.setColour (sounding ? Palette::brass : Palette::cream.withAlpha (0.075f));
        g.fillRoundedRectangle (box, 4.0f);

        // A silent string shows its open note with the capo added, while a sounding one adds the
        // fret alone, so display frets count from the nut. With tuning 40 and capo 2 the box shows
        // note 42 at rest and 43 at fret 3.
        const auto note = setup.tuning[i] + (sounding ? fret : setup.capo);
        if (sounding)
            g.setColour (Palette::ink);
        else if (processor.isChordStringEnabled (i))
            g.setColour (Palette::cream);
        else
            g.setColour (Palette::muted.withAlpha (0.55f));
        g.drawText (speller.nameWithOctave (note), box, juce::Justification::centred, true);
    }

    drawText (g, "GUITAR", {380, 9, 315, 19}, 12.0f, true, Palette::muted);
    drawText (g, steel ? "Steel acoustic / three dynamic layers" : "Classical nylon / finger & pick",
              {380, 80, 470, 23}, 13.0f, false, Palette::brass);

    // Master meter: 23 segments of 2 dB, the top one lit from -2 dB.
    drawText (g, "MASTER", {1160, 11, 136, 21}, 13.0f, true, Palette::muted);
    const auto db = levelToDb (processor.getOutputLevel());
    for (int i = 0; i < meterSegments; ++i)
    {
        // The colour bands follow the thresholds of meterSegmentLit(): the first covers -46 to -12
        // dB, the second -10 to -6 dB and the last -4 and -2 dB.
        auto colour = i <= 17 ? Palette::sage : (i <= 20 ? Palette::brass : juce::Colour (0xffff856f));
        if (!meterSegmentLit (i, db))
            colour = Palette::cream.withAlpha (0.12f);
        g.setColour (colour);
        g.fillRoundedRectangle (juce::Rectangle<float> (static_cast<float> (1160 + 6 * i), 39.0f, 4.0f, 12.0f), 1.0f);
    }
    drawText (g, levelText (db), {1160, 54, 136, 21}, 14.0f, false, Palette::cream);
    drawText (g, voiceText (processor.getVoiceCount()), {1160, 78, 136, 22}, 13.0f, false, Palette::muted);

    drawText (g, "THE FRETBOARD", {26, 120, 270, 23}, 12.0f, true, Palette::brass);
    drawText (g, "Click a fret  /  Drag STRUM  /  Chord keys follow the highlighted stroke", {414, 120, 880, 23}, 14.0f,
              false, Palette::muted);
    drawText (g, "MIDI", {1072, 435, 40, 25}, 12.0f, true, Palette::muted);

    // Draws a panel with its number and title; the controls on it are child components painted
    // over it afterwards.
    const auto card = [&g] (juce::Rectangle<float> area, const char* number, juce::Rectangle<int> numberArea,
                            const char* title, juce::Rectangle<int> titleArea)
    {
        g.setColour (Palette::panel);
        g.fillRoundedRectangle (area, 12.0f);
        g.setColour (juce::Colour (0xff38433b));
        g.drawRoundedRectangle (area, 12.0f, 1.0f);
        drawText (g, number, numberArea, 12.0f, true, Palette::brass);
        drawText (g, title, titleArea, 17.0f, true, Palette::cream);
    };
    card ({24.0f, 486.0f, 390.0f, 326.0f}, "01", {42, 500, 30, 24}, "CHORD LIBRARY", {76, 498, 320, 28});
    // Uses the same rectangle as performanceCardArea, so a move has to change both.
    card ({430.0f, 486.0f, 380.0f, 326.0f}, "02", {448, 500, 30, 24}, "PERFORMANCE", {482, 498, 310, 28});

    drawText (g, "ROOT", {44, 527, 90, 20}, 12.0f, true, Palette::muted);
    drawText (g, "CHORD TYPE", {141, 527, 253, 20}, 12.0f, true, Palette::muted);
    drawText (g, "BASS", {44, 593, 112, 20}, 12.0f, true, Palette::muted);
    drawText (g, "VOICING / POSITION", {166, 593, 226, 20}, 12.0f, true, Palette::muted);
    // The caption belongs to the style box, which is visible on the Playing page alone.
    if (shownPage == 0)
        drawText (g, "NYLON STYLE", {448, 568, 130, 27}, 12.0f, true, Palette::muted);
}
} // namespace corvella
