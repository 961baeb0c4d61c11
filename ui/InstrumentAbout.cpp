/*
 * Runs a panel that stays hidden until open() shows it and makes it modal; close() undoes both and
 * hands the keyboard focus back. The open button is a member but is not added as a child here, so
 * the owning view has to add and place it. Escape, the close button and a click outside the card
 * all end in close(). Painting, layout and hit testing each start from getCardBounds(), which
 * keeps them aligned at any panel size.
 */
#include "ui/InstrumentAbout.h"

namespace kalvo
{
namespace
{
constexpr const char* productName = "Kalvo Corvella";
constexpr const char* makerName = "Kalvo Audio";
constexpr const char* versionLine = "Version 5.2.0  /  2027 reissue";
const juce::Colour cardBase{0xff0a0d13};
const juce::Colour glassBase{0xff0a0a11};

/** The address of a site as shown: without its scheme. */
juce::String withoutScheme (const juce::String& url)
{
    return url.fromFirstOccurrenceOf ("://", false, false);
}

// The button shows the short address, while the tooltip and the link target keep the full one.
void setupLink (juce::HyperlinkButton& link, const juce::String& url, juce::Colour colour)
{
    link.setButtonText (withoutScheme (url));
    link.setURL (juce::URL (url));
    link.setColour (juce::HyperlinkButton::textColourId, colour);
    link.setFont (juce::Font (14.0f), false, juce::Justification::centred);
    link.setTooltip (url);
}
} // namespace

InstrumentAbout::GlassButton::GlassButton (const juce::String& buttonText, juce::Colour accentColour)
    : juce::TextButton (buttonText)
    , accent (accentColour)
{
}

void InstrumentAbout::GlassButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds().toFloat();
    // The 1.5 pixel inset keeps the outline inside the component, and the clamp stops a tiny
    // button from producing a negative size.
    const juce::Rectangle<float> area (bounds.getX() + 1.5f, bounds.getY() + 1.5f,
                                       juce::jmax (0.0f, bounds.getWidth() - 3.0f),
                                       juce::jmax (0.0f, bounds.getHeight() - 3.0f));
    // Keyboard focus lights the button just as hovering does, so Tab users can see where they are.
    const auto lit = highlighted || hasKeyboardFocus (false);
    const auto mix = down ? 0.42f : (lit ? 0.28f : 0.16f);

    juce::ColourGradient fill (glassBase.interpolatedWith (accent, mix), area.getCentre(), glassBase,
                               area.getTopRight(), true);
    // The middle stop carries 38 % of the centre's tint, about 0.06 when idle (0.38 * 0.16), so
    // the glow falls off quickly towards the edge.
    fill.addColour (0.62, glassBase.interpolatedWith (accent, 0.38f * mix));
    g.setGradientFill (fill);
    g.fillRoundedRectangle (area, 5.0f);

    g.setColour (accent.withAlpha (lit ? 0.95f : 0.52f));
    g.drawRoundedRectangle (area, 5.0f, 1.0f);

    g.setColour (juce::Colour (0xfff0eff5));
    g.setFont (juce::Font (14.0f).withExtraKerningFactor (0.11f));
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, false);
}

//==============================================================================
InstrumentAbout::InstrumentAbout (juce::Colour accentColour, const juce::String& subtitleText)
    : accent (accentColour)
    , subtitle (subtitleText)
    , openButton ("ABOUT", accentColour)
    , closeButton ("CLOSE", accentColour)
{
    const juce::String title = juce::String ("About ") + productName;
    setComponentID ("instrument-about");
    setTitle (title);
    setDescription (juce::String (productName) + " by " + makerName + ". Version 5.2.0 / 2027 reissue. " + subtitle);
    // Makes Tab cycle among the panel's own controls instead of leaving for the view behind it.
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);

    openButton.setComponentID ("open-about");
    openButton.setTitle (title);
    openButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    openButton.onClick = [this] { open(); };

    closeButton.setComponentID ("close-about");
    closeButton.setTitle ("Close About");
    closeButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    closeButton.onClick = [this] { close(); };

    // The upper link carries secondSiteUrl and the lower one websiteUrl; resized() sets their
    // positions.
    setupLink (firstLink, secondSiteUrl, accent);
    setupLink (secondLink, websiteUrl, accent);
    addAndMakeVisible (firstLink);
    addAndMakeVisible (secondLink);
    addAndMakeVisible (closeButton);

    setVisible (false);
}

