#include "BulletTestUtils.h"
#include "TJBarrel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using FUpdateVelocitySig = FVector(UWorld*, FVector, FVector, float);
const FName NAME_UpdateVelocity("UpdateVelocity");
constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

/// Launch speed of the test bullet classes with the barrel's default multipliers, cm/s.
constexpr float LaunchSpeed = 1000.f;

struct FUpdateCall
{
	const UObject* Self = nullptr;
	UWorld* World = nullptr;
	FVector Location;
	FVector PreviousVelocity;
	float DeltaTime = 0.f;
};

/// The five outputs, starting from values that no prediction writes.
struct FPrediction
{
	bool Hit = true;
	FVector HitLocation = FVector(-11.f, -22.f, -33.f);
	float HitTime = -44.f;
	AActor* HitActor = reinterpret_cast<AActor*>(0x1);
	TArray<FVector> Trajectory = {FVector(5.f, 6.f, 7.f), FVector(8.f, 9.f, 10.f)};
};

void ExpectSameVector(const FVector& Actual, const FVector& Expected)
{
	EXPECT_EQ(Actual.X, Expected.X);
	EXPECT_EQ(Actual.Y, Expected.Y);
	EXPECT_EQ(Actual.Z, Expected.Z);
}

void ExpectUntouched(const FPrediction& Result)
{
	const FPrediction Fresh;
	EXPECT_TRUE(Result.Hit);
	ExpectSameVector(Result.HitLocation, Fresh.HitLocation);
	EXPECT_EQ(Result.HitTime, Fresh.HitTime);
	EXPECT_EQ(Result.HitActor, Fresh.HitActor);
	EXPECT_EQ(Result.Trajectory, Fresh.Trajectory);
}

/// A box wall across the X axis, from X to X + 50, wide enough for every path here.
UPrimitiveComponent* MakeWall(FTestWorld& World, float X, ECollisionChannel ObjectType = ECC_WorldStatic)
{
	return World.CreateBox(FVector(X, -2000.f, -2000.f), FVector(X + 50.f, 2000.f, 2000.f), nullptr, ObjectType);
}
}

class TJBarrelPrediction : public ::testing::Test
{
protected:
	void SetUp() override
	{
		Shooter = World.CreateActor();
		Barrel = Shooter->CreateComponent<UTJBarrel>(FName("Barrel"));
		BulletClass = MakeRecordedBulletClass(true);
	}

	/// A bullet class flying at LaunchSpeed whose UpdateVelocity override records each call. Straight:
	/// the velocity stays as it is, so every step is exact; otherwise the native update runs.
	UClass* MakeRecordedBulletClass(bool bStraight)
	{
		UClass* Class = MakeBulletClass();
		ATJBullet& Defaults = BulletDefaults(Class);
		Defaults.MuzzleVelocityMin = LaunchSpeed;
		Defaults.MuzzleVelocityMax = LaunchSpeed;
		ContentClass::OverrideHook<FUpdateVelocitySig>(Class, NAME_UpdateVelocity,
			[this, bStraight](UObject& Self, const std::function<FUpdateVelocitySig>& Super, UWorld* InWorld, FVector Location,
				FVector PreviousVelocity, float DeltaTime) {
				Calls.push_back({&Self, InWorld, Location, PreviousVelocity, DeltaTime});
				return bStraight ? PreviousVelocity : Super(InWorld, Location, PreviousVelocity, DeltaTime);
			});
		return Class;
	}

	FPrediction Predict(UClass* Class, const FVector& Start, const FVector& Direction, float MaxTime, float Step,
		const TArray<AActor*>& Ignored = {}) const
	{
		FPrediction Result;
		Barrel->PredictHitFromLocation(
			Result.Hit, Result.HitLocation, Result.HitTime, Result.HitActor, Result.Trajectory, Class, Start, Direction, Ignored, MaxTime, Step);
		return Result;
	}

	FTestWorld World;
	AActor* Shooter = nullptr;
	UTJBarrel* Barrel = nullptr;
	UClass* BulletClass = nullptr;
	std::vector<FUpdateCall> Calls;
};

