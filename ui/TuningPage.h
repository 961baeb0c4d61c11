#pragma once

#include "ui/KeyboardAccess.h"
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

namespace corvella
{
class CorvellaProcessor;
class InstrumentView;

/**
    The Tuning page of the "PERFORMANCE" card: a menu of named tunings (factory and the user's own), "Save
    tuning...", one note menu per open string (standard note +-12 semitones) and the capo. Every value lives in a
    parameter; the page only edits them.

    The controls are children of the instrument view in its design units, hidden until the page is shown.
    Message thread only.
*/
class TuningPage
{
public:
    /** Standard open note of each string, low E first: the centre of its note menu. */
    static constexpr int centreNotes[6]{40, 45, 50, 55, 59, 64};

    TuningPage (CorvellaProcessor& processor, InstrumentView& view);
    ~TuningPage();

    /** Shows or hides every control of the page. */
    void setVisible (bool shouldBeVisible);

    /** Refills the tuning menu and selects the entry whose six notes are the current ones ("Custom tuning"
        when none is). */
    void refreshTuningMenu();
    /** Asks for a name and stores the current six notes as a user tuning (asynchronous dialog). */
    void saveTuning();

private:
    void tuningChosen();
    void storeTuning (const juce::String& name);

    CorvellaProcessor& processor;
    InstrumentView& view;

    ChoiceBox presetBox{"Tuning"}, capoBox{"Capo"};
    juce::TextButton saveButton{"Save tuning..."};
    std::array<juce::Label, 6> stringLabels;
    std::array<ChoiceBox, 6> stringBoxes;
    std::array<std::unique_ptr<juce::ParameterAttachment>, 6> stringAttachments;
    std::unique_ptr<juce::ParameterAttachment> capoAttachment;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TuningPage)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TuningPage)
};
} // namespace corvella
