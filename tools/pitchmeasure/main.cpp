// Measures the pitch of every sample of a samples folder against its note and writes the pitch
// table the instrument embeds (file name -> cents to add).
//
//   corvella-pitchmeasure --samples <Samples folder> [--out <tuning.json>] [--verify]
//                         [--sound|--detail [--tuning <tuning.json>] [--soundfont <file.sf2>]] [--palm]
//
// --verify replays every sample at its corrected speed through the instrument's interpolator and
// measures it again (the residual error). --sound prints the set's figures as a guitarist hears
// them, from the files as stored: smoothness across the neck, the partials' decay, the body, how
// strings and layers differ, the velocity span, the ends, the pitch through the tuning table (the
// embedded one unless --tuning names another) and the spectra at the sound font's recorded notes
// against the recordings (skipped when the sound font is missing). --detail adds a line per file.
// --palm plays strings through the engine with palm damping and prints how much darker they get.

#include "engine/GuitarEngine.h"
#include "harmony/ChordLibrary.h"
#include "samples/SampleLibrary.h"
#include "samples/SampleMap.h"
#include "tools/pitchmeasure/PitchEstimator.h"
#include "tools/pitchmeasure/SoundFigures.h"
#include "tools/samplegen/Calibration.h"
#include "tools/samplegen/FontReference.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <thread>
#include <tuple>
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
    // Sound figures, from the frame the instrument starts at.
    std::vector<float> head; // the first second
    double levelDb = -200.0; // RMS of the first 0.5 s after the loader's gain
    double centroidHz = 0.0;
    double decay = 0.0; // dB per second, 0.3 ... 1.5 s
    sound::PartialDecay partials;
    double bodyHz = 0.0; // only for notes above 300 Hz
    double inharmonicity = 0.0;
    double endDrop = 0.0;
    double tableCents = 0.0; // the pitch the instrument plays, against the note
    double seconds = 0.0;

    // The signal points into head without copying it, so it must not outlive this object or a
    // change to head. The rate goes with the 48000 frames measure() keeps at most.
    sound::Signal signal() const { return {head.data(), head.size(), 48000.0}; }
};

// Fills m from its file in the guitar's folder. It writes to m alone, which lets main() run it on
// several samples at once. An unreadable file leaves loaded false; a file without a pitch leaves
// loaded true but estimate.valid false, and main() words its messages by that difference.
void measure (Measured& m, const juce::File& folder, bool verify, bool sound, const TuningTable& table)
{
    LoadedSample s;
    const auto file = folder.getChildFile (SampleLibrary::guitarFolderName (m.guitar)).getChildFile (m.sample.fileName);
    if (!loadWave (file, s))
        return;
    m.loaded = true;
    std::vector<float> x;
    // Copied from startOffset on, so 0 seconds in the figures below means that frame and not the
    // start of the file.
    x.reserve (static_cast<size_t> (s.frames - s.startOffset));
    for (int64_t i = s.startOffset; i < s.frames; ++i)
        x.push_back (s.readFrame (0, i));
    const double expected = midiNoteHz (m.sample.note);
    m.estimate = estimatePitch (x.data(), x.size(), s.sampleRate, expected);
    if (!m.estimate.valid)
        return;
    // The table holds what to add, not what was found: a sample 12 cents sharp gets -12.
    m.correction = -m.estimate.cents;

    if (verify)
    {
        const double ratio = pitchRatioFromCents (m.correction);
        std::vector<float> played;
        // A ratio above 1 takes longer steps, which gives fewer frames and a higher pitch. The
        // result is measured at the same rate and against the same note as before, so what is left
        // is the error of estimate and interpolation together.
        for (double pos = s.startOffset; pos < s.frames; pos += ratio)
            played.push_back (s.readInterpolated (0, pos));
        const auto again = estimatePitch (played.data(), played.size(), s.sampleRate, expected);
        // A replay without a pitch counts as 1e9 cents, so it surfaces as the largest residual in
        // main() instead of passing as a perfect 0.
        m.residual = again.valid ? again.cents : 1.0e9;
    }

    if (sound)
    {
        const sound::Signal whole{x.data(), x.size(), static_cast<double> (s.sampleRate)};
        // Adding the gain in dB equals scaling the frames before the RMS: a gain of 2 adds about
        // 6.02 dB.
        m.levelDb = 20.0 * std::log10 (s.gain) + sound::rmsDb (whole, 0.0, 0.5);
        m.centroidHz = sound::spectralCentroid (whole);
        m.decay = sound::decayRate (whole, 0.3, 1.5);
        m.partials = sound::partialDecay (whole, expected);
        // At 300 Hz and below bodyHz keeps its 0, which printSound() takes as not measured, so the
        // note stays out of the body median and the body row.
        if (expected > 300.0)
            m.bodyHz = sound::bodyPeak (whole, expected);
        m.inharmonicity = sound::inharmonicity (whole, expected);
        m.endDrop = sound::endDrop (whole);
        // Uses the table passed in, not the correction just found, so it shows how well an
        // existing table fits: +5 cents measured and -4.2 in the table leave 0.8.
        m.tableCents = m.estimate.cents + table.centsFor (m.sample.fileName);
        // Length of the whole file, frames before startOffset included, unlike the figures above.
        m.seconds = static_cast<double> (s.frames) / s.sampleRate;
        // Kept for the coherence and band comparisons, which need two sounds at once after the
        // files are closed. min() covers files shorter than this, where the end iterator would run
        // past x.
        m.head.assign (x.begin(), x.begin() + static_cast<std::ptrdiff_t> (std::min<size_t> (x.size(), 48000)));
    }
}

