#include "BulletNetSession.h"
#include "TJBarrel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace
{
using FAmmoList = TArray<TSubclassOf<ATJBullet>>;
using FBarrelSetup = std::function<void(UTJBarrel&)>;

/// Where the shooter stands on the server, and its barrel on it.
const FVector ShooterLocation(-400.f, 0.f, 300.f);
const FVector BarrelOffset(50.f, 0.f, 20.f);

/// A replicating shooter class whose content builds a root and a barrel named "Barrel", set up by
/// Setup, on every machine that spawns one: the server and each client's copy.
UClass* MakeShooterClass(const FBarrelSetup& Setup)
{
	static int32 Counter = 0;
	UClass* Class = ContentClass::Create("TestShooter_" + std::to_string(Counter++), AActor::StaticClass());
	Class->ContentConstructors.push_back([Setup](UObject& Object) {
		AActor& Actor = static_cast<AActor&>(Object);
		USceneComponent* Root = Actor.CreateComponent<USceneComponent>(FName("Root"));
		UTJBarrel* Barrel = Actor.CreateComponent<UTJBarrel>(FName("Barrel"));
		Barrel->AttachToComponent(Root, FAttachmentTransformRules::KeepRelativeTransform);
		Barrel->SetRelativeTransform(FTransform(BarrelOffset));
		if (Setup)
		{
			Setup(*Barrel);
		}
	});
	return Class;
}

/// Spawns a replicating shooter of Class in World at ShooterLocation.
AActor* SpawnShooter(UWorld& World, UClass* Class)
{
	const FTransform Transform(ShooterLocation);
	AActor* Shooter = World.SpawnActorDeferred<AActor>(Class, Transform);
	check(Shooter);
	Shooter->bReplicates = true;
	UGameplayStatics::FinishSpawningActor(Shooter, Transform);
	return Shooter;
}

UTJBarrel* BarrelOf(const AActor* Actor)
{
	return Actor ? Actor->FindComponentByClass<UTJBarrel>() : nullptr;
}

/// A server and two clients around one shooter owned by client A's connection.
struct FShooterSession
{
	explicit FShooterSession(const FBarrelSetup& Setup, const FNetLinkSettings& Settings = {})
		: Class(MakeShooterClass(Setup)), Session([this](UWorld& World) { return Shooter = SpawnShooter(World, Class); }, Settings)
	{
	}

	/// Runs frames until both clients hold a copy of the shooter; the copies' barrels.
	bool Connect()
	{
		for (int32 Frame = 0; Frame < 120 && !(CopyA() && CopyB()); ++Frame)
		{
			Session.Frame();
		}
		return BarrelOf(CopyA()) && BarrelOf(CopyB());
	}
	AActor* CopyA() const { return Session.CopyOn<AActor>(Session.ClientA, Shooter); }
	AActor* CopyB() const { return Session.CopyOn<AActor>(Session.ClientB, Shooter); }
	UTJBarrel* Barrel() const { return BarrelOf(Shooter); }
	UTJBarrel* BarrelA() const { return BarrelOf(CopyA()); }
	UTJBarrel* BarrelB() const { return BarrelOf(CopyB()); }

	UClass* Class = nullptr;
	AActor* Shooter = nullptr;
	FBulletNetSession Session;
};

/// Bullets in World that exist only there (not copies of a server bullet).
int32 LocalBullets(const FNetClient& Client)
{
	int32 Count = 0;
	for (const ATJBullet* Bullet : Client.GetWorld().GetActorsOfClass<ATJBullet>())
	{
		Count += Client.GetNetId(Bullet) == 0 ? 1 : 0;
	}
	return Count;
}

int32 BulletsOf(const UWorld& World, const UClass* Class)
{
	const std::vector<ATJBullet*> Bullets = World.GetActorsOfClass<ATJBullet>();
	return int32(std::count_if(Bullets.begin(), Bullets.end(), [Class](const ATJBullet* Bullet) { return Bullet->GetClass() == Class; }));
}

/// The begin-plays of bullets logged in World, in order: one per shot fired there.
std::vector<FBulletLog::FLife> Shots(const FBulletLog& Log, const UWorld& World)
{
	std::vector<FBulletLog::FLife> Out;
	for (const FBulletLog::FLife& Life : Log.LivesIn(World))
	{
		if (Life.bBeginPlay)
		{
			Out.push_back(Life);
		}
	}
	return Out;
}

FNetLinkSettings Lagging()
{
	FNetLinkSettings Settings;
	Settings.LatencySeconds = 0.05f;
	Settings.JitterSeconds = 0.005f;
	Settings.Seed = 23;
	return Settings;
}

/// The eight replicated properties of a barrel.
struct FReplicatedState
{
	EFireMode FireMode;
	int32 CycleAmmoCount;
	int32 CycleAmmoPos;
	FAmmoList Ammo;
	UClass* ChamberedBullet;
	bool Shooting;
	bool ShootingBlocked;
	bool Spooling;

	void ApplyTo(UTJBarrel& Barrel) const
	{
		Barrel.FireMode = FireMode;
		Barrel.CycleAmmoCount = CycleAmmoCount;
		Barrel.CycleAmmoPos = CycleAmmoPos;
		Barrel.Ammo = Ammo;
		Barrel.ChamberedBullet = ChamberedBullet;
		Barrel.Shooting = Shooting;
		Barrel.ShootingBlocked = ShootingBlocked;
		Barrel.Spooling = Spooling;
	}
	void ExpectOn(const UTJBarrel& Barrel) const
	{
		EXPECT_EQ(Barrel.FireMode, FireMode);
		EXPECT_EQ(Barrel.CycleAmmoCount, CycleAmmoCount);
		EXPECT_EQ(Barrel.CycleAmmoPos, CycleAmmoPos);
		ASSERT_EQ(Barrel.Ammo.size(), Ammo.size());
		for (size_t Index = 0; Index < Ammo.size(); ++Index)
		{
			EXPECT_EQ(Barrel.Ammo[Index].Get(), Ammo[Index].Get()) << "Ammo[" << Index << "]";
		}
		EXPECT_EQ(Barrel.ChamberedBullet.Get(), ChamberedBullet);
		EXPECT_EQ(Barrel.Shooting, Shooting);
		EXPECT_EQ(Barrel.ShootingBlocked, ShootingBlocked);
		EXPECT_EQ(Barrel.Spooling, Spooling);
	}
};
}