TEST_F(TJBarrelPrediction, RejectedClassLeavesEveryOutputUntouched)
{
	UClass* PlainActorClass = ContentClass::Create("PredictionPlainActor", AActor::StaticClass());
	// Removed after every other class of the test is made, so that no new class takes its address.
	UClass* Removed = MakeBulletClass();
	FReflectionRegistry::Get().RemoveContentClass(Removed);
	MakeWall(World, 100.f);

	struct FRejectCase
	{
		const char* Name;
		UClass* Class;
	};
	const FRejectCase Cases[] = {
		{"Null", nullptr},
		{"NotABulletClass", AActor::StaticClass()},
		{"ContentActorClass", PlainActorClass},
		// Only the pointer's value is compared: the class is no longer in the registry.
		{"RemovedFromTheRegistry", Removed},
	};
	for (const FRejectCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		ExpectUntouched(Predict(Case.Class, FVector::ZeroVector, FVector(1.f, 0.f, 0.f), 1.f, 0.25f));
	}
	EXPECT_TRUE(Calls.empty());
}

TEST_F(TJBarrelPrediction, BarrelOutsideAWorldLeavesEveryOutputUntouched)
{
	const UTJBarrel& Template = *GetDefault<UTJBarrel>();
	ASSERT_EQ(Template.GetWorld(), nullptr);
	FPrediction Result;
	Template.PredictHitFromLocation(Result.Hit, Result.HitLocation, Result.HitTime, Result.HitActor, Result.Trajectory, BulletClass,
		FVector::ZeroVector, FVector(1.f, 0.f, 0.f), {}, 1.f, 0.25f);
	ExpectUntouched(Result);
	EXPECT_TRUE(Calls.empty());
}

TEST_F(TJBarrelPrediction, NothingInTheWayGivesTheStepStartsAndEndsAtTheLastStepsEnd)
{
	struct FClearCase
	{
		const char* Name;
		float MaxTime;
		float Step;
		int32 Steps;
	};
	// MaxTime ends the flight once t reaches it: a MaxTime between two step ends still runs the
	// step that passes it, and the reported end lies beyond MaxTime.
	const FClearCase Cases[] = {
		{"FourQuarterSteps", 1.f, 0.25f, 4},
		{"MaxTimeInsideTheFourthStep", 0.875f, 0.25f, 4},
		{"MaxTimeShorterThanOneStep", 0.125f, 0.25f, 1},
		{"OneWholeStep", 0.5f, 0.5f, 1},
	};
	const FVector Start(10.f, 20.f, 30.f);
	for (const FClearCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Calls.clear();
		const FPrediction Result = Predict(BulletClass, Start, FVector(1.f, 0.f, 0.f), Case.MaxTime, Case.Step);

		const float StepLength = LaunchSpeed * Case.Step;
		EXPECT_FALSE(Result.Hit);
		EXPECT_EQ(Result.HitActor, nullptr);
		EXPECT_EQ(Result.HitTime, Case.MaxTime);
		ExpectSameVector(Result.HitLocation, Start + FVector(StepLength * static_cast<float>(Case.Steps), 0.f, 0.f));
		ASSERT_EQ(Result.Trajectory.size(), static_cast<size_t>(Case.Steps));
		ASSERT_EQ(Calls.size(), static_cast<size_t>(Case.Steps));
		for (int32 Index = 0; Index < Case.Steps; ++Index)
		{
			const FVector StepStart = Start + FVector(StepLength * static_cast<float>(Index), 0.f, 0.f);
			ExpectSameVector(Result.Trajectory[Index], StepStart);
			ExpectSameVector(Calls[Index].Location, StepStart);
			ExpectSameVector(Calls[Index].PreviousVelocity, FVector(LaunchSpeed, 0.f, 0.f));
			EXPECT_EQ(Calls[Index].DeltaTime, Case.Step);
			EXPECT_EQ(Calls[Index].World, &World.Get());
			EXPECT_EQ(Calls[Index].Self, &BulletDefaults(BulletClass));
		}
	}
}

