#include "ui/CorvellaLook.h"

#include "ui/Palette.h"

#include "CorvellaBinaryData.h"

namespace corvella
{
namespace
{
juce::Typeface::Ptr loadFace (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
}

bool isBoldStyle (const juce::String& style)
{
    return style.containsIgnoreCase ("bold") || style.containsIgnoreCase ("black") ||
           style.containsIgnoreCase ("heavy");
}
} // namespace

CorvellaLook::CorvellaLook()
{
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff151d18));
    setColour (juce::ComboBox::textColourId, Palette::cream);
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff465346));
    setColour (juce::ComboBox::arrowColourId, Palette::brass);
    setColour (juce::PopupMenu::backgroundColourId, Palette::panel);
    setColour (juce::PopupMenu::textColourId, Palette::cream);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff526449));
    setColour (juce::PopupMenu::highlightedTextColourId, Palette::cream);
    setColour (juce::Label::textColourId, Palette::cream);
    setColour (juce::Slider::textBoxTextColourId, Palette::brass);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::ToggleButton::textColourId, Palette::cream);
    setColour (juce::ToggleButton::tickColourId, Palette::sage);
    setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff151d18));
    setColour (juce::TextEditor::textColourId, Palette::cream);
    setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff465346));
    setColour (juce::TextEditor::focusedOutlineColourId, Palette::brass);
    setColour (juce::TooltipWindow::backgroundColourId, Palette::cream);
    setColour (juce::TooltipWindow::textColourId, Palette::ink);
}

juce::Typeface::Ptr CorvellaLook::embeddedTypeface (const juce::String& style)
{
    // Decoded once per process and shared by every editor; the faces copy the font data they read.
    static const auto regular =
        loadFace (CorvellaBinaryData::OpenSansRegular_ttf, CorvellaBinaryData::OpenSansRegular_ttfSize);
    static const auto semibold =
        loadFace (CorvellaBinaryData::OpenSansSemiBold_ttf, CorvellaBinaryData::OpenSansSemiBold_ttfSize);
    static const auto bold = loadFace (CorvellaBinaryData::OpenSansBold_ttf, CorvellaBinaryData::OpenSansBold_ttfSize);

    if (style.containsIgnoreCase ("semibold") || style.containsIgnoreCase ("demibold"))
        return semibold;
    return isBoldStyle (style) ? bold : regular;
}

juce::Font CorvellaLook::interfaceFont (float height, bool bold)
{
    return juce::Font (embeddedTypeface (bold ? "Bold" : "Regular")).withHeight (height);
}

juce::Typeface::Ptr CorvellaLook::getTypefaceForFont (const juce::Font& font)
{
    const auto name = font.getTypefaceName();
    if (name == typefaceName || name == juce::Font::getDefaultSansSerifFontName())
        return embeddedTypeface (font.getTypefaceStyle());
    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

juce::Colour CorvellaLook::buttonFill (const juce::Button& button, bool highlighted, bool down)
{
    auto colour = Palette::brass;
    if (button.getComponentID().startsWith ("chord-note-"))
        colour = static_cast<bool> (button.getProperties()["rootTone"]) ? Palette::brass : Palette::sage;
    if (!button.getToggleState())
        colour = juce::Colour (0xff2d3b31);

    if (down)
        colour = colour.brighter (0.15f);
    else if (highlighted)
        colour = colour.brighter (0.08f);
    return colour;
}

void CorvellaLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto bounds = button.getLocalBounds().toFloat();
    const juce::Rectangle<float> area (bounds.getX() + 0.5f, bounds.getY() + 0.5f,
                                       juce::jmax (0.0f, bounds.getWidth() - 1.0f),
                                       juce::jmax (0.0f, bounds.getHeight() - 1.0f));

    g.setColour (buttonFill (button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown));
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (button.getToggleState() ? Palette::brass : juce::Colour (0xff51604f));
    g.drawRoundedRectangle (area, 6.0f, 1.0f);

    // Dark text on a lit button, light text on an unlit one.
    button.setColour (juce::TextButton::textColourOnId, Palette::ink);
    button.setColour (juce::TextButton::textColourOffId, Palette::cream);
}

juce::Font CorvellaLook::getTextButtonFont (juce::TextButton&, int)
{
    return interfaceFont (14.0f, true);
}

juce::Font CorvellaLook::getComboBoxFont (juce::ComboBox&)
{
    return interfaceFont (14.0f, false);
}

float CorvellaLook::rotaryMargin (float height) noexcept
{
    return juce::jlimit (3.0f, 7.0f, height * 0.07f);
}

void CorvellaLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                     float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                     juce::Slider&)
{
    const auto p = rotaryMargin (static_cast<float> (height));
    const auto w = juce::jmax (0.0f, static_cast<float> (width) - 2.0f * p);
    const auto h = juce::jmax (0.0f, static_cast<float> (height) - 2.0f * p);
    const auto cx = static_cast<float> (x) + p + w / 2.0f;
    const auto cy = static_cast<float> (y) + p + h / 2.0f;
    const auto r = juce::jmin (w, h) / 2.0f;
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);

    juce::Path track;
    track.addCentredArc (cx, cy, r, r, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (juce::Colour (0xff465147));
    g.strokePath (track, juce::PathStrokeType (3.0f));

    juce::Path value;
    value.addCentredArc (cx, cy, r, r, 0.0f, rotaryStartAngle, angle, true);
    g.setColour (Palette::brass);
    g.strokePath (value, juce::PathStrokeType (3.0f));

    const auto d = r * 1.54f;
    const juce::Rectangle<float> knob (cx - d / 2.0f, cy - d / 2.0f, d, d);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff596356), knob.getTopLeft(), juce::Colour (0xff161d18),
                                             knob.getBottomRight(), false));
    g.fillEllipse (knob);
    g.setColour (juce::Colour (0xff65715f));
    g.drawEllipse (knob, 1.0f);

    const juce::Point<float> tip (cx + std::sin (angle) * r * 0.54f, cy - std::cos (angle) * r * 0.54f);
    const juce::Point<float> centre (cx, cy);
    const auto tail = centre + (tip - centre) * 0.65f;
    g.setColour (Palette::cream);
    g.drawLine (juce::Line<float> (tail, tip), 2.0f);
}
//==============================================================================
struct CorvellaLook::DefaultLookScope::Shared
{
    Shared()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        // Faces resolved before the switch are cached by name; drop them so the embedded ones take over.
        juce::Typeface::clearTypefaceCache();
    }

    ~Shared()
    {
        if (&juce::LookAndFeel::getDefaultLookAndFeel() == &look)
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
    }

    CorvellaLook look;
};

CorvellaLook::DefaultLookScope::DefaultLookScope() = default;
CorvellaLook::DefaultLookScope::~DefaultLookScope() = default;
} // namespace corvella
