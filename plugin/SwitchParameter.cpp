/*
 * Derives the value a host reads from the switch's boolean state.
 */
#include "plugin/SwitchParameter.h"

namespace kalvo
{
SwitchParameter::~SwitchParameter() = default;

float SwitchParameter::getValue() const
{
    return get() ? 1.0f : 0.0f;
}
} // namespace kalvo