InstrumentAbout::~InstrumentAbout()
{
    // Passing false also finds the panel when another modal component lies on top of it, so it
    // leaves the modal stack in that case too.
    if (isCurrentlyModal (false))
        exitModalState (0);
}

juce::Rectangle<int> InstrumentAbout::getCardBounds() const noexcept
{
    // A 1320 wide panel puts the card at x = 445. A panel smaller than the card gives negative
    // offsets, so the card overflows evenly on both sides.
    return {(getWidth() - cardWidth) / 2, (getHeight() - cardHeight) / 2, cardWidth, cardHeight};
}

void InstrumentAbout::open()
{
    if (isVisible())
        return;
    setVisible (true);
    toFront (false);
    // The arguments leave the focus alone, install no callback and do not delete the panel on
    // dismissal, since it is owned elsewhere.
    enterModalState (false, nullptr, false);
    // Grabbing the focus requires a component that is on screen, which a panel in a view without a
    // window is not.
    if (isShowing())
        closeButton.grabKeyboardFocus();
}

void InstrumentAbout::close()
{
    if (!isVisible())
        return;
    // The modal state ends before the focus moves, because until then input outside the panel is
    // blocked.
    exitModalState (0);
    setVisible (false);
    if (openButton.isShowing())
        openButton.grabKeyboardFocus();
}

void InstrumentAbout::resized()
{
    const auto card = getCardBounds();
    // Offsets are relative to the card. The text drawn by paint() ends 134 units below the card's
    // top, so the links at 165 stay clear of it.
    firstLink.setBounds (card.getX() + 24, card.getY() + 165, 382, 23);
    secondLink.setBounds (card.getX() + 24, card.getY() + 188, 382, 23);
    closeButton.setBounds (card.getX() + 165, card.getY() + 237, 100, 30);
}

void InstrumentAbout::mouseUp (const juce::MouseEvent& event)
{
    // A click that starts or ends on the card is a click on the card, not a dismissal.
    const auto card = getCardBounds();
    if (!card.contains (event.getMouseDownPosition()) && !card.contains (event.getPosition()))
        close();
}

bool InstrumentAbout::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        close();
        return true;
    }
    return false;
}

void InstrumentAbout::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.68f));

    const auto card = getCardBounds().toFloat();
    g.setColour (juce::Colours::black.withAlpha (0.42f));
    g.fillRoundedRectangle (card.translated (0.0f, 8.0f), 18.0f);

    juce::ColourGradient fill (cardBase.interpolatedWith (accent, 0.14f), card.getTopLeft(), cardBase,
                               card.getBottomRight(), false);
    fill.addColour (0.48, cardBase.interpolatedWith (accent, 0.07f));
    g.setGradientFill (fill);
    g.fillRoundedRectangle (card, 18.0f);

    g.setColour (accent.withAlpha (0.36f));
    g.drawRoundedRectangle (card, 18.0f, 1.5f);
    g.setColour (juce::Colours::white.withAlpha (0.16f));
    // Radius 15 is the card's 18 less the 3 unit inset, which keeps both outlines concentric.
    g.drawRoundedRectangle (card.reduced (3.0f), 15.0f, 1.0f);

    auto column = getCardBounds().reduced (24, 18);
    // Each call cuts its height off the top of the column, so the order of the calls is the
    // layout. Heights are clamped to what is left.
    const auto line = [&] (const juce::String& text, int height, float fontHeight, juce::Colour colour)
    {
        const auto area = column.removeFromTop (juce::jmin (height, column.getHeight()));
        g.setColour (colour);
        g.setFont (juce::Font (fontHeight));
        g.drawText (text, area, juce::Justification::centred, false);
    };
    const auto gap = [&column] { column.removeFromTop (juce::jmin (7, column.getHeight())); };

    line (productName, 34, 26.0f, juce::Colour (0xffeeeef5));
    line (juce::String ("by ") + makerName, 22, 15.0f, juce::Colour (0xffb5b1c2));
    gap();
    line (versionLine, 24, 15.0f, accent);
    gap();
    line (subtitle, 22, 15.0f, juce::Colour (0xffeeeef5));
}
} // namespace kalvo
