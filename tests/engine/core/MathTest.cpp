/*
 * Pins down the numeric and text rules of the core types: vectors, rotators, quaternions,
 * transforms, colours, on-screen messages and names. Most tests run a table of named cases, with
 * SCOPED_TRACE naming the one that fails. Results are compared exactly, or by their float bits,
 * where the last bit matters, and within a tolerance where rotations bring rounding. The message
 * list and the interned names are shared by the whole process, so those tests clear the list or
 * take a starting count first.
 */
#include "CoreMinimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(Vector, SafeNormalThresholds)
{
	struct FCase
	{
		const char* Name;
		FVector In;
		FVector Expected;
	};
	// The limit applies to the squared length: 0.00011 squared is 1.21e-8 and gets normalised,
	// while anything below 1e-8 yields the zero vector.
	const FCase Cases[] = {
		// 0.0001² in single precision falls just short of 1e-8.
		{"JustBelowThreshold", {0.f, 0.f, 0.0001f}, FVector::ZeroVector},
		{"JustAboveThreshold", {0.f, 0.f, 0.00011f}, {0.f, 0.f, 1.f}},
		{"Zero", FVector::ZeroVector, FVector::ZeroVector},
		{"Axis", {0.f, -3.f, 0.f}, {0.f, -1.f, 0.f}},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		EXPECT_EQ(Case.In.GetSafeNormal(), Case.Expected);
	}
	// Confirms the premise of the first case, that the float product really is below the limit.
	EXPECT_LT(0.0001f * 0.0001f, 1e-8f);
}

TEST(Vector, SafeNormalOfUnitSquaredLengthIsBitExact)
{
	// 0.6² + 0.8² rounds to exactly 1 in single precision; normalising would change the last bit.
	const FVector V(0.6f, 0.8f, 0.f);
	ASSERT_EQ(V.SizeSquared(), 1.f);
	const FVector N = V.GetSafeNormal();
	EXPECT_EQ(FMath::FloatBits(N.X), FMath::FloatBits(V.X));
	EXPECT_EQ(FMath::FloatBits(N.Y), FMath::FloatBits(V.Y));
	const FVector W(3.f, 4.f, 12.f);
	// The expected value multiplies by the reciprocal of the length, 1 / 13, because dividing each
	// component by 13 could round differently and the comparison is exact.
	EXPECT_EQ(W.GetSafeNormal(), W * (1.f / std::sqrt(169.f)));
}

TEST(Math, FmodMatchesTheRemainderRules)
{
	struct FCase
	{
		const char* Name;
		float X, Y, Expected;
	};
	// The result takes the sign of X: 7.5 - 3 * 2 = 1.5, and -7.5 gives -1.5. A divisor of 1e-8 or
	// less gives 0. A quotient as large as 1e30 / 3 has no fractional part left in a float, and 0
	// is expected there too.
	const FCase Cases[] = {
		{"Ordinary", 7.5f, 2.f, 1.5f},
		{"NegativeX", -7.5f, 2.f, -1.5f},
		{"TinyDivisor", 3.f, 1e-9f, 0.f},
		{"DivisorAtLimit", 3.f, 1e-8f, 0.f},
		{"LargeQuotientLeftUntruncated", 1e30f, 3.f, 0.f},
		{"SmallerThanDivisor", 0.25f, 1.f, 0.25f},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		EXPECT_EQ(FMath::Fmod(Case.X, Case.Y), Case.Expected);
	}
	// The result never leaves [-|y|, |y|].
	EXPECT_LE(std::fabs(FMath::Fmod(3.14159f, 0.1f)), 0.1f);
}

TEST(Math, LerpIsNotClamped)
{
	EXPECT_EQ(FMath::Lerp(1.f, 3.f, 0.5f), 2.f);
	// An alpha outside 0 to 1 extrapolates: 1 + 2 * 2 = 5, and below, 1 - 2 = -1.
	EXPECT_EQ(FMath::Lerp(1.f, 3.f, 2.f), 5.f);
	EXPECT_EQ(FMath::Lerp(1.f, 3.f, -1.f), -1.f);
}

