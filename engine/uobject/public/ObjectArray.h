#pragma once

#include "Object.h"

#include <memory>
#include <vector>

/// The object table: every live object has a slot (index + serial number). Destroyed objects keep
/// their slot until the next collection frees them; a freed slot gets a new serial when reused.
class FUObjectArray
{
public:
	static FUObjectArray& Get()
	{
		static FUObjectArray Instance;
		return Instance;
	}

	/// Takes ownership of a new object and gives it a slot.
	void Add(UObject* Object);
	/// The object in a slot if its serial matches and it is not pending destruction.
	UObject* Resolve(int32 Index, int32 Serial) const
	{
		if (Index < 0 || Index >= int32(Slots.size()))
		{
			return nullptr;
		}
		const FSlot& Slot = Slots[Index];
		return Slot.Serial == Serial && Slot.Object && !Slot.Object->IsPendingKill() ? Slot.Object : nullptr;
	}
	int32 GetSerial(int32 Index) const { return Slots[Index].Serial; }

	/// Frees every object marked destroyed. Call only at a safe point (no frame in progress uses them).
	void CollectGarbage();
	/// Number of objects in the table, destroyed ones not yet freed included.
	int32 Num() const { return LiveCount; }
	template <typename Fn>
	void ForEachObject(Fn&& Visit) const
	{
		for (const FSlot& Slot : Slots)
		{
			if (Slot.Object && !Slot.Object->IsPendingKill())
			{
				Visit(Slot.Object);
			}
		}
	}

	/// Notes an object marked destroyed since the last collection: a collection visits only those.
	void NotePendingKill(const UObject* Object)
	{
		if (Object->GetUniqueID() >= 0)
		{
			PendingKill.push_back(Object->GetUniqueID());
		}
	}

	~FUObjectArray();

private:
	struct FSlot
	{
		UObject* Object = nullptr;
		int32 Serial = 0;
	};
	std::vector<FSlot> Slots;
	std::vector<int32> FreeSlots;
	/// Slots of the objects marked destroyed since the last collection, in the order of marking.
	std::vector<int32> PendingKill;
	std::vector<int32> Sweep;
	int32 LiveCount = 0;
	int32 NextSerial = 1;
};
