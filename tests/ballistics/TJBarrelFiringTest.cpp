/*
 * Tests how a barrel turns a chambered bullet class into a shot and how it chambers the next one.
 * Most tests set the chamber directly and call SpawnBullet, then check the spawned bullets, the
 * recoil hook calls, the events and the barrel's own state; another group drives NextBullet by
 * itself, and the last two go through the world's tick. Random results are checked by copying the
 * barrel's FireRandomStream before the shot and replaying or counting its draws, so the order of
 * draws inside a shot is part of what is tested. The fixture's world, barrel and recoil log are
 * shared by the helpers, and loops that fire several cases in one world tell the bullets apart by
 * giving each case its own class.
 */
#include "BulletTestUtils.h"
#include "TJBarrel.h"
#include "TJRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

/// A barrel that records the remote calls it makes and then lets them run here, as a standalone
/// game does.
class UTJFiringTestBarrel : public UTJBarrel
{
	DECLARE_CLASS(UTJFiringTestBarrel, UTJBarrel)

public:
	std::vector<FName> RemoteCalls;

protected:
	bool CallRemoteFunction(const FFunction* Function, void* Parms) override
	{
		(void)Parms;
		RemoteCalls.push_back(Function->Name);
		// The event must still reach local listeners after the call is recorded, which is why the
		// multicast test expects one ShotFired with replication on as well as off.
		return false;
	}
};

IMPLEMENT_CLASS(UTJFiringTestBarrel, "TJFiringTestBarrel", "/Script/Tests", CLASS_Native, [](TClassBuilder<UTJFiringTestBarrel>&) {})

namespace
{
using FRecoilSig = void(UPrimitiveComponent*, FVector, FVector);
using FTransformSig = void(FVector, FVector, FVector&, FVector&);
using FImpactSig = void(bool, bool, FVector, FVector, FVector, FVector, FVector, FVector, float, AActor*, USceneComponent*, FName,
	UPhysicalMaterial*, FHitResult);

const FVector Muzzle(10.f, 20.f, 130.f);
// Deliberately not a unit vector: its length is 5, so the normalised direction is (0, 0.6, 0.8). A
// shot that used it as it stands would come out five times too fast and fail the velocity checks.
const FVector Aim(0.f, 3.f, 4.f);

/// A bullet class that keeps the velocity it is spawned with: no first step at spawn.
UClass* MakeQuietBulletClass(float MuzzleSpeed = 20000.f)
{
	UClass* Class = MakeBulletClass();
	ATJBullet& Defaults = BulletDefaults(Class);
	// A first step at spawn would move the bullet and could change its velocity before the test
	// reads it. With both step settings off, Velocity and location still hold the launch values
	// when SpawnBullet returns.
	Defaults.DoFirstStepImmediately = false;
	Defaults.RandomFirstStepDelta = false;
	// Equal bounds pin the speed whatever value is drawn, but the draw itself still happens and
	// still counts in the draw tests.
	Defaults.MuzzleVelocityMin = MuzzleSpeed;
	Defaults.MuzzleVelocityMax = MuzzleSpeed;
	Defaults.Mass = 0.01f;
	return Class;
}

/// A content barrel class, new on each call.
UClass* MakeBarrelClass()
{
	// The counter is static, so names stay distinct across all tests in one run and a hook put on
	// one class does not land on another.
	static int32 Counter = 0;
	return ContentClass::Create("TestBarrel_" + std::to_string(Counter++), UTJBarrel::StaticClass());
}

struct FRecoilCall
{
	UPrimitiveComponent* Component = nullptr;
	FVector Location;
	FVector Impulse;
};

// Compares exactly, with no tolerance. Expected values therefore have to be built with the same
// float operations in the same order as the barrel uses; regrouping a product or sum in a test can
// break it by a rounding error.
void ExpectSameVector(const FVector& Actual, const FVector& Expected)
{
	EXPECT_EQ(Actual.X, Expected.X);
	EXPECT_EQ(Actual.Y, Expected.Y);
	EXPECT_EQ(Actual.Z, Expected.Z);
}
}

// GoogleTest builds a new fixture for each test, so the world, the default barrel and the recoil
// log start fresh every time. Within one test they persist, so loops over cases have to reset
// whatever state they depend on.
class TJBarrelFiring : public ::testing::Test
{
protected:
	void SetUp() override
	{
		BulletClass = MakeQuietBulletClass();
		Owner = World.CreateActor(FVector(0.f, 0.f, 100.f));
		Barrel = MakeBarrel(Owner);
	}

	UTJBarrel* MakeBarrel(AActor* On, const UClass* Class = nullptr)
	{
		UTJBarrel* NewBarrel = On->CreateComponent<UTJBarrel>(FName("Barrel"), Class);
		// A fixed seed makes every run draw the same values. Two barrels made here start from the
		// same stream state, so their draws also match until one of them fires.
		NewBarrel->FireRandomStream.Initialize(4242);
		return NewBarrel;
	}

	/// A barrel class whose ApplyRecoil records each call before the default body runs.
	UClass* MakeRecordingBarrelClass()
	{
		UClass* Class = MakeBarrelClass();
		// The hook captures the fixture and writes into its RecoilCalls, so a class made here must
		// not be used beyond the test that made it. Super is still called, so a simulating parent
		// really is pushed.
		ContentClass::OverrideHook<FRecoilSig>(Class, FName("ApplyRecoil"),
			[this](UObject&, const std::function<FRecoilSig>& Super, UPrimitiveComponent* Component, FVector Location, FVector Impulse) {
				RecoilCalls.push_back({Component, Location, Impulse});
				Super(Component, Location, Impulse);
			});
		return Class;
	}

	/// A simulating box of 2 kg centred at Centre.
	UPrimitiveComponent* MakeSimulatingParent(const FVector& Centre)
	{
		UPrimitiveComponent* Parent =
			World.CreateBox(Centre - FVector(20.f, 20.f, 20.f), Centre + FVector(20.f, 20.f, 20.f), nullptr, ECC_PhysicsBody, true);
		Parent->MassInKgOverride = 2.f;
		// The mass override is set after the box has been created, so the physics state is built
		// again for the body to take the 2 kg that the recoil checks divide by.
		Parent->RecreatePhysicsState();
		return Parent;
	}

	// Matches the exact class and not its subclasses, so a case that fires its own new class sees
	// only its own bullets even though earlier ones are still in the world.
	std::vector<ATJBullet*> BulletsOf(const UClass* Class) const
	{
		std::vector<ATJBullet*> Out;
		for (ATJBullet* Bullet : World->GetActorsOfClass<ATJBullet>())
		{
			if (Bullet->GetClass() == Class)
			{
				Out.push_back(Bullet);
			}
		}
		return Out;
	}

