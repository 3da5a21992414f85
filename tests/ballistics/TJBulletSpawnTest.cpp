/*
 * Checks the two ways of firing a bullet, Spawn and SpawnWithExactVelocity, for how many bullets
 * appear, their transform and velocity, and how many random numbers are drawn. Random numbers come
 * from the RandomStream on the bullet class's default object, and a call moves that stream on.
 * Tests therefore copy the stream before firing, then either count the draws afterwards or replay
 * them on the copy to predict exact results. A replay holds only if it draws in the order of the
 * call: roll, aim cone, muzzle speed, then speed factor and cone per pellet.
 */
#include "BulletTestUtils.h"
#include "TJRandom.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
/// A bullet class whose begin-play takes no flight step, so a spawned bullet keeps the velocity it
/// was given.
UClass* MakeSpawnClass(UClass* Parent = nullptr)
{
	UClass* Class = MakeBulletClass(Parent);
	ATJBullet& Defaults = BulletDefaults(Class);
	Defaults.DoFirstStepImmediately = false;
	Defaults.RandomFirstStepDelta = false;
	return Class;
}

/// The bullets of Class in World, in spawn order.
std::vector<ATJBullet*> BulletsOf(FTestWorld& World, const UClass* Class)
{
	std::vector<ATJBullet*> Out;
	for (ATJBullet* Bullet : World->GetActorsOfClass<ATJBullet>())
	{
		// Compares for the exact class, so bullets of a derived class are left out. Tests that
		// loop over cases in one world rely on this: with a new class per case, bullets from
		// earlier cases are not counted.
		if (Bullet->GetClass() == Class)
		{
			Out.push_back(Bullet);
		}
	}
	return Out;
}

// Lets a table row choose the entry point. Velocity means different things to the two: Spawn
// multiplies it by a drawn muzzle speed, while SpawnWithExactVelocity uses it as the shot's
// velocity.
void SpawnBy(bool bExact, UClass* Class, AActor* Owner, APawn* Instigator, const FVector& Location, const FVector& Velocity)
{
	if (bExact)
	{
		ATJBullet::SpawnWithExactVelocity(Class, Owner, Instigator, Location, Velocity);
	}
	else
	{
		ATJBullet::Spawn(Class, Owner, Instigator, Location, Velocity);
	}
}

// Three different non-zero coordinates, so a bullet left at the origin or with swapped axes fails
// the location checks.
const FVector Muzzle(100.f, -50.f, 20.f);
}

TEST(TJBulletSpawn, DrawCountFollowsTheClassSettings)
{
	struct FDrawCase
	{
		const char* Name;
		bool bExact;
		bool RotateActor;
		bool RotateRandomRoll;
		float Spread;
		bool Shotgun;
		int32 ShotCount;
		float ShotSpread;
		// Sum of the draws: 1 for the roll if both rotate switches are on, 2 for the aim cone if
		// Spread is positive, 1 for the muzzle speed, then per pellet 1 for the speed factor and 2
		// for its cone if ShotSpread is positive. SpreadAndPellets gives 1 + 2 + 1 + 3 * 3 = 13.
		// Exact shots skip the aim cone and the muzzle speed, whatever Spread says.
		int32 ExpectedDraws;
		// A shotgun with a zero or negative ShotCount fires nothing, yet the draws made for the
		// shot as a whole still happen.
		int32 ExpectedBullets;
	};
	const FDrawCase Cases[] = {
		{"RollAndSpeed", false, true, true, 0.f, false, 10, 0.01f, 2, 1},
		{"NoRollWithoutRotateActor", false, false, true, 0.f, false, 10, 0.01f, 1, 1},
		{"RollSwitchedOff", false, true, false, 0.f, false, 10, 0.01f, 1, 1},
		{"SpreadAddsTheCone", false, true, true, 0.05f, false, 10, 0.01f, 4, 1},
		{"NegativeSpreadDrawsNoCone", false, true, true, -0.05f, false, 10, 0.01f, 2, 1},
		{"PelletsWithCones", false, true, true, 0.f, true, 5, 0.01f, 2 + 5 * 3, 5},
		{"PelletsWithoutCones", false, true, true, 0.f, true, 5, 0.f, 2 + 5, 5},
		{"SpreadAndPellets", false, true, true, 0.05f, true, 3, 0.02f, 1 + 2 + 1 + 3 * 3, 3},
		{"NoPelletsStillDrawTheSpeed", false, true, true, 0.05f, true, 0, 0.01f, 4, 0},
		{"NegativePelletCount", false, true, true, 0.f, true, -3, 0.01f, 2, 0},
		{"ExactRollOnly", true, true, true, 0.5f, false, 10, 0.01f, 1, 1},
		{"ExactNothing", true, false, true, 0.5f, false, 10, 0.01f, 0, 1},
		{"ExactPellets", true, true, true, 0.5f, true, 4, 0.02f, 1 + 4 * 3, 4},
		{"ExactNoPellets", true, true, true, 0.f, true, 0, 0.02f, 1, 0},
	};
	FTestWorld World;
	AActor* Owner = World.CreateActor();
	for (const FDrawCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		UClass* Class = MakeSpawnClass();
		ATJBullet& Defaults = BulletDefaults(Class);
		Defaults.RotateActor = Case.RotateActor;
		Defaults.RotateRandomRoll = Case.RotateRandomRoll;
		Defaults.Spread = Case.Spread;
		Defaults.Shotgun = Case.Shotgun;
		Defaults.ShotCount = Case.ShotCount;
		Defaults.ShotSpread = Case.ShotSpread;
		// Has to be a copy: Defaults is a reference to the object whose stream the call advances,
		// and DrawsSince needs the state from before.
		const FRandomStream Before = Defaults.RandomStream;

		SpawnBy(Case.bExact, Class, Owner, nullptr, Muzzle, FVector(1.f, 0.f, 0.f));

		EXPECT_EQ(DrawsSince(Before, Defaults.RandomStream), Case.ExpectedDraws);
		EXPECT_EQ(int32(BulletsOf(World, Class).size()), Case.ExpectedBullets);
	}
}

