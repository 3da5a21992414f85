/*
 * Describes the bullet class to the reflection system and holds the thin entry points through
 * which native flight code reaches content and the network. Register publishes properties and
 * functions by name, and the methods further down find them again by those names, so both sides
 * must agree. Hooks go through DispatchHook with a native default, two events have no native body
 * at all, and multicasts go through ProcessRemoteCall to an _Implementation body. StepFlight and
 * TraceSegment drive these calls: velocity is updated first, then hits are filtered, then impacts
 * are reported, and changes are broadcast last.
 */
#include "TJBullet.h"

namespace
{
// Each constant must spell the name that Register gives the same function, because the dispatch
// calls below pass it as the key.
const FName NAME_CollisionFilter("CollisionFilter");
const FName NAME_GetAirDensity("GetAirDensity");
const FName NAME_GetSpeedOfSound("GetSpeedOfSound");
const FName NAME_GetWind("GetWind");
const FName NAME_UpdateVelocity("UpdateVelocity");
const FName NAME_OnDeactivated("OnDeactivated");
const FName NAME_OnImpact("OnImpact");
const FName NAME_OnNetPredictedImpact("OnNetPredictedImpact");
const FName NAME_OnTrace("OnTrace");
const FName NAME_OnTrajectoryUpdateReceived("OnTrajectoryUpdateReceived");

constexpr EPropertyFlags EV = CPF_Edit | CPF_BlueprintVisible;
// Adds SaveGame for the atmosphere type and the pressure, temperature and world-shape values that
// go with it.
constexpr EPropertyFlags EVS = CPF_Edit | CPF_BlueprintVisible | CPF_SaveGame;
constexpr EFunctionFlags Hook = FUNC_BlueprintEvent | FUNC_Event | FUNC_Public;
constexpr EFunctionFlags Multicast = FUNC_Net | FUNC_NetMulticast | FUNC_Event | FUNC_Public;

// One list serves both impact events. Its fourteen names follow the parameter order of OnImpact
// and OnNetPredictedImpact, so a change to either signature must be made here and in the other one
// too.
#define TJ_IMPACT_PARAMS {"Ricochet", "PassedThrough", "Location", "IncomingVelocity", "Normal", "ExitLocation", "ExitVelocity", "Impulse", \
	"PenetrationDepth", "Actor", "Component", "BoneName", "PhysMaterial", "HitResult"}

}

struct FTJBulletReflection
{
	static void Register(TClassBuilder<ATJBullet>& B);
};

