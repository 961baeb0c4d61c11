#include "tools/neckimage/NeckImage.h"

#include "CorvellaBinaryData.h"

#include <gtest/gtest.h>

namespace
{
// The shipped neck photograph is exactly what the renderer draws (regenerate it with
// `corvella-neckimage resources/neck_studio.png` after changing the renderer). A difference of a couple of levels
// is allowed for floating-point differences between machines; a stale image differs far more.
TEST (UiNeckImage, CommittedImageIsTheRenderersOutput)
{
    const auto committed = juce::ImageFileFormat::loadFrom (
        CorvellaBinaryData::neck_studio_png, static_cast<size_t> (CorvellaBinaryData::neck_studio_pngSize));
    ASSERT_TRUE (committed.isValid());
    ASSERT_EQ (committed.getWidth(), corvella::neckimage::imageWidth);
    ASSERT_EQ (committed.getHeight(), corvella::neckimage::imageHeight);

    const auto rendered = corvella::neckimage::renderNeckImage();
    ASSERT_EQ (rendered.getWidth(), committed.getWidth());
    ASSERT_EQ (rendered.getHeight(), committed.getHeight());

    int worst = 0;
    juce::Point<int> worstAt;
    const juce::Image::BitmapData a (committed, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (rendered, juce::Image::BitmapData::readOnly);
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

// The fretboard draws its own frets and strings: the photograph must be a plain board, not a busy picture. Across
// the playing area the wood stays dark enough for the cream strings and note names to read.
TEST (UiNeckImage, PlayingAreaIsDarkWood)
{
    const auto image = corvella::neckimage::renderNeckImage();
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    double sum = 0.0;
    int count = 0;
    for (int y = 230; y < 480; y += 7)
        for (int x = 80; x < 1900; x += 13, ++count)
            sum += data.getPixelColour (x, y).getPerceivedBrightness();
    const auto mean = sum / count;
    EXPECT_GT (mean, 0.08);
    EXPECT_LT (mean, 0.35);
}
} // namespace