	/// Chambers BulletClass into B and fires it from Muzzle along Aim.
	void Fire(UTJBarrel& B, UClass* Class = nullptr)
	{
		// Writing the chamber directly skips NextBullet, so the ammunition list, its position and
		// its count play no part in the shot. A null Class means the fixture's BulletClass, so
		// this helper cannot be used to fire an empty chamber.
		B.ChamberedBullet = Class ? Class : BulletClass;
		B.SpawnBullet(B.GetOwner(), Muzzle, Aim);
	}

	FTestWorld World;
	UClass* BulletClass = nullptr;
	AActor* Owner = nullptr;
	UTJBarrel* Barrel = nullptr;
	std::vector<FRecoilCall> RecoilCalls;
};

// A shot draws once for the speed and once for the fire rate. A positive sum of barrel and class
// spread adds two draws for the cone, and Gatling mode leaves out the rate draw. SpreadGatling is
// thus 2 + 1 = 3, while SpreadsCancel sums to 0 and stays at 2.
TEST_F(TJBarrelFiring, DrawCountFollowsSpreadAndFireMode)
{
	struct FDrawCase
	{
		const char* Name;
		float BarrelSpread;
		float ClassSpread;
		EFireMode Mode;
		int32 ExpectedDraws;
	};
	const FDrawCase Cases[] = {
		{"NoSpread", 0.f, 0.f, EFireMode::FM_Auto, 2},
		{"NoSpreadGatling", 0.f, 0.f, EFireMode::FM_Gatling, 1},
		{"BarrelSpread", 0.02f, 0.f, EFireMode::FM_Semiauto, 4},
		{"ClassSpread", 0.f, 0.03f, EFireMode::FM_Burst, 4},
		{"SpreadGatling", 0.01f, 0.01f, EFireMode::FM_Gatling, 3},
		{"SpreadsCancel", -0.05f, 0.05f, EFireMode::FM_Auto, 2},
		{"NegativeSum", -0.1f, 0.05f, EFireMode::FM_Manual, 2},
		{"NegativeSumGatling", 0.02f, -0.3f, EFireMode::FM_Gatling, 1},
	};
	for (const FDrawCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		UClass* Class = MakeQuietBulletClass();
		BulletDefaults(Class).Spread = Case.ClassSpread;
		Barrel->Spread = Case.BarrelSpread;
		Barrel->FireMode = Case.Mode;
		// The stream is copied by value, so this keeps the state from before the shot for
		// DrawsSince to count from.
		const FRandomStream Before = Barrel->FireRandomStream;
		Fire(*Barrel, Class);
		EXPECT_EQ(DrawsSince(Before, Barrel->FireRandomStream), Case.ExpectedDraws);
		ASSERT_EQ(BulletsOf(Class).size(), 1u);
		// Only the sum matters, so a positive barrel spread can be outweighed by a negative class
		// spread, as in 0.02 - 0.3. The velocity is then fully known: (0, 0.6, 0.8) * 20000 = (0,
		// 12000, 16000).
		if (!(Case.BarrelSpread + Case.ClassSpread > 0.f))
		{
			// Without a cone the direction is only normalised.
			ExpectSameVector(BulletsOf(Class)[0]->Velocity, Aim.GetSafeNormal() * 20000.f);
		}
	}
}

// The starting state is chosen so that a shot would leave a mark everywhere: the spread would cost
// draws, the simulating parent would take recoil, Manual mode would clear the trigger and the
// charge, and the burst would fall from 2 to 1.
TEST_F(TJBarrelFiring, WithoutAValidChamberNothingHappens)
{
	struct FChamberCase
	{
		const char* Name;
		UClass* Chambered;
	};
	const FChamberCase Cases[] = {
		{"Empty", nullptr},
		{"NotABulletClass", AActor::StaticClass()},
	};
	for (const FChamberCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		UClass* Class = MakeRecordingBarrelClass();
		int32 TransformCalls = 0;
		ContentClass::OverrideHook<FTransformSig>(Class, FName("InitialBulletTransform"),
			[&TransformCalls](UObject&, const std::function<FTransformSig>& Super, FVector L, FVector D, FVector& OutL, FVector& OutD) {
				++TransformCalls;
				Super(L, D, OutL, OutD);
			});
		UTJBarrel* Subject = MakeBarrel(World.CreateActor(), Class);
		UPrimitiveComponent* Parent = MakeSimulatingParent(FVector(0.f, 0.f, 500.f));
		Subject->AttachToComponent(Parent, FAttachmentTransformRules::KeepRelativeTransform);
		int32 Events = 0;
		Subject->BeforeShotFired.AddNative(Owner, [&Events] { ++Events; });
		Subject->ShotFired.AddNative(Owner, [&Events] { ++Events; });
		Subject->Spread = 0.1f;
		Subject->Cooldown = 0.25f;
		Subject->Shooting = true;
		Subject->FireMode = EFireMode::FM_Manual;
		Subject->BurstRemaining = 2;
		// The log belongs to the fixture and not to the barrel class, so it is emptied for each
		// case.
		RecoilCalls.clear();
		const FRandomStream Before = Subject->FireRandomStream;
		const size_t ActorsBefore = World->GetActorsOfClass<ATJBullet>().size();

		Subject->ChamberedBullet = Case.Chambered;
		Subject->SpawnBullet(Subject->GetOwner(), Muzzle, Aim);

		EXPECT_EQ(DrawsSince(Before, Subject->FireRandomStream), 0);
		EXPECT_EQ(TransformCalls, 0);
		EXPECT_TRUE(RecoilCalls.empty());
		EXPECT_EQ(Events, 0);
		EXPECT_EQ(World->GetActorsOfClass<ATJBullet>().size(), ActorsBefore);
		// The rejected class stays in the chamber; SpawnBullet returns without clearing it.
		// Replacing it is the job of NextBullet, which a later test covers.
		EXPECT_EQ(Subject->ChamberedBullet.Get(), Case.Chambered);
		EXPECT_EQ(Subject->Cooldown, 0.25f);
		EXPECT_TRUE(Subject->Shooting);
		// LoadNext is not set above, so this relies on the barrel starting with it true.
		EXPECT_TRUE(Subject->LoadNext);
		EXPECT_EQ(Subject->BurstRemaining, 2);
	}
}

