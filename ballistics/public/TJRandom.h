#pragma once

#include "CoreMinimal.h"

/// The module's random draws. Every draw comes from the stream the caller names; the number and
/// order of draws of each function is fixed, since every machine replays the same streams.
namespace TJRandom
{
/// A fraction in [0, 1): one draw.
[[nodiscard]] float Fraction(FRandomStream& Stream);

/// A + (B - A) * u for a fraction u; A may lie above B. One draw.
[[nodiscard]] float ValueBetween(float A, float B, FRandomStream& Stream);

/// A unit direction within the cone of half-angle S (radians) around D (any length); the zero
/// vector when D is too short. Two draws when S > 0; none otherwise (also for S not a number).
[[nodiscard]] FVector RandomCone(const FVector& D, float S, FRandomStream& Stream);
}
