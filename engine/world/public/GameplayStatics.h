#pragma once

#include "World.h"

/// Static helpers that content and the module call with a world context.
struct UGameplayStatics
{
	/// Completes a deferred spawn: construction, then begin-play in a world that has begun play.
	static AActor* FinishSpawningActor(AActor* Actor, const FTransform& SpawnTransform);
	/// A location of WorldContext's world in shared coordinates (origin at zero).
	static FVector RebaseLocalOriginOntoZero(const UObject* WorldContextObject, const FVector& WorldLocation);
	/// A location in shared coordinates converted into WorldContext's world.
	static FVector RebaseZeroOriginOntoLocal(const UObject* WorldContextObject, const FVector& WorldLocation);
	/// Delta seconds of the world's current frame; 0 without a world.
	static float GetWorldDeltaSeconds(const UObject* WorldContextObject);
};
