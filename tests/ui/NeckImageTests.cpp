#include "tools/neckimage/NeckImage.h"
#include "ui/Fretboard.h"

#include "CorvellaBinaryData.h"

#include <gtest/gtest.h>

namespace
{
using corvella::neckimage::Guitar;

struct Embedded
{
    Guitar guitar;
    const char* data;
    int size;
};

const Embedded embedded[]{
    {Guitar::nylon, CorvellaBinaryData::neck_nylon_png, CorvellaBinaryData::neck_nylon_pngSize},
    {Guitar::steel, CorvellaBinaryData::neck_studio_png, CorvellaBinaryData::neck_studio_pngSize}};

const juce::Image& rendered (Guitar guitar)
{
    static const juce::Image nylon = corvella::neckimage::renderNeckImage (Guitar::nylon);
    static const juce::Image steel = corvella::neckimage::renderNeckImage (Guitar::steel);
    return guitar == Guitar::steel ? steel : nylon;
}

const char* nameOf (Guitar guitar)
{
    return guitar == Guitar::steel ? "steel" : "nylon";
}

// Image pixel under a point of the fretboard (its own units, at the view's width of 1272).
juce::Point<int> pixelOf (float x, float y)
{
    return {static_cast<int> ((x - 112.0f) * corvella::neckimage::imageWidth / 1180.0f),
            static_cast<int> ((y + 89.0f) * corvella::neckimage::imageHeight / 440.0f)};
}

// Each shipped neck photograph is exactly what the renderer draws (regenerate both with
// `corvella-neckimage resources` after changing the renderer). A difference of a couple of levels is allowed for
// floating-point differences between machines; a stale image differs far more.
TEST (UiNeckImage, CommittedImagesAreTheRenderersOutput)
{
    for (const auto& e : embedded)
    {
        SCOPED_TRACE (nameOf (e.guitar));
        const auto committed = juce::ImageFileFormat::loadFrom (e.data, static_cast<size_t> (e.size));
        ASSERT_TRUE (committed.isValid());
        ASSERT_EQ (committed.getWidth(), corvella::neckimage::imageWidth);
        ASSERT_EQ (committed.getHeight(), corvella::neckimage::imageHeight);

        const auto& image = rendered (e.guitar);
        int worst = 0;
        juce::Point<int> worstAt;
        const juce::Image::BitmapData a (committed, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData b (image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < committed.getHeight(); ++y)
        {
            for (int x = 0; x < committed.getWidth(); ++x)
            {
                const auto p = a.getPixelColour (x, y), q = b.getPixelColour (x, y);
                const auto d = juce::jmax (std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                           std::abs (p.getBlue() - q.getBlue()));
                if (d > worst)
                {
                    worst = d;
                    worstAt = {x, y};
                }
            }
        }
        EXPECT_LE (worst, 2) << "largest difference at " << worstAt.toString();
    }
}

// The fretboard draws its strings and notes over the photograph: across the playing area the wood stays dark enough
// for the cream strings and note names to read.
TEST (UiNeckImage, PlayingAreaIsDarkWood)
{
    for (const auto guitar : {Guitar::nylon, Guitar::steel})
    {
        SCOPED_TRACE (nameOf (guitar));
        const juce::Image::BitmapData data (rendered (guitar), juce::Image::BitmapData::readOnly);
        double sum = 0.0;
        int count = 0;
        for (int y = 240; y < 470; y += 7)
            for (int x = 80; x < 1900; x += 13, ++count)
                sum += data.getPixelColour (x, y).getPerceivedBrightness();
        const auto mean = sum / count;
        EXPECT_GT (mean, 0.08);
        EXPECT_LT (mean, 0.35);
    }
}

// The fret wires in each photograph lie where the fretboard plays and numbers its frets: every wire's crown is
// bright metal, the wood midway to the next wire is dark. The steel board carries the pearl dots (fret 5, both at
// fret 12), the classical board none, and the classical neck is the wider one.
TEST (UiNeckImage, WiresLieOnTheFretboardsGeometryAndTheNecksDiffer)
{
    for (const auto guitar : {Guitar::nylon, Guitar::steel})
    {
        SCOPED_TRACE (nameOf (guitar));
        corvella::FretboardGeometry geometry;
        geometry.frets = corvella::FretboardGeometry::fretCountFor (guitar == Guitar::steel);
        const auto& image = rendered (guitar);
        const auto row = corvella::FretboardGeometry::stringY (5) + 14.0f; // between the top strings, clear of dots
        for (int n = 1; n <= geometry.frets; ++n)
        {
            const auto wire = pixelOf (geometry.fretX (n), row);
            const auto wood = pixelOf ((geometry.fretX (n - 1) + geometry.fretX (n)) / 2.0f + 2.0f, row + 3.0f);
            float crown = 0.0f;
            for (int dx = -2; dx <= 2; ++dx)
                crown = juce::jmax (crown, image.getPixelAt (wire.x + dx, wire.y).getPerceivedBrightness());
            EXPECT_GT (crown, 0.45f) << "fret " << n;
            EXPECT_LT (image.getPixelAt (wood.x, wood.y).getPerceivedBrightness(), 0.3f) << "fret " << n;
        }

        const auto dot = [&] (int fret, float y)
        {
            const auto p = pixelOf ((geometry.fretX (fret - 1) + geometry.fretX (fret)) / 2.0f, y);
            return image.getPixelAt (p.x, p.y).getPerceivedBrightness() > 0.6f;
        };
        const auto steel = guitar == Guitar::steel;
        EXPECT_EQ (dot (5, 126.0f), steel);
        EXPECT_EQ (dot (12, 97.0f), steel);
        EXPECT_EQ (dot (12, 153.0f), steel);
    }

    // The steel board's ivory binding runs where the wider classical board is still wood.
    const auto binding = pixelOf (500.0f, 42.3f);
    EXPECT_GT (rendered (Guitar::steel).getPixelAt (binding.x, binding.y).getPerceivedBrightness(), 0.6f);
    EXPECT_LT (rendered (Guitar::nylon).getPixelAt (binding.x, binding.y).getPerceivedBrightness(), 0.3f);
}
} // namespace