TEST(TJBulletSpawn, SpawnScalesTheAimByTheDrawnMuzzleSpeed)
{
	struct FSpeedCase
	{
		const char* Name;
		FVector BulletVelocity;
		// Equal bounds pin the drawn speed, which makes the expected velocity exact. The zero aim
		// can leave them apart, since any speed times zero is zero.
		float MuzzleVelocityMin;
		float MuzzleVelocityMax;
		FVector Expected;
	};
	const FSpeedCase Cases[] = {
		{"UnitAimFiresAtTheMuzzleSpeed", FVector(1.f, 0.f, 0.f), 50000.f, 50000.f, FVector(50000.f, 0.f, 0.f)},
		{"AimOfLengthTwoDoublesIt", FVector(0.f, 2.f, 0.f), 50000.f, 50000.f, FVector(0.f, 100000.f, 0.f)},
		{"ZeroAimGivesZeroVelocity", FVector::ZeroVector, 50000.f, 90000.f, FVector::ZeroVector},
	};
	FTestWorld World;
	AActor* Owner = World.CreateActor();
	for (const FSpeedCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		UClass* Class = MakeSpawnClass();
		ATJBullet& Defaults = BulletDefaults(Class);
		Defaults.MuzzleVelocityMin = Case.MuzzleVelocityMin;
		Defaults.MuzzleVelocityMax = Case.MuzzleVelocityMax;
		const FRandomStream Before = Defaults.RandomStream;

		ATJBullet::Spawn(Class, Owner, nullptr, Muzzle, Case.BulletVelocity);

		const std::vector<ATJBullet*> Bullets = BulletsOf(World, Class);
		// An ASSERT rather than an EXPECT, because indexing an empty vector on the next line would
		// be undefined behaviour.
		ASSERT_EQ(Bullets.size(), 1u);
		EXPECT_EQ(Bullets[0]->Velocity, Case.Expected);
		// The roll and the speed are drawn whatever the aim.
		EXPECT_EQ(DrawsSince(Before, Defaults.RandomStream), 2);
	}
}

