#include "TimerManager.h"

#include <bit>
#include <cmath>
#include <limits>

namespace
{
constexpr uint64 Never = ~uint64(0);
/// Handles carry the slot in their low bits and a sequence number, counting every set, above.
constexpr int32 SlotBits = 24;
constexpr uint64 SlotMask = (uint64(1) << SlotBits) - 1;
}

uint64 FTimerManager::CountDown(float& Remaining, float DeltaSeconds, uint64 MaxSteps)
{
	uint64 Steps = 0;
	while (Steps < MaxSteps)
	{
		// Runs of steps inside one binary order of magnitude of a positive count: there the result
		// is rounded to a multiple of that order's unit u, so every step subtracts the same whole
		// number of units, the delta in units rounded to nearest. A delta of exactly half a unit
		// more rounds to even and alternates; those steps are taken one at a time.
		if (Remaining >= std::numeric_limits<float>::min() && std::isfinite(Remaining) && std::isfinite(DeltaSeconds) && DeltaSeconds != 0.f)
		{
			// Remaining = Units × 2^(Exponent − 150), Units in [2^23, 2^24): its bits tell both.
			const uint32 Bits = std::bit_cast<uint32>(Remaining);
			const int32 Exponent = int32(Bits >> 23);
			const int64 Units = int64((Bits & 0x7FFFFFu) | 0x800000u);
			const double Unit = std::bit_cast<double>(uint64(1023 + Exponent - 150) << 52);
			const double DeltaUnits = double(DeltaSeconds) * std::bit_cast<double>(uint64(1023 + 150 - Exponent) << 52);
			if (std::abs(DeltaUnits) < double(int64(1) << 24) && DeltaUnits - std::floor(DeltaUnits) != 0.5)
			{
				// One unit of margin at either end: the exact difference, not yet rounded, must stay
				// inside the order of magnitude for the step to be a whole number of its units.
				constexpr int64 Low = (int64(1) << 23) + 1;
				constexpr int64 High = (int64(1) << 24) - 2;
				const int64 Step = int64(std::nearbyint(DeltaUnits));
				if (Step == 0 && (DeltaSeconds < 0.f || Units >= Low))
				{
					return MaxSteps; // below half a unit: the count stays where it is for ever
				}
				const int64 Run = Step > 0 ? (Units - Low) / Step : Step < 0 ? (High - Units) / -Step : 0;
				if (Run > 0)
				{
					const uint64 Taken = std::min<uint64>(uint64(Run), MaxSteps - Steps);
					Remaining = float(double(Units - int64(Taken) * Step) * Unit);
					Steps += Taken;
					continue;
				}
			}
		}
		const float Before = Remaining;
		Remaining = Remaining - DeltaSeconds;
		++Steps;
		if (Remaining <= 0.f)
		{
			break;
		}
		if (std::bit_cast<uint32>(Remaining) == std::bit_cast<uint32>(Before) || std::isnan(Remaining))
		{
			return MaxSteps; // no change (an infinite count), none ever
		}
	}
	return Steps;
}

FTimerManager::FTimer* FTimerManager::Find(const FTimerHandle& Handle)
{
	const uint64 Slot = Handle.Handle & SlotMask;
	return Handle.IsValid() && Slot < Timers.size() && Timers[Slot].Handle == Handle.Handle ? &Timers[Slot] : nullptr;
}

const FTimerManager::FTimer* FTimerManager::Find(const FTimerHandle& Handle) const
{
	return const_cast<FTimerManager*>(this)->Find(Handle);
}

float FTimerManager::RemainingOf(const FTimer& Timer) const
{
	float Remaining = Timer.BaseRemaining;
	if (TickCount > Timer.BaseTick)
	{
		CountDown(Remaining, StepDelta, TickCount - Timer.BaseTick);
	}
	return Remaining;
}

void FTimerManager::Schedule(FTimer& Timer) const
{
	if (!bStepDeltaKnown)
	{
		Timer.FireTick = Never; // scheduled by the first tick, once its delta is known
		return;
	}
	// Timers of one rate (life spans of one class) count down alike: the last count is kept.
	const uint32 RemainingBits = std::bit_cast<uint32>(Timer.BaseRemaining);
	if (!bLastCountKnown || RemainingBits != LastCountRemainingBits || std::bit_cast<uint32>(StepDelta) != LastCountDeltaBits)
	{
		float Remaining = Timer.BaseRemaining;
		const uint64 Steps = CountDown(Remaining, StepDelta, Never);
		LastCountSteps = Remaining <= 0.f && Steps != Never ? Steps : Never;
		LastCountRemainingBits = RemainingBits;
		LastCountDeltaBits = std::bit_cast<uint32>(StepDelta);
		bLastCountKnown = true;
	}
	Timer.FireTick = LastCountSteps != Never ? Timer.BaseTick + LastCountSteps : Never;
}

void FTimerManager::SetTimer(FTimerHandle& InOutHandle, std::function<void()> Callback, float Rate, bool bLoop)
{
	ClearTimer(InOutHandle);
	if (Rate <= 0.f)
	{
		return;
	}
	int32 Slot;
	if (!FreeSlots.empty())
	{
		Slot = FreeSlots.back();
		FreeSlots.pop_back();
	}
	else
	{
		Slot = int32(Timers.size());
		check(uint64(Slot) <= SlotMask);
		Timers.emplace_back();
	}
	FTimer& Timer = Timers[size_t(Slot)];
	Timer.Handle = (++LastSequence << SlotBits) | uint64(Slot);
	Timer.Callback = std::move(Callback);
	Timer.Rate = Rate;
	Timer.bLoop = bLoop;
	// Counted down from the next tick on, also when set by a timer firing in this one.
	Timer.BaseRemaining = Rate;
	Timer.BaseTick = TickCount;
	Schedule(Timer);
	HeapPush(Slot);
	InOutHandle.Handle = Timer.Handle;
}