void FTJBulletReflection::Register(TClassBuilder<ATJBullet>& B)
{
	// CPF_Net here and the DOREPLIFETIME entries in GetLifetimeReplicatedProps belong together; a
	// further replicated property needs both.
	TJ_PROPERTY(B, ATJBullet, Velocity, CPF_BlueprintVisible | CPF_Net);
	TJ_PROPERTY(B, ATJBullet, RandomStream, CPF_BlueprintVisible | CPF_Net);
	// Run state rather than a setting, hence no Edit flag: BeginPlay sets it when SafeLaunch is
	// on, and a ricochet, a pass-through or a used-up SafeDelay clears it.
	TJ_PROPERTY(B, ATJBullet, OwnerSafe, CPF_BlueprintVisible);
	TJ_PROPERTY(B, ATJBullet, DebugEnabled, EV);
	TJ_PROPERTY(B, ATJBullet, DebugTrailTime, EV);
	TJ_PROPERTY(B, ATJBullet, DebugTrailWidth, EV);
	TJ_PROPERTY(B, ATJBullet, DebugTrailColorFast, EV);
	TJ_PROPERTY(B, ATJBullet, DebugTrailColorSlow, EV);
	TJ_PROPERTY(B, ATJBullet, DebugPooling, EV);
	TJ_PROPERTY(B, ATJBullet, Wind, EV);
	TJ_PROPERTY(B, ATJBullet, AtmosphereType, EVS);
	TJ_PROPERTY(B, ATJBullet, SeaLevelAirDensity, EV);
	TJ_PROPERTY(B, ATJBullet, SeaLevelSpeedOfSound, EV);
	TJ_PROPERTY(B, ATJBullet, AirDensityCurve, EV);
	TJ_PROPERTY(B, ATJBullet, SpeedOfSoundVariesWithAltitude, EV);
	TJ_PROPERTY(B, ATJBullet, SpeedOfSoundCurve, EV);
	TJ_PROPERTY(B, ATJBullet, WorldScale, EV);
	TJ_PROPERTY(B, ATJBullet, SeaLevelAirPressure, EVS);
	TJ_PROPERTY(B, ATJBullet, SeaLevelAirTemperature, EVS);
	TJ_PROPERTY(B, ATJBullet, TemperatureLapseRate, EVS);
	TJ_PROPERTY(B, ATJBullet, TropopauseAltitude, EVS);
	TJ_PROPERTY(B, ATJBullet, SpecificGasConstant, EVS);
	TJ_PROPERTY(B, ATJBullet, WorldCenterLocation, EVS);
	TJ_PROPERTY(B, ATJBullet, SphericalAltitude, EVS);
	TJ_PROPERTY(B, ATJBullet, SeaLevelRadius, EVS);
	TJ_PROPERTY(B, ATJBullet, OverrideGravity, EV);
	TJ_PROPERTY(B, ATJBullet, Gravity, EV);
	TJ_PROPERTY(B, ATJBullet, SafeLaunch, EV);
	TJ_PROPERTY(B, ATJBullet, SafeLaunchIgnoreAttachParent, EV);
	TJ_PROPERTY(B, ATJBullet, SafeLaunchIgnoreAllAttached, EV);
	// StepFlight counts this value itself down. With 0.02 and steps of 0.016 it goes to 0.004,
	// then to -0.012, and the third step clears OwnerSafe after its traces.
	TJ_PROPERTY(B, ATJBullet, SafeDelay, EV);
	TJ_PROPERTY(B, ATJBullet, SafeLaunchIgnoredActors, EV);
	TJ_PROPERTY(B, ATJBullet, Shotgun, EV);
	TJ_PROPERTY(B, ATJBullet, ShotCount, EV);
	TJ_PROPERTY(B, ATJBullet, ShotSpread, EV);
	TJ_PROPERTY(B, ATJBullet, ShotVelocitySpread, EV);
	// The mean of the two muzzle velocities is the reference speed for penetration, and depth
	// grows with the square of the ratio. With 800 and 1000, a bullet hitting at 450 has ratio 0.5
	// and reaches a quarter of the depth.
	TJ_PROPERTY(B, ATJBullet, MuzzleVelocityMin, EV);
	TJ_PROPERTY(B, ATJBullet, MuzzleVelocityMax, EV);
	TJ_PROPERTY(B, ATJBullet, Spread, EV);
	TJ_PROPERTY(B, ATJBullet, Mass, EV);
	TJ_PROPERTY(B, ATJBullet, Diameter, EV);
	TJ_PROPERTY(B, ATJBullet, FormFactor, EV);
	TJ_PROPERTY(B, ATJBullet, MachDragCurve, EV);
	// Shapes the blend from head-on to grazing values. The base is 1 plus the dot product of
	// normal and direction, so a dot product of -0.5 gives 0.5, and an exponent of 2 turns that
	// into 0.25.
	TJ_PROPERTY(B, ATJBullet, GrazingAngleExponent, EV);
	TJ_PROPERTY(B, ATJBullet, MinPenetration, EV);
	TJ_PROPERTY(B, ATJBullet, MaxPenetration, EV);
	TJ_PROPERTY(B, ATJBullet, PenetrationNormalization, EV);
	TJ_PROPERTY(B, ATJBullet, PenetrationNormalizationGrazing, EV);
	TJ_PROPERTY(B, ATJBullet, PenetrationEntryAngleSpread, EV);
	TJ_PROPERTY(B, ATJBullet, PenetrationExitAngleSpread, EV);
	TJ_PROPERTY(B, ATJBullet, RicochetProbability, EV);
	TJ_PROPERTY(B, ATJBullet, RicochetProbabilityGrazing, EV);
	// Scales the part of the rebound along the normal, while friction reduces the part along the
	// surface. A head-on hit with restitution 0.5 leaves at half its speed.
	TJ_PROPERTY(B, ATJBullet, RicochetRestitution, EV);
	TJ_PROPERTY(B, ATJBullet, RicochetFriction, EV);
	TJ_PROPERTY(B, ATJBullet, RicochetSpread, EV);
	// Multiplies the ricochet draw by Speed / MuzzleVelocityMax, so slower bullets ricochet more
	// readily. At half the maximum speed a draw of 0.6 counts as 0.3 and passes a probability of
	// 0.4 that it would otherwise fail.
	TJ_PROPERTY(B, ATJBullet, SpeedControlsRicochetProbability, EV);
	TJ_PROPERTY(B, ATJBullet, AddImpulse, EV);
	TJ_PROPERTY(B, ATJBullet, ImpulseMultiplier, EV);
	TJ_PROPERTY(B, ATJBullet, DefaultPenTraceType, EV);
	TJ_PROPERTY(B, ATJBullet, MaterialResponseMap, EV);
	// Divides the depth by the physical material's density, so density 2 halves it.
	TJ_PROPERTY(B, ATJBullet, MaterialDensityControlsPenetrationDepth, EV);
	TJ_PROPERTY(B, ATJBullet, MaterialRestitutionControlsRicochet, EV);
	TJ_PROPERTY(B, ATJBullet, ReliableReplication, EV);
	TJ_PROPERTY(B, ATJBullet, AllowComponentCollisions, EV);
	TJ_PROPERTY(B, ATJBullet, TraceChannel, EV);
	TJ_PROPERTY(B, ATJBullet, TraceComplex, EV);
	// Keeps the bullet off the surface it just hit or left, so the next pass does not start
	// exactly on it. The penetration trace starts the same distance inside.
	TJ_PROPERTY(B, ATJBullet, CollisionMargin, EV);
	// At 0 a bullet that stops is not deactivated by its impact; above 0, stopping or leaving
	// slower than this value deactivates it.
	TJ_PROPERTY(B, ATJBullet, DespawnVelocity, EV);
	TJ_PROPERTY(B, ATJBullet, IgnoredActors, EV);
	TJ_PROPERTY(B, ATJBullet, DoFirstStepImmediately, EV);
	TJ_PROPERTY(B, ATJBullet, RandomFirstStepDelta, EV);
	TJ_PROPERTY(B, ATJBullet, FixedStep, EV);
	// With 0.01 and a frame of 0.025 the bullet takes two steps and carries 0.005 over. Zero or
	// below falls back to one step per frame.
	TJ_PROPERTY(B, ATJBullet, FixedStepSeconds, EV);
	// Values below 1 count as 1, and MaxTracePassesPerLoop caps the rest. A retrace has its own
	// budget, so one step can run up to twice this many passes.
	TJ_PROPERTY(B, ATJBullet, MaxTracesPerStep, EV);
	TJ_PROPERTY(B, ATJBullet, Retrace, EV);
	TJ_PROPERTY(B, ATJBullet, RetraceOnAnotherChannel, EV);
	TJ_PROPERTY(B, ATJBullet, RetraceChannel, EV);
	TJ_PROPERTY(B, ATJBullet, RotateActor, EV);
	TJ_PROPERTY(B, ATJBullet, RotateRandomRoll, EV);
	TJ_PROPERTY(B, ATJBullet, EnablePooling, EV);
	TJ_PROPERTY(B, ATJBullet, MaxPoolSize, EV);
	TJ_PROPERTY(B, ATJBullet, Pooled, CPF_NativeAccessSpecifierPrivate);

	B.Function<&ATJBullet::CollisionFilter>("CollisionFilter", Hook, {"HitResult"});
	B.Function<&ATJBullet::Deactivate>("Deactivate", FUNC_BlueprintCallable | FUNC_BlueprintAuthorityOnly | FUNC_Final | FUNC_Public);
	B.Function<&ATJBullet::DeactivationBroadcast_Implementation>("DeactivationBroadcast", Multicast | FUNC_NetReliable);
	B.Function<&ATJBullet::GetAirDensity>("GetAirDensity", Hook, {"World", "Location"});
	B.Function<&ATJBullet::GetSpeedOfSound>("GetSpeedOfSound", Hook, {"World", "Location"});
	B.Function<&ATJBullet::GetWind>("GetWind", Hook, {"World", "Location"});
	B.Function<&ATJBullet::OnDeactivated>("OnDeactivated", Hook);
	// The authority receives OnImpact and other roles receive OnNetPredictedImpact, so gameplay
	// effects belong in the first and cosmetic ones in the second.
	B.Function<&ATJBullet::OnImpact>("OnImpact", Hook | FUNC_BlueprintAuthorityOnly, TJ_IMPACT_PARAMS);
	B.Function<&ATJBullet::OnNetPredictedImpact>("OnNetPredictedImpact", Hook | FUNC_BlueprintCosmetic, TJ_IMPACT_PARAMS);
	// Registered by signature alone, since there is no native body to bind; the DispatchEvent call
	// must use the same signature.
	B.Event<void(FVector, FVector)>("OnTrace", FUNC_Public, {"StartLocation", "EndLocation"});
	B.Event<void(FVector, FVector, FVector)>("OnTrajectoryUpdateReceived", FUNC_Public, {"Location", "OldVelocity", "NewVelocity"});
	// Multicasts bind the _Implementation body, unlike the hooks, which bind the dispatching
	// method itself.
	B.Function<&ATJBullet::ReactivationBroadcast_Implementation>("ReactivationBroadcast", Multicast | FUNC_NetReliable,
		{"NewLocation", "NewVelocity", "BulletOwner", "BulletInstigator"});
	B.Function<&ATJBullet::Spawn>("Spawn", FUNC_BlueprintCallable | FUNC_Final | FUNC_Public,
		{"BulletClass", "BulletOwner", "BulletInstigator", "BulletLocation", "BulletVelocity"});
	B.Function<&ATJBullet::SpawnWithExactVelocity>("SpawnWithExactVelocity", FUNC_BlueprintCallable | FUNC_Final | FUNC_Public,
		{"BulletClass", "BulletOwner", "BulletInstigator", "BulletLocation", "BulletVelocity"});
	B.Function<&ATJBullet::UpdateVelocity>("UpdateVelocity", Hook, {"World", "Location", "PreviousVelocity", "DeltaTime"});
	B.Function<&ATJBullet::VelocityChangeBroadcast_Implementation>("VelocityChangeBroadcast", Multicast, {"NewLocation", "NewVelocity"});
	B.Function<&ATJBullet::VelocityChangeBroadcastReliable_Implementation>("VelocityChangeBroadcastReliable", Multicast | FUNC_NetReliable,
		{"NewLocation", "NewVelocity"});
}

