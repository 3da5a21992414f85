#pragma once

#include "CollisionTypes.h"

/// The machine's role for an actor.
enum ENetRole : uint8
{
	ROLE_None,
	ROLE_SimulatedProxy,
	ROLE_AutonomousProxy,
	ROLE_Authority,
	ROLE_MAX,
};
DECLARE_ENUM(ENetRole)

/// What a move does to a simulating body's velocity: None and TeleportPhysics keep it.
enum class ETeleportType : uint8
{
	None,
	TeleportPhysics,
	ResetPhysics,
};

/// Tick groups, in the order a frame runs them.
enum ETickingGroup : uint8
{
	TG_PrePhysics,
	TG_StartPhysics,
	TG_DuringPhysics,
	TG_EndPhysics,
	TG_PostPhysics,
	TG_PostUpdateWork,
	TG_LastDemotable,
	TG_MAX,
};

namespace EEndPlayReason
{
enum Type : uint8
{
	Destroyed,
	LevelTransition,
	EndPlayInEditor,
	RemovedFromWorld,
	Quit,
};
}

/// How a spawn treats a spawn point that overlaps other bodies.
enum class ESpawnActorCollisionHandlingMethod : uint8
{
	Undefined, ///< The actor class decides; every class here spawns always.
	AlwaysSpawn,
	AdjustIfPossibleButAlwaysSpawn,
	AdjustIfPossibleButDontSpawnIfColliding,
	DontSpawnIfColliding,
};

enum ELevelTick : uint8
{
	LEVELTICK_TimeOnly,
	LEVELTICK_ViewportsOnly,
	LEVELTICK_All,
	LEVELTICK_PauseTick,
};

class FTickList;

/// A tick: whether it may tick at all, whether it does now, and in which group. The world runs the
/// ticks registered with it from one list per group, so only enabled ticks cost a frame anything.
struct FTickFunction
{
	/// The group it ticks in; read when the tick is registered (the owner's spawn is finished, the
	/// component registered).
	ETickingGroup TickGroup = TG_PrePhysics;
	/// Whether it may tick at all; read when the tick is registered.
	bool bCanEverTick = false;
	bool bStartWithTickEnabled = true;
	bool bTickEvenWhenPaused = false;

	bool IsTickFunctionEnabled() const { return bCanEverTick && bTickEnabled; }
	/// Switches the tick on or off; a registered tick enters or leaves its group's list.
	void SetTickFunctionEnable(bool bEnabled);
	/// Registered with a world's tick lists.
	bool IsTickFunctionRegistered() const { return RegisteredList != nullptr; }

private:
	friend class FTickList;
	bool bTickEnabled = true;
	/// While registered: a component's tick (its PrimaryComponentTick) rather than an actor's (its
	/// PrimaryActorTick); the list finds the object from the tick's place in it.
	bool bComponentTick = false;
	/// Whether ListSlot is in the list's unsorted tail.
	bool bListSlotUnsorted = false;
	/// The tick's slot in its list while it is listed, or left there as a hole (-1 when neither).
	int32 ListSlot = -1;
	/// The list of its world and group while registered; null when not.
	FTickList* RegisteredList = nullptr;
};

/// How attachment treats the child's transform.
enum class EAttachmentRule : uint8
{
	KeepRelative,
	KeepWorld,
	SnapToTarget,
};

struct FAttachmentTransformRules
{
	EAttachmentRule Rule = EAttachmentRule::KeepWorld;
	static const FAttachmentTransformRules KeepRelativeTransform;
	static const FAttachmentTransformRules KeepWorldTransform;
	static const FAttachmentTransformRules SnapToTargetNotIncludingScale;
};
inline const FAttachmentTransformRules FAttachmentTransformRules::KeepRelativeTransform{EAttachmentRule::KeepRelative};
inline const FAttachmentTransformRules FAttachmentTransformRules::KeepWorldTransform{EAttachmentRule::KeepWorld};
inline const FAttachmentTransformRules FAttachmentTransformRules::SnapToTargetNotIncludingScale{EAttachmentRule::SnapToTarget};

/// The farthest from the origin, cm, that a location is expected on any axis: the most that a
/// Vector_NetQuantize component carries (2^20, about 10.5 km). The default kill height lies there.
inline constexpr float HALF_WORLD_MAX = 1048576.f;

/// A vector that crosses the network in whole units (rounded), cm.
struct FVector_NetQuantize : FVector
{
	FVector_NetQuantize() = default;
	FVector_NetQuantize(const FVector& V) : FVector(V) {}
	FVector_NetQuantize(float InX, float InY, float InZ) : FVector(InX, InY, InZ) {}
	static UScriptStruct* StaticStruct();
};

/// A unit vector that crosses the network at 16 bits per component.
struct FVector_NetQuantizeNormal : FVector
{
	FVector_NetQuantizeNormal() = default;
	FVector_NetQuantizeNormal(const FVector& V) : FVector(V) {}
	static UScriptStruct* StaticStruct();
};
