#include "BulletTestUtils.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{
/// A convoy: a weapon (with a scope on it) carried by a driver who sits in a vehicle, a passenger
/// with a weapon of their own in the same vehicle, a bystander attached to nothing, and an actor
/// named in the bullet's SafeLaunchIgnoredActors.
enum EConvoyActor : int32
{
	None = -1,
	Vehicle,
	Driver,
	Weapon,
	Scope,
	Passenger,
	PassengerWeapon,
	Bystander,
	Listed,
	ConvoyActorCount,
};

struct FConvoy
{
	explicit FConvoy(FTestWorld& World)
	{
		for (int32 Index = 0; Index < ConvoyActorCount; ++Index)
		{
			Actors[Index] = World.CreateActor(FVector(100.f * Index, 0.f, 0.f));
		}
		Attach(Driver, Vehicle);
		Attach(Weapon, Driver);
		Attach(Scope, Weapon);
		Attach(Passenger, Vehicle);
		Attach(PassengerWeapon, Passenger);
	}

	void Attach(EConvoyActor Child, EConvoyActor Parent) const
	{
		ASSERT_TRUE(Get(Child)->AttachToActor(Get(Parent), FAttachmentTransformRules::KeepWorldTransform));
	}

	AActor* Get(EConvoyActor Which) const { return Which == None ? nullptr : Actors[Which]; }

	std::vector<AActor*> GetAll(const std::vector<EConvoyActor>& Which) const
	{
		std::vector<AActor*> Out;
		for (EConvoyActor Actor : Which)
		{
			Out.push_back(Get(Actor));
		}
		return Out;
	}

	AActor* Actors[ConvoyActorCount] = {};
};

/// A bullet that stands still in World.
ATJBullet& SpawnBullet(FTestWorld& World)
{
	UClass* Class = MakeBulletClass();
	BulletDefaults(Class).DoFirstStepImmediately = false;
	ATJBullet* Bullet = World->SpawnActorDeferred<ATJBullet>(Class, FTransform::Identity);
	UGameplayStatics::FinishSpawningActor(Bullet, FTransform::Identity);
	return *Bullet;
}

/// The actors a list makes the trace ignore: its non-null entries, duplicates folded.
std::set<AActor*> IgnoredSet(const std::vector<AActor*>& List)
{
	std::set<AActor*> Out;
	for (AActor* Actor : List)
	{
		if (Actor)
		{
			Out.insert(Actor);
		}
	}
	return Out;
}
}

