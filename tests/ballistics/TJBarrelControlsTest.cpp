/*
 * Exercises the barrel's trigger, server, ammunition and query functions, first as plain state
 * changes and then through world ticks that fire bullets. A test subclass records which trigger
 * function ran and which remote calls were attempted, and still runs the real bodies. The fixture
 * puts one such barrel on an actor and counts its shots. Table tests reuse that barrel for all
 * their cases, so each case must set every field it depends on before calling.
 */
#include "BulletTestUtils.h"
#include "TJBarrel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

/// A barrel that records which trigger function reached it and with what, then runs the body as a
/// standalone game does.
class UTJControlsTestBarrel : public UTJBarrel
{
	DECLARE_CLASS(UTJControlsTestBarrel, UTJBarrel)

public:
	// Location and Aim hold what ShootRepCSA received. ShootRep carries no aim, so its entries
	// leave both at zero.
	struct FTriggerCall
	{
		std::string Function;
		bool Trigger = false;
		FVector Location;
		FVector Aim;
	};
	std::vector<FTriggerCall> TriggerCalls;
	// Names of the functions offered for sending, in call order. An entry means that the call went
	// through the network path, not that anything was sent.
	std::vector<FName> RemoteCalls;

	void ShootRep_Implementation(bool Trigger) override
	{
		TriggerCalls.push_back({"ShootRep", Trigger, FVector::ZeroVector, FVector::ZeroVector});
		// The real body must still run, because most tests check the state it leaves behind and
		// not the recording.
		Super::ShootRep_Implementation(Trigger);
	}
	void ShootRepCSA_Implementation(bool Trigger, FVector_NetQuantize NewLocation, FVector_NetQuantizeNormal NewAim) override
	{
		// Recorded before the base body runs, so the entry keeps the location as it travelled,
		// before it is turned into local coordinates.
		TriggerCalls.push_back({"ShootRepCSA", Trigger, NewLocation, NewAim});
		Super::ShootRepCSA_Implementation(Trigger, NewLocation, NewAim);
	}

protected:
	bool CallRemoteFunction(const FFunction* Function, void* Parms) override
	{
		(void)Parms;
		RemoteCalls.push_back(Function->Name);
		// False reports that nothing was sent, and the body then runs on this machine. That is why
		// TriggerCalls fills up even when a test gives the owner a client role.
		return false;
	}
};

IMPLEMENT_CLASS(UTJControlsTestBarrel, "TJControlsTestBarrel", "/Script/Tests", CLASS_Native, [](TClassBuilder<UTJControlsTestBarrel>&) {})

namespace
{
using FAmmoList = TArray<TSubclassOf<ATJBullet>>;

/// A bullet class that takes no flight step at spawn.
UClass* MakeQuietBulletClass()
{
	// BulletCount tells shots apart by class alone, so the tests need each call to yield a class
	// of its own.
	UClass* Class = MakeBulletClass();
	// Both options are changed on the class defaults, so bullets spawned from this class start
	// with them off.
	BulletDefaults(Class).DoFirstStepImmediately = false;
	BulletDefaults(Class).RandomFirstStepDelta = false;
	return Class;
}
}

class TJBarrelControls : public ::testing::Test
{
protected:
	void SetUp() override
	{
		Owner = World.CreateActor(FVector(100.f, 0.f, 50.f));
		Barrel = Owner->CreateComponent<UTJControlsTestBarrel>(FName("Barrel"));
		// Attached to the owner's root, the barrel turns with the actor; the routing test relies
		// on this when it rotates the owner to aim the barrel.
		Barrel->AttachToComponent(Owner->GetRootComponent(), FAttachmentTransformRules::KeepRelativeTransform);
		Bullet = MakeQuietBulletClass();
		Barrel->ReadyToShoot.AddNative(Barrel, [this] { ++ReadyToShoot; });
		Barrel->ShotFired.AddNative(Barrel, [this] { ++ShotsFired; });
	}

	// Counts the bullets the world holds at this moment, by exact class. ShotsFired differs in
	// that it adds up over the whole test and ignores the class.
	int32 BulletCount(const UClass* Class) const
	{
		int32 Count = 0;
		for (const ATJBullet* Flying : World->GetActorsOfClass<ATJBullet>())
		{
			// Compares the class itself, so a bullet of a derived class would not be counted.
			Count += Flying->GetClass() == Class ? 1 : 0;
		}
		return Count;
	}