#undef TJ_IMPACT_PARAMS

IMPLEMENT_CLASS(ATJBullet, "TJBullet", "/Script/Trajectra", CLASS_Native | CLASS_RequiredAPI, FTJBulletReflection::Register)

ATJBullet::ATJBullet()
{
	PrimaryActorTick.bCanEverTick = true;
	// Flying before physics lets an impulse added by an impact take part in the same frame's
	// simulation.
	PrimaryActorTick.TickGroup = TG_PrePhysics;
}

ATJBullet::~ATJBullet()
{
	SafeLaunchIgnoredActors.clear();
	IgnoredActors.clear();
	Pooled.clear();
}

void ATJBullet::GetLifetimeReplicatedProps(std::vector<FLifetimeProperty>& OutLifetimeProps) const
{
	Super::GetLifetimeReplicatedProps(OutLifetimeProps);
	// Sent only when the actor first replicates; later changes reach clients through the velocity
	// broadcasts.
	DOREPLIFETIME_CONDITION(ATJBullet, Velocity, COND_InitialOnly);
	// The starting state is enough, because each machine then makes the same draws in the same
	// order.
	DOREPLIFETIME_CONDITION(ATJBullet, RandomStream, COND_InitialOnly);
}

// TraceSegment asks this for touching hits only, in order along the segment. False moves on to the
// next hit, while a blocking hit is taken without asking.
bool ATJBullet::CollisionFilter(FHitResult HitResult) const
{
	return DispatchHook<&ATJBullet::CollisionFilter_Implementation>(this, NAME_CollisionFilter, HitResult);
}

