#include "ObjectArray.h"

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
	if (PendingKillCount == 0)
	{
		return;
	}
	PendingKillCount = 0;
	// A destructor may mark further objects (components of an actor), so sweep until none is left.
	bool bFreedAny = true;
	while (bFreedAny)
	{
		bFreedAny = false;
		for (int32 Index = 0; Index < int32(Slots.size()); ++Index)
		{
			UObject* Object = Slots[Index].Object;
			if (Object && Object->IsPendingKill())
			{
				Slots[Index].Object = nullptr;
				Slots[Index].Serial = 0;
				FreeSlots.push_back(Index);
				--LiveCount;
				delete Object;
				bFreedAny = true;
			}
		}
	}
	PendingKillCount = 0;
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
