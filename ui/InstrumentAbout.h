#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kalvo
{
/**
    The instrument's "about" overlay: a dimmed layer over the whole instrument view with a centred 430 x 275 card
    naming the product, its maker and version, a subtitle, two links to the maker's sites and a "CLOSE" button.
    It also owns the "ABOUT" button that opens it; the view places that button in its header and adds the panel
    itself as a hidden child covering the view.

    While open the panel is modal: input to the rest of the interface is blocked, Escape, "CLOSE" or a click outside
    the card closes it. Message thread only.
*/
class InstrumentAbout : public juce::Component
{
public:
    /** A text button drawn as tinted glass in an accent colour. */
    class GlassButton : public juce::TextButton
    {
    public:
        GlassButton (const juce::String& buttonText, juce::Colour accentColour);

        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    private:
        juce::Colour accent;
    };

    static constexpr int cardWidth = 430, cardHeight = 275;
    /** The maker's web site and its second site, opened in the system browser. */
    static constexpr const char* websiteUrl = "https://kalvo.audio";
    static constexpr const char* secondSiteUrl = "https://corvella.kalvo.audio";

    InstrumentAbout (juce::Colour accentColour, const juce::String& subtitleText);
    ~InstrumentAbout() override;

    /** Shows the panel, makes it modal and gives "CLOSE" the keyboard focus; nothing when already open. */
    void open();
    /** Hides the panel and returns the keyboard focus to "ABOUT"; nothing when already closed. */
    void close();

    /** The card's rectangle inside the panel. */
    juce::Rectangle<int> getCardBounds() const noexcept;

    GlassButton& getOpenButton() noexcept { return openButton; }
    GlassButton& getCloseButton() noexcept { return closeButton; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    juce::Colour accent;
    juce::String subtitle;
    GlassButton openButton, closeButton;
    juce::HyperlinkButton firstLink, secondLink;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentAbout)
};
} // namespace kalvo