	FTestWorld World;
	AActor* Owner = nullptr;
	UTJControlsTestBarrel* Barrel = nullptr;
	UClass* Bullet = nullptr;
	int32 ReadyToShoot = 0;
	int32 ShotsFired = 0;
};

// Covers the trigger rules with no tick in between, so any change to Shooting or BurstRemaining
// comes from the call itself.
TEST_F(TJBarrelControls, TriggerSetsShootingAndArmsBursts)
{
	struct FTriggerCase
	{
		const char* Name;
		EFireMode Mode;
		bool ShootingBefore;
		int32 BurstBefore;
		bool Trigger;
		bool ExpectedShooting;
		int32 ExpectedBurst;
	};
	// A press in the two burst modes loads BurstRemaining from BurstCount, so 0 or 1 becomes 3,
	// while other modes leave it alone. A release stops shooting except in FM_Burst with shots
	// left: with 2 remaining Shooting stays true, with 0 it turns false. FM_InterBurst stops at
	// once and keeps the leftover 2.
	const FTriggerCase Cases[] = {
		{"PressBurstArms", EFireMode::FM_Burst, false, 0, true, true, 3},
		{"PressInterBurstArms", EFireMode::FM_InterBurst, false, 0, true, true, 3},
		{"PressDuringBurstRearms", EFireMode::FM_Burst, true, 1, true, true, 3},
		{"PressAutoLeavesBurst", EFireMode::FM_Auto, false, 2, true, true, 2},
		{"PressGatling", EFireMode::FM_Gatling, false, 0, true, true, 0},
		{"ReleaseRunningBurstKeepsShooting", EFireMode::FM_Burst, true, 2, false, true, 2},
		{"ReleaseFinishedBurst", EFireMode::FM_Burst, true, 0, false, false, 0},
		{"ReleaseInterBurstStops", EFireMode::FM_InterBurst, true, 2, false, false, 2},
		{"ReleaseAuto", EFireMode::FM_Auto, true, 2, false, false, 2},
		{"ReleaseSemiauto", EFireMode::FM_Semiauto, true, 0, false, false, 0},
	};
	// The same ten cases run through each of the three entry points, so the trigger rules cannot
	// drift apart between them.
	struct FRoute
	{
		const char* Name;
		std::function<void(UTJBarrel&, bool)> Call;
	};
	const FRoute Routes[] = {
		{"Shoot", [](UTJBarrel& B, bool Trigger) { B.Shoot(Trigger); }},
		{"ShootRep", [](UTJBarrel& B, bool Trigger) { B.ShootRep(Trigger); }},
		{"ShootRepCSA", [](UTJBarrel& B, bool Trigger) { B.ShootRepCSA(Trigger, FVector::ZeroVector, FVector(1.f, 0.f, 0.f)); }},
	};
	for (const FRoute& Route : Routes)
	{
		for (const FTriggerCase& Case : Cases)
		{
			SCOPED_TRACE(std::string(Route.Name) + " " + Case.Name);
			// The barrel is shared by all thirty runs and each run leaves its own state behind, so
			// all four inputs are written again before the call.
			Barrel->FireMode = Case.Mode;
			Barrel->BurstCount = 3;
			Barrel->Shooting = Case.ShootingBefore;
			Barrel->BurstRemaining = Case.BurstBefore;
			Route.Call(*Barrel, Case.Trigger);
			EXPECT_EQ(Barrel->Shooting, Case.ExpectedShooting);
			EXPECT_EQ(Barrel->BurstRemaining, Case.ExpectedBurst);
		}
	}
}

