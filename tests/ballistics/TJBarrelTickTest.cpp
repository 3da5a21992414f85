#include "BulletTestUtils.h"
#include "LogCapture.h"
#include "TJBarrel.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

/// A barrel that records what reaches its native bodies: each aim sent through ClientAim and the
/// muzzle of each shot that got past the chamber check. The aim's server body runs where the call
/// would run it: on the authority at once, never on a client's copy, whose call leaves for the server.
class UTJBarrelTickProbe : public UTJBarrel
{
	DECLARE_CLASS(UTJBarrelTickProbe, UTJBarrel)

public:
	struct FAim
	{
		FVector Location;
		FVector Direction;
	};
	std::vector<FAim> AimSends;
	std::vector<FAim> Muzzles;

	void ClientAim_Implementation(FVector_NetQuantize NewLocation, FVector_NetQuantizeNormal NewAim) override
	{
		AimSends.push_back({NewLocation, NewAim});
		const AActor* Owner = GetOwner();
		if (!Owner || Owner->GetRemoteRole() != ROLE_Authority)
		{
			Super::ClientAim_Implementation(NewLocation, NewAim);
		}
	}
	void InitialBulletTransform_Implementation(FVector InLocation, FVector InDirection, FVector& OutLocation, FVector& OutDirection) override
	{
		Muzzles.push_back({InLocation, InDirection});
		Super::InitialBulletTransform_Implementation(InLocation, InDirection, OutLocation, OutDirection);
	}
};

IMPLEMENT_CLASS(UTJBarrelTickProbe, "TJBarrelTickProbe", "/Script/Tests", CLASS_Native, [](TClassBuilder<UTJBarrelTickProbe>&) {})

namespace
{
constexpr ENetRole Authority = ROLE_Authority;

/// A shooter in a begun-play world: an actor with a root, a probe barrel attached to it, one bullet
/// class in an unlimited cycle, and counters of the barrel's four events. The barrel is ticked
/// directly, so each test decides its frame times and nothing else in the world moves.
struct FBarrelRig
{
	FTestWorld World;
	AActor* Actor = nullptr;
	UTJBarrelTickProbe* Barrel = nullptr;
	UClass* BulletClass = nullptr;
	int32 ReadyToShoot = 0;
	int32 BeforeShotFired = 0;
	int32 ShotFired = 0;
	int32 AmmoDepleted = 0;
	/// The cooldown each shot set, read when its ShotFired is raised.
	std::vector<float> ShotCooldowns;

	explicit FBarrelRig(const FVector& Location = FVector::ZeroVector)
	{
		Actor = World.CreateActor(Location);
		Barrel = Actor->CreateComponent<UTJBarrelTickProbe>(FName("Barrel"));
		Barrel->AttachToComponent(Actor->GetRootComponent(), FAttachmentTransformRules::KeepRelativeTransform);
		BulletClass = MakeBulletClass();
		// The bullets stay where they are spawned: these tests are about the barrel, not the flight.
		BulletDefaults(BulletClass).DoFirstStepImmediately = false;
		Barrel->Ammo = {BulletClass};
		Barrel->ReadyToShoot.AddNative(Barrel, [this] { ++ReadyToShoot; });
		Barrel->BeforeShotFired.AddNative(Barrel, [this] { ++BeforeShotFired; });
		Barrel->ShotFired.AddNative(Barrel, [this] {
			++ShotFired;
			ShotCooldowns.push_back(Barrel->Cooldown);
		});
		Barrel->AmmoDepleted.AddNative(Barrel, [this] { ++AmmoDepleted; });
	}

	void Tick(float DeltaSeconds, int32 Frames = 1)
	{
		for (int32 Frame = 0; Frame < Frames; ++Frame)
		{
			Barrel->TickComponent(DeltaSeconds, LEVELTICK_All, &Barrel->PrimaryComponentTick);
		}
	}

	/// The barrel as a client's copy of a server's actor.
	void MakeClientCopy() { Actor->SetRoles(ROLE_AutonomousProxy, Authority); }
	/// The barrel as the server's actor, with a client's copy elsewhere.
	void MakeServer() { Actor->SetRoles(Authority, ROLE_AutonomousProxy); }
	/// No ammunition: every chambering raises AmmoDepleted, which counts the passes that chamber.
	void EmptyAmmo() { Barrel->Ammo.clear(); }
};
}

TEST(TJBarrelTick, ComponentAimIsTakenEveryFrameOnEveryMachineWithoutClientSideAim)
{
	struct FRoleCase
	{
		const char* Name;
		ENetRole Role;
		ENetRole RemoteRole;
	};
	const FRoleCase Cases[] = {
		{"Standalone", Authority, ROLE_None},
		{"Server", Authority, ROLE_AutonomousProxy},
		{"OwningClient", ROLE_AutonomousProxy, Authority},
		{"OtherClient", ROLE_SimulatedProxy, Authority},
	};
	for (const FRoleCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FBarrelRig Rig({100.f, 200.f, 300.f});
		Rig.Actor->SetRoles(Case.Role, Case.RemoteRole);
		Rig.Barrel->SetRelativeTransform(FTransform(FVector(10.f, 0.f, 0.f)));
		Rig.Actor->SetActorRotation(FRotator(0.f, 90.f, 0.f));
		// Scale moves the muzzle offset but never lengthens the direction.
		Rig.Actor->SetActorScale3D(FVector(3.f, 3.f, 3.f));
		Rig.Tick(0.02f);
		ExpectNearVector(Rig.Barrel->FiringLocation, {100.f, 230.f, 300.f});
		ExpectNearVector(Rig.Barrel->FiringDirection, {0.f, 1.f, 0.f}, 1e-6f);

		Rig.Actor->SetActorLocation({-50.f, 0.f, 0.f});
		Rig.Actor->SetActorRotation(FRotator(0.f, 0.f, 0.f));
		Rig.Tick(0.02f);
		ExpectNearVector(Rig.Barrel->FiringLocation, {-20.f, 0.f, 0.f});
		ExpectNearVector(Rig.Barrel->FiringDirection, {1.f, 0.f, 0.f}, 1e-6f);
		EXPECT_TRUE(Rig.Barrel->AimSends.empty());
	}
}