TEST(TJBulletSpawn, MuzzleSpeedIsDrawnBetweenTheBoundsAfterTheRoll)
{
	FTestWorld World;
	AActor* Owner = World.CreateActor();
	UClass* Class = MakeSpawnClass();
	ATJBullet& Defaults = BulletDefaults(Class);
	Defaults.MuzzleVelocityMin = 1000.f;
	Defaults.MuzzleVelocityMax = 3000.f;
	// Replays the call's draws on a copy, leaving the class's own stream untouched for the real
	// shot.
	FRandomStream Probe = Defaults.RandomStream;
	(void)Probe.GetFraction(); // the roll
	const float U = Probe.GetFraction();

	ATJBullet::Spawn(Class, Owner, nullptr, Muzzle, FVector(0.f, 0.f, 1.f));

	const std::vector<ATJBullet*> Bullets = BulletsOf(World, Class);
	ASSERT_EQ(Bullets.size(), 1u);
	// The fraction maps linearly onto the bounds: a U of 0.25 gives 1000 + 2000 * 0.25 = 1500. U
	// stays below 1, hence the strict upper limit further down.
	EXPECT_EQ(Bullets[0]->Velocity, FVector(0.f, 0.f, 1000.f + 2000.f * U));
	EXPECT_GE(Bullets[0]->Velocity.Z, 1000.f);
	EXPECT_LT(Bullets[0]->Velocity.Z, 3000.f);
}

TEST(TJBulletSpawn, SpreadTurnsTheAimWithinItsCone)
{
	FTestWorld World;
	AActor* Owner = World.CreateActor();
	UClass* Class = MakeSpawnClass();
	ATJBullet& Defaults = BulletDefaults(Class);
	Defaults.Spread = 0.1f;
	Defaults.MuzzleVelocityMin = 2000.f;
	Defaults.MuzzleVelocityMax = 2000.f;
	const FVector Aim(0.f, 3.f, 0.f);
	FRandomStream Probe = Defaults.RandomStream;
	(void)Probe.GetFraction(); // the roll
	// Taken straight after the roll, which fixes the cone's place ahead of the muzzle speed. The
	// result has unit length, so the aim's length of 3 is multiplied back in below: 3 * 2000 =
	// 6000.
	const FVector Direction = TJRandom::RandomCone(Aim, 0.1f, Probe);

	ATJBullet::Spawn(Class, Owner, nullptr, Muzzle, Aim);

	const std::vector<ATJBullet*> Bullets = BulletsOf(World, Class);
	ASSERT_EQ(Bullets.size(), 1u);
	const FVector Velocity = Bullets[0]->Velocity;
	EXPECT_EQ(Velocity, Direction * 3.f * 2000.f);
	EXPECT_NEAR(Velocity.Size(), 6000.f, 0.01f);
	// The aim lies along +Y, so the Y of the unit velocity is the cosine of the angle between
	// them. Spread is thus the largest angle off the aim, in radians; the small extra allows for
	// rounding.
	EXPECT_LE(std::acos(Velocity.GetSafeNormal().Y), 0.1f + 1e-4f);
	// Without this, a shot that ignored Spread would pass too, as an angle of zero also lies
	// within the cone.
	EXPECT_NE(Velocity.GetSafeNormal(), FVector(0.f, 1.f, 0.f));
}

TEST(TJBulletSpawn, ExactVelocityPassesThroughUnchanged)
{
	// None of these has a speed between the 10 and 20 set below, so any use of those bounds would
	// show. The zero vector still has to produce a bullet, one at rest.
	const FVector Velocities[] = {FVector(123.25f, -4.5f, 9.f), FVector::ZeroVector, FVector(0.f, 0.f, -77777.f)};
	FTestWorld World;
	AActor* Owner = World.CreateActor();
	for (const FVector& Velocity : Velocities)
	{
		UClass* Class = MakeSpawnClass();
		// Neither the spread nor the speed bounds apply to an exact velocity.
		BulletDefaults(Class).Spread = 0.5f;
		BulletDefaults(Class).MuzzleVelocityMin = 10.f;
		BulletDefaults(Class).MuzzleVelocityMax = 20.f;

		ATJBullet::SpawnWithExactVelocity(Class, Owner, nullptr, Muzzle, Velocity);

		const std::vector<ATJBullet*> Bullets = BulletsOf(World, Class);
		ASSERT_EQ(Bullets.size(), 1u);
		EXPECT_EQ(Bullets[0]->Velocity, Velocity);
	}
}

