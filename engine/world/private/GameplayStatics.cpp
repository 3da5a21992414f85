/*
 * Helpers that look up a world through a context object, plus two free functions that record debug
 * shapes on a world. A null context or a missing world gives a neutral answer: the position
 * unchanged, or a delta of zero. The drawing functions render nothing themselves; they append to
 * the world's debug lists, and do nothing when TRAJECTRA_SHIPPING is defined.
 */
#include "GameplayStatics.h"
#include "DrawDebugHelpers.h"

AActor* UGameplayStatics::FinishSpawningActor(AActor* Actor, const FTransform& SpawnTransform)
{
	if (Actor)
	{
		Actor->FinishSpawning(SpawnTransform);
	}
	return Actor;
}

FVector UGameplayStatics::RebaseLocalOriginOntoZero(const UObject* WorldContextObject, const FVector& WorldLocation)
{
	const UWorld* World = WorldContextObject ? WorldContextObject->GetWorld() : nullptr;
	// Adding the origin gives the zero-based position: with the origin at X 1000, local X 5
	// becomes 1005.
	return World ? WorldLocation + World->OriginLocation.ToVector() : WorldLocation;
}

FVector UGameplayStatics::RebaseZeroOriginOntoLocal(const UObject* WorldContextObject, const FVector& WorldLocation)
{
	const UWorld* World = WorldContextObject ? WorldContextObject->GetWorld() : nullptr;
	// The opposite shift: under that same origin, X 1005 becomes 5 again.
	return World ? WorldLocation - World->OriginLocation.ToVector() : WorldLocation;
}

float UGameplayStatics::GetWorldDeltaSeconds(const UObject* WorldContextObject)
{
	const UWorld* World = WorldContextObject ? WorldContextObject->GetWorld() : nullptr;
	return World ? World->GetDeltaSeconds() : 0.f;
}

void DrawDebugLine(const UWorld* World, const FVector& LineStart, const FVector& LineEnd, const FColor& Color, bool bPersistentLines, float LifeTime,
	uint8, float Thickness)
{
#ifndef TRAJECTRA_SHIPPING
	if (World)
	{
		UWorld* Drawn = const_cast<UWorld*>(World);
		Drawn->DebugLines.push_back({LineStart, LineEnd, Color, LifeTime, Thickness, bPersistentLines, false});
		Drawn->DebugLineHistory.Add(Drawn->DebugLines.back());
	}
#else
	(void)World, (void)LineStart, (void)LineEnd, (void)Color, (void)bPersistentLines, (void)LifeTime, (void)Thickness;
#endif
}

void DrawDebugPoint(const UWorld* World, const FVector& Position, float Size, const FColor& PointColor, bool bPersistentLines, float LifeTime, uint8)
{
#ifndef TRAJECTRA_SHIPPING
	if (World)
	{
		UWorld* Drawn = const_cast<UWorld*>(World);
		// A point is stored as a line with both ends at Position; Size goes in as the thickness,
		// and the last flag, false for lines, is true.
		Drawn->DebugLines.push_back({Position, Position, PointColor, LifeTime, Size, bPersistentLines, true});
		Drawn->DebugLineHistory.Add(Drawn->DebugLines.back());
	}
#else
	(void)World, (void)Position, (void)Size, (void)PointColor, (void)bPersistentLines, (void)LifeTime;
#endif
}