// Checks which server function Shoot selects, what aim it passes along, and that the firing aim is
// left alone when no aim is sent.
TEST_F(TJBarrelControls, ShootPicksTheServerFunctionByRoleAndClientSideAim)
{
	struct FRouteCase
	{
		const char* Name;
		ENetRole Role;
		ENetRole RemoteRole;
		bool ClientSideAim;
		bool Trigger;
		const char* ExpectedFunction;
	};
	// ShootRepCSA needs three things together: a role below authority, ClientSideAim, and a press.
	// The ShootRep rows each lack at least one of them, and the simulated proxy row shows that the
	// client need not be the owning one.
	const FRouteCase Cases[] = {
		{"ClientPressWithAim", ROLE_AutonomousProxy, ROLE_Authority, true, true, "ShootRepCSA"},
		{"SimulatedClientPressWithAim", ROLE_SimulatedProxy, ROLE_Authority, true, true, "ShootRepCSA"},
		{"ClientReleaseWithAim", ROLE_AutonomousProxy, ROLE_Authority, true, false, "ShootRep"},
		{"ClientPressWithoutAim", ROLE_AutonomousProxy, ROLE_Authority, false, true, "ShootRep"},
		{"ServerPressWithAim", ROLE_Authority, ROLE_AutonomousProxy, true, true, "ShootRep"},
		{"ServerReleaseWithAim", ROLE_Authority, ROLE_AutonomousProxy, true, false, "ShootRep"},
		{"StandalonePressWithAim", ROLE_Authority, ROLE_None, true, true, "ShootRep"},
	};
	// The local origin sits away from the shared one, so a rebased location differs from a local one.
	World->SetNewWorldOrigin(FIntVector(1000, -2000, 0));
	// A yaw of 90 degrees points the barrel along +Y, which gives the expected aim of (0, 1, 0)
	// and tells it apart from the default +X.
	Owner->SetActorRotation(FRotator(0.f, 90.f, 0.f));
	// A value no case would produce, so an unwanted write to the firing aim becomes visible.
	const FVector Sentinel(7.f, 7.f, 7.f);
	for (const FRouteCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Owner->SetRoles(Case.Role, Case.RemoteRole);
		Barrel->ClientSideAim = Case.ClientSideAim;
		Barrel->FiringLocation = Sentinel;
		Barrel->FiringDirection = Sentinel;
		Barrel->bRemoteAimValid = false;
		// Both records grow with every call; clearing them makes the size and name checks below
		// speak of this case alone.
		Barrel->TriggerCalls.clear();
		Barrel->RemoteCalls.clear();

		Barrel->Shoot(Case.Trigger);

		// Exactly one trigger function may run per Shoot, and the check is fatal because the first
		// entry is read next.
		ASSERT_EQ(Barrel->TriggerCalls.size(), 1u);
		const UTJControlsTestBarrel::FTriggerCall& Call = Barrel->TriggerCalls[0];
		EXPECT_EQ(Call.Function, Case.ExpectedFunction);
		EXPECT_EQ(Call.Trigger, Case.Trigger);
		const std::vector<FName> ExpectedRemote = {FName(Case.ExpectedFunction)};
		EXPECT_EQ(Barrel->RemoteCalls, ExpectedRemote);
		if (Call.Function == "ShootRepCSA")
		{
			// The muzzle travels in shared coordinates and is stored here in local ones.
			const FVector Muzzle = Barrel->GetComponentLocation();
			EXPECT_EQ(Call.Location, UGameplayStatics::RebaseLocalOriginOntoZero(Barrel, Muzzle));
			EXPECT_EQ(Call.Aim, Barrel->GetForwardVector());
			ExpectNearVector(Call.Aim, FVector(0.f, 1.f, 0.f), 1e-6f);
			// Going to shared coordinates and back can round, so this comparison allows a
			// tolerance.
			ExpectNearVector(Barrel->FiringLocation, Muzzle);
			EXPECT_EQ(Barrel->FiringDirection, Barrel->GetForwardVector());
		}
		else
		{
			// Without the client's aim the firing aim stays what the tick makes it.
			EXPECT_EQ(Barrel->FiringLocation, Sentinel);
			EXPECT_EQ(Barrel->FiringDirection, Sentinel);
			EXPECT_FALSE(Barrel->bRemoteAimValid);
		}
	}
}

