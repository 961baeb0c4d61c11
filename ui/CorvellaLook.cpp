/*
 * Paints the plug-in's controls in its own palette and embedded font faces. The constructor stores
 * the colours under the framework's ids, and the drawing methods either look them up there or take
 * them straight from the palette. Text goes through interfaceFont, which picks a face from
 * embeddedTypeface; fonts requested by name reach the same faces through getTypefaceForFont.
 * Button text is also nudged to the pixel grid, using measurements cached per face and height.
 * DefaultLookScope::Shared makes one instance the framework's default look and takes it back when
 * destroyed.
 */
#include "ui/CorvellaLook.h"

#include "ui/Palette.h"

#include "CorvellaBinaryData.h"

#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace corvella
{
namespace
{
juce::Typeface::Ptr loadFace (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
}

// A substring test that ignores case, so "ExtraBold" and "Black Italic" count as bold too.
bool isBoldStyle (const juce::String& style)
{
    return style.containsIgnoreCase ("bold") || style.containsIgnoreCase ("black") ||
           style.containsIgnoreCase ("heavy");
}
} // namespace

CorvellaLook::CorvellaLook()
{
    // The framework's own defaults (scrollbars, lists, selections, dialogs) in the instrument's colours instead of
    // its blue: window, widget, menu, outline, text, fill, highlighted text, highlight, menu text.
    setColourScheme ({Palette::panel, juce::Colour (0xff151d18), Palette::panel, juce::Colour (0xff465346),
                      Palette::cream, Palette::brass, Palette::cream, juce::Colour (0xff526449), Palette::cream});
    // The single colours follow setColourScheme because applying a scheme resets the framework's
    // colour ids and would overwrite them.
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
    // Alpha zero, so the value text under a slider has no visible frame.
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::ToggleButton::textColourId, Palette::cream);
    setColour (juce::ToggleButton::tickColourId, Palette::sage);
    setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff151d18));
    setColour (juce::TextEditor::textColourId, Palette::cream);
    setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff465346));
    setColour (juce::TextEditor::focusedOutlineColourId, Palette::brass);
    setColour (juce::TooltipWindow::backgroundColourId, Palette::cream);
    setColour (juce::TooltipWindow::textColourId, Palette::ink);
    setColour (juce::TooltipWindow::outlineColourId, Palette::brass);

    setColour (juce::ScrollBar::thumbColourId, Palette::brass.withAlpha (0.55f));
    setColour (juce::ScrollBar::trackColourId, juce::Colour (0xff151d18));
    setColour (juce::CaretComponent::caretColourId, Palette::brass);
    setColour (juce::TextEditor::highlightColourId, Palette::brass.withAlpha (0.35f));
    setColour (juce::TextEditor::highlightedTextColourId, Palette::cream);
    setColour (juce::AlertWindow::backgroundColourId, Palette::panel);
    setColour (juce::AlertWindow::textColourId, Palette::cream);
    setColour (juce::AlertWindow::outlineColourId, Palette::brass.withAlpha (0.6f));
    setColour (juce::ListBox::backgroundColourId, Palette::panel);
}

// Maps a style name to one of three faces. Names without a known weight word, such as "Italic" or
// an empty style, get the regular face.
juce::Typeface::Ptr CorvellaLook::embeddedTypeface (const juce::String& style)
{
    // Decoded once per process and shared by every editor; the faces copy the font data they read.
    static const auto regular =
        loadFace (CorvellaBinaryData::OpenSansRegular_ttf, CorvellaBinaryData::OpenSansRegular_ttfSize);
    static const auto semibold =
        loadFace (CorvellaBinaryData::OpenSansSemiBold_ttf, CorvellaBinaryData::OpenSansSemiBold_ttfSize);
    static const auto bold = loadFace (CorvellaBinaryData::OpenSansBold_ttf, CorvellaBinaryData::OpenSansBold_ttfSize);

    // Tested before isBoldStyle, because "Semibold" also contains "bold" and would otherwise come
    // out as the bold face.
    if (style.containsIgnoreCase ("semibold") || style.containsIgnoreCase ("demibold"))
        return semibold;
    return isBoldStyle (style) ? bold : regular;
}

