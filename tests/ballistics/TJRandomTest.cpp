#include "TJRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
void ExpectSameBits(const FVector& Actual, const FVector& Expected)
{
	EXPECT_EQ(FMath::FloatBits(Actual.X), FMath::FloatBits(Expected.X)) << Actual.X << " vs " << Expected.X;
	EXPECT_EQ(FMath::FloatBits(Actual.Y), FMath::FloatBits(Expected.Y)) << Actual.Y << " vs " << Expected.Y;
	EXPECT_EQ(FMath::FloatBits(Actual.Z), FMath::FloatBits(Expected.Z)) << Actual.Z << " vs " << Expected.Z;
}

/// The two fractions a cone draw takes from Stream, without advancing it.
void PeekTwo(const FRandomStream& Stream, float& OutU1, float& OutU2)
{
	FRandomStream Copy = Stream;
	OutU1 = Copy.GetFraction();
	OutU2 = Copy.GetFraction();
}

/// Rodrigues' rotation of V about unit K by Degrees, term by term in single precision.
FVector Rodrigues(const FVector& V, const FVector& K, float Degrees)
{
	const float Radians = Degrees * (PI / 180.f);
	const float C = std::cos(Radians);
	const float S = std::sin(Radians);
	const FVector KCrossV(K.Y * V.Z - K.Z * V.Y, K.Z * V.X - K.X * V.Z, K.X * V.Y - K.Y * V.X);
	const float KDotV = K.X * V.X + K.Y * V.Y + K.Z * V.Z;
	const float Along = KDotV * (1.f - C);
	return FVector(V.X * C + KCrossV.X * S + K.X * Along, V.Y * C + KCrossV.Y * S + K.Y * Along, V.Z * C + KCrossV.Z * S + K.Z * Along);
}

const FVector Directions[] = {
	{1.f, 0.f, 0.f},
	{0.f, 0.f, 5.f},
	{0.f, 0.f, -0.3f},
	{3.f, -4.f, 2.f},
	{-0.2f, 0.1f, -0.7f},
	{-1000.f, 250.f, 10.f},
};
}

TEST(TJRandom, FractionIsOneStepOfTheStream)
{
	FRandomStream Stream(0);
	EXPECT_EQ(TJRandom::Fraction(Stream), 0.2113248109817505f);
	EXPECT_EQ(Stream.Seed, 907633515);
	EXPECT_EQ(Stream.InitialSeed, 0);
}

TEST(TJRandom, ValueBetweenTakesOneDraw)
{
	struct FBoundsCase { const char* Name; float A; float B; };
	const FBoundsCase Cases[] = {
		{"Ascending", 10.f, 20.f},
		{"Descending", 5.f, -3.f},
		{"Equal", 2.5f, 2.5f},
	};
	for (const FBoundsCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FRandomStream Stream(0);
		const float Value = TJRandom::ValueBetween(Case.A, Case.B, Stream);
		EXPECT_EQ(Stream.Seed, 907633515);
		EXPECT_EQ(Value, Case.A + (Case.B - Case.A) * 0.2113248109817505f);
	}
}

TEST(TJRandom, ConeWithoutPositiveAngleDrawsNothing)
{
	struct FAngleCase { const char* Name; float S; };
	const FAngleCase Cases[] = {
		{"Zero", 0.f},
		{"NegativeZero", -0.f},
		{"Negative", -0.1f},
		{"NegativeInfinity", -std::numeric_limits<float>::infinity()},
		{"NaN", std::numeric_limits<float>::quiet_NaN()},
	};
	const FVector Inputs[] = {{3.f, -4.f, 2.f}, {0.f, 0.f, 0.0001f}, {0.f, 0.f, 0.00011f}, {0.f, -1.f, 0.f}, FVector::ZeroVector};
	for (const FAngleCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		for (const FVector& D : Inputs)
		{
			FRandomStream Stream(12345);
			ExpectSameBits(TJRandom::RandomCone(D, Case.S, Stream), D.GetSafeNormal());
			EXPECT_EQ(Stream, FRandomStream(12345));
		}
	}
	// Too short to normalise gives zero; an exactly unit vector comes back as it is.
	FRandomStream Stream(1);
	EXPECT_EQ(TJRandom::RandomCone({0.f, 0.f, 0.0001f}, 0.f, Stream), FVector::ZeroVector);
	EXPECT_EQ(TJRandom::RandomCone({0.f, 0.f, 0.00011f}, 0.f, Stream), FVector(0.f, 0.f, 1.f));
}

TEST(TJRandom, ConeTooNarrowForTheRemainderStillDrawsTwice)
{
	const float Angles[] = {1e-8f, 1e-12f, std::numeric_limits<float>::denorm_min()};
	for (const float S : Angles)
	{
		for (const FVector& D : Directions)
		{
			SCOPED_TRACE(testing::Message() << "S " << S << " D " << D.X << "," << D.Y << "," << D.Z);
			FRandomStream Stream(777);
			FRandomStream Expected(777);
			Expected.MutateSeed();
			Expected.MutateSeed();
			const FVector Result = TJRandom::RandomCone(D, S, Stream);
			EXPECT_EQ(Stream, Expected);
			// No tilt, only the turn about D itself, which moves it by rounding alone.
			EXPECT_TRUE(Result.Equals(D.GetSafeNormal(), 1e-6f));
		}
	}
}