TEST(TJBarrelNetwork, ReplicatedPropertiesReachBothClientsAndFollowChanges)
{
	UClass* First = MakeFixedOutcomeBulletClass(true, 0.f);
	UClass* Second = MakeFixedOutcomeBulletClass(true, 0.f);
	FShooterSession Shooter(nullptr, Lagging());
	ASSERT_TRUE(Shooter.Connect());

	// Each state holds still under the server's tick: a blocked barrel, or one without the trigger
	// and with a bullet chambered, neither fires nor chambers.
	const FReplicatedState States[] = {
		{EFireMode::FM_Burst, 7, 1, {First, Second, First}, Second, true, true, true},
		{EFireMode::FM_Gatling, 3, 2, {Second}, First, true, true, false},
		{EFireMode::FM_Semiauto, 0, 0, {}, Second, false, false, false},
	};
	for (const FReplicatedState& State : States)
	{
		SCOPED_TRACE(int32(State.FireMode));
		State.ApplyTo(*Shooter.Barrel());
		// Fields that do not replicate stay as the client's copy has them.
		Shooter.Barrel()->BurstCount = 9;
		Shooter.Barrel()->FireRateMax = 50.f;
		ASSERT_TRUE(Shooter.Session.Settle());

		State.ExpectOn(*Shooter.Barrel());
		for (const UTJBarrel* Copy : {Shooter.BarrelA(), Shooter.BarrelB()})
		{
			ASSERT_NE(Copy, nullptr);
			EXPECT_EQ(Copy->GetName(), "Barrel");
			State.ExpectOn(*Copy);
			EXPECT_EQ(Copy->BurstCount, 3);
			EXPECT_EQ(Copy->FireRateMax, 1.f);
		}
	}
	// The clients saw the trigger held and fired nothing of their own.
	EXPECT_EQ(LocalBullets(Shooter.Session.ClientA), 0);
	EXPECT_EQ(LocalBullets(Shooter.Session.ClientB), 0);
	EXPECT_EQ(BulletsOf(Shooter.Session.ServerWorld.Get(), First) + BulletsOf(Shooter.Session.ServerWorld.Get(), Second), 0);
}