// Accepting everything means the first touching hit stops the segment unless an override says
// otherwise.
bool ATJBullet::CollisionFilter_Implementation(FHitResult) const
{
	return true;
}

float ATJBullet::GetAirDensity(UWorld* World, FVector Location) const
{
	return DispatchHook<&ATJBullet::GetAirDensity_Implementation>(this, NAME_GetAirDensity, World, Location);
}

float ATJBullet::GetSpeedOfSound(UWorld* World, FVector Location) const
{
	return DispatchHook<&ATJBullet::GetSpeedOfSound_Implementation>(this, NAME_GetSpeedOfSound, World, Location);
}

FVector ATJBullet::GetWind(UWorld* World, FVector Location) const
{
	return DispatchHook<&ATJBullet::GetWind_Implementation>(this, NAME_GetWind, World, Location);
}

// Returns the velocity at the end of the step and stores nothing; StepFlight assigns the result.
// TraceSegment then flies the mean of both ends, so 1000 falling to 900 over 0.1 s covers 95
// units.
FVector ATJBullet::UpdateVelocity(UWorld* World, FVector Location, FVector PreviousVelocity, float DeltaTime) const
{
	return DispatchHook<&ATJBullet::UpdateVelocity_Implementation>(this, NAME_UpdateVelocity, World, Location, PreviousVelocity, DeltaTime);
}

