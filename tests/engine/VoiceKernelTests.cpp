// The SIMD voice kernels against the scalar reference kernel, bit for bit: the same voice states
// (onsets, fades in and out, recording ends, damping into silence, palm filter, vibrato through the
// mod wheel and pressure, free lanes) rendered by each, every output sample and the state they leave.

#include "engine/VoiceKernel.h"
#include "tests/engine/EngineTestKit.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>

using namespace corvella;
using namespace corvella::enginetest;
using voicekernel::Level;
using voicekernel::VoiceBlock;

namespace
{
// The test cases count on eight lanes: the free-lane masks reach bit 7 and the four-lane tests
// render lanes 0-3 and 4-7.
constexpr int lanes = VoiceBlock::maxLanes;
constexpr int length = 256;

/** One block's worth of voices: state, inputs and outputs, copyable so that two kernels start alike. */
struct Setup
{
    // A block from `attached` points into this object. Copy a Setup first and attach afterwards,
    // or the copy's kernel would write into the original's state and outputs.
    voicekernel::VoiceSlots<lanes> state;
    VoiceBlock block;
    alignas (32) float lfo[length]{};
    // Interleaved by lane: sample i of lane j is at count * i + j, so a four-lane block fills only
    // the first half at most.
    alignas (32) float outLeft[length * lanes]{};
    alignas (32) float outRight[length * lanes]{};