juce::Font CorvellaLook::interfaceFont (float height, bool bold)
{
    // Below 15 units the bold face closes the dot of an "i" onto its stem at 100 % ("Plck chord"); the semibold
    // face with a little air between the letters stays as strong and keeps every letter apart.
    if (bold && height < 15.0f)
        return juce::Font (embeddedTypeface ("Semibold")).withHeight (height).withExtraKerningFactor (0.02f);
    return juce::Font (embeddedTypeface (bold ? "Bold" : "Regular")).withHeight (height);
}

// A font created without a name carries the framework's default sans-serif placeholder, so it is
// caught here as well and text drawn by stock components matches the rest. Other names go on to
// the framework's lookup.
juce::Typeface::Ptr CorvellaLook::getTypefaceForFont (const juce::Font& font)
{
    const auto name = font.getTypefaceName();
    if (name == typefaceName || name == juce::Font::getDefaultSansSerifFontName())
        return embeddedTypeface (font.getTypefaceStyle());
    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

// Chooses the fill in two steps: first a base colour from the button's kind and toggle state, then
// a brightening for the mouse. The passed-in background colour of drawButtonBackground plays no
// part in it.
juce::Colour CorvellaLook::buttonFill (const juce::Button& button, bool highlighted, bool down)
{
    auto colour = Palette::brass;
    // The chord note buttons are recognised by the start of their component id. A missing
    // "rootTone" property converts to false, so such a button lights up in sage.
    if (button.getComponentID().startsWith ("chord-note-"))
        colour = static_cast<bool> (button.getProperties()["rootTone"]) ? Palette::brass : Palette::sage;
    // Comes after the choice of lit colour and replaces it, so unlit buttons look alike whatever
    // their kind.
    if (!button.getToggleState())
        colour = juce::Colour (0xff2d3b31);

    // Down is tested first because a pressed button is usually highlighted too, and the stronger
    // brightening has to win.
    if (down)
        colour = colour.brighter (0.15f);
    else if (highlighted)
        colour = colour.brighter (0.08f);
    return colour;
}

// Runs before drawButtonText in the framework's paint order, so the text colours set at the end
// are in place when the label looks them up.
void CorvellaLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto bounds = button.getLocalBounds().toFloat();
    // A stroke is centred on its path, so the half-unit inset keeps the one-unit outline inside
    // the button: at width 100 the path runs from 0.5 to 99.5 and the stroke from 0 to 100. The
    // clamps stop a button smaller than one unit from giving a negative size.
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

// Ignores the button height, so labels have one size on small and large buttons. At 14 units the
// bold request resolves to the semibold face.
juce::Font CorvellaLook::getTextButtonFont (juce::TextButton&, int)
{
    return interfaceFont (14.0f, true);
}

juce::Font CorvellaLook::getComboBoxFont (juce::ComboBox&)
{
    return interfaceFont (14.0f, false);
}

// Returns the middle of the gap as an offset from the baseline. The "i" is laid out with its
// baseline at y = 0 and y grows downwards, so the result is negative for a normal letter: a dot
// ending at -9 and a stem starting at -7 give -8.
float CorvellaLook::dotGapCentre (const juce::Font& font)
{
    // The "i" is two outlines: the dot on top and the stem; the gap lies between the dot's bottom and the stem's top.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, "i", 0.0f, 0.0f);
    juce::Path outline;
    glyphs.createPath (outline);

    std::vector<juce::Rectangle<float>> parts;
    juce::Path part;
    // Copies the path element by element into "part" and cuts it at each new sub-path, since the
    // bounds of the whole outline would hide the gap.
    for (juce::Path::Iterator it (outline); it.next();)
    {
        // The first start finds "part" empty and must not push an empty rectangle; later starts
        // close off the outline before them.
        if (it.elementType == juce::Path::Iterator::startNewSubPath && !part.isEmpty())
        {
            parts.push_back (part.getBounds());
            part.clear();
        }
        switch (it.elementType)
        {
            case juce::Path::Iterator::startNewSubPath: part.startNewSubPath (it.x1, it.y1); break;
            case juce::Path::Iterator::lineTo: part.lineTo (it.x1, it.y1); break;
            case juce::Path::Iterator::quadraticTo: part.quadraticTo (it.x1, it.y1, it.x2, it.y2); break;
            case juce::Path::Iterator::cubicTo: part.cubicTo (it.x1, it.y1, it.x2, it.y2, it.x3, it.y3); break;
            case juce::Path::Iterator::closePath: part.closeSubPath(); break;
            default: break;
        }
    }
    // No further start follows the last outline, so it is stored here.
    if (!part.isEmpty())
        parts.push_back (part.getBounds());
    // A face whose "i" is not made of exactly two outlines has no gap to measure. Zero then makes
    // drawButtonText align the baseline itself.
    if (parts.size() != 2)
        return 0.0f;
    // The order of outlines inside a glyph depends on the font, so the one with the higher top
    // edge is taken as the dot.
    const auto& dot = parts[0].getY() < parts[1].getY() ? parts[0] : parts[1];
    const auto& stem = parts[0].getY() < parts[1].getY() ? parts[1] : parts[0];
    return (dot.getBottom() + stem.getY()) / 2.0f;
}

// Lays the label out as glyphs, shifts them vertically by a fraction of a pixel and fills their
// outlines. The shift depends on the physical scale, so it is worked out again on each paint.
void CorvellaLook::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setColour (
        button
            .findColour (button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId)
            .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));

    // The framework's layout: the text centred in the button less its rounded ends.
    const auto cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    // For a 120 x 32 button with the 14-unit font, the corner size is 16 and the two candidates
    // are 8 and 10, so 8 units go from each side and the text gets 104.
    const auto indent = juce::jmin (juce::roundToInt (font.getHeight() * 0.6f), 2 + cornerSize / 2);
    const auto area = button.getLocalBounds().reduced (indent, 0).toFloat();
    // A button narrower than its two indents has no room for text, and the layout below needs a
    // positive width.
    if (area.getWidth() <= 0.0f)
        return;

    juce::GlyphArrangement glyphs;
    // The limit of one line makes a long label shrink sideways or be cut short instead of
    // wrapping, which the shift below relies on: it reads the baseline of the first glyph for the
    // whole line.
    glyphs.addFittedText (font, button.getButtonText(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                          juce::Justification::centred, 1);

    // Move the line by less than a pixel so the dot gap of an "i" falls mid-row on the screen.
    if (glyphs.getNumGlyphs() > 0)
    {
        // Measuring means building and splitting an outline, so the result is kept for later
        // paints by all editors. The raw pointer works as a key because embeddedTypeface holds its
        // faces in static variables, so an address is not reused for another face while the map is
        // in use.
        static std::map<std::pair<juce::Typeface*, float>, float> gaps;
        const auto key = std::make_pair (font.getTypefacePtr().get(), font.getHeight());
        auto found = gaps.find (key);
        if (found == gaps.end())
            found = gaps.emplace (key, dotGapCentre (font)).first;
        // The layout is in the component's units, but the rounding problem is in physical pixels,
        // so the gap is scaled up for the calculation and the shift scaled back down.
        const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        const auto gapOnScreen = (glyphs.getGlyph (0).getBaselineY() + found->second) * scale;
        // The distance from the middle of the pixel row, from -0.5 up to just under 0.5. A gap at
        // 20.8 gives 0.3 and moves up to 20.5; one at 20.1 gives -0.4 and moves down to 20.5. At a
        // scale of 2 the first case moves the glyphs by 0.15 units.
        const auto shift = gapOnScreen - std::floor (gapOnScreen) - 0.5f;
        glyphs.moveRangeOfGlyphs (0, -1, 0.0f, -shift / scale);
    }
    // Filled as outlines: the glyph cache would round the baseline to a whole pixel again.
    juce::Path text;
    glyphs.createPath (text);
    g.fillPath (text);
}

