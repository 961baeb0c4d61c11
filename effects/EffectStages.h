#pragma once

#include "effects/EffectStage.h"

#include <array>
#include <memory>

namespace corvella
{
/** What the chain knows of one effect without an instance of it. */
struct StageKind
{
    Effect effect;
    /** Makes the stage (allocates; message thread or prepareToPlay). */
    std::unique_ptr<EffectStage> (*make)();
    /** Seconds it keeps sounding after its input stops for a clamped snapshot, switch aside. Any thread. */
    double (*tailFor) (const EffectSnapshot&) noexcept;
};

/** Every effect in chain order, the stage list the chain walks. Any thread. */
const std::array<StageKind, effectCount>& stageKinds() noexcept;
} // namespace corvella
