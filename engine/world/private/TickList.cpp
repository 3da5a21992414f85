#include "TickList.h"
#include "Actor.h"

#include <algorithm>
#include <cstddef>

void FTickFunction::SetTickFunctionEnable(bool bEnabled)
{
	bTickEnabled = bEnabled;
	if (RegisteredList)
	{
		FTickList::OnEnabledChanged(*this);
	}
}

FTickList::~FTickList()
{
	for (std::vector<FEntry>* Entries : {&Sorted, &Unsorted})
	{
		for (FEntry& Entry : *Entries)
		{
			if (Entry.Function)
			{
				Entry.Function->RegisteredList = nullptr;
				Entry.Function->ListSlot = -1;
			}
		}
	}
}

void FTickList::Register(AActor& Actor)
{
	RegisterFunction(Actor.PrimaryActorTick, false);
}

void FTickList::Register(UActorComponent& Component)
{
	RegisterFunction(Component.PrimaryComponentTick, true);
}

void FTickList::RegisterFunction(FTickFunction& Function, bool bComponentTick)
{
	check(!Function.RegisteredList);
	Function.RegisteredList = this;
	Function.bComponentTick = bComponentTick;
	Function.ListSlot = -1;
	if (Function.IsTickFunctionEnabled())
	{
		List(Function);
	}
}

// A tick is the PrimaryActorTick of its actor or the PrimaryComponentTick of its component, so the
// object lies at a fixed distance before it: each tick of the millions a frame may hold is the
// size of its flags and its list's pointer alone.
UActorComponent* FTickList::ComponentOf(FTickFunction& Function)
{
	if (!Function.bComponentTick)
	{
		return nullptr;
	}
	return reinterpret_cast<UActorComponent*>(reinterpret_cast<char*>(&Function) - offsetof(UActorComponent, PrimaryComponentTick));
}

AActor* FTickList::ActorOf(FTickFunction& Function)
{
	if (UActorComponent* Component = ComponentOf(Function))
	{
		// A component's owner is the object it was made in.
		return static_cast<AActor*>(Component->GetOuter());
	}
	return reinterpret_cast<AActor*>(reinterpret_cast<char*>(static_cast<FActorTickFunction*>(&Function)) - offsetof(AActor, PrimaryActorTick));
}

uint64 FTickList::KeyOf(FTickFunction& Function)
{
	const UActorComponent* Component = ComponentOf(Function);
	return MakeKey(ActorOf(Function)->SpawnSequence, Component ? Component->PlaceInOwner : 0);
}

void FTickList::Unregister(FTickFunction& Function)
{
	FTickList* Self = Function.RegisteredList;
	if (!Self)
	{
		return;
	}
	if (Function.ListSlot >= 0)
	{
		FEntry& Entry = Self->EntryOf(Function);
		if (Entry.bListed)
		{
			Entry.bListed = false;
			++Self->HoleCount;
			--Self->ListedCount;
		}
		// The function may be freed from here on: its hole must not point at it.
		Entry.Function = nullptr;
	}
	Function.ListSlot = -1;
	Function.RegisteredList = nullptr;
	Self->TrimIfIdle();
}

void FTickList::OnEnabledChanged(FTickFunction& Function)
{
	FTickList* Self = Function.RegisteredList;
	const bool bListed = Function.ListSlot >= 0 && Self->EntryOf(Function).bListed;
	const bool bWanted = Function.IsTickFunctionEnabled();
	if (bWanted && !bListed)
	{
		Self->List(Function);
	}
	else if (!bWanted && bListed)
	{
		Self->Unlist(Function);
	}
}

FTickList::FEntry& FTickList::EntryOf(const FTickFunction& Function)
{
	return Function.bListSlotUnsorted ? Unsorted[size_t(Function.ListSlot)] : Sorted[size_t(Function.ListSlot)];
}

void FTickList::List(FTickFunction& Function)
{
	++ListedCount;
	if (Function.ListSlot >= 0)
	{
		// Its hole is still there: switched off and on again between two runs, or during one.
		FEntry& Entry = EntryOf(Function);
		Entry.bListed = true;
		--HoleCount;
		return;
	}
	const FEntry Entry{KeyOf(Function), true, &Function};
	if (Sorted.empty() || Entry.Key > Sorted.back().Key)
	{
		// A new actor's ticks come after every other: the common case costs an append.
		Function.ListSlot = int32(Sorted.size());
		Function.bListSlotUnsorted = false;
		Sorted.push_back(Entry);
	}
	else
	{
		Function.ListSlot = int32(Unsorted.size());
		Function.bListSlotUnsorted = true;
		Unsorted.push_back(Entry);
		TrimIfIdle();
	}
}

