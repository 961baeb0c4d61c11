#include "ui/CorvellaLook.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

namespace corvella
{
namespace
{
struct FillCase
{
    const char* name;
    const char* componentId;
    bool rootTone;
    bool lit;
    bool highlighted;
    bool down;
    juce::Colour expected;
};

class UiLookButtonFill : public ::testing::TestWithParam<FillCase>
{
};

// Lit means toggled on; chord-note buttons light brass for the root and sage for the other notes.
TEST_P (UiLookButtonFill, FillFollowsIdentityAndState)
{
    const auto& c = GetParam();
    juce::TextButton button ("b");
    button.setComponentID (c.componentId);
    button.getProperties().set ("rootTone", c.rootTone);
    button.setToggleState (c.lit, juce::dontSendNotification);
    EXPECT_EQ (CorvellaLook::buttonFill (button, c.highlighted, c.down).getARGB(), c.expected.getARGB());
}

const juce::Colour unlit{0xff2d3b31};

INSTANTIATE_TEST_SUITE_P (
    Cases, UiLookButtonFill,
    ::testing::Values (FillCase{"plainLit", "strum-down", false, true, false, false, Palette::brass},
                       FillCase{"plainUnlit", "strum-down", false, false, false, false, unlit},
                       FillCase{"plainLitPressed", "stop", false, true, true, true, Palette::brass.brighter (0.15f)},
                       FillCase{"plainUnlitHover", "stop", false, false, true, false, unlit.brighter (0.08f)},
                       FillCase{"rootNoteLit", "chord-note-0", true, true, false, false, Palette::brass},
                       FillCase{"otherNoteLit", "chord-note-3", false, true, false, false, Palette::sage},
                       FillCase{"rootNoteExcluded", "chord-note-2", true, false, false, false, unlit},
                       FillCase{"otherNoteExcludedHover", "chord-note-5", false, false, true, false,
                                unlit.brighter (0.08f)}),
    [] (const auto& row) { return std::string (row.param.name); });

// Painting a button sets its text colours so a lit button reads dark-on-brass and an unlit one light-on-dark; the
// background colour argument is ignored and the outline follows the toggle state.
TEST (UiLook, ButtonBackgroundPaintsStateAndSetsTextColours)
{
    CorvellaLook look;
    for (const auto lit : {true, false})
    {
        SCOPED_TRACE (lit ? "lit" : "unlit");
        juce::TextButton button ("Stop");
        button.setBounds (0, 0, 80, 40);
        button.setToggleState (lit, juce::dontSendNotification);

        juce::Image image (juce::Image::ARGB, 80, 40, true);
        {
            juce::Graphics g (image);
            look.drawButtonBackground (g, button, juce::Colours::red, false, false);
        }
        EXPECT_EQ (button.findColour (juce::TextButton::textColourOnId), Palette::ink);
        EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId), Palette::cream);
        EXPECT_EQ (image.getPixelAt (40, 20).getARGB(), (lit ? Palette::brass : juce::Colour (0xff2d3b31)).getARGB());
        EXPECT_EQ (image.getPixelAt (40, 0).getARGB(), (lit ? Palette::brass : juce::Colour (0xff51604f)).getARGB());
    }
}

TEST (UiLook, RotaryMarginIsSevenPercentWithinThreeToSeven)
{
    EXPECT_FLOAT_EQ (CorvellaLook::rotaryMargin (30.0f), 3.0f);
    EXPECT_FLOAT_EQ (CorvellaLook::rotaryMargin (69.0f), 4.83f);
    EXPECT_FLOAT_EQ (CorvellaLook::rotaryMargin (200.0f), 7.0f);
}