TEST(TJBarrelTick, ClientSendsItsAimAtTheUpdateFrequencyInSharedCoordinates)
{
	FBarrelRig Rig({500.f, 0.f, 0.f});
	// The local origin moves away from the shared one: the actor now stands at -500 locally.
	Rig.World->SetNewWorldOrigin(FIntVector(1000, 0, 0));
	Rig.MakeClientCopy();
	Rig.Barrel->ClientSideAim = true;
	Rig.Barrel->ClientAimUpdateFrequency = 30.f;
	Rig.Barrel->Shooting = true;

	Rig.Tick(0.02f);
	EXPECT_TRUE(Rig.Barrel->AimSends.empty());
	EXPECT_EQ(Rig.Barrel->ClientAimTimer, 0.02f);

	// 0.04 s reaches the period of 1/30 s; the remainder is kept.
	Rig.Tick(0.02f);
	ASSERT_EQ(Rig.Barrel->AimSends.size(), 1u);
	ExpectNearVector(Rig.Barrel->AimSends[0].Location, {500.f, 0.f, 0.f});
	ExpectNearVector(Rig.Barrel->AimSends[0].Direction, {1.f, 0.f, 0.f}, 1e-6f);
	ExpectNearVector(Rig.Barrel->FiringLocation, {-500.f, 0.f, 0.f});
	EXPECT_NEAR(Rig.Barrel->ClientAimTimer, 0.04f - 1.f / 30.f, 1e-6f);

	// Three more seconds: 90 more sends, the remainder keeping the rate from drifting.
	Rig.Tick(0.02f, 150);
	EXPECT_NEAR(static_cast<float>(Rig.Barrel->AimSends.size()), 91.f, 1.f);
	// The client never fires: a client copy has no authority.
	EXPECT_TRUE(Rig.Barrel->Muzzles.empty());
	EXPECT_EQ(Rig.ReadyToShoot, 0);
}

TEST(TJBarrelTick, ClientKeepsItsAimBetweenSendsAndSendsAtOnceWhenTheTriggerReturns)
{
	FBarrelRig Rig;
	Rig.MakeClientCopy();
	Rig.Barrel->ClientSideAim = true;
	Rig.Barrel->ClientAimUpdateFrequency = 10.f;
	Rig.Barrel->Shooting = true;
	Rig.Tick(0.1f);
	ASSERT_EQ(Rig.Barrel->AimSends.size(), 1u);
	EXPECT_EQ(Rig.Barrel->ClientAimTimer, 0.f);

	// Between sends the aim fields stay as they were sent.
	Rig.Actor->SetActorLocation({0.f, 40.f, 0.f});
	Rig.Tick(0.05f);
	EXPECT_EQ(Rig.Barrel->AimSends.size(), 1u);
	EXPECT_EQ(Rig.Barrel->FiringLocation, FVector::ZeroVector);

	// Released: no send, but the timer keeps growing.
	Rig.Barrel->Shooting = false;
	Rig.Tick(0.5f, 4);
	EXPECT_EQ(Rig.Barrel->AimSends.size(), 1u);
	EXPECT_NEAR(Rig.Barrel->ClientAimTimer, 2.05f, 1e-5f);

	// The first frame with the trigger held again sends, from the current muzzle.
	Rig.Barrel->Shooting = true;
	Rig.Tick(0.001f);
	ASSERT_EQ(Rig.Barrel->AimSends.size(), 2u);
	ExpectNearVector(Rig.Barrel->AimSends[1].Location, {0.f, 40.f, 0.f});
	ExpectNearVector(Rig.Barrel->FiringLocation, {0.f, 40.f, 0.f});
	EXPECT_LT(Rig.Barrel->ClientAimTimer, 0.1f);
}

TEST(TJBarrelTick, ClientAimFrequencyLimits)
{
	struct FFrequencyCase
	{
		const char* Name;
		float Frequency;
		size_t ExpectedSends;
		float ExpectedTimer;
	};
	// A frequency of 0 has an infinite period; 1e8 a period of 1e-8, whose remainder is always 0.
	const FFrequencyCase Cases[] = {
		{"Zero", 0.f, 0u, 1.f},
		{"OneHundredMillion", 1e8f, 50u, 0.f},
	};
	for (const FFrequencyCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FBarrelRig Rig;
		Rig.MakeClientCopy();
		Rig.Barrel->ClientSideAim = true;
		Rig.Barrel->ClientAimUpdateFrequency = Case.Frequency;
		Rig.Barrel->Shooting = true;
		Rig.Tick(0.02f, 50);
		EXPECT_EQ(Rig.Barrel->AimSends.size(), Case.ExpectedSends);
		EXPECT_NEAR(Rig.Barrel->ClientAimTimer, Case.ExpectedTimer, 1e-5f);
	}
}

