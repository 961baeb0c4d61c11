#include "tools/chordgen/GripRules.h"

#include <algorithm>
#include <cstdlib>

namespace corvella::chordgen
{
namespace
{
struct Fingering
{
    int fingers = 0;
    int barres = 0;
    int mutedUnderBarre = 0;

    double effort() const noexcept { return fingers + 0.6 * barres + 1.0 * mutedUnderBarre; }
};

struct Unit
{
    int fret;
    bool indexBarre;
    bool topBarre;
};

/** Whether index-to-little labels can be given to the pressing units, sorted by fret: the index
    barre is the index, a top barre is the ring or little finger, and neighbouring fingers reach
    at most two frets apart (three for fingers two apart, and so on). */
bool fingersReach (const Unit* units, int count) noexcept
{
    if (count == 0)
        return true;
    if (count > 4)
        return false;
    // Choose `count` of the four fingers in order: a bit mask over index, middle, ring, little.
    for (int mask = 0; mask < 16; ++mask)
    {
        int labels[4]{};
        int n = 0;
        for (int finger = 1; finger <= 4; ++finger)
            if ((mask >> (finger - 1)) & 1)
                labels[std::min (n++, 3)] = finger;
        if (n != count)
            continue;
        bool ok = true;
        for (int u = 0; u < count && ok; ++u)
        {
            ok = !(units[u].indexBarre && labels[u] != 1) && !(units[u].topBarre && labels[u] < 3);
            if (u > 0)
                ok = ok && units[u].fret - units[u - 1].fret <= labels[u] - labels[u - 1] + 1;
        }
        if (ok)
            return true;
    }
    return false;
}

struct Barre
{
    int from = -1; // -1: no barre
    int to = -1;
    int mutedUnder = 0;
};

/** The cheapest fingering of the strings from `first` upwards (string 0 may be left to the thumb);
    false when none exists. */
bool bestFingering (const Grip& grip, int first, Fingering& best) noexcept
{
    const auto fretAt = [&grip] (int s) { return grip[static_cast<size_t> (s)]; };
    int lo = 100;
    int hi = 0;
    for (int s = first; s < 6; ++s)
    {
        if (fretAt (s) > 0)
        {
            lo = std::min (lo, fretAt (s));
            hi = std::max (hi, fretAt (s));
        }
    }
    if (hi == 0)
    {
        best = {};
        return true;
    }

    // Index barres lie on the lowest fret, from one string pressed there to another, over strings
    // pressed there or higher (or muted ones it deadens); top barres cover strings all at the highest fret.
    Barre indexBarres[16]{};
    Barre topBarres[16]{};
    int indexCount = 1;
    int topCount = 1;
    for (int a = first; a < 6; ++a)
    {
        for (int b = a + 1; b < 6; ++b)
        {
            Barre barre{a, b, 0};
            bool fits = fretAt (a) == lo && fretAt (b) == lo;
            bool top = hi > lo;
            for (int s = a; s <= b; ++s)
            {
                fits = fits && fretAt (s) != 0 && (fretAt (s) < 0 || fretAt (s) >= lo);
                barre.mutedUnder += fretAt (s) < 0 ? 1 : 0;
                top = top && fretAt (s) == hi;
            }
            if (fits && indexCount < 16)
                indexBarres[indexCount++] = barre;
            if (top && topCount < 16)
                topBarres[topCount++] = {a, b, 0};
        }
    }

    bool found = false;
    for (int i = 0; i < indexCount; ++i)
    {
        const Barre& index = indexBarres[i];
        for (int t = 0; t < topCount; ++t)
        {
            const Barre& top = topBarres[t];
            Unit units[8]{}; // an index barre, six strings, a top barre
            int count = 0;
            bool clash = false;
            if (index.from >= 0)
                units[count++] = {lo, true, false};
            for (int s = first; s < 6; ++s)
            {
                const int f = fretAt (s);
                const bool underIndex = s >= index.from && s <= index.to && f == lo;
                const bool underTop = s >= top.from && s <= top.to;
                if (f <= 0 || underIndex || underTop)
                    continue;
                // Nothing but the barre can press the barre's own fret.
                clash = clash || (index.from >= 0 && f == lo);
                units[count++] = {f, false, false};
            }
            if (top.from >= 0)
                units[count++] = {hi, false, true};
            if (clash || count > 4)
                continue;
            std::stable_sort (units, units + count,
                              [] (const Unit& x, const Unit& y)
                              {
                                  // At one fret a top barre takes the highest finger.
                                  return x.fret != y.fret ? x.fret < y.fret : (!x.topBarre && y.topBarre);
                              });
            if (!fingersReach (units, count))
                continue;

            const Fingering candidate{count, (index.from >= 0 ? 1 : 0) + (top.from >= 0 ? 1 : 0), index.mutedUnder};
            if (!found || candidate.effort() < best.effort())
            {
                best = candidate;
                found = true;
            }
        }
    }
    return found;
}
} // namespace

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

int bassString (const Grip& grip) noexcept
{
    int string = -1;
    int lowest = 128;
    for (int s = 0; s < 6; ++s)
    {
        const int f = grip[static_cast<size_t> (s)];
        if (f >= 0 && f + standardOpenNotes[s] < lowest)
        {
            lowest = f + standardOpenNotes[s];
            string = s;
        }
    }
    return string;
}

int bassPitchClass (const Grip& grip) noexcept
{
    const int s = bassString (grip);
    return s < 0 ? 128 % 12 : (grip[static_cast<size_t> (s)] + standardOpenNotes[s]) % 12;
}

StringSet stringSet (const Grip& grip, int root) noexcept
{
    if (bassString (grip) < 0 || bassPitchClass (grip) != ((root % 12) + 12) % 12)
        return StringSet::inversion;
    switch (bassString (grip))
    {
        case 0: return StringSet::rootOn6th;
        case 1: return StringSet::rootOn5th;
        case 2: return StringSet::rootOn4th;
        default: return StringSet::rootHigher;
    }
}

HandFit fitHand (const Grip& grip) noexcept
{
    HandFit fit;
    int sounding = 0;
    int first = -1;
    int last = -1;
    for (int s = 0; s < 6; ++s)
    {
        const int f = grip[static_cast<size_t> (s)];
        const int limit = (s == 0 || s == 5) ? 19 : 18;
        if (f < -1 || f > limit)
            return fit;
        if (f >= 0)
        {
            ++sounding;
            first = first < 0 ? s : first;
            last = s;
        }
        if (f > 0)
            fit.position = fit.position == 0 ? f : std::min (fit.position, f);
    }
    fit.stretch = fretSpan (grip);
    if (sounding < 3 || fit.stretch > 3)
        return fit;

    // A muted string inside the chord stays silent only when a fretting finger beside it leans on it.
    for (int s = first + 1; s < last; ++s)
    {
        if (grip[static_cast<size_t> (s)] >= 0)
            continue;
        if (grip[static_cast<size_t> (s - 1)] <= 0 && grip[static_cast<size_t> (s + 1)] <= 0)
            return fit;
        ++fit.damped;
    }

    Fingering fingering;
    if (bestFingering (grip, 0, fingering))
    {
        fit.playable = true;
    }
    else if (grip[0] > 0 && grip[1] != 0)
    {
        // The thumb wraps over the neck to the low E string, next to where the hand is; it lies
        // against the A string, which cannot ring open under it.
        int handLo = 100;
        for (int s = 1; s < 6; ++s)
            if (grip[static_cast<size_t> (s)] > 0)
                handLo = std::min (handLo, grip[static_cast<size_t> (s)]);
        if (handLo == 100 || std::abs (grip[0] - handLo) <= 1)
            fit.playable = fit.thumb = bestFingering (grip, 1, fingering);
    }
    if (fit.playable)
    {
        fit.fingers = fingering.fingers;
        fit.barres = fingering.barres;
    }
    return fit;
}
int tonesOf (const Grip& grip) noexcept
{
    int tones = 0;
    for (int s = 0; s < 6; ++s)
        if (grip[static_cast<size_t> (s)] >= 0)
            tones |= 1 << ((grip[static_cast<size_t> (s)] + standardOpenNotes[s]) % 12);
    return tones;
}

bool nearDuplicates (const Grip& a, const Grip& b) noexcept
{
    int differing = -1;
    for (int s = 0; s < 6; ++s)
    {
        const int fa = a[static_cast<size_t> (s)];
        const int fb = b[static_cast<size_t> (s)];
        if (fa == fb)
            continue;
        if ((fa >= 0 && fb >= 0) || differing >= 0)
            return false;
        differing = s;
    }
    if (differing < 0 || tonesOf (a) != tonesOf (b) || bassPitchClass (a) != bassPitchClass (b))
        return false;
    const Grip& fuller = a[static_cast<size_t> (differing)] >= 0 ? a : b;
    bool below = false;
    bool above = false;
    for (int s = 0; s < 6; ++s)
    {
        below = below || (s < differing && fuller[static_cast<size_t> (s)] >= 0);
        above = above || (s > differing && fuller[static_cast<size_t> (s)] >= 0);
    }
    return !(below && above);
}

} // namespace corvella::chordgen