TEST_F(TJBarrelFiring, LaunchVelocityIsConeTimesDrawnSpeedPlusAdditionalVelocity)
{
	BulletDefaults(BulletClass).Spread = 0.02f;
	BulletDefaults(BulletClass).MuzzleVelocityMin = 30000.f;
	BulletDefaults(BulletClass).MuzzleVelocityMax = 50000.f;
	Barrel->Spread = 0.01f;
	Barrel->MuzzleVelocityMultiplierMin = 0.9f;
	Barrel->MuzzleVelocityMultiplierMax = 1.1f;
	Barrel->AdditionalVelocity = FVector(15.f, -7.5f, 300.f);
	Barrel->FireRateMin = 3.f;
	Barrel->FireRateMax = 12.f;

	for (int32 Shot = 0; Shot < 3; ++Shot)
	{
		SCOPED_TRACE(Shot);
		// The expected shot is worked out on a copy, in the order the barrel draws: cone, speed,
		// rate. Swapping any two of these calls would hand each value to the wrong use and fail
		// the exact comparisons below.
		FRandomStream Expected = Barrel->FireRandomStream;
		const FVector Direction = TJRandom::RandomCone(Aim, 0.01f + 0.02f, Expected);
		// The multipliers scale the bounds before the draw, so there is one draw between 0.9 *
		// 30000 = 27000 and 1.1 * 50000 = 55000, and not separate draws for speed and multiplier.
		const float Speed = TJRandom::ValueBetween(0.9f * 30000.f, 1.1f * 50000.f, Expected);
		const float Rate = TJRandom::ValueBetween(3.f, 12.f, Expected);

		Fire(*Barrel);

		const std::vector<ATJBullet*> Bullets = BulletsOf(BulletClass);
		ASSERT_EQ(Bullets.size(), size_t(Shot + 1));
		// Earlier shots remain in the world, so the check takes the last entry and relies on
		// GetActorsOfClass listing actors in spawn order.
		const ATJBullet& Bullet = *Bullets.back();
		ExpectSameVector(Bullet.Velocity, Direction * Speed + FVector(15.f, -7.5f, 300.f));
		ExpectSameVector(Bullet.GetActorLocation(), Muzzle);
		EXPECT_EQ(Bullet.GetOwner(), Owner);
		EXPECT_EQ(Barrel->Cooldown, 1.f / Rate);
		// Equal seeds show that the shot made exactly the replayed draws and no more. It also
		// means the next pass starts from the state that this shot left behind.
		EXPECT_EQ(Barrel->FireRandomStream.Seed, Expected.Seed);
	}
}

// The stream moves on with each shot, so the four shots draw different values; bounds of the same
// size must still map every one of them to 5000, giving (0, 3000, 4000).
TEST_F(TJBarrelFiring, EqualMuzzleBoundsGiveTheSameSpeedForEveryDraw)
{
	BulletDefaults(BulletClass).MuzzleVelocityMin = 5000.f;
	BulletDefaults(BulletClass).MuzzleVelocityMax = 5000.f;
	for (int32 Shot = 0; Shot < 4; ++Shot)
	{
		Fire(*Barrel);
	}
	const std::vector<ATJBullet*> Bullets = BulletsOf(BulletClass);
	ASSERT_EQ(Bullets.size(), 4u);
	for (const ATJBullet* Bullet : Bullets)
	{
		ExpectSameVector(Bullet->Velocity, Aim.GetSafeNormal() * 5000.f);
	}
}

TEST_F(TJBarrelFiring, BulletTakesTheOwnersInstigator)
{
	APawn* Pawn = Cast<APawn>(World.CreateActor(FVector::ZeroVector, APawn::StaticClass()));
	ASSERT_TRUE(Pawn);
	// The shooter is given Pawn as its instigator and has no owner of its own. That keeps the two
	// results below apart: the bullet is owned by the shooter, but its instigator is the pawn and
	// not the shooter.
	AActor* Shooter = World->SpawnActorDeferred<AActor>(AActor::StaticClass(), FTransform::Identity, nullptr, Pawn);
	Shooter->CreateComponent<USceneComponent>(FName("Root"));
	UGameplayStatics::FinishSpawningActor(Shooter, FTransform::Identity);
	UTJBarrel* Subject = MakeBarrel(Shooter);

	Fire(*Subject);

	ASSERT_EQ(BulletsOf(BulletClass).size(), 1u);
	EXPECT_EQ(BulletsOf(BulletClass)[0]->GetOwner(), Shooter);
	EXPECT_EQ(BulletsOf(BulletClass)[0]->GetInstigator(), Pawn);
}

TEST_F(TJBarrelFiring, ZeroDirectionFromTheHookLeavesOnlyTheAddedVelocities)
{
	UClass* Class = MakeRecordingBarrelClass();
	const FVector Offset(0.f, 0.f, 50.f);
	ContentClass::OverrideHook<FTransformSig>(Class, FName("InitialBulletTransform"),
		[Offset](UObject&, const std::function<FTransformSig>&, FVector L, FVector, FVector& OutL, FVector& OutD) {
			OutL = L + Offset;
			OutD = FVector::ZeroVector;
		});
	UPrimitiveComponent* Parent = MakeSimulatingParent(FVector(0.f, 0.f, 500.f));
	Parent->SetPhysicsLinearVelocity(FVector(200.f, 0.f, -40.f));
	UTJBarrel* Subject = MakeBarrel(Parent->GetOwner(), Class);
	Subject->AttachToComponent(Parent, FAttachmentTransformRules::KeepRelativeTransform);
	Subject->AdditionalVelocity = FVector(1.f, 2.f, 3.f);
	Subject->InheritVelocity = 0.5f;
	const FRandomStream Before = Subject->FireRandomStream;
	// Read before firing, because the recoil pushes the parent and would change the value.
	const FVector ParentVelocity = Parent->GetPhysicsLinearVelocityAtPoint(Muzzle + Offset);

	Fire(*Subject);

	// A zero direction does not shorten the draw sequence: speed and rate are still drawn,
	// although the speed is then multiplied by zero.
	EXPECT_EQ(DrawsSince(Before, Subject->FireRandomStream), 2);
	ASSERT_EQ(BulletsOf(BulletClass).size(), 1u);
	const ATJBullet& Bullet = *BulletsOf(BulletClass)[0];
	// The parent does not spin, so its velocity at the point is (200, 0, -40) and the result is
	// (1, 2, 3) + (100, 0, -20) = (101, 2, -17).
	const FVector Expected = FVector(1.f, 2.f, 3.f) + 0.5f * ParentVelocity;
	ExpectSameVector(Bullet.Velocity, Expected);
	ExpectSameVector(Bullet.GetActorLocation(), Muzzle + Offset);
	ASSERT_EQ(RecoilCalls.size(), 1u);
	ExpectSameVector(RecoilCalls[0].Location, Muzzle + Offset);
}