TEST_F(TJBarrelControls, ShootRepCSAStoresTheReceivedAimInLocalCoordinates)
{
	World->SetNewWorldOrigin(FIntVector(500, 0, -250));
	// A direction is stored as received, not normalised again.
	Barrel->ShootRepCSA(true, FVector(800.f, 40.f, 0.f), FVector(0.f, 2.f, 0.f));
	// The local position is the received one minus the world origin: 800 - 500 = 300, 40 - 0 = 40
	// and 0 - (-250) = 250.
	EXPECT_EQ(Barrel->FiringLocation, FVector(300.f, 40.f, 250.f));
	EXPECT_EQ(Barrel->FiringDirection, FVector(0.f, 2.f, 0.f));
	EXPECT_TRUE(Barrel->bRemoteAimValid);
	EXPECT_TRUE(Barrel->Shooting);

	// A release through it stores its aim all the same.
	Barrel->ShootRepCSA(false, FVector(500.f, 0.f, -250.f), FVector(1.f, 0.f, 0.f));
	// The location sent equals the world origin, so it lands on local zero.
	EXPECT_EQ(Barrel->FiringLocation, FVector::ZeroVector);
	EXPECT_EQ(Barrel->FiringDirection, FVector(1.f, 0.f, 0.f));
	EXPECT_FALSE(Barrel->Shooting);
}

TEST_F(TJBarrelControls, ServerFunctionsSetTheirStateOnTheAuthority)
{
	// Function is the name expected in RemoteCalls. Name labels the case, but the setup below also
	// compares it, so renaming a case can change its starting state.
	struct FServerCase
	{
		const char* Name;
		const char* Function;
		std::function<void(UTJBarrel&)> Call;
		std::function<void(const UTJBarrel&)> Check;
	};
	// Each entry pairs one call with the check of the state it should set. The two unload cases
	// differ only in LoadNext: passing true clears it, so the next bullet waits for Charge, and
	// passing false keeps it.
	const FServerCase Cases[] = {
		{"Charge", "Charge", [](UTJBarrel& B) { B.Charge(); }, [](const UTJBarrel& B) { EXPECT_TRUE(B.LoadNext); }},
		{"SpoolOn", "GatlingSpool", [](UTJBarrel& B) { B.GatlingSpool(true); }, [](const UTJBarrel& B) { EXPECT_TRUE(B.Spooling); }},
		{"SpoolOff", "GatlingSpool", [](UTJBarrel& B) { B.GatlingSpool(false); }, [](const UTJBarrel& B) { EXPECT_FALSE(B.Spooling); }},
		{"SwitchToGatling", "SwitchFireMode", [](UTJBarrel& B) { B.SwitchFireMode(EFireMode::FM_Gatling); },
			[](const UTJBarrel& B) { EXPECT_EQ(B.FireMode, EFireMode::FM_Gatling); }},
		{"SwitchStoresAnyValue", "SwitchFireMode", [](UTJBarrel& B) { B.SwitchFireMode(static_cast<EFireMode>(9)); },
			[](const UTJBarrel& B) { EXPECT_EQ(static_cast<int32>(B.FireMode), 9); }},
		{"UnloadKeepingCharge", "UnloadChambered", [](UTJBarrel& B) { B.UnloadChambered(false); },
			[](const UTJBarrel& B) {
				EXPECT_EQ(B.ChamberedBullet.Get(), nullptr);
				EXPECT_TRUE(B.LoadNext);
			}},
		{"UnloadManualCharge", "UnloadChambered", [](UTJBarrel& B) { B.UnloadChambered(true); },
			[](const UTJBarrel& B) {
				EXPECT_EQ(B.ChamberedBullet.Get(), nullptr);
				EXPECT_FALSE(B.LoadNext);
			}},
	};
	UClass* Other = MakeQuietBulletClass();
	for (const FServerCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Starts from the opposite of what the case should produce, so a call that did nothing
		// would fail. Only Charge begins with LoadNext false, and only SpoolOff begins with
		// Spooling true.
		Barrel->LoadNext = std::string(Case.Name) != "Charge";
		Barrel->Spooling = std::string(Case.Name) == "SpoolOff";
		Barrel->FireMode = EFireMode::FM_Burst;
		Barrel->ChamberedBullet = Bullet;
		Barrel->Ammo = {Other};
		// These fields belong to none of the calls. Their values are unlike the defaults, so a
		// reset would show up as well as a change.
		Barrel->Shooting = true;
		Barrel->BurstRemaining = 2;
		Barrel->Cooldown = 0.4f;
		Barrel->GatlingRPS = 6.f;
		Barrel->GatlingPhase = 0.5f;
		Barrel->RemoteCalls.clear();
		const bool bUnloads = std::string(Case.Function) == "UnloadChambered";
		const bool bSwitches = std::string(Case.Function) == "SwitchFireMode";

		Case.Call(*Barrel);

		Case.Check(*Barrel);
		const std::vector<FName> ExpectedRemote = {FName(Case.Function)};
		EXPECT_EQ(Barrel->RemoteCalls, ExpectedRemote);
		// Nothing else moves: in particular the unloaded class is not put back.
		ASSERT_EQ(Barrel->Ammo.size(), 1u);
		EXPECT_EQ(Barrel->Ammo[0].Get(), Other);
		// Bullet was chambered and Other listed, two different classes, so putting the unloaded
		// bullet back into Ammo would be noticed.
		EXPECT_EQ(Barrel->ChamberedBullet.Get(), bUnloads ? nullptr : Bullet);
		// Compares two truths: the mode is still FM_Burst exactly when the case is not a switch.
		EXPECT_EQ(Barrel->FireMode == EFireMode::FM_Burst, !bSwitches);
		EXPECT_TRUE(Barrel->Shooting);
		EXPECT_EQ(Barrel->BurstRemaining, 2);
		EXPECT_EQ(Barrel->Cooldown, 0.4f);
		EXPECT_EQ(Barrel->GatlingRPS, 6.f);
		EXPECT_EQ(Barrel->GatlingPhase, 0.5f);
	}
}

