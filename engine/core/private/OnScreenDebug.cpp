/*
 * Keeps a list of timed debug messages, where a repeated key replaces the earlier message in
 * place, and counts their time down on each tick.
 */
#include "OnScreenDebug.h"

#include <algorithm>

FOnScreenDebug& FOnScreenDebug::Get()
{
	static FOnScreenDebug Instance;
	return Instance;
}

void FOnScreenDebug::AddOnScreenDebugMessage(
	int32 Key, float TimeToDisplay, FColor DisplayColor, const std::string& Text, bool bNewerOnTop, FVector TextScale)
{
#ifndef TRAJECTRA_SHIPPING
	FOnScreenMessage Message{uint64(int64(Key)), TimeToDisplay, DisplayColor, Text, TextScale.X, TextScale.Y};
	History.push_back(Message);
	if (OnMessageAdded)
	{
		OnMessageAdded(Message);
	}
	// Key -1 means no key: such messages replace nothing and pile up until they expire.
	if (Key != -1)
	{
		const auto Same = std::find_if(Messages.begin(), Messages.end(), [&](const FOnScreenMessage& M) { return M.Key == Message.Key; });
		if (Same != Messages.end())
		{
			*Same = std::move(Message);
			return;
		}
	}
	if (bNewerOnTop)
	{
		Messages.insert(Messages.begin(), std::move(Message));
	}
	else
	{
		Messages.push_back(std::move(Message));
	}
#else
	(void)Key, (void)TimeToDisplay, (void)DisplayColor, (void)Text, (void)bNewerOnTop, (void)TextScale;
#endif
}

void FOnScreenDebug::Tick(float DeltaSeconds)
{
	for (FOnScreenMessage& Message : Messages)
	{
		Message.TimeToDisplay -= DeltaSeconds;
	}
	// A message added with a time of 0 stays listed until the next Tick drops it here.
	std::erase_if(Messages, [](const FOnScreenMessage& M) { return M.TimeToDisplay <= 0.f; });
}
