#pragma once

#include "CurveFloat.h"
#include "EngineMinimal.h"
#include "TJMaterialResponseMap.h"
#include "TJTypes.h"

/// One bullet in flight: steps under gravity and drag, traces its path, penetrates or ricochets,
/// and returns to its class's pool when spent. A class's default object holds the class's settings,
/// its pool and its class-wide random stream.
class ATJBullet : public AActor
{
	DECLARE_CLASS(ATJBullet, AActor)

public:
	ATJBullet();
	~ATJBullet() override;

	// The reflected settings and state, declared by alignment (arrays, then four-byte values, then
	// one-byte flags and enums) so that a bullet carries no padding between them: every live bullet
	// is a heap block of this size. Reflection registers each by name and offset, in its own order.

	/// Further actors ignored while safe.
	TArray<TObjectPtr<AActor>> SafeLaunchIgnoredActors;
	/// Actors that every trace ignores.
	TArray<TObjectPtr<AActor>> IgnoredActors;
	/// Current velocity, cm/s. Replicated once, with the bullet's first replication.
	FVector Velocity = FVector::ZeroVector;
	/// The bullet's own stream for its flight; on a class default object, the class-wide stream of spawns.
	FRandomStream RandomStream;
	/// Seconds the debug trail stays.
	float DebugTrailTime = 1.0f;
	/// Thickness of the debug trail.
	float DebugTrailWidth = 0.f;
	/// Trail colour at the mean muzzle speed.
	FLinearColor DebugTrailColorFast = FLinearColor(0.f, 1.f, 0.f, 1.f);
	/// Trail colour at rest.
	FLinearColor DebugTrailColorSlow = FLinearColor(1.f, 0.f, 0.f, 1.f);
	/// Wind velocity that the native GetWind returns, cm/s.
	FVector Wind = FVector::ZeroVector;
	/// Air density at sea level, kg/m³.
	float SeaLevelAirDensity = 1.21f;
	/// Speed of sound at sea level, cm/s.
	float SeaLevelSpeedOfSound = 34300.f;
	/// Relative density over altitude (cm) for AT_Curve.
	TObjectPtr<UCurveFloat> AirDensityCurve;
	/// Relative speed of sound over altitude (world units).
	TObjectPtr<UCurveFloat> SpeedOfSoundCurve;
	/// World units per centimetre of the atmosphere and drag model.
	float WorldScale = 1.0f;
	/// Pressure at sea level for AT_Earth, hPa.
	float SeaLevelAirPressure = 1012.5f;
	/// Temperature at sea level, °C.
	float SeaLevelAirTemperature = 20.0f;
	/// Temperature drop per metre of altitude, K/m.
	float TemperatureLapseRate = 0.00649f;
	/// Altitude above which the temperature stops falling, m.
	float TropopauseAltitude = 11000.f;
	/// Specific gas constant of air, J/(kg·K).
	float SpecificGasConstant = 287.058f;
	/// Reference point of altitude in shared coordinates: a point of the sea plane, or the planet's centre.
	FVector WorldCenterLocation = FVector::ZeroVector;
	/// Radius of sea level for spherical altitude, world units (6371 km).
	float SeaLevelRadius = 637100000.f;
	/// Gravity acceleration when overridden, cm/s².
	FVector Gravity = FVector(0.f, 0.f, -980.f);
	/// Seconds of flight after which the bullet may hit its owner again. Counts down on every machine.
	float SafeDelay = 1.0f;
	/// Pellets per shot.
	int32 ShotCount = 10;
	/// Cone half-angle of the pellets, radians.
	float ShotSpread = 0.01f;
	/// Relative spread of the pellets' speed.
	float ShotVelocitySpread = 0.01f;
	/// Lowest muzzle speed, cm/s.
	float MuzzleVelocityMin = 100000.f;
	/// Highest muzzle speed, cm/s.
	float MuzzleVelocityMax = 100000.f;
	/// Cone half-angle of the launch direction, radians.
	float Spread = 0.f;
	/// kg.
	float Mass = 0.005f;
	/// cm (5.56 mm).
	float Diameter = 0.556f;
	/// Factor on the drag.
	float FormFactor = 1.0f;
	/// Drag coefficient over Mach number; none: 0.25.
	TObjectPtr<UCurveFloat> MachDragCurve;
	/// Exponent that shapes the grazing factor of an impact.
	float GrazingAngleExponent = 2.0f;
	/// Lowest penetration depth at the mean muzzle speed, cm.
	float MinPenetration = 10.f;
	/// Highest penetration depth at the mean muzzle speed, cm.
	float MaxPenetration = 20.f;
	/// Pull of the penetration direction towards the inward normal, head-on.
	float PenetrationNormalization = 0.5f;
	/// The same pull at a grazing hit.
	float PenetrationNormalizationGrazing = 0.f;
	/// Cone half-angle of the penetration direction, radians.
	float PenetrationEntryAngleSpread = 0.1f;
	/// Cone half-angle of the exit direction, radians.
	float PenetrationExitAngleSpread = 0.1f;
	/// Ricochet probability of a head-on hit.
	float RicochetProbability = 0.1f;
	/// Ricochet probability of a grazing hit.
	float RicochetProbabilityGrazing = 1.0f;
	/// Share of the normal speed kept in a ricochet.
	float RicochetRestitution = 0.1f;
	/// Share of the tangential speed lost in a ricochet.
	float RicochetFriction = 0.f;
	/// Cone half-angle of the ricochet direction, radians.
	float RicochetSpread = 0.1f;
	/// Factor on the impulse that impacts give (AddImpulse).
	float ImpulseMultiplier = 1.0f;
	/// Per-material adjustments.
	TObjectPtr<UTJMaterialResponseMap> MaterialResponseMap;
	/// Distance kept from surfaces after an impact, cm.
	float CollisionMargin = 1.0f;
	/// Below this speed the bullet deactivates, cm/s.
	float DespawnVelocity = 100.f;
	/// Length of a fixed step, seconds.
	float FixedStepSeconds = 0.1f;
	/// Trace passes per flight step, in each of its two loops.
	int32 MaxTracesPerStep = 8;
	/// Most bullets the class's pool holds.
	int32 MaxPoolSize = 50;
	/// While set, traces ignore the safe-launch list (the owner and what it is attached to).
	bool OwnerSafe = false;
	/// Draws the trail of the traces.
	bool DebugEnabled = false;
	/// On-screen messages about the pool.
	bool DebugPooling = false;
	/// Atmosphere model of the native GetAirDensity.
	ETJAtmosphereType AtmosphereType = ETJAtmosphereType::AT_Constant;
	/// The speed of sound follows SpeedOfSoundCurve.
	bool SpeedOfSoundVariesWithAltitude = false;
	/// Altitude above a sphere of SeaLevelRadius around WorldCenterLocation instead of a plane.
	bool SphericalAltitude = false;
	/// Use Gravity instead of the world's gravity.
	bool OverrideGravity = false;
	/// The bullet starts safe for its owner.
	bool SafeLaunch = true;
	/// The safe-launch list takes the owner's attach parents.
	bool SafeLaunchIgnoreAttachParent = true;
	/// The safe-launch list also takes every actor attached below the topmost parent.
	bool SafeLaunchIgnoreAllAttached = true;
	/// One spawn fires ShotCount pellets.
	bool Shotgun = false;
	/// The ricochet test scales with the bullet's speed.
	bool SpeedControlsRicochetProbability = false;
	/// Impacts push physics-simulating components.
	bool AddImpulse = true;
	/// Exit-search method when no material entry names one.
	EPenTraceType DefaultPenTraceType = EPenTraceType::PT_BackTrace;
	/// The penetration depth is divided by the physical material's density.
	bool MaterialDensityControlsPenetrationDepth = true;
	/// The physical material's restitution scales the ricochet restitution.
	bool MaterialRestitutionControlsRicochet = true;
	/// Velocity changes go out reliably.
	bool ReliableReplication = false;
	/// Begin-play switches the actor's own collision on (set) or off (clear).
	bool AllowComponentCollisions = false;
	/// Channel of the flight traces.
	ECollisionChannel TraceChannel = ECC_WorldStatic;
	/// Traces test complex collision.
	bool TraceComplex = false;
	/// Begin-play takes a first flight step at once.
	bool DoFirstStepImmediately = true;
	/// That first step's time is shortened at random.
	bool RandomFirstStepDelta = true;
	/// The bullet steps in fixed time steps.
	bool FixedStep = false;
	/// The last clear segment is traced again at the next step.
	bool Retrace = true;
	/// That retrace uses RetraceChannel.
	bool RetraceOnAnotherChannel = false;
	/// Channel of the retrace.
	ECollisionChannel RetraceChannel = ECC_WorldStatic;
	/// The actor faces along its velocity.
	bool RotateActor = true;
	/// A spawned bullet gets a random roll.
	bool RotateRandomRoll = true;
	/// Spent bullets go to the pool instead of being destroyed.
	bool EnablePooling = true;

