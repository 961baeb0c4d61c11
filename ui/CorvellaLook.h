#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace corvella
{
/**
    The instrument's look-and-feel: widget colours, the button and combo-box fonts, the lit/unlit button
    backgrounds and the brass-arc rotary dials.

    The interface is set in "Segoe UI". That face is not installed everywhere, so the instrument carries Open Sans
    (regular, semibold, bold) and serves it for that name: `interfaceFont` builds fonts directly on the embedded
    faces, and `getTypefaceForFont` answers for "Segoe UI" wherever this look resolves typefaces. Message thread.
*/
class CorvellaLook : public juce::LookAndFeel_V4
{
public:
    /** The interface's typeface name; fonts with this name are drawn with the embedded faces. */
    static constexpr const char* typefaceName = "Segoe UI";

    CorvellaLook();

    /** A font of the interface: the embedded face for the style, at a height in design units (bold below 15 units
        is the semibold face, slightly spaced, so small bold text stays legible at 100 %). */
    static juce::Font interfaceFont (float height, bool bold = false);
    /** The embedded face for a style ("Regular", "Semibold", "Bold"; anything bold-ish maps to Bold). */
    static juce::Typeface::Ptr embeddedTypeface (const juce::String& style);

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    /** The framework's button text, set on a baseline that puts the gap between the dot and the stem of an "i"
        in the middle of a pixel row, so small bold text reads "Pick", not "Plck". */
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    /** Middle of the gap between the dot and the stem of the font's "i", relative to the baseline (negative: above
        it); 0 when the face has no dotted "i". */
    static float dotGapCentre (const juce::Font&);
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    /** The framework's menu item; the text beside an entry (a voicing's string set and notes) is drawn at a
        readable size in the secondary text colour instead of the small shortcut type. */
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    /** The framework's tick box, its outline lit under the mouse and faded when disabled. */
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;

    /** Where a dial's value arc starts, as a proportion of its travel: at the slider's "centre" property value when
        set, at zero for a range symmetric about zero (balance, boost/cut), else at the start (0). */
    static float arcOrigin (const juce::Slider&);

    /** Fill colour of a button background for its identity and state (what drawButtonBackground paints). */
    static juce::Colour buttonFill (const juce::Button&, bool highlighted, bool down);
    /** Margin around a rotary dial of the given height: 7 % of it, kept within 3...7. */
    static float rotaryMargin (float height) noexcept;

    /**
        While any of these exists, the module's default look-and-feel is one shared CorvellaLook, so what JUCE
        draws with its default font outside our own text (toggle labels, value boxes, tooltips, menus, dialogs)
        uses the embedded faces too, and windows outside the view (tooltips) take the instrument's colours.
        Each instrument view holds one; JUCE's own default returns when the last one goes.
    */
    class DefaultLookScope
    {
    public:
        DefaultLookScope();
        ~DefaultLookScope();
        DefaultLookScope (const DefaultLookScope&) = delete;
        DefaultLookScope& operator= (const DefaultLookScope&) = delete;

    private:
        struct Shared;
        juce::SharedResourcePointer<Shared> shared;
    };
};
} // namespace corvella
