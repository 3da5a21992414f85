/*
 * Registers the barrel component's properties, events and functions with the reflection system and
 * provides the callable front of its hooks and network calls. A wrapper looks up its registered
 * function and hands the arguments to ProcessRemoteCall along with the matching _Implementation
 * body; the two hooks go through DispatchHook instead, so an override can replace the default
 * body. Trigger, ammo, charge and spool calls mostly just change state. The component tick on the
 * authority later reads that state, chambers bullets and fires them, and the replicated part of it
 * flows back to clients.
 */
#include "TJBarrel.h"

#include <cstdlib>

namespace
{
// Both names must equal the strings registered for the hooks below, since the dispatch is given
// the hook by name.
const FName NAME_ApplyRecoil("ApplyRecoil");
const FName NAME_InitialBulletTransform("InitialBulletTransform");

constexpr EPropertyFlags EV = CPF_Edit | CPF_BlueprintVisible;
// The R variants add CPF_Net. A property marked with one also needs its line in
// GetLifetimeReplicatedProps, and the two sets match at present.
constexpr EPropertyFlags EVR = CPF_Edit | CPF_BlueprintVisible | CPF_Net;
constexpr EPropertyFlags V = CPF_BlueprintVisible;
constexpr EPropertyFlags VR = CPF_BlueprintVisible | CPF_Net;
constexpr EFunctionFlags Hook = FUNC_BlueprintEvent | FUNC_Event | FUNC_Public;
constexpr EFunctionFlags Pure = FUNC_BlueprintCallable | FUNC_BlueprintPure | FUNC_Public;
// Access and script flags are left out, so each registration adds its own: Charge is public and
// callable, ShootRep private.
constexpr EFunctionFlags Server = FUNC_Net | FUNC_NetServer | FUNC_NetReliable | FUNC_Event;
constexpr EFunctionFlags Validate = FUNC_NetValidate | FUNC_Public;

// Finds a registered function by its exact name. The wrappers keep the result in a function-local
// static, so the search runs once per wrapper, on its first call.
const FFunction* FindBarrelFunction(const char* Name)
{
	const FFunction* Function = UTJBarrel::StaticClass()->FindFunctionByName(FName(Name));
	// A wrapper whose string differs from the registered name stops here on its first call, not at
	// startup.
	check(Function);
	return Function;
}
}

