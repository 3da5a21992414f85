#include "BulletTestUtils.h"
#include "TJBarrel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
using FUpdateVelocitySig = FVector(UWorld*, FVector, FVector, float);
const FName NAME_UpdateVelocity("UpdateVelocity");

constexpr float NoSolution = 1e17f;
constexpr float Gravity = 980.f;

/// One call of the bullet class's velocity hook.
struct FUpdateCall
{
	const UObject* Self = nullptr;
	UWorld* World = nullptr;
	FVector Location;
	FVector PreviousVelocity;
	float DeltaTime = 0.f;
};

/// The five outputs of one solve.
struct FAim
{
	FVector AimDirection;
	FVector PredictedTargetLocation;
	FVector PredictedIntersectionLocation;
	float PredictedFlightTime = 0.f;
	float Error = 0.f;
};

/// Values no solve produces, to show which outputs a call left alone.
FAim Untouched()
{
	return {FVector(-7.f, 8.f, -9.f), FVector(11.f, 12.f, 13.f), FVector(14.f, 15.f, 16.f), -3.5f, -4.5f};
}

void ExpectSameVector(const FVector& Actual, const FVector& Expected)
{
	EXPECT_EQ(Actual.X, Expected.X);
	EXPECT_EQ(Actual.Y, Expected.Y);
	EXPECT_EQ(Actual.Z, Expected.Z);
}

void ExpectSameAim(const FAim& Actual, const FAim& Expected)
{
	ExpectSameVector(Actual.AimDirection, Expected.AimDirection);
	ExpectSameVector(Actual.PredictedTargetLocation, Expected.PredictedTargetLocation);
	ExpectSameVector(Actual.PredictedIntersectionLocation, Expected.PredictedIntersectionLocation);
	EXPECT_EQ(Actual.PredictedFlightTime, Expected.PredictedFlightTime);
	EXPECT_EQ(Actual.Error, Expected.Error);
}

/// Double-precision vector for the analytic answers.
struct FVec3
{
	double X = 0.0;
	double Y = 0.0;
	double Z = 0.0;

	FVec3() = default;
	FVec3(double InX, double InY, double InZ) : X(InX), Y(InY), Z(InZ) {}
	explicit FVec3(const FVector& V) : X(V.X), Y(V.Y), Z(V.Z) {}
	FVec3 operator+(const FVec3& V) const { return {X + V.X, Y + V.Y, Z + V.Z}; }
	FVec3 operator-(const FVec3& V) const { return {X - V.X, Y - V.Y, Z - V.Z}; }
	FVec3 operator*(double S) const { return {X * S, Y * S, Z * S}; }
	double Dot(const FVec3& V) const { return X * V.X + Y * V.Y + Z * V.Z; }
	double Size() const { return std::sqrt(Dot(*this)); }
	FVector ToFloat() const { return FVector(float(X), float(Y), float(Z)); }
};

/// Where a vacuum flight from Start at LaunchVelocity is at Time, seen from a target moving at
/// TargetVelocity (the target's motion taken out).
FVec3 RelativeVacuumFlight(const FVec3& Start, const FVec3& LaunchVelocity, const FVec3& TargetVelocity, double Time)
{
	return Start + (LaunchVelocity - TargetVelocity) * Time + FVec3(0.0, 0.0, -0.5 * Gravity) * (Time * Time);
}

/// The launch velocity of speed Speed that meets, in vacuum, a target at Target moving at
/// TargetVelocity, and the flight time: the earliest meeting (the low arc).
struct FIntercept
{
	FVec3 Velocity;
	double Time = 0.0;
};
FIntercept VacuumIntercept(const FVec3& Start, const FVec3& Target, const FVec3& TargetVelocity, double Speed)
{
	// The velocity that meets the target at time T is (Target + TargetVelocity T - Start) / T - g T / 2;
	// its speed falls from infinity as T grows, and the first T where it equals Speed is the low arc.
	const auto VelocityAt = [&](double Time) {
		return (Target + TargetVelocity * Time - Start) * (1.0 / Time) + FVec3(0.0, 0.0, 0.5 * Gravity * Time);
	};
	double Low = 1e-3;
	double High = Low;
	while (VelocityAt(High).Size() > Speed)
	{
		Low = High;
		High = High * 1.01;
	}
	for (int32 Round = 0; Round < 200; ++Round)
	{
		const double Mid = 0.5 * (Low + High);
		(VelocityAt(Mid).Size() > Speed ? Low : High) = Mid;
	}
	return {VelocityAt(High), High};
}

