#include "TJBarrelSimulation.h"

#include <algorithm>
#include <cmath>

namespace
{
/// The no-hit outputs of a flight that ended at Location after Time seconds.
void SetNoHit(bool& Hit, FVector& HitLocation, float& HitTime, AActor*& HitActor, const FVector& Location, float Time)
{
	Hit = false;
	HitTime = Time;
	HitLocation = Location;
	HitActor = nullptr;
}
}

void UTJBarrel::PredictHit(bool& Hit, FVector& HitLocation, float& HitTime, AActor*& HitActor, TArray<FVector>& Trajectory,
	TSubclassOf<ATJBullet> BulletClass, TArray<AActor*> IgnoredActors, float MaxTime, float Step) const
{
	PredictHitFromLocation(Hit, HitLocation, HitTime, HitActor, Trajectory, BulletClass, GetComponentLocation(), GetForwardVector(),
		std::move(IgnoredActors), MaxTime, Step);
}

void UTJBarrel::PredictHitFromLocation(bool& Hit, FVector& HitLocation, float& HitTime, AActor*& HitActor, TArray<FVector>& Trajectory,
	TSubclassOf<ATJBullet> BulletClass, FVector StartLocation, FVector AimDirection, TArray<AActor*> IgnoredActors, float MaxTime,
	float Step) const
{
	const ATJBullet* const BulletDefaults = TJBarrelSimulation::FindBulletDefaults(BulletClass);
	if (!BulletDefaults)
	{
		return;
	}
	// The velocity hook and the traces need a world; a barrel outside one (a class default object)
	// rejects the call like a bad class instead of failing inside the hook.
	UWorld* const World = GetWorld();
	if (!World)
	{
		return;
	}

	TArray<FVector>().swap(Trajectory);

	const ATJBullet& Defaults = *BulletDefaults;

	// The product of the two midpoints, as the aim solver takes it: a fired shot draws its speed
	// between the two products instead, whose midpoint differs when both ranges are open.
	const float Speed = (Defaults.MuzzleVelocityMin + 0.5f * (Defaults.MuzzleVelocityMax - Defaults.MuzzleVelocityMin)) *
		(MuzzleVelocityMultiplierMin + 0.5f * (MuzzleVelocityMultiplierMax - MuzzleVelocityMultiplierMin));

	FVector Velocity = AimDirection.GetSafeNormal() * Speed + AdditionalVelocity + TJBarrelSimulation::InheritedVelocity(*this, StartLocation);

	// Written so that a NaN takes this branch too.
	if (!(MaxTime > 0.f))
	{
		SetNoHit(Hit, HitLocation, HitTime, HitActor, StartLocation, MaxTime);
		return;
	}
	// A step that cannot advance the time (zero, negative, NaN) would never reach MaxTime: nothing
	// is simulated, and the time reached, 0, tells the caller so.
	if (!(Step > 0.f))
	{
		SetNoHit(Hit, HitLocation, HitTime, HitActor, StartLocation, 0.f);
		return;
	}

	// A finite MaxTime ends the stepping by itself; only an unbounded one needs a count of steps.
	const bool bUnboundedTime = !std::isfinite(MaxTime);
	FVector Location = StartLocation;
	float Time = 0.f;
	for (int32 StepIndex = 1;; ++StepIndex)
	{
		// Through the dispatch, so the bullet class's own override of the hook flies the prediction.
		const FVector NextVelocity = Defaults.UpdateVelocity(World, Location, Velocity, Step);
		const FVector NextLocation = Location + (Velocity + NextVelocity) * 0.5f * Step;

		// Built anew each step: the velocity hook may run content that changes the barrel's owner.
		FCollisionQueryParams QueryParams;
		QueryParams.bTraceComplex = Defaults.TraceComplex;
		if (Defaults.SafeLaunch)
		{
			// For the whole flight, whatever SafeDelay says: the prediction has no clock of safety.
			QueryParams.AddIgnoredActor(GetOwner());
		}
		for (const AActor* Ignored : IgnoredActors)
		{
			QueryParams.AddIgnoredActor(Ignored);
		}
		FCollisionResponseParams ResponseParams;
		ResponseParams.CollisionResponse.SetAllChannels(ECR_Block);

		FHitResult HitResult;
		Hit = World->LineTraceSingleByChannel(HitResult, Location, NextLocation, Defaults.TraceChannel, QueryParams, ResponseParams);
		if (Hit)
		{
			HitActor = HitResult.Actor.Get();
			HitLocation = HitResult.Location;
			Trajectory.push_back(HitLocation);
			HitTime = Time + Step * HitResult.Time;
			return;
		}

		// The step's start, not its end: after the last step the end is reported as HitLocation only.
		Trajectory.push_back(Location);
		Location = NextLocation;
		const float NextTime = Time + Step;
		// A step too small against the time reached no longer advances it, and MaxTime would never
		// be reached: the flight ends there, at the time it reached.
		const bool bStalled = !(NextTime > Time);
		Time = NextTime;
		if (Time >= MaxTime)
		{
			SetNoHit(Hit, HitLocation, HitTime, HitActor, Location, MaxTime);
			return;
		}
		if (bStalled || (bUnboundedTime && StepIndex >= MaxPredictionSteps))
		{
			SetNoHit(Hit, HitLocation, HitTime, HitActor, Location, Time);
			return;
		}
		Velocity = NextVelocity;
	}
}