TEST_F(TJBarrelFiring, SimulatingParentGivesItsVelocityAndTakesTheRecoil)
{
	BulletDefaults(BulletClass).Mass = 0.02f;
	UClass* Class = MakeRecordingBarrelClass();
	const FVector Centre(0.f, 0.f, 500.f);
	UPrimitiveComponent* Parent = MakeSimulatingParent(Centre);
	Parent->SetPhysicsLinearVelocity(FVector(300.f, -100.f, 0.f));
	UTJBarrel* Subject = MakeBarrel(Parent->GetOwner(), Class);
	Subject->AttachToComponent(Parent, FAttachmentTransformRules::KeepRelativeTransform);
	Subject->AdditionalVelocity = FVector(0.f, 0.f, 25.f);
	Subject->InheritVelocity = 0.75f;
	Subject->RecoilMultiplier = 2.5f;
	const FVector Direction = FVector(1.f, 0.f, 0.f);
	const FVector ParentVelocity = Parent->GetPhysicsLinearVelocityAtPoint(Centre);
	const FVector VelocityBefore = Parent->GetPhysicsLinearVelocity();

	Subject->ChamberedBullet = BulletClass;
	// Firing from the parent's centre keeps the recoil from turning it, so the whole impulse shows
	// up as a change in linear velocity.
	Subject->SpawnBullet(Subject->GetOwner(), Centre, Direction);

	// The launch velocity is (20000 + 225, -75, 25) = (20225, -75, 25). With mass 0.02 and
	// multiplier 2.5 the factor is 0.05, so the impulse is (-1011.25, 3.75, -1.25), and on 2 kg it
	// changes the parent's velocity by half of that.
	const FVector Launch = (Direction * 20000.f + FVector(0.f, 0.f, 25.f)) + 0.75f * ParentVelocity;
	ASSERT_EQ(BulletsOf(BulletClass).size(), 1u);
	ExpectSameVector(BulletsOf(BulletClass)[0]->Velocity, Launch);
	ASSERT_EQ(RecoilCalls.size(), 1u);
	EXPECT_EQ(RecoilCalls[0].Component, Parent);
	ExpectSameVector(RecoilCalls[0].Location, Centre);
	// The impulse answers the whole launch velocity, the inherited part included.
	ExpectSameVector(RecoilCalls[0].Impulse, -(Launch * 0.02f * 2.5f));
	// The default body pushes the parent: at its centre, the velocity changes by impulse / mass.
	ExpectNearVector(Parent->GetPhysicsLinearVelocity() - VelocityBefore, RecoilCalls[0].Impulse * (1.f / Parent->GetMass()), 1e-2f);
}

// Recoil and inheritance follow different rules. Any primitive parent gets the ApplyRecoil call,
// even one that does not simulate, while a plain scene component or no parent gets none. Velocity
// is inherited here only from the simulating primitive.
TEST_F(TJBarrelFiring, ParentKindDecidesInheritedVelocityAndRecoil)
{
	enum class EParent
	{
		None,
		Scene,
		StaticPrimitive,
		SimulatingPrimitive,
	};
	struct FParentCase
	{
		const char* Name;
		EParent Kind;
		bool bRecoilCalled;
		bool bInherits;
	};
	const FParentCase Cases[] = {
		{"NoParent", EParent::None, false, false},
		{"SceneComponent", EParent::Scene, false, false},
		{"StaticPrimitive", EParent::StaticPrimitive, true, false},
		{"SimulatingPrimitive", EParent::SimulatingPrimitive, true, true},
	};
	for (const FParentCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		UClass* Class = MakeRecordingBarrelClass();
		USceneComponent* Parent = nullptr;
		AActor* Holder = nullptr;
		switch (Case.Kind)
		{
		case EParent::None:
			Holder = World.CreateActor();
			break;
		case EParent::Scene:
			Holder = World.CreateActor();
			Parent = Holder->GetRootComponent();
			break;
		case EParent::StaticPrimitive:
			Parent = World.CreateBox(FVector(-10.f, -10.f, 490.f), FVector(10.f, 10.f, 510.f));
			Holder = Parent->GetOwner();
			break;
		case EParent::SimulatingPrimitive:
			Parent = MakeSimulatingParent(FVector(0.f, 0.f, 500.f));
			Holder = Parent->GetOwner();
			break;
		}
		// Null for the first two cases. It is dereferenced only where bInherits is set, which the
		// table does only for the simulating primitive, so a new inheriting case must also have a
		// primitive parent.
		UPrimitiveComponent* Primitive = Cast<UPrimitiveComponent>(Parent);
		if (Case.bInherits)
		{
			Primitive->SetPhysicsLinearVelocity(FVector(0.f, 400.f, 0.f));
		}
		UTJBarrel* Subject = MakeBarrel(Holder, Class);
		if (Parent)
		{
			Subject->AttachToComponent(Parent, FAttachmentTransformRules::KeepRelativeTransform);
		}
		UClass* Bullets = MakeQuietBulletClass();
		RecoilCalls.clear();
		// The whole velocity is expected in the bullet, so the test relies on the barrel's default
		// InheritVelocity being 1. It is sampled before the shot because the recoil changes it.
		const FVector Inherited = Case.bInherits ? Primitive->GetPhysicsLinearVelocityAtPoint(Muzzle) : FVector::ZeroVector;

		Fire(*Subject, Bullets);

		ASSERT_EQ(BulletsOf(Bullets).size(), 1u);
		ExpectSameVector(BulletsOf(Bullets)[0]->Velocity, Aim.GetSafeNormal() * 20000.f + Inherited);
		ASSERT_EQ(RecoilCalls.size(), Case.bRecoilCalled ? 1u : 0u);
		if (Case.bRecoilCalled)
		{
			EXPECT_EQ(RecoilCalls[0].Component, Primitive);
		}
	}
}

