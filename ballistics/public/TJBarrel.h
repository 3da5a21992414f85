#pragma once

#include "TJBullet.h"

/// The component a shooting actor carries to fire bullets: its world location is the muzzle and its
/// forward axis the direction of fire. Fires on the authority of its owner.
class UTJBarrel : public UPrimitiveComponent
{
	DECLARE_CLASS(UTJBarrel, UPrimitiveComponent)

public:
	DECLARE_DYNAMIC_MULTICAST_DELEGATE(FBeforeShotFired)
	DECLARE_DYNAMIC_MULTICAST_DELEGATE(FShotFired)
	DECLARE_DYNAMIC_MULTICAST_DELEGATE(FAmmoDepleted)
	DECLARE_DYNAMIC_MULTICAST_DELEGATE(FReadyToShoot)

	UTJBarrel();
	~UTJBarrel() override;

	/// Length of the debug arrow along the forward axis, local units (cm at scale 1).
	float DebugArrowSize = 100.f;
	/// Factor on the velocity of a physics-simulating attach parent, added to each launch.
	float InheritVelocity = 1.f;
	/// Factor on the recoil impulse given to the attach parent.
	float RecoilMultiplier = 1.f;
	/// Added to every launch velocity, cm/s.
	FVector AdditionalVelocity = FVector::ZeroVector;
	/// Cone half-angle, radians, added to the bullet class's Spread for each shot.
	float Spread = 0.f;
	/// Factor on the bullet class's MuzzleVelocityMin.
	float MuzzleVelocityMultiplierMin = 1.f;
	/// Factor on the bullet class's MuzzleVelocityMax.
	float MuzzleVelocityMultiplierMax = 1.f;
	/// Shots per second: lower bound of the drawn rate; in FM_Gatling the idle rate.
	float FireRateMin = 1.f;
	/// Shots per second: upper bound of the drawn rate; in FM_Gatling the spooled rate.
	float FireRateMax = 1.f;
	/// The fire mode.
	EFireMode FireMode = EFireMode::FM_Auto;
	/// While set, nothing is fired; chambering goes on.
	bool ShootingBlocked = false;
	/// Shots of one burst in FM_Burst and FM_InterBurst.
	int32 BurstCount = 3;
	/// In FM_Gatling, a held trigger spools the rate up.
	bool GatlingAutoSpool = true;
	/// Per-second blend factor of the gatling rate while spooling up.
	float GatlingSpoolUpTime = 1.f;
	/// Per-second blend factor of the gatling rate while spooling down.
	float GatlingSpoolDownTime = 1.f;
	/// Gatling shots accumulated and not yet fired.
	float GatlingPhase = 0.f;
	/// Set: Ammo is cycled and never shrinks; clear: Ammo is consumed from its front.
	bool CycleAmmo = true;
	/// With CycleAmmo: the cycle never runs out.
	bool CycleAmmoUnlimited = true;
	/// The ammunition, in order.
	TArray<TSubclassOf<ATJBullet>> Ammo;
	/// Bullets left in a counted cycle.
	int32 CycleAmmoCount = 0;
	/// Index in Ammo of the next bullet of the cycle.
	int32 CycleAmmoPos = 0;
	/// The bullet class in the chamber.
	TSubclassOf<ATJBullet> ChamberedBullet;
	/// The trigger state on the authority.
	bool Shooting = false;
	/// The gatling is held spooled up by GatlingSpool.
	bool Spooling = false;
	/// Current gatling rate, shots per second.
	float GatlingRPS = 1.f;
	/// The next bullet may be chambered once the cooldown has run out.
	bool LoadNext = true;
	/// Seconds until the tick may chamber the next bullet.
	float Cooldown = 0.f;
	/// Shots left in the current burst.
	int32 BurstRemaining = 0;
	/// Read by no operation: the replicated properties are registered whatever it holds.
	bool ReplicateVariables = true;
	/// Set: ShotFired is raised on the server and every client; clear: on the authority only.
	bool ReplicateShotFiredEvents = true;
	/// The owning client's aim, sent to the server, is used for firing.
	bool ClientSideAim = false;
	/// Sends per second of the client's aim while shooting.
	float ClientAimUpdateFrequency = 30.f;
	/// Farthest a received aim location may lie from the component on the server, cm.
	float ClientAimDistanceLimit = 200.f;

