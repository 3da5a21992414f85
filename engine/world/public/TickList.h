#pragma once

#include "EngineTypes.h"

#include <vector>

class AActor;
class UActorComponent;

/// Engine-side: the enabled ticks of one tick group of one world, in tick order. A world runs a
/// group from its list alone, so actors and components that do not tick cost a frame nothing.
///
/// Tick order is the key: the owning actor's spawn sequence, then 0 for the actor's own tick or the
/// component's place among the actor's components. Ticks enabled in key order are appended; the
/// others wait in an unsorted tail that is merged in before the next run. Ticks that leave the
/// list leave a hole, dropped by the same merge: switching a tick off and on costs O(1) and a run
/// costs what it ticks.
class FTickList
{
public:
	FTickList() = default;
	FTickList(const FTickList&) = delete;
	FTickList& operator=(const FTickList&) = delete;
	/// Forgets every tick still registered here, so none points back at a list that is gone.
	~FTickList();

	/// Key of an actor's own tick, or of its component with the given place (1 and up).
	static uint64 MakeKey(uint64 ActorSpawnSequence, uint32 ComponentPlace) { return (ActorSpawnSequence << 24) | ComponentPlace; }

	/// Registers an actor's PrimaryActorTick, or a component's PrimaryComponentTick, with this list;
	/// it is listed at once when enabled.
	void Register(AActor& Actor);
	void Register(UActorComponent& Component);
	/// Takes Function out of this list for good.
	static void Unregister(FTickFunction& Function);
	/// Lists or unlists a registered function after its enabled state changed.
	static void OnEnabledChanged(FTickFunction& Function);

	/// Ticks every listed function in key order with DeltaSeconds scaled by its actor's time
	/// dilation. Actors whose spawn sequence is SpawnSequenceLimit or more (spawned during this run)
	/// and actors whose spawn is not finished wait; ticks listed during the run tick in it when
	/// their key lies ahead of the last one ticked, and ticks unlisted during it stop at once.
	void Run(float DeltaSeconds, uint64 SpawnSequenceLimit);

	/// Listed functions (for tests and benchmarks).
	int32 Num() const { return ListedCount; }

private:
	/// 16 bytes: the listed flag takes the key's top bit, which a key reaches only after 2^39 spawns
	/// in one world.
	struct FEntry
	{
		uint64 Key : 63;
		uint64 bListed : 1;      ///< Clear for a hole that the next merge drops.
		FTickFunction* Function; ///< Null once unregistered: the function may be freed.
	};
	static_assert(sizeof(FEntry) == 16);

	void RegisterFunction(FTickFunction& Function, bool bComponentTick);
	/// The actor that ticks, or that owns the ticking component, and the component (null for an
	/// actor's own tick): found from the tick's place in them.
	static AActor* ActorOf(FTickFunction& Function);
	static UActorComponent* ComponentOf(FTickFunction& Function);
	static uint64 KeyOf(FTickFunction& Function);
	void List(FTickFunction& Function);
	void Unlist(FTickFunction& Function);
	FEntry& EntryOf(const FTickFunction& Function);
	/// Merges the unsorted tail into the sorted entries and drops the holes.
	void Merge();
	void TrimIfIdle();
	/// The entry to tick after LastKey, or null at the end of the run.
	FEntry* NextEntry(size_t& InOutSortedIndex);

	std::vector<FEntry> Sorted;
	std::vector<FEntry> Unsorted;
	int32 ListedCount = 0;
	int32 HoleCount = 0;
	bool bRunning = false;
	/// While running: the key last ticked.
	uint64 LastKey = 0;
};
