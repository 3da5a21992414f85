#pragma once

#include "CoreTypes.h"

#include <bit>

namespace TJBulletImpactMath
{
/// Exit fraction at or above which a penetration counts as no exit. Must stay this float
/// (0x3F7FFFEF, 0.99999899), not 1: an exit search that reports a hit just short of the path's
/// end still leaves the bullet at the entry, on every machine alike.
inline constexpr float PassThroughThreshold = 0.999999f;
static_assert(std::bit_cast<uint32>(PassThroughThreshold) == 0x3F7FFFEFu, "the pass-through threshold changed");

/// True when an exit found at fraction ExitFraction of the penetration path lets the bullet through.
[[nodiscard]] constexpr bool PassesThrough(float ExitFraction)
{
	return ExitFraction < PassThroughThreshold;
}
}