TEST(TJBarrelTick, ServerClampsTheReceivedAimLocationToTheDistanceLimit)
{
	struct FClampCase
	{
		const char* Name;
		FVector Component;
		FVector Received;
		FVector Expected;
	};
	const FClampCase Cases[] = {
		{"Beyond", FVector::ZeroVector, {300.f, 0.f, 0.f}, {200.f, 0.f, 0.f}},
		{"Within", FVector::ZeroVector, {150.f, 0.f, 0.f}, {150.f, 0.f, 0.f}},
		{"AtTheLimit", FVector::ZeroVector, {200.f, 0.f, 0.f}, {200.f, 0.f, 0.f}},
		{"AtTheMuzzle", FVector::ZeroVector, FVector::ZeroVector, FVector::ZeroVector},
		{"OffsetDiagonal", {100.f, 100.f, 0.f}, {400.f, 500.f, 0.f}, {220.f, 260.f, 0.f}},
	};
	for (const FClampCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FTestWorld World;
		AActor* Actor = World.CreateActor(Case.Component);
		Actor->SetRoles(Authority, ROLE_AutonomousProxy);
		UTJBarrel* Barrel = Actor->CreateComponent<UTJBarrel>(FName("Barrel"));
		Barrel->AttachToComponent(Actor->GetRootComponent(), FAttachmentTransformRules::KeepRelativeTransform);
		Barrel->ClientSideAim = true;
		// Not a unit vector: the received direction is used as it came.
		Barrel->ClientAim(Case.Received, FVector(0.f, 0.5f, 0.f));
		EXPECT_TRUE(Barrel->bRemoteAimValid);
		Barrel->TickComponent(0.02f, LEVELTICK_All, &Barrel->PrimaryComponentTick);
		ExpectNearVector(Barrel->FiringLocation, Case.Expected);
		EXPECT_EQ(Barrel->FiringDirection, FVector(0.f, 0.5f, 0.f));
	}
}

TEST(TJBarrelTick, ServerAimsFromTheComponentUntilAnAimArrivesThenClampsAgainstItsCurrentLocation)
{
	FBarrelRig Rig;
	Rig.MakeServer();
	Rig.Barrel->ClientSideAim = true;
	Rig.Actor->SetActorLocation({30.f, 0.f, 0.f});
	Rig.Tick(0.02f);
	EXPECT_FALSE(Rig.Barrel->bRemoteAimValid);
	ExpectNearVector(Rig.Barrel->FiringLocation, {30.f, 0.f, 0.f});

	// The location arrives in shared coordinates; this world's origin sits at 1000 on X.
	Rig.World->SetNewWorldOrigin(FIntVector(1000, 0, 0));
	Rig.Barrel->ClientAim(FVector(1000.f, 150.f, 0.f), FVector(0.f, 1.f, 0.f));
	EXPECT_EQ(Rig.Barrel->FiringLocation, FVector(0.f, 150.f, 0.f));
	EXPECT_EQ(Rig.Barrel->FiringDirection, FVector(0.f, 1.f, 0.f));

	// The muzzle is now at (-970, 0, 0) locally and the aim received stays in force, held to 200 cm
	// of it; the server's own muzzle no longer replaces it.
	Rig.Tick(0.02f);
	const FVector Muzzle = Rig.Barrel->GetComponentLocation();
	EXPECT_NEAR(FVector::Dist(Rig.Barrel->FiringLocation, Muzzle), 200.f, 1e-3f);
	ExpectNearVector(Rig.Barrel->FiringLocation, Muzzle + (FVector(0.f, 150.f, 0.f) - Muzzle).GetSafeNormal() * 200.f);
	EXPECT_EQ(Rig.Barrel->FiringDirection, FVector(0.f, 1.f, 0.f));

	// Shots of that frame leave from the clamped aim.
	Rig.Barrel->Shooting = true;
	const FVector Clamped = Rig.Barrel->FiringLocation;
	Rig.Tick(0.02f);
	ASSERT_EQ(Rig.Barrel->Muzzles.size(), 1u);
	ExpectNearVector(Rig.Barrel->Muzzles[0].Location, Clamped);
	EXPECT_EQ(Rig.Barrel->Muzzles[0].Direction, FVector(0.f, 1.f, 0.f));
}

TEST(TJBarrelTick, StandaloneWithClientSideAimUsesTheComponentAim)
{
	FBarrelRig Rig({0.f, 0.f, 50.f});
	Rig.Barrel->ClientSideAim = true;
	Rig.Barrel->Shooting = true;
	Rig.Tick(0.02f, 10);
	EXPECT_TRUE(Rig.Barrel->AimSends.empty());
	EXPECT_FALSE(Rig.Barrel->bRemoteAimValid);
	ExpectNearVector(Rig.Barrel->FiringLocation, {0.f, 0.f, 50.f});
	ASSERT_FALSE(Rig.Barrel->Muzzles.empty());
	ExpectNearVector(Rig.Barrel->Muzzles.back().Location, {0.f, 0.f, 50.f});
}

TEST(TJBarrelTick, HighRateFiresSeveralShotsInOneFrameFromOneAim)
{
	FBarrelRig Rig({0.f, 10.f, 0.f});
	Rig.Barrel->FireRateMin = 10.f;
	Rig.Barrel->FireRateMax = 10.f;
	Rig.Barrel->Shooting = true;
	Rig.Tick(0.35f);
	// The first shot at once, three more each after a cooldown of 0.1 s paid out of the frame.
	EXPECT_EQ(Rig.BeforeShotFired, 4);
	ASSERT_EQ(Rig.Barrel->Muzzles.size(), 4u);
	for (const UTJBarrelTickProbe::FAim& Muzzle : Rig.Barrel->Muzzles)
	{
		EXPECT_EQ(Muzzle.Location, FVector(0.f, 10.f, 0.f));
		EXPECT_EQ(Muzzle.Direction, FVector(1.f, 0.f, 0.f));
	}
	EXPECT_NEAR(Rig.Barrel->Cooldown, 0.05f, 1e-6f);
	EXPECT_EQ(Rig.Barrel->ChamberedBullet.Get(), nullptr);

	// The chamber stays empty until the cooldown has run out.
	Rig.Tick(0.04f);
	EXPECT_EQ(Rig.Barrel->ChamberedBullet.Get(), nullptr);
	EXPECT_EQ(Rig.ReadyToShoot, 4);
	Rig.Tick(0.02f);
	EXPECT_EQ(Rig.BeforeShotFired, 5);
}

