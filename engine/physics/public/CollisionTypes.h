#pragma once

#include "UObjectMinimal.h"

#include <array>
#include <vector>

/// Collision channels: an object type for bodies, the channel for traces. One byte.
enum ECollisionChannel : uint8
{
	ECC_WorldStatic = 0,
	ECC_WorldDynamic,
	ECC_Pawn,
	ECC_Visibility,
	ECC_Camera,
	ECC_PhysicsBody,
	ECC_Vehicle,
	ECC_Destructible,
	ECC_GameTraceChannel1,
	ECC_GameTraceChannel2,
	ECC_GameTraceChannel3,
	ECC_GameTraceChannel4,
	ECC_GameTraceChannel5,
	ECC_GameTraceChannel6,
	ECC_GameTraceChannel7,
	ECC_GameTraceChannel8,
	ECC_MAX,
};
DECLARE_ENUM(ECollisionChannel)

/// How a body answers a channel.
enum ECollisionResponse : uint8
{
	ECR_Ignore = 0,
	ECR_Overlap,
	ECR_Block,
	ECR_MAX,
};
DECLARE_ENUM(ECollisionResponse)

/// What a body takes part in.
enum class ECollisionEnabled : uint8
{
	NoCollision,
	QueryOnly,
	PhysicsOnly,
	QueryAndPhysics,
};
DECLARE_ENUM(ECollisionEnabled)

/// One response per channel.
struct FCollisionResponseContainer
{
	std::array<ECollisionResponse, ECC_MAX> Responses;

	explicit FCollisionResponseContainer(ECollisionResponse Default = ECR_Block) { SetAllChannels(Default); }
	void SetAllChannels(ECollisionResponse Response) { Responses.fill(Response); }
	void SetResponse(ECollisionChannel Channel, ECollisionResponse Response) { Responses[Channel] = Response; }
	ECollisionResponse GetResponse(ECollisionChannel Channel) const { return Responses[Channel]; }
	bool operator==(const FCollisionResponseContainer&) const = default;
};

/// Settings of one trace. Defaults: simple collision, nothing ignored, no physical material, initial
/// overlaps reported.
struct FCollisionQueryParams
{
	FName TraceTag;
	bool bTraceComplex = false;
	bool bReturnPhysicalMaterial = false;
	bool bReturnFaceIndex = false;
	bool bFindInitialOverlaps = true;
	bool bIgnoreTouches = false;
	bool bIgnoreBlocks = false;
	/// Unique ids (object table indices) of the actors and components whose bodies the trace skips.
	std::vector<int32> IgnoredActorIds;
	std::vector<int32> IgnoredComponentIds;

	FCollisionQueryParams() = default;
	FCollisionQueryParams(FName InTraceTag, bool bInTraceComplex, const UObject* IgnoreActor = nullptr)
		: TraceTag(InTraceTag), bTraceComplex(bInTraceComplex)
	{
		AddIgnoredActor(IgnoreActor);
	}

	/// Skips the bodies of an actor; null is skipped.
	void AddIgnoredActor(const UObject* Actor)
	{
		if (Actor)
		{
			IgnoredActorIds.push_back(Actor->GetUniqueID());
		}
	}
	void AddIgnoredComponent(const UObject* Component)
	{
		if (Component)
		{
			IgnoredComponentIds.push_back(Component->GetUniqueID());
		}
	}

	static const FCollisionQueryParams DefaultQueryParam;
};
inline const FCollisionQueryParams FCollisionQueryParams::DefaultQueryParam{};

/// Per-channel responses that a trace applies on top of the bodies' own: a body blocks only if both
/// block, and is touched if both at least overlap. The default blocks every channel.
struct FCollisionResponseParams
{
	FCollisionResponseContainer CollisionResponse{ECR_Block};
	static const FCollisionResponseParams DefaultResponseParam;
};
inline const FCollisionResponseParams FCollisionResponseParams::DefaultResponseParam{};
