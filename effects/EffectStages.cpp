#include "effects/EffectStages.h"

#include "effects/CompStage.h"
#include "effects/DelayStage.h"
#include "effects/DriveStage.h"
#include "effects/ModStage.h"
#include "effects/OutputStage.h"
#include "effects/ReverbStage.h"
#include "effects/ToneStage.h"

namespace corvella
{
namespace
{
template<class Stage>
std::unique_ptr<EffectStage> make()
{
    return std::make_unique<Stage>();
}

double noTail (const EffectSnapshot&) noexcept
{
    return 0.0;
}

constexpr std::array<StageKind, effectCount> kinds{{
    {Effect::tone, make<ToneStage>, noTail},
    {Effect::comp, make<CompStage>, noTail},
    {Effect::drive, make<DriveStage>, noTail},
    {Effect::mod, make<ModStage>, noTail},
    {Effect::delay, make<DelayStage>, DelayStage::tailFor},
    {Effect::reverb, make<ReverbStage>, ReverbStage::tailFor},
    {Effect::output, make<OutputStage>, noTail},
}};

constexpr bool inChainOrder()
{
    for (size_t i = 0; i < kinds.size(); ++i)
        if (indexOf (kinds[i].effect) != i)
            return false;
    return true;
}
static_assert (inChainOrder(), "the stage list holds each effect once, at its own index");
} // namespace

const std::array<StageKind, effectCount>& stageKinds() noexcept
{
    return kinds;
}
} // namespace corvella