	/// All random draws of firing. Seeded from rand() at construction.
	FRandomStream FireRandomStream;
	/// Raised before each bullet is spawned.
	FBeforeShotFired BeforeShotFired;
	/// Raised after each shot.
	FShotFired ShotFired;
	/// Raised when a chambering finds no ammunition.
	FAmmoDepleted AmmoDepleted;
	/// Raised when a bullet has been chambered.
	FReadyToShoot ReadyToShoot;
	/// Direction passed to each shot.
	FVector FiringDirection = FVector::ZeroVector;
	/// Location passed to each shot, world space, cm.
	FVector FiringLocation = FVector::ZeroVector;
	/// An aim has been received from the owning client.
	bool bRemoteAimValid = false;
	/// Seconds since the client last sent its aim.
	float ClientAimTimer = 0.f;
	/// The gatling pass limit has cut a tick of this barrel and was logged; it is logged once.
	bool bGatlingPassLimitLogged = false;

	// Native hooks: content may override them; the barrel calls them through the dispatch by name.

	/// Pushes the attach parent back; the default adds the impulse to a simulating Component.
	void ApplyRecoil(UPrimitiveComponent* Component, FVector InLocation, FVector Impulse);
	/// The muzzle transform of a shot; the default passes the inputs through.
	void InitialBulletTransform(FVector InLocation, FVector InDirection, FVector& OutLocation, FVector& OutDirection);

	// Pure.

	/// The launch direction that meets a target moving at TargetVelocity, from the barrel.
	void CalculateAimDirection(TSubclassOf<ATJBullet> BulletClass, FVector TargetLocation, FVector TargetVelocity, FVector& AimDirection,
		FVector& PredictedTargetLocation, FVector& PredictedIntersectionLocation, float& PredictedFlightTime, float& Error, float MaxTime,
		float Step, int32 NumIterations) const;
	/// The same from StartLocation.
	void CalculateAimDirectionFromLocation(TSubclassOf<ATJBullet> BulletClass, FVector StartLocation, FVector TargetLocation,
		FVector TargetVelocity, FVector& AimDirection, FVector& PredictedTargetLocation, FVector& PredictedIntersectionLocation,
		float& PredictedFlightTime, float& Error, float MaxTime, float Step, int32 NumIterations) const;
	/// The bullet classes left, the chambered one first when CountChambered.
	TArray<TSubclassOf<ATJBullet>> GetAmmo(bool CountChambered) const;
	/// The number of bullets left.
	int32 GetAmmoCount(bool CountChambered) const;
	/// Where a bullet of BulletClass fired from the barrel would hit.
	void PredictHit(bool& Hit, FVector& HitLocation, float& HitTime, AActor*& HitActor, TArray<FVector>& Trajectory,
		TSubclassOf<ATJBullet> BulletClass, TArray<AActor*> IgnoredActors, float MaxTime, float Step) const;
	/// The same from StartLocation along AimDirection.
	void PredictHitFromLocation(bool& Hit, FVector& HitLocation, float& HitTime, AActor*& HitActor, TArray<FVector>& Trajectory,
		TSubclassOf<ATJBullet> BulletClass, FVector StartLocation, FVector AimDirection, TArray<AActor*> IgnoredActors, float MaxTime,
		float Step) const;

	// Callable.