TEST_F(TJBarrelPrediction, NativeVelocityUpdateInVacuumFollowsFreeFall)
{
	UClass* Vacuum = MakeRecordedBulletClass(false);
	BulletDefaults(Vacuum).SeaLevelAirDensity = 0.f;
	const FVector Start(0.f, 0.f, 1000.f);

	const FPrediction Result = Predict(Vacuum, Start, FVector(1.f, 0.f, 0.f), 1.f, 0.25f);

	// Without drag a step's mean velocity is exact for constant gravity: the points lie on
	// x = v·t, z = z0 − ½·980·t², exactly representable at quarter seconds.
	EXPECT_FALSE(Result.Hit);
	ASSERT_EQ(Result.Trajectory.size(), 4u);
	for (int32 Index = 0; Index < 4; ++Index)
	{
		const float Time = 0.25f * static_cast<float>(Index);
		ExpectSameVector(Result.Trajectory[Index], FVector(LaunchSpeed * Time, 0.f, 1000.f - 490.f * Time * Time));
	}
	ExpectSameVector(Result.HitLocation, FVector(1000.f, 0.f, 510.f));
	EXPECT_EQ(Result.HitTime, 1.f);
	// Each step starts from the velocity the previous update returned.
	ASSERT_EQ(Calls.size(), 4u);
	for (int32 Index = 0; Index < 4; ++Index)
	{
		ExpectSameVector(Calls[Index].PreviousVelocity, FVector(LaunchSpeed, 0.f, -245.f * static_cast<float>(Index)));
	}
}

TEST_F(TJBarrelPrediction, ContentOverrideOfTheVelocityUpdateFliesThePrediction)
{
	// Native physics would pull the bullet down under gravity and slow it by drag; this class's
	// override only accelerates it upwards, by 400 cm/s².
	UClass* Climbing = MakeBulletClass();
	BulletDefaults(Climbing).MuzzleVelocityMin = LaunchSpeed;
	BulletDefaults(Climbing).MuzzleVelocityMax = LaunchSpeed;
	ContentClass::OverrideHook<FUpdateVelocitySig>(Climbing, NAME_UpdateVelocity,
		[](UObject&, const std::function<FUpdateVelocitySig>&, UWorld*, FVector, FVector PreviousVelocity, float DeltaTime) {
			return PreviousVelocity + FVector(0.f, 0.f, 400.f) * DeltaTime;
		});
	// A derived class without its own override flies by the nearest one.
	UClass* Derived = MakeBulletClass(Climbing);

	for (UClass* Class : {Climbing, Derived})
	{
		SCOPED_TRACE(Class->GetName());
		const FPrediction Result = Predict(Class, FVector::ZeroVector, FVector(1.f, 0.f, 0.f), 0.5f, 0.25f);
		ASSERT_EQ(Result.Trajectory.size(), 2u);
		ExpectSameVector(Result.Trajectory[1], FVector(250.f, 0.f, 12.5f));
		ExpectSameVector(Result.HitLocation, FVector(500.f, 0.f, 50.f));
	}
}

TEST_F(TJBarrelPrediction, WallHitEndsThePredictionAtTheAnalyticTime)
{
	struct FWallCase
	{
		const char* Name;
		float WallX;
		int32 ClearSteps;
	};
	const FWallCase Cases[] = {
		{"WithinTheFirstStep", 100.f, 0},
		{"InTheThirdStep", 600.f, 2},
		{"InTheFourthStep", 850.f, 3},
	};
	for (const FWallCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FTestWorld CaseWorld;
		AActor* CaseShooter = CaseWorld.CreateActor();
		UTJBarrel* CaseBarrel = CaseShooter->CreateComponent<UTJBarrel>(FName("Barrel"));
		AActor* Wall = MakeWall(CaseWorld, Case.WallX)->GetOwner();
		Calls.clear();

		FPrediction Result;
		CaseBarrel->PredictHitFromLocation(Result.Hit, Result.HitLocation, Result.HitTime, Result.HitActor, Result.Trajectory, BulletClass,
			FVector::ZeroVector, FVector(1.f, 0.f, 0.f), {}, 2.f, 0.25f);

		EXPECT_TRUE(Result.Hit);
		EXPECT_EQ(Result.HitActor, Wall);
		ExpectNearVector(Result.HitLocation, FVector(Case.WallX, 0.f, 0.f), 1e-3f);
		EXPECT_NEAR(Result.HitTime, Case.WallX / LaunchSpeed, 1e-6f);
		// The starts of the clear steps, then the hit location instead of the hitting step's start.
		ASSERT_EQ(Result.Trajectory.size(), static_cast<size_t>(Case.ClearSteps + 1));
		for (int32 Index = 0; Index < Case.ClearSteps; ++Index)
		{
			ExpectSameVector(Result.Trajectory[Index], FVector(250.f * static_cast<float>(Index), 0.f, 0.f));
		}
		ExpectSameVector(Result.Trajectory.back(), Result.HitLocation);
		// Nothing is simulated after the hitting step.
		EXPECT_EQ(Calls.size(), static_cast<size_t>(Case.ClearSteps + 1));
	}
}