juce::String formatCents (double c)
{
    // Anything that rounds to zero at four decimals becomes exactly 0, so -0.00003 does not come
    // out with a minus sign.
    if (std::abs (c) < 0.00005)
        c = 0.0;
    return juce::String (c, 4);
}

/** Largest value and the share of cases within a limit, for one figure of one guitar. */
struct Tally
{
    double worst = 0.0;
    int cases = 0, within = 0;
    bool any = false;

    // higherIsWorse picks the extreme to keep: the maximum for figures with an upper limit, the
    // minimum for those with a lower one, such as a correlation that must reach 0.7. The caller
    // decides ok, because some limits need more than the value itself.
    void add (double value, bool ok, bool higherIsWorse = true)
    {
        // The first value is taken as it is. Starting from the initial 0, a minimum over positive
        // values would never leave 0.
        worst = !any ? value : (higherIsWorse ? std::max (worst, value) : std::min (worst, value));
        any = true;
        ++cases;
        within += ok ? 1 : 0;
    }

    juce::String text (int decimals) const
    {
        if (!any)
            return "-";
        return juce::String (worst, decimals) + " (" + juce::String (within) + "/" + juce::String (cases) + " ok)";
    }
};

void printRow (const char* name, const char* target, const Tally tallies[2], int decimals)
{
    // Index 0 is nylon and 1 is steel. The column widths match the heading line in printSound(),
    // so the two change together.
    std::printf ("%-44s %-16s %-26s %-26s\n", name, target, tallies[0].text (decimals).toRawUTF8(),
                 tallies[1].text (decimals).toRawUTF8());
}

