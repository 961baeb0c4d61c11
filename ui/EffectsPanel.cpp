/*
 * Keeps one dial per parameter alive and attached throughout, while the on/off toggle, character
 * menu and preset menu are single controls bound afresh for the page on show. Tabs, the
 * constructor and the timer lead to showPage, which stores the page in the processor, lays out its
 * dials and ends with timerCallback, so that whatever depends on live values is right at once. A
 * chosen preset goes through presetMemory, and the timer asks the same object whether the controls
 * still match it.
 */
#include "ui/EffectsPanel.h"

#include "params/ParameterTable.h"
#include "plugin/CorvellaProcessor.h"
#include "presets/GuitarPresets.h"
#include "ui/CorvellaLook.h"
#include "ui/Palette.h"

#include <cmath>

namespace corvella
{
namespace
{
// JUCE measures rotary angles clockwise from twelve o'clock. The two ends lie 0.78 pi either side
// of 2 pi, so a dial at half its travel points straight up.
constexpr float dialStartAngle = juce::MathConstants<float>::pi * 1.22f;
constexpr float dialEndAngle = juce::MathConstants<float>::pi * 2.78f;
constexpr int delayPage = 4, outputPage = 6;

constexpr const char* presetTooltip =
    "Factory presets for this effect only. Other effects, guitar tuning and chord choices stay as you set them.";
constexpr const char* syncedTimeTooltip =
    "Tempo sync is on: the delay time follows the beat division in the timing menu. Choose Free time there to set it "
    "in milliseconds.";
constexpr const char* wetTooltip = "0%: dry input. 100%: processed signal only. Intermediate values blend the two "
                                   "with smoothed, latency-aligned levels.";

// The kilohertz test uses the unrounded value: 999.6 gives "1000 Hz" while 1000 gives "1.00 kHz".
// Below 10 two decimals are kept, because a value such as 0.25 would round to 0.
juce::String frequencyText (double hz)
{
    if (hz >= 1000.0)
        return juce::String (hz / 1000.0, 2) + " kHz";
    return (hz < 10.0 ? juce::String (hz, 2) : juce::String (juce::roundToInt (hz))) + " Hz";
}

int rowsOf (int effect) noexcept
{
    int rows = 0;
    for (const auto& info : effect_params::table())
        if (info.effect == effect)
            ++rows;
    return rows;
}
} // namespace

juce::String EffectsPanel::unitText (int unit, double value)
{
    switch (unit)
    {
        case 0: return juce::String (juce::roundToInt (value)) + " %";
        case 1: return juce::String (value, 1) + " dB";
        case 2: return frequencyText (value);
        case 3: return (value < 10.0 ? juce::String (value, 1) : juce::String (juce::roundToInt (value))) + " ms";
        case 4: return juce::String (value, 2) + " s";
        case 5: return juce::String (value, 1) + ":1";
        // Code 6 holds 0 to 100 and shows it as a frequency on a logarithmic scale, a factor of 16
        // above 1200 Hz: 0 gives 1.20 kHz, 50 gives 4.80 kHz and 100 gives 19.20 kHz.
        case 6: return frequencyText (1200.0 * std::pow (16.0, value / 100.0));
        default: return juce::String (value);
    }
}

double EffectsPanel::unitValue (int unit, const juce::String& text)
{
    // Text without a leading number reads as 0. The kHz factor applies under any unit code and
    // other suffixes are ignored, so "2.5 kHz" is 2500 and "2.5 s" is 2.5.
    auto value = text.trim().getDoubleValue();
    if (text.containsIgnoreCase ("khz"))
        value *= 1000.0;
    if (unit == 6)
    {
        // The inverse of code 6 in unitText: "4.8 kHz" becomes 4800, and log(4) / log(16) gives
        // 50. Clamping first keeps the logarithm defined for zero or negative input and the result
        // within 0 to 100.
        const auto hz = juce::jlimit (1200.0, 19200.0, value);
        value = 100.0 * std::log (hz / 1200.0) / std::log (16.0);
    }
    return value;
}

EffectsPanel::EffectsPanel (CorvellaProcessor& p)
    : processor (p)
{
    setComponentID ("effects");
    setSize (panelWidth, panelHeight);

    for (int i = 0; i < effect_params::numEffects; ++i)
    {
        auto& tab = tabs[static_cast<size_t> (i)];
        tab.setButtonText (effect_params::effectName (i));
        tab.setComponentID ("fx-tab-" + juce::String (i));
        tab.setBounds (16 + 63 * i, 47, 60, 30);
        tab.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        tab.onClick = [this, i] { showPage (i); };
        addAndMakeVisible (tab);
    }

    presetBox.setComponentID ("fx-preset");
    presetBox.setTooltip (presetTooltip);
    // Meant for the user's choices: showPage and timerCallback refill and reselect with
    // dontSendNotification, so they do not apply a preset.
    presetBox.onChange = [this] { presetChosen(); };
    addAndMakeVisible (presetBox);
    addAndMakeVisible (characterBox);
    enableToggle.setComponentID ("fx-enabled");
    enableToggle.setBounds (352, 13, 103, 25);
    enableToggle.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (enableToggle);

    auto& tree = processor.getParameterTree();
    for (const auto& info : effect_params::table())
    {
        auto* parameter = tree.getParameter (info.id);
        jassert (parameter != nullptr);
        if (parameter == nullptr)
            continue;

        // Held by pointer so that slider and caption keep their addresses while the vector grows;
        // the attachment and the parent component refer to them.
        auto dial = std::make_unique<EffectDial>();
        // Points into the table, so its rows must outlive the panel.
        dial->info = &info;
        const juce::String effectName (effect_params::effectName (info.effect));
        const juce::String label (info.label);
        const auto wet = label.contains ("Wet");

        auto& slider = dial->slider;
        addChildComponent (slider);
        slider.setComponentID (info.id);
        slider.setName (effectName + " " + label);
        slider.setTitle (slider.getName());
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setRotaryParameters (dialStartAngle, dialEndAngle, true);
        slider.setColour (juce::Slider::textBoxTextColourId, Palette::brass);
        slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 100, 20);

        // The attachment installs the double-click default; the texts are the panel's own.
        dial->attachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, slider);
        const auto unit = info.unit;
        // These two replace the text functions that the attachment's constructor has just set, so
        // they must come after it; updateText then rewrites the value box with them.
        slider.textFromValueFunction = [unit] (double v) { return unitText (unit, v); };
        slider.valueFromTextFunction = [unit] (const juce::String& text) { return unitValue (unit, text); };
        slider.updateText();
        slider.setTooltip (wet ? juce::String (wetTooltip)
                               : effectName + " / " + label + ". " + unitText (unit, info.minimum) + " to " +
                                     unitText (unit, info.maximum) + ". Double-click restores " +
                                     unitText (unit, info.defaultValue) + ".");
        // Kept aside because timerCallback swaps the delay time's tooltip while sync is on and
        // needs the original back.
        slider.getProperties().set ("freeTooltip", slider.getTooltip());
        // Stereo width is centred on 100 % (the recording as it is): its arc fills from there.
        if (juce::String (info.id) == params::id (params::width))
            slider.getProperties().set ("centre", 100.0);

