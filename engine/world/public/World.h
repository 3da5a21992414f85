#pragma once

#include "Actor.h"
#include "TickList.h"
#include "TimerManager.h"

#include <cstddef>
#include <memory>
#include <vector>

class FSceneInterface;

/// A debug line or point recorded for drawing; kept for its lifetime.
struct FDebugLine
{
	FVector Start;
	FVector End;
	FColor Color;
	float RemainingLifeTime = 0.f; ///< Seconds; a line of lifetime 0 or less lasts one frame.
	float Thickness = 0.f;
	bool bPersistent = false;
	bool bPoint = false;           ///< A point at Start of size Thickness.
};

/// Every debug line and point a world has drawn, whatever its lifetime: what a picture of a whole
/// run shows. Off until enabled; bounded, so a long run cannot take the memory.
struct FDebugLineHistory
{
	/// Lines kept at most (about 40 bytes each).
	std::size_t MaxLines = 2'000'000;

	/// Lines and points are kept from now on.
	bool bEnabled = false;
	/// In the order they were drawn; positions follow world-origin shifts like the live lines.
	std::vector<FDebugLine> Lines;
	/// Lines drawn while the history was full, and so not kept.
	int64 NumDropped = 0;

	/// Keeps Line when enabled and there is room.
	void Add(const FDebugLine& Line);
};

/// Hooks of the network layer into a world.
class INetDriverHooks
{
public:
	virtual ~INetDriverHooks() = default;
	/// A remote function called on Actor: true when the call has been dealt with (sent, run or dropped).
	virtual bool ProcessRemoteFunction(AActor* Actor, const FFunction* Function, void* Parms) = 0;
	/// A remote function called on a component of an actor: true when the call has been dealt with.
	/// Drivers that do not route components leave it to run where it was called.
	virtual bool ProcessComponentRemoteFunction(UActorComponent* Component, const FFunction* Function, void* Parms)
	{
		(void)Component;
		(void)Function;
		(void)Parms;
		return false;
	}
	virtual void NotifyActorDestroyed(AActor* Actor) { (void)Actor; }
	/// Actor finishes spawning in the driver's world: its roles are settled before its components
	/// register and it begins play.
	virtual void NotifyActorSpawning(AActor* Actor) { (void)Actor; }
};

/// A world: its actors, their ticks, timers, physics and origin.
class UWorld : public UObject
{
	DECLARE_CLASS(UWorld, UObject)

public:
	UWorld();
	~UWorld() override;

	/// A new world with its physics scene.
	static UWorld* CreateWorld(FName Name = NAME_None);
	/// Ends play and destroys every actor, then the world.
	void DestroyWorld();

	UWorld* GetWorld() const override { return const_cast<UWorld*>(this); }

	/// Begin play for every actor in the world; actors spawned afterwards begin play when finished.
	void BeginPlay();
	bool HasBegunPlay() const { return bBegunPlay; }

	/// One frame: tick groups in order, physics stepped after the start-of-physics group and synced
	/// back in the end-of-physics group, timers after post-physics, debug lines aged last.
	void Tick(float DeltaSeconds);
	/// Delta seconds of the current (last) frame.
	float GetDeltaSeconds() const { return DeltaTimeSeconds; }
	float GetTimeSeconds() const { return TimeSeconds; }
	uint64 GetFrameNumber() const { return FrameNumber; }

	/// Gravity along Z, cm/s² (negative is down).
	float GetGravityZ() const { return GravityZ; }
	void SetGravityZ(float InGravityZ) { GravityZ = InGravityZ; }

	/// Kill height, cm: an actor whose location falls below it is destroyed, on every machine. The
	/// check runs where actors move (physics sync, moves of a root component), never over every
	/// actor; the destruction waits for the end of the physics sync or of the frame, so that nothing
	/// is destroyed under a call that still moves it. Maps set it; by default the bottom of the
	/// world's range, where the network can still carry a location.
	float KillZ = -HALF_WORLD_MAX;
	/// Called by a root component that has moved below KillZ: its actor is destroyed at the next of
	/// those points.
	void NoteFellOutOfWorld(AActor* Actor);

	/// Offset of this world's local origin from the shared zero origin, in whole world units.
	FIntVector OriginLocation;
	/// Moves the local origin: every actor shifts by (old origin − new origin).
	void SetNewWorldOrigin(const FIntVector& NewOrigin);