TEST(TJBarrelTick, CooldownIsPaidOutOfTheFrameBeforeChambering)
{
	struct FCooldownCase
	{
		const char* Name;
		float Cooldown;
		float DeltaTime;
		int32 ExpectedShots;
		float ExpectedCooldown;
	};
	// A rate of 10 shots per second: every shot sets 0.1 s.
	const FCooldownCase Cases[] = {
		{"StillCooling", 0.1f, 0.05f, 0, 0.1f - 0.05f},
		{"RunsOutThisFrame", 0.05f, 0.05f, 1, 0.1f},
		{"ZeroFrame", 0.f, 0.f, 1, 0.1f},
		// A negative cooldown becomes 0 and lends its magnitude to the frame: 0.25 s, three shots.
		{"NegativeLendsTime", -0.15f, 0.1f, 3, 0.05f},
	};
	for (const FCooldownCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FBarrelRig Rig;
		Rig.Barrel->FireRateMin = 10.f;
		Rig.Barrel->FireRateMax = 10.f;
		Rig.Barrel->Shooting = true;
		Rig.Barrel->Cooldown = Case.Cooldown;
		Rig.Tick(Case.DeltaTime);
		EXPECT_EQ(Rig.BeforeShotFired, Case.ExpectedShots);
		EXPECT_EQ(Rig.ReadyToShoot, Case.ExpectedShots);
		EXPECT_NEAR(Rig.Barrel->Cooldown, Case.ExpectedCooldown, 1e-6f);
	}
	FBarrelRig Idle;
	Idle.Barrel->Cooldown = 0.1f;
	Idle.Tick(0.05f);
	EXPECT_EQ(Idle.Barrel->Cooldown, 0.1f - 0.05f);
	Idle.Tick(0.2f);
	EXPECT_EQ(Idle.Barrel->Cooldown, 0.f);
}

TEST(TJBarrelTick, HeldTriggerInAutoFiresAtTheDrawnRate)
{
	FBarrelRig Rig;
	Rig.Barrel->FireRateMin = 5.f;
	Rig.Barrel->FireRateMax = 20.f;
	Rig.Barrel->Shoot(true);
	constexpr float DeltaTime = 1.f / 60.f;
	constexpr int32 Frames = 180;
	Rig.Tick(DeltaTime, Frames);

	// Each shot waits out the cooldown drawn by the one before it: the shots fired are those whose
	// preceding cooldowns fit into the time held.
	const float Held = DeltaTime * Frames;
	ASSERT_GT(Rig.ShotFired, 10);
	ASSERT_EQ(Rig.ShotCooldowns.size(), static_cast<size_t>(Rig.ShotFired));
	double Waited = 0.0;
	for (int32 Shot = 0; Shot + 1 < Rig.ShotFired; ++Shot)
	{
		EXPECT_GE(Rig.ShotCooldowns[Shot], 1.f / 20.f);
		EXPECT_LE(Rig.ShotCooldowns[Shot], 1.f / 5.f);
		Waited += Rig.ShotCooldowns[Shot];
	}
	EXPECT_LE(Waited, Held + 1e-4);
	EXPECT_GT(Waited + Rig.ShotCooldowns.back(), Held - 1e-4);
}

TEST(TJBarrelTick, FireModesCycleAHeldTrigger)
{
	struct FModeCase
	{
		const char* Name;
		EFireMode Mode;
		bool bReleaseAtOnce;
		int32 ExpectedShots;
		bool bShootingAfter;
		bool bLoadNextAfter;
		bool bChamberedAfter;
		int32 BurstRemainingAfter;
	};
	// Ten frames of 0.1 s at 100 shots per second; a held automatic fires about 101 times (the
	// first at once), give or take one on the rounding of the frame's remaining time.
	const FModeCase Cases[] = {
		{"Auto", EFireMode::FM_Auto, false, 101, true, true, false, 0},
		{"AutoReleased", EFireMode::FM_Auto, true, 0, false, true, true, 0},
		{"Semiauto", EFireMode::FM_Semiauto, false, 1, false, true, true, 0},
		{"Burst", EFireMode::FM_Burst, false, 3, false, true, true, 0},
		{"BurstReleasedAtOnce", EFireMode::FM_Burst, true, 3, false, true, true, 0},
		{"InterBurst", EFireMode::FM_InterBurst, false, 3, false, true, true, 0},
		// The release ends the burst before it fired; its count stays armed for nothing.
		{"InterBurstReleasedAtOnce", EFireMode::FM_InterBurst, true, 0, false, true, true, 3},
		{"Manual", EFireMode::FM_Manual, false, 1, false, false, false, 0},
		{"Slamfire", EFireMode::FM_Slamfire, false, 1, true, false, false, 0},
	};
	for (const FModeCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FBarrelRig Rig;
		Rig.Barrel->FireMode = Case.Mode;
		Rig.Barrel->FireRateMin = 100.f;
		Rig.Barrel->FireRateMax = 100.f;
		Rig.Barrel->Shoot(true);
		if (Case.bReleaseAtOnce)
		{
			Rig.Barrel->Shoot(false);
		}
		Rig.Tick(0.1f, 10);
		EXPECT_NEAR(static_cast<float>(Rig.BeforeShotFired), static_cast<float>(Case.ExpectedShots), Case.ExpectedShots > 3 ? 1.f : 0.f);
		EXPECT_EQ(Rig.Barrel->Shooting, Case.bShootingAfter);
		EXPECT_EQ(Rig.Barrel->LoadNext, Case.bLoadNextAfter);
		EXPECT_EQ(Rig.Barrel->ChamberedBullet.Get() != nullptr, Case.bChamberedAfter);
		EXPECT_EQ(Rig.Barrel->BurstRemaining, Case.BurstRemainingAfter);
	}
}