/// Where a vacuum flight from Start at LaunchVelocity crosses the plane through Target facing away
/// from Start, seen from the moving target, and when (the first crossing).
struct FCrossing
{
	FVec3 Location;
	double Time = 0.0;
};
FCrossing VacuumCrossing(const FVec3& Start, const FVec3& Target, const FVec3& TargetVelocity, const FVec3& LaunchVelocity)
{
	const FVec3 Normal = (Target - Start) * (1.0 / (Target - Start).Size());
	// Normal · (Start + W t - g t² / 2 - Target) = 0 with W the relative launch velocity: the smaller
	// positive root (the plane is never parallel to gravity in these tests, so A is not zero).
	const double A = -0.5 * Gravity * Normal.Z;
	const double B = (LaunchVelocity - TargetVelocity).Dot(Normal);
	const double C = (Start - Target).Dot(Normal);
	const double Root = std::sqrt(B * B - 4.0 * A * C);
	const double Low = std::min((-B + Root) / (2.0 * A), (-B - Root) / (2.0 * A));
	const double High = std::max((-B + Root) / (2.0 * A), (-B - Root) / (2.0 * A));
	const double First = Low > 0.0 ? Low : High;
	return {RelativeVacuumFlight(Start, LaunchVelocity, TargetVelocity, First), First};
}

/// The angle between two directions, radians.
double AngleBetween(const FVector& A, const FVec3& B)
{
	const FVec3 AD(A);
	const double Cosine = AD.Dot(B) / (AD.Size() * B.Size());
	return std::acos(std::min(1.0, std::max(-1.0, Cosine)));
}
}

class TJBarrelAim : public ::testing::Test
{
protected:
	void SetUp() override
	{
		Shooter = World.CreateActor(FVector(0.f, 0.f, 100.f));
		Barrel = Shooter->CreateComponent<UTJBarrel>(FName("Barrel"));
	}

	/// A bullet class whose velocity hook is a content override that records each call. Coasting, it
	/// returns the velocity unchanged; otherwise it runs the native gravity and drag, with the drag
	/// switched off (FormFactor 0): a vacuum. From call StallFromCall on, it returns zero.
	UClass* MakeRecordedClass(float SpeedMin, float SpeedMax, bool bCoast)
	{
		UClass* Class = MakeBulletClass();
		ATJBullet& Defaults = BulletDefaults(Class);
		Defaults.MuzzleVelocityMin = SpeedMin;
		Defaults.MuzzleVelocityMax = SpeedMax;
		Defaults.FormFactor = 0.f;
		ContentClass::OverrideHook<FUpdateVelocitySig>(Class, NAME_UpdateVelocity,
			[this, bCoast](UObject& Self, const std::function<FUpdateVelocitySig>& Super, UWorld* InWorld, FVector Location,
				FVector PreviousVelocity, float DeltaTime) {
				Calls.push_back({&Self, InWorld, Location, PreviousVelocity, DeltaTime});
				if (StallFromCall >= 0 && int32(Calls.size()) > StallFromCall)
				{
					return FVector::ZeroVector;
				}
				return bCoast ? PreviousVelocity : Super(InWorld, Location, PreviousVelocity, DeltaTime);
			});
		return Class;
	}

	FAim Solve(UClass* Class, const FVector& Start, const FVector& Target, const FVector& TargetVelocity, float MaxTime, float Step,
		int32 NumIterations, const UTJBarrel* On = nullptr) const
	{
		FAim Result = Untouched();
		(On ? On : Barrel)
			->CalculateAimDirectionFromLocation(Class, Start, Target, TargetVelocity, Result.AimDirection, Result.PredictedTargetLocation,
				Result.PredictedIntersectionLocation, Result.PredictedFlightTime, Result.Error, MaxTime, Step, NumIterations);
		return Result;
	}