TEST(TJBulletSafeLaunch, ListFollowsTheSwitchesAndTheAttachmentTree)
{
	// Head: the entries the list starts with, in order (the copy of SafeLaunchIgnoredActors, the
	// owner, then the attach parents upwards). Set: every non-null actor the list holds.
	struct FListCase
	{
		const char* Name;
		EConvoyActor Owner;
		bool bIgnoreAttachParent;
		bool bIgnoreAllAttached;
		std::vector<EConvoyActor> Head;
		std::vector<EConvoyActor> Set;
	};
	const std::vector<EConvoyActor> WholeConvoy = {Listed, Weapon, Driver, Vehicle, Scope, Passenger, PassengerWeapon};
	const FListCase Cases[] = {
		{"NoOwner", None, true, true, {Listed, None, None}, {Listed}},
		{"NoOwnerSwitchesOff", None, false, false, {Listed, None, None}, {Listed}},
		{"ParentSwitchOff", Weapon, false, true, {Listed, None, Weapon}, {Listed, Weapon}},
		{"BothSwitchesOff", Weapon, false, false, {Listed, None, Weapon}, {Listed, Weapon}},
		{"WeaponInVehicle", Weapon, true, true, {Listed, None, Weapon, Driver, Vehicle}, WholeConvoy},
		{"WeaponInVehicleAllAttachedOff", Weapon, true, false, {Listed, None, Weapon, Driver, Vehicle},
			{Listed, Weapon, Driver, Vehicle}},
		{"DriverAsOwner", Driver, true, true, {Listed, None, Driver, Vehicle}, WholeConvoy},
		{"UnattachedOwnerWithChildren", Vehicle, true, true, {Listed, None, Vehicle}, WholeConvoy},
		{"UnattachedOwnerAllAttachedOff", Vehicle, true, false, {Listed, None, Vehicle}, {Listed, Vehicle}},
		{"UnattachedOwnerWithoutChildren", Bystander, true, true, {Listed, None, Bystander}, {Listed, Bystander}},
	};
	FTestWorld World;
	const FConvoy Convoy(World);
	ATJBullet& Bullet = SpawnBullet(World);
	// A null entry is copied as it stands.
	Bullet.SafeLaunchIgnoredActors = {Convoy.Get(Listed), nullptr};
	for (const FListCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Bullet.SafeLaunchIgnoreAttachParent = Case.bIgnoreAttachParent;
		Bullet.SafeLaunchIgnoreAllAttached = Case.bIgnoreAllAttached;
		const std::vector<AActor*> List = Bullet.GetSafeLaunchIgnoredActors(Convoy.Get(Case.Owner));
		const std::vector<AActor*> Head = Convoy.GetAll(Case.Head);
		ASSERT_GE(List.size(), Head.size());
		EXPECT_EQ(std::vector<AActor*>(List.begin(), List.begin() + Head.size()), Head);
		if (!Case.bIgnoreAttachParent || !Case.bIgnoreAllAttached || Case.Owner == None)
		{
			// Without the attached actors the list ends after the chain.
			EXPECT_EQ(List.size(), Head.size());
		}
		const std::vector<AActor*> Expected = Convoy.GetAll(Case.Set);
		EXPECT_EQ(IgnoredSet(List), std::set<AActor*>(Expected.begin(), Expected.end()));
	}
}

TEST(TJBulletSafeLaunch, AttachedActorsComeDirectChildrenFirstThenEachSubtree)
{
	FTestWorld World;
	AActor* Root = World.CreateActor();
	AActor* First = World.CreateActor();
	AActor* Second = World.CreateActor();
	AActor* UnderFirst = World.CreateActor();
	AActor* UnderSecond = World.CreateActor();
	AActor* UnderUnderFirst = World.CreateActor();
	const FAttachmentTransformRules& Keep = FAttachmentTransformRules::KeepWorldTransform;
	ASSERT_TRUE(First->AttachToActor(Root, Keep));
	ASSERT_TRUE(Second->AttachToActor(Root, Keep));
	ASSERT_TRUE(UnderFirst->AttachToActor(First, Keep));
	ASSERT_TRUE(UnderSecond->AttachToActor(Second, Keep));
	ASSERT_TRUE(UnderUnderFirst->AttachToActor(UnderFirst, Keep));
	const ATJBullet& Bullet = SpawnBullet(World);

	const std::vector<AActor*> Expected = {First, Second, UnderFirst, UnderUnderFirst, UnderSecond};
	EXPECT_EQ(Bullet.GetAttachedActorsRecursive(Root), Expected);
	// Never the actor itself; a leaf has nothing below it.
	EXPECT_EQ(Bullet.GetAttachedActorsRecursive(UnderFirst), std::vector<AActor*>{UnderUnderFirst});
	EXPECT_TRUE(Bullet.GetAttachedActorsRecursive(UnderUnderFirst).empty());
}