struct FTJBarrelReflection
{
	static void Register(TClassBuilder<UTJBarrel>& B)
	{
		TJ_PROPERTY(B, UTJBarrel, DebugArrowSize, EV);
		TJ_PROPERTY(B, UTJBarrel, InheritVelocity, EV);
		TJ_PROPERTY(B, UTJBarrel, RecoilMultiplier, EV);
		TJ_PROPERTY(B, UTJBarrel, AdditionalVelocity, EV);
		TJ_PROPERTY(B, UTJBarrel, Spread, EV);
		// A shot draws its speed between the products of the paired limits: multipliers 0.9 to 1.1
		// with bullet speeds 800 to 1000 give 720 to 1100. Aim and hit prediction use the product
		// of the midpoints, here 900, not 910.
		TJ_PROPERTY(B, UTJBarrel, MuzzleVelocityMultiplierMin, EV);
		TJ_PROPERTY(B, UTJBarrel, MuzzleVelocityMultiplierMax, EV);
		// Outside FM_Gatling a rate drawn between the two limits sets the cooldown, so 10 gives
		// 0.1 s. In FM_Gatling the minimum is the idle rate and the maximum the spooled one.
		TJ_PROPERTY(B, UTJBarrel, FireRateMin, EV);
		TJ_PROPERTY(B, UTJBarrel, FireRateMax, EV);
		TJ_PROPERTY(B, UTJBarrel, FireMode, EVR);
		TJ_PROPERTY(B, UTJBarrel, ShootingBlocked, EVR);
		TJ_PROPERTY(B, UTJBarrel, BurstCount, EV);
		TJ_PROPERTY(B, UTJBarrel, GatlingAutoSpool, EV);
		// Multiplied by the frame time to give the blend towards the target rate, capped at 1, so
		// a larger value spools faster: 5 with a 0.02 s frame closes a tenth of the gap, taking 10
		// to 15 on the way to 60.
		TJ_PROPERTY(B, UTJBarrel, GatlingSpoolUpTime, EV);
		TJ_PROPERTY(B, UTJBarrel, GatlingSpoolDownTime, EV);
		// Shots due but not yet taken. From 0.6, a rate of 30 over 0.05 s reaches 2.1: two passes
		// run and about 0.1 carries over.
		TJ_PROPERTY(B, UTJBarrel, GatlingPhase, V);
		TJ_PROPERTY(B, UTJBarrel, CycleAmmo, EV);
		TJ_PROPERTY(B, UTJBarrel, CycleAmmoUnlimited, EV);
		TJ_PROPERTY(B, UTJBarrel, Ammo, EVR);
		TJ_PROPERTY(B, UTJBarrel, CycleAmmoCount, EVR);
		// Index of the next entry to chamber. It may equal the list size after the last entry is
		// taken; the next chambering then wraps it to 0.
		TJ_PROPERTY(B, UTJBarrel, CycleAmmoPos, EVR);
		TJ_PROPERTY(B, UTJBarrel, ChamberedBullet, VR);
		TJ_PROPERTY(B, UTJBarrel, Shooting, VR);
		TJ_PROPERTY(B, UTJBarrel, Spooling, VR);
		TJ_PROPERTY(B, UTJBarrel, GatlingRPS, V);
		// Permission to chamber once the cooldown is over. It is not replicated, so a client
		// cannot read from its own copy whether the barrel waits for a Charge.
		TJ_PROPERTY(B, UTJBarrel, LoadNext, V);
		TJ_PROPERTY(B, UTJBarrel, Cooldown, V);
		TJ_PROPERTY(B, UTJBarrel, BurstRemaining, V);
		TJ_PROPERTY(B, UTJBarrel, ReplicateVariables, CPF_Edit);
		TJ_PROPERTY(B, UTJBarrel, ReplicateShotFiredEvents, CPF_Edit);
		TJ_PROPERTY(B, UTJBarrel, ClientSideAim, CPF_Edit);
		TJ_PROPERTY(B, UTJBarrel, ClientAimUpdateFrequency, CPF_Edit);
		TJ_PROPERTY(B, UTJBarrel, ClientAimDistanceLimit, CPF_Edit);
		TJ_DELEGATE(B, UTJBarrel, BeforeShotFired, CPF_BlueprintAssignable);
		TJ_DELEGATE(B, UTJBarrel, ShotFired, CPF_BlueprintAssignable);
		TJ_DELEGATE(B, UTJBarrel, AmmoDepleted, CPF_BlueprintAssignable);
		TJ_DELEGATE(B, UTJBarrel, ReadyToShoot, CPF_BlueprintAssignable);

		// Parameter names are listed in the order of the C++ signature; a changed signature needs
		// its list changed with it.
		B.Function<&UTJBarrel::ApplyRecoil>("ApplyRecoil", Hook, {"Component", "InLocation", "Impulse"});
		B.Function<&UTJBarrel::CalculateAimDirection>("CalculateAimDirection", Pure,
			{"BulletClass", "TargetLocation", "TargetVelocity", "AimDirection", "PredictedTargetLocation", "PredictedIntersectionLocation",
				"PredictedFlightTime", "Error", "MaxTime", "Step", "NumIterations"});
		B.Function<&UTJBarrel::CalculateAimDirectionFromLocation>("CalculateAimDirectionFromLocation", Pure,
			{"BulletClass", "StartLocation", "TargetLocation", "TargetVelocity", "AimDirection", "PredictedTargetLocation",
				"PredictedIntersectionLocation", "PredictedFlightTime", "Error", "MaxTime", "Step", "NumIterations"});
		B.Function<&UTJBarrel::Charge_Implementation>("Charge", Server | FUNC_BlueprintCallable | FUNC_Public);
		B.Function<&UTJBarrel::Charge_Validate>("Charge_Validate", Validate);
		// Sent without FUNC_NetReliable: a lost aim is replaced by the next periodic one, while
		// the trigger calls must arrive.
		B.Function<&UTJBarrel::ClientAim_Implementation>("ClientAim", FUNC_Net | FUNC_NetServer | FUNC_Event | FUNC_Private, {"NewLocation", "NewAim"});
		B.Function<&UTJBarrel::ClientAim_Validate>("ClientAim_Validate", Validate, {"NewLocation", "NewAim"});
		B.Function<&UTJBarrel::GatlingSpool_Implementation>("GatlingSpool", Server | FUNC_BlueprintCallable | FUNC_Public, {"Spool"});
		B.Function<&UTJBarrel::GatlingSpool_Validate>("GatlingSpool_Validate", Validate, {"Spool"});
		B.Function<&UTJBarrel::GetAmmo>("GetAmmo", Pure, {"CountChambered"});
		// With CycleAmmo on, the count comes from CycleAmmoCount, not the list: three entries and
		// a count of 20 give 20, or 21 with a chambered bullet included.
		B.Function<&UTJBarrel::GetAmmoCount>("GetAmmoCount", Pure, {"CountChambered"});
		B.Function<&UTJBarrel::InitialBulletTransform>("InitialBulletTransform", Hook, {"InLocation", "InDirection", "OutLocation", "OutDirection"});
		B.Function<&UTJBarrel::NextBullet>("NextBullet", FUNC_Final | FUNC_Public);
		B.Function<&UTJBarrel::PredictHit>("PredictHit", Pure,
			{"Hit", "HitLocation", "HitTime", "HitActor", "Trajectory", "BulletClass", "IgnoredActors", "MaxTime", "Step"});
		B.Function<&UTJBarrel::PredictHitFromLocation>("PredictHitFromLocation", Pure,
			{"Hit", "HitLocation", "HitTime", "HitActor", "Trajectory", "BulletClass", "StartLocation", "AimDirection", "IgnoredActors",
				"MaxTime", "Step"});
		// Not a network call. It runs on the authority, and clients see the result through the
		// replicated ammo, chamber and trigger properties.
		B.Function<&UTJBarrel::SetAmmo>("SetAmmo", FUNC_BlueprintCallable | FUNC_BlueprintAuthorityOnly | FUNC_Public,
			{"count", "UnloadChambered", "CancelShooting", "ManualCharge", "NewAmmo"});
		B.Function<&UTJBarrel::Shoot>("Shoot", FUNC_BlueprintCallable | FUNC_Public, {"Trigger"});
		B.Function<&UTJBarrel::ShootRep_Implementation>("ShootRep", Server | FUNC_Private, {"Trigger"});
		B.Function<&UTJBarrel::ShootRep_Validate>("ShootRep_Validate", Validate, {"Trigger"});
		B.Function<&UTJBarrel::ShootRepCSA_Implementation>("ShootRepCSA", Server | FUNC_Private, {"Trigger", "NewLocation", "NewAim"});
		B.Function<&UTJBarrel::ShootRepCSA_Validate>("ShootRepCSA_Validate", Validate, {"Trigger", "NewLocation", "NewAim"});
		B.Function<&UTJBarrel::ShotFiredMulticast_Implementation>("ShotFiredMulticast",
			FUNC_Net | FUNC_NetMulticast | FUNC_NetReliable | FUNC_Event | FUNC_Private);
		B.Function<&UTJBarrel::SwitchFireMode_Implementation>("SwitchFireMode", Server | FUNC_BlueprintCallable | FUNC_Public, {"NewFireMode"});
		B.Function<&UTJBarrel::SwitchFireMode_Validate>("SwitchFireMode_Validate", Validate, {"NewFireMode"});
		B.Function<&UTJBarrel::UnloadChambered_Implementation>("UnloadChambered", Server | FUNC_BlueprintCallable | FUNC_Public, {"ManualCharge"});
		B.Function<&UTJBarrel::UnloadChambered_Validate>("UnloadChambered_Validate", Validate, {"ManualCharge"});
	}
};