// One shot makes one ApplyRecoil call, with the impulse multiplied by the pellet count. A single
// bullet here gives -(0, 60, 80), so ten pellets give -(0, 600, 800). ShotCount is ignored unless
// Shotgun is set, and a count of zero still makes the call, with a zero impulse and no bullets.
TEST_F(TJBarrelFiring, ShotgunRecoilScalesWithShotCount)
{
	struct FShotgunCase
	{
		const char* Name;
		bool Shotgun;
		int32 ShotCount;
		float Factor;
	};
	const FShotgunCase Cases[] = {
		{"SingleBullet", false, 10, 1.f},
		{"TenPellets", true, 10, 10.f},
		{"ThreePellets", true, 3, 3.f},
		{"NoPellets", true, 0, 0.f},
	};
	// The box does not simulate, so repeated recoil never moves it and no inherited velocity
	// creeps into later cases.
	UPrimitiveComponent* Parent = World.CreateBox(FVector(-10.f, -10.f, 490.f), FVector(10.f, 10.f, 510.f));
	UTJBarrel* Subject = MakeBarrel(Parent->GetOwner(), MakeRecordingBarrelClass());
	Subject->AttachToComponent(Parent, FAttachmentTransformRules::KeepRelativeTransform);
	Subject->RecoilMultiplier = 0.5f;
	for (const FShotgunCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		UClass* Class = MakeQuietBulletClass();
		BulletDefaults(Class).Shotgun = Case.Shotgun;
		BulletDefaults(Class).ShotCount = Case.ShotCount;
		BulletDefaults(Class).ShotSpread = 0.f;
		RecoilCalls.clear();

		Fire(*Subject, Class);

		ASSERT_EQ(RecoilCalls.size(), 1u);
		const FVector Single = -(Aim.GetSafeNormal() * 20000.f * 0.01f * 0.5f);
		ExpectSameVector(RecoilCalls[0].Impulse, Single * Case.Factor);
		EXPECT_EQ(BulletsOf(Class).size(), size_t(Case.Shotgun ? Case.ShotCount : 1));
	}
}

TEST_F(TJBarrelFiring, CooldownIsOneOverTheDrawnRate)
{
	struct FCooldownCase
	{
		const char* Name;
		EFireMode Mode;
		float RateMin;
		float RateMax;
		float Expected;
	};
	const float Infinity = std::numeric_limits<float>::infinity();
	const FCooldownCase Cases[] = {
		{"TwoPerSecond", EFireMode::FM_Auto, 2.f, 2.f, 0.5f},
		{"FourPerSecondSemiauto", EFireMode::FM_Semiauto, 4.f, 4.f, 0.25f},
		{"ZeroRate", EFireMode::FM_Burst, 0.f, 0.f, Infinity},
		{"GatlingKeepsTheCooldown", EFireMode::FM_Gatling, 2.f, 2.f, 0.3f},
	};
	for (const FCooldownCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Barrel->FireMode = Case.Mode;
		Barrel->FireRateMin = Case.RateMin;
		Barrel->FireRateMax = Case.RateMax;
		// Starts from a value that none of the rates produces, so the Gatling case can show that
		// the cooldown was left alone.
		Barrel->Cooldown = 0.3f;
		Fire(*Barrel);
		EXPECT_EQ(Barrel->Cooldown, Case.Expected);
	}

	// Between different bounds the rate is the fourth draw's value between them.
	Barrel->FireMode = EFireMode::FM_Auto;
	Barrel->FireRateMin = 5.f;
	Barrel->FireRateMax = 10.f;
	FRandomStream Expected = Barrel->FireRandomStream;
	(void)TJRandom::Fraction(Expected);
	// This shot has no cone, so the one value thrown away above is the speed draw and this one
	// sets the rate. A U of 0.5, for example, would give a rate of 7.5 and a cooldown of about
	// 0.133 s.
	const float U = TJRandom::Fraction(Expected);
	Fire(*Barrel);
	EXPECT_EQ(Barrel->Cooldown, 1.f / (5.f + (10.f - 5.f) * U));
}

// Every mode runs from all four combinations of trigger and charge, because an Unchanged effect
// can only be told from Set or Cleared when both starting values are tried. The value outside the
// enum still fires and empties the chamber but touches neither flag.
TEST_F(TJBarrelFiring, FireModeDecidesTriggerAndCharge)
{
	enum class EEffect
	{
		Unchanged,
		Set,
		Cleared,
	};
	struct FModeCase
	{
		const char* Name;
		EFireMode Mode;
		EEffect Shooting;
		EEffect LoadNext;
	};
	const FModeCase Cases[] = {
		{"Auto", EFireMode::FM_Auto, EEffect::Unchanged, EEffect::Set},
		{"Semiauto", EFireMode::FM_Semiauto, EEffect::Cleared, EEffect::Set},
		{"Burst", EFireMode::FM_Burst, EEffect::Unchanged, EEffect::Set},
		{"InterBurst", EFireMode::FM_InterBurst, EEffect::Unchanged, EEffect::Set},
		{"Manual", EFireMode::FM_Manual, EEffect::Cleared, EEffect::Cleared},
		{"Slamfire", EFireMode::FM_Slamfire, EEffect::Unchanged, EEffect::Cleared},
		{"Gatling", EFireMode::FM_Gatling, EEffect::Unchanged, EEffect::Set},
		{"OutsideTheEnum", static_cast<EFireMode>(42), EEffect::Unchanged, EEffect::Unchanged},
	};
	const auto Apply = [](EEffect Effect, bool Before) { return Effect == EEffect::Unchanged ? Before : Effect == EEffect::Set; };
	for (const FModeCase& Case : Cases)
	{
		for (const bool ShootingBefore : {false, true})
		{
			for (const bool LoadNextBefore : {false, true})
			{
				SCOPED_TRACE(std::string(Case.Name) + (ShootingBefore ? " shooting" : " idle") + (LoadNextBefore ? " loading" : " held"));
				Barrel->FireMode = Case.Mode;
				Barrel->Shooting = ShootingBefore;
				Barrel->LoadNext = LoadNextBefore;
				Fire(*Barrel);
				EXPECT_EQ(Barrel->Shooting, Apply(Case.Shooting, ShootingBefore));
				EXPECT_EQ(Barrel->LoadNext, Apply(Case.LoadNext, LoadNextBefore));
				EXPECT_EQ(Barrel->ChamberedBullet.Get(), nullptr);
			}
		}
	}
}

