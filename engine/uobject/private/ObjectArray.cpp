#include "ObjectArray.h"

#include <algorithm>
#include <iterator>

void FUObjectArray::Add(UObject* Object)
{
	int32 Index;
	if (!FreeSlots.empty())
	{
		Index = FreeSlots.back();
		FreeSlots.pop_back();
	}
	else
	{
		Index = int32(Slots.size());
		Slots.emplace_back();
	}
	Slots[Index].Object = Object;
	Slots[Index].Serial = NextSerial++;
	Object->InternalIndex = Index;
	++LiveCount;
}

void FUObjectArray::CollectGarbage()
{
	// Frees in slot order, in sweeps: a destructor may mark further objects (components of an
	// actor); those in slots ahead of the one being freed go in the same sweep, the others in the
	// next, as a walk over every slot would free them. Only marked slots are visited.
	while (!PendingKill.empty())
	{
		Sweep.swap(PendingKill);
		PendingKill.clear();
		std::sort(Sweep.begin(), Sweep.end());
		for (size_t Next = 0; Next < Sweep.size(); ++Next)
		{
			const int32 Index = Sweep[Next];
			UObject* Object = Slots[size_t(Index)].Object;
			if (!Object || !Object->IsPendingKill() || (Next > 0 && Sweep[Next - 1] == Index))
			{
				continue;
			}
			Slots[size_t(Index)].Object = nullptr;
			Slots[size_t(Index)].Serial = 0;
			FreeSlots.push_back(Index);
			--LiveCount;
			delete Object;
			// Marked by the destructor in a slot ahead: still this sweep, in slot order.
			const auto Ahead = std::partition(PendingKill.begin(), PendingKill.end(), [Index](int32 Marked) { return Marked <= Index; });
			if (Ahead != PendingKill.end())
			{
				std::vector<int32> Later(Ahead, PendingKill.end());
				PendingKill.erase(Ahead, PendingKill.end());
				std::sort(Later.begin(), Later.end());
				const auto Rest = Sweep.begin() + std::ptrdiff_t(Next) + 1;
				std::vector<int32> Merged;
				std::merge(Rest, Sweep.end(), Later.begin(), Later.end(), std::back_inserter(Merged));
				Sweep.erase(Rest, Sweep.end());
				Sweep.insert(Sweep.end(), Merged.begin(), Merged.end());
			}
		}
		Sweep.clear();
	}
}

FUObjectArray::~FUObjectArray()
{
	// Exit: free what is left, newest first, so objects go before the defaults they were made from.
	for (int32 Index = int32(Slots.size()) - 1; Index >= 0; --Index)
	{
		if (UObject* Object = Slots[Index].Object)
		{
			Slots[Index].Object = nullptr;
			delete Object;
		}
	}
}