IMPLEMENT_CLASS(UTJBarrel, "TJBarrel", "/Script/Trajectra", CLASS_Native | CLASS_RequiredAPI | CLASS_Config, FTJBarrelReflection::Register)

UTJBarrel::UTJBarrel()
{
	// Firing depends on the tick: a trigger call only sets state, and chambering and spawning
	// happen in TickComponent.
	PrimaryComponentTick.bCanEverTick = true;
	bHiddenInGame = true;
	bAutoActivate = true;
	// The replicated properties and the server calls both need the component itself to replicate.
	SetIsReplicatedByDefault(true);
	// Every barrel, default objects included, takes its own seed at construction.
	FireRandomStream.Initialize(std::rand());
	// The rate at construction; content values for FireRateMin arrive after it and do not reach here.
	GatlingRPS = FireRateMin;
}

UTJBarrel::~UTJBarrel()
{
	Ammo.clear();
	BeforeShotFired.Clear();
	ShotFired.Clear();
	AmmoDepleted.Clear();
	ReadyToShoot.Clear();
}

void UTJBarrel::GetLifetimeReplicatedProps(std::vector<FLifetimeProperty>& OutLifetimeProps) const
{
	Super::GetLifetimeReplicatedProps(OutLifetimeProps);
	DOREPLIFETIME(UTJBarrel, FireMode);
	DOREPLIFETIME(UTJBarrel, CycleAmmoCount);
	DOREPLIFETIME(UTJBarrel, CycleAmmoPos);
	DOREPLIFETIME(UTJBarrel, Ammo);
	DOREPLIFETIME(UTJBarrel, ChamberedBullet);
	DOREPLIFETIME(UTJBarrel, Shooting);
	DOREPLIFETIME(UTJBarrel, ShootingBlocked);
	DOREPLIFETIME(UTJBarrel, Spooling);
}