// The value arc runs clockwise from the start angle: at half travel a dial's arc is brass on the left of the
// knob and still the dark track on the right.
TEST (UiLook, RotaryValueArcCoversTravelSoFar)
{
    CorvellaLook look;
    juce::Slider slider;
    constexpr auto start = juce::MathConstants<float>::pi * 1.22f;
    constexpr auto end = juce::MathConstants<float>::pi * 2.78f;
    juce::Image image (juce::Image::ARGB, 100, 100, true);
    {
        juce::Graphics g (image);
        look.drawRotarySlider (g, 0, 0, 100, 100, 0.25f, start, end, slider);
    }
    // Radius (100 - 2 * 7) / 2 = 43 around (50, 50); at 25 % the arc has passed nine o'clock (angle 1.5 pi).
    const auto onArcLeft = image.getPixelAt (50 - 43, 50);
    const auto onTrackRight = image.getPixelAt (50 + 43, 50);
    EXPECT_GT (onArcLeft.getRed(), 180);
    EXPECT_LT (onTrackRight.getRed(), 110);
    EXPECT_GT (onTrackRight.getAlpha(), 100);
}

// "Segoe UI" is drawn with the embedded Open Sans wherever it is asked for, so the editor looks the same on every
// machine whether or not that face is installed.
TEST (UiLook, InterfaceFontsAreTheEmbeddedFaces)
{
    const auto plain = CorvellaLook::interfaceFont (14.0f, false);
    const auto bold = CorvellaLook::interfaceFont (14.0f, true);
    EXPECT_EQ (plain.getTypefaceName(), "Open Sans");
    EXPECT_FLOAT_EQ (plain.getHeight(), 14.0f);
    EXPECT_EQ (plain.getTypefacePtr(), CorvellaLook::embeddedTypeface ("Regular"));
    EXPECT_EQ (bold.getTypefacePtr(), CorvellaLook::embeddedTypeface ("Bold"));
    EXPECT_GT (bold.getStringWidthFloat ("STEEL ACOUSTIC"), plain.getStringWidthFloat ("STEEL ACOUSTIC"));

    CorvellaLook look;
    EXPECT_EQ (look.getTypefaceForFont (juce::Font (CorvellaLook::typefaceName, 14.0f, juce::Font::bold)),
               CorvellaLook::embeddedTypeface ("Bold"));
    EXPECT_EQ (look.getTypefaceForFont (juce::Font (CorvellaLook::typefaceName, 14.0f, juce::Font::plain)),
               CorvellaLook::embeddedTypeface ("Regular"));
    EXPECT_EQ (look.getTypefaceForFont (juce::Font (CorvellaLook::typefaceName, "Semibold", 14.0f)),
               CorvellaLook::embeddedTypeface ("Semibold"));

    juce::TextButton button;
    juce::ComboBox box;
    EXPECT_EQ (look.getTextButtonFont (button, 40).getTypefacePtr(), CorvellaLook::embeddedTypeface ("Bold"));
    EXPECT_EQ (look.getComboBoxFont (box).getTypefacePtr(), CorvellaLook::embeddedTypeface ("Regular"));
}

// While an editor is open, JUCE's own widgets that draw with the default font resolve it to the embedded face too;
// afterwards the default look is JUCE's again.
TEST (UiLook, DefaultLookScopeServesTheEmbeddedFace)
{
    auto* before = &juce::LookAndFeel::getDefaultLookAndFeel();
    {
        CorvellaLook::DefaultLookScope scope;
        EXPECT_NE (dynamic_cast<CorvellaLook*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
        EXPECT_EQ (juce::Font (15.0f).getTypefacePtr(), CorvellaLook::embeddedTypeface ("Regular"));
        EXPECT_EQ (juce::Font (CorvellaLook::typefaceName, 12.0f, juce::Font::bold).getTypefacePtr(),
                   CorvellaLook::embeddedTypeface ("Bold"));
        {
            CorvellaLook::DefaultLookScope second;
            EXPECT_NE (dynamic_cast<CorvellaLook*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
        }
        EXPECT_NE (dynamic_cast<CorvellaLook*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    }
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), before);
}
} // namespace
} // namespace corvella