	// Native hooks: content may override each; the _Implementation body runs otherwise.

	/// True when a touching hit counts as an impact.
	bool CollisionFilter(FHitResult HitResult) const;
	/// Air density at Location, kg/m³.
	float GetAirDensity(UWorld* World, FVector Location) const;
	/// Speed of sound at Location, world units per second.
	float GetSpeedOfSound(UWorld* World, FVector Location) const;
	/// Wind velocity at Location, world units per second.
	FVector GetWind(UWorld* World, FVector Location) const;
	/// The velocity after DeltaTime seconds of gravity and drag, world units per second.
	FVector UpdateVelocity(UWorld* World, FVector Location, FVector PreviousVelocity, float DeltaTime) const;
	/// Raised at every deactivation, on the authority and on clients.
	void OnDeactivated();
	/// Raised at an impact on the authority.
	void OnImpact(bool Ricochet, bool PassedThrough, FVector Location, FVector IncomingVelocity, FVector Normal, FVector ExitLocation,
		FVector ExitVelocity, FVector Impulse, float PenetrationDepth, AActor* Actor, USceneComponent* Component, FName BoneName,
		UPhysicalMaterial* PhysMaterial, FHitResult HitResult);
	/// Raised at an impact on clients, which resolve their copies' impacts themselves.
	void OnNetPredictedImpact(bool Ricochet, bool PassedThrough, FVector Location, FVector IncomingVelocity, FVector Normal,
		FVector ExitLocation, FVector ExitVelocity, FVector Impulse, float PenetrationDepth, AActor* Actor, USceneComponent* Component,
		FName BoneName, UPhysicalMaterial* PhysMaterial, FHitResult HitResult);