TEST(TJBulletSpawn, TransformFacesTheAimWithOneDrawnRoll)
{
	struct FRotationCase
	{
		const char* Name;
		bool RotateActor;
		bool RotateRandomRoll;
	};
	const FRotationCase Cases[] = {
		{"RolledAlongTheAim", true, true},
		{"AlongTheAim", true, false},
		{"Unrotated", false, true},
	};
	FTestWorld World;
	AActor* Owner = World.CreateActor();
	// A real pawn, because a null instigator could not be told apart from one that was never
	// passed on.
	APawn* Instigator = World->SpawnActor<APawn>(APawn::StaticClass(), FTransform::Identity);
	// Off every axis, so the expected rotation has both yaw and pitch.
	const FVector Aim(3.f, 4.f, 5.f);
	for (const FRotationCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		UClass* Class = MakeSpawnClass();
		ATJBullet& Defaults = BulletDefaults(Class);
		Defaults.RotateActor = Case.RotateActor;
		Defaults.RotateRandomRoll = Case.RotateRandomRoll;
		FRandomStream Probe = Defaults.RandomStream;
		FQuat Expected = FQuat::Identity;
		// RotateRandomRoll has no effect by itself: with RotateActor off, the bullet keeps the
		// identity rotation.
		if (Case.RotateActor)
		{
			FRotator Rotator = MakeRotFromX(Aim);
			if (Case.RotateRandomRoll)
			{
				// Maps a fraction from 0 up to 1 onto -180 to 180 degrees; 0.25 becomes -90. This
				// is the first draw of the call.
				Rotator.Roll = Probe.GetFraction() * 360.f - 180.f;
			}
			Expected = Rotator.Quaternion();
		}

		ATJBullet::Spawn(Class, Owner, Instigator, Muzzle, Aim);

		const std::vector<ATJBullet*> Bullets = BulletsOf(World, Class);
		ASSERT_EQ(Bullets.size(), 1u);
		EXPECT_EQ(Bullets[0]->GetActorLocation(), Muzzle);
		EXPECT_EQ(Bullets[0]->GetActorQuat(), Expected);
		EXPECT_EQ(Bullets[0]->GetActorScale3D(), FVector(1.f, 1.f, 1.f));
		EXPECT_EQ(Bullets[0]->GetOwner(), Owner);
		EXPECT_EQ(Bullets[0]->GetInstigator(), Instigator);
	}
}

TEST(TJBulletSpawn, ScaleComesFromTheClassDefaultObject)
{
	FTestWorld World;
	AActor* Owner = World.CreateActor();
	UClass* Class = MakeSpawnClass();
	ATJBullet& Defaults = BulletDefaults(Class);
	// An actor's scale is stored on its root component, so the default object needs one before
	// SetActorScale3D can take effect.
	Defaults.CreateComponent<USceneComponent>(FName("Root"));
	Defaults.SetActorScale3D(FVector(2.f, 0.5f, 3.f));

	ATJBullet::SpawnWithExactVelocity(Class, Owner, nullptr, Muzzle, FVector(1.f, 0.f, 0.f));

	const std::vector<ATJBullet*> Bullets = BulletsOf(World, Class);
	ASSERT_EQ(Bullets.size(), 1u);
	EXPECT_EQ(Bullets[0]->GetActorScale3D(), FVector(2.f, 0.5f, 3.f));
}

