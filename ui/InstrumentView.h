#pragma once

#include "harmony/ChordLibrary.h"
#include "ui/ChordBrowser.h"
#include "ui/CorvellaLook.h"
#include "ui/EffectsPanel.h"
#include "ui/FocusRing.h"
#include "ui/Fretboard.h"
#include "ui/GuitarPresetBar.h"
#include "ui/InstrumentAbout.h"
#include "ui/KeyboardAccess.h"
#include "ui/MidiInputButton.h"
#include "ui/TuningPage.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace corvella
{
class CorvellaProcessor;

/**
    The whole interface, laid out once at 1320 x 850 design units (the editor scales it): the header with the
    brand, the open-string display, the guitar choice and the master meter; the fretboard; the stroke and picking
    row; the chord and performance cards; and the footer with the sample-library status and "Locate samples".

    Every control is bound to a processor parameter, so the view keeps no state of its own beyond what it shows.
    Audition buttons and keys reach the audio thread only through the processor's editor queue. A 24 Hz timer
    polls the processor and repaints only the parts whose shown values changed.

    Message thread only.
*/
class InstrumentView : public juce::Component, public juce::Timer
{
public:
    static constexpr int designWidth = 1320;
    static constexpr int designHeight = 850;

    explicit InstrumentView (CorvellaProcessor& processor);
    ~InstrumentView() override;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    /** Tab order of the whole interface: card by card, dial to dial. */
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;
    /** One polling tick: refreshes what changed since the last tick. */
    void timerCallback() override;

    /** Shows the Playing (0) or Tuning (1) page of the performance card and stores it in the processor. */
    void setPerformancePage (int page);
    int getPerformancePage() const noexcept { return shownPage; }
    /** Rebuilds the chord display from the processor. */
    void refreshShapes();
    /** Opens the folder chooser for the samples folder. */
    void locateSamples();

    /** The master meter's readings: a linear level in dB (limited at -100, silence is -100), its text ("-inf dBFS"
        or one decimal), whether segment 0...22 is lit (segment i lights from 2i - 46 dB) and the voice count text. */
    static float levelToDb (float level) noexcept;
    static juce::String levelText (float db);
    static bool meterSegmentLit (int segment, float db) noexcept;
    static juce::String voiceText (int voices);
    /** The tempo label: empty while the tempo in force is the Tempo dial's own (it shows it), else "Host tempo
        120.0 bpm". */
    static juce::String tempoText (double hostTempo, double internalTempo);
    static constexpr int meterSegments = 23;

    /** Binds a combo box to a choice or int parameter (item id = value + 1). With resetsVoicing, a choice made
        in the box also returns the voicing to the first shape and forgets the last chord key. */
    std::unique_ptr<juce::ParameterAttachment> bindCombo (juce::ComboBox& box, const juce::String& parameterId,
                                                          bool resetsVoicing);

    Fretboard& getFretboard() noexcept { return fretboard; }
    EffectsPanel& getEffectsPanel() noexcept { return effectsPanel; }
    kalvo::InstrumentAbout& getAbout() noexcept { return about; }
    ChordBrowser& getChordBrowser() noexcept { return chordBrowser; }
    TuningPage& getTuningPage() noexcept { return tuningPage; }
    GuitarPresetBar& getPresetBar() noexcept { return presetBar; }
    CorvellaLook& getLook() noexcept { return look; }
    FocusRing& getFocusRing() noexcept { return focusRing; }

    /** Called after each event sent to the audio thread (buttons, keys, fretboard), with whether it was queued. */
    std::function<void (const UiEvent&, bool queued)> onUiEvent;

private:
    struct Dial
    {
        juce::Slider slider;
        juce::Label caption;
        std::unique_ptr<juce::SliderParameterAttachment> attachment;
    };

    /** What the polling loop last showed; starts with values no real state has, so the first tick draws all. */
    struct Shown
    {
        int root = -1, quality = -1, bass = -2, voicing = -1, chordKey = -2;
        StringSetup setup;
        int chordMask = -1;
        int guitar = -1;
        std::array<int, 6> frets{-2, -2, -2, -2, -2, -2};
        int stringSwitches = -1;
        int voices = -1;
        int levelTenthsDb = -100000;
        double tempo = -1.0, internalTempo = -1.0;
    };

    void addDial (const juce::String& parameterId, const juce::String& caption, int x, int y, int width, int height);
    void addButton (juce::Button& button, const juce::String& componentId, juce::Rectangle<int> bounds);
    void audition (int kind);
    void send (const UiEvent& event);
    int chordStringMask (const ChordShape& shape) const noexcept;
    void orderKeyboardFocus();

    CorvellaProcessor& processor;
    CorvellaLook::DefaultLookScope defaultLook;
    CorvellaLook look;
    Fretboard fretboard;
    EffectsPanel effectsPanel;
    kalvo::InstrumentAbout about;
    GuitarPresetBar presetBar;

    juce::TextButton nylonButton{"NYLON"}, steelButton{"STEEL ACOUSTIC"};
    juce::TextButton strumDownButton{"Strum down"}, strumUpButton{"Strum up"}, pickChordButton{"Pick chord"},
        stopButton{"Stop"};
    juce::TextButton locateButton{"Locate samples"};
    juce::ToggleButton autoPickToggle{"Auto pick"}, letRingToggle{"Let ring"}, smoothToggle{"Smooth changes"};
    ChoiceBox midiModeBox{"MIDI mode"}, styleBox{"Nylon style"}, patternBox{"Picking pattern"},
        divisionBox{"Picking rate"};
    MidiInputButton midiInputButton{processor};
    juce::TextButton playingTab{"Playing"}, tuningTab{"Tuning"};
    juce::Label chordNameLabel, libraryStatusLabel, tempoLabel;
    ChordBrowser chordBrowser;
    TuningPage tuningPage;
    FocusRing focusRing{*this};

    std::vector<std::unique_ptr<Dial>> dials;
    std::vector<std::unique_ptr<juce::ParameterAttachment>> comboAttachments;
    // Auto pick binds by hand: a user click also selects picking, a host change of the switch must not.
    std::unique_ptr<juce::ParameterAttachment> autoPickAttachment;
    std::unique_ptr<juce::ButtonParameterAttachment> letRingAttachment, smoothAttachment;
    std::unique_ptr<juce::FileChooser> folderChooser;

    Shown shown;
    int shownPage = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (InstrumentView)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentView)
};
} // namespace corvella
