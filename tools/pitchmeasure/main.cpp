// Measures the pitch of every sample of a samples folder against its note and writes the pitch
// table the instrument embeds (file name -> cents to add).
//
//   corvella-pitchmeasure --samples <Samples folder> [--out <tuning.json>] [--verify] [--sound]
//
// --verify replays every sample at its corrected speed through the instrument's interpolator and
// measures it again (the residual error). --sound prints level, timing and brightness figures of
// the set.

#include "samples/SampleLibrary.h"
#include "samples/SampleMap.h"
#include "tools/pitchmeasure/PitchEstimator.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

namespace
{
using namespace corvella;

struct Measured
{
    int guitar = 0;
    ExpectedSample sample;
    bool loaded = false;
    PitchEstimate estimate;
    double correction = 0.0; // cents to add
    double residual = 0.0;   // cents left after correction
    // Sound figures.
    double peakDb = -200.0;
    int leadInFrames = 0;
    double seconds = 0.0;
    double endDb = -200.0;     // level of the last 10 ms before the final fade
    double centroidHz = 0.0;   // spectral centroid of the first 200 ms after the pluck
    double lastFrameAbs = 0.0; // the very last frame (click check)
};

std::vector<float> channelZero (const LoadedSample& s, int64_t from)
{
    std::vector<float> out;
    for (int64_t i = from; i < s.frames; ++i)
        out.push_back (s.readFrame (0, i));
    return out;
}

double toDb (double v)
{
    return v > 0.0 ? 20.0 * std::log10 (v) : -200.0;
}

double centroid (const std::vector<float>& x, double sampleRate)
{
    // Zero-crossing-free estimate: ratio of derivative energy to signal energy gives an RMS frequency.
    const size_t n = std::min (x.size(), static_cast<size_t> (0.2 * sampleRate));
    double e = 0.0, d = 0.0;
    for (size_t i = 1; i < n; ++i)
    {
        e += static_cast<double> (x[i]) * x[i];
        const double diff = static_cast<double> (x[i]) - x[i - 1];
        d += diff * diff;
    }
    if (e <= 0.0)
        return 0.0;
    return sampleRate / (2.0 * juce::MathConstants<double>::pi) * std::sqrt (d / e);
}

void measure (Measured& m, const juce::File& folder, bool verify, bool sound)
{
    LoadedSample s;
    const auto file = folder.getChildFile (SampleLibrary::guitarFolderName (m.guitar)).getChildFile (m.sample.fileName);
    if (!loadWave (file, s))
        return;
    m.loaded = true;
    const auto x = channelZero (s, s.startOffset);
    const double expected = midiNoteHz (m.sample.note);
    m.estimate = estimatePitch (x.data(), x.size(), s.sampleRate, expected);
    if (!m.estimate.valid)
        return;
    m.correction = -m.estimate.cents;

    if (verify)
    {
        const double ratio = pitchRatioFromCents (m.correction) * s.sampleRate / s.sampleRate;
        std::vector<float> played;
        for (double pos = s.startOffset; pos < s.frames; pos += ratio)
            played.push_back (s.readInterpolated (0, pos));
        const auto again = estimatePitch (played.data(), played.size(), s.sampleRate, expected);
        m.residual = again.valid ? again.cents : 1.0e9;
    }

    if (sound)
    {
        m.peakDb = toDb (s.peak);
        int lead = 0;
        while (lead < s.frames && std::abs (s.readFrame (0, lead)) < 0.001f)
            ++lead;
        m.leadInFrames = lead;
        m.seconds = static_cast<double> (s.frames) / s.sampleRate;
        const int fadeFrames = s.sampleRate * 15 / 1000;
        float endPeak = 0.0f;
        for (int i = std::max (0, s.frames - fadeFrames); i < s.frames; ++i)
            endPeak = std::max (endPeak, std::abs (s.readFrame (0, i)));
        m.endDb = toDb (endPeak);
        m.centroidHz = centroid (x, s.sampleRate);
        m.lastFrameAbs = std::abs (s.readFrame (0, s.frames - 1));
    }
}

juce::String formatCents (double c)
{
    if (std::abs (c) < 0.00005)
        c = 0.0;
    return juce::String (c, 4);
}

void printSound (const std::vector<Measured>& all)
{
    double maxPeak = -200, minPeak = 0, maxEnd = -200, maxLast = 0, minSec = 1e9, maxSec = 0;
    int maxLead = 0;
    std::map<std::pair<int, int>, std::pair<double, int>> layerPeak, layerCentroid;
    for (const auto& m : all)
    {
        if (!m.loaded)
            continue;
        maxPeak = std::max (maxPeak, m.peakDb);
        minPeak = std::min (minPeak, m.peakDb);
        maxEnd = std::max (maxEnd, m.endDb);
        maxLast = std::max (maxLast, m.lastFrameAbs);
        maxLead = std::max (maxLead, m.leadInFrames);
        minSec = std::min (minSec, m.seconds);
        maxSec = std::max (maxSec, m.seconds);
        auto& p = layerPeak[{m.guitar, m.sample.layer}];
        p.first += m.peakDb;
        ++p.second;
        auto& c = layerCentroid[{m.guitar, m.sample.layer}];
        c.first += m.centroidHz;
        ++c.second;
    }
    std::printf ("sound: peak %.1f ... %.1f dBFS, lead-in at most %d frames, length %.2f ... %.2f s\n", minPeak,
                 maxPeak, maxLead, minSec, maxSec);
    std::printf ("sound: peak of the final 15 ms fade at most %.1f dBFS, last frame at most %.2g\n", maxEnd, maxLast);
    for (const auto& [key, v] : layerPeak)
        std::printf ("sound: %s layer %d: mean peak %.1f dBFS, mean brightness %.0f Hz\n",
                     key.first == 0 ? "nylon" : "steel", key.second, v.first / v.second,
                     layerCentroid[key].first / layerCentroid[key].second);

    // The same pitch on a lower (thicker) string should be darker.
    int pairs = 0, darker = 0;
    for (const auto& a : all)
        for (const auto& b : all)
            if (a.loaded && b.loaded && a.guitar == b.guitar && a.sample.layer == b.sample.layer &&
                a.sample.note == b.sample.note && a.sample.string < b.sample.string)
            {
                ++pairs;
                if (a.centroidHz < b.centroidHz)
                    ++darker;
            }
    std::printf ("sound: same pitch on a lower string darker in %d of %d pairs\n", darker, pairs);
}
} // namespace

