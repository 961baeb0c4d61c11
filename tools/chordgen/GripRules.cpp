#include "tools/chordgen/GripRules.h"

#include <algorithm>

namespace corvella::chordgen
{
int fingersNeeded (const Grip& grip) noexcept
{
    int fretted = 0;
    int lowest = 100;
    for (const int f : grip)
    {
        if (f > 0)
        {
            ++fretted;
            lowest = std::min (lowest, f);
        }
    }
    if (fretted == 0)
        return 0;

    // A barre lies flat on the lowest fret; it can only cross strings that are fretted there or
    // higher, so an open or muted string ends it. Keep the run that saves the most fingers.
    int bestCovered = 0;
    int covered = 0;
    for (const int f : grip)
    {
        if (f >= lowest)
        {
            covered += f == lowest ? 1 : 0;
            bestCovered = std::max (bestCovered, covered);
        }
        else
        {
            covered = 0;
        }
    }
    return bestCovered >= 2 ? fretted - bestCovered + 1 : fretted;
}

bool hasTrappedMute (const Grip& grip) noexcept
{
    int first = -1;
    int last = -1;
    for (int i = 0; i < 6; ++i)
    {
        if (grip[static_cast<size_t> (i)] >= 0)
        {
            first = first < 0 ? i : first;
            last = i;
        }
    }
    for (int i = first + 1; i < last; ++i)
        if (grip[static_cast<size_t> (i)] < 0)
            return true;
    return false;
}

bool isDampedBassGrip (const Grip& grip) noexcept
{
    if (grip[0] <= 0 || grip[1] >= 0 || grip[2] < 0)
        return false;
    const Grip upper{-1, -1, grip[2], grip[3], grip[4], grip[5]};
    return !hasTrappedMute (upper);
}

int fretSpan (const Grip& grip) noexcept
{
    int lo = 100;
    int hi = 0;
    for (const int f : grip)
    {
        if (f > 0)
        {
            lo = std::min (lo, f);
            hi = std::max (hi, f);
        }
    }
    return hi >= lo ? hi - lo : 0;
}

bool isHandPlayable (const Grip& grip) noexcept
{
    int sounding = 0;
    for (int i = 0; i < 6; ++i)
    {
        const int f = grip[static_cast<size_t> (i)];
        const int limit = (i == 0 || i == 5) ? 19 : 18;
        if (f < -1 || f > limit)
            return false;
        sounding += f >= 0 ? 1 : 0;
    }
    if (sounding < 3 || fretSpan (grip) > 3 || fingersNeeded (grip) > 4)
        return false;
    return !hasTrappedMute (grip) || isDampedBassGrip (grip);
}
} // namespace corvella::chordgen
