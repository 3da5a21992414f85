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

private:
	struct FTimer
	{
		uint64 Handle;
		std::function<void()> Callback;
		float Rate;
		float Remaining;
		bool bLoop;
	};
	std::vector<FTimer> Timers;
	uint64 LastHandle = 0;
	const FTimer* Find(const FTimerHandle& Handle) const;
};