TEST(TJBarrelTick, ChargedSlamfireChambersAndFiresInOnePass)
{
	FBarrelRig Rig;
	Rig.Barrel->FireMode = EFireMode::FM_Slamfire;
	Rig.Barrel->FireRateMin = 2.f;
	Rig.Barrel->FireRateMax = 2.f;
	Rig.Barrel->Shoot(true);
	Rig.Tick(0.1f);
	EXPECT_EQ(Rig.BeforeShotFired, 1);
	Rig.Tick(1.f);
	EXPECT_EQ(Rig.BeforeShotFired, 1);

	Rig.Barrel->Charge();
	Rig.Tick(0.f);
	EXPECT_EQ(Rig.ReadyToShoot, 2);
	EXPECT_EQ(Rig.BeforeShotFired, 2);
	EXPECT_EQ(Rig.Barrel->Cooldown, 0.5f);
}

TEST(TJBarrelTick, BurstEndsAtTheNextPassThatFindsABulletChambered)
{
	struct FBurstCase
	{
		const char* Name;
		EFireMode Mode;
		int32 BurstRemaining;
		bool bChambered;
		bool bBlocked;
		bool bShootingAfter;
		int32 ExpectedShots;
	};
	const FBurstCase Cases[] = {
		{"BurstOver", EFireMode::FM_Burst, 0, true, false, false, 0},
		{"InterBurstOver", EFireMode::FM_InterBurst, 0, true, false, false, 0},
		{"BurstRunning", EFireMode::FM_Burst, 1, true, false, true, 1},
		// Outside the burst modes an empty burst count means nothing.
		{"AutoIgnoresTheBurst", EFireMode::FM_Auto, 0, true, false, true, 1},
		// Blocked: the pass does not reach the burst's end.
		{"Blocked", EFireMode::FM_Burst, 0, true, true, true, 0},
	};
	for (const FBurstCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FBarrelRig Rig;
		Rig.Barrel->FireMode = Case.Mode;
		Rig.Barrel->BurstRemaining = Case.BurstRemaining;
		Rig.Barrel->Shooting = true;
		Rig.Barrel->ShootingBlocked = Case.bBlocked;
		Rig.Barrel->LoadNext = false;
		Rig.Barrel->ChamberedBullet = Rig.BulletClass;
		Rig.Tick(0.02f);
		EXPECT_EQ(Rig.Barrel->Shooting, Case.bShootingAfter);
		EXPECT_EQ(Rig.BeforeShotFired, Case.ExpectedShots);
		// The bullet of an ended or blocked burst stays chambered.
		EXPECT_EQ(Rig.Barrel->ChamberedBullet.Get() != nullptr, Case.ExpectedShots == 0);
	}
}

TEST(TJBarrelTick, BurstThatEmptiesTheMagazineKeepsTheTriggerSet)
{
	FBarrelRig Rig;
	Rig.Barrel->FireMode = EFireMode::FM_Burst;
	Rig.Barrel->BurstCount = 3;
	Rig.Barrel->CycleAmmo = false;
	Rig.Barrel->Ammo = {Rig.BulletClass, Rig.BulletClass, Rig.BulletClass};
	Rig.Barrel->FireRateMin = 100.f;
	Rig.Barrel->FireRateMax = 100.f;
	Rig.Barrel->Shoot(true);
	Rig.Tick(0.1f, 5);
	EXPECT_EQ(Rig.BeforeShotFired, 3);
	// Nothing can be chambered, so no pass finds the burst over.
	EXPECT_TRUE(Rig.Barrel->Shooting);
	EXPECT_EQ(Rig.AmmoDepleted, 5);

	Rig.Barrel->SetAmmo(0, false, false, false, {Rig.BulletClass});
	Rig.Tick(0.1f);
	EXPECT_FALSE(Rig.Barrel->Shooting);
	EXPECT_EQ(Rig.BeforeShotFired, 3);
	EXPECT_NE(Rig.Barrel->ChamberedBullet.Get(), nullptr);
}

TEST(TJBarrelTick, BlockedShootingStillChambers)
{
	FBarrelRig Rig;
	Rig.Barrel->Shooting = true;
	Rig.Barrel->ShootingBlocked = true;
	Rig.Tick(0.1f, 3);
	EXPECT_EQ(Rig.ReadyToShoot, 1);
	EXPECT_EQ(Rig.BeforeShotFired, 0);
	Rig.Barrel->ShootingBlocked = false;
	Rig.Tick(0.1f);
	EXPECT_EQ(Rig.BeforeShotFired, 1);
}

TEST(TJBarrelTick, BulletLeftChamberedFiresAtThePressWhateverTheCooldown)
{
	FBarrelRig Rig;
	Rig.Barrel->FireRateMin = 2.f;
	Rig.Barrel->FireRateMax = 2.f;
	Rig.Barrel->ChamberedBullet = Rig.BulletClass;
	Rig.Barrel->Cooldown = 5.f;
	Rig.Barrel->Shooting = true;
	Rig.Tick(0.1f);
	EXPECT_EQ(Rig.BeforeShotFired, 1);
	EXPECT_EQ(Rig.ReadyToShoot, 0);
	// The shot sets a fresh cooldown after the frame's time was paid off the old one.
	EXPECT_EQ(Rig.Barrel->Cooldown, 0.5f);
}

TEST(TJBarrelTick, EmptyAmmoDepletesOncePerFrameInCooldownModes)
{
	FBarrelRig Rig;
	Rig.EmptyAmmo();
	Rig.Barrel->Shooting = true;
	Rig.Tick(0.1f, 7);
	EXPECT_EQ(Rig.AmmoDepleted, 7);
	Rig.Barrel->LoadNext = false;
	Rig.Tick(0.1f, 3);
	EXPECT_EQ(Rig.AmmoDepleted, 7);
}