        auto& caption = dial->caption;
        caption.setText (label, juce::dontSendNotification);
        caption.setJustificationType (juce::Justification::centred);
        caption.setFont (CorvellaLook::interfaceFont (13.0f));
        caption.setInterceptsMouseClicks (false, false);
        caption.setColour (juce::Label::textColourId, wet ? Palette::brass : Palette::cream);
        addChildComponent (caption);

        dials.push_back (std::move (dial));
    }

    showPage (processor.getFxPage());
    startTimerHz (20);
}

EffectsPanel::~EffectsPanel()
{
    stopTimer();
}

juce::Slider* EffectsPanel::dialFor (const char* parameterId) noexcept
{
    for (auto& dial : dials)
        if (juce::String (dial->info->id) == parameterId)
            return &dial->slider;
    return nullptr;
}

void EffectsPanel::showPage (int effectIndex)
{
    // Both copies of the page number are set before the closing timerCallback call, which
    // therefore finds them equal and does not call showPage again.
    page = juce::jlimit (0, effect_params::numEffects - 1, effectIndex);
    processor.setFxPage (page);
    for (int i = 0; i < effect_params::numEffects; ++i)
        tabs[static_cast<size_t> (i)].setToggleState (i == page, juce::dontSendNotification);

    // Two rows of dials sharing the card's 446 units of width.
    const auto columns = (rowsOf (page) + 1) / 2;
    // Rounding the columns up puts an odd dial in the first row: seven dials give four columns,
    // each (446 - 32) / 4 = 103 wide, at x offsets 0, 111, 222 and 333. A page needs at least one
    // table row, as zero columns would divide by zero.
    const auto width = (446 - 8 * columns) / columns;
    int n = 0;
    for (auto& dial : dials)
    {
        const auto onPage = dial->info->effect == page;
        dial->slider.setVisible (onPage);
        dial->caption.setVisible (onPage);
        if (!onPage)
            continue;
        const auto x = (n % columns) * (width + 8);
        const auto y = 98 * (n / columns);
        dial->caption.setBounds (x + 14, 122 + y, width + 4, 18);
        dial->slider.setBounds (x + 16, 139 + y, width, 80);
        dial->slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, width - 4, 20);
        // Undoes a disabling left by timerCallback; the call at the end greys the delay time again
        // if sync is still on.
        dial->slider.setEnabled (true);
        ++n;
    }

    auto& tree = processor.getParameterTree();
    // The old attachment has to go before a new one is built. Assigning over it would construct
    // the new one first, and its initial update of the toggle would reach the old attachment and
    // write this page's state into the previous page's parameter.
    enableAttachment.reset();
    enableToggle.setButtonText (page == outputPage ? "Limiter" : "Enabled");
    if (auto* parameter = tree.getParameter (effect_params::enableSwitchId (page)))
        enableAttachment = std::make_unique<juce::ButtonParameterAttachment> (*parameter, enableToggle);

    characterAttachment.reset();
    characterBox.clear (juce::dontSendNotification);
    const auto characters = effect_params::characterChoices (page);
    auto* character = tree.getParameter (effect_params::characterParameterId (page));
    if (!characters.isEmpty() && character != nullptr)
    {
        characterBox.setBounds (292, 86, 162, 30);
        // Items go in before the attachment is built, because it selects the current entry on
        // construction and works out the position from the number of items.
        characterBox.addItemList (characters, 1);
        characterBox.setComponentID (character->getParameterID());
        characterBox.setTitle (character->getName (64));
        characterAttachment = std::make_unique<juce::ComboBoxParameterAttachment> (*character, characterBox);
        characterBox.setTooltip (page == delayPage
                                     ? "Delay timing: free milliseconds or host-synced beat division."
                                     : "Select the effect character. The preset sets its controls; every control "
                                       "remains editable.");
        characterBox.setVisible (true);
        presetBox.setBounds (16, 86, 266, 30);
    }
    else
    {
        characterBox.setVisible (false);
        characterBox.setComponentID ({});
        presetBox.setBounds (16, 86, 438, 30);
    }

    presetBox.clear (juce::dontSendNotification);
    const auto& presets = effect_presets::presetsFor (page);
    for (size_t i = 0; i < presets.size(); ++i)
        presetBox.addItem (presets[i].name, static_cast<int> (i) + 1);
    presetBox.setTextWhenNothingSelected (juce::String ("Choose ") + effect_params::effectName (page) + " preset");
    // Item ids are one above the preset index, since JUCE reserves id 0 for no selection; a
    // chosenPreset of -1 thus becomes 0 and shows the prompt text.
    presetBox.setSelectedId (presetMemory.chosenPreset (page) + 1, juce::dontSendNotification);
    presetBox.setTitle (juce::String (effect_params::effectName (page)) + " presets");

    timerCallback();
    repaint();
}