// Space around the dial, growing with its height between two limits: 3 units up to a height of
// about 43, 4.9 at 70, and 7 from 100 upwards.
float CorvellaLook::rotaryMargin (float height) noexcept
{
    return juce::jlimit (3.0f, 7.0f, height * 0.07f);
}

// Returns the point on the dial where the value arc starts, as a proportion of its travel. An
// explicit "centre" property comes first, then zero for a range symmetric about it, and otherwise
// the start of the range. An unskewed -12 to 12 slider gives 0.5, and a -60 to 0 slider gives 0.
float CorvellaLook::arcOrigin (const juce::Slider& slider)
{
    const auto range = slider.getRange();
    // Not-a-number stands for "no centre given", because zero is itself a valid centre.
    auto centre = slider.getProperties().getWithDefault ("centre", juce::var()).isVoid()
                      ? std::numeric_limits<double>::quiet_NaN()
                      : static_cast<double> (slider.getProperties()["centre"]);
    if (std::isnan (centre) && range.getStart() < 0.0 && juce::approximatelyEqual (range.getStart(), -range.getEnd()))
        centre = 0.0;
    // Catches the missing centre, an empty range and a centre outside the range. The range
    // excludes its end, so a centre equal to the maximum also falls back to the start.
    if (std::isnan (centre) || range.getLength() <= 0.0 || !range.contains (centre))
        return 0.0f;
    // Goes through the slider's own mapping so that a skewed range puts the origin where the
    // pointer would stand at that value. The cast is needed because this framework method is not
    // const.
    return static_cast<float> (const_cast<juce::Slider&> (slider).valueToProportionOfLength (centre));
}