TEST(TJBarrelTick, GatlingSpoolBlendsTheRate)
{
	struct FSpoolCase
	{
		const char* Name;
		bool bShooting;
		bool bSpooling;
		bool bAutoSpool;
		float StartRPS;
		float DeltaTime;
		float ExpectedRPS;
	};
	// Idle rate 2, spooled rate 20, up factor 1, down factor 4.
	const FSpoolCase Cases[] = {
		{"UpByTrigger", true, false, true, 2.f, 0.1f, 3.8f},
		{"UpBySpooling", false, true, false, 2.f, 0.1f, 3.8f},
		{"TriggerWithoutAutoSpoolSpoolsDown", true, false, false, 20.f, 0.1f, 20.f - 0.4f * 18.f},
		{"DownInOneFrame", false, false, true, 20.f, 0.25f, 2.f},
		{"UpInOneFrame", true, false, true, 2.f, 1.5f, 20.f},
	};
	for (const FSpoolCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FBarrelRig Rig;
		Rig.EmptyAmmo();
		Rig.Barrel->FireMode = EFireMode::FM_Gatling;
		Rig.Barrel->FireRateMin = 2.f;
		Rig.Barrel->FireRateMax = 20.f;
		Rig.Barrel->GatlingSpoolUpTime = 1.f;
		Rig.Barrel->GatlingSpoolDownTime = 4.f;
		Rig.Barrel->GatlingAutoSpool = Case.bAutoSpool;
		Rig.Barrel->Shooting = Case.bShooting;
		Rig.Barrel->Spooling = Case.bSpooling;
		Rig.Barrel->GatlingRPS = Case.StartRPS;
		Rig.Tick(Case.DeltaTime);
		EXPECT_FLOAT_EQ(Rig.Barrel->GatlingRPS, Case.ExpectedRPS);
		// The phase grows with the rate just blended.
		const float Phase = Rig.Barrel->GatlingRPS * Case.DeltaTime;
		EXPECT_FLOAT_EQ(Rig.Barrel->GatlingPhase, FMath::Fmod(Phase, 1.f));
		EXPECT_EQ(Rig.AmmoDepleted, static_cast<int32>(Phase));
	}
}

TEST(TJBarrelTick, GatlingSpoolUpFromIdleGrowsThePhaseWithoutAPass)
{
	FBarrelRig Rig;
	Rig.Barrel->FireMode = EFireMode::FM_Gatling;
	Rig.Barrel->FireRateMin = 2.f;
	Rig.Barrel->FireRateMax = 20.f;
	Rig.Barrel->GatlingRPS = 2.f;
	Rig.Barrel->Shooting = true;
	Rig.Tick(0.1f);
	EXPECT_FLOAT_EQ(Rig.Barrel->GatlingRPS, 3.8f);
	EXPECT_FLOAT_EQ(Rig.Barrel->GatlingPhase, 0.38f);
	EXPECT_EQ(Rig.ReadyToShoot, 0);
	EXPECT_EQ(Rig.BeforeShotFired, 0);
	// The gatling branch leaves the cooldown alone.
	EXPECT_EQ(Rig.Barrel->Cooldown, 0.f);
}

TEST(TJBarrelTick, GatlingRunsOnePassPerWholeShotAndKeepsTheFraction)
{
	struct FPassCase
	{
		const char* Name;
		bool bShooting;
		bool bEmptyAmmo;
		float StartPhase;
		float DeltaTime;
		int32 ExpectedShots;
		int32 ExpectedDepleted;
		float ExpectedPhase;
	};
	// A steady rate of 10 shots per second.
	const FPassCase Cases[] = {
		{"TwoShots", true, false, 0.f, 0.25f, 2, 0, 0.5f},
		{"CarriedFraction", true, false, 0.9f, 0.02f, 1, 0, 0.9f + 0.2f - 1.f},
		{"NoWholeShot", true, false, 0.f, 0.05f, 0, 0, 0.5f},
		// Released: the same passes run and chamber, fire nothing, and the phase is spent.
		{"ReleasedSpendsThePhase", false, true, 0.f, 0.25f, 0, 2, 0.5f},
		{"HeldWithoutAmmo", true, true, 0.f, 0.35f, 0, 3, 0.5f},
	};
	for (const FPassCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FBarrelRig Rig;
		if (Case.bEmptyAmmo)
		{
			Rig.EmptyAmmo();
		}
		Rig.Barrel->FireMode = EFireMode::FM_Gatling;
		Rig.Barrel->FireRateMin = 10.f;
		Rig.Barrel->FireRateMax = 10.f;
		Rig.Barrel->GatlingRPS = 10.f;
		Rig.Barrel->GatlingPhase = Case.StartPhase;
		Rig.Barrel->Shooting = Case.bShooting;
		Rig.Tick(Case.DeltaTime);
		EXPECT_EQ(Rig.BeforeShotFired, Case.ExpectedShots);
		EXPECT_EQ(Rig.AmmoDepleted, Case.ExpectedDepleted);
		EXPECT_NEAR(Rig.Barrel->GatlingPhase, Case.ExpectedPhase, 1e-6f);
		EXPECT_EQ(Rig.Barrel->Cooldown, 0.f);
	}
}

TEST(TJBarrelTick, GatlingHeldTriggerFiresAtTheSpooledRate)
{
	FBarrelRig Rig;
	Rig.Barrel->FireMode = EFireMode::FM_Gatling;
	Rig.Barrel->FireRateMin = 20.f;
	Rig.Barrel->FireRateMax = 20.f;
	Rig.Barrel->GatlingRPS = 20.f;
	Rig.Barrel->Shoot(true);
	Rig.Tick(1.f / 64.f, 128);
	// Two seconds at 20 shots per second; 1/64 s frames keep the phase exact.
	EXPECT_EQ(Rig.BeforeShotFired, 40);
	EXPECT_EQ(Rig.Barrel->GatlingPhase, 0.f);
}