/** The acceptance figures of a set: each row's worst value and how many cases meet it, per guitar. */
void printSound (const std::vector<Measured>& all, const juce::File& soundFont, bool detail)
{
    // Index of the usable samples, pointing into all, which must stay unchanged while the map is
    // in use. Samples that failed are absent, so the comparisons below skip them rather than count
    // them as misses.
    std::map<std::tuple<int, int, int, int>, const Measured*> at; // guitar, string, layer, note
    for (const auto& m : all)
        if (m.loaded && m.estimate.valid)
            at[{m.guitar, m.sample.string, m.sample.layer, m.sample.note}] = &m;
    const auto find = [&] (int g, int s, int l, int n) -> const Measured*
    {
        const auto it = at.find ({g, s, l, n});
        return it == at.end() ? nullptr : it->second;
    };

    Tally level[2], centroid[2], decay[2], rank[2], window[2], body[2], strings[2], stretch[2], span[2], rising[2],
        layers[2], ends[2], pitch[2], bands[2], mediumBands[2];
    double longest[2] = {0.0, 0.0}, openLowE[2] = {0.0, 0.0};
    std::vector<double> bodies[2];
    // The body row compares each peak with its guitar's median, so this pass over the whole set
    // has to finish before the main loop starts.
    for (const auto& m : all)
        if (m.loaded && m.estimate.valid && m.bodyHz > 0.0)
            bodies[m.guitar].push_back (m.bodyHz);
    double bodyMedian[2] = {0.0, 0.0};
    for (int g = 0; g < 2; ++g)
        if (!bodies[g].empty())
        {
            std::sort (bodies[g].begin(), bodies[g].end());
            // For an even count this is the upper of the two middle values: of four sorted peaks
            // it takes the third.
            bodyMedian[g] = bodies[g][bodies[g].size() / 2];
        }

    for (const auto& [key, m] : at)
    {
        const auto [g, s, l, n] = key;
        longest[g] = std::max (longest[g], m->seconds);
        if (s == 0 && n == 40 && l == 2)
            openLowE[g] = m->seconds;
        // Compares with the sample a semitone up on the same string and layer, so each pair counts
        // once and the top note of a string adds no case.
        if (const auto* next = find (g, s, l, n + 1))
        {
            const double dl = std::abs (next->levelDb - m->levelDb);
            level[g].add (dl, dl <= 1.0);
            // Distance in semitones, so the limit is a ratio at any height: 1000 Hz against 1090
            // Hz is 1.49 and passes, against 1100 Hz it is 1.65 and does not.
            const double dc = std::abs (12.0 * std::log2 (next->centroidHz / m->centroidHz));
            centroid[g].add (dc, dc <= 1.5);
            const double dd = std::abs (next->decay - m->decay);
            // Either limit is enough. Rates of 20 and 17 dB per second differ by 3, more than the
            // fixed 2, but stay within 20 % of the faster one, which is 4.
            decay[g].add (dd, dd <= 2.0 || dd <= 0.2 * std::max (std::abs (next->decay), std::abs (m->decay)));
        }
        rank[g].add (m->partials.rankCorrelation, m->partials.rankCorrelation >= 0.7, false);
        window[g].add (m->partials.worstWindowChange, m->partials.worstWindowChange <= 2.0);
        if (m->bodyHz > 0.0)
        {
            // The median cannot be 0 here, because this sample's own peak went into it.
            const double off = 100.0 * std::abs (m->bodyHz / bodyMedian[g] - 1.0);
            body[g].add (off, off <= 3.0);
        }
        // Starting above s visits each pair of strings once.
        for (int other = s + 1; other < 6; ++other)
            if (const auto* o = find (g, other, l, n))
            {
                const double c = sound::coherence (m->signal(), o->signal());
                strings[g].add (c, c < 0.95);
                if (detail && c >= 0.95)
                    std::printf ("%s and %s: coherence %.3f\n", m->sample.fileName.toRawUTF8(),
                                 o->sample.fileName.toRawUTF8(), c);
            }
        if (n == standardOpenNotes[static_cast<size_t> (s)] && l == 2)
            if (const auto* fret12 = find (g, s, l, n + 12))
            {
                // An open string without a fitted coefficient gives a ratio of 0, which avoids the
                // division and counts as a miss.
                const double ratio = m->inharmonicity > 0.0 ? fret12->inharmonicity / m->inharmonicity : 0.0;
                stretch[g].add (ratio, ratio >= 2.0, false);
            }
        // Entered from layer 1 alone, so a string and note give one case for the comparison across
        // layers instead of three.
        if (l == 1)
        {
            const auto* mid = find (g, s, 2, n);
            const auto* hard = find (g, s, 3, n);
            if (hard != nullptr)
            {
                // Velocity 30 plays the soft layer and 115 the hard one, at velocity^0.9 in level.
                const double dv = hard->levelDb - m->levelDb + 0.9 * 20.0 * std::log10 (115.0 / 30.0);
                // The velocity term is about 10.5 dB, so the files themselves have to differ by
                // about 7.5 dB to reach 18.
                span[g].add (dv, dv >= 18.0, false);
                const double c = sound::coherence (m->signal(), hard->signal());
                layers[g].add (c, c < 0.98);
                if (detail && c >= 0.98)
                    std::printf ("%s and %s: coherence %.3f\n", m->sample.fileName.toRawUTF8(),
                                 hard->sample.fileName.toRawUTF8(), c);
            }
            if (mid != nullptr && hard != nullptr)
            {
                // Both steps must rise. The result is recorded as 1 or 0 with the minimum kept, so
                // a single failure turns the worst value into 0.
                const bool up = m->centroidHz < mid->centroidHz && mid->centroidHz < hard->centroidHz;
                rising[g].add (up ? 1.0 : 0.0, up, false);
            }
        }
        ends[g].add (m->endDrop, m->endDrop >= 60.0, false);
        pitch[g].add (std::abs (m->tableCents), std::abs (m->tableCents) <= 3.0);
    }

    // Each recording is compared with the sample on the string referenceString() gives for its
    // note, and notes the set lacks are passed over. Without the file both third-octave rows print
    // "-".
    if (soundFont.existsAsFile())
        for (int g = 0; g < 2; ++g)
            for (const auto& r : samplegen::renderReferences (g, soundFont, 8))
                if (const auto* m = find (g, samplegen::referenceString (g, r.note), r.layer, r.note))
                {
                    const sound::Signal ref{r.sound.data(), r.sound.size(), 48000.0};
                    const double d = sound::thirdOctaveMismatch (sound::thirdOctaveLevels (m->signal()),
                                                                 sound::thirdOctaveLevels (ref));
                    bands[g].add (d, d <= 3.0);
                    // Layer 2 goes into both tallies, so the row for all layers includes the
                    // medium one.
                    if (r.layer == 2)
                        mediumBands[g].add (d, d <= 3.0);
                }

    if (detail)
        for (const auto& [key, m] : at)
            std::printf ("%s level %.2f centroid %.0f decay %.2f rho %.2f window %.2f body %.1f B %.2e end %.1f "
                         "length %.2f rates %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f\n",
                         m->sample.fileName.toRawUTF8(), m->levelDb, m->centroidHz, m->decay,
                         m->partials.rankCorrelation, m->partials.worstWindowChange, m->bodyHz, m->inharmonicity,
                         m->endDrop, m->seconds, m->partials.rate[0], m->partials.rate[1], m->partials.rate[2],
                         m->partials.rate[3], m->partials.rate[4], m->partials.rate[5], m->partials.rate[6],
                         m->partials.rate[7]);
    std::printf ("\n%-44s %-16s %-26s %-26s\n", "figure (worst, cases within target)", "target", "nylon", "steel");
    printRow ("neighbour semitones: level after gain, dB", "<= 1.0", level, 2);
    printRow ("neighbour semitones: centroid 0.5 s, st", "<= 1.5", centroid, 2);
    printRow ("neighbour semitones: decay 0.3-1.5 s, dB/s", "<= 2 or 20 %", decay, 2);
    printRow ("partials 1-8: decay rank correlation (min)", ">= 0.7", rank, 2);
    printRow ("partials 1-8: rate change, 100 ms windows", "<= 2x", window, 2);
    printRow ("body peak 80-300 Hz above 300 Hz, % off", "<= 3 %", body, 2);
    printRow ("same pitch, two strings: coherence", "< 0.95", strings, 3);
    printRow ("inharmonicity fret 12 / open (min)", ">= 2", stretch, 2);
    printRow ("velocity 30 -> 115, dB (min)", ">= 18", span, 1);
    printRow ("centroid rising layer 1 -> 2 -> 3", "all", rising, 0);
    printRow ("layer 1 vs 3: coherence", "< 0.98", layers, 3);
    printRow ("end below peak, dB (min)", ">= 60", ends, 1);
    printRow ("pitch after the table, cents", "<= 3", pitch, 2);
    printRow ("third-octave vs recording, medium layer, dB", "<= 3", mediumBands, 2);
    printRow ("third-octave vs recording, all layers, dB", "<= 3", bands, 2);
    std::printf ("body peak median: nylon %.1f Hz, steel %.1f Hz; open low E rings %.1f s (nylon), %.1f s (steel); "
                 "longest file %.1f s / %.1f s\n",
                 bodyMedian[0], bodyMedian[1], openLowE[0], openLowE[1], longest[0], longest[1]);
}
/** How far the engine's palm damping darkens the set: each string open and at frets 5 and 12,
    played through the engine at palm 0, 0.3, 0.7 and 1; the drop of the first half second's
    centroid against palm 0, in semitones. */