// Checks that SetAmmo always replaces the list and the count, and that each option changes only
// its own part of the state.
TEST_F(TJBarrelControls, SetAmmoReplacesTheAmmunitionAndAppliesItsOptions)
{
	struct FSetAmmoCase
	{
		const char* Name;
		bool CycleAmmo;
		bool UnloadChambered;
		bool CancelShooting;
		bool ManualCharge;
	};
	const FSetAmmoCase Cases[] = {
		{"OnlyReplace", true, false, false, false},
		{"CountWithoutCycle", false, false, false, false},
		{"Unload", true, true, false, false},
		{"Cancel", true, false, true, false},
		{"ManualCharge", true, false, false, true},
		{"Everything", false, true, true, true},
	};
	UClass* Old = MakeQuietBulletClass();
	UClass* NewA = MakeQuietBulletClass();
	UClass* NewB = MakeQuietBulletClass();
	for (const FSetAmmoCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Barrel->CycleAmmo = Case.CycleAmmo;
		// Four old entries make position 3 the last one, while the new list has just two. This
		// lets the test show both the replacement and what happens to the position.
		Barrel->Ammo = {Old, Old, Old, Old};
		Barrel->CycleAmmoCount = 9;
		Barrel->CycleAmmoPos = 3;
		Barrel->ChamberedBullet = Old;
		Barrel->Shooting = true;
		Barrel->BurstRemaining = 2;
		// Starts true so that clearing it through ManualCharge can be seen.
		Barrel->LoadNext = true;
		const FAmmoList NewAmmo = {NewA, NewB};

		Barrel->SetAmmo(5, Case.UnloadChambered, Case.CancelShooting, Case.ManualCharge, NewAmmo);

		ASSERT_EQ(Barrel->Ammo.size(), 2u);
		EXPECT_EQ(Barrel->Ammo[0].Get(), NewA);
		EXPECT_EQ(Barrel->Ammo[1].Get(), NewB);
		EXPECT_EQ(Barrel->CycleAmmoCount, 5);
		// SetAmmo leaves the position where it was, whatever the length of the new list.
		EXPECT_EQ(Barrel->CycleAmmoPos, 3);
		// Without the unload option the old class stays chambered and would be fired before
		// anything from the new list.
		EXPECT_EQ(Barrel->ChamberedBullet.Get(), Case.UnloadChambered ? nullptr : Old);
		EXPECT_EQ(Barrel->Shooting, !Case.CancelShooting);
		// Cancelling clears the remaining burst together with Shooting; otherwise both keep their
		// values.
		EXPECT_EQ(Barrel->BurstRemaining, Case.CancelShooting ? 0 : 2);
		EXPECT_EQ(Barrel->LoadNext, !Case.ManualCharge);
	}
}

