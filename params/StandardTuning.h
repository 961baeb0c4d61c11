#pragma once

#include <array>

namespace corvella
{
/** The open notes of standard tuning, string 0 (low E) to 5 (high E): E2 A2 D3 G3 B3 E4. */
inline constexpr std::array<int, 6> standardOpenNotes{40, 45, 50, 55, 59, 64};
} // namespace corvella