	/// Spawns an actor of Class at Transform. With bDeferConstruction the spawn is finished later by
	/// FinishSpawningActor. Null when Class is not an actor class or the world is being torn down.
	AActor* SpawnActor(const UClass* ActorClass, const FTransform& Transform, const FActorSpawnParameters& Params = {});
	template <typename T>
	T* SpawnActor(const UClass* ActorClass, const FTransform& Transform, const FActorSpawnParameters& Params = {})
	{
		return Cast<T>(SpawnActor(ActorClass ? ActorClass : T::StaticClass(), Transform, Params));
	}
	template <typename T>
	T* SpawnActorDeferred(const UClass* ActorClass, const FTransform& Transform, AActor* Owner = nullptr, APawn* Instigator = nullptr,
		ESpawnActorCollisionHandlingMethod Handling = ESpawnActorCollisionHandlingMethod::Undefined)
	{
		FActorSpawnParameters Params;
		Params.Owner = Owner;
		Params.Instigator = Instigator;
		Params.bDeferConstruction = true;
		Params.SpawnCollisionHandlingOverride = Handling;
		return SpawnActor<T>(ActorClass, Transform, Params);
	}
	/// Ends the actor's play and marks it destroyed. False when it is already gone.
	bool DestroyActor(AActor* Actor);
	/// Live actors, in spawn order.
	std::vector<AActor*> GetActors() const;
	template <typename T>
	std::vector<T*> GetActorsOfClass() const
	{
		std::vector<T*> Out;
		for (AActor* Actor : GetActors())
		{
			if (T* Typed = Cast<T>(Actor))
			{
				Out.push_back(Typed);
			}
		}
		return Out;
	}

	/// Every hit along Start→End on Channel: touching hits ordered along the segment, then at most
	/// one blocking hit. True when there is a blocking hit. OutHits is cleared first.
	bool LineTraceMultiByChannel(std::vector<FHitResult>& OutHits, const FVector& Start, const FVector& End,
		ECollisionChannel TraceChannel, const FCollisionQueryParams& Params = FCollisionQueryParams::DefaultQueryParam,
		const FCollisionResponseParams& ResponseParam = FCollisionResponseParams::DefaultResponseParam) const;
	/// The first blocking hit along Start→End on Channel.
	bool LineTraceSingleByChannel(FHitResult& OutHit, const FVector& Start, const FVector& End, ECollisionChannel TraceChannel,
		const FCollisionQueryParams& Params = FCollisionQueryParams::DefaultQueryParam,
		const FCollisionResponseParams& ResponseParam = FCollisionResponseParams::DefaultResponseParam) const;

	FPhysScene& GetPhysicsScene() const { return *PhysScene; }
	FTimerManager& GetTimerManager() { return TimerManager; }

	/// Benchmarks: while set, every line trace of this world (multi and single) appends its segment,
	/// so that the same rays can be set next to Bullet's own ray test.
	std::vector<std::pair<FVector, FVector>>* TraceRecorder = nullptr;

	/// Debug lines and points recorded this frame and still alive.
	std::vector<FDebugLine> DebugLines;
	/// Every debug line drawn while its history is enabled.
	FDebugLineHistory DebugLineHistory;

	/// Set by the network layer when the world takes part in a networked game.
	INetDriverHooks* NetDriver = nullptr;
	/// Set by the renderer while it draws this world (not owned); primitives registered meanwhile
	/// hand it their scene proxies.
	FSceneInterface* Scene = nullptr;

	/// Engine-side: registers the tick of an actor spawned in this world (Component null) or of one of
	/// its components with the list of the tick's group. Ticks that can never tick are not listed.
	void RegisterTickFunction(FTickFunction& Function, AActor* Actor, UActorComponent* Component);
	/// Engine-side: a destroyed actor is dropped from the actor list at the end of the frame, or
	/// sooner when destroyed ones outnumber the live.
	void NoteActorDestroyed();
	/// Enabled ticks of a group (for tests and benchmarks).
	int32 GetNumListedTicks(ETickingGroup Group) const { return Group < TG_MAX ? TickLists[Group].Num() : 0; }

	/// Engine-side: fills a hit result from a raw physics hit.
	static void ConvertHit(const FPhysRaycastHit& In, const FVector& Start, const FVector& End, FHitResult& Out);

private:
	void RunTickGroup(ETickingGroup Group, float DeltaSeconds);
	void DestroyActorsOutOfWorld();
	void CompactActors();

	std::vector<TObjectPtr<AActor>> Actors;
	/// Spawn sequence of the next actor spawned; 1 for the first.
	uint64 NextSpawnSequence = 1;
	/// Actors destroyed since the actor list was last compacted.
	int32 DestroyedActorCount = 0;
	FTickList TickLists[TG_MAX];
	std::unique_ptr<FPhysScene> PhysScene;
	FTimerManager TimerManager;
	float GravityZ = -980.f;
	float DeltaTimeSeconds = 0.f;
	float TimeSeconds = 0.f;
	uint64 FrameNumber = 0;
	bool bBegunPlay = false;
	bool bTearingDown = false;
	mutable std::vector<FPhysRaycastHit> ScratchHits; ///< Reused by traces: no allocation per trace.
	/// Actors that moved below KillZ since the last check; some may have come back up or gone.
	std::vector<TWeakObjectPtr<AActor>> FellOutOfWorld;
};