void FTimerManager::Free(int32 Slot)
{
	FTimer& Timer = Timers[size_t(Slot)];
	if (Timer.HeapIndex >= 0)
	{
		HeapRemove(Slot);
	}
	Timer.Handle = 0;
	Timer.Callback = nullptr;
	FreeSlots.push_back(Slot);
}

void FTimerManager::ClearTimer(FTimerHandle& InOutHandle)
{
	if (const FTimer* Timer = Find(InOutHandle))
	{
		Free(int32(Timer - Timers.data()));
	}
	InOutHandle.Invalidate();
}

bool FTimerManager::IsTimerActive(const FTimerHandle& Handle) const
{
	return Find(Handle) != nullptr;
}

float FTimerManager::GetTimerRemaining(const FTimerHandle& Handle) const
{
	const FTimer* Timer = Find(Handle);
	return Timer ? RemainingOf(*Timer) : -1.f;
}

void FTimerManager::Rebase(float NewDelta)
{
	for (FTimer& Timer : Timers)
	{
		if (Timer.Handle != 0)
		{
			Timer.BaseRemaining = RemainingOf(Timer);
			Timer.BaseTick = TickCount;
		}
	}
	StepDelta = NewDelta;
	bStepDeltaKnown = true;
	Heap.clear();
	for (int32 Slot = 0; Slot < int32(Timers.size()); ++Slot)
	{
		FTimer& Timer = Timers[size_t(Slot)];
		if (Timer.Handle != 0)
		{
			Timer.HeapIndex = -1;
			Schedule(Timer);
			HeapPush(Slot);
		}
	}
}

void FTimerManager::Tick(float DeltaSeconds)
{
	if (!bStepDeltaKnown || std::bit_cast<uint32>(DeltaSeconds) != std::bit_cast<uint32>(StepDelta))
	{
		Rebase(DeltaSeconds);
	}
	++TickCount;

	// Every timer due this tick is taken out first, in the order they were set; callbacks may
	// then set and clear timers, so each is looked up again before it fires. Timers set by them
	// count down from the next tick.
	Due.clear();
	while (!Heap.empty() && Timers[size_t(Heap.front())].FireTick <= TickCount)
	{
		const int32 Slot = Heap.front();
		HeapRemove(Slot);
		Due.push_back(Slot);
	}
	for (size_t Index = 0; Index < Due.size(); ++Index)
	{
		const int32 Slot = Due[Index];
		FTimer& Timer = Timers[size_t(Slot)];
		if (Timer.Handle == 0 || Timer.HeapIndex >= 0)
		{
			continue; // cleared (and maybe set again) by a callback before it
		}
		if (Timer.bLoop)
		{
			// The overshoot carries into the next period.
			Timer.BaseRemaining = RemainingOf(Timer) + Timer.Rate;
			Timer.BaseTick = TickCount;
			Schedule(Timer);
			HeapPush(Slot);
			std::function<void()> Callback = Timer.Callback;
			Callback();
		}
		else
		{
			std::function<void()> Callback = std::move(Timer.Callback);
			Free(Slot);
			Callback();
		}
	}
}

bool FTimerManager::HeapLess(int32 A, int32 B) const
{
	const FTimer& TimerA = Timers[size_t(A)];
	const FTimer& TimerB = Timers[size_t(B)];
	return TimerA.FireTick != TimerB.FireTick ? TimerA.FireTick < TimerB.FireTick : TimerA.Handle < TimerB.Handle;
}

void FTimerManager::HeapPlace(size_t Index, int32 Slot)
{
	Heap[Index] = Slot;
	Timers[size_t(Slot)].HeapIndex = int32(Index);
}

void FTimerManager::HeapSiftUp(size_t Index)
{
	const int32 Slot = Heap[Index];
	while (Index > 0)
	{
		const size_t Parent = (Index - 1) / 2;
		if (!HeapLess(Slot, Heap[Parent]))
		{
			break;
		}
		HeapPlace(Index, Heap[Parent]);
		Index = Parent;
	}
	HeapPlace(Index, Slot);
}

void FTimerManager::HeapSiftDown(size_t Index)
{
	const int32 Slot = Heap[Index];
	for (;;)
	{
		const size_t Left = 2 * Index + 1;
		if (Left >= Heap.size())
		{
			break;
		}
		const size_t Right = Left + 1;
		const size_t Child = Right < Heap.size() && HeapLess(Heap[Right], Heap[Left]) ? Right : Left;
		if (!HeapLess(Heap[Child], Slot))
		{
			break;
		}
		HeapPlace(Index, Heap[Child]);
		Index = Child;
	}
	HeapPlace(Index, Slot);
}

void FTimerManager::HeapPush(int32 Slot)
{
	Heap.push_back(Slot);
	HeapSiftUp(Heap.size() - 1);
}

void FTimerManager::HeapRemove(int32 Slot)
{
	const size_t Index = size_t(Timers[size_t(Slot)].HeapIndex);
	Timers[size_t(Slot)].HeapIndex = -1;
	const int32 Last = Heap.back();
	Heap.pop_back();
	if (Index < Heap.size())
	{
		HeapPlace(Index, Last);
		HeapSiftUp(Index);
		HeapSiftDown(size_t(Timers[size_t(Last)].HeapIndex));
	}
}