// Draws from back to front: the full track, the value arc, the knob and the pointer. Angles are in
// radians, clockwise from straight up, as the framework passes them.
void CorvellaLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                     float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                     juce::Slider& slider)
{
    // The margin is at least 3 units while the track stroke reaches 1.5 beyond its radius, so the
    // ring stays inside the area. An 80 x 80 dial has a margin of 5.6 and a radius of 34.4.
    const auto p = rotaryMargin (static_cast<float> (height));
    const auto w = juce::jmax (0.0f, static_cast<float> (width) - 2.0f * p);
    const auto h = juce::jmax (0.0f, static_cast<float> (height) - 2.0f * p);
    const auto cx = static_cast<float> (x) + p + w / 2.0f;
    const auto cy = static_cast<float> (y) + p + h / 2.0f;
    // The smaller side sets the radius, so the dial stays round and centred in an oblong area.
    const auto r = juce::jmin (w, h) / 2.0f;
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);

    // Disabled: the whole dial fades and shows no hover; under the mouse (or while turned) it brightens a little.
    const auto enabled = slider.isEnabled();
    const auto hover = enabled && slider.isMouseOverOrDragging();
    const auto fade = [enabled] (juce::Colour c) { return enabled ? c : c.withMultipliedAlpha (0.38f); };

    juce::Path track;
    track.addCentredArc (cx, cy, r, r, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (fade (juce::Colour (0xff465147).brighter (hover ? 0.25f : 0.0f)));
    g.strokePath (track, juce::PathStrokeType (3.0f));

    // A centred control (balance, boost/cut) fills from its centre towards the value, a plain one from the start.
    const auto origin = rotaryStartAngle + arcOrigin (slider) * (rotaryEndAngle - rotaryStartAngle);
    juce::Path value;
    // The arc is drawn from the smaller angle to the larger, so values on either side of the
    // origin work: -6 on an unskewed -12 to 12 slider fills from 0.25 to 0.5 of the travel.
    value.addCentredArc (cx, cy, r, r, 0.0f, juce::jmin (origin, angle), juce::jmax (origin, angle), true);
    g.setColour (fade (hover ? Palette::brass.brighter (0.15f) : Palette::brass));
    g.strokePath (value, juce::PathStrokeType (3.0f));

    // The knob's radius is 0.77 of the track's, which leaves a gap between them: at a radius of
    // 34.4 the knob ends at about 26.5 and the track stroke begins at 32.9.
    const auto d = r * 1.54f;
    const juce::Rectangle<float> knob (cx - d / 2.0f, cy - d / 2.0f, d, d);
    g.setGradientFill (juce::ColourGradient (fade (juce::Colour (0xff596356).brighter (hover ? 0.2f : 0.0f)),
                                             knob.getTopLeft(), fade (juce::Colour (0xff161d18)), knob.getBottomRight(),
                                             false));
    g.fillEllipse (knob);
    g.setColour (fade (hover ? Palette::brass.withAlpha (0.7f) : juce::Colour (0xff65715f)));
    g.drawEllipse (knob, 1.0f);

    // Zero points up and y grows downwards, hence sine for x and a subtracted cosine for y. The
    // tip lies at 0.54 of the radius, well inside the knob.
    const juce::Point<float> tip (cx + std::sin (angle) * r * 0.54f, cy - std::cos (angle) * r * 0.54f);
    const juce::Point<float> centre (cx, cy);
    // Starting 65 % of the way out leaves a short mark, from about 0.35 to 0.54 of the radius,
    // instead of a full hand from the centre.
    const auto tail = centre + (tip - centre) * 0.65f;
    g.setColour (fade (Palette::cream));
    g.drawLine (juce::Line<float> (tail, tip), 2.0f);
}

