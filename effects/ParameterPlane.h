#pragma once

#include "effects/EffectStage.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace corvella
{
/** Per-sample smoothed values of every effect control for the chunk being processed: the table rows (mapped
    to gains and filter coefficients where the stages want them), one switch fade per effect and the mod and reverb
    characters at the base rate, and the drive character at four times the rate.

    Audio thread only, except `prepare`, which allocates. */
class ParameterPlane
{
public:
    static constexpr int oversampling = 4;

    /** Sizes the plane and jumps every smoother to the (already clamped) snapshot. */
    void prepare (double sampleRate, int maxBlockSize, const EffectSnapshot& snapshot);

    /** New targets; a smoother whose target is unchanged keeps ramping. */
    void setTargets (const EffectSnapshot& snapshot) noexcept;

    /** Fills the first `numSamples` (at most the prepared size) of every row, advancing every smoother. */
    void fill (int numSamples) noexcept;

    /** Advances every smoother by `numSamples` (the drive character by four times that) without filling, except
        the rows the modulation LFO reads (rate, depth, centre, stereo phase), filled so it can keep time. */
    void skip (int numSamples) noexcept;

    /** Table row `r` per sample, valid after `fill`. */
    const float* row (int r) const noexcept { return at (r); }

    /** The switch fade of an effect per sample, 0 (off) ... 1 (on), valid after `fill`. */
    const float* switchFade (Effect e) const noexcept { return at (firstSwitchRow + static_cast<int> (e)); }

    /** True when table row `r` held one value over the whole chunk last filled. */
    bool isSteady (int r) const noexcept { return steady[static_cast<size_t> (r)]; }

    /** True when the drive character held one value over the whole chunk last filled. */
    bool driveCharacterIsSteady() const noexcept { return steady[driveCharacterSlot]; }

    /** True once an effect's switch is off and its fade has reached zero. */
    bool switchedOff (Effect e) const noexcept
    {
        const auto& fade = switches[indexOf (e)];
        return fade.getTargetValue() == 0.0f && !fade.isSmoothing();
    }

    /** The smoothed mod and reverb characters per sample, 0 ... 2, valid after `fill`. */
    const float* modCharacter() const noexcept { return at (modCharacterRow); }
    const float* reverbCharacter() const noexcept { return at (reverbCharacterRow); }

    /** Drive character per oversampled sample, 4 x the chunk length, valid after `fill`. */
    const float* driveCharacter() const noexcept { return driveCharacterData.data(); }

    /** A table row's value in its own units mapped as the stages read it (gain, coefficient or plain). */
    static float mapRow (int row, float value, double sampleRate) noexcept;

private:
    // The plane's rows: the table's, then one switch fade per effect, then the two characters.
    static constexpr int firstSwitchRow = effect_params::numRows;
    static constexpr int modCharacterRow = firstSwitchRow + effectCount;
    static constexpr int reverbCharacterRow = modCharacterRow + 1;
    static constexpr int numPlaneRows = reverbCharacterRow + 1;
    static constexpr int driveCharacterSlot = numPlaneRows; // kept apart, at four times the rate

    using Smoother = juce::SmoothedValue<float>;

    const float* at (int r) const noexcept { return data.data() + static_cast<size_t> (r) * stride; }
    void fillRow (Smoother& smoother, int planeRow, float* out, int numSamples, int mappedRow) noexcept;

    double sampleRate = 48000.0;
    size_t stride = 0;
    std::array<Smoother, effect_params::numRows> params;
    std::array<Smoother, effectCount> switches;
    Smoother driveCharacterSmoother, modCharacterSmoother, reverbCharacterSmoother;
    std::array<float, effect_params::numRows> mappedTarget{};
    std::array<float, effect_params::numRows> mappedFor{};
    std::vector<float> data;
    // Per row (and the drive character): whether the last fill was one value, and how far it holds one.
    std::array<bool, numPlaneRows + 1> steady{};
    std::array<int, numPlaneRows + 1> constantLength{};
    std::array<float, numPlaneRows + 1> constantValue{};
    // Every smoother at rest and every row holding its value for `settledLength` samples since the last change.
    bool settled = false;
    int settledLength = 0;
    std::vector<float> driveCharacterData;
};
} // namespace corvella