// The countdown does not depend on the mode. It takes one off only while the count is above zero,
// so 0 does not go negative and -2 is left as it is.
TEST_F(TJBarrelFiring, EachShotCountsTheBurstDownInEveryMode)
{
	struct FBurstCase
	{
		const char* Name;
		EFireMode Mode;
		int32 Before;
		int32 After;
	};
	const FBurstCase Cases[] = {
		{"BurstThree", EFireMode::FM_Burst, 3, 2},
		{"InterBurstLast", EFireMode::FM_InterBurst, 1, 0},
		{"AutoWithBurstLeft", EFireMode::FM_Auto, 2, 1},
		{"GatlingWithBurstLeft", EFireMode::FM_Gatling, 5, 4},
		{"NoneLeft", EFireMode::FM_Burst, 0, 0},
		{"NegativeStays", EFireMode::FM_Auto, -2, -2},
	};
	for (const FBurstCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Barrel->FireMode = Case.Mode;
		Barrel->BurstRemaining = Case.Before;
		Fire(*Barrel);
		EXPECT_EQ(Barrel->BurstRemaining, Case.After);
	}
}

TEST_F(TJBarrelFiring, HooksEventsAndSpawnComeInOrder)
{
	std::vector<std::string> Log;
	UClass* Class = MakeBarrelClass();
	ContentClass::OverrideHook<FTransformSig>(Class, FName("InitialBulletTransform"),
		[&Log](UObject&, const std::function<FTransformSig>& Super, FVector L, FVector D, FVector& OutL, FVector& OutD) {
			Log.push_back("Transform");
			Super(L, D, OutL, OutD);
		});
	ContentClass::OverrideHook<FRecoilSig>(Class, FName("ApplyRecoil"),
		[&Log](UObject&, const std::function<FRecoilSig>& Super, UPrimitiveComponent* C, FVector L, FVector I) {
			Log.push_back("Recoil");
			Super(C, L, I);
		});
	UPrimitiveComponent* Parent = World.CreateBox(FVector(-10.f, -10.f, 490.f), FVector(10.f, 10.f, 510.f));
	UTJBarrel* Subject = MakeBarrel(Parent->GetOwner(), Class);
	Subject->AttachToComponent(Parent, FAttachmentTransformRules::KeepRelativeTransform);
	Subject->FireRateMin = 4.f;
	Subject->FireRateMax = 4.f;
	Subject->FireMode = EFireMode::FM_Semiauto;
	Subject->Shooting = true;
	Subject->BurstRemaining = 1;

	UClass* Bullets = MakeQuietBulletClass();
	// Added after MakeQuietBulletClass has set up the class defaults, so it logs the construction
	// of the spawned bullet. It runs inside SpawnBullet, which lets it look at the barrel halfway
	// through a shot.
	Bullets->ContentConstructors.push_back([&Log, Subject](UObject&) {
		Log.push_back("Spawn");
		// The shot's bookkeeping comes after the spawn.
		EXPECT_EQ(Subject->Cooldown, 0.f);
		EXPECT_TRUE(Subject->ChamberedBullet.GetIfValid());
		EXPECT_TRUE(Subject->Shooting);
	});
	Subject->BeforeShotFired.AddNative(Owner, [&Log, Subject, this] {
		Log.push_back("Before");
		EXPECT_TRUE(RecoilCalls.empty());
		EXPECT_TRUE(Subject->ChamberedBullet.GetIfValid());
	});
	// Listeners see a finished shot: cooldown set to 1 / 4, chamber empty, trigger released by
	// Semiauto and the burst counted down. A listener that reads the chamber to learn what was
	// fired must use BeforeShotFired instead.
	Subject->ShotFired.AddNative(Owner, [&Log, Subject] {
		Log.push_back("ShotFired");
		EXPECT_EQ(Subject->Cooldown, 0.25f);
		EXPECT_EQ(Subject->ChamberedBullet.Get(), nullptr);
		EXPECT_FALSE(Subject->Shooting);
		EXPECT_EQ(Subject->BurstRemaining, 0);
	});

	Fire(*Subject, Bullets);

	const std::vector<std::string> Expected = {"Transform", "Recoil", "Before", "Spawn", "ShotFired"};
	EXPECT_EQ(Log, Expected);
}

// The first step is left on here, unlike in the quiet classes, so the bullet flies and hits while
// SpawnBullet is still running. Impact code therefore sees the barrel before its cooldown is set.
TEST_F(TJBarrelFiring, PointBlankImpactComesBeforeCooldownAndShotFired)
{
	UClass* Class = MakeBulletClass();
	ATJBullet& Defaults = BulletDefaults(Class);
	Defaults.RandomFirstStepDelta = false;
	Defaults.FixedStep = true;
	Defaults.FixedStepSeconds = 0.01f;
	Defaults.SafeLaunch = false;
	std::vector<std::string> Log;
	ContentClass::OverrideHook<FImpactSig>(Class, FName("OnImpact"),
		[&Log, this](UObject&, const std::function<FImpactSig>&, bool, bool, FVector, FVector, FVector, FVector, FVector, FVector, float,
			AActor*, USceneComponent*, FName, UPhysicalMaterial*, FHitResult) {
			Log.push_back("Impact");
			EXPECT_EQ(Barrel->Cooldown, 0.f);
		});
	Barrel->BeforeShotFired.AddNative(Owner, [&Log] { Log.push_back("Before"); });
	Barrel->ShotFired.AddNative(Owner, [&Log, this] {
		Log.push_back("ShotFired");
		EXPECT_EQ(Barrel->Cooldown, 0.5f);
	});
	Barrel->FireRateMin = 2.f;
	Barrel->FireRateMax = 2.f;
	// A wall 100 cm in front of the muzzle; the first step flies 1000 cm.
	World.CreateBox(FVector(100.f, -100.f, 0.f), FVector(150.f, 100.f, 200.f));

	Barrel->ChamberedBullet = Class;
	Barrel->SpawnBullet(Owner, FVector(0.f, 0.f, 100.f), FVector(1.f, 0.f, 0.f));

	// The wall may report an entry and an exit; every impact lies between the two events.
	ASSERT_GE(Log.size(), 3u);
	EXPECT_EQ(Log.front(), "Before");
	EXPECT_EQ(Log.back(), "ShotFired");
	for (size_t Index = 1; Index + 1 < Log.size(); ++Index)
	{
		EXPECT_EQ(Log[Index], "Impact");
	}
}

TEST_F(TJBarrelFiring, ShotFiredGoesThroughTheMulticastWhenReplicated)
{
	for (const bool bReplicate : {true, false})
	{
		SCOPED_TRACE(bReplicate ? "Replicated" : "LocalOnly");
		UTJBarrel* Subject = MakeBarrel(World.CreateActor(), UTJFiringTestBarrel::StaticClass());
		UTJFiringTestBarrel& Recording = *Cast<UTJFiringTestBarrel>(Subject);
		Subject->ReplicateShotFiredEvents = bReplicate;
		int32 ShotsFired = 0;
		Subject->ShotFired.AddNative(Owner, [&ShotsFired] { ++ShotsFired; });

		Fire(*Subject);

		EXPECT_EQ(ShotsFired, 1);
		const std::vector<FName> Expected = bReplicate ? std::vector<FName>{FName("ShotFiredMulticast")} : std::vector<FName>{};
		EXPECT_EQ(Recording.RemoteCalls, Expected);
	}
}