	FTestWorld World;
	AActor* Shooter = nullptr;
	UTJBarrel* Barrel = nullptr;
	std::vector<FUpdateCall> Calls;
	int32 StallFromCall = -1;
};

// The coasting geometry: 1000 cm straight along +Y at 1600 cm/s in steps of 1/16 s, so every step
// moves exactly 100 cm and every value below is exact in single precision.
namespace
{
const FVector CoastStart(50.f, -20.f, 10.f);
const FVector CoastTarget(50.f, 980.f, 10.f);
constexpr float CoastStep = 0.0625f;
}

TEST_F(TJBarrelAim, RejectedInputLeavesEveryOutputUntouched)
{
	// Every class is made before the removal, so that none can take the removed class's address.
	UClass* Valid = MakeRecordedClass(1600.f, 1600.f, true);
	UClass* PlainActor = ContentClass::Create("AimPlainActor", AActor::StaticClass());
	UClass* Removed = MakeRecordedClass(1600.f, 1600.f, true);
	FReflectionRegistry::Get().RemoveContentClass(Removed);
	const UTJBarrel* Outside = UTJBarrel::StaticClass()->GetDefaultObject<UTJBarrel>();

	struct FRejectCase
	{
		const char* Name;
		UClass* Class;
		const UTJBarrel* On;
	};
	const FRejectCase Cases[] = {
		{"Null", nullptr, nullptr},
		{"NotABulletClass", AActor::StaticClass(), nullptr},
		{"ContentActorClass", PlainActor, nullptr},
		// Only the pointer's value is compared: the class is no longer in the registry.
		{"RemovedFromTheRegistry", Removed, nullptr},
		// The velocity hook needs a world, which a barrel class default object has not.
		{"BarrelOutsideAWorld", Valid, Outside},
	};
	for (const FRejectCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		ExpectSameAim(Solve(Case.Class, CoastStart, CoastTarget, FVector::ZeroVector, 10.f, CoastStep, 3, Case.On), Untouched());

		FAim FromBarrel = Untouched();
		(Case.On ? Case.On : Barrel)
			->CalculateAimDirection(Case.Class, CoastTarget, FVector::ZeroVector, FromBarrel.AimDirection,
				FromBarrel.PredictedTargetLocation, FromBarrel.PredictedIntersectionLocation, FromBarrel.PredictedFlightTime,
				FromBarrel.Error, 10.f, CoastStep, 3);
		ExpectSameAim(FromBarrel, Untouched());
	}
	EXPECT_TRUE(Calls.empty());
}

TEST_F(TJBarrelAim, FewerThanOneIterationWritesOnlyTheDirectionToTheTarget)
{
	UClass* Class = MakeRecordedClass(1600.f, 1600.f, true);
	const FVector Start(100.f, 200.f, 300.f);
	const FVector Target = Start + FVector(300.f, -400.f, 1200.f);
	for (const int32 NumIterations : {0, -1, INT_MIN})
	{
		SCOPED_TRACE(NumIterations);
		const FAim Result = Solve(Class, Start, Target, FVector(5.f, 6.f, 7.f), 10.f, CoastStep, NumIterations);
		FAim Expected = Untouched();
		Expected.AimDirection = Result.AimDirection;
		ExpectSameAim(Result, Expected);
		ExpectNearVector(Result.AimDirection, FVector(3.f, -4.f, 12.f) * (1.f / 13.f), 1e-6f);
	}
	EXPECT_TRUE(Calls.empty());
}