TEST_F(TJBarrelPrediction, FallingFlightHitsWhereTheStepChordMeetsTheWall)
{
	UClass* Vacuum = MakeRecordedBulletClass(false);
	BulletDefaults(Vacuum).SeaLevelAirDensity = 0.f;
	MakeWall(World, 600.f);

	const FPrediction Result = Predict(Vacuum, FVector(0.f, 0.f, 1000.f), FVector(1.f, 0.f, 0.f), 2.f, 0.25f);

	// The third step runs from (500, 877.5) at 0.5 s to (750, 724.375) at 0.75 s; the wall takes it
	// at 0.4 of that chord, not on the parabola itself.
	EXPECT_TRUE(Result.Hit);
	ExpectNearVector(Result.HitLocation, FVector(600.f, 0.f, 816.25f), 1e-3f);
	EXPECT_NEAR(Result.HitTime, 0.6f, 1e-6f);
	ASSERT_EQ(Result.Trajectory.size(), 3u);
	ExpectSameVector(Result.Trajectory[1], FVector(250.f, 0.f, 969.375f));
}

TEST_F(TJBarrelPrediction, NonPositiveOrNaNMaxTimeSimulatesNothing)
{
	// A wall at the muzzle: any trace at all would report it.
	MakeWall(World, 10.f);
	const FVector Start(0.f, 0.f, 0.f);
	for (const float MaxTime : {0.f, -0.5f, -Inf, NaN})
	{
		SCOPED_TRACE(MaxTime);
		const FPrediction Result = Predict(BulletClass, Start, FVector(1.f, 0.f, 0.f), MaxTime, 0.25f);
		EXPECT_FALSE(Result.Hit);
		EXPECT_EQ(Result.HitActor, nullptr);
		ExpectSameVector(Result.HitLocation, Start);
		if (std::isnan(MaxTime))
		{
			EXPECT_TRUE(std::isnan(Result.HitTime));
		}
		else
		{
			EXPECT_EQ(Result.HitTime, MaxTime);
		}
		EXPECT_TRUE(Result.Trajectory.empty());
	}
	EXPECT_TRUE(Calls.empty());
}

TEST_F(TJBarrelPrediction, StepThatCannotAdvanceTheTimeSimulatesNothing)
{
	MakeWall(World, 10.f);
	const FVector Start(0.f, 0.f, 0.f);
	for (const float Step : {0.f, -0.25f, NaN})
	{
		SCOPED_TRACE(Step);
		const FPrediction Result = Predict(BulletClass, Start, FVector(1.f, 0.f, 0.f), 1.f, Step);
		EXPECT_FALSE(Result.Hit);
		EXPECT_EQ(Result.HitActor, nullptr);
		ExpectSameVector(Result.HitLocation, Start);
		// The time reached, which tells the caller that the flight fell short of MaxTime.
		EXPECT_EQ(Result.HitTime, 0.f);
		EXPECT_TRUE(Result.Trajectory.empty());
	}
	EXPECT_TRUE(Calls.empty());
}

TEST_F(TJBarrelPrediction, UnboundedFlightStopsAtTheStepLimit)
{
	struct FLimitCase
	{
		const char* Name;
		float MaxTime;
		float Step;
	};
	const FLimitCase Cases[] = {
		{"InfiniteMaxTime", Inf, 1.f},
		{"InfiniteMaxTimeSmallStep", Inf, 1.f / 1024.f},
	};
	for (const FLimitCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Calls.clear();
		const FPrediction Result = Predict(BulletClass, FVector::ZeroVector, FVector(1.f, 0.f, 0.f), Case.MaxTime, Case.Step);

		constexpr int32 Steps = UTJBarrel::MaxPredictionSteps;
		// Both steps are powers of two, so the time and the path add up exactly.
		const float Reached = Case.Step * static_cast<float>(Steps);
		EXPECT_FALSE(Result.Hit);
		EXPECT_EQ(Result.HitActor, nullptr);
		EXPECT_EQ(Result.HitTime, Reached);
		ExpectSameVector(Result.HitLocation, FVector(LaunchSpeed * Reached, 0.f, 0.f));
		EXPECT_EQ(Result.Trajectory.size(), static_cast<size_t>(Steps));
		EXPECT_EQ(Calls.size(), static_cast<size_t>(Steps));
	}
}