TEST_F(TJBarrelControls, SetAmmoIsAuthorityOnlyForScriptsButItsBodyChecksNoRole)
{
	const FFunction* Function = UTJBarrel::StaticClass()->FindFunctionByName(FName("SetAmmo"));
	ASSERT_TRUE(Function);
	// Authority-only without a network flag means that a script call on a client is dropped and
	// not forwarded to the server, as the next test demonstrates.
	EXPECT_TRUE(Function->HasAnyFunctionFlags(FUNC_BlueprintAuthorityOnly));
	EXPECT_TRUE(Function->HasAnyFunctionFlags(FUNC_BlueprintCallable));
	EXPECT_FALSE(Function->HasAnyFunctionFlags(FUNC_Net));

	// Native code on a client copy reaches the body: it changes that machine's copy, sending nothing.
	Owner->SetRoles(ROLE_SimulatedProxy, ROLE_Authority);
	Barrel->RemoteCalls.clear();
	Barrel->SetAmmo(2, true, true, true, FAmmoList{Bullet});
	EXPECT_TRUE(Barrel->RemoteCalls.empty());
	ASSERT_EQ(Barrel->Ammo.size(), 1u);
	EXPECT_EQ(Barrel->CycleAmmoCount, 2);
	EXPECT_FALSE(Barrel->LoadNext);
}

TEST_F(TJBarrelControls, AScriptCallOfSetAmmoActsOnlyOnTheAuthority)
{
	const FFunction* Function = UTJBarrel::StaticClass()->FindFunctionByName(FName("SetAmmo"));
	ASSERT_TRUE(Function);
	struct FRoleCase
	{
		const char* Name;
		ENetRole Role;
		ENetRole RemoteRole;
		bool bTakesEffect;
	};
	// Only the local role decides. The two authority rows take effect whatever the remote role is,
	// and both kinds of client copy are refused.
	const FRoleCase Cases[] = {
		{"Standalone", ROLE_Authority, ROLE_None, true},
		{"Server", ROLE_Authority, ROLE_SimulatedProxy, true},
		{"ClientCopy", ROLE_SimulatedProxy, ROLE_Authority, false},
		{"OwningClientCopy", ROLE_AutonomousProxy, ROLE_Authority, false},
	};
	for (const FRoleCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Owner->SetRoles(Case.Role, Case.RemoteRole);
		// One entry and a count of 0 stand apart from the 3 entries and 42 passed in, so a refused
		// call and an applied one cannot be confused.
		Barrel->Ammo = FAmmoList{Bullet};
		Barrel->CycleAmmoCount = 0;
		// The reflective call the timeline and delegate bindings make.
		FFunctionParms Parms(*Function);
		*Function->FindParam(FName("count"))->ValuePtr<int32>(Parms.Data()) = 42;
		*Function->FindParam(FName("NewAmmo"))->ValuePtr<FAmmoList>(Parms.Data()) = FAmmoList{Bullet, Bullet, Bullet};
		// The role check belongs to this reflective route. The previous test calls the member
		// function directly under a client role and does reach the body.
		Barrel->ProcessEvent(Function, Parms.Data());
		EXPECT_EQ(Barrel->Ammo.size(), Case.bTakesEffect ? 3u : 1u);
		EXPECT_EQ(Barrel->CycleAmmoCount, Case.bTakesEffect ? 42 : 0);
	}
}