TEST_F(TJBarrelAim, CoastingBulletMeetsAStationaryTargetOnTheLine)
{
	// Speed 1600 is the product of the two midpoints (1600 × 1); the midpoint of the products a
	// fired shot draws between would be (500 + 3300) / 2 = 1900.
	UClass* Class = MakeRecordedClass(1000.f, 2200.f, true);
	Barrel->MuzzleVelocityMultiplierMin = 0.5f;
	Barrel->MuzzleVelocityMultiplierMax = 1.5f;

	for (const int32 NumIterations : {1, 3})
	{
		SCOPED_TRACE(NumIterations);
		Calls.clear();
		const FAim Result = Solve(Class, CoastStart, CoastTarget, FVector::ZeroVector, 10.f, CoastStep, NumIterations);

		ExpectSameVector(Result.AimDirection, FVector(0.f, 1.f, 0.f));
		ExpectSameVector(Result.PredictedIntersectionLocation, CoastTarget);
		ExpectSameVector(Result.PredictedTargetLocation, CoastTarget);
		EXPECT_EQ(Result.Error, 0.f);
		// 1000 cm at 1600 cm/s: nine whole steps and the tenth, whose segment ends on the target.
		EXPECT_EQ(Result.PredictedFlightTime, 0.625f);

		ASSERT_EQ(Calls.size(), size_t(10 * NumIterations));
		for (size_t Index = 0; Index < Calls.size(); ++Index)
		{
			SCOPED_TRACE(Index);
			const FUpdateCall& Call = Calls[Index];
			EXPECT_EQ(Call.Self, &BulletDefaults(Class));
			EXPECT_EQ(Call.World, &World.Get());
			EXPECT_EQ(Call.DeltaTime, CoastStep);
			ExpectSameVector(Call.Location, CoastStart + FVector(0.f, 100.f * float(Index % 10), 0.f));
			ExpectSameVector(Call.PreviousVelocity, FVector(0.f, 1600.f, 0.f));
		}
	}
}

TEST_F(TJBarrelAim, TargetNearerThanOneStepIsFoundByTheFirstStepsCentredSegment)
{
	UClass* Class = MakeRecordedClass(1600.f, 1600.f, true);
	const FVector Target = CoastStart + FVector(0.f, 50.f, 0.f);

	struct FNearCase
	{
		const char* Name;
		FVector TargetVelocity;
		float MaxTime;
		FVector PredictedTarget;
	};
	const FNearCase Cases[] = {
		{"Stationary", FVector::ZeroVector, 10.f, Target},
		// The crossing test comes before the time test.
		{"ZeroMaxTime", FVector::ZeroVector, 0.f, Target},
		// Relative motion of -100 cm per step points away from the target; the segment reaching a
		// step behind the start still crosses its plane.
		{"RecedingFasterThanTheBullet", FVector(0.f, 3200.f, 0.f), 10.f, Target + FVector(0.f, 100.f, 0.f)},
	};
	for (const FNearCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Calls.clear();
		const FAim Result = Solve(Class, CoastStart, Target, Case.TargetVelocity, Case.MaxTime, CoastStep, 1);
		EXPECT_EQ(Calls.size(), 1u);
		ExpectSameVector(Result.PredictedIntersectionLocation, Target);
		EXPECT_EQ(Result.Error, 0.f);
		// t = 0 and f = Step × 50 / 100.
		EXPECT_EQ(Result.PredictedFlightTime, 0.03125f);
		ExpectSameVector(Result.PredictedTargetLocation, Case.PredictedTarget);
		ExpectSameVector(Result.AimDirection, FVector(0.f, 1.f, 0.f));
	}
}

