#pragma once

#include "CoreMinimal.h"

#include <functional>
#include <vector>

/// Names one timer; zero when unset.
struct FTimerHandle
{
	uint64 Handle = 0;
	bool IsValid() const { return Handle != 0; }
	void Invalidate() { Handle = 0; }
	bool operator==(const FTimerHandle&) const = default;
};

/// A world's timers, advanced once per frame by the world's delta time.
///
/// Each timer counts its seconds down in single precision, one subtraction of the frame's delta a
/// frame, and fires in the frame that takes it to 0 or below; timers due in the same frame fire in
/// the order they were set. The count-down is not done timer by timer: while frames keep one delta,
/// the frame in which a timer fires follows from its remaining time alone, so the timers wait in a
/// heap by that frame and a frame costs only the timers it fires. A frame of another delta turns
/// every timer's count into its remaining time once.
class FTimerManager
{
public:
	/// Arms a timer that calls Callback after Rate seconds (again every Rate seconds when bLoop).
	/// A rate of 0 or less clears the handle's timer instead.
	void SetTimer(FTimerHandle& InOutHandle, std::function<void()> Callback, float Rate, bool bLoop = false);
	void ClearTimer(FTimerHandle& InOutHandle);
	bool IsTimerActive(const FTimerHandle& Handle) const;
	/// Seconds until the timer fires; -1 when it is not active.
	float GetTimerRemaining(const FTimerHandle& Handle) const;
	void Tick(float DeltaSeconds);
	/// Timers armed (for tests and benchmarks).
	int32 GetNumTimers() const { return int32(Timers.size() - FreeSlots.size()); }

	/// The count-down of one timer: Remaining = Remaining − DeltaSeconds in single precision, at
	/// most MaxSteps times, stopping after the step that takes it to 0 or below. Returns the steps
	/// taken; a count that can no longer change (the delta below half a unit of the remaining
	/// time's last place) takes MaxSteps at once. Whole runs of steps are taken at a time, so the
	/// cost grows with the binary orders of magnitude crossed, not with the steps.
	static uint64 CountDown(float& Remaining, float DeltaSeconds, uint64 MaxSteps);

private:
	struct FTimer
	{
		uint64 Handle = 0; ///< 0 for a free slot.
		std::function<void()> Callback;
		float Rate = 0.f;
		bool bLoop = false;
		/// Remaining seconds once the manager had ticked BaseTick times.
		float BaseRemaining = 0.f;
		uint64 BaseTick = 0;
		/// Tick count at which it fires while frames keep StepDelta; never when ~0.
		uint64 FireTick = 0;
		int32 HeapIndex = -1; ///< Place in Heap, -1 while it is due or free.
	};

	FTimer* Find(const FTimerHandle& Handle);
	const FTimer* Find(const FTimerHandle& Handle) const;
	float RemainingOf(const FTimer& Timer) const;
	/// Sets FireTick from BaseRemaining and BaseTick under StepDelta.
	void Schedule(FTimer& Timer) const;
	/// The timers' remaining times at this tick become their bases; then rescheduled under NewDelta.
	void Rebase(float NewDelta);
	void Free(int32 Slot);

	bool HeapLess(int32 A, int32 B) const;
	void HeapPush(int32 Slot);
	void HeapRemove(int32 Slot);
	void HeapSiftUp(size_t Index);
	void HeapSiftDown(size_t Index);
	void HeapPlace(size_t Index, int32 Slot);

	std::vector<FTimer> Timers;
	std::vector<int32> FreeSlots;
	/// Armed timers by (FireTick, Handle): the handle grows with every set, so timers due in the
	/// same frame come out in the order they were set.
	std::vector<int32> Heap;
	std::vector<int32> Due;
	uint64 LastSequence = 0;
	uint64 TickCount = 0;
	/// The delta the schedules assume: the last frame's.
	float StepDelta = 0.f;
	bool bStepDeltaKnown = false;
	/// The last count-down that Schedule made: from which remaining time, under which delta, and
	/// the steps it took to fire (~0 for never).
	mutable uint32 LastCountRemainingBits = 0;
	mutable uint32 LastCountDeltaBits = 0;
	mutable uint64 LastCountSteps = 0;
	mutable bool bLastCountKnown = false;
};