TEST_F(TJBarrelPrediction, AFiniteMaxTimeRunsAllItsSteps)
{
	// A wall 120 s of flight away, MaxTime 150 s in steps of 1 ms: more steps than an unbounded
	// MaxTime is given (MaxPredictionSteps). Each step moves exactly 1 cm; the time sums the step in
	// single precision.
	AActor* Wall = MakeWall(World, 120000.5f)->GetOwner();
	const FPrediction Result = Predict(BulletClass, FVector::ZeroVector, FVector(1.f, 0.f, 0.f), 150.f, 0.001f);
	EXPECT_TRUE(Result.Hit);
	EXPECT_EQ(Result.HitActor, Wall);
	EXPECT_NEAR(Result.HitLocation.X, 120000.5f, 0.01f);
	EXPECT_NEAR(Result.HitTime, 120.f, 0.1f);
	EXPECT_EQ(Result.Trajectory.size(), 120001u);
	EXPECT_EQ(Calls.size(), 120001u);
}

TEST_F(TJBarrelPrediction, TraceUsesTheBulletClassChannel)
{
	UPrimitiveComponent* Wall = MakeWall(World, 300.f);
	Wall->SetCollisionResponseToAllChannels(ECR_Ignore);
	Wall->SetCollisionResponseToChannel(ECC_GameTraceChannel1, ECR_Block);

	struct FChannelCase
	{
		const char* Name;
		ECollisionChannel Channel;
		bool bHit;
	};
	const FChannelCase Cases[] = {
		{"WorldStaticPassesThrough", ECC_WorldStatic, false},
		{"GameChannelIsBlocked", ECC_GameTraceChannel1, true},
	};
	for (const FChannelCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		BulletDefaults(BulletClass).TraceChannel = Case.Channel;
		const FPrediction Result = Predict(BulletClass, FVector::ZeroVector, FVector(1.f, 0.f, 0.f), 1.f, 0.25f);
		EXPECT_EQ(Result.Hit, Case.bHit);
		EXPECT_EQ(Result.HitActor, Case.bHit ? Wall->GetOwner() : nullptr);
	}
}

TEST_F(TJBarrelPrediction, TraceComplexFollowsTheBulletClass)
{
	// One body whose simple box stands behind its triangle mesh.
	const FTransform Placement(FVector(725.f, 0.f, 0.f));
	AActor* Target = World->SpawnActorDeferred<AActor>(AActor::StaticClass(), Placement);
	UPrimitiveComponent* Body = Target->CreateComponent<UPrimitiveComponent>(FName("Body"));
	Body->SimpleShapes.push_back(FBodyShape::MakeBox(FVector(25.f, 500.f, 500.f)));
	Body->ComplexMesh = FTestWorld::MakeBoxMesh(FVector(-425.f, -500.f, -500.f), FVector(-375.f, 500.f, 500.f), false);
	UGameplayStatics::FinishSpawningActor(Target, Placement);

	struct FComplexCase
	{
		const char* Name;
		bool bTraceComplex;
		float HitX;
	};
	const FComplexCase Cases[] = {
		{"SimpleBox", false, 700.f},
		{"TriangleMesh", true, 300.f},
	};
	for (const FComplexCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		BulletDefaults(BulletClass).TraceComplex = Case.bTraceComplex;
		const FPrediction Result = Predict(BulletClass, FVector::ZeroVector, FVector(1.f, 0.f, 0.f), 2.f, 0.25f);
		EXPECT_TRUE(Result.Hit);
		EXPECT_EQ(Result.HitActor, Target);
		ExpectNearVector(Result.HitLocation, FVector(Case.HitX, 0.f, 0.f), 1e-3f);
	}
}

