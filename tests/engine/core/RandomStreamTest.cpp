/*
 * Pins FRandomStream to exact values: one known draw from seed 0, a thousand steps checked against
 * the 32-bit recurrence, and the two ends of the fraction's range.
 */
#include "RandomStream.h"
#include "UnrealMath.h"

#include <gtest/gtest.h>

TEST(RandomStream, SeedZeroFirstDraw)
{
	FRandomStream Stream;
	Stream.Initialize(0);
	const float U = Stream.GetFraction();
	EXPECT_EQ(Stream.Seed, 907633515);
	EXPECT_EQ(Stream.InitialSeed, 0);
	EXPECT_EQ(U, 0.2113248109817505f);
	EXPECT_EQ(double(U), 0.2113248109817505);
}

TEST(RandomStream, StepWrapsIn32BitsAndFractionUsesTopBits)
{
	FRandomStream Stream(-123456789);
	for (int32 Draw = 0; Draw < 1000; ++Draw)
	{
		const uint32 Expected = uint32(Stream.Seed) * 196314165u + 907633515u;
		const float U = Stream.GetFraction();
		ASSERT_EQ(uint32(Stream.Seed), Expected);
		// The top 23 bits fill the mantissa of a float in [1, 2), and subtracting 1 gives [0, 1).
		ASSERT_EQ(U, FMath::BitsToFloat(0x3F800000u | (Expected >> 9)) - 1.f);
		ASSERT_GE(U, 0.f);
		ASSERT_LT(U, 1.f);
	}
	EXPECT_EQ(Stream.InitialSeed, -123456789);
}

TEST(RandomStream, FractionReachesItsLimits)
{
	// Seeds whose next step has all 23 high bits clear or set give exactly 0 and the float below 1.
	FRandomStream Low;
	Low.Seed = int32((0u - 907633515u) * 0x2356AE1Du); // 196314165 * 0x2356AE1D == 1 (mod 2^32)
	EXPECT_EQ(Low.GetFraction(), 0.f);
	FRandomStream High;
	// The step must land on 0xFFFFFE00, whose shift by 9 is 0x7FFFFF.
	High.Seed = int32((0xFFFFFE00u - 907633515u) * 0x2356AE1Du);
	EXPECT_EQ(High.GetFraction(), 1.f - FMath::BitsToFloat(0x34000000u)); // 1 - 2^-23
}
