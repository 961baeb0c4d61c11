// The voice render against a plain one-voice-at-a-time model of it in double-precision positions,
// within -120 dB, with every voice kernel, for every stored encoding the engine reads (mono and
// stereo, 16- and 24-bit, other rates, onset at frame 0), with palm damping, vibrato, pressure, bend,
// expression, retriggers, releases and recording ends.

#include "tests/engine/EngineTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>

using namespace corvella;
using namespace corvella::enginetest;

namespace
{
// Checks the engine's rendered voices in two ways. The first test gives the same MIDI, string
// starts and palm setting to the engine and to a small reference model, then compares the two
// sample by sample. The model carries its state from one sample to the next, so both must get an
// event at the same sample. The second test renders a crowded pool of voices with the scalar
// kernel and requires the vector kernels to return identical bits. Both leave out kernels above
// the machine's best level.
constexpr double twoPi = 6.283185307179586;

/** One voice slot of the model, rendered exactly as the instrument describes a voice. */
struct ModelVoice
{
    // Null marks a free slot; the recording itself is owned by the sample set, which has to
    // outlive the model.
    const LoadedSample* sample = nullptr;
    int string = -1;
    // The position counts frames of the recording, not output samples, and is kept in double so
    // that thousands of steps add no audible drift.
    double position = 0.0, rate = 1.0;
    float gain = 1.0f, amp = 1.0f, decay = 1.0f, env = 1.0f;
    // Progress runs from 0 to 1, and 1 means no fade is running, so a new voice holds its envelope
    // at 1 until it is released.
    float fadeStart = 1.0f, fadeTarget = 1.0f, fadeProgress = 1.0f, fadeStep = 0.0f;
    float lowLeft = 0.0f, lowRight = 0.0f, pressure = 0.0f;
    bool releasing = false;
};

// Holds the controls and the vibrato phase shared by the voices, plus the slots. A start fills a
// free slot, render advances the slots by one sample, and a voice that has ended is freed at the
// beginning of its next turn in render.
struct Model
{
    double sampleRate = rate;
    float palm = 0.0f;
    float modWheel = 0.0f, channelPressure = 0.0f, expression = 1.0f;
    double bend = 1.0;
    double phase = 0.0;
    std::array<ModelVoice, GuitarEngine::maxVoices> slots{};

    void release (ModelVoice& v, float ms) const
    {
        const float length = std::max (1.0f, static_cast<float> (ms * sampleRate * 0.001));
        // A fade that would finish no later than the new one is left alone, so releasing a voice
        // again can't prolong it. The quotient is the number of samples the running fade still
        // needs.
        if (v.releasing && v.fadeStep > 0.0f && length >= (1.0f - v.fadeProgress) / v.fadeStep)
            return;
        // Fading from the present envelope, not from 1, avoids a jump when a voice is released in
        // the middle of an earlier fade.
        v.fadeStart = v.env;
        v.fadeTarget = 0.0f;
        v.fadeProgress = 0.0f;
        v.fadeStep = 1.0f / length;
        v.releasing = true;
    }

    /** The string's open note played on a recording of exactly that note. */
    void start (const LoadedSample* sample, int string, float velocity)
    {
        // The old notes of the string are released before the new voice takes a slot, otherwise
        // the new voice would be faded too. At 48000 Hz the 9 ms last 432 samples.
        for (auto& v : slots)
            if (v.sample != nullptr && v.string == string)
                release (v, 9.0f);
        // The search result is used unchecked, so a slot must be free; the test makes only eight
        // starts in all.
        auto& v = *std::find_if (slots.begin(), slots.end(), [] (const ModelVoice& s) { return s.sample == nullptr; });
        v = ModelVoice{};
        v.sample = sample;
        v.string = string;
        v.position = sample->startOffset;
        // Frames to advance per output sample. The power is 1 because the note equals the recorded
        // note; a 96000 Hz recording played at 48000 Hz then steps by 2 times its pitch ratio.
        v.rate =
            std::pow (2.0, 0.0 / 12.0) * (static_cast<double> (sample->sampleRate) / sampleRate) * sample->pitchRatio;
        // At the test's velocity of 0.3 the curve gives about 0.338, which a recording gain of 0.8
        // and the factor 0.7 bring down to about 0.19.
        v.gain = std::pow (std::clamp (velocity, 0.008f, 1.0f), 0.9f) * sample->gain * 0.7f;
        // Palm damping as a loss per sample, fixed when the voice starts. Palm 1 gives a time
        // constant of 1/16 s, or 3000 samples at 48000 Hz; palm 0 gives exactly 1, so nothing
        // decays.
        v.decay = static_cast<float> (std::exp (-static_cast<double> (palm) * palm * 16.0 / sampleRate));
    }