TEST_F(TJBarrelPrediction, IgnoresTheGivenActorsAndTheOwnerWhenSafeLaunch)
{
	// The shooter's own body stands in the path, then another actor, then the back wall.
	UPrimitiveComponent* OwnerBody = MakeWall(World, 300.f);
	AActor* Owner = OwnerBody->GetOwner();
	UTJBarrel* OwnedBarrel = Owner->CreateComponent<UTJBarrel>(FName("Barrel"));
	ASSERT_EQ(OwnedBarrel->GetOwner(), Owner);
	AActor* Crate = MakeWall(World, 500.f)->GetOwner();
	AActor* BackWall = MakeWall(World, 700.f)->GetOwner();

	struct FIgnoreCase
	{
		const char* Name;
		bool bSafeLaunch;
		TArray<AActor*> Ignored;
		AActor* Expected;
	};
	const FIgnoreCase Cases[] = {
		{"OwnerHitWithoutSafeLaunch", false, {}, Owner},
		{"OwnerIgnoredWithSafeLaunch", true, {}, Crate},
		{"OwnerInTheGivenList", false, {Owner}, Crate},
		{"GivenActorPassedThrough", true, {Crate}, BackWall},
		{"NullEntriesSkipped", false, {nullptr, Owner, nullptr, Crate}, BackWall},
	};
	for (const FIgnoreCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		BulletDefaults(BulletClass).SafeLaunch = Case.bSafeLaunch;
		FPrediction Result;
		OwnedBarrel->PredictHitFromLocation(Result.Hit, Result.HitLocation, Result.HitTime, Result.HitActor, Result.Trajectory, BulletClass,
			FVector::ZeroVector, FVector(1.f, 0.f, 0.f), Case.Ignored, 2.f, 0.25f);
		EXPECT_TRUE(Result.Hit);
		EXPECT_EQ(Result.HitActor, Case.Expected);
	}
}

TEST_F(TJBarrelPrediction, SafeLaunchIgnoresTheOwnerAloneForTheWholeFlight)
{
	// The owner rides a vehicle that stands in the path; the bullet class also lists the vehicle
	// among its own ignored actors. Neither is ignored by the prediction.
	UPrimitiveComponent* VehicleBody = MakeWall(World, 600.f);
	AActor* Vehicle = VehicleBody->GetOwner();
	UPrimitiveComponent* OwnerBody = MakeWall(World, 1400.f);
	AActor* Owner = OwnerBody->GetOwner();
	OwnerBody->AttachToComponent(VehicleBody, FAttachmentTransformRules::KeepWorldTransform);
	ASSERT_EQ(Owner->GetAttachParentActor(), Vehicle);
	UTJBarrel* OwnedBarrel = Owner->CreateComponent<UTJBarrel>(FName("Barrel"));

	ATJBullet& Defaults = BulletDefaults(BulletClass);
	Defaults.SafeLaunch = true;
	Defaults.SafeLaunchIgnoreAttachParent = true;
	Defaults.SafeLaunchIgnoreAllAttached = true;
	Defaults.IgnoredActors.push_back(TObjectPtr<AActor>(Vehicle));
	Defaults.SafeDelay = 0.1f;

	FPrediction Result;
	OwnedBarrel->PredictHitFromLocation(Result.Hit, Result.HitLocation, Result.HitTime, Result.HitActor, Result.Trajectory, BulletClass,
		FVector::ZeroVector, FVector(1.f, 0.f, 0.f), {}, 3.f, 0.25f);
	EXPECT_TRUE(Result.Hit);
	EXPECT_EQ(Result.HitActor, Vehicle);

	// Past the vehicle, the owner's body 1.4 s out (long after SafeDelay) is still passed through.
	FPrediction Beyond;
	OwnedBarrel->PredictHitFromLocation(Beyond.Hit, Beyond.HitLocation, Beyond.HitTime, Beyond.HitActor, Beyond.Trajectory, BulletClass,
		FVector(700.f, 0.f, 0.f), FVector(1.f, 0.f, 0.f), {}, 3.f, 0.25f);
	EXPECT_FALSE(Beyond.Hit);
	EXPECT_EQ(Beyond.Trajectory.size(), 12u);
}