TEST_F(TJBarrelAim, FirstIterationWithoutACrossingWritesTheDirectionAndNoSolution)
{
	UClass* Class = MakeRecordedClass(1600.f, 1600.f, true);
	const float NaN = std::numeric_limits<float>::quiet_NaN();

	struct FFailCase
	{
		const char* Name;
		FVector Target;
		FVector TargetVelocity;
		float MaxTime;
		size_t HookCalls;
		FVector AimDirection;
	};
	const FFailCase Cases[] = {
		{"NegativeMaxTime", CoastTarget, FVector::ZeroVector, -1.f, 0, FVector(0.f, 1.f, 0.f)},
		{"NaNMaxTime", CoastTarget, FVector::ZeroVector, NaN, 0, FVector(0.f, 1.f, 0.f)},
		// One step, then t = 1/16 > 0.
		{"ZeroMaxTimeFarTarget", CoastTarget, FVector::ZeroVector, 0.f, 1, FVector(0.f, 1.f, 0.f)},
		// t = 0.25 is not past MaxTime; the fifth step's 0.3125 is.
		{"RecedingTarget", CoastTarget, FVector(0.f, 3200.f, 0.f), 0.25f, 5, FVector(0.f, 1.f, 0.f)},
		{"TargetAtTheStart", CoastStart, FVector::ZeroVector, 0.25f, 5, FVector::ZeroVector},
		{"ShortMaxTime", CoastTarget, FVector::ZeroVector, 0.5f, 9, FVector(0.f, 1.f, 0.f)},
	};
	for (const FFailCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Calls.clear();
		const FAim Result = Solve(Class, CoastStart, Case.Target, Case.TargetVelocity, Case.MaxTime, CoastStep, 3);
		FAim Expected = Untouched();
		Expected.AimDirection = Case.AimDirection;
		Expected.Error = NoSolution;
		ExpectSameAim(Result, Expected);
		EXPECT_EQ(Calls.size(), Case.HookCalls);
	}
}

TEST_F(TJBarrelAim, StepsThatCannotReachMaxTimeEndInNoSolution)
{
	UClass* Class = MakeRecordedClass(1600.f, 1600.f, true);
	const float Infinity = std::numeric_limits<float>::infinity();

	struct FStepCase
	{
		const char* Name;
		FVector TargetVelocity;
		float MaxTime;
		float Step;
		size_t HookCalls;
	};
	const FStepCase Cases[] = {
		{"ZeroStep", FVector::ZeroVector, 10.f, 0.f, 1},
		{"NegativeStep", FVector::ZeroVector, 10.f, -CoastStep, 1},
		{"NaNStep", FVector::ZeroVector, 10.f, std::numeric_limits<float>::quiet_NaN(), 1},
		{"UnboundedMaxTimeNeverCrossing", FVector(0.f, 3200.f, 0.f), Infinity, CoastStep, size_t(UTJBarrel::MaxAimSteps)},
	};
	for (const FStepCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Calls.clear();
		const FAim Result = Solve(Class, CoastStart, CoastTarget, Case.TargetVelocity, Case.MaxTime, Case.Step, 2);
		FAim Expected = Untouched();
		Expected.AimDirection = FVector(0.f, 1.f, 0.f);
		Expected.Error = NoSolution;
		ExpectSameAim(Result, Expected);
		EXPECT_EQ(Calls.size(), Case.HookCalls);
	}

	// An unbounded MaxTime still solves a flight that crosses.
	Calls.clear();
	const FAim Solved = Solve(Class, CoastStart, CoastTarget, FVector::ZeroVector, Infinity, CoastStep, 1);
	EXPECT_EQ(Solved.Error, 0.f);
	EXPECT_EQ(Solved.PredictedFlightTime, 0.625f);
	EXPECT_EQ(Calls.size(), 10u);
}

TEST_F(TJBarrelAim, StepTooSmallForTheTimeReachedEndsInNoSolution)
{
	// The native velocity update, so that the millions of steps before the time stops advancing
	// take no recording; the target recedes faster than the bullet, so nothing ever crosses.
	UClass* Class = MakeBulletClass();
	BulletDefaults(Class).MuzzleVelocityMin = 1600.f;
	BulletDefaults(Class).MuzzleVelocityMax = 1600.f;
	BulletDefaults(Class).SeaLevelAirDensity = 0.f;
	World->SetGravityZ(0.f);
	const FAim Result = Solve(Class, CoastStart, CoastTarget, FVector(0.f, 3200.f, 0.f), 1.f, 1e-30f, 2);
	FAim Expected = Untouched();
	Expected.AimDirection = FVector(0.f, 1.f, 0.f);
	Expected.Error = NoSolution;
	ExpectSameAim(Result, Expected);
}