void CorvellaLook::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                                 int buttonW, int buttonH, juce::ComboBox& box)
{
    // The framework's box, lighter under the mouse; a disabled box fades with its text.
    const auto enabled = box.isEnabled();
    // The argument true counts child components, because the box's text label covers much of it
    // and would otherwise end the hover.
    const auto hover = enabled && (box.isMouseOver (true) || isButtonDown);
    const juce::Rectangle<float> area (0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height));
    auto fill = box.findColour (juce::ComboBox::backgroundColourId);
    auto outline = box.findColour (juce::ComboBox::outlineColourId);
    if (hover)
    {
        fill = fill.brighter (0.25f);
        outline = outline.brighter (0.45f);
    }
    if (!enabled)
    {
        fill = fill.withMultipliedAlpha (0.5f);
        outline = outline.withMultipliedAlpha (0.5f);
    }
    g.setColour (fill);
    g.fillRoundedRectangle (area.reduced (0.5f), 3.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (area.reduced (0.5f), 3.0f, 1.0f);

    // The arrow is placed from the right edge, not from the button rectangle passed in. In a box
    // 120 wide the zone runs from 90 to 110 and the arrow from 93 through its point at 100 to 107,
    // 5 units deep.
    const juce::Rectangle<int> arrowZone (width - 30, 0, 20, height);
    juce::Path arrow;
    arrow.startNewSubPath (static_cast<float> (arrowZone.getX()) + 3.0f,
                           static_cast<float> (arrowZone.getCentreY()) - 2.0f);
    arrow.lineTo (static_cast<float> (arrowZone.getCentreX()), static_cast<float> (arrowZone.getCentreY()) + 3.0f);
    arrow.lineTo (static_cast<float> (arrowZone.getRight()) - 3.0f, static_cast<float> (arrowZone.getCentreY()) - 2.0f);
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (enabled ? (hover ? 1.0f : 0.85f) : 0.3f));
    g.strokePath (arrow, juce::PathStrokeType (2.0f));
    juce::ignoreUnused (buttonX, buttonY, buttonW, buttonH);
}

// The framework draws the row with an empty shortcut text, and the shortcut is added afterwards in
// this look's font and colour. Passing the real text on would draw it twice.
void CorvellaLook::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                      bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                      const juce::String& text, const juce::String& shortcutKeyText,
                                      const juce::Drawable* icon, const juce::Colour* textColour)
{
    juce::LookAndFeel_V4::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu, text,
                                             {}, icon, textColour);
    if (isSeparator || shortcutKeyText.isEmpty())
        return;
    g.setColour (isHighlighted ? Palette::cream : Palette::muted);
    // Half the row height within limits: a row of 28 gives 14, and rows of 24 or less give 12.
    g.setFont (interfaceFont (juce::jlimit (12.0f, 15.0f, static_cast<float> (area.getHeight()) * 0.5f)));
    g.drawText (shortcutKeyText, area.reduced (12, 0), juce::Justification::centredRight, true);
}