// SpawnBullet calls this before the bullet is spawned, for any primitive attach parent. The
// default body pushes only a parent that simulates physics.
void UTJBarrel::ApplyRecoil(UPrimitiveComponent* Component, FVector InLocation, FVector Impulse)
{
	DispatchHook<&UTJBarrel::ApplyRecoil_Implementation>(this, NAME_ApplyRecoil, Component, InLocation, Impulse);
}

void UTJBarrel::InitialBulletTransform(FVector InLocation, FVector InDirection, FVector& OutLocation, FVector& OutDirection)
{
	DispatchHook<&UTJBarrel::InitialBulletTransform_Implementation>(this, NAME_InitialBulletTransform, InLocation, InDirection, OutLocation,
		OutDirection);
}

// Manual and slamfire shots clear LoadNext, so the next bullet waits for this call. A bullet
// already chambered stays, and a running cooldown still has to end.
void UTJBarrel::Charge()
{
	static const FFunction* Function = FindBarrelFunction("Charge");
	ProcessRemoteCall<&UTJBarrel::Charge_Implementation>(this, Function);
}

// The tick of a client copy sends this while the trigger is held, at most once per frame. At a
// frequency of 10 and a timer of 0.25 s, one aim goes out and 0.05 s is kept.
void UTJBarrel::ClientAim(FVector_NetQuantize NewLocation, FVector_NetQuantizeNormal NewAim)
{
	static const FFunction* Function = FindBarrelFunction("ClientAim");
	ProcessRemoteCall<&UTJBarrel::ClientAim_Implementation>(this, Function, NewLocation, NewAim);
}

// Passing false does not slow the barrel while GatlingAutoSpool is on and the trigger is held, as
// either condition keeps it spooled.
void UTJBarrel::GatlingSpool(bool Spool)
{
	static const FFunction* Function = FindBarrelFunction("GatlingSpool");
	ProcessRemoteCall<&UTJBarrel::GatlingSpool_Implementation>(this, Function, Spool);
}

// Releasing a started FM_Burst leaves Shooting set. With a BurstCount of 3 and a release after the
// first shot, two more follow, and the tick clears Shooting when a further bullet is chambered.
void UTJBarrel::ShootRep(bool Trigger)
{
	static const FFunction* Function = FindBarrelFunction("ShootRep");
	ProcessRemoteCall<&UTJBarrel::ShootRep_Implementation>(this, Function, Trigger);
}

// The location travels relative to the zero origin because client and server may have shifted
// their world origins differently; the receiver converts it back. Until a first aim arrives, the
// server fires along its own component.
void UTJBarrel::ShootRepCSA(bool Trigger, FVector_NetQuantize NewLocation, FVector_NetQuantizeNormal NewAim)
{
	static const FFunction* Function = FindBarrelFunction("ShootRepCSA");
	ProcessRemoteCall<&UTJBarrel::ShootRepCSA_Implementation>(this, Function, Trigger, NewLocation, NewAim);
}

// Used when ReplicateShotFiredEvents is set; otherwise SpawnBullet raises ShotFired on the
// authority alone.
void UTJBarrel::ShotFiredMulticast()
{
	static const FFunction* Function = FindBarrelFunction("ShotFiredMulticast");
	ProcessRemoteCall<&UTJBarrel::ShotFiredMulticast_Implementation>(this, Function);
}

// Switching to a burst mode with the trigger held and no burst count left fires nothing: the tick
// clears Shooting, and a new press has to arm the burst.
void UTJBarrel::SwitchFireMode(EFireMode NewFireMode)
{
	static const FFunction* Function = FindBarrelFunction("SwitchFireMode");
	ProcessRemoteCall<&UTJBarrel::SwitchFireMode_Implementation>(this, Function, NewFireMode);
}

// With ManualCharge false, LoadNext keeps its value, so a barrel that was loading by itself
// chambers the next bullet on a following tick. With true it stays empty until Charge.
void UTJBarrel::UnloadChambered(bool ManualCharge)
{
	static const FFunction* Function = FindBarrelFunction("UnloadChambered");
	ProcessRemoteCall<&UTJBarrel::UnloadChambered_Implementation>(this, Function, ManualCharge);
}

// Every server call is accepted: the validations exist so that the network layer runs them first.
bool UTJBarrel::ShootRepCSA_Validate(bool, FVector_NetQuantize, FVector_NetQuantizeNormal) { return true; }
bool UTJBarrel::ShootRep_Validate(bool) { return true; }
bool UTJBarrel::ClientAim_Validate(FVector_NetQuantize, FVector_NetQuantizeNormal) { return true; }
bool UTJBarrel::GatlingSpool_Validate(bool) { return true; }
bool UTJBarrel::SwitchFireMode_Validate(EFireMode) { return true; }
bool UTJBarrel::UnloadChambered_Validate(bool) { return true; }
bool UTJBarrel::Charge_Validate() { return true; }
