/*
 * Draws one render as a picture: a title, the waveform of up to two channels, a log-frequency
 * spectrogram below it, a time axis, and the score's bar numbers and section markers.
 * drawRenderPicture lays out the panels and puts time on a single horizontal scale, so a bar line
 * crosses both panels at the same moment. Panels are painted first, lines and text over them. The
 * spectrogram writes its pixels straight into the image from several threads, which have all
 * finished before drawing goes on.
 */
#include "tools/render/RenderPicture.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>

namespace corvella::render
{
namespace
{
const juce::Colour background (0xff101418);
const juce::Colour panel (0xff181e24);
const juce::Colour gridLine (0x40ffffff);
const juce::Colour barLine (0x30e8d8b0);
const juce::Colour textColour (0xffd8dde2);
const juce::Colour dimText (0xff8a949e);
const juce::Colour waveLeft (0xff6fc3a6);
const juce::Colour waveRight (0xff7fa8e0);

constexpr double minFrequency = 30.0;
constexpr float floorDb = -110.0f;
constexpr float ceilingDb = -10.0f;

// Samples the gradient into 256 colours, so that painting a pixel is a table lookup. Entry 255
// falls exactly on the last stop, since the position is i / 255.
std::array<juce::PixelARGB, 256> makeHeatMap()
{
    juce::ColourGradient g (juce::Colour (0xff000004), 0.0f, 0.0f, juce::Colour (0xfffcffa4), 1.0f, 0.0f, false);
    g.addColour (0.25, juce::Colour (0xff3b0f70));
    g.addColour (0.5, juce::Colour (0xff8c2981));
    g.addColour (0.7, juce::Colour (0xffde4968));
    g.addColour (0.85, juce::Colour (0xfffe9f6d));
    std::array<juce::PixelARGB, 256> map{};
    for (size_t i = 0; i < map.size(); ++i)
        map[i] = g.getColourAtPosition ((double)i / 255.0).getPixelARGB();
    return map;
}

// Takes the first step that gives at most maxTicks intervals, so the table must stay in rising
// order. For 65 seconds and 20 ticks, 2 would give 32.5 and 5 gives 13, so the step is 5. With 20
// ticks, spans beyond 12000 seconds get 1200.
double niceStep (double span, int maxTicks)
{
    static constexpr double steps[] = {0.1, 0.25, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600};
    for (double s : steps)
        if (span / s <= maxTicks)
            return s;
    return 1200.0;
}

juce::String secondsLabel (double s)
{
    // 65 becomes "1:05". Fractions are dropped from a minute on, which loses nothing on the axis:
    // a picture that long has steps of at least 5 seconds.
    if (s >= 60.0)
        return juce::String ((int)s / 60) + ":" + juce::String ((int)s % 60).paddedLeft ('0', 2);
    return juce::String (s, s == std::floor (s) ? 0 : 2) + " s";
}

void drawWaveform (juce::Graphics& g, const juce::AudioBuffer<float>& audio, juce::Rectangle<int> area)
{
    const int n = audio.getNumSamples();
    const int lanes = std::min (2, audio.getNumChannels());
    for (int ch = 0; ch < lanes; ++ch)
    {
        auto lane = area.withHeight (area.getHeight() / lanes).withY (area.getY() + ch * area.getHeight() / lanes);
        const float mid = (float)lane.getCentreY();
        const float half = lane.getHeight() * 0.46f;
        g.setColour (gridLine);
        g.drawHorizontalLine ((int)mid, (float)lane.getX(), (float)lane.getRight());
        const auto colour = ch == 0 ? waveLeft : waveRight;
        const float* data = audio.getReadPointer (ch);
        for (int x = 0; x < lane.getWidth() && n > 0; ++x)
        {
            // The product is 64-bit because columns times samples soon passes the int range. The
            // end of one column is the start of the next, and from + 1 gives each column at least
            // one sample when there are fewer samples than columns.
            const int from = (int)((juce::int64)x * n / lane.getWidth());
            const int to = std::max (from + 1, (int)((juce::int64) (x + 1) * n / lane.getWidth()));
            float lo = 0.0f, hi = 0.0f;
            double sumSquares = 0.0;
            for (int i = from; i < std::min (to, n); ++i)
            {
                lo = std::min (lo, data[i]);
                hi = std::max (hi, data[i]);
                sumSquares += (double)data[i] * data[i];
            }
            const float rms = (float)std::sqrt (sumSquares / std::max (1, to - from));
            const float px = (float)(lane.getX() + x);
            g.setColour (colour.withAlpha (0.55f));
            // Samples beyond full scale are held at the lane's limit, and the extra pixel leaves a
            // thin line in silence. The solid RMS bar goes on top of this paler peak bar, so the
            // order matters.
            g.drawVerticalLine ((int)px, mid - std::min (1.0f, hi) * half, mid - std::max (-1.0f, lo) * half + 1.0f);
            g.setColour (colour);
            g.drawVerticalLine ((int)px, mid - std::min (1.0f, rms) * half, mid + std::min (1.0f, rms) * half + 1.0f);
        }
        g.setColour (dimText);
        g.setFont (12.0f);
        g.drawText (ch == 0 ? "L" : "R", lane.getX() - 22, lane.getY() + 2, 16, 14, juce::Justification::centredRight);
    }
}

void drawSpectrogram (juce::Image& image, const juce::AudioBuffer<float>& audio, double sampleRate,
                      juce::Rectangle<int> area)
{
    const int n = audio.getNumSamples();
    if (n <= 0 || area.isEmpty())
        return;

    // Twice the samples at 96 kHz keeps the time window and bin width of 48 kHz: 8192 / 96000 and
    // 4096 / 48000 are both about 85 ms.
    const int order = sampleRate > 60000.0 ? 13 : 12;
    const int size = 1 << order;
    juce::dsp::WindowingFunction<float> window ((size_t)size, juce::dsp::WindowingFunction<float>::hann, false);
    // The window averages 0.5 and a real sine puts half its amplitude in the positive bin, hence
    // size * 0.25, or 1024 for 4096 samples.
    const float windowGain = (float)size * 0.25f; // a full-scale sine reads 0 dB through the Hann window
    const double maxFrequency = std::min (20000.0, sampleRate * 0.5);
    static const auto heat = makeHeatMap();

    // Each pixel row covers a band of bins between two log-spaced frequencies.
    std::vector<int> rowLo ((size_t)area.getHeight()), rowHi ((size_t)area.getHeight());
    for (int y = 0; y < area.getHeight(); ++y)
    {
        auto freqAt = [&] (double row)
        { return minFrequency * std::pow (maxFrequency / minFrequency, 1.0 - row / area.getHeight()); };
        const double binHz = sampleRate / size;
        // Row y spans from freqAt (y + 1) up to freqAt (y), as frequency falls down the image.
        // Rounding outwards gives narrow low rows at least one bin: 30 Hz at 48 kHz is bin 2.56,
        // so the range starts at 2. Bin 0, the constant offset, is left out.
        rowLo[(size_t)y] = std::clamp ((int)std::floor (freqAt (y + 1.0) / binHz), 1, size / 2 - 1);
        rowHi[(size_t)y] = std::clamp ((int)std::ceil (freqAt ((double)y) / binHz), rowLo[(size_t)y], size / 2 - 1);
    }

    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    const float* left = audio.getReadPointer (0);
    // A mono buffer gives the same pointer twice, so the average of the two is the channel itself.
    const float* right = audio.getReadPointer (std::min (1, audio.getNumChannels() - 1));

    // Columns are independent: each worker analyses and paints its own share of them.
    auto paintColumns = [&] (int firstColumn, int step)
    {
        // Each worker has its own transform and buffer, as the frame is overwritten in place. The
        // buffer is twice the transform size because JUCE's frequency-only transform needs that
        // room.
        juce::dsp::FFT fft (order);
        std::vector<float> frame ((size_t)size * 2);
        for (int x = firstColumn; x < area.getWidth(); x += step)
        {
            const juce::int64 centre = ((juce::int64)x * 2 + 1) * n / (area.getWidth() * 2);
            std::fill (frame.begin(), frame.end(), 0.0f);
            for (int i = 0; i < size; ++i)
            {
                // Near both ends the window reaches outside the audio; those places keep the zeros
                // filled in above, which also clear the last column's spectrum.
                const juce::int64 s = centre - size / 2 + i;
                if (s >= 0 && s < n)
                    frame[(size_t)i] = 0.5f * (left[s] + right[s]);
            }
            window.multiplyWithWindowingTable (frame.data(), (size_t)size);
            fft.performFrequencyOnlyForwardTransform (frame.data(), true);

            for (int y = 0; y < area.getHeight(); ++y)
            {
                // The loudest bin stands for the row, so a narrow partial is not averaged away
                // where a row covers many bins.
                float peak = 0.0f;
                for (int b = rowLo[(size_t)y]; b <= rowHi[(size_t)y]; ++b)
                    peak = std::max (peak, frame[(size_t)b]);
                const float db = juce::Decibels::gainToDecibels (peak / windowGain, floorDb);
                // Maps -110 dB to 0 and -10 dB to 1, clamping what is louder. -60 dB gives 0.5,
                // the middle of the heat map.
                const float t = juce::jlimit (0.0f, 1.0f, (db - floorDb) / (ceilingDb - floorDb));
                pixels.setPixelColour (area.getX() + x, area.getY() + y,
                                       juce::Colour (heat[(size_t)juce::roundToInt (t * 255.0f)]));
            }
        }
    };
    const int workers = (int)juce::jlimit (1u, 8u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    // Starts at 1 because this thread paints share 0 itself. With 4 workers, worker 1 paints
    // columns 1, 5, 9 and so on, so no two write the same pixel. All must be joined before the
    // return, as they use this function's locals by reference.
    for (int w = 1; w < workers; ++w)
        threads.emplace_back (paintColumns, w, workers);
    paintColumns (0, workers);
    for (auto& t : threads)
        t.join();
}
} // namespace

// Draws into an image that is thrown away, so its only lasting effect is the font loading that
// drawing text brings about. The two fonts match the title and summary line of drawRenderPicture.
void warmUpPictureFonts()
{
    juce::Image image (juce::Image::RGB, 64, 16, true);
    juce::Graphics g (image);
    g.setFont (juce::Font (13.0f));
    g.drawText ("0 s", 0, 0, 64, 16, juce::Justification::centredLeft);
    g.setFont (juce::Font (17.0f, juce::Font::bold));
    g.drawText ("0 s", 0, 0, 64, 16, juce::Justification::centredLeft);
}

// Margins take 96 pixels of the width and 116 of the height, so the image must be larger for the
// panels to have room. Audio without samples still gives a picture, with empty panels.
juce::Image drawRenderPicture (const juce::AudioBuffer<float>& audio, double sampleRate, const MidiScore& score,
                               const juce::String& title, int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (background);

    const int left = 72, right = 24, top = 64, bottom = 52, gap = 14;
    const auto plot = juce::Rectangle<int> (left, top, width - left - right, height - top - bottom);
    const auto wave = plot.withHeight (plot.getHeight() * 30 / 100);
    const auto spectrum = plot.withTrimmedTop (wave.getHeight() + gap);
    const double seconds = audio.getNumSamples() / sampleRate;
    auto xAt = [&] (double s) { return plot.getX() + (float)(s / std::max (seconds, 1.0e-9) * plot.getWidth()); };

    double peak = 0.0;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        peak = std::max (peak, (double)audio.getMagnitude (ch, 0, audio.getNumSamples()));

    g.setColour (textColour);
    g.setFont (juce::Font (17.0f, juce::Font::bold));
    g.drawText (title, left, 8, plot.getWidth(), 22, juce::Justification::centredLeft);
    g.setFont (13.0f);
    g.setColour (dimText);
    g.drawText (juce::String (seconds, 2) + " s  |  " + juce::String (sampleRate / 1000.0, 1) + " kHz  |  peak " +
                    (peak > 0.0 ? juce::String (juce::Decibels::gainToDecibels (peak), 1) + " dBFS" : "silent"),
                left, 30, plot.getWidth(), 16, juce::Justification::centredLeft);

    g.setColour (panel);
    g.fillRect (wave);
    drawWaveform (g, audio, wave);
    // Writes over the image directly, so it has to come before the lines and labels meant to lie
    // on top.
    drawSpectrogram (image, audio, sampleRate, spectrum);

    // Frequency labels.
    const double maxFrequency = std::min (20000.0, sampleRate * 0.5);
    g.setFont (11.0f);
    for (double f : {50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0})
    {
        if (f < minFrequency || f > maxFrequency)
            continue;
        // The inverse of the row scale in drawSpectrogram, so both must use the same limits. 1000
        // Hz lies about 54% of the way up from 30 Hz to 20 kHz.
        const float y =
            spectrum.getBottom() -
            (float)(std::log (f / minFrequency) / std::log (maxFrequency / minFrequency)) * spectrum.getHeight();
        g.setColour (gridLine.withAlpha (0.12f));
        g.drawHorizontalLine ((int)y, (float)spectrum.getX(), (float)spectrum.getRight());
        g.setColour (dimText);
        g.drawText (f >= 1000.0 ? juce::String (f / 1000.0, 0) + " kHz" : juce::String ((int)f) + " Hz", 0, (int)y - 7,
                    left - 6, 14, juce::Justification::centredRight);
    }

    // Bars: a line through both panels at every bar start, numbers above the waveform.
    const auto bars = score.barStarts (seconds);
    const int labelEvery = bars.size() <= 40 ? 1 : bars.size() <= 80 ? 2 : bars.size() <= 160 ? 4 : 8;
    g.setFont (11.0f);
    for (size_t i = 0; i < bars.size(); ++i)
    {
        const float x = xAt (bars[i]);
        g.setColour (barLine);
        g.drawVerticalLine ((int)x, (float)plot.getY(), (float)plot.getBottom());
        if (i % (size_t)labelEvery == 0)
        {
            g.setColour (textColour);
            g.drawText (juce::String ((int)i + 1), (int)x + 2, top - 16, 40, 14, juce::Justification::centredLeft);
        }
    }
    g.setColour (dimText);
    g.drawText ("bar", 0, top - 16, left - 6, 14, juce::Justification::centredRight);

    // Section markers along the top of the spectrogram, each up to the next one.
    const auto& markers = score.getMarkers();
    g.setFont (12.0f);
    for (size_t i = 0; i < markers.size(); ++i)
    {
        const float x = xAt (markers[i].seconds);
        const float next = i + 1 < markers.size() ? xAt (markers[i + 1].seconds) : (float)plot.getRight();
        // Drops markers past the end and those with less than 24 pixels before the next. Of two at
        // the same time the first has no width, so the later one shows.
        if (x >= plot.getRight() || next - x < 24.0f)
            continue;
        g.setColour (juce::Colour (0xb0101418));
        const auto label = juce::Rectangle<float> (x + 2.0f, (float)spectrum.getY() + 2.0f, next - x - 6.0f, 16.0f);
        g.fillRect (label.withWidth (
            std::min (label.getWidth(), g.getCurrentFont().getStringWidthFloat (markers[i].text) + 8.0f)));
        g.setColour (textColour);
        g.drawText (markers[i].text, label.reduced (3.0f, 0.0f), juce::Justification::centredLeft, true);
    }

    // Seconds along the bottom.
    const double step = niceStep (seconds, 20);
    // The small tolerance keeps the last tick when added-up steps such as 0.1 land just past the
    // end.
    for (double s = 0.0; s <= seconds + 1.0e-9; s += step)
    {
        const float x = xAt (s);
        g.setColour (gridLine);
        g.drawVerticalLine ((int)x, (float)plot.getBottom(), (float)plot.getBottom() + 6.0f);
        g.setColour (textColour);
        // Centred, the first label would run into the "time" caption on its left, so it starts at
        // its tick.
        if (s == 0.0)
            g.drawText (secondsLabel (s), (int)x, plot.getBottom() + 8, 60, 14, juce::Justification::centredLeft);
        else
            g.drawText (secondsLabel (s), (int)x - 30, plot.getBottom() + 8, 60, 14, juce::Justification::centred);
    }
    g.setColour (dimText);
    g.drawText ("time", 0, plot.getBottom() + 8, left - 6, 14, juce::Justification::centredRight);
    g.drawText ("waveform (L, R: peak and RMS)  |  spectrogram " + juce::String ((int)minFrequency) + " Hz to " +
                    juce::String (maxFrequency / 1000.0, 1) + " kHz, " + juce::String ((int)floorDb) + " to " +
                    juce::String ((int)ceilingDb) + " dBFS",
                left, height - 20, plot.getWidth(), 14, juce::Justification::centredLeft);
    return image;
}

} // namespace corvella::render