void printPalm (const juce::File& folder, const TuningTable& table)
{
    const ChordLibrary chords;
    std::printf ("\npalm damping: centroid drop of the first 0.5 s against palm 0, semitones (mean, min ... max)\n");
    for (int guitar = 0; guitar < SampleLibrary::numGuitars; ++guitar)
    {
        GuitarSampleSet set;
        std::vector<std::pair<int, int>> plays; // string, fret
        for (const auto& e : expectedSamples (guitar))
        {
            // The fret follows from the note and the string's open note: note 45 on a string open
            // at 40 is fret 5.
            const int fret = e.note - standardOpenNotes[static_cast<size_t> (e.string)];
            if (fret != 0 && fret != 5 && fret != 12)
                continue;
            auto s = std::make_unique<LoadedSample>();
            const auto file = folder.getChildFile (SampleLibrary::guitarFolderName (guitar)).getChildFile (e.fileName);
            if (!loadWave (file, *s))
                continue;
            s->pitchRatio = pitchRatioFromCents (table.centsFor (e.fileName));
            // Layers count from 1 in the sample list and from 0 in the set. The sample is moved
            // away here, so its pitchRatio has to be set before.
            set.add (std::move (s), e.string, e.layer - 1, e.note);
            // Each layer goes into the set, but only layer 2 adds a pluck, so a string and fret is
            // not played once per layer.
            if (e.layer == 2)
                plays.push_back ({e.string, fret});
        }
        std::printf ("  %s:", guitar == 0 ? "nylon" : "steel");
        // Centroids at palm 0, by index in plays. Its 64 entries are the reason for the second
        // bound in the loop below.
        double reference[64] = {};
        // 0 has to come first: its pass fills reference, which the later passes compare against.
        for (const float palm : {0.0f, 0.3f, 0.7f, 1.0f})
        {
            double sum = 0.0, lo = 1e9, hi = -1e9;
            for (size_t i = 0; i < plays.size() && i < 64; ++i)
            {
                // A new engine for each pluck keeps earlier strings from ringing into the
                // measurement. It is given a pointer to set, which outlives it.
                GuitarEngine engine (chords);
                PerformanceSnapshot snapshot;
                snapshot.guitar = guitar;
                snapshot.humanize = 0.0f;
                snapshot.palm = palm;
                engine.prepare (48000.0);
                engine.setParameters (snapshot);
                engine.setSampleSet (&set);
                engine.playString (plays[i].first, plays[i].second, 0.6f);
                // 24000 frames at 48 kHz are the half second the centroid covers. Both channels
                // are rendered, but only the left one is measured.
                std::vector<float> left (24000), right (24000);
                engine.renderSamples (left.data(), right.data(), static_cast<int> (left.size()));
                const double c = sound::spectralCentroid ({left.data(), left.size(), 48000.0});
                if (palm == 0.0f)
                    reference[i] = c;
                // Positive when the sound gets darker: a centroid falling from 2000 to 1000 Hz is
                // a drop of 12 semitones.
                const double drop = 12.0 * std::log2 (reference[i] / c);
                sum += drop;
                lo = std::min (lo, drop);
                hi = std::max (hi, drop);
            }
            // The pass at palm 0 compares each pluck with itself, so its drops say nothing and are
            // not printed.
            if (palm > 0.0f)
                std::printf ("  palm %.0f: %.2f (%.2f ... %.2f)", palm * 100.0f,
                             sum / static_cast<double> (plays.size()), lo, hi);
        }
        std::printf ("\n");
    }
}
} // namespace

