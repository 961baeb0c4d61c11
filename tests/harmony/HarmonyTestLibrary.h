#pragma once

#include "harmony/ChordLibrary.h"

namespace corvella::harmony_test
{
/** The process's chord library, as the instrument holds it. */
inline const ChordLibrary& library()
{
    return ChordLibrary::shared();
}

/** The quality with that suffix ("", "m", "maj7", ...), or -1. */
inline int qualityOf (const char* suffix)
{
    for (int q = 0; q < library().getNumQualities(); ++q)
        if (library().qualitySuffix (q) == suffix)
            return q;
    return -1;
}
} // namespace corvella::harmony_test
