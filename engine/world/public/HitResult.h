#pragma once

#include "EngineTypes.h"
#include "PhysicalMaterial.h"

class AActor;
class UPrimitiveComponent;

/// One hit of a trace. Object references are weak: each reads null once its object is gone.
struct FHitResult
{
	bool bBlockingHit = false;
	bool bStartPenetrating = false;
	int32 FaceIndex = -1;
	float Time = 1.f;     ///< Fraction of the trace from TraceStart to the hit, 0 to 1.
	float Distance = 0.f; ///< cm from TraceStart.
	FVector Location;     ///< Where the hit lies, cm. For a line trace, the impact point.
	FVector ImpactPoint;
	FVector Normal;       ///< Surface normal at the hit, facing back along the trace.
	FVector ImpactNormal;
	FVector TraceStart;
	FVector TraceEnd;
	float PenetrationDepth = 0.f;
	int32 Item = -1;
	TWeakObjectPtr<UPhysicalMaterial> PhysMaterial;
	TWeakObjectPtr<AActor> Actor;
	TWeakObjectPtr<UPrimitiveComponent> Component;
	FName BoneName;
	FName MyBoneName;

	FHitResult() = default;
	FHitResult(const FVector& Start, const FVector& End) : TraceStart(Start), TraceEnd(End) {}

	static UScriptStruct* StaticStruct();
	AActor* GetActor() const;
	UPrimitiveComponent* GetComponent() const;
	bool IsValidBlockingHit() const { return bBlockingHit && !bStartPenetrating; }
	bool operator==(const FHitResult&) const = default;
};