    /** The block pointed at this setup's storage, `count` lanes from `first`. */
    VoiceBlock attached (int first, int count)
    {
        VoiceBlock b = block;
        b.attach (state, first, count);
        // The block's own lanes are numbered from 0 whatever `first` is, so the inputs of lanes
        // 4-7 move down to 0-3. The voice state stays where it is and is reached through the
        // offset given to `attach`.
        for (int j = 0; j < count; ++j)
        {
            b.step[j] = block.step[first + j];
            b.bendScaled[j] = block.bendScaled[first + j];
            b.expression[j] = block.expression[first + j];
            b.modDepth[j] = block.modDepth[first + j];
            b.pressureTarget[j] = block.pressureTarget[first + j];
            b.readMask[j] = block.readMask[first + j];
            b.sample[j] = block.sample[first + j];
            b.data[j] = block.data[first + j];
            b.stride[j] = block.stride[first + j];
            b.rightOffset[j] = block.rightOffset[first + j];
            b.readBack[j] = block.readBack[first + j];
        }
        // Lane masks move down in the same way. With lanes 2 and 5 free, `live` is 0xDB; for first
        // = 4 and count = 4 it becomes 0xD, in which bit 1 is the free lane 5.
        const int mask = (1 << count) - 1;
        for (auto* bits :
             {&b.live, &b.attackLanes, &b.brightLanes, &b.tailLanes, &b.fadeLanes, &b.filterLanes, &b.silenceLanes})
            *bits = (*bits >> first) & mask;
        b.lfo = lfo;
        b.outLeft = outLeft;
        b.outRight = outRight;
        return b;
    }
};

// The values index the cache in `recordingsOf`, which has room for exactly these four.
enum class Recordings
{
    mono24,
    stereo24,
    mixed24,
    sixteen
};

// The rows at the end of the file fill these fields by position, so a field inserted or moved here
// shifts the meaning of every row.
struct KernelCase
{
    const char* name;
    Recordings recordings;
    // What the voices are doing when the stretch starts.
    bool onset;      // within the fade-in and the brightening
    bool fading;     // a release or a restore under way
    // Has no effect when `onset` is set, which decides the position first.
    bool nearEnd;    // the recording's last frames: its fade-out and end
    bool fadingAway; // damping and a release running into silence
    bool vibrato;    // mod wheel and pressure
    float palm;      // 0 leaves the filter's darkening out
    int freeLanes;   // bit per lane: a free slot
};

/** Recordings of every kind, made once: eight per kind, different pitches, levels and lengths. */
const std::vector<std::unique_ptr<LoadedSample>>& recordingsOf (Recordings kind)
{
    // Kept for the whole run because the blocks hold raw pointers to the samples and their bytes.
    // The unique_ptrs keep each sample at its address while the list grows.
    static std::array<std::vector<std::unique_ptr<LoadedSample>>, 4> made;
    auto& list = made[static_cast<size_t> (kind)];
    if (list.empty())
    {
        for (int j = 0; j < lanes; ++j)
        {
            // In the mixed kind lanes 1, 4 and 7 are stereo, and in the 16-bit kind the even
            // lanes, so both halves of the block hold mono and stereo side by side.
            const bool stereo = kind == Recordings::stereo24 || (kind == Recordings::mixed24 && j % 3 == 1) ||
                                (kind == Recordings::sixteen && j % 2 == 0);
            const int bits = kind == Recordings::sixteen ? 16 : 24;
            const int frames = 3000 + 700 * j;
            list.push_back (makeSample (fromVector (pluckOf (40.0 + 3 * j, frames / 48000.0, 0.3f + 0.08f * j)), frames,
                                        48000, stereo ? 2 : 1, 1.0, bits));
        }
    }
    return list;
}

// Builds the same setup for a case each time, since the generator has a fixed seed. The values
// depend on the order of the draws: a draw added or removed changes all that follow it in that
// case.
Setup makeSetup (const KernelCase& c)
{
    Setup setup;
    auto& s = setup.state;
    auto& b = setup.block;
    std::mt19937 random (1234);
    const auto uniform = [&random] (double low, double high)
    { return std::uniform_real_distribution<double> (low, high) (random); };
    // Rounds up so that a whole fixed-point position compares with the result just as it would
    // with the exact fraction: position < ceil (x) holds exactly when position < x.
    const auto fixed = [] (double frames) { return static_cast<int64_t> (std::ceil (frames * voicekernel::fixedOne)); };

    const auto& recordings = recordingsOf (c.recordings);
    b.mono24 = b.direct = true;
    int64_t stretch = length;
    for (int j = 0; j < lanes; ++j)
    {
        // These defaults are what a free lane keeps: it has no recording, but its data pointer
        // still leads to readable silence, laid out as mono 24-bit frames.
        b.data[j] = voicekernel::silentFrames();
        b.stride[j] = 3;
        b.readBack[j] = 1;
        b.readMask[j] = static_cast<int32_t> (0xFFFFFF00u);
        if ((c.freeLanes >> j & 1) != 0)
        {
            // The limits put a free lane past its onset and brightening and short of its tail and
            // end at any position, so no phase applies to it. Its bit in `live` stays clear.
            s.position[j] = fixed (1.0);
            s.attackEnd[j] = s.brightEnd[j] = INT64_MIN;
            s.tailStart[j] = s.endPosition[j] = INT64_MAX;
            s.frameCount[j] = 1 << 30;
            s.amp[j] = s.env[j] = s.decay[j] = s.fadeProgress[j] = 1.0f;
            continue;
        }
        const auto& r = *recordings[static_cast<size_t> (j)];
        b.live |= 1 << j;
        b.sample[j] = &r;
        b.data[j] = r.fileData() + r.dataOffset;
        b.stride[j] = r.bytesPerSample * r.channels;
        b.rightOffset[j] = r.channels > 1 ? r.bytesPerSample : 0;
        // The mask and the step back belong together: the bytes stepped back over are the low ones
        // that the mask clears. A 24-bit sample steps back 1 byte and clears 8 bits, a 16-bit one
        // steps back 2 and clears 16.
        b.readBack[j] = 4 - r.bytesPerSample;
        b.readMask[j] = static_cast<int32_t> (r.bytesPerSample == 3 ? 0xFFFFFF00u : 0xFFFF0000u);
        // One stereo or 16-bit voice clears this for the whole block; free lanes do not count.
        b.mono24 = b.mono24 && r.bytesPerSample == 3 && r.channels == 1;

        const int start = j % 3;
        const double rate = uniform (0.6, 1.9);
        b.bendScaled[j] = rate * voicekernel::fixedOne;
        b.step[j] = voicekernel::roundToFixed (b.bendScaled[j]);
        s.startFrame[j] = start;
        s.frameCount[j] = r.frames;
        // The phase lengths of 14.4, 3120 and 384 frames appear again as the reciprocals below, so
        // change each pair together.
        s.attackEnd[j] = fixed (start + 14.4);
        s.brightEnd[j] = fixed (start + 3120.0);
        // The added 1 makes the tail start strictly after the point where 384 frames remain. In a
        // recording of 3000 frames, frame 2616 is still outside and the next fixed-point position
        // is inside.
        s.tailStart[j] = (static_cast<int64_t> (r.frames) << voicekernel::fixedShift) - fixed (384.0) + 1;
        s.endPosition[j] = static_cast<int64_t> (r.frames - 2) << voicekernel::fixedShift;
        s.invAttack[j] = 1.0f / 14.4f;
        s.invTail[j] = 1.0f / 384.0f;
        s.invBright[j] = 1.0f / 3120.0f;
        // Onsets: from the first frame; else somewhere in the middle; near the end: the last few hundred frames.
        const double position =
            c.onset ? start + uniform (0.0, 3.0)
                    : (c.nearEnd ? r.frames - uniform (30.0, 420.0) : uniform (400.0, r.frames - 900.0));
        // The offset is in fixed-point units, not frames, and gives each lane a different fraction
        // between frames.
        s.position[j] = fixed (position) + j * 977;
        // The stretch ends before any voice reaches its recording's end, as the engine makes it.
        stretch = std::min (stretch, (s.endPosition[j] - s.position[j]) / (b.step[j] * 103 / 100));
        s.gain[j] = static_cast<float> (uniform (0.2, 0.9));
        // Voices about to fall silent start very quiet, and 0.991 to the power of 256 is about
        // 0.1, so a full block takes their level down by a further factor of ten.
        s.amp[j] = c.fadingAway ? static_cast<float> (uniform (0.0006, 0.004)) : 1.0f;
        s.decay[j] = c.fadingAway ? 0.991f : (c.palm > 0.0f ? 0.99995f : 1.0f);
        b.decays = b.decays || s.decay[j] != 1.0f;
        s.env[j] = s.fadeStart[j] = s.fadeProgress[j] = 1.0f;
        if (c.fading || c.fadingAway)
        {
            // With `fading`, odd lanes rise back to 1 while even lanes fall to 0, so one block
            // holds both directions. With `fadingAway` alone all lanes fall.
            const bool restore = c.fading && j % 2 == 1;
            s.fadeStart[j] = static_cast<float> (uniform (0.2, 1.0));
            s.fadeRange[j] = (restore ? 1.0f : 0.0f) - s.fadeStart[j];
            s.fadeProgress[j] = static_cast<float> (uniform (0.0, 0.7));
            // Some fades can finish inside the block: from a progress of 0.7 at 1/80 a sample, 24
            // samples are enough.
            s.fadeStep[j] = static_cast<float> (1.0 / uniform (80.0, 600.0));
            const float p = s.fadeProgress[j];
            // The envelope has to agree with the progress it starts from. A release from 0.8 at p
            // = 0.5 gives 0.8 - 0.8 * 0.25 * 2 = 0.4.
            s.env[j] = s.fadeStart[j] + s.fadeRange[j] * p * p * (3.0f - 2.0f * p);
            b.fadeLanes |= 1 << j;
            if (!restore)
                b.silenceLanes |= 1 << j;
        }
        // A damped voice can die away even while its fade is restoring it, so decay marks the lane
        // regardless of the fade's direction.
        if (s.decay[j] != 1.0f)
            b.silenceLanes |= 1 << j;
        if (s.position[j] < s.attackEnd[j])
            b.attackLanes |= 1 << j;
        if (s.position[j] < s.brightEnd[j])
            b.brightLanes |= 1 << j;
        if (s.position[j] >= s.tailStart[j])
            b.tailLanes |= 1 << j;
        s.brightness[j] = static_cast<float> (uniform (-0.06, 0.1));
        s.lowpassLeft[j] = static_cast<float> (uniform (-1.0e8, 1.0e8));
        s.lowpassRight[j] = static_cast<float> (uniform (-1.0e8, 1.0e8));
        b.expression[j] = static_cast<float> (uniform (0.5, 1.0));
        if (c.vibrato)
        {
            b.modDepth[j] = static_cast<float> (uniform (0.0, 0.0025));
            b.pressureTarget[j] = static_cast<float> (uniform (0.0, 1.0));
            s.pressure[j] = static_cast<float> (uniform (0.0, 0.5));
            b.vibrato = true;
        }
    }
    b.silence = voicekernel::silentFrames();
    // One-pole low-pass coefficient, exp (-2 pi f / 48000), with the cutoff falling from 7800 Hz
    // without palm to 1800 Hz at full palm: about 0.36 and 0.79.
    const auto palmCoeff =
        static_cast<float> (std::exp (-6.283185307179586 * ((1.0 - c.palm) * 6000.0 + 1800.0) / 48000.0));
    b.palmCoeff = palmCoeff;
    b.palmComplement = 1.0f - palmCoeff;
    // Lanes darken by palm damping less their own timbre, so each lane of a damped block darkens differently.
    for (int j = 0; j < VoiceBlock::maxLanes; ++j)
        b.darkening[j] = c.palm * 0.82f - (c.palm > 0.0f ? 0.3f * static_cast<float> (j % 3) : 0.0f);
    // Palm damping filters every sounding voice; without it only the voices still brightening need
    // the filter.
    b.filterLanes = c.palm > 0.0f ? b.live : b.brightLanes;
    b.pressureCoeff = 0.9986122f;
    b.pressureComplement = 1.0f - b.pressureCoeff;
    b.numSamples = static_cast<int> (stretch);
    for (int i = 0; i < length; ++i)
        setup.lfo[i] = c.vibrato ? static_cast<float> (std::sin (0.01 + i * 0.000680678)) : 0.0f;
    return setup;
}

// Compares bit patterns, since == would let 0.0 pass for -0.0 and would fail two identical NaNs.
// Lanes outside `live` are left out.
template<typename T>
void expectSameBits (const T* a, const T* b, int live, int count, const char* what)
{
    for (int j = 0; j < count; ++j)
        if ((live >> j & 1) != 0)
        {
            EXPECT_EQ (bitsOf (a[j]), bitsOf (b[j])) << what << " of lane " << j << ": " << a[j] << " vs " << b[j];
        }
}

/** Renders `first`...`first + count - 1` with the scalar reference and with `kernel`; both must agree in every bit. */
void compareWithReference (const KernelCase& c, int first, int count, void (*kernel) (VoiceBlock&))
{
    Setup reference = makeSetup (c);
    // Copied before either setup is attached, so each kernel works on its own storage from
    // identical values.
    Setup simd = reference;
    auto expectedBlock = reference.attached (first, count);
    auto block = simd.attached (first, count);
    const int startLive = block.live;
    // Guards against a comparison that passes because hardly anything was rendered.
    ASSERT_GT (block.numSamples, 10);

    voicekernel::renderScalar (expectedBlock);
    kernel (block);
    EXPECT_EQ (block.live, expectedBlock.live) << "lanes still sounding";
    // Near a recording's end the stretch may be too short for a voice to die away, so silence is
    // demanded only elsewhere.
    if (c.fadingAway && !c.nearEnd)
    {
        EXPECT_NE (block.live, startLive) << "some voice falls silent in the stretch";
    }

    const bool mono = block.mono24;
    float loudest = 0.0f;
    for (int i = 0; i < block.numSamples; ++i)
    {
        for (int j = 0; j < count; ++j)
        {
            // Outputs of free lanes and of lanes that ended on the way are compared too, unlike
            // their state below.
            const auto k = static_cast<size_t> (count * i + j);
            ASSERT_EQ (bitsOf (simd.outLeft[k]), bitsOf (reference.outLeft[k]))
                << "left, sample " << i << " lane " << j << ": " << simd.outLeft[k] << " vs " << reference.outLeft[k];
            // A mono block is checked on its left output alone, and the same goes for the right
            // filter's state.
            if (!mono)
            {
                ASSERT_EQ (bitsOf (simd.outRight[k]), bitsOf (reference.outRight[k]))
                    << "right, sample " << i << " lane " << j;
            }
            loudest = std::max (loudest, std::abs (reference.outLeft[k]));
        }
    }
    // Voices that are fading away start at 0.004 or less and are too quiet for this check.
    if (startLive != 0 && !c.fadingAway)
    {
        EXPECT_GT (loudest, 1.0e-3f) << "the voices sound";
    }

    // Lanes still sounding carry on from the same state; those that ended are freed by the engine.
    const int live = block.live;
    // The state keeps its original lane numbers, hence `+ first`, while the outputs and `live`
    // count from 0.
    const auto& a = simd.state;
    const auto& e = reference.state;
    expectSameBits (a.position + first, e.position + first, live, count, "position");
    expectSameBits (a.amp + first, e.amp + first, live, count, "amp");
    expectSameBits (a.env + first, e.env + first, live, count, "env");
    expectSameBits (a.fadeProgress + first, e.fadeProgress + first, live, count, "fade progress");
    expectSameBits (a.lowpassLeft + first, e.lowpassLeft + first, live, count, "left filter");
    if (!mono)
        expectSameBits (a.lowpassRight + first, e.lowpassRight + first, live, count, "right filter");
    expectSameBits (a.pressure + first, e.pressure + first, live, count, "pressure");
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// KernelCase; without it, failures would show the parameter as raw bytes.
void PrintTo (const KernelCase& c, std::ostream* os)
{
    *os << c.name;
}

class VoiceKernel : public ::testing::TestWithParam<KernelCase>
{
};

TEST_P (VoiceKernel, FourLanesMatchTheReference)
{
    if (!voicekernel::sse2Compiled())
        GTEST_SKIP() << "this build has no SSE2 kernel";
    for (const int first : {0, 4})
    {
        SCOPED_TRACE (first == 0 ? "lanes 0-3" : "lanes 4-7");
        compareWithReference (GetParam(), first, 4, voicekernel::renderSse2);
    }
}

TEST_P (VoiceKernel, EightLanesMatchTheReference)
{
    // Has to come before the call, since AVX2 instructions fault on a processor that lacks them.
    if (!voicekernel::avx2Available())
        GTEST_SKIP() << "no AVX2 kernel here";
    compareWithReference (GetParam(), 0, 8, voicekernel::renderAvx2);
}

// The same kernel must also accept blocks of four lanes, with either half of the voices.
TEST_P (VoiceKernel, FourLanesInHalfAnAvx2RegisterMatchTheReference)
{
    if (!voicekernel::avx2Available())
        GTEST_SKIP() << "no AVX2 kernel here";
    for (const int first : {0, 4})
    {
        SCOPED_TRACE (first == 0 ? "lanes 0-3" : "lanes 4-7");
        compareWithReference (GetParam(), first, 4, voicekernel::renderAvx2);
    }
}

TEST (VoiceKernel, LanesAddUpInLaneOrder)
{
    // The first lane adds a large value and the middle one takes it away again, so what the other
    // lanes leave in the sum depends on the order of the additions; lengths end inside and after whole
    // groups of four and eight samples.
    constexpr int longest = 19;
    using Add = void (*) (float*, const float*, int, int) noexcept;
    struct Way
    {
        const char* name;
        Add add;
        bool runs;
    };
    const Way ways[]{{"SSE2", voicekernel::addLanes, true},
                     {"AVX2", voicekernel::addLanesAvx2, voicekernel::avx2Available()}};
    for (const auto& way : ways)
        for (const int count : {4, 8})
            for (const int samples : {7, 8, longest})
            {
                if (!way.runs)
                    continue;
                // Floats near 1.0e8 are 8 apart, so whatever is added between the two large values
                // vanishes. With four lanes at i = 0, lane 1's 0.37 is lost and only lane 3's 1.11
                // remains; any order that adds lane 1 after the cancellation gives another sum.
                alignas (32) float values[8 * longest];
                for (int i = 0; i < samples; ++i)
                    for (int j = 0; j < count; ++j)
                        values[count * i + j] = j == 0 ? 1.0e8f
                                                : j == count / 2
                                                    ? -1.0e8f
                                                    : 0.37f * static_cast<float> (j) + 0.01f * static_cast<float> (i);
                float sums[longest];
                float expected[longest];
                for (int i = 0; i < samples; ++i)
                {
                    // The sums start from values other than zero in most samples, so a version
                    // that overwrites them, or adds them last, is caught: added first, -0.5
                    // vanishes into 1.0e8.
                    sums[i] = expected[i] = 0.125f * static_cast<float> (i % 7) - 0.5f;
                    for (int j = 0; j < count; ++j)
                        expected[i] += values[count * i + j];
                }
                way.add (sums, values, count, samples);
                for (int i = 0; i < samples; ++i)
                    EXPECT_EQ (sums[i], expected[i])
                        << way.name << ", " << count << " lanes, " << samples << " samples, sample " << i;
            }
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores. The last value is the mask of free lanes: 0x24 frees one lane in each half,
// 0x81 the two outermost.
INSTANTIATE_TEST_SUITE_P (
    States, VoiceKernel,
    ::testing::Values (KernelCase{"OnsetsMono", Recordings::mono24, true, false, false, false, false, 0.0f, 0},
                       KernelCase{"OnsetsStereoPalm", Recordings::stereo24, true, false, false, false, false, 0.6f, 0},
                       KernelCase{"FadesMixed", Recordings::mixed24, false, true, false, false, false, 0.2f, 0x24},
                       KernelCase{"RecordingEnds", Recordings::mono24, false, false, true, false, false, 0.0f, 0},
                       KernelCase{"EndsStereoVibrato", Recordings::stereo24, false, false, true, false, true, 0.0f, 0},
                       KernelCase{"IntoSilence", Recordings::mixed24, false, false, false, true, false, 1.0f, 0},
                       KernelCase{"VibratoMono", Recordings::mono24, false, true, false, false, true, 0.4f, 0x81},
                       KernelCase{"SixteenBit", Recordings::sixteen, true, true, false, false, true, 0.3f, 0x10},
                       KernelCase{"SixteenBitEnds", Recordings::sixteen, false, false, true, true, false, 0.0f, 0}),
    [] (const ::testing::TestParamInfo<KernelCase>& row) { return std::string (row.param.name); });
} // namespace