// Returns 0 when each sample gave a pitch, 1 for wrong arguments, a folder without both guitars or
// a table that cannot be written, and 2 when the run finished but some samples failed. A large
// residual or a missed sound target does not change the code.
int main (int argc, char** argv)
{
    juce::File samplesFolder, outFile, tuningFile, soundFont = samplegen::defaultSoundFont();
    bool verify = false, sound = false, detail = false, palm = false;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        // An option that takes a value matches only if another argument follows; as the last
        // argument it falls through to the usage text. Relative paths start at the working
        // directory.
        if (arg == "--samples" && i + 1 < argc)
            samplesFolder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (arg == "--out" && i + 1 < argc)
            outFile = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (arg == "--verify")
            verify = true;
        else if (arg == "--sound")
            sound = true;
        else if (arg == "--palm")
            palm = true;
        else if (arg == "--detail")
            detail = sound = true;
        else if (arg == "--tuning" && i + 1 < argc)
            tuningFile = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (arg == "--soundfont" && i + 1 < argc)
            soundFont = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else
        {
            std::fprintf (stderr,
                          "usage: corvella-pitchmeasure --samples <Samples folder> [--out <tuning.json>] "
                          "[--verify] [--sound|--detail [--tuning <tuning.json>] [--soundfont <file.sf2>]] [--palm]\n");
            return 1;
        }
    }
    if (!SampleLibrary::hasBothGuitars (samplesFolder))
    {
        std::fprintf (stderr, "corvella-pitchmeasure: %s does not hold both guitar folders\n",
                      samplesFolder.getFullPathName().toRawUTF8());
        return 1;
    }

    // This table feeds the sound and palm reports only. The corrections written with --out come
    // from the measurement alone.
    const auto table =
        tuningFile == juce::File() ? TuningTable::embedded() : TuningTable::fromJson (tuningFile.loadFileAsString());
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
    // hardware_concurrency() may return 0 when the count is unknown, hence the lower bound of one
    // thread. A machine with 16 still starts 8.
    const auto jobs = std::max (1u, std::min (std::thread::hardware_concurrency(), 8u));
    for (unsigned t = 0; t < jobs; ++t)
        threads.emplace_back (
            [&]
            {
                // The atomic increment hands each index to one thread, and all keeps its size
                // while they run, so the elements need no lock.
                for (size_t i = next++; i < all.size(); i = next++)
                    measure (all[i], samplesFolder, verify, sound, table);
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
        // Only a message: the value still goes into the table and the exit code stays as it is.
        if (std::abs (m.correction) > 50.0)
            std::fprintf (stderr, "corvella-pitchmeasure: %s: %.2f cents is beyond the +-50 cent clamp\n",
                          m.sample.fileName.toRawUTF8(), m.correction);
        // Compared by size but stored with its sign, so the report shows whether the worst sample
        // ends up sharp or flat.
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
        printSound (all, soundFont, detail);
    if (palm)
        printPalm (samplesFolder, table);

    if (outFile != juce::File())
    {
        juce::String json = "{\n";
        for (size_t i = 0; i < all.size(); ++i)
        {
            const auto& m = all[i];
            // Failed samples get an entry too, with 0, so the table names the complete set.
            // Entries follow the order of all, not the order in which the threads finished.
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