void FTickList::Unlist(FTickFunction& Function)
{
	EntryOf(Function).bListed = false;
	++HoleCount;
	--ListedCount;
	TrimIfIdle();
}

void FTickList::TrimIfIdle()
{
	// Between runs, ticks switched on and off many times without a frame (spawning and destroying
	// in a loop) must not grow the list: merged once the holes or the tail outgrow the listed
	// entries, which keeps the cost per change constant on average.
	if (!bRunning && (HoleCount > ListedCount + 64 || Unsorted.size() > Sorted.size() / 2 + 64))
	{
		Merge();
	}
}

void FTickList::Merge()
{
	// Drop the holes, keeping the order.
	size_t Kept = 0;
	for (FEntry& Entry : Sorted)
	{
		if (Entry.bListed)
		{
			Sorted[Kept++] = Entry;
		}
		else if (Entry.Function)
		{
			Entry.Function->ListSlot = -1;
		}
	}
	Sorted.resize(Kept);
	std::erase_if(Unsorted, [](const FEntry& Entry) {
		if (!Entry.bListed && Entry.Function)
		{
			Entry.Function->ListSlot = -1;
		}
		return !Entry.bListed;
	});
	if (!Unsorted.empty())
	{
		std::sort(Unsorted.begin(), Unsorted.end(), [](const FEntry& A, const FEntry& B) { return A.Key < B.Key; });
		// Merged from the back into the grown array: no second buffer.
		size_t Left = Sorted.size();
		size_t Right = Unsorted.size();
		Sorted.resize(Left + Right);
		for (size_t Out = Sorted.size(); Right > 0;)
		{
			--Out;
			if (Left > 0 && Sorted[Left - 1].Key > Unsorted[Right - 1].Key)
			{
				Sorted[Out] = Sorted[--Left];
			}
			else
			{
				Sorted[Out] = Unsorted[--Right];
			}
		}
		Unsorted.clear();
	}
	for (size_t Index = 0; Index < Sorted.size(); ++Index)
	{
		Sorted[Index].Function->ListSlot = int32(Index);
		Sorted[Index].Function->bListSlotUnsorted = false;
	}
	HoleCount = 0;
}

FTickList::FEntry* FTickList::NextEntry(size_t& InOutSortedIndex)
{
	// Keys at or behind the last one ticked have had their turn: listed during the run, they wait
	// for the next, as they would have with a cursor over every actor.
	size_t& Index = InOutSortedIndex;
	while (Index < Sorted.size() && (!Sorted[Index].bListed || Sorted[Index].Key <= LastKey))
	{
		++Index;
	}
	FEntry* Best = Index < Sorted.size() ? &Sorted[Index] : nullptr;
	for (FEntry& Entry : Unsorted)
	{
		// Only ticks listed during this run are here; rarely any.
		if (Entry.bListed && Entry.Key > LastKey && (!Best || Entry.Key < Best->Key))
		{
			Best = &Entry;
		}
	}
	return Best;
}

void FTickList::Run(float DeltaSeconds, uint64 SpawnSequenceLimit)
{
	if (bRunning)
	{
		return; // a tick that runs its own world's frame
	}
	if (HoleCount > 0 || !Unsorted.empty())
	{
		Merge();
	}
	bRunning = true;
	LastKey = 0;
	size_t SortedIndex = 0;
	// An actor's delta is taken once per run, before the first of its ticks in the group, and its
	// components tick with it even when the actor's own tick changed its dilation.
	const AActor* DeltaActor = nullptr;
	float ActorDelta = 0.f;
	while (FEntry* Entry = NextEntry(SortedIndex))
	{
		LastKey = Entry->Key;
		// The entry may move once the tick runs (lists grow): read what it holds first.
		FTickFunction& Function = *Entry->Function;
		AActor* Actor = ActorOf(Function);
		if (Actor->SpawnSequence >= SpawnSequenceLimit || !Actor->IsActorInitialized())
		{
			continue;
		}
		if (Actor != DeltaActor)
		{
			DeltaActor = Actor;
			ActorDelta = DeltaSeconds * Actor->CustomTimeDilation;
		}
		if (UActorComponent* Component = ComponentOf(Function))
		{
			if (Component->IsRegistered())
			{
				Component->TickComponent(ActorDelta, LEVELTICK_All, &Function);
			}
		}
		else
		{
			Actor->Tick(ActorDelta);
		}
	}
	bRunning = false;
}
