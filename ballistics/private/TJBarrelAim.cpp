#include "TJBarrelSimulation.h"

#include <algorithm>
#include <cmath>

namespace
{
/// The miss reported for every failure of the solver: the float nearest to 1e17.
constexpr float NoSolutionError = 1e17f;

/// The crossing parameter is accepted a little outside [0, 1] so that a target lying exactly on a
/// step boundary is found by one of the two steps around it.
constexpr float CrossingLowerBound = -0.0001f;
constexpr float CrossingUpperBound = 1.0001f;
}

void UTJBarrel::CalculateAimDirection(TSubclassOf<ATJBullet> BulletClass, FVector TargetLocation, FVector TargetVelocity,
	FVector& AimDirection, FVector& PredictedTargetLocation, FVector& PredictedIntersectionLocation, float& PredictedFlightTime,
	float& Error, float MaxTime, float Step, int32 NumIterations) const
{
	CalculateAimDirectionFromLocation(BulletClass, GetComponentTransform().GetLocation(), TargetLocation, TargetVelocity, AimDirection,
		PredictedTargetLocation, PredictedIntersectionLocation, PredictedFlightTime, Error, MaxTime, Step, NumIterations);
}

void UTJBarrel::CalculateAimDirectionFromLocation(TSubclassOf<ATJBullet> BulletClass, FVector StartLocation, FVector TargetLocation,
	FVector TargetVelocity, FVector& AimDirection, FVector& PredictedTargetLocation, FVector& PredictedIntersectionLocation,
	float& PredictedFlightTime, float& Error, float MaxTime, float Step, int32 NumIterations) const
{
	const ATJBullet* const BulletDefaults = TJBarrelSimulation::FindBulletDefaults(BulletClass);
	if (!BulletDefaults)
	{
		return;
	}
	// The velocity hook needs a world; a barrel outside one (a class default object) rejects the
	// call like a bad class instead of failing inside the hook.
	UWorld* const World = GetWorld();
	if (!World)
	{
		return;
	}

	const ATJBullet& Defaults = *BulletDefaults;

	const FVector BaseVelocity = AdditionalVelocity + TJBarrelSimulation::InheritedVelocity(*this, StartLocation);

	const FVector ToTarget = TargetLocation - StartLocation;
	const FVector TargetDirection = ToTarget.GetSafeNormal();
	// Written before any test that can end the call: every caller past the class check gets a direction.
	AimDirection = TargetDirection;

	if (NumIterations < 1)
	{
		return;
	}

	// The plane through the target, facing the start, is fixed for the whole call.
	const float TargetPlaneDistance = TargetLocation | TargetDirection;

	for (int32 Iteration = 0; Iteration < NumIterations; ++Iteration)
	{
		// The product of the two midpoints, not the midpoint of the products a fired shot draws from.
		const float Speed = (Defaults.MuzzleVelocityMin + 0.5f * (Defaults.MuzzleVelocityMax - Defaults.MuzzleVelocityMin)) *
			(MuzzleVelocityMultiplierMin + 0.5f * (MuzzleVelocityMultiplierMax - MuzzleVelocityMultiplierMin));
		FVector Velocity = BaseVelocity + AimDirection * Speed;

		// Written so that a NaN takes this branch too.
		if (!(MaxTime >= 0.f))
		{
			Error = NoSolutionError;
			return;
		}

		// A finite MaxTime ends the stepping by itself; only an unbounded one needs a count of steps.
		const bool bUnboundedTime = !std::isfinite(MaxTime);
		FVector Location = StartLocation;
		float Time = 0.f;
		for (int32 StepCount = 1;; ++StepCount)
		{
			// Through the dispatch, so the bullet class's own override of the hook flies the simulation.
			const FVector NextVelocity = Defaults.UpdateVelocity(World, Location, Velocity, Step);
			const FVector Movement = ((Velocity + NextVelocity) / 2.f - TargetVelocity) * Step;

			// The segment is centred on the current point, reaching a whole step back as well as forward:
			// a target nearer than one step is found by the first step whichever way the path runs.
			const FVector SegmentStart = Location - Movement;
			const FVector SegmentEnd = Location + Movement;
			const FVector Segment = SegmentEnd - SegmentStart;
			// A zero denominator gives an infinite or NaN fraction, which the bounds reject.
			const float Fraction = (TargetPlaneDistance - (SegmentStart | TargetDirection)) / (Segment | TargetDirection);
			if (CrossingLowerBound < Fraction && Fraction < CrossingUpperBound)
			{
				const FVector Crossing = SegmentStart + Segment * Fraction;

				// Kept in this order: a visual script may pass one variable for several outputs.
				PredictedIntersectionLocation = Crossing;
				const FQuat Correction = FQuat::FindBetween(Crossing - StartLocation, ToTarget);
				AimDirection = Correction.RotateVector(AimDirection).GetSafeNormal();
				Error = (Crossing - TargetLocation).Size();
				// Unsigned: a crossing behind the current point still adds its distance.
				const float StepFraction = Step * (Location - Crossing).Size() / Movement.Size();
				PredictedFlightTime = Time + StepFraction;
				PredictedTargetLocation = TargetLocation + TargetVelocity * PredictedFlightTime;
				break;
			}

			const float NextTime = Time + Step;
			// A step that cannot advance the time (zero, negative, NaN, or too small against the time
			// reached) would never pass MaxTime, and an unbounded MaxTime is never passed: such a
			// flight is given up as one that never crosses.
			if (!(NextTime > Time) || (bUnboundedTime && StepCount >= MaxAimSteps))
			{
				Error = NoSolutionError;
				return;
			}
			Time = NextTime;
			Location = Location + Movement;
			if (Time > MaxTime)
			{
				Error = NoSolutionError;
				return;
			}
			Velocity = NextVelocity;
		}
	}
}