TEST_F(TJBarrelPrediction, LaunchVelocityFromMidpointsAimAdditionalAndInheritedVelocity)
{
	// Midpoints 1000 and 1: a fired shot would draw between 400 and 1800, around 1100 instead.
	ATJBullet& Defaults = BulletDefaults(BulletClass);
	Defaults.MuzzleVelocityMin = 800.f;
	Defaults.MuzzleVelocityMax = 1200.f;
	Barrel->MuzzleVelocityMultiplierMin = 0.5f;
	Barrel->MuzzleVelocityMultiplierMax = 1.5f;
	Barrel->AdditionalVelocity = FVector(0.f, 0.f, 50.f);

	const FVector Centre(0.f, 0.f, 2000.f);
	UPrimitiveComponent* Moving = World.CreateBox(Centre - FVector(20.f), Centre + FVector(20.f), nullptr, ECC_PhysicsBody, true);
	Moving->SetPhysicsLinearVelocity(FVector(0.f, 200.f, -80.f));
	UPrimitiveComponent* Still = World.CreateBox(Centre - FVector(20.f), Centre + FVector(20.f));

	enum class EParent
	{
		None,
		Static,
		Simulating,
	};
	struct FLaunchCase
	{
		const char* Name;
		EParent Parent;
		FVector Aim;
		/// Without the inherited part.
		FVector Expected;
	};
	const FLaunchCase Cases[] = {
		{"UnitLengthNotNeeded", EParent::None, FVector(0.f, 3.f, 4.f), FVector(0.f, 600.f, 850.f)},
		{"StaticParentGivesNothing", EParent::Static, FVector(2.f, 0.f, 0.f), FVector(1000.f, 0.f, 50.f)},
		{"SimulatingParentTimesInheritVelocity", EParent::Simulating, FVector(2.f, 0.f, 0.f), FVector(1000.f, 0.f, 50.f)},
		{"ZeroAimLeavesAdditionalAndInherited", EParent::Simulating, FVector::ZeroVector, FVector(0.f, 0.f, 50.f)},
	};
	Barrel->InheritVelocity = 0.5f;
	const FVector Start(0.f, 0.f, -5000.f);
	// The body's velocity comes back through the physics engine's units, a few ulps off.
	const FVector ParentVelocity = Moving->GetPhysicsLinearVelocityAtPoint(Start);
	ExpectNearVector(ParentVelocity, FVector(0.f, 200.f, -80.f), 1e-3f);
	for (const FLaunchCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Barrel->DetachFromComponent();
		if (Case.Parent != EParent::None)
		{
			Barrel->AttachToComponent(Case.Parent == EParent::Simulating ? Moving : Still, FAttachmentTransformRules::KeepRelativeTransform);
		}
		Calls.clear();
		// One step far from both boxes: only the launch velocity is looked at.
		Predict(BulletClass, Start, Case.Aim, 0.25f, 0.25f);
		ASSERT_EQ(Calls.size(), 1u);
		ExpectSameVector(Calls[0].PreviousVelocity, Case.Parent == EParent::Simulating ? Case.Expected + 0.5f * ParentVelocity : Case.Expected);
	}
}

TEST_F(TJBarrelPrediction, PredictHitStartsAtTheComponentAlongItsForwardVector)
{
	Barrel->SetWorldTransform(FTransform(FRotator(0.f, 90.f, 0.f), FVector(100.f, 200.f, 300.f)));
	UPrimitiveComponent* Wall = World.CreateBox(FVector(-1000.f, 650.f, -1000.f), FVector(1000.f, 700.f, 1000.f));

	FPrediction FromBarrel;
	Barrel->PredictHit(FromBarrel.Hit, FromBarrel.HitLocation, FromBarrel.HitTime, FromBarrel.HitActor, FromBarrel.Trajectory, BulletClass,
		{}, 2.f, 0.25f);
	const FPrediction Explicit = Predict(BulletClass, Barrel->GetComponentLocation(), Barrel->GetForwardVector(), 2.f, 0.25f);

	EXPECT_TRUE(FromBarrel.Hit);
	EXPECT_EQ(FromBarrel.HitActor, Wall->GetOwner());
	ExpectNearVector(FromBarrel.HitLocation, FVector(100.f, 650.f, 300.f), 1e-2f);
	EXPECT_NEAR(FromBarrel.HitTime, 0.45f, 1e-5f);
	ASSERT_EQ(FromBarrel.Trajectory.size(), 2u);
	ExpectSameVector(FromBarrel.Trajectory[0], FVector(100.f, 200.f, 300.f));

	EXPECT_EQ(FromBarrel.Hit, Explicit.Hit);
	EXPECT_EQ(FromBarrel.HitActor, Explicit.HitActor);
	ExpectSameVector(FromBarrel.HitLocation, Explicit.HitLocation);
	EXPECT_EQ(FromBarrel.HitTime, Explicit.HitTime);
	EXPECT_EQ(FromBarrel.Trajectory, Explicit.Trajectory);
}