void EffectsPanel::presetChosen()
{
    const auto id = presetBox.getSelectedId();
    if (id <= 0)
        return;
    presetMemory.choose (processor.getPresets().parameterAccess(), page, id - 1);
}

void EffectsPanel::timerCallback()
{
    const auto wanted = juce::jlimit (0, effect_params::numEffects - 1, processor.getFxPage());
    if (wanted != page)
    {
        showPage (wanted);
        // showPage has already run this function for the new page.
        return;
    }

    if (page == delayPage)
    {
        // With tempo sync on the time comes from the beat division: the dial greys out, turns no more, and its
        // tooltip says why.
        const auto free = processor.getParameterValue (params::id (params::delaySync)) < 0.5f;
        for (auto& dial : dials)
        {
            if (juce::String (dial->info->id) != params::id (params::delayTime))
                continue;
            dial->slider.setEnabled (free);
            dial->caption.setAlpha (free ? 1.0f : 0.45f);
            const auto tip =
                free ? dial->slider.getProperties()["freeTooltip"].toString() : juce::String (syncedTimeTooltip);
            if (dial->slider.getTooltip() != tip)
                dial->slider.setTooltip (tip);
        }
    }

    // A negative check result means the controls no longer match the chosen preset. The box then
    // drops its selection and shows the text below until showPage restores the prompt or a preset
    // is picked.
    if (presetMemory.chosenPreset (page) >= 0 &&
        presetMemory.check (processor.getPresets().parameterAccess(), page) < 0)
    {
        presetBox.setSelectedId (0, juce::dontSendNotification);
        presetBox.setTextWhenNothingSelected ("Custom settings");
    }
}

void EffectsPanel::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (Palette::panel);
    g.fillRoundedRectangle (bounds, 12.0f);
    g.setColour (juce::Colour (0xff38433b));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 12.0f, 1.0f);

    g.setColour (Palette::brass);
    g.setFont (CorvellaLook::interfaceFont (12.0f, true));
    g.drawText ("03", juce::Rectangle<int> (18, 14, 30, 24), juce::Justification::centredLeft, true);
    g.setColour (Palette::cream);
    g.setFont (CorvellaLook::interfaceFont (17.0f, true));
    g.drawText ("STUDIO EFFECTS", juce::Rectangle<int> (52, 12, 280, 28), juce::Justification::centredLeft, true);
}
} // namespace corvella