TEST(Math, RotateAngleAxisIsRodrigues)
{
	const FVector V(1.f, 0.f, 0.f);
	EXPECT_TRUE(V.RotateAngleAxis(90.f, FVector::UpVector).Equals({0.f, 1.f, 0.f}, 1e-6f));
	EXPECT_TRUE(V.RotateAngleAxis(90.f, FVector::RightVector).Equals({0.f, 0.f, -1.f}, 1e-6f));
	// A turn of 120 degrees about the (1, 1, 1) diagonal moves X to Y, Y to Z and Z to X, so (0,
	// 0, 5) lands on the X axis with its length kept.
	const FVector Axis = FVector(1.f, 1.f, 1.f).GetSafeNormal();
	const FVector R = FVector(0.f, 0.f, 5.f).RotateAngleAxis(120.f, Axis);
	EXPECT_TRUE(R.Equals({5.f, 0.f, 0.f}, 1e-5f));
}

TEST(Rotator, MakeRotFromXAndBackThroughTheQuaternion)
{
	// The directions are not all of unit length, so the results are compared with their normalised
	// form.
	const FVector Dirs[] = {{1.f, 0.f, 0.f}, {0.f, 2.f, 0.f}, {1.f, 1.f, 1.f}, {-3.f, 0.5f, -2.f}};
	for (const FVector& Dir : Dirs)
	{
		const FRotator R = MakeRotFromX(Dir);
		EXPECT_EQ(R.Roll, 0.f);
		EXPECT_TRUE(R.Vector().Equals(Dir.GetSafeNormal(), 1e-5f));
		const FQuat Q = R.Quaternion();
		EXPECT_TRUE(Q.GetForwardVector().Equals(Dir.GetSafeNormal(), 1e-5f));
		EXPECT_TRUE(Q.Rotator().Equals(R, 1e-3f));
	}
	// A zero vector has no direction and falls back to the zero rotator.
	EXPECT_EQ(MakeRotFromX(FVector::ZeroVector), FRotator::ZeroRotator);
	const FRotator Rolled(10.f, 20.f, 30.f);
	EXPECT_TRUE(Rolled.Quaternion().Rotator().Equals(Rolled, 1e-3f));
	// Positive roll turns the right axis downwards; positive pitch lifts the nose.
	EXPECT_TRUE(FRotator(0.f, 0.f, 90.f).Quaternion().GetRightVector().Equals({0.f, 0.f, -1.f}, 1e-6f));
	EXPECT_TRUE(FRotator(90.f, 0.f, 0.f).Quaternion().GetForwardVector().Equals({0.f, 0.f, 1.f}, 1e-6f));
}

struct FFacingCase
{
	const char* Name;
	// Need not be of unit length; a zero vector stands for no direction.
	FVector Direction;
	// In degrees, and may go past a full turn, as the 400 in one case does.
	float Roll;
};

TEST(Quat, MakeQuatFromXAndRollIsTheRotatorsQuaternion)
{
	// Climbing has a level length of sqrt(2) and an equal height, so pitch and yaw are both 45.
	// The -0 in BackwardsBelowTheAxis counts: the standard atan2 gives -pi for (-0, -1) but +pi
	// for (0, -1), so the two backward cases come at the half turn from opposite sides.
	const FFacingCase Cases[] = {
		{"Forward", {1.f, 0.f, 0.f}, 0.f},
		{"Climbing", {1.f, 1.f, 1.4142135f}, 25.f},
		{"Diving", {90000.f, -3000.f, -30000.f}, 0.f},
		{"NearlyLevel", {100000.f, 0.5f, -0.01f}, -170.f},
		{"Backwards", {-1.f, 0.f, 0.f}, 0.f},
		{"BackwardsBelowTheAxis", {-1.f, -0.f, 0.f}, 10.f},
		{"NearlyBackwards", {-100000.f, 3.f, 0.f}, 0.f},
		{"BackAndLeft", {-3.f, -4.f, 2.f}, 400.f},
		{"StraightUp", {0.f, 0.f, 5.f}, 30.f},
		{"StraightDown", {0.f, 0.f, -5.f}, 0.f},
		{"AtRest", {0.f, 0.f, 0.f}, 25.f},
	};
	for (const FFacingCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// The reference goes the long way, through a rotator whose roll is filled in afterwards,
		// since MakeRotFromX leaves it at 0.
		FRotator Rotator = MakeRotFromX(Case.Direction);
		Rotator.Roll = Case.Roll;
		const FQuat Expected = Rotator.Quaternion();
		const FQuat Actual = MakeQuatFromXAndRoll(Case.Direction, Case.Roll);
		EXPECT_TRUE(Actual.Equals(Expected, 2e-7f)) << Actual.X << " " << Actual.Y << " " << Actual.Z << " " << Actual.W;
		EXPECT_NEAR(Actual.X * Actual.X + Actual.Y * Actual.Y + Actual.Z * Actual.Z + Actual.W * Actual.W, 1.f, 1e-6f);
	}
}