TEST_F(TJBarrelAim, AFiniteMaxTimeRunsAllItsSteps)
{
	// 110 s of coasting at 1000 cm/s in steps of 1 ms: more steps than an unbounded MaxTime is given.
	UClass* Class = MakeRecordedClass(1000.f, 1000.f, true);
	const FVector Start(0.f, 0.f, 0.f);
	const FVector Target(0.f, 110000.5f, 0.f);
	const FAim Result = Solve(Class, Start, Target, FVector::ZeroVector, 150.f, 0.001f, 1);
	EXPECT_LT(Result.Error, 1.f);
	EXPECT_NEAR(Result.PredictedFlightTime, 110.f, 0.1f);
	EXPECT_GT(Calls.size(), size_t(UTJBarrel::MaxAimSteps));
}

TEST_F(TJBarrelAim, StationaryTargetInVacuumMatchesTheBallisticArc)
{
	const float Speed = 40000.f;
	UClass* Class = MakeRecordedClass(Speed, Speed, false);
	const FVector Start(100.f, -200.f, 150.f);
	// 10000 cm away horizontally and 500 cm up.
	const FVector Target = Start + FVector(8000.f, 6000.f, 500.f);
	const FRandomStream FireStreamBefore = Barrel->FireRandomStream;
	const FRandomStream ClassStreamBefore = BulletDefaults(Class).RandomStream;

	const FAim Result = Solve(Class, Start, Target, FVector::ZeroVector, 2.f, 1.f / 512.f, 8);

	// The low arc: tan(angle) = (v² - sqrt(v⁴ - g (g d² + 2 h v²))) / (g d).
	const double V = Speed;
	const double D = 10000.0;
	const double H = 500.0;
	const double Tangent = (V * V - std::sqrt(V * V * V * V - Gravity * (Gravity * D * D + 2.0 * H * V * V))) / (Gravity * D);
	const double Angle = std::atan(Tangent);
	const FVec3 Expected(0.8 * std::cos(Angle), 0.6 * std::cos(Angle), std::sin(Angle));

	// The drop over the flight turns the aim by about 3.5 milliradians; the solve lands within a
	// hundredth of that, and the last reported miss is a few hundredths of a centimetre.
	EXPECT_LT(AngleBetween(Result.AimDirection, Expected), 2e-5);
	EXPECT_GT(AngleBetween((Target - Start).GetSafeNormal(), Expected), 3e-3);
	EXPECT_NEAR(Result.AimDirection.Size(), 1.f, 1e-6f);
	EXPECT_LT(Result.Error, 0.05f);
	EXPECT_NEAR(Result.PredictedFlightTime, D / (V * std::cos(Angle)), 1e-4);
	ExpectSameVector(Result.PredictedTargetLocation, Target);
	EXPECT_NEAR(Result.Error, (Result.PredictedIntersectionLocation - Target).Size(), 1e-6f);

	// Nothing is drawn from any stream, and the class keeps its settings.
	EXPECT_EQ(Barrel->FireRandomStream, FireStreamBefore);
	EXPECT_EQ(BulletDefaults(Class).RandomStream, ClassStreamBefore);
	EXPECT_EQ(BulletDefaults(Class).MuzzleVelocityMin, Speed);
}

TEST_F(TJBarrelAim, MovingTargetInVacuumIsMetWhereItWillBe)
{
	const float Speed = 30000.f;
	UClass* Class = MakeRecordedClass(Speed, Speed, false);
	const FVector Start(100.f, -200.f, 150.f);
	const FVector Target(6100.f, 4800.f, 450.f);

	struct FMovingCase
	{
		const char* Name;
		FVector TargetVelocity;
	};
	const FMovingCase Cases[] = {
		{"Crossing", FVector(-1500.f, 2500.f, 300.f)},
		{"Approaching", FVector(-2000.f, -1000.f, 0.f)},
		{"Receding", FVector(3000.f, 2000.f, -200.f)},
	};
	for (const FMovingCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FAim Result = Solve(Class, Start, Target, Case.TargetVelocity, 3.f, 1.f / 512.f, 12);
		const FIntercept Intercept = VacuumIntercept(FVec3(Start), FVec3(Target), FVec3(Case.TargetVelocity), Speed);

		EXPECT_LT(AngleBetween(Result.AimDirection, Intercept.Velocity), 3e-5);
		EXPECT_LT(Result.Error, 0.1f);
		EXPECT_NEAR(Result.PredictedFlightTime, Intercept.Time, 2e-4);
		// Where the target is at the predicted moment, from the reported time.
		ExpectSameVector(Result.PredictedTargetLocation, Target + Case.TargetVelocity * Result.PredictedFlightTime);
		ExpectNearVector(Result.PredictedTargetLocation, (FVec3(Target) + FVec3(Case.TargetVelocity) * Intercept.Time).ToFloat(), 1.f);
	}
}