TEST(TJBulletSpawn, ShotgunPelletsShareOneTransformAndScatterAroundTheShot)
{
	FTestWorld World;
	AActor* Owner = World.CreateActor();
	UClass* Class = MakeSpawnClass();
	ATJBullet& Defaults = BulletDefaults(Class);
	Defaults.Shotgun = true;
	Defaults.ShotCount = 6;
	Defaults.ShotSpread = 0.05f;
	Defaults.ShotVelocitySpread = 0.1f;
	Defaults.MuzzleVelocityMin = 30000.f;
	Defaults.MuzzleVelocityMax = 50000.f;
	const FVector Aim(0.f, -1.f, 0.f);

	// The draws of the call in their order: roll, muzzle speed, then speed factor and cone per pellet.
	FRandomStream Probe = Defaults.RandomStream;
	FRotator Rotator = MakeRotFromX(Aim);
	Rotator.Roll = Probe.GetFraction() * 360.f - 180.f;
	const FVector Shot = Aim * (30000.f + 20000.f * Probe.GetFraction());
	std::vector<FVector> Expected;
	for (int32 Pellet = 0; Pellet < 6; ++Pellet)
	{
		const float Spread = Defaults.ShotVelocitySpread;
		// Runs from 0.9 to 1.1 here; a fraction of 0.25 gives 0.95, turning a shot of 40000 into a
		// pellet of 38000. Keep the long form and its order of operations: velocities are compared
		// for equality below, and a simplified expression may round differently.
		const float Factor = (1.f - Spread) + ((1.f + Spread) - (1.f - Spread)) * Probe.GetFraction();
		const float Speed = Shot.Size() * Factor;
		// The cone must be drawn after the factor. Swapping the two would hand each the other's
		// random numbers.
		Expected.push_back(TJRandom::RandomCone(Shot, 0.05f, Probe) * Speed);
	}

	ATJBullet::Spawn(Class, Owner, nullptr, Muzzle, Aim);

	const std::vector<ATJBullet*> Pellets = BulletsOf(World, Class);
	ASSERT_EQ(Pellets.size(), 6u);
	// Matching end states show that the call used up what the probe did: 2 + 6 * 3 = 20 draws.
	EXPECT_EQ(Defaults.RandomStream, Probe);
	for (size_t Index = 0; Index < Pellets.size(); ++Index)
	{
		SCOPED_TRACE(Index);
		EXPECT_EQ(Pellets[Index]->GetActorLocation(), Muzzle);
		// The rotation follows the aim and the single roll, not the pellet's own scattered
		// direction.
		EXPECT_EQ(Pellets[Index]->GetActorQuat(), Rotator.Quaternion());
		EXPECT_EQ(Pellets[Index]->Velocity, Expected[Index]);
		EXPECT_NEAR(Pellets[Index]->Velocity.Size() / Shot.Size(), 1.f, 0.1f + 1e-5f);
		if (Index > 0)
		{
			EXPECT_NE(Pellets[Index]->Velocity, Pellets[Index - 1]->Velocity);
		}
	}
}

TEST(TJBulletSpawn, PelletsWithoutSpreadsFlyAlongTheShot)
{
	struct FPelletCase
	{
		const char* Name;
		float ShotVelocitySpread;
		bool bSameSpeed;
	};
	const FPelletCase Cases[] = {
		{"NoSpeedSpreadKeepsTheShotSpeed", 0.f, true},
		{"SpeedSpreadScattersOnlyTheSpeed", 0.2f, false},
	};
	FTestWorld World;
	AActor* Owner = World.CreateActor();
	const FVector Shot(40000.f, 0.f, 0.f);
	for (const FPelletCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		UClass* Class = MakeSpawnClass();
		ATJBullet& Defaults = BulletDefaults(Class);
		Defaults.Shotgun = true;
		Defaults.ShotCount = 4;
		Defaults.ShotSpread = 0.f;
		Defaults.ShotVelocitySpread = Case.ShotVelocitySpread;
		// Removes the roll, so the four draws counted below are the pellets' speed factors alone.
		Defaults.RotateRandomRoll = false;
		const FRandomStream Before = Defaults.RandomStream;

		ATJBullet::SpawnWithExactVelocity(Class, Owner, nullptr, Muzzle, Shot);

		const std::vector<ATJBullet*> Pellets = BulletsOf(World, Class);
		ASSERT_EQ(Pellets.size(), 4u);
		// One speed factor per pellet, drawn even when it cannot change anything.
		EXPECT_EQ(DrawsSince(Before, Defaults.RandomStream), 4);
		for (const ATJBullet* Pellet : Pellets)
		{
			EXPECT_EQ(Pellet->Velocity.Y, 0.f);
			EXPECT_EQ(Pellet->Velocity.Z, 0.f);
			if (Case.bSameSpeed)
			{
				// With no speed spread both ends of the factor's range are 1, so the draw cannot
				// alter the speed.
				EXPECT_EQ(Pellet->Velocity, Shot);
			}
			else
			{
				// A spread of 0.2 keeps the factor between 0.8 and 1.2, here speeds from 32000 up
				// to 48000.
				EXPECT_GE(Pellet->Velocity.X, 0.8f * Shot.X);
				EXPECT_LT(Pellet->Velocity.X, 1.2f * Shot.X);
			}
		}
	}
}