	/// Presses (true) or releases (false) the trigger.
	void Shoot(bool Trigger);
	/// Replaces the ammunition; acts only on the authority.
	void SetAmmo(int32 count, bool UnloadChambered, bool CancelShooting, bool ManualCharge, const TArray<TSubclassOf<ATJBullet>>& NewAmmo);
	/// Chambers the next bullet class from the ammunition. Called by the tick only.
	void NextBullet();

	// Server functions (called by the owning client, run on the server) and the multicast.

	void Charge();
	void ClientAim(FVector_NetQuantize NewLocation, FVector_NetQuantizeNormal NewAim);
	void GatlingSpool(bool Spool);
	void ShootRep(bool Trigger);
	void ShootRepCSA(bool Trigger, FVector_NetQuantize NewLocation, FVector_NetQuantizeNormal NewAim);
	void ShotFiredMulticast();
	void SwitchFireMode(EFireMode NewFireMode);
	void UnloadChambered(bool ManualCharge);

	// Engine overrides.

	void GetLifetimeReplicatedProps(std::vector<FLifetimeProperty>& OutLifetimeProps) const override;
	void TickComponent(float DeltaTime, ELevelTick TickType, FTickFunction* ThisTickFunction) override;
	FPrimitiveSceneProxy* CreateSceneProxy() override;

	// Native bodies and validations, in slot order.

	virtual void ShotFiredMulticast_Implementation();
	virtual bool ShootRepCSA_Validate(bool Trigger, FVector_NetQuantize NewLocation, FVector_NetQuantizeNormal NewAim);
	virtual void ShootRepCSA_Implementation(bool Trigger, FVector_NetQuantize NewLocation, FVector_NetQuantizeNormal NewAim);
	virtual bool ShootRep_Validate(bool Trigger);
	virtual void ShootRep_Implementation(bool Trigger);
	virtual bool ClientAim_Validate(FVector_NetQuantize NewLocation, FVector_NetQuantizeNormal NewAim);
	virtual void ClientAim_Implementation(FVector_NetQuantize NewLocation, FVector_NetQuantizeNormal NewAim);
	virtual void ApplyRecoil_Implementation(UPrimitiveComponent* Component, FVector InLocation, FVector Impulse);
	virtual void InitialBulletTransform_Implementation(FVector InLocation, FVector InDirection, FVector& OutLocation, FVector& OutDirection);
	virtual bool GatlingSpool_Validate(bool Spool);
	virtual void GatlingSpool_Implementation(bool Spool);
	virtual bool SwitchFireMode_Validate(EFireMode NewFireMode);
	virtual void SwitchFireMode_Implementation(EFireMode NewFireMode);
	virtual bool UnloadChambered_Validate(bool ManualCharge);
	virtual void UnloadChambered_Implementation(bool ManualCharge);
	virtual bool Charge_Validate();
	virtual void Charge_Implementation();

	// Not reflected.

	/// Most steps one hit prediction simulates with an unbounded MaxTime; a finite one runs all its
	/// steps. A flight cut off there reports no hit, at the time and point it reached.
	static constexpr int32 MaxPredictionSteps = 100000;
	/// Most steps one aim-solver iteration simulates with an unbounded MaxTime; a finite one runs all
	/// its steps. An iteration that reaches it without crossing the target plane fails as one that
	/// passes MaxTime: Error 1e17.
	static constexpr int32 MaxAimSteps = 100000;

	/// Most gatling passes one tick runs. No sane rate reaches it (100 shots per second over a
	/// one-second frame is 100); a rate from absurd content (FireRateMax 1e30, a negative spool-up
	/// time that drives the rate away from its target) would otherwise fire for ever in one tick.
	/// The whole shots beyond it are spent unfired, as every tick spends its whole shots.
	static constexpr int64 MaxGatlingPassesPerTick = 10000;

	/// Fires the chambered bullet class: muzzle hook, spread, muzzle speed, inherited velocity, recoil,
	/// events, spawn, cooldown and the fire mode's bookkeeping.
	void SpawnBullet(AActor* BulletOwner, FVector InLocation, FVector InDirection);
};