// Cycling reads the entry at the position and moves on by one. The position may rest at the list's
// size; the wrap happens on the next call, so 2 of 3 gives entry 2 and position 3, and the call
// after that gives entry 0 and position 1. Consuming takes the front entry and ignores both
// position and count.
TEST_F(TJBarrelFiring, NextBulletChambersFromTheAmmunition)
{
	struct FChamberCase
	{
		const char* Name;
		bool CycleAmmo;
		bool Unlimited;
		int32 Count;
		int32 Pos;
		int32 AmmoSize;
		int32 ExpectedIndex; ///< Index into the original list; -1: nothing chambered.
		int32 ExpectedPos;
		int32 ExpectedCount;
		int32 ExpectedAmmoSize;
	};
	const FChamberCase Cases[] = {
		{"CycleFromPosition", true, true, 0, 1, 3, 1, 2, 0, 3},
		{"CycleLastEntry", true, true, 0, 2, 3, 2, 3, 0, 3},
		{"CycleAtEndWraps", true, true, 0, 3, 3, 0, 1, 0, 3},
		{"CyclePastEndWraps", true, true, 0, 5, 3, 0, 1, 0, 3},
		{"CycleNegativeStartsOver", true, true, 0, -2, 3, 0, 1, 0, 3},
		{"UnlimitedKeepsNegativeCount", true, true, -5, 0, 3, 0, 1, -5, 3},
		{"UnlimitedKeepsCount", true, true, 7, 0, 3, 0, 1, 7, 3},
		{"CountedCycle", true, false, 2, 1, 3, 1, 2, 1, 3},
		{"CountedCycleLastBullet", true, false, 1, 0, 3, 0, 1, 0, 3},
		{"CountedCycleEmpty", true, false, 0, 1, 3, -1, 1, 0, 3},
		{"CountedCycleNegative", true, false, -1, 1, 3, -1, 1, -1, 3},
		{"CycleNoAmmo", true, true, 5, 0, 0, -1, 0, 5, 0},
		{"ConsumeFront", false, false, 0, 5, 3, 0, 5, 0, 2},
		{"ConsumeIgnoresCount", false, true, -3, 2, 2, 0, 2, -3, 1},
		{"ConsumeNoAmmo", false, false, 4, 1, 0, -1, 1, 4, 0},
	};
	UClass* const Classes[] = {MakeQuietBulletClass(), MakeQuietBulletClass(), MakeQuietBulletClass()};
	for (const FChamberCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		UTJBarrel* Subject = MakeBarrel(World.CreateActor());
		int32 Ready = 0;
		int32 Depleted = 0;
		Subject->ReadyToShoot.AddNative(Owner, [&Ready] { ++Ready; });
		Subject->AmmoDepleted.AddNative(Owner, [&Depleted] { ++Depleted; });
		Subject->CycleAmmo = Case.CycleAmmo;
		Subject->CycleAmmoUnlimited = Case.Unlimited;
		Subject->CycleAmmoCount = Case.Count;
		Subject->CycleAmmoPos = Case.Pos;
		for (int32 Index = 0; Index < Case.AmmoSize; ++Index)
		{
			Subject->Ammo.push_back(Classes[Index]);
		}
		const FRandomStream Before = Subject->FireRandomStream;

		Subject->NextBullet();

		const bool bChambered = Case.ExpectedIndex >= 0;
		EXPECT_EQ(Subject->ChamberedBullet.Get(), bChambered ? Classes[Case.ExpectedIndex] : nullptr);
		EXPECT_EQ(Subject->CycleAmmoPos, Case.ExpectedPos);
		EXPECT_EQ(Subject->CycleAmmoCount, Case.ExpectedCount);
		ASSERT_EQ(Subject->Ammo.size(), size_t(Case.ExpectedAmmoSize));
		if (!Case.CycleAmmo && bChambered)
		{
			// The others moved up one place.
			for (int32 Index = 0; Index < Case.ExpectedAmmoSize; ++Index)
			{
				// The front entry is gone, so the list now starts at the original second class:
				// three entries become Classes[1] and Classes[2].
				EXPECT_EQ(Subject->Ammo[Index].Get(), Classes[Index + 1]);
			}
		}
		// Each call on a chamber without a bullet raises exactly one of the two events, once.
		EXPECT_EQ(Ready, bChambered ? 1 : 0);
		EXPECT_EQ(Depleted, bChambered ? 0 : 1);
		EXPECT_EQ(DrawsSince(Before, Subject->FireRandomStream), 0);
	}
}

// A valid bullet in the chamber makes the call do nothing at all: no ammunition is used and no
// event is raised. A class that is not a bullet class counts as an empty chamber and is replaced.
TEST_F(TJBarrelFiring, NextBulletKeepsAValidChamberAndOverwritesAnInvalidOne)
{
	UClass* First = MakeQuietBulletClass();
	UClass* Second = MakeQuietBulletClass();
	Barrel->CycleAmmo = false;
	Barrel->Ammo = {Second};
	int32 Ready = 0;
	Barrel->ReadyToShoot.AddNative(Owner, [&Ready] { ++Ready; });

	Barrel->ChamberedBullet = First;
	Barrel->NextBullet();
	EXPECT_EQ(Barrel->ChamberedBullet.Get(), First);
	EXPECT_EQ(Barrel->Ammo.size(), 1u);
	EXPECT_EQ(Ready, 0);

	Barrel->ChamberedBullet = AActor::StaticClass();
	Barrel->NextBullet();
	EXPECT_EQ(Barrel->ChamberedBullet.Get(), Second);
	EXPECT_TRUE(Barrel->Ammo.empty());
	EXPECT_EQ(Ready, 1);
}