    // Produces one output sample. Voices are read at their present position first and moved
    // afterwards, so pitch and envelope changes computed here are heard from the next sample.
    void render (float& left, float& right)
    {
        // The palm corner falls geometrically from 7800 Hz (palm 0) to 250 Hz (palm 1).
        const auto c = static_cast<float> (std::exp (-twoPi * 7800.0 * std::pow (250.0 / 7800.0, palm) / sampleRate));
        // Smoothing factor with a time constant of 15 ms, used below to ease channel pressure in.
        const auto k = static_cast<float> (std::exp (-1.0 / (0.015 * sampleRate)));
        // The vibrato runs at 5.2 Hz, which is 32.67 radians per second. It advances once per
        // sample and not once per voice, so all voices bend together.
        phase += 32.67256359733385 / sampleRate;
        if (phase > twoPi)
            phase -= twoPi;
        const auto lfo = static_cast<float> (std::sin (phase));

        left = right = 0.0f;
        for (auto& v : slots)
        {
            if (v.sample == nullptr)
                continue;
            const auto& s = *v.sample;
            // A voice ends two frames before the end of its recording, or once its level falls
            // below 0.00005, about -86 dB. A completed release fade has an envelope of 0 and so
            // ends here as well.
            if (v.position >= s.frames - 2 || v.env * v.amp < 0.00005f)
            {
                v.sample = nullptr;
                continue;
            }
            const double onset = v.position - s.startOffset;
            // The attack rises over 0.3 ms, 14.4 recording frames at an output rate of 48000 Hz.
            // The first sample of a voice has an onset of 0 and is therefore silent.
            const auto attack = static_cast<float> (std::min (onset / std::max (sampleRate * 0.0003, 1.0), 1.0));
            // The last 8 ms, 384 frames at 48000 Hz, fade linearly. When the voice is dropped two
            // frames before the end the factor is about 0.005, so the cut makes no click.
            const auto tail =
                static_cast<float> (std::clamp ((s.frames - v.position) / (sampleRate * 0.008), 0.0, 1.0));
            const float level = v.amp * v.gain * v.env * attack * tail * expression;
            const float l = s.readInterpolated (0, v.position);
            const float r = s.readInterpolated (1, v.position);
            // One-pole low-pass, updated before it is used below. It starts from 0 for a new
            // voice.
            v.lowLeft = c * v.lowLeft + (1.0f - c) * l;
            v.lowRight = c * v.lowRight + (1.0f - c) * r;
            // Humanize is off and a played string carries no accent: the attack brightening is zero.
            const float brighten =
                static_cast<float> (std::max (0.0, 1.0 - onset / (s.sampleRate * 0.065))) * 0.0f - palm;
            // With palm 1 the brighten term is -1 and the sum reduces to the low-passed signal;
            // with palm 0 it is the plain recording. Values between blend the two.
            left += ((l - v.lowLeft) * brighten + l) * level;
            right += ((r - v.lowRight) * brighten + r) * level;
            // The smoothed pressure belongs to the voice and starts at 0, so a string struck while
            // pressure is held eases into the vibrato instead of jumping to full depth.
            v.pressure = k * v.pressure + (1.0f - k) * std::max (0.0f, channelPressure);
            v.amp *= v.decay;
            // Vibrato scales the step. A full mod wheel swings it by 0.25 percent, about 4 cents,
            // and full pressure by 1.45 percent, about 25 cents.
            v.position +=
                static_cast<double> ((modWheel * 0.0025f + v.pressure * 0.0145f) * lfo + 1.0f) * (bend * v.rate);
            if (v.fadeProgress < 1.0f)
            {
                // Progress is capped at 1 so that the curve lands exactly on the target, which for
                // a release is 0. Halfway through, the curve gives 0.25 x 2 = 0.5.
                v.fadeProgress = std::min (v.fadeProgress + v.fadeStep, 1.0f);
                const float p = v.fadeProgress;
                v.env = v.fadeStart + (v.fadeTarget - v.fadeStart) * p * p * (3.0f - 2.0f * p);
            }
        }
    }
};

struct Format
{
    int channels;
    int bits;
    int sampleRate;
    // Frame of the recording at which a voice begins; 0 leaves no frames before the onset.
    int startOffset;
};

struct RenderCase
{
    const char* name;
    std::array<Format, 3> strings; // recordings on strings 0, 2 and 4
    float palm;
    int modWheel;        // CC 1, -1 none
    int channelPressure; // -1 none
    int expression;      // CC 11, -1 none
    // Ranges from 0 to 16383 with 8192 as the centre, over two semitones each way: 12000 bends up
    // by about 0.93 semitones and 0 bends down by two.
    int bend;            // pitch wheel, -1 none
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo (const RenderCase& c, std::ostream* os)
{
    *os << c.name;
}

class EngineRender : public ::testing::TestWithParam<std::tuple<RenderCase, voicekernel::Level>>
{
};

/** -120 dB of full scale. */
constexpr float tolerance = 1.0e-6f;

TEST_P (EngineRender, MatchesTheOneVoiceModelWithin120Db)
{
    const auto& c = std::get<0> (GetParam());
    const auto level = std::get<1> (GetParam());
    if (level > voicekernel::bestLevel())
        GTEST_SKIP() << voicekernel::levelName (level) << " does not run here";
    GuitarSampleSet set;
    // Plain pointers for the model. Each is taken before its sample is moved into the set, which
    // must stay alive while model and engine play from it.
    const LoadedSample* recordings[3]{};
    for (int i = 0; i < 3; ++i)
    {
        const auto& f = c.strings[static_cast<size_t> (i)];
        const int string = 2 * i;
        const int note = standardOpenNotes[static_cast<size_t> (string)];
        // Short recordings, so voices reach their recording's end while others still sound.
        auto sample = makeSample (fromVector (pluckOf (note, 0.09 + 0.02 * i)),
                                  static_cast<int> (f.sampleRate * (0.09 + 0.02 * i)), f.sampleRate, f.channels,
                                  1.0 + 0.002 * i, f.bits);
        ASSERT_NE (sample, nullptr);
        sample->startOffset = f.startOffset;
        sample->gain = 0.8f + 0.3f * static_cast<float> (i);
        recordings[i] = sample.get();
        set.add (std::move (sample), string, 0, note);
    }

    Rig rig (&set);
    rig.engine.setKernelLevel (level);
    // Without this check a level that was not taken over would silently test another kernel under
    // the wrong name.
    ASSERT_EQ (rig.engine.getKernelLevel(), level);
    rig.snapshot.palm = c.palm;
    rig.apply();
    Model model;
    model.palm = c.palm;

    // Strings started, retriggered (the old note fades over 9 ms) and restarted after their end.
    struct Start
    {
        int sample, slot;
    };
    // At 301 string 0 is struck while its first note sounds; by 5200 its 0.09 s recording, 4320
    // frames at 48000 Hz, has run out and the string starts from silence. The list must stay in
    // time order.
    const Start starts[]{{0, 0}, {37, 1}, {300, 2}, {301, 0}, {900, 1}, {2500, 2}, {5200, 0}, {5201, 1}};
    // Entries are appended in ascending time, because the loop below consumes them from the front.
    std::vector<Midi> script;
    if (c.modWheel >= 0)
        script.push_back ({150, controller (1, c.modWheel)});
    if (c.channelPressure >= 0)
        script.push_back ({400, juce::MidiMessage::channelPressureChange (1, c.channelPressure)});
    if (c.expression >= 0)
        script.push_back ({1200, controller (11, c.expression)});
    if (c.bend >= 0)
        script.push_back ({2000, juce::MidiMessage::pitchWheel (1, c.bend)});

    constexpr int length = 8000;
    size_t nextStart = 0, nextMidi = 0;
    int chunk = 1;
    float peak = 0.0f;
    for (int n = 0; n < length;)
    {
        // Everything due now, for both; then a stretch up to the next change, in odd pieces.
        for (; nextMidi < script.size() && script[nextMidi].sample <= n; ++nextMidi)
        {
            const auto& m = script[nextMidi].message;
            rig.engine.handleMidi (m);
            // The script sends no controllers except 1 and 11, so a controller that is not 1 can
            // be taken as expression.
            if (m.isController() && m.getControllerNumber() == 1)
                model.modWheel = static_cast<float> (m.getControllerValue()) / 127.0f;
            else if (m.isController())
                model.expression = static_cast<float> (m.getControllerValue()) / 127.0f;
            else if (m.isChannelPressure())
                model.channelPressure = static_cast<float> (m.getChannelPressureValue()) / 127.0f;
            else if (m.isPitchWheel())
                model.bend = std::pow (2.0, ((m.getPitchWheelValue() - 8192) / 8192.0) * 2.0 / 12.0);
        }
        for (; nextStart < std::size (starts) && starts[nextStart].sample <= n; ++nextStart)
        {
            const int which = starts[nextStart].slot;
            rig.engine.playString (2 * which, 0, 0.3f);
            model.start (recordings[which], 2 * which, 0.3f);
        }
        // Events due by now are already consumed, so the next one lies ahead and the stretch is at
        // least one sample long.
        int until = length;
        if (nextStart < std::size (starts))
            until = std::min (until, starts[nextStart].sample);
        if (nextMidi < script.size())
            until = std::min (until, script[nextMidi].sample);
        const int stretch = std::min (until - n, chunk);
        // Piece lengths run 1, 98, 195, 292 and so on, up to 709 at most, and shift the block
        // borders against the events.
        chunk = chunk % 613 + 97;

        std::vector<float> left (static_cast<size_t> (stretch)), right (static_cast<size_t> (stretch));
        rig.engine.renderSamples (left.data(), right.data(), stretch);
        for (int i = 0; i < stretch; ++i)
        {
            float expectedLeft, expectedRight;
            model.render (expectedLeft, expectedRight);
            // The engine steps through recordings in fixed point and shapes in float: within -120 dB.
            ASSERT_NEAR (left[static_cast<size_t> (i)], expectedLeft, tolerance) << "sample " << n + i;
            ASSERT_NEAR (right[static_cast<size_t> (i)], expectedRight, tolerance) << "sample " << n + i;
            peak = std::max (peak, std::abs (expectedLeft));
        }
        n += stretch;
    }
    // Guards against a comparison of silence with silence, which would pass trivially.
    EXPECT_GT (peak, 0.05f);
    // Equal counts show that the engine has freed its ended voices just as the model has.
    const auto live = std::count_if (model.slots.begin(), model.slots.end(),
                                     [] (const ModelVoice& v) { return v.sample != nullptr; });
    EXPECT_EQ (rig.engine.getVoiceCount(), live);
}

constexpr Format mono24{1, 24, 48000, 3};
constexpr Format mono24AtZero{1, 24, 48000, 0};
constexpr Format stereo24{2, 24, 44100, 0};
constexpr Format mono16{1, 16, 48000, 2};
constexpr Format stereo16{2, 16, 96000, 0};

// Five cases times three kernel levels give 15 tests, named after the case and the level;
// GoogleTest needs these names to be unique.
INSTANTIATE_TEST_SUITE_P (
    Formats, EngineRender,
    ::testing::Combine (
        ::testing::Values (RenderCase{"Mono24", {mono24, mono24AtZero, mono24}, 0.0f, -1, -1, -1, -1},
                           RenderCase{
                               "Mono24PalmAndVibrato", {mono24AtZero, mono24, mono24AtZero}, 0.6f, 90, -1, 70, -1},
                           RenderCase{"Stereo24WithMono", {stereo24, mono24, stereo24}, 0.3f, -1, 100, -1, 12000},
                           RenderCase{"Sixteen", {mono16, stereo16, mono16}, 1.0f, 127, 127, 50, 0},
                           RenderCase{"Mixed", {mono16, stereo24, mono24AtZero}, 0.1f, 20, 60, 127, 9000}),
        ::testing::Values (voicekernel::Level::scalar, voicekernel::Level::sse2, voicekernel::Level::avx2)),
    [] (const ::testing::TestParamInfo<std::tuple<RenderCase, voicekernel::Level>>& row)
    { return std::string (std::get<0> (row.param).name) + voicekernel::levelName (std::get<1> (row.param)); });
} // namespace

namespace
{
struct ChurnCase
{
    const char* name;
    int stereoStrings; // bit per string whose recordings are stereo
};

struct ChurnTake
{
    std::vector<float> left, right;
    // Read after each rendered piece, so a peak lasting only within a piece is not seen.
    int mostVoices = 0;
};

/** A busy pool: six-string strums at changing intervals (each fading its strings' previous notes, the
    oldest voice giving way once 48 sound, the pool emptying in the long gaps) with single strings in
    between, rendered in host-sized pieces, so voices sit in every arrangement of slots. */
ChurnTake renderChurn (const GuitarSampleSet& set, voicekernel::Level level)
{
    // Each take gets its own rig, so the kernels start from the same engine state and their
    // outputs can be compared bit for bit.
    Rig rig (&set);
    rig.engine.setKernelLevel (level);
    rig.snapshot.root = 4; // E major, all six strings
    rig.snapshot.strumMs = 0.0f;
    rig.apply();

    // The run of 50-sample gaps stacks up strums much faster than notes fade: nine strums of six
    // strings within 432 samples already ask for 54 voices.
    const int gaps[]{1296, 50, 50, 700, 13, 2000, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 300, 1296, 1296, 77, 50};
    ChurnTake take;
    int chunk = 1;
    for (int round = 0; round < 2; ++round)
        for (size_t g = 0; g < std::size (gaps); ++g)
        {
            // Steps 3, 10 and 17 play the single strings 3, 4 and 5; the others strum, down on
            // even steps and up on odd ones.
            if (g % 7 == 3)
                rig.engine.playString (static_cast<int> (g % 6), 1, 0.6f);
            else
                rig.engine.strum (g % 2 == 0 ? +1 : -1, false, -1, 1, 0);
            for (int done = 0; done < gaps[g];)
            {
                const int piece = std::min (chunk, gaps[g] - done);
                // The piece length carries over from gap to gap, so the second round cuts the same
                // gaps at different places.
                chunk = chunk % 251 + 37;
                const size_t at = take.left.size();
                // Both buffers grow before their pointers are taken, since growing may move the
                // data.
                take.left.resize (at + static_cast<size_t> (piece));
                take.right.resize (at + static_cast<size_t> (piece));
                rig.engine.renderSamples (take.left.data() + at, take.right.data() + at, piece);
                take.mostVoices = std::max (take.mostVoices, rig.engine.getVoiceCount());
                done += piece;
            }
        }
    return take;
}

class EngineChurn : public ::testing::TestWithParam<ChurnCase>
{
};

TEST_P (EngineChurn, EveryKernelRendersTheSameSamples)
{
    SampleSetBuilder builder;
    for (int s = 0; s < 6; ++s)
        for (int fret = 0; fret < 5; ++fret)
        {
            const double note = standardOpenNotes[static_cast<size_t> (s)] + fret;
            // Bit s of the mask chooses the channels: 0x30 makes strings 4 and 5 stereo and leaves
            // the others mono.
            for (int layer = 0; layer < 3; ++layer)
                builder.add (s, layer, static_cast<int> (note), fromVector (pluckOf (note, 0.25)), 0.25, 1.0, 48000,
                             (GetParam().stereoStrings >> s & 1) != 0 ? 2 : 1);
        }

    const auto reference = renderChurn (*builder.set, voicekernel::Level::scalar);
    EXPECT_EQ (reference.mostVoices, 48) << "the pool fills up";
    float peak = 0.0f;
    for (const float x : reference.left)
        peak = std::max (peak, std::abs (x));
    EXPECT_GT (peak, 0.1f);

    // An unsupported level is passed over with continue rather than a skip, so the remaining level
    // is still compared.
    for (const auto level : {voicekernel::Level::sse2, voicekernel::Level::avx2})
    {
        if (level > voicekernel::bestLevel())
            continue;
        SCOPED_TRACE (voicekernel::levelName (level));
        const auto take = renderChurn (*builder.set, level);
        // The sizes must agree before the loop indexes both takes.
        ASSERT_EQ (take.left.size(), reference.left.size());
        for (size_t i = 0; i < take.left.size(); ++i)
        {
            // No tolerance here, unlike the model comparison: a kernel may not even round
            // differently from the scalar one.
            ASSERT_EQ (bitsOf (take.left[i]), bitsOf (reference.left[i]))
                << "left, sample " << i << ": " << take.left[i] << " vs " << reference.left[i];
            ASSERT_EQ (bitsOf (take.right[i]), bitsOf (reference.right[i])) << "right, sample " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Pools, EngineChurn,
                          ::testing::Values (ChurnCase{"Mono", 0}, ChurnCase{"TwoStereoStrings", 0x30}),
                          [] (const ::testing::TestParamInfo<ChurnCase>& row) { return std::string (row.param.name); });
} // namespace
