#pragma once

// Helpers for driving the real editor attached to a real processor, headless under Xvfb.

#include "plugin/CorvellaProcessor.h"
#include "samples/SampleLibrary.h"
#include "tests/support/WavFixtures.h"
#include "ui/CorvellaEditor.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace corvella::uitest
{
/** Depth-first search below root for a component with the given component ID. */
template<typename ComponentType = juce::Component>
ComponentType* findById (juce::Component& root, const juce::String& id)
{
    for (auto* child : root.getChildren())
    {
        if (child->getComponentID() == id)
            if (auto* typed = dynamic_cast<ComponentType*> (child))
                return typed;
        if (auto* found = findById<ComponentType> (*child, id))
            return found;
    }
    return nullptr;
}

/** Depth-first search below root for a button showing the given text. */
juce::Button* findButtonByText (juce::Component& root, const juce::String& text);

/** Delivers a plain left-button mouse event of the given kind at a position in the component's own units. */
enum class Mouse
{
    move,
    down,
    drag,
    up,
    exit
};
void sendMouse (juce::Component& component, Mouse kind, juce::Point<float> position);

/** Delivers every message already waiting on the message thread (async dialogs, lists, attachment updates). */
void deliverPendingMessages();

/** A full press and release in the middle of a button, as a user's click. */
void click (juce::Button& button);

/** What a host sees of one parameter: gestures and value changes, in order. */
class HostGestureLog : public juce::AudioProcessorListener
{
public:
    enum Kind
    {
        begin,
        change,
        end
    };
    struct Entry
    {
        Kind kind;
        int index;
        float value;
    };

    explicit HostGestureLog (juce::AudioProcessor& processor);
    ~HostGestureLog() override;

    /** The kinds logged for one parameter, e.g. {begin, change, end}. */
    std::vector<Kind> kindsFor (int parameterIndex) const;
    void clear() { entries.clear(); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

private:
    juce::AudioProcessor& processor;
    std::vector<Entry> entries;
};

/** Records every area a component (and, through it, its children) asks to repaint. */
class RepaintRecorder : public juce::CachedComponentImage
{
public:
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>& area) override;
    void releaseResources() override {}

    bool any() const noexcept { return everything || !areas.isEmpty(); }
    /** The recorded areas as text, for failure messages. */
    juce::String describe() const;
    bool touched (juce::Rectangle<int> area) const noexcept { return everything || areas.intersects (area); }
    void clear() noexcept
    {
        everything = false;
        areas.clear();
    }

private:
    bool everything = false;
    juce::RectangleList<int> areas;
};

/** A processor with a scratch presets folder, prepared as a host would, and its editor. */
class EditorTest : public ::testing::Test
{
protected:
    EditorTest();
    ~EditorTest() override;

    InstrumentView& view() { return editor->getView(); }
    /** The view's control with this component ID; throws when there is none. */
    template<typename Type = juce::Component>
    Type& get (const juce::String& id)
    {
        auto* found = findById<Type> (view(), id);
        if (found == nullptr)
            throw std::runtime_error (("no component " + id).toStdString());
        return *found;
    }

    Fretboard& fretboard() { return view().getFretboard(); }
    /** Sends every UiEvent the view queues to `sent`. */
    void recordEvents();
    /** Waits for the shared sample library to hold both guitars; a library that did not load fails the test. */
    void waitForSamples();
    /** Waits for the shared sample library, then runs the audio thread's next block. */
    void renderBlock (int numSamples = 256);
    float parameter (const char* id) { return processor.getParameterValue (id); }
    juce::RangedAudioParameter& ranged (const char* id) { return *processor.getParameterTree().getParameter (id); }

    corvella::testing::TemporaryFolder presets;
    CorvellaProcessor processor;
    std::unique_ptr<CorvellaEditor> editor;
    std::vector<UiEvent> sent;
};
} // namespace corvella::uitest