TEST_F(TJBarrelControls, AmmoQueriesCountTheCycleOrTheListAndAValidChamber)
{
	struct FQueryCase
	{
		const char* Name;
		bool CycleAmmo;
		bool Unlimited;
		int32 CycleCount;
		int32 ListSize;
		int32 Chamber; ///< 0: empty; 1: a bullet class; 2: a class that is no bullet class.
		bool CountChambered;
		int32 ExpectedCount;
	};
	// With CycleAmmo the result is CycleAmmoCount, even when unlimited or negative; without it the
	// list size counts and the 50 is ignored. A chambered bullet class adds one on request, so 6
	// becomes 7 and 3 becomes 4. An empty chamber or a class that is no bullet adds nothing.
	const FQueryCase Cases[] = {
		{"UnlimitedCycleReportsItsCount", true, true, 12, 3, 0, false, 12},
		{"UnlimitedCycleNegativeCount", true, true, -4, 3, 0, false, -4},
		{"CountedCycle", true, false, 6, 2, 1, false, 6},
		{"CountedCycleWithChamber", true, false, 6, 2, 1, true, 7},
		{"ListWithoutChamberCounted", false, false, 50, 3, 1, false, 3},
		{"ListWithChamberCounted", false, false, 50, 3, 1, true, 4},
		{"ListEmptyChamber", false, false, 50, 3, 0, true, 3},
		{"ListNotABulletChambered", false, false, 50, 3, 2, true, 3},
		{"NothingLeft", false, true, 0, 0, 0, true, 0},
	};
	UClass* Listed[] = {MakeQuietBulletClass(), MakeQuietBulletClass(), MakeQuietBulletClass()};
	for (const FQueryCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Barrel->CycleAmmo = Case.CycleAmmo;
		Barrel->CycleAmmoUnlimited = Case.Unlimited;
		Barrel->CycleAmmoCount = Case.CycleCount;
		// Takes the first ListSize classes of Listed, so ListSize may not exceed its three
		// entries.
		Barrel->Ammo.assign(Listed, Listed + Case.ListSize);
		UClass* const Chambered = Case.Chamber == 1 ? Bullet : Case.Chamber == 2 ? AActor::StaticClass() : nullptr;
		Barrel->ChamberedBullet = Chambered;

		EXPECT_EQ(Barrel->GetAmmoCount(Case.CountChambered), Case.ExpectedCount);

		// GetAmmo returns the listed classes and takes no notice of the cycle count. In
		// CountedCycleWithChamber the count is 7 while this list holds 2 + 1 = 3 entries.
		const FAmmoList Ammo = Barrel->GetAmmo(Case.CountChambered);
		const bool bListsChamber = Case.CountChambered && Case.Chamber == 1;
		ASSERT_EQ(Ammo.size(), size_t(Case.ListSize + (bListsChamber ? 1 : 0)));
		if (bListsChamber)
		{
			EXPECT_EQ(Ammo[0].Get(), Bullet);
		}
		for (int32 Index = 0; Index < Case.ListSize; ++Index)
		{
			// A counted chamber comes first and pushes the listed classes back by one, keeping
			// their order.
			EXPECT_EQ(Ammo[Index + (bListsChamber ? 1 : 0)].Get(), Listed[Index]);
		}
		// The query leaves the barrel as it was.
		EXPECT_EQ(Barrel->Ammo.size(), size_t(Case.ListSize));
		EXPECT_EQ(Barrel->ChamberedBullet.Get(), Chambered);
	}
}

// Through the tick: the trigger and the server functions set state, the tick fires with it.

TEST_F(TJBarrelControls, BurstPressAndImmediateReleaseStillFiresThreeShots)
{
	// One entry is enough for three shots, because CycleAmmo and CycleAmmoUnlimited are on by
	// default.
	Barrel->Ammo = {Bullet};
	// The rate is high enough that it does not hold back the shots, which leaves the burst counter
	// to end the firing.
	Barrel->FireRateMin = 1000.f;
	Barrel->FireRateMax = 1000.f;
	Barrel->BurstCount = 3;

	Barrel->FireMode = EFireMode::FM_Burst;
	Barrel->Shoot(true);
	// The release comes before any tick, when all 3 shots of the burst remain, so Shooting stays
	// true and the tick fires them.
	Barrel->Shoot(false);
	World.Tick(0.1f, 3);
	EXPECT_EQ(ShotsFired, 3);
	// The earlier release did not stop the barrel; Shooting is cleared once the burst has run out.
	EXPECT_FALSE(Barrel->Shooting);

	// FM_InterBurst: the release ends the burst at once.
	Barrel->FireMode = EFireMode::FM_InterBurst;
	Barrel->Shoot(true);
	Barrel->Shoot(false);
	World.Tick(0.1f, 3);
	// ShotsFired is cumulative, so a total still at 3 means that the second press and release
	// fired nothing.
	EXPECT_EQ(ShotsFired, 3);
	EXPECT_EQ(BulletCount(Bullet), 3);
}

