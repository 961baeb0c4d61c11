/*
 * Drives an editor and its processor from test code, standing in for the mouse, the host and the
 * audio callback. Mouse input goes straight to a component's handlers, and waiting messages are
 * pumped by hand, so work posted to the message queue shows its effect after
 * deliverPendingMessages. HostGestureLog and RepaintRecorder store what they are notified of for a
 * test to query later. EditorTest ties these to one processor and editor, built and torn down in a
 * fixed order.
 */
#include "tests/ui/UiTestSupport.h"

#include "samples/SampleLibrary.h"

namespace juce
{
// JUCE's own one-message pump (the test program runs without modal loops).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace corvella::uitest
{
void deliverPendingMessages()
{
    // Passing true makes the pump return false once the queue is empty, which ends the loop. The
    // cap of 1000 keeps a handler that posts a new message each time from hanging the test.
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

juce::Button* findButtonByText (juce::Component& root, const juce::String& text)
{
    // Each child is tested before its own subtree, and root itself is not tested; the first match
    // in child order wins.
    for (auto* child : root.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
            return button;
        if (auto* found = findButtonByText (*child, text))
            return found;
    }
    return nullptr;
}

void sendMouse (juce::Component& component, Mouse kind, juce::Point<float> position)
{
    const auto now = juce::Time::getCurrentTime();
    const auto mods = kind == Mouse::down || kind == Mouse::drag
                          ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)
                          : juce::ModifierKeys();
    // The handler is called directly, without hit testing. The current position also serves as the
    // mouse-down position, so even a drag event reports a distance of zero from its start.
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                                  juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                  juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                  juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, 1,
                                  kind == Mouse::drag);
    switch (kind)
    {
        case Mouse::move: component.mouseMove (event); break;
        case Mouse::down: component.mouseDown (event); break;
        case Mouse::drag: component.mouseDrag (event); break;
        case Mouse::up: component.mouseUp (event); break;
        case Mouse::exit: component.mouseExit (event); break;
    }
}

void click (juce::Button& button)
{
    const auto centre = button.getLocalBounds().getCentre().toFloat();
    sendMouse (button, Mouse::down, centre);
    sendMouse (button, Mouse::up, centre);
}

//==============================================================================
HostGestureLog::HostGestureLog (juce::AudioProcessor& p)
    : processor (p)
{
    // The processor holds a plain pointer to this log, so it must outlive the log, whose
    // destructor unregisters it.
    processor.addListener (this);
}

HostGestureLog::~HostGestureLog()
{
    processor.removeListener (this);
}

std::vector<HostGestureLog::Kind> HostGestureLog::kindsFor (int parameterIndex) const
{
    std::vector<Kind> kinds;
    for (const auto& entry : entries)
        if (entry.index == parameterIndex)
            kinds.push_back (entry.kind);
    return kinds;
}

void HostGestureLog::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue)
{
    entries.push_back ({change, index, newValue});
}

void HostGestureLog::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    // A gesture has no value of its own, so the entry carries zero.
    entries.push_back ({begin, index, 0.0f});
}

void HostGestureLog::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    entries.push_back ({end, index, 0.0f});
}

//==============================================================================
bool RepaintRecorder::invalidateAll()
{
    everything = true;
    // Returning true lets the repaint carry on after it is recorded; false would stop it here.
    return true;
}

juce::String RepaintRecorder::describe() const
{
    juce::StringArray texts;
    if (everything)
        texts.add ("everything");
    // After invalidateAll and one 10 by 20 area at the origin, the text is "everything; 0 0 10
    // 20".
    for (const auto& area : areas)
        texts.add (area.toString());
    return texts.joinIntoString ("; ");
}

bool RepaintRecorder::invalidate (const juce::Rectangle<int>& area)
{
    areas.add (area);
    return true;
}

//==============================================================================
EditorTest::EditorTest()
    : processor (presets.get().getFullPathName())
{
    // The editor is built on a processor that already has its sample rate and block size.
    processor.prepareToPlay (48000.0, 512);
    editor = std::make_unique<CorvellaEditor> (processor);
}

EditorTest::~EditorTest()
{
    // The editor refers to the processor, so it goes before the processor's resources are
    // released.
    editor.reset();
    processor.releaseResources();
}

void EditorTest::recordEvents()
{
    // This replaces any handler the view already had, and the bool argument is dropped.
    view().onUiEvent = [this] (const UiEvent& event, bool) { sent.push_back (event); };
}

void EditorTest::waitForSamples()
{
    // Generous: on a loaded machine the library's background readers get little time. A note that does not sound
    // for want of samples says so, with the library's own account of why.
    const auto& library = processor.getSampleLibrary();
    EXPECT_TRUE (library.waitUntilLoaded (180000)) << "samples not in memory: " << library.getStatus();
}

void EditorTest::renderBlock (int numSamples)
{
    waitForSamples();
    // The MIDI buffer is empty and the rendered audio is discarded, so a test checks the block
    // through its effect on the processor and editor.
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}
} // namespace corvella::uitest
