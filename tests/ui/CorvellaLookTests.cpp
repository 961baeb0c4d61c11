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

// A centred control (boost/cut, balance) fills from its centre: at its centre value no arc is drawn on the left,
// turned down the arc runs from the top back to the value, and a plain control still fills from its start.
TEST (UiLook, CentredDialsFillFromTheCentre)
{
    CorvellaLook look;
    constexpr auto start = juce::MathConstants<float>::pi * 1.22f;
    constexpr auto end = juce::MathConstants<float>::pi * 2.78f;
    const auto leftRed = [&] (juce::Slider& slider, float position)
    {
        juce::Image image (juce::Image::ARGB, 100, 100, true);
        juce::Graphics g (image);
        look.drawRotarySlider (g, 0, 0, 100, 100, position, start, end, slider);
        return std::make_pair (image.getPixelAt (50 - 43, 50).getRed(), image.getPixelAt (50 + 43, 50).getRed());
    };

    juce::Slider boost;
    boost.setRange (-12.0, 12.0);
    juce::Slider plain;
    plain.setRange (0.0, 100.0);
    juce::Slider width;
    width.setRange (0.0, 200.0);
    width.getProperties().set ("centre", 100.0);

    EXPECT_LT (leftRed (boost, 0.5f).first, 110);  // centred at zero: nothing lit on the left
    EXPECT_GT (leftRed (plain, 0.5f).first, 180);  // a plain dial at half travel is lit there
    EXPECT_LT (leftRed (width, 0.5f).first, 110);  // centred on its "centre" property
    EXPECT_GT (leftRed (boost, 0.1f).first, 180);  // cut: lit from the centre back past nine o'clock
    EXPECT_LT (leftRed (boost, 0.1f).second, 110); // and nothing on the boost side
    EXPECT_GT (leftRed (boost, 0.9f).second, 180); // boost: lit on the right
    EXPECT_LT (leftRed (boost, 0.9f).first, 110);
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
    EXPECT_EQ (bold.getTypefacePtr(), CorvellaLook::embeddedTypeface ("Semibold"));
    EXPECT_EQ (CorvellaLook::interfaceFont (26.0f, true).getTypefacePtr(), CorvellaLook::embeddedTypeface ("Bold"));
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
    EXPECT_EQ (look.getTextButtonFont (button, 40).getTypefacePtr(), CorvellaLook::embeddedTypeface ("Semibold"));
    EXPECT_EQ (look.getComboBoxFont (box).getTypefacePtr(), CorvellaLook::embeddedTypeface ("Regular"));
}

// Small bold text keeps its letters apart at 100 % and 200 %: down the middle of the "i" of a "Pick chord" button,
// the dot and the stem are separated by a darker row.
TEST (UiLook, ButtonTextKeepsTheDotOfAnIApart)
{
    CorvellaLook look;
    juce::TextButton button ("Pick chord");
    button.setBounds (0, 0, 130, 40);
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    const auto font = look.getTextButtonFont (button, 40);
    for (const auto top : {0, 427}) // the stroke row's button sits at y 427 in the view
    {
        for (const auto scale : {1.0f, 2.0f})
        {
            SCOPED_TRACE ("scale " + std::to_string (scale) + ", top " + std::to_string (top));
            juce::Image image (juce::Image::RGB, juce::roundToInt (130 * scale), juce::roundToInt ((top + 40) * scale),
                               true);
            {
                juce::Graphics g (image);
                g.addTransform (juce::AffineTransform::translation (0.0f, static_cast<float> (top)).scaled (scale));
                look.drawButtonText (g, button, false, false);
            }

            // Where the "i" lies across: the same centred line without the vertical nudge.
            juce::GlyphArrangement glyphs;
            glyphs.addFittedText (font, "Pick chord", 14.0f, 0.0f, 102.0f, 40.0f, juce::Justification::centred, 1);
            const auto i = glyphs.getGlyph (1).getBounds();
            const auto x0 = static_cast<int> (i.getX() * scale), x1 = static_cast<int> (i.getRight() * scale);

            int phase = 0; // 0 above the dot, 1 in the dot, 2 in the gap, 3 in the stem
            juce::String rows;
            float peak = 0.0f;
            for (int y = juce::roundToInt (top * scale); y < image.getHeight(); ++y)
                for (int x = x0; x <= x1; ++x)
                    peak = juce::jmax (peak, image.getPixelAt (x, y).getBrightness());
            for (int y = juce::roundToInt (top * scale); y < image.getHeight(); ++y)
            {
                float brightest = 0.0f;
                for (int x = x0; x <= x1; ++x)
                    brightest = juce::jmax (brightest, image.getPixelAt (x, y).getBrightness());
                if (brightest > 0.0f)
                    rows << juce::String (brightest, 2) << " ";
                if (phase == 0 && brightest > 0.5f * peak)
                    phase = 1;
                else if (phase == 1 && brightest < 0.6f * peak)
                    phase = 2;
                else if (phase == 2 && brightest > 0.8f * peak)
                    phase = 3;
            }
            EXPECT_EQ (phase, 3) << "dot and stem run together: " << rows;
        }
    }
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
