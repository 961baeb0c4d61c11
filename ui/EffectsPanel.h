#pragma once

#include "effects/EffectParameterTable.h"
#include "effects/EffectPresets.h"
#include "ui/KeyboardAccess.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <vector>

namespace corvella
{
class CorvellaProcessor;

/**
    The "STUDIO EFFECTS" card: one effect of the chain at a time, chosen with seven tabs, with its on/off switch,
    its factory-preset menu, its character menu where it has one and one dial per control. The page on show is the
    processor's fxPage, so it survives closing the editor and is saved with the state. The menu turns to "Custom
    settings" as soon as a control leaves the preset chosen in it.

    Message thread only.
*/
class EffectsPanel : public juce::Component, public juce::Timer
{
public:
    static constexpr int panelWidth = 470, panelHeight = 326;

    explicit EffectsPanel (CorvellaProcessor& processor);
    ~EffectsPanel() override;

    /** Lays out and binds the controls of effect 0 (Tone) ... 6 (Output) and stores it as the fxPage. */
    void showPage (int effectIndex);
    int getShownPage() const noexcept { return page; }

    void paint (juce::Graphics&) override;
    /** 20 Hz: follows an fxPage changed elsewhere, greys the delay time while synced, spots custom settings. */
    void timerCallback() override;

    /** A control's value as the panel shows it, by display unit code (0 % ... 6 tone). */
    static juce::String unitText (int unit, double value);
    /** Typed text read back: its leading number, times 1000 with "kHz", tone codes from a frequency. */
    static double unitValue (int unit, const juce::String& text);

private:
    struct EffectDial
    {
        const EffectParamInfo* info = nullptr;
        juce::Slider slider;
        juce::Label caption;
        std::unique_ptr<juce::SliderParameterAttachment> attachment;
    };

    void presetChosen();
    juce::Slider* dialFor (const char* parameterId) noexcept;

    CorvellaProcessor& processor;
    std::array<juce::TextButton, effect_params::numEffects> tabs;
    std::vector<std::unique_ptr<EffectDial>> dials;
    ChoiceBox presetBox, characterBox;
    juce::ToggleButton enableToggle;
    std::unique_ptr<juce::ButtonParameterAttachment> enableAttachment;
    std::unique_ptr<juce::ComboBoxParameterAttachment> characterAttachment;
    int page = -1;
    effect_presets::EffectPresetTracker presetMemory;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsPanel)
};
} // namespace corvella