void ATJBullet::OnDeactivated()
{
	DispatchHook<&ATJBullet::OnDeactivated_Implementation>(this, NAME_OnDeactivated);
}

void ATJBullet::OnDeactivated_Implementation()
{
}

// ExitLocation is where the bullet was placed after the hit, also when it ricocheted or stopped,
// and ExitVelocity is zero for a stop. PenetrationDepth is measured along the normal and is filled
// in even without a pass-through. Component and PhysMaterial can be null.
void ATJBullet::OnImpact(bool Ricochet, bool PassedThrough, FVector Location, FVector IncomingVelocity, FVector Normal, FVector ExitLocation,
	FVector ExitVelocity, FVector Impulse, float PenetrationDepth, AActor* Actor, USceneComponent* Component, FName BoneName,
	UPhysicalMaterial* PhysMaterial, FHitResult HitResult)
{
	DispatchHook<&ATJBullet::OnImpact_Implementation>(this, NAME_OnImpact, Ricochet, PassedThrough, Location, IncomingVelocity, Normal,
		ExitLocation, ExitVelocity, Impulse, PenetrationDepth, Actor, Component, BoneName, PhysMaterial, HitResult);
}

void ATJBullet::OnImpact_Implementation(bool, bool, FVector, FVector, FVector, FVector, FVector, FVector, float, AActor*, USceneComponent*,
	FName, UPhysicalMaterial*, FHitResult)
{
}

