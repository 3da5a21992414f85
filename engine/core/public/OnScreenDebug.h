#pragma once

#include "Color.h"
#include "Vector.h"

#include <functional>
#include <string>
#include <vector>

/// One line of the on-screen debug output.
struct FOnScreenMessage
{
	uint64 Key = 0;            ///< -1 (as uint64) for messages that never replace another.
	float TimeToDisplay = 0.f; ///< Seconds the message stays on screen.
	FColor DisplayColor;
	std::string Text;
	float TextScaleX = 1.f;
	float TextScaleY = 1.f;
};

/// The on-screen debug output: messages shown for a while, newest on top by default. A message with
/// the key of one already shown replaces that one. A shipping build compiles it out (TRAJECTRA_SHIPPING).
class FOnScreenDebug
{
public:
	static FOnScreenDebug& Get();

	void AddOnScreenDebugMessage(int32 Key, float TimeToDisplay, FColor DisplayColor, const std::string& Text,
		bool bNewerOnTop = true, FVector TextScale = FVector(1.f, 1.f, 1.f));

	/// Ages the messages by DeltaSeconds and drops those whose time ran out.
	void Tick(float DeltaSeconds);
	void Clear() { Messages.clear(); }

	/// The messages as they stand on screen, top first.
	const std::vector<FOnScreenMessage>& GetMessages() const { return Messages; }
	/// Every message ever added, in the order added; kept for tests and the game's output.
	const std::vector<FOnScreenMessage>& GetHistory() const { return History; }
	void ClearHistory() { History.clear(); }

	/// Called with every message as it is added (the game prints them); empty for none.
	std::function<void(const FOnScreenMessage&)> OnMessageAdded;

private:
	std::vector<FOnScreenMessage> Messages;
	std::vector<FOnScreenMessage> History;
};