TEST(TJBarrelNetwork, OwningClientsTriggerFiresOnTheServerAndOtherClientsTriggerIsDropped)
{
	UClass* Bullet = MakeFixedOutcomeBulletClass(true, 0.f);
	const std::shared_ptr<FBulletLog> Log = AttachBulletLog(Bullet);
	FShooterSession Shooter(
		[Bullet](UTJBarrel& Barrel) {
			Barrel.Ammo = {Bullet};
			Barrel.FireRateMin = 20.f;
			Barrel.FireRateMax = 20.f;
		},
		Lagging());
	ASSERT_TRUE(Shooter.Connect());
	FBulletNetSession& Session = Shooter.Session;
	ASSERT_TRUE(Session.Settle());
	ASSERT_EQ(Shooter.Barrel()->ChamberedBullet.Get(), Bullet);

	// Client B does not own the shooter: its press never reaches the server.
	Shooter.BarrelB()->Shoot(true);
	ASSERT_TRUE(Session.Settle());
	EXPECT_FALSE(Shooter.Barrel()->Shooting);
	EXPECT_FALSE(Shooter.BarrelA()->Shooting);
	EXPECT_EQ(BulletsOf(Session.ServerWorld.Get(), Bullet), 0);
	EXPECT_TRUE(Shots(*Log, Session.ServerWorld.Get()).empty());

	// Client A's press runs ShootRep on the server, which fires; the held trigger reaches both copies.
	Shooter.BarrelA()->Shoot(true);
	EXPECT_FALSE(Shooter.Barrel()->Shooting);
	// A held trigger keeps opening bullet channels, so the link never settles: run half a second.
	Session.Frames(30);
	EXPECT_TRUE(Shooter.Barrel()->Shooting);
	EXPECT_TRUE(Shooter.BarrelA()->Shooting);
	EXPECT_TRUE(Shooter.BarrelB()->Shooting);
	const int32 Fired = int32(Shots(*Log, Session.ServerWorld.Get()).size());
	EXPECT_GT(Fired, 0);
	EXPECT_GT(Shooter.Barrel()->Cooldown, 0.f);

	// Client A's release stops the server; nothing more is fired.
	Shooter.BarrelA()->Shoot(false);
	ASSERT_TRUE(Session.Settle());
	EXPECT_FALSE(Shooter.Barrel()->Shooting);
	EXPECT_FALSE(Shooter.BarrelB()->Shooting);
	const int32 FiredAtRelease = int32(Shots(*Log, Session.ServerWorld.Get()).size());
	Session.Frames(30);
	EXPECT_EQ(int32(Shots(*Log, Session.ServerWorld.Get()).size()), FiredAtRelease);

	// Every server shot left the server's muzzle along the server barrel's forward axis.
	const FVector Muzzle = ShooterLocation + BarrelOffset;
	for (const FBulletLog::FLife& Life : Shots(*Log, Session.ServerWorld.Get()))
	{
		EXPECT_EQ(Life.Location, Muzzle);
		EXPECT_EQ(Life.Velocity, FVector(30000.f, 0.f, 0.f));
		EXPECT_EQ(Life.Owner, Shooter.Shooter);
	}
	// The clients' copies held the trigger and a chambered bullet yet fired nothing themselves: all
	// bullets there are copies of the server's, and their cooldown never moved.
	for (FNetClient* Client : {&Session.ClientA, &Session.ClientB})
	{
		EXPECT_EQ(LocalBullets(*Client), 0);
		EXPECT_EQ(BarrelOf(Session.CopyOn<AActor>(*Client, Shooter.Shooter))->Cooldown, 0.f);
		EXPECT_EQ(BarrelOf(Session.CopyOn<AActor>(*Client, Shooter.Shooter))->ChamberedBullet.Get(), Bullet);
	}
	EXPECT_GT(int32(Shots(*Log, Session.WorldA.Get()).size()), 0);
}