TEST(Quat, FindBetweenIsTheShortestArc)
{
	const FVector A(1.f, 0.f, 0.f);
	const FVector B(0.f, 3.f, 0.f);
	EXPECT_TRUE(FQuat::FindBetween(A, B).RotateVector(A).Equals({0.f, 1.f, 0.f}, 1e-6f));
	// Opposite directions: a half turn about an axis perpendicular to A.
	const FQuat Half = FQuat::FindBetween(A, -A);
	EXPECT_TRUE(Half.RotateVector(A).Equals(-A, 1e-6f));
	// With opposite inputs many axes would do, so this fixes the choice for +X: a half turn about
	// Z, where W is cos(90 degrees) = 0.
	EXPECT_EQ(Half, FQuat(0.f, 0.f, 1.f, 0.f));
	// A zero vector allows no arc, and the identity is returned.
	EXPECT_EQ(FQuat::FindBetween(FVector::ZeroVector, B), FQuat::Identity);
}

TEST(Quat, RotatorRollIsTheRollOfRotatorToTheBit)
{
	struct FCase
	{
		const char* Name;
		FQuat Rotation;
	};
	const FCase Cases[] = {
		{"Identity", FQuat::Identity},
		{"YawOnly", FRotator(0.f, 137.25f, 0.f).Quaternion()},
		{"Rolled", FRotator(10.f, 20.f, 30.f).Quaternion()},
		{"RolledBackwards", FRotator(-45.f, -170.f, -120.f).Quaternion()},
		{"NearTheUpperPole", FRotator(89.9f, 40.f, 25.f).Quaternion()},
		{"AtTheUpperPole", FRotator(90.f, 40.f, 25.f).Quaternion()},
		{"AtTheLowerPole", FRotator(-90.f, -75.f, 10.f).Quaternion()},
		{"Unnormalised", FQuat(0.3f, -0.2f, 0.9f, 0.7f)},
		{"NotANumber", FQuat(std::numeric_limits<float>::quiet_NaN(), 0.f, 0.f, 1.f)},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const float Expected = Case.Rotation.Rotator().Roll;
		// Comparing bits lets the NaN case pass, as a NaN does not equal itself, and it also tells
		// 0 from -0.
		EXPECT_EQ(FMath::FloatBits(Case.Rotation.RotatorRoll()), FMath::FloatBits(Expected));
	}
}

TEST(Transform, ComposesScaleRotationTranslation)
{
	const FTransform Parent(FRotator(0.f, 90.f, 0.f), {100.f, 0.f, 0.f}, FVector(2.f));
	const FTransform Child(FQuat::Identity, {10.f, 0.f, 0.f});
	// The left factor is applied first. The child's (10, 0, 0) is scaled to 20, turned by 90
	// degrees to (0, 20, 0) and moved by 100, giving (100, 20, 0).
	const FTransform World = Child * Parent;
	EXPECT_TRUE(World.GetLocation().Equals({100.f, 20.f, 0.f}, 1e-4f));
	const FTransform Back = World.GetRelativeTransform(Parent);
	EXPECT_TRUE(Back.GetLocation().Equals(Child.GetLocation(), 1e-4f));
	EXPECT_TRUE(Parent.InverseTransformPosition(Parent.TransformPosition({1.f, 2.f, 3.f})).Equals({1.f, 2.f, 3.f}, 1e-4f));
}

TEST(Color, SRGBRoundTrip)
{
	// Covers all 256 values in red, green and alpha, with green running downwards so that swapped
	// channels would show.
	for (int32 Byte = 0; Byte < 256; ++Byte)
	{
		const FColor C(uint8(Byte), uint8(255 - Byte), 0, uint8(Byte));
		ASSERT_EQ(FLinearColor(C).ToFColor(true), C);
	}
	// Without the sRGB curve, 0.5 * 255 = 127.5 is cut to 127, not rounded up.
	EXPECT_EQ(FLinearColor(0.5f, 0.f, 1.f, 1.f).ToFColor(false), FColor(127, 0, 255, 255));
	EXPECT_NEAR(FLinearColor(FColor(128, 0, 0)).R, 0.2158605f, 1e-6f);
}