TEST_F(TJBarrelAim, ErrorIsTheMissOfTheDirectionFlownInTheLastIteration)
{
	// A long, slow shot that needs several corrections.
	const float Speed = 20000.f;
	UClass* Class = MakeRecordedClass(Speed, Speed, false);
	const FVector Start(0.f, 0.f, 200.f);
	const FVector Target(20000.f, 3000.f, -800.f);
	const FVector TargetVelocity(0.f, 500.f, 0.f);
	const float Step = 1.f / 256.f;

	std::vector<FAim> Results;
	for (int32 NumIterations = 1; NumIterations <= 5; ++NumIterations)
	{
		Results.push_back(Solve(Class, Start, Target, TargetVelocity, 5.f, Step, NumIterations));
	}

	FVector Flown = (Target - Start).GetSafeNormal();
	for (size_t Index = 0; Index < Results.size(); ++Index)
	{
		SCOPED_TRACE(Index + 1);
		const FAim& Result = Results[Index];
		// The crossing of the direction flown last, that is the one the previous iteration wrote.
		const FCrossing Crossing = VacuumCrossing(FVec3(Start), FVec3(Target), FVec3(TargetVelocity), FVec3(Flown) * double(Speed));
		ExpectNearVector(Result.PredictedIntersectionLocation, Crossing.Location.ToFloat(), 0.05f);
		EXPECT_NEAR(Result.Error, (Crossing.Location - FVec3(Target)).Size(), 0.05);
		EXPECT_NEAR(Result.PredictedFlightTime, Crossing.Time, 1e-4);
		EXPECT_EQ(Result.Error, (Result.PredictedIntersectionLocation - Target).Size());
		// Each correction shrinks the miss until single-precision noise, some thousandths of a
		// centimetre, is all that is left.
		if (Index > 0 && Results[Index - 1].Error > 0.05f)
		{
			EXPECT_LT(Result.Error, Results[Index - 1].Error);
		}
		Flown = Result.AimDirection;
	}
	// The first direction misses by metres, the fifth iteration's by a fraction of a centimetre.
	EXPECT_GT(Results.front().Error, 100.f);
	EXPECT_LT(Results[2].Error, 1.f);
	EXPECT_LT(Results.back().Error, 0.05f);
}

TEST_F(TJBarrelAim, FailureInALaterIterationKeepsThePreviousIterationsOutputs)
{
	UClass* Class = MakeRecordedClass(20000.f, 20000.f, false);
	const FVector Start(0.f, 0.f, 200.f);
	const FVector Target(20000.f, 3000.f, -800.f);
	const FVector TargetVelocity(0.f, 500.f, 0.f);
	const float Step = 1.f / 256.f;

	const FAim First = Solve(Class, Start, Target, TargetVelocity, 5.f, Step, 1);
	ASSERT_LT(First.Error, NoSolution);
	const int32 FirstIterationCalls = int32(Calls.size());

	// From the second iteration on the bullet stops dead and never reaches the target plane.
	for (const int32 NumIterations : {2, 4})
	{
		SCOPED_TRACE(NumIterations);
		Calls.clear();
		StallFromCall = FirstIterationCalls;
		const FAim Result = Solve(Class, Start, Target, TargetVelocity, 5.f, Step, NumIterations);
		FAim Expected = First;
		Expected.Error = NoSolution;
		ExpectSameAim(Result, Expected);
		// The second iteration steps until its time passes 5 s: 5 × 256 + 1 calls.
		EXPECT_EQ(Calls.size(), size_t(FirstIterationCalls + 5 * 256 + 1));
	}
}