TEST(TJBarrelTick, CooldownLeftFromAnotherModeKeepsTheGatlingChamberClosed)
{
	FBarrelRig Rig;
	Rig.Barrel->FireMode = EFireMode::FM_Gatling;
	Rig.Barrel->FireRateMin = 10.f;
	Rig.Barrel->FireRateMax = 10.f;
	Rig.Barrel->GatlingRPS = 10.f;
	Rig.Barrel->Cooldown = 0.25f;
	Rig.Barrel->Shooting = true;
	Rig.Tick(0.5f, 4);
	EXPECT_EQ(Rig.ReadyToShoot, 0);
	EXPECT_EQ(Rig.BeforeShotFired, 0);
	EXPECT_EQ(Rig.Barrel->Cooldown, 0.25f);

	// Back in a cooldown mode the loop counts it down and firing resumes: 0.25 s of the frame pay
	// it off, the other 0.25 s give two more shots.
	Rig.Barrel->SwitchFireMode(EFireMode::FM_Auto);
	Rig.Tick(0.5f);
	EXPECT_EQ(Rig.BeforeShotFired, 3);
}

TEST(TJBarrelTick, ClientCopyNeverChangesTheFiringState)
{
	const EFireMode Modes[] = {EFireMode::FM_Auto, EFireMode::FM_Burst, EFireMode::FM_Semiauto, EFireMode::FM_Gatling};
	for (const EFireMode Mode : Modes)
	{
		for (const bool bClientSideAim : {false, true})
		{
			SCOPED_TRACE(static_cast<int32>(Mode) * 2 + bClientSideAim);
			FBarrelRig Rig;
			Rig.MakeClientCopy();
			Rig.Barrel->ClientSideAim = bClientSideAim;
			Rig.Barrel->FireMode = Mode;
			Rig.Barrel->FireRateMin = 10.f;
			Rig.Barrel->FireRateMax = 50.f;
			Rig.Barrel->Shooting = true;
			Rig.Barrel->Spooling = true;
			Rig.Barrel->BurstRemaining = 0;
			Rig.Barrel->Cooldown = 0.3f;
			Rig.Barrel->GatlingRPS = 5.f;
			Rig.Barrel->GatlingPhase = 0.7f;
			Rig.Tick(0.5f, 3);
			EXPECT_TRUE(Rig.Barrel->Shooting);
			EXPECT_EQ(Rig.Barrel->BurstRemaining, 0);
			EXPECT_EQ(Rig.Barrel->Cooldown, 0.3f);
			EXPECT_EQ(Rig.Barrel->GatlingRPS, 5.f);
			EXPECT_EQ(Rig.Barrel->GatlingPhase, 0.7f);
			EXPECT_EQ(Rig.Barrel->ChamberedBullet.Get(), nullptr);
			EXPECT_EQ(Rig.ReadyToShoot + Rig.BeforeShotFired + Rig.AmmoDepleted, 0);
		}
	}
}

TEST(TJBarrelTick, ClientWithLocalAuthorityFires)
{
	// An actor that exists only on this client is its own authority.
	FBarrelRig Rig;
	Rig.Actor->SetRoles(Authority, ROLE_None);
	Rig.Barrel->ClientSideAim = true;
	Rig.Barrel->Shooting = true;
	Rig.Tick(0.1f);
	EXPECT_EQ(Rig.BeforeShotFired, 1);
	EXPECT_TRUE(Rig.Barrel->AimSends.empty());
}

TEST(TJBarrelTick, TimeTooSmallForTheRemainingFrameEndsTheLoop)
{
	// A cooldown of 1e-10 s pays nothing off a 16 ms frame in single precision; the loop would fire
	// for ever. It ends after the shot whose cooldown paid nothing.
	FBarrelRig Rig;
	Rig.Barrel->FireRateMin = 1e10f;
	Rig.Barrel->FireRateMax = 1e10f;
	Rig.Barrel->Shooting = true;
	Rig.Tick(0.016f);
	EXPECT_EQ(Rig.BeforeShotFired, 2);
	EXPECT_GT(Rig.Barrel->Cooldown, 0.f);
}

TEST(TJBarrelTick, InfiniteGatlingPhaseRunsNoPass)
{
	FBarrelRig Rig;
	Rig.EmptyAmmo();
	Rig.Barrel->FireMode = EFireMode::FM_Gatling;
	Rig.Barrel->GatlingPhase = std::numeric_limits<float>::infinity();
	Rig.Barrel->Shooting = true;
	Rig.Tick(0.1f);
	EXPECT_EQ(Rig.AmmoDepleted, 0);
}

TEST(TJBarrelTick, AbsurdGatlingRatesRunAtMostTheLimitOfPassesPerTick)
{
	struct FRateCase
	{
		const char* Name;
		float StartRPS;
		float FireRateMax;
		float SpoolUpTime;
	};
	// A negative spool-up time drives the rate away from its target: here from 2 past 1 to about 1e8.
	const FRateCase Cases[] = {
		{"NegativeSpoolUpTime", 2.f, 1.f, -1e9f},
		{"HugeFireRateMax", 1.f, 1e30f, 1.f},
	};
	for (const FRateCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FBarrelRig Rig;
		Rig.EmptyAmmo();
		Rig.Barrel->FireMode = EFireMode::FM_Gatling;
		Rig.Barrel->Spooling = true;
		Rig.Barrel->GatlingRPS = Case.StartRPS;
		Rig.Barrel->FireRateMax = Case.FireRateMax;
		Rig.Barrel->GatlingSpoolUpTime = Case.SpoolUpTime;
		FLogCapture Log("LogTrajectra");
		Rig.Tick(0.1f);
		// Every pass chambers and finds no ammunition: the count of AmmoDepleted is the count of passes.
		ASSERT_EQ(Rig.AmmoDepleted, UTJBarrel::MaxGatlingPassesPerTick);
		EXPECT_EQ(Rig.Barrel->GatlingPhase, 0.f);
		Rig.Tick(0.1f);
		EXPECT_EQ(Rig.AmmoDepleted, 2 * UTJBarrel::MaxGatlingPassesPerTick);
		ASSERT_EQ(Log.Lines.size(), 1u);
		EXPECT_NE(Log.Lines[0].find("gatling"), std::string::npos);
	}
}