	// Implementable events: raised for content, no native body.

	/// A segment flown without a hit.
	void OnTrace(FVector StartLocation, FVector EndLocation);
	/// A client took the server's corrected trajectory.
	void OnTrajectoryUpdateReceived(FVector Location, FVector OldVelocity, FVector NewVelocity);

	// Callable.

	/// Returns the bullet to its pool and tells the clients. Acts only on the authority.
	void Deactivate();
	/// Spawns a bullet (or a shotgun's pellets) of BulletClass aimed along BulletVelocity at a drawn muzzle speed.
	static void Spawn(TSubclassOf<ATJBullet> BulletClass, AActor* BulletOwner, APawn* BulletInstigator, FVector BulletLocation, FVector BulletVelocity);
	/// Spawns a bullet (or pellets) of BulletClass with exactly BulletVelocity, cm/s.
	static void SpawnWithExactVelocity(
		TSubclassOf<ATJBullet> BulletClass, AActor* BulletOwner, APawn* BulletInstigator, FVector BulletLocation, FVector BulletVelocity);

	// Multicasts: called on the server, run there and on every client that has the bullet.

	void DeactivationBroadcast();
	void ReactivationBroadcast(FVector_NetQuantize NewLocation, FVector NewVelocity, AActor* BulletOwner, APawn* BulletInstigator);
	void VelocityChangeBroadcast(FVector_NetQuantize NewLocation, FVector NewVelocity);
	void VelocityChangeBroadcastReliable(FVector_NetQuantize NewLocation, FVector NewVelocity);

	// Native bodies, in slot order.

	virtual void DeactivationBroadcast_Implementation();
	virtual void ReactivationBroadcast_Implementation(FVector_NetQuantize NewLocation, FVector NewVelocity, AActor* BulletOwner, APawn* BulletInstigator);
	virtual bool CollisionFilter_Implementation(FHitResult HitResult) const;
	virtual float GetSpeedOfSound_Implementation(UWorld* World, FVector Location) const;
	virtual float GetAirDensity_Implementation(UWorld* World, FVector Location) const;
	virtual FVector GetWind_Implementation(UWorld* World, FVector Location) const;
	virtual FVector UpdateVelocity_Implementation(UWorld* World, FVector Location, FVector PreviousVelocity, float DeltaTime) const;
	virtual void OnDeactivated_Implementation();
	virtual void OnNetPredictedImpact_Implementation(bool Ricochet, bool PassedThrough, FVector Location, FVector IncomingVelocity, FVector Normal,
		FVector ExitLocation, FVector ExitVelocity, FVector Impulse, float PenetrationDepth, AActor* Actor, USceneComponent* Component,
		FName BoneName, UPhysicalMaterial* PhysMaterial, FHitResult HitResult);
	virtual void OnImpact_Implementation(bool Ricochet, bool PassedThrough, FVector Location, FVector IncomingVelocity, FVector Normal,
		FVector ExitLocation, FVector ExitVelocity, FVector Impulse, float PenetrationDepth, AActor* Actor, USceneComponent* Component,
		FName BoneName, UPhysicalMaterial* PhysMaterial, FHitResult HitResult);
	virtual void VelocityChangeBroadcastReliable_Implementation(FVector_NetQuantize NewLocation, FVector NewVelocity);
	virtual void VelocityChangeBroadcast_Implementation(FVector_NetQuantize NewLocation, FVector NewVelocity);