int main (int argc, char** argv)
{
    juce::File samplesFolder, outFile;
    bool verify = false, sound = false;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--samples" && i + 1 < argc)
            samplesFolder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (arg == "--out" && i + 1 < argc)
            outFile = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (arg == "--verify")
            verify = true;
        else if (arg == "--sound")
            sound = true;
        else
        {
            std::fprintf (stderr, "usage: corvella-pitchmeasure --samples <Samples folder> [--out <tuning.json>] "
                                  "[--verify] [--sound]\n");
            return 1;
        }
    }
    if (!SampleLibrary::hasBothGuitars (samplesFolder))
    {
        std::fprintf (stderr, "corvella-pitchmeasure: %s does not hold both guitar folders\n",
                      samplesFolder.getFullPathName().toRawUTF8());
        return 1;
    }

    std::vector<Measured> all;
    for (int guitar = 0; guitar < SampleLibrary::numGuitars; ++guitar)
        for (auto& e : expectedSamples (guitar))
        {
            Measured m;
            m.guitar = guitar;
            m.sample = std::move (e);
            all.push_back (std::move (m));
        }

    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    const auto jobs = std::max (1u, std::min (std::thread::hardware_concurrency(), 8u));
    for (unsigned t = 0; t < jobs; ++t)
        threads.emplace_back (
            [&]
            {
                for (size_t i = next++; i < all.size(); i = next++)
                    measure (all[i], samplesFolder, verify, sound);
            });
    for (auto& t : threads)
        t.join();

    int failures = 0, zeros = 0;
    double minC = 1e9, maxC = -1e9, sum = 0.0, maxResidual = 0.0;
    juce::String worstResidual;
    for (const auto& m : all)
    {
        if (!m.loaded || !m.estimate.valid)
        {
            std::fprintf (stderr, "corvella-pitchmeasure: %s: %s\n", m.sample.fileName.toRawUTF8(),
                          m.loaded ? "no pitch found" : "unreadable");
            ++failures;
            continue;
        }
        minC = std::min (minC, m.correction);
        maxC = std::max (maxC, m.correction);
        sum += m.correction;
        if (formatCents (m.correction) == "0.0")
            ++zeros;
        if (std::abs (m.correction) > 50.0)
            std::fprintf (stderr, "corvella-pitchmeasure: %s: %.2f cents is beyond the +-50 cent clamp\n",
                          m.sample.fileName.toRawUTF8(), m.correction);
        if (verify && std::abs (m.residual) > std::abs (maxResidual))
        {
            maxResidual = m.residual;
            worstResidual = m.sample.fileName;
        }
    }

    const int measured = static_cast<int> (all.size()) - failures;
    std::printf ("measured %d of %d samples; correction %.4f ... %.4f cents, mean %.4f\n", measured,
                 static_cast<int> (all.size()), minC, maxC, measured > 0 ? sum / measured : 0.0);
    if (verify)
        std::printf ("largest residual after correction: %.4f cents (%s)\n", maxResidual, worstResidual.toRawUTF8());
    if (sound)
        printSound (all);

    if (outFile != juce::File())
    {
        juce::String json = "{\n";
        for (size_t i = 0; i < all.size(); ++i)
        {
            const auto& m = all[i];
            json << "  \"" << m.sample.fileName << "\": " << formatCents (m.estimate.valid ? m.correction : 0.0)
                 << (i + 1 < all.size() ? ",\n" : "\n");
        }
        json << "}\n";
        if (!outFile.replaceWithText (json, false, false, "\n"))
        {
            std::fprintf (stderr, "corvella-pitchmeasure: cannot write %s\n", outFile.getFullPathName().toRawUTF8());
            return 1;
        }
        std::printf ("wrote %s (%d entries)\n", outFile.getFullPathName().toRawUTF8(), static_cast<int> (all.size()));
    }
    return failures == 0 ? 0 : 2;
}
