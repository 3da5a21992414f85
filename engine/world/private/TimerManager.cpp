#include "TimerManager.h"

#include <algorithm>

const FTimerManager::FTimer* FTimerManager::Find(const FTimerHandle& Handle) const
{
	const auto It = std::find_if(Timers.begin(), Timers.end(), [&](const FTimer& T) { return T.Handle == Handle.Handle; });
	return Handle.IsValid() && It != Timers.end() ? &*It : nullptr;
}

void FTimerManager::SetTimer(FTimerHandle& InOutHandle, std::function<void()> Callback, float Rate, bool bLoop)
{
	ClearTimer(InOutHandle);
	if (Rate <= 0.f)
	{
		return;
	}
	InOutHandle.Handle = ++LastHandle;
	Timers.push_back({InOutHandle.Handle, std::move(Callback), Rate, Rate, bLoop});
}

void FTimerManager::ClearTimer(FTimerHandle& InOutHandle)
{
	if (InOutHandle.IsValid())
	{
		std::erase_if(Timers, [&](const FTimer& T) { return T.Handle == InOutHandle.Handle; });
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
	return Timer ? Timer->Remaining : -1.f;
}

void FTimerManager::Tick(float DeltaSeconds)
{
	// Callbacks may set and clear timers: fire from a list of due handles, each looked up again.
	std::vector<uint64> Due;
	for (FTimer& Timer : Timers)
	{
		Timer.Remaining -= DeltaSeconds;
		if (Timer.Remaining <= 0.f)
		{
			Due.push_back(Timer.Handle);
		}
	}
	for (const uint64 Handle : Due)
	{
		const auto It = std::find_if(Timers.begin(), Timers.end(), [&](const FTimer& T) { return T.Handle == Handle; });
		if (It == Timers.end())
		{
			continue;
		}
		std::function<void()> Callback = It->Callback;
		if (It->bLoop)
		{
			It->Remaining += It->Rate;
		}
		else
		{
			Timers.erase(It);
		}
		Callback();
	}
}