TEST(TJBulletSpawn, EachClassContinuesItsOwnStream)
{
	FTestWorld World;
	AActor* Owner = World.CreateActor();
	UClass* First = MakeSpawnClass();
	// Derived from First on purpose: even a child class has a stream of its own, which shots of
	// its parent must not move.
	UClass* Second = MakeSpawnClass(First);
	BulletDefaults(First).MuzzleVelocityMin = 1000.f;
	BulletDefaults(First).MuzzleVelocityMax = 2000.f;
	const FRandomStream FirstBefore = BulletDefaults(First).RandomStream;
	const FRandomStream SecondBefore = BulletDefaults(Second).RandomStream;
	FRandomStream Probe = FirstBefore;
	// Skips the first call's roll and speed and the second call's roll; the fourth draw is then
	// the second call's speed.
	for (int32 Draw = 0; Draw < 3; ++Draw)
	{
		(void)Probe.GetFraction();
	}
	const float SecondCallSpeed = Probe.GetFraction();

	ATJBullet::Spawn(First, Owner, nullptr, Muzzle, FVector(1.f, 0.f, 0.f));
	ATJBullet::Spawn(First, Owner, nullptr, Muzzle, FVector(1.f, 0.f, 0.f));

	EXPECT_EQ(DrawsSince(FirstBefore, BulletDefaults(First).RandomStream), 4);
	EXPECT_EQ(BulletDefaults(Second).RandomStream, SecondBefore);
	const std::vector<ATJBullet*> Bullets = BulletsOf(World, First);
	ASSERT_EQ(Bullets.size(), 2u);
	EXPECT_EQ(Bullets[1]->Velocity, FVector(1000.f + 1000.f * SecondCallSpeed, 0.f, 0.f));

	ATJBullet::Spawn(Second, Owner, nullptr, Muzzle, FVector(1.f, 0.f, 0.f));

	EXPECT_EQ(DrawsSince(SecondBefore, BulletDefaults(Second).RandomStream), 2);
	EXPECT_EQ(DrawsSince(FirstBefore, BulletDefaults(First).RandomStream), 4);
}

TEST(TJBulletSpawn, FailedChecksDrawNothingAndSpawnNothing)
{
	struct FRejectCase
	{
		const char* Name;
		bool bBulletClass;
		// Read only when bBulletClass is false; null there stands for passing no class.
		UClass* OtherClass;
		bool bOwner;
	};
	const FRejectCase Cases[] = {
		{"NoClass", false, nullptr, true},
		{"ActorClass", false, AActor::StaticClass(), true},
		{"PawnClass", false, APawn::StaticClass(), true},
		{"NoOwner", true, nullptr, false},
	};
	FTestWorld World;
	AActor* Owner = World.CreateActor();
	UClass* Class = MakeSpawnClass();
	BulletDefaults(Class).Shotgun = true;
	const FRandomStream Before = BulletDefaults(Class).RandomStream;
	// Counts actors of whatever class, since a wrongly accepted AActor or APawn class would not
	// show up among the bullets.
	const size_t Actors = World->GetActors().size();
	for (const FRejectCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		for (const bool bExact : {false, true})
		{
			SpawnBy(bExact, Case.bBulletClass ? Class : Case.OtherClass, Case.bOwner ? Owner : nullptr, nullptr, Muzzle, FVector(1.f, 0.f, 0.f));
		}
	}
	// The NoOwner case is the one that passes Class itself, so it shows that the owner is checked
	// before the first draw.
	EXPECT_EQ(BulletDefaults(Class).RandomStream, Before);
	EXPECT_EQ(World->GetActors().size(), Actors);
}

TEST(TJBulletSpawn, OwnerOutsideAnyWorldSpawnsNothing)
{
	FTestWorld World;
	UClass* Class = MakeSpawnClass();
	// Spawn takes no world argument and has to find one through the owner; an actor made with
	// NewObject has none to offer. Only the actor count is checked here, not the draws.
	AActor* Homeless = NewObject<AActor>();
	const size_t Actors = World->GetActors().size();

	ATJBullet::Spawn(Class, Homeless, nullptr, Muzzle, FVector(1.f, 0.f, 0.f));
	ATJBullet::SpawnWithExactVelocity(Class, Homeless, nullptr, Muzzle, FVector(1.f, 0.f, 0.f));

	EXPECT_EQ(World->GetActors().size(), Actors);
	Homeless->Destroy();
}
