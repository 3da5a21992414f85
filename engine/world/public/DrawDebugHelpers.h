#pragma once

#include "World.h"

/// Records a debug line in the world for LifeTime seconds (one frame for 0 or less); nothing in a
/// shipping build.
void DrawDebugLine(const UWorld* World, const FVector& LineStart, const FVector& LineEnd, const FColor& Color, bool bPersistentLines = false,
	float LifeTime = -1.f, uint8 DepthPriority = 0, float Thickness = 0.f);
/// Records a debug point of Size.
void DrawDebugPoint(const UWorld* World, const FVector& Position, float Size, const FColor& PointColor, bool bPersistentLines = false,
	float LifeTime = -1.f, uint8 DepthPriority = 0);