void ATJBullet::OnNetPredictedImpact(bool Ricochet, bool PassedThrough, FVector Location, FVector IncomingVelocity, FVector Normal,
	FVector ExitLocation, FVector ExitVelocity, FVector Impulse, float PenetrationDepth, AActor* Actor, USceneComponent* Component,
	FName BoneName, UPhysicalMaterial* PhysMaterial, FHitResult HitResult)
{
	DispatchHook<&ATJBullet::OnNetPredictedImpact_Implementation>(this, NAME_OnNetPredictedImpact, Ricochet, PassedThrough, Location,
		IncomingVelocity, Normal, ExitLocation, ExitVelocity, Impulse, PenetrationDepth, Actor, Component, BoneName, PhysMaterial, HitResult);
}

void ATJBullet::OnNetPredictedImpact_Implementation(bool, bool, FVector, FVector, FVector, FVector, FVector, FVector, float, AActor*,
	USceneComponent*, FName, UPhysicalMaterial*, FHitResult)
{
}

// Raised only for a segment without a hit. A clear retrace raises it again for the same segment,
// so handlers may see one twice.
void ATJBullet::OnTrace(FVector StartLocation, FVector EndLocation)
{
	DispatchEvent<void(FVector, FVector)>(this, NAME_OnTrace, StartLocation, EndLocation);
}

// OldVelocity is what the client's copy had reached by itself, which lets content compare it with
// the server's NewVelocity.
void ATJBullet::OnTrajectoryUpdateReceived(FVector Location, FVector OldVelocity, FVector NewVelocity)
{
	DispatchEvent<void(FVector, FVector, FVector)>(this, NAME_OnTrajectoryUpdateReceived, Location, OldVelocity, NewVelocity);
}

namespace
{
// Looks in ATJBullet's own class, whatever the bullet's subclass, and a name that Register does
// not know fails the check.
const FFunction* FindBulletFunction(const char* Name)
{
	const FFunction* Function = ATJBullet::StaticClass()->FindFunctionByName(FName(Name));
	check(Function);
	return Function;
}
}

void ATJBullet::DeactivationBroadcast()
{
	// The static makes the lookup happen once, on the first call, rather than during static
	// initialisation when the class may not be registered yet.
	static const FFunction* Function = FindBulletFunction("DeactivationBroadcast");
	ProcessRemoteCall<&ATJBullet::DeactivationBroadcast_Implementation>(this, Function);
}

void ATJBullet::ReactivationBroadcast(FVector_NetQuantize NewLocation, FVector NewVelocity, AActor* BulletOwner, APawn* BulletInstigator)
{
	static const FFunction* Function = FindBulletFunction("ReactivationBroadcast");
	ProcessRemoteCall<&ATJBullet::ReactivationBroadcast_Implementation>(this, Function, NewLocation, NewVelocity, BulletOwner, BulletInstigator);
}

// NewLocation must be relative to the zero origin, as machines may have shifted their local
// origins differently; the receiver converts it back. An update lost on this unreliable path is
// not sent again.
void ATJBullet::VelocityChangeBroadcast(FVector_NetQuantize NewLocation, FVector NewVelocity)
{
	static const FFunction* Function = FindBulletFunction("VelocityChangeBroadcast");
	ProcessRemoteCall<&ATJBullet::VelocityChangeBroadcast_Implementation>(this, Function, NewLocation, NewVelocity);
}

void ATJBullet::VelocityChangeBroadcastReliable(FVector_NetQuantize NewLocation, FVector NewVelocity)
{
	static const FFunction* Function = FindBulletFunction("VelocityChangeBroadcastReliable");
	ProcessRemoteCall<&ATJBullet::VelocityChangeBroadcastReliable_Implementation>(this, Function, NewLocation, NewVelocity);
}

void ATJBullet::VelocityChangeBroadcastReliable_Implementation(FVector_NetQuantize NewLocation, FVector NewVelocity)
{
	// The reliable variant differs only in delivery; both run the one body.
	VelocityChangeBroadcast_Implementation(NewLocation, NewVelocity);
}
