#pragma once

#include "CoreTypes.h"

/// The engine's seedable random stream: a 32-bit linear congruential generator.
struct FRandomStream
{
	int32 InitialSeed = 0;
	int32 Seed = 0;

	constexpr FRandomStream() = default;
	explicit constexpr FRandomStream(int32 InSeed) : InitialSeed(InSeed), Seed(InSeed) {}

	/// Sets both the initial and the current seed.
	constexpr void Initialize(int32 InSeed) { InitialSeed = InSeed; Seed = InSeed; }
	/// Back to the initial seed.
	constexpr void Reset() { Seed = InitialSeed; }

	/// One step of the stream, then a fraction in [0, 1) with the top 23 bits of the new seed.
	float GetFraction()
	{
		MutateSeed();
		const uint32 Bits = 0x3F800000u | (uint32(Seed) >> 9);
		float Result;
		static_assert(sizeof Result == sizeof Bits);
		__builtin_memcpy(&Result, &Bits, sizeof Result);
		return Result - 1.f;
	}

	/// A + (B - A) * fraction: one draw.
	float FRandRange(float A, float B) { return A + (B - A) * GetFraction(); }

	constexpr void MutateSeed() { Seed = int32(uint32(Seed) * 196314165u + 907633515u); }
	constexpr bool operator==(const FRandomStream& R) const { return InitialSeed == R.InitialSeed && Seed == R.Seed; }
};