TEST(TJBulletSafeLaunch, ListReflectsAttachmentsAtEachCall)
{
	FTestWorld World;
	const FConvoy Convoy(World);
	ATJBullet& Bullet = SpawnBullet(World);
	AActor* Latecomer = Convoy.Get(Bystander);
	AActor* OwnerWeapon = Convoy.Get(Weapon);
	EXPECT_EQ(IgnoredSet(Bullet.GetSafeLaunchIgnoredActors(OwnerWeapon)).count(Latecomer), 0u);

	// Boarding the owner's vehicle makes the bystander safe from the next list on.
	Convoy.Attach(Bystander, Vehicle);
	EXPECT_EQ(IgnoredSet(Bullet.GetSafeLaunchIgnoredActors(OwnerWeapon)).count(Latecomer), 1u);

	// Leaving drops it, and with the passenger gone so goes what the passenger carries.
	Latecomer->DetachFromActor();
	Convoy.Get(Passenger)->DetachFromActor();
	const std::set<AActor*> AfterLeaving = IgnoredSet(Bullet.GetSafeLaunchIgnoredActors(OwnerWeapon));
	EXPECT_EQ(AfterLeaving, (std::set<AActor*>{OwnerWeapon, Convoy.Get(Driver), Convoy.Get(Vehicle), Convoy.Get(Scope)}));

	// The driver getting out ends the chain there: the vehicle is no longer safe.
	Convoy.Get(Driver)->DetachFromActor();
	const std::vector<AActor*> OnFoot = Bullet.GetSafeLaunchIgnoredActors(OwnerWeapon);
	ASSERT_GE(OnFoot.size(), 2u);
	EXPECT_EQ(OnFoot[0], OwnerWeapon);
	EXPECT_EQ(OnFoot[1], Convoy.Get(Driver));
	EXPECT_EQ(IgnoredSet(OnFoot), (std::set<AActor*>{OwnerWeapon, Convoy.Get(Driver), Convoy.Get(Scope)}));
}

namespace
{
/// A bullet class without content overrides, whose step after a clear retrace takes that retrace's
/// query settings; level flight at 500 cm a step of 1/60 s.
UClass* PlainLevelBulletClass()
{
	UClass* Class = MakeBulletClass();
	ATJBullet& Defaults = BulletDefaults(Class);
	Defaults.OverrideGravity = true;
	Defaults.Gravity = FVector::ZeroVector;
	Defaults.DoFirstStepImmediately = false;
	Defaults.SafeDelay = 10.f;
	return Class;
}
}

TEST(TJBulletSafeLaunch, TheTraceAfterAClearRetraceIgnoresWhatTheRetraceIgnored)
{
	FTestWorld World;
	AActor* Shooter = World.CreateActor();
	// Held by the shooter and in the path of the second step: ignored while the bullet is safe.
	UPrimitiveComponent* Held = World.CreateBox({700.f, -50.f, -50.f}, {720.f, 50.f, 50.f});
	ASSERT_TRUE(Held->GetOwner()->AttachToActor(Shooter, FAttachmentTransformRules::KeepWorldTransform));
	// Not held, in the path of the third step and too thick to pass: hit.
	World.CreateBox({1200.f, -50.f, -50.f}, {3000.f, 50.f, 50.f});
	ATJBullet* Bullet = ATJBullet::SpawnOrReactivate(&World.Get(), PlainLevelBulletClass(), FTransform(FVector::ZeroVector),
		FVector(30000.f, 0.f, 0.f), Shooter, nullptr);
	ASSERT_TRUE(Bullet);
	const float Step = 1.f / 60.f;
	World.Tick(Step); // 0 to 500: clear, recorded for a retrace
	World.Tick(Step); // the retrace, then 500 to 1000 through the held box
	EXPECT_TRUE(Bullet->OwnerSafe);
	EXPECT_GT(Bullet->GetActorLocation().X, 990.f); // only drag held it back
	EXPECT_GT(Bullet->Velocity.X, 29000.f);
	EXPECT_EQ(Bullet->Velocity.Y, 0.f);
	EXPECT_EQ(Bullet->Velocity.Z, 0.f);
	World.Tick(Step); // the retrace, then 1000 to 1500 into the free box
	EXPECT_LT(Bullet->GetActorLocation().X, 1200.f);
	EXPECT_LT(Bullet->Velocity.X, 29000.f);
}