TEST_F(TJBarrelControls, PressDuringABurstStartsItAgain)
{
	Barrel->Ammo = {Bullet};
	Barrel->FireRateMin = 10.f;
	Barrel->FireRateMax = 10.f;
	Barrel->BurstCount = 3;
	Barrel->FireMode = EFireMode::FM_Burst;

	Barrel->Shoot(true);
	// Short enough at this rate for a single shot, which leaves 2 of the 3.
	World.Tick(0.05f);
	EXPECT_EQ(ShotsFired, 1);
	EXPECT_EQ(Barrel->BurstRemaining, 2);
	Barrel->Shoot(true);
	EXPECT_EQ(Barrel->BurstRemaining, 3);
	World.Tick(0.1f, 6);
	// One shot before the second press and a full burst of three after it. An uninterrupted burst
	// would have stopped at 3.
	EXPECT_EQ(ShotsFired, 4);
	EXPECT_FALSE(Barrel->Shooting);
}

TEST_F(TJBarrelControls, UnloadWithManualChargeWaitsForCharge)
{
	for (const bool ManualCharge : {false, true})
	{
		SCOPED_TRACE(ManualCharge ? "ManualCharge" : "AutoCharge");
		// A new class for each pass makes BulletCount start from zero, whatever the earlier pass
		// left in the world.
		UClass* Class = MakeQuietBulletClass();
		Barrel->Ammo = {Class};
		Barrel->FireMode = EFireMode::FM_Auto;
		Barrel->FireRateMin = 5.f;
		Barrel->FireRateMax = 5.f;
		Barrel->Cooldown = 0.f;
		Barrel->LoadNext = true;
		Barrel->ChamberedBullet = nullptr;
		// With the trigger released the tick chambers and keeps the bullet.
		World.Tick(0.01f);
		ASSERT_EQ(Barrel->ChamberedBullet.Get(), Class);

		Barrel->Shoot(true);
		// Pressed and then unloaded with no tick between, so the next tick finds the trigger held
		// and the chamber empty.
		Barrel->UnloadChambered(ManualCharge);
		EXPECT_EQ(Barrel->ChamberedBullet.Get(), nullptr);
		World.Tick(0.01f);
		// Without manual charge LoadNext is still true, so one tick both loads and fires. With it
		// the chamber stays empty.
		EXPECT_EQ(BulletCount(Class), ManualCharge ? 0 : 1);

		if (ManualCharge)
		{
			// Waiting much longer than the rate requires shows that the missing charge holds the
			// barrel back, and not its cooldown.
			World.Tick(0.5f, 2);
			EXPECT_EQ(BulletCount(Class), 0);
			Barrel->Charge();
			World.Tick(0.01f);
			EXPECT_EQ(BulletCount(Class), 1);
		}
		// Releases the trigger and lets time pass, so that the next pass begins with the barrel at
		// rest.
		Barrel->Shoot(false);
		World.Tick(1.f);
	}
}

TEST_F(TJBarrelControls, SetAmmoWithoutUnloadFiresTheChamberedClassFirst)
{
	UClass* NewClass = MakeQuietBulletClass();
	Barrel->Ammo = {Bullet};
	Barrel->FireRateMin = 100.f;
	Barrel->FireRateMax = 100.f;
	// Chamber a bullet without firing it.
	World.Tick(0.01f);
	ASSERT_EQ(Barrel->ChamberedBullet.Get(), Bullet);

	// The chamber is kept, so Bullet is still first in line. The count of 0 does not prevent
	// firing, since the cycle is unlimited by default.
	Barrel->SetAmmo(0, false, false, false, FAmmoList{NewClass});
	Barrel->Shoot(true);
	// Far shorter than the time between shots at rate 100, so only the chambered bullet can leave.
	World.Tick(0.001f);
	EXPECT_EQ(BulletCount(Bullet), 1);
	EXPECT_EQ(BulletCount(NewClass), 0);
	World.Tick(0.02f);
	EXPECT_EQ(BulletCount(Bullet), 1);
	// The longer tick may hold more than one shot, so only a minimum is required; the line above
	// makes sure that none of them is the old class.
	EXPECT_GE(BulletCount(NewClass), 1);
}