TEST(TJRandom, ConeOfTheZeroVectorDrawsTwiceAndIsZero)
{
	FRandomStream Stream(99);
	FRandomStream Expected(99);
	Expected.MutateSeed();
	Expected.MutateSeed();
	ExpectSameBits(TJRandom::RandomCone(FVector::ZeroVector, 0.5f, Stream), FVector::ZeroVector);
	EXPECT_EQ(Stream, Expected);
}

TEST(TJRandom, ConeWiderThanPiCoversTheSphere)
{
	// The polar angle is the arc cosine itself, so the cosine of the angle to D is 2 u2 - 1.
	int32 Behind = 0;
	for (const FVector& D : Directions)
	{
		for (int32 Seed = 1; Seed <= 40; ++Seed)
		{
			SCOPED_TRACE(testing::Message() << "Seed " << Seed);
			FRandomStream Stream(Seed * 7919);
			float U1, U2;
			PeekTwo(Stream, U1, U2);
			const FVector Result = TJRandom::RandomCone(D, 4.f, Stream);
			const float Cosine = FVector::DotProduct(Result, D.GetSafeNormal());
			EXPECT_NEAR(Cosine, 2.f * U2 - 1.f, 2e-6f);
			EXPECT_NEAR(std::acos(FMath::Clamp(Cosine, -1.f, 1.f)), std::acos(2.f * U2 - 1.f), 2e-3f);
			Behind += Cosine < 0.f ? 1 : 0;
		}
	}
	// Draws land behind D as well as ahead of it.
	EXPECT_GT(Behind, 0);
	EXPECT_LT(Behind, int32(std::size(Directions)) * 40);
}

TEST(TJRandom, ConeResultsStayInsideTheConeWithUnitLength)
{
	const float Angles[] = {0.01f, 0.3f, 1.5f, PI};
	for (const float S : Angles)
	{
		for (const FVector& D : Directions)
		{
			FRandomStream Stream(31337);
			for (int32 Draw = 0; Draw < 50; ++Draw)
			{
				SCOPED_TRACE(testing::Message() << "S " << S << " draw " << Draw);
				float U1, U2;
				PeekTwo(Stream, U1, U2);
				const FVector Result = TJRandom::RandomCone(D, S, Stream);
				EXPECT_NEAR(Result.SizeSquared(), 1.f, 2e-6f);
				const float Polar = FMath::Fmod(std::acos(2.f * U2 - 1.f), S);
				EXPECT_LT(Polar, S);
				EXPECT_NEAR(FVector::DotProduct(Result, D.GetSafeNormal()), std::cos(Polar), 2e-6f);
			}
		}
	}
}

TEST(TJRandom, ConeMatchesTheDrawStepByStep)
{
	const float Angles[] = {0.02f, 0.7f, 3.f, 5.5f};
	const int32 Seeds[] = {0, 1, -42, 2024, 123456789};
	for (const float S : Angles)
	{
		for (const int32 Seed : Seeds)
		{
			for (const FVector& D : Directions)
			{
				SCOPED_TRACE(testing::Message() << "S " << S << " seed " << Seed << " D " << D.X << "," << D.Y << "," << D.Z);
				FRandomStream Stream(Seed);
				FRandomStream Reference(Seed);

				// Two fractions: around the axis first, then away from it.
				const float U1 = Reference.GetFraction();
				const float U2 = Reference.GetFraction();

				// Polar angle: arc cosine of the clamped argument, then the engine's remainder by S.
				float Argument = 2.f * U2 - 1.f;
				Argument = Argument < -1.f ? -1.f : (Argument > 1.f ? 1.f : Argument);
				const float Polar = FMath::Fmod(std::acos(Argument), S);

				// Forward and right axes of D's rotation, each made a safe normal.
				const float Yaw = std::atan2(D.Y, D.X);
				const float Pitch = std::atan2(D.Z, std::sqrt(D.X * D.X + D.Y * D.Y));
				const FVector X = FVector(std::cos(Pitch) * std::cos(Yaw), std::cos(Pitch) * std::sin(Yaw), std::sin(Pitch)).GetSafeNormal();
				const FVector Y = FVector(-std::sin(Yaw), std::cos(Yaw), 0.f).GetSafeNormal();

				// Tilt about the right axis by the polar angle in degrees, then turn about the forward axis.
				const FVector Tilted = Rodrigues(D, Y, Polar * 57.2957763671875f);
				const FVector Turned = Rodrigues(Tilted, X, U1 * 360.f);
				const FVector Expected = Turned.GetSafeNormal();

				ExpectSameBits(TJRandom::RandomCone(D, S, Stream), Expected);
				EXPECT_EQ(Stream, Reference);
			}
		}
	}
}