	// Engine overrides.

	void GetLifetimeReplicatedProps(std::vector<FLifetimeProperty>& OutLifetimeProps) const override;
	void BeginPlay() override;
	void Tick(float DeltaSeconds) override;
	void ApplyWorldOffset(const FVector& InOffset, bool bWorldShift) override;
	/// Deactivates the bullet exactly as Deactivate does, instead of destroying it.
	void LifeSpanExpired() override;

	// Not reflected.

	/// One flight step of DeltaTime seconds: retrace, velocity update, trace passes, broadcast, safe delay, rotation.
	void StepFlight(float DeltaTime);
	/// Traces the segment from Start over DeltaTime with the mean of PreviousVelocity and Velocity and
	/// resolves a hit. Returns the seconds not yet flown (0 without a hit).
	float TraceSegment(const FVector& Start, const FVector& PreviousVelocity, float DeltaTime, ECollisionChannel Channel);
	/// Fraction of the path Start→End at which a penetration exits (1: no exit); the outputs are
	/// written only on a hit. Draws nothing.
	float PenetrationTrace(const FVector& Start, const FVector& End, TWeakObjectPtr<UPrimitiveComponent> HitComponent, EPenTraceType Method,
		ECollisionChannel Channel, FVector& OutExitLocation, FVector& OutExitNormal) const;
	/// The actors ignored while OwnerSafe: SafeLaunchIgnoredActors, the owner and its attachment tree.
	TArray<AActor*> GetSafeLaunchIgnoredActors(AActor* BulletOwner) const;
	/// Every actor attached below Actor, directly or through others.
	TArray<AActor*> GetAttachedActorsRecursive(AActor* Actor) const;
	/// Altitude above sea level in shared coordinates, world units.
	float GetAltitude(UWorld* World, FVector Location) const;

	/// Reuses a pooled bullet of the class in World or spawns a new one, and starts it.
	static ATJBullet* SpawnOrReactivate(UWorld* World, TSubclassOf<ATJBullet> BulletClass, const FTransform& SpawnTransform,
		const FVector& BulletVelocity, AActor* BulletOwner, APawn* BulletInstigator);
	/// A pooled bullet of the class in World, taken out of the pool, or null.
	static ATJBullet* GetFromPool(UWorld* World, TSubclassOf<ATJBullet> BulletClass);
	/// Returns this bullet to its class's pool (or destroys it when it cannot be pooled).
	void DeactivateToPool();

	/// Most trace passes one loop of a step makes, whatever MaxTracesPerStep says: no sane content
	/// has a step strike this many surfaces, and a larger count only lets degenerate content (a
	/// two-sided exit search on a closed shape) spend a frame on passes that gain nothing.
	static constexpr int32 MaxTracePassesPerLoop = 1024;
	// The state below, flags first, follows the flags above without a gap.

	/// On a class default object: the limit above has cut a loop of a bullet of this class and was
	/// logged; it is logged once per class.
	bool bTracePassLimitLogged = false;
	/// The full begin-play has run once; a reused bullet's begin-play raises only the script event.
	bool bBegunPlayOnce = false;
	/// The last trace found nothing and is to be traced again.
	bool bRetracePending = false;
	/// The next trace may take the query settings of the one before: set by the step after a clear
	/// retrace when no content can have run in between; used once.
	bool bReuseTraceQuery = false;
	/// World start of that segment; moved with world-origin shifts.
	FVector RetraceStart = FVector::ZeroVector;
	/// Seconds that segment covered.
	float RetraceDeltaTime = 0.f;
	/// Velocity at that segment's end, cm/s.
	FVector RetraceVelocity = FVector::ZeroVector;
	/// Velocity at that segment's start, cm/s.
	FVector RetracePreviousVelocity = FVector::ZeroVector;
	/// Seconds gathered towards the next fixed step.
	float FixedStepAccumulator = 0.f;

	/// The class's pool; used on class default objects only.
	const TArray<TWeakObjectPtr<ATJBullet>>& GetPool() const { return Pooled; }

private:
	friend struct FTJBulletReflection;
	TArray<TWeakObjectPtr<ATJBullet>> Pooled;
};
