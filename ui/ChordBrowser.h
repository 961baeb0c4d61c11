#pragma once

#include "harmony/ChordLibrary.h"
#include "ui/KeyboardAccess.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

namespace corvella
{
class CorvellaProcessor;
class InstrumentView;

/**
    The controls of the "CHORD LIBRARY" card: root, chord type and bass filter, the playable shapes they give
    (with "<" and ">" to step through them), a field for typing a chord by name, and below the chord name one
    button per sounding string that includes or excludes that string from strums, picking and MIDI chords, with a
    summary of the shape count, strings and capo.

    The controls are children of the instrument view, laid out in its design units. Everything they show is
    rebuilt by `refresh` from the parameters, the string setup and the last chord key; the card keeps no chord
    state of its own. Message thread only.
*/
class ChordBrowser : private juce::AsyncUpdater
{
public:
    /** The chord the card shows: root pitch class, quality index, bass filter (-1 any), voicing, the MIDI
        chord key being shown (-1 for the chosen root) and the string setup. */
    struct Inputs
    {
        int root = 0, quality = 0, bass = -1, voicing = 0, key = -1;
        StringSetup setup;
    };

    ChordBrowser (CorvellaProcessor& processor, InstrumentView& view);
    ~ChordBrowser() override;

    /** Rebuilds the voicing list, the string buttons and the summary line for these inputs. */
    void refresh (const Inputs& inputs);
    /** Applies the search field's chord (Return in the field): on success the chord parameters follow it and
        the card is rebuilt; on failure only the hint line changes. */
    void searchChord();
    /** Moves the voicing one shape back (-1) or on (+1), wrapping around the list. */
    void stepVoicing (int direction);

    /** True while the chord search field (or anything inside it) has the keyboard focus. */
    bool searchHasFocus() const;
    /** Mask of the strings shown as included (bit j for string j) at the last refresh. */
    int includedMask() const noexcept { return mask; }

    static constexpr const char* searchPrompt = "Find a chord: F#m7 or D/F#";
    static constexpr const char* noShapeText = "No playable shape. Try another bass or tuning.";

private:
    void handleAsyncUpdate() override;
    void addControl (juce::Component& control, const juce::String& componentId, juce::Rectangle<int> bounds);

    CorvellaProcessor& processor;
    InstrumentView& view;

    ChoiceBox rootBox{"Root"}, qualityBox{"Chord type"}, bassBox{"Bass"}, voicingBox{"Voicing"};
    juce::TextButton previousButton{"<"}, nextButton{">"};
    juce::TextEditor searchField;
    juce::Label hintLabel, statusLabel;
    std::array<juce::TextButton, 6> noteButtons;

    std::unique_ptr<juce::ParameterAttachment> rootAttachment, qualityAttachment, bassAttachment, voicingAttachment;
    std::array<std::unique_ptr<juce::ButtonParameterAttachment>, 6> noteAttachments;
    int mask = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChordBrowser)
};
} // namespace corvella