// Adds a brass ring over the framework's box while the mouse is on it, stronger when pressed. A
// disabled box gets no ring, so it does not appear to respond.
void CorvellaLook::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                                bool ticked, bool isEnabled, bool shouldDrawButtonAsHighlighted,
                                bool shouldDrawButtonAsDown)
{
    juce::LookAndFeel_V4::drawTickBox (g, component, x, y, w, h, ticked, isEnabled, shouldDrawButtonAsHighlighted,
                                       shouldDrawButtonAsDown);
    if (isEnabled && (shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown))
    {
        g.setColour (Palette::brass.withAlpha (shouldDrawButtonAsDown ? 1.0f : 0.8f));
        g.drawRoundedRectangle (juce::Rectangle<float> (x, y, w, h).reduced (0.5f), 4.0f, 1.5f);
    }
}

void CorvellaLook::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                 juce::TextLayout& textLayout)
{
    // The framework's layout with the icon kept whole inside the window (it sat partly outside the top-left corner).
    const auto bounds = alert.getLocalBounds().toFloat();
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds, 8.0f);
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    // Inset by one unit so that the outline, which reaches 0.75 beyond its path, is not clipped at
    // the window's edge.
    g.drawRoundedRectangle (bounds.reduced (1.0f), 8.0f, 1.5f);

    int iconSpaceUsed = 0;
    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        constexpr int iconSize = 44;
        const juce::Rectangle<float> iconArea (18.0f, 24.0f, static_cast<float> (iconSize),
                                               static_cast<float> (iconSize));
        const auto warning = alert.getAlertType() == juce::MessageBoxIconType::WarningIcon;
        juce::Path icon;
        if (warning)
            icon.addTriangle (iconArea.getCentreX(), iconArea.getY(), iconArea.getRight(), iconArea.getBottom(),
                              iconArea.getX(), iconArea.getBottom());
        else
            icon.addEllipse (iconArea);
        icon = icon.createPathWithRoundedCorners (4.0f);
        g.setColour (warning ? Palette::brass : Palette::sage);
        g.fillPath (icon);

        // Types other than warning and information, such as a question, share the question mark.
        const auto character = warning ? "!" : (alert.getAlertType() == juce::MessageBoxIconType::InfoIcon ? "i" : "?");
        g.setColour (Palette::ink);
        g.setFont (interfaceFont (26.0f, true));
        // A triangle is widest at its base, so the "!" is centred in the lower part: trimming 10
        // units moves its middle from 46 to 51.
        g.drawText (character, iconArea.withTrimmedTop (warning ? 10.0f : 0.0f), juce::Justification::centred, false);
        // The icon ends at x = 62 and this reserves 70, so the text starts at 82 with 20 units
        // between them. Without an icon it starts at 12.
        iconSpaceUsed = iconSize + 26;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // The width leaves 12 units free on the right with or without an icon, and the height keeps
    // the text above the button row.
    const juce::Rectangle<int> textBounds (iconSpaceUsed + 12, 30,
                                           juce::jmax (0, alert.getWidth() - iconSpaceUsed - 24),
                                           alert.getHeight() - getAlertWindowButtonHeight() - 20);
    textLayout.draw (g, textBounds.toFloat());
    juce::ignoreUnused (textArea);
}
//==============================================================================
struct CorvellaLook::DefaultLookScope::Shared
{
    // The look member is fully built before this body runs, so its address can be handed over
    // here. Components with no look of their own or from a parent, such as menus and dialogs, then
    // use it.
    Shared()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        // Faces resolved before the switch are cached by name; drop them so the embedded ones take over.
        juce::Typeface::clearTypefaceCache();
    }

    ~Shared()
    {
        // Resets the default only while it is still this look, so one installed by other code in
        // the meantime stays. This has to happen in the destructor body, before the member is
        // destroyed, or the framework would keep a dangling pointer.
        if (&juce::LookAndFeel::getDefaultLookAndFeel() == &look)
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        // Faces found through this look are dropped as well, so later lookups go through whichever
        // look is then the default.
        juce::Typeface::clearTypefaceCache();
    }

    CorvellaLook look;
};

// Defaulted below the definition of Shared, so the complete type is known where the scope is
// created and destroyed.
CorvellaLook::DefaultLookScope::DefaultLookScope() = default;
CorvellaLook::DefaultLookScope::~DefaultLookScope() = default;
} // namespace corvella