TEST(TJBarrelTick, TheWorldTicksTheBarrelWithItsOwnersTimeDilation)
{
	FBarrelRig Rig;
	Rig.Actor->CustomTimeDilation = 0.5f;
	Rig.Barrel->Cooldown = 1.f;
	Rig.World.Tick(0.1f, 4);
	EXPECT_NEAR(Rig.Barrel->Cooldown, 0.8f, 1e-6f);
}

TEST(TJBarrelTick, BarrelWithoutAnOwnerAimsButFiresNothing)
{
	UTJBarrel* Barrel = NewObject<UTJBarrel>();
	UClass* BulletClass = MakeBulletClass();
	Barrel->Ammo = {BulletClass};
	Barrel->ChamberedBullet = BulletClass;
	Barrel->Shooting = true;
	Barrel->ClientSideAim = true;
	Barrel->Cooldown = 0.5f;
	Barrel->TickComponent(0.1f, LEVELTICK_All, &Barrel->PrimaryComponentTick);
	EXPECT_EQ(Barrel->FiringDirection, FVector(1.f, 0.f, 0.f));
	EXPECT_EQ(Barrel->Cooldown, 0.5f);
	EXPECT_EQ(Barrel->ChamberedBullet.Get(), BulletClass);
	Barrel->MarkPendingKill();
	FUObjectArray::Get().CollectGarbage();
}

namespace
{
/// A network driver that takes every component remote call as sent and keeps it.
class FRecordingNetDriver : public INetDriverHooks
{
public:
	struct FCall
	{
		UActorComponent* Component;
		FName Function;
		bool bReliable;
		FVector Location;
		FVector Aim;
	};
	std::vector<FCall> Calls;

	bool ProcessRemoteFunction(AActor*, const FFunction*, void*) override { return true; }
	bool ProcessComponentRemoteFunction(UActorComponent* Component, const FFunction* Function, void* Parms) override
	{
		FCall Call{Component, Function->Name, Function->HasAnyFunctionFlags(FUNC_NetReliable), {}, {}};
		if (Call.Function == FName("ClientAim"))
		{
			using FTraits = Reflection::TFunctionTraits<decltype(&UTJBarrel::ClientAim_Implementation)>;
			const auto& Args = static_cast<Reflection::TParms<FTraits>*>(Parms)->Args;
			Call.Location = std::get<0>(Args);
			Call.Aim = std::get<1>(Args);
		}
		Calls.push_back(Call);
		return true;
	}
};
}

TEST(TJBarrelTick, ClientAimLeavesThroughTheNetworkUnreliably)
{
	FBarrelRig Rig({0.f, 0.f, 75.f});
	FRecordingNetDriver Driver;
	Rig.World->NetDriver = &Driver;
	Rig.MakeClientCopy();
	Rig.Barrel->ClientSideAim = true;
	Rig.Barrel->ClientAimUpdateFrequency = 20.f;
	Rig.Barrel->Shooting = true;
	Rig.Tick(0.05f, 4);
	Rig.World->NetDriver = nullptr;

	ASSERT_EQ(Driver.Calls.size(), 4u);
	for (const FRecordingNetDriver::FCall& Call : Driver.Calls)
	{
		EXPECT_EQ(Call.Component, Rig.Barrel);
		EXPECT_EQ(Call.Function, FName("ClientAim"));
		EXPECT_FALSE(Call.bReliable);
		ExpectNearVector(Call.Location, {0.f, 0.f, 75.f});
		ExpectNearVector(Call.Aim, {1.f, 0.f, 0.f}, 1e-6f);
	}
	// Sent, so the server's body never ran on this client.
	EXPECT_TRUE(Rig.Barrel->AimSends.empty());
	EXPECT_FALSE(Rig.Barrel->bRemoteAimValid);
}

TEST(TJBarrelTick, AContentReceiveTickRunsFirstInEveryTick)
{
	FTestWorld World;
	UClass* Class = ContentClass::Create("ReceiveTickBarrel", UTJBarrel::StaticClass());
	struct FSeen
	{
		float DeltaSeconds;
		float Cooldown;
	};
	std::vector<FSeen> Seen;
	ContentClass::OverrideHook<void(float)>(Class, FName("ReceiveTick"), [&Seen](UObject& Self, const std::function<void(float)>&, float Delta) {
		Seen.push_back({Delta, static_cast<UTJBarrel&>(Self).Cooldown});
	});
	AActor* Actor = World.CreateActor();
	Actor->CustomTimeDilation = 0.5f;
	UTJBarrel* Barrel = Actor->CreateComponent<UTJBarrel>(FName("Barrel"), Class);
	Barrel->Cooldown = 1.f;
	World.Tick(0.5f, 3);
	// Each tick's event sees the cooldown as the tick before left it: the barrel's own steps come after.
	ASSERT_EQ(Seen.size(), 3u);
	for (size_t Index = 0; Index < Seen.size(); ++Index)
	{
		EXPECT_EQ(Seen[Index].DeltaSeconds, 0.25f);
		EXPECT_EQ(Seen[Index].Cooldown, 1.f - 0.25f * static_cast<float>(Index));
	}
	EXPECT_EQ(Barrel->Cooldown, 0.25f);
}