TEST(TJBarrelNetwork, ClientSideAimCarriesTheOwningClientsAimInSharedCoordinates)
{
	UClass* Bullet = MakeFixedOutcomeBulletClass(true, 0.f);
	const std::shared_ptr<FBulletLog> Log = AttachBulletLog(Bullet);
	FShooterSession Shooter([Bullet](UTJBarrel& Barrel) {
		Barrel.Ammo = {Bullet};
		Barrel.ClientSideAim = true;
		Barrel.FireRateMin = 10.f;
		Barrel.FireRateMax = 10.f;
	});
	FBulletNetSession& Session = Shooter.Session;
	// Client A's world is shifted as well, so that its aim only lands on the server's muzzle when it
	// travels in shared coordinates.
	const FIntVector OriginA(0, 40000, -7000);
	Session.WorldA->SetNewWorldOrigin(OriginA);
	ASSERT_TRUE(Shooter.Connect());
	ASSERT_TRUE(Session.Settle());

	// Client A's barrel points along +Y and stands 100 higher than the server's: the server fires
	// from that aim, not from its own component.
	const FVector ClientOffset = BarrelOffset + FVector(0.f, 0.f, 100.f);
	Shooter.BarrelA()->SetRelativeTransform(FTransform(FRotator(0.f, 90.f, 0.f), ClientOffset));
	Shooter.BarrelA()->Shoot(true);
	const FVector SharedAim = ShooterLocation + ClientOffset;
	EXPECT_EQ(UGameplayStatics::RebaseLocalOriginOntoZero(&Session.WorldA.Get(), Shooter.BarrelA()->FiringLocation), SharedAim);
	ASSERT_TRUE(Session.Settle());

	UTJBarrel* Barrel = Shooter.Barrel();
	EXPECT_TRUE(Barrel->bRemoteAimValid);
	EXPECT_TRUE(Barrel->Shooting);
	EXPECT_EQ(Barrel->FiringLocation, SharedAim);
	EXPECT_NEAR(Barrel->FiringDirection.X, 0.f, 1e-3f);
	EXPECT_NEAR(Barrel->FiringDirection.Y, 1.f, 1e-3f);
	EXPECT_NEAR(Barrel->FiringDirection.Z, 0.f, 1e-3f);
	const std::vector<FBulletLog::FLife> FromPress = Shots(*Log, Session.ServerWorld.Get());
	ASSERT_FALSE(FromPress.empty());
	for (const FBulletLog::FLife& Life : FromPress)
	{
		EXPECT_EQ(Life.Location, SharedAim);
		EXPECT_NEAR(Life.Velocity.X, 0.f, 30.f);
		EXPECT_NEAR(Life.Velocity.Y, 30000.f, 1.f);
		EXPECT_NEAR(Life.Velocity.Z, 0.f, 30.f);
	}

	// While the trigger is held, client A's ClientAim keeps the server on its current aim: turned to
	// -X and lowered 50 below the server's muzzle.
	const FVector TurnedOffset = BarrelOffset + FVector(0.f, 0.f, -50.f);
	Shooter.BarrelA()->SetRelativeTransform(FTransform(FRotator(0.f, 180.f, 0.f), TurnedOffset));
	const size_t Before = Shots(*Log, Session.ServerWorld.Get()).size();
	Session.Frames(30);
	const FVector TurnedAim = ShooterLocation + TurnedOffset;
	EXPECT_EQ(Barrel->FiringLocation, TurnedAim);
	EXPECT_NEAR(Barrel->FiringDirection.X, -1.f, 1e-3f);
	EXPECT_NEAR(Barrel->FiringDirection.Y, 0.f, 1e-3f);
	const std::vector<FBulletLog::FLife> Lives = Shots(*Log, Session.ServerWorld.Get());
	ASSERT_GT(Lives.size(), Before + 1);
	const FBulletLog::FLife& Last = Lives.back();
	EXPECT_EQ(Last.Location, TurnedAim);
	EXPECT_NEAR(Last.Velocity.X, -30000.f, 1.f);
	EXPECT_NEAR(Last.Velocity.Y, 0.f, 30.f);

	// The release travels as ShootRep; the server keeps the last aim it got.
	Shooter.BarrelA()->Shoot(false);
	ASSERT_TRUE(Session.Settle());
	EXPECT_FALSE(Barrel->Shooting);
	EXPECT_EQ(Barrel->FiringLocation, TurnedAim);
	EXPECT_EQ(LocalBullets(Session.ClientA), 0);
}

TEST(TJBarrelNetwork, ShotFiredReachesTheClientsOnlyWhenReplicated)
{
	struct FCase
	{
		const char* Name;
		bool ReplicateShotFiredEvents;
		int32 ExpectedOnClients;
	};
	const FCase Cases[] = {{"Replicated", true, 1}, {"ServerOnly", false, 0}};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		UClass* Bullet = MakeFixedOutcomeBulletClass(true, 0.f);
		FShooterSession Shooter(
			[Bullet, &Case](UTJBarrel& Barrel) {
				Barrel.Ammo = {Bullet};
				Barrel.FireMode = EFireMode::FM_Semiauto;
				Barrel.ReplicateShotFiredEvents = Case.ReplicateShotFiredEvents;
			},
			Lagging());
		ASSERT_TRUE(Shooter.Connect());
		int32 OnServer = 0;
		int32 OnA = 0;
		int32 OnB = 0;
		Shooter.Barrel()->ShotFired.AddNative(Shooter.Barrel(), [&OnServer] { ++OnServer; });
		Shooter.BarrelA()->ShotFired.AddNative(Shooter.BarrelA(), [&OnA] { ++OnA; });
		Shooter.BarrelB()->ShotFired.AddNative(Shooter.BarrelB(), [&OnB] { ++OnB; });
		ASSERT_TRUE(Shooter.Session.Settle());

		// One semi-automatic shot, pressed on the server.
		Shooter.Barrel()->Shoot(true);
		ASSERT_TRUE(Shooter.Session.Settle());
		EXPECT_FALSE(Shooter.Barrel()->Shooting);
		EXPECT_EQ(BulletsOf(Shooter.Session.ServerWorld.Get(), Bullet), 1);
		EXPECT_EQ(OnServer, 1);
		EXPECT_EQ(OnA, Case.ExpectedOnClients);
		EXPECT_EQ(OnB, Case.ExpectedOnClients);
	}
}
