#pragma once

#include "params/ParameterAccess.h"

namespace corvella
{
/**
    What the chord search and the tuning list change on the instrument: its parameters (through the access every
    part of the instrument shares) and the chord key it shows. The processor implements it, tests implement it
    with a recorder. Message thread.
*/
class HarmonyTarget : public params::ParameterAccess
{
public:
    /** Forgets the chord key played last (its pitch class and key become -1), so the chord on show
        follows the chord parameters again. */
    virtual void clearLastChordKey() = 0;
};
} // namespace corvella