TEST(OnScreenDebug, SameKeyReplacesAndNewerGoesOnTop)
{
	FOnScreenDebug& Debug = FOnScreenDebug::Get();
	// Get returns a shared object, so messages left by earlier code have to go before any are
	// counted.
	Debug.Clear();
	Debug.AddOnScreenDebugMessage(2, 2.f, FColor::White, "first");
	Debug.AddOnScreenDebugMessage(0, 2.f, FColor::Orange, "second");
	// Key 2 is in use, so the text is replaced where it stands, and the message stays below
	// "second" although it is newer.
	Debug.AddOnScreenDebugMessage(2, 2.f, FColor::White, "third");
	ASSERT_EQ(Debug.GetMessages().size(), 2u);
	EXPECT_EQ(Debug.GetMessages()[0].Text, "second");
	EXPECT_EQ(Debug.GetMessages()[1].Text, "third");
	// Key -1 does not replace, so two equal messages both stay: 2 + 2 = 4.
	Debug.AddOnScreenDebugMessage(-1, 1.f, FColor::Green, "keyless");
	Debug.AddOnScreenDebugMessage(-1, 1.f, FColor::Green, "keyless");
	EXPECT_EQ(Debug.GetMessages().size(), 4u);
	EXPECT_EQ(Debug.GetMessages()[0].Text, "keyless");
	// The keyless messages had 1 second and expire; the others had 2 and keep 0.5, which the next
	// tick uses up.
	Debug.Tick(1.5f);
	EXPECT_EQ(Debug.GetMessages().size(), 2u);
	Debug.Tick(1.f);
	EXPECT_TRUE(Debug.GetMessages().empty());
	Debug.ClearHistory();
}

TEST(Name, InternsAndComparesByIndex)
{
	const FName A("TJBullet");
	// Built at run time, so its characters sit in other storage than the literal's; equality has
	// to come from the interned text.
	const FName B(std::string("TJ") + "Bullet");
	EXPECT_EQ(A, B);
	EXPECT_NE(A, FName("tjbullet"));
	EXPECT_TRUE(FName().IsNone());
	EXPECT_TRUE(FName("").IsNone());
	EXPECT_EQ(A.ToString(), "TJBullet");
}

struct FNameTextCase
{
	const char* Text;
	// The text without its number, or the whole text if there is none.
	const char* Base;
	uint32 Number; ///< Plus 1; 0 without a number.
};

TEST(Name, TrailingDigitsAreTheNumberAndTheTextRoundTrips)
{
	// A suffix counts as a number only if the text can be rebuilt from it. "012" would come back
	// as "12", "_5" has nothing before the underscore, and 99999999999 does not fit in 32 bits, so
	// all three stay plain text.
	const FNameTextCase Cases[] = {
		{"TJBullet_12", "TJBullet", 13},
		{"TJBullet_0", "TJBullet", 1},
		{"Rifle_2_5", "Rifle_2", 6},
		{"TJBullet_012", "TJBullet_012", 0},
		{"TJBullet_", "TJBullet_", 0},
		{"_5", "_5", 0},
		{"Plate", "Plate", 0},
		{"Wall_1x", "Wall_1x", 0},
		{"Huge_99999999999", "Huge_99999999999", 0},
	};
	for (const FNameTextCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Text);
		const FName Name(Case.Text);
		EXPECT_EQ(Name.ToString(), Case.Text);
		EXPECT_EQ(Name.GetPlainString(), Case.Base);
		EXPECT_EQ(Name.GetNumber(), Case.Number);
	}
	// The constructor takes the number as written, 12, whereas GetNumber reports it plus 1, as 13.
	EXPECT_EQ(FName(FName("TJBullet"), 12), FName("TJBullet_12"));
	EXPECT_NE(FName("TJBullet_12"), FName("TJBullet_13"));
	EXPECT_NE(FName("TJBullet_12"), FName("TJBullet"));
	EXPECT_EQ(FName(FName("Rifle_2"), 5).ToString(), "Rifle_2_5");
	EXPECT_EQ(FName(FName("Rifle_2"), 5), FName("Rifle_2_5"));
}

TEST(Name, NumberedNamesOfOneBaseInternNothingNew)
{
	const FName Base("Numbered");
	// Taken after Base is interned, so a later rise could come only from the numbered names.
	const uint32 Interned = FName::NumInterned();
	for (uint32 Number = 0; Number < 1000; ++Number)
	{
		EXPECT_EQ(FName(Base, Number).ToString(), "Numbered_" + std::to_string(Number));
		EXPECT_EQ(FName("Numbered_" + std::to_string(Number)).GetIndex(), Base.GetIndex());
	}
	EXPECT_EQ(FName::NumInterned(), Interned);
}