TEST_F(TJBarrelAim, LaunchAddsAdditionalAndInheritedVelocityOfASimulatingParent)
{
	UClass* Class = MakeRecordedClass(1600.f, 1600.f, true);
	UPrimitiveComponent* Simulating =
		World.CreateBox(FVector(-20.f, -20.f, 480.f), FVector(20.f, 20.f, 520.f), nullptr, ECC_PhysicsBody, true);
	Simulating->SetPhysicsLinearVelocity(FVector(200.f, 0.f, -40.f));
	UPrimitiveComponent* Resting = World.CreateBox(FVector(180.f, -20.f, 480.f), FVector(220.f, 20.f, 520.f), nullptr, ECC_PhysicsBody);

	const FVector Additional(1.f, 2.f, 3.f);
	const FVector Launch(0.f, 1600.f, 0.f);
	const FVector ParentVelocity = Simulating->GetPhysicsLinearVelocityAtPoint(CoastStart);
	ASSERT_TRUE(ParentVelocity.Equals(FVector(200.f, 0.f, -40.f)));

	struct FParentCase
	{
		const char* Name;
		USceneComponent* Parent;
		FVector FirstVelocity;
	};
	const FParentCase Cases[] = {
		// Additional + 0.5 × the parent's velocity at the start, then the launch along the aim.
		{"SimulatingPrimitive", Simulating, (Additional + 0.5f * ParentVelocity) + Launch},
		{"RestingPrimitive", Resting, Additional + Launch},
		{"SceneComponent", Shooter->GetRootComponent(), Additional + Launch},
	};
	for (const FParentCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		UTJBarrel* Subject = Case.Parent->GetOwner()->CreateComponent<UTJBarrel>(FName("AimBarrel"));
		ASSERT_TRUE(Subject->AttachToComponent(Case.Parent, FAttachmentTransformRules::KeepRelativeTransform));
		Subject->AdditionalVelocity = Additional;
		Subject->InheritVelocity = 0.5f;
		Calls.clear();
		Solve(Class, CoastStart, CoastTarget, FVector::ZeroVector, 10.f, CoastStep, 2, Subject);
		ASSERT_FALSE(Calls.empty());
		ExpectSameVector(Calls.front().PreviousVelocity, Case.FirstVelocity);
	}
	ExpectNearVector(Cases[0].FirstVelocity, FVector(101.f, 1602.f, -17.f), 1e-3f);
	// The solve reads the parent's velocity and leaves it as it was.
	ExpectSameVector(Simulating->GetPhysicsLinearVelocityAtPoint(CoastStart), ParentVelocity);
}

TEST_F(TJBarrelAim, FromTheBarrelStartsAtTheComponentsWorldLocation)
{
	UClass* Class = MakeRecordedClass(30000.f, 30000.f, false);
	ASSERT_TRUE(Barrel->AttachToComponent(Shooter->GetRootComponent(), FAttachmentTransformRules::KeepRelativeTransform));
	Barrel->SetRelativeTransform(FTransform(FQuat::FromAxisAngle(FVector(0.f, 0.f, 1.f), 0.7f), FVector(30.f, 5.f, 20.f)));
	const FVector Muzzle = Barrel->GetComponentTransform().GetLocation();
	ASSERT_TRUE(Muzzle.Equals(FVector(30.f, 5.f, 120.f)));
	const FVector Target(7000.f, -2500.f, 300.f);
	const FVector TargetVelocity(100.f, 900.f, 0.f);

	FAim FromBarrel = Untouched();
	Barrel->CalculateAimDirection(Class, Target, TargetVelocity, FromBarrel.AimDirection, FromBarrel.PredictedTargetLocation,
		FromBarrel.PredictedIntersectionLocation, FromBarrel.PredictedFlightTime, FromBarrel.Error, 2.f, 1.f / 512.f, 4);
	ASSERT_FALSE(Calls.empty());
	ExpectSameVector(Calls.front().Location, Muzzle);

	ExpectSameAim(FromBarrel, Solve(Class, Muzzle, Target, TargetVelocity, 2.f, 1.f / 512.f, 4));
	EXPECT_LT(FromBarrel.Error, 1.f);
}