TEST_F(TJBarrelFiring, ConsumedMagazineRunsDryAndDepletesOnEveryCall)
{
	UClass* First = MakeQuietBulletClass();
	UClass* Second = MakeQuietBulletClass();
	Barrel->CycleAmmo = false;
	Barrel->Ammo = {First, Second};
	int32 Depleted = 0;
	Barrel->AmmoDepleted.AddNative(Owner, [&Depleted] { ++Depleted; });

	Barrel->NextBullet();
	EXPECT_EQ(Barrel->ChamberedBullet.Get(), First);
	// The shot is what empties the chamber. Without it the next NextBullet would find First still
	// there and leave Second in the list.
	Barrel->SpawnBullet(Owner, Muzzle, Aim);
	Barrel->NextBullet();
	EXPECT_EQ(Barrel->ChamberedBullet.Get(), Second);
	Barrel->SpawnBullet(Owner, Muzzle, Aim);
	EXPECT_TRUE(Barrel->Ammo.empty());
	EXPECT_EQ(Depleted, 0);

	Barrel->NextBullet();
	Barrel->NextBullet();
	EXPECT_EQ(Depleted, 2);
	EXPECT_EQ(Barrel->ChamberedBullet.Get(), nullptr);
	EXPECT_EQ(BulletsOf(First).size(), 1u);
	EXPECT_EQ(BulletsOf(Second).size(), 1u);
}

// Chambering an empty entry counts as a success: the event is raised, the count drops from 2 to 1
// and the position moves on. Since the chamber still holds nothing, the following NextBullet goes
// straight to the next entry, with no shot needed in between.
TEST_F(TJBarrelFiring, EmptyEntryIsChamberedAsNothingAndUsesUpABullet)
{
	UClass* Real = MakeQuietBulletClass();
	Barrel->CycleAmmo = true;
	Barrel->CycleAmmoUnlimited = false;
	Barrel->CycleAmmoCount = 2;
	Barrel->Ammo = {nullptr, Real};
	int32 Ready = 0;
	Barrel->ReadyToShoot.AddNative(Owner, [&Ready] { ++Ready; });

	Barrel->NextBullet();
	EXPECT_EQ(Barrel->ChamberedBullet.Get(), nullptr);
	EXPECT_EQ(Ready, 1);
	EXPECT_EQ(Barrel->CycleAmmoCount, 1);
	// Nothing to fire from an empty chamber.
	const FRandomStream Before = Barrel->FireRandomStream;
	Barrel->SpawnBullet(Owner, Muzzle, Aim);
	EXPECT_EQ(DrawsSince(Before, Barrel->FireRandomStream), 0);

	Barrel->NextBullet();
	EXPECT_EQ(Barrel->ChamberedBullet.Get(), Real);
	EXPECT_EQ(Ready, 2);
	EXPECT_EQ(Barrel->CycleAmmoCount, 0);
	EXPECT_EQ(Barrel->CycleAmmoPos, 2);
}

TEST_F(TJBarrelFiring, DefaultRecoilPushesOnlyASimulatingComponent)
{
	UPrimitiveComponent* Moving = MakeSimulatingParent(FVector(0.f, 0.f, 500.f));
	UPrimitiveComponent* Fixed = World.CreateBox(FVector(100.f, 0.f, 0.f), FVector(120.f, 20.f, 20.f));
	const FVector Impulse(-4.f, 0.f, 0.f);

	Barrel->ApplyRecoil(Moving, Moving->GetComponentLocation(), Impulse);
	Barrel->ApplyRecoil(Fixed, Fixed->GetComponentLocation(), Impulse);

	// The 2 kg body should move by -4 / 2 = -2 along X. The small tolerance allows for rounding in
	// the physics body, whereas the fixed box must stay at exactly zero.
	ExpectNearVector(Moving->GetPhysicsLinearVelocity(), Impulse * (1.f / Moving->GetMass()), 1e-3f);
	ExpectSameVector(Fixed->GetPhysicsLinearVelocity(), FVector::ZeroVector);
}

// Through the world's tick, which chambers and fires on the authority.

TEST_F(TJBarrelFiring, HeldTriggerEmptiesAConsumedMagazineThenDepletesEveryFrame)
{
	UClass* First = MakeQuietBulletClass();
	UClass* Second = MakeQuietBulletClass();
	Barrel->CycleAmmo = false;
	Barrel->Ammo = {First, Second};
	Barrel->FireRateMin = 10.f;
	Barrel->FireRateMax = 10.f;
	int32 Depleted = 0;
	int32 Shots = 0;
	Barrel->AmmoDepleted.AddNative(Owner, [&Depleted] { ++Depleted; });
	Barrel->ShotFired.AddNative(Owner, [&Shots] { ++Shots; });
	Barrel->Shoot(true);

	// A rate of 10 gives a cooldown of 0.1 s, so one 0.15 s frame has room for two shots, at 0 and
	// at 0.1. The barrel has to chamber and fire more than once within a tick for this to pass.
	World.Tick(0.15f);
	EXPECT_EQ(Shots, 2);
	EXPECT_TRUE(Barrel->Ammo.empty());
	EXPECT_EQ(Depleted, 0);
	World.Tick(0.15f, 3);
	EXPECT_EQ(Shots, 2);
	// With the trigger held and no ammunition, AmmoDepleted is raised once per frame, not just
	// once when the magazine runs dry. Listeners have to cope with the repeats.
	EXPECT_EQ(Depleted, 3);
	EXPECT_EQ(BulletsOf(First).size(), 1u);
	EXPECT_EQ(BulletsOf(Second).size(), 1u);
}

TEST_F(TJBarrelFiring, ManualModeNeedsAChargeAndANewPressPerShot)
{
	// One entry has to serve two shots, so the test relies on the barrel's default ammunition
	// settings not using it up.
	Barrel->Ammo = {BulletClass};
	Barrel->FireMode = EFireMode::FM_Manual;
	// The cooldown of 0.01 s is far shorter than a 0.1 s frame, so a missing second shot can only
	// come from the cleared trigger and charge.
	Barrel->FireRateMin = 100.f;
	Barrel->FireRateMax = 100.f;
	Barrel->Shoot(true);
	World.Tick(0.1f, 3);
	EXPECT_EQ(BulletsOf(BulletClass).size(), 1u);
	EXPECT_FALSE(Barrel->Shooting);
	EXPECT_FALSE(Barrel->LoadNext);

	// A press without a charge fires nothing: the chamber stays empty.
	Barrel->Shoot(true);
	World.Tick(0.1f, 2);
	EXPECT_EQ(BulletsOf(BulletClass).size(), 1u);
	EXPECT_EQ(Barrel->ChamberedBullet.Get(), nullptr);

	// The charge chambers, and the held press fires it.
	Barrel->Charge();
	World.Tick(0.1f, 2);
	EXPECT_EQ(BulletsOf(BulletClass).size(), 2u);
	EXPECT_FALSE(Barrel->Shooting);
}
