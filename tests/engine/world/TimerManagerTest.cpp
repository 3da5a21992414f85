/*
 * Holds FTimerManager to the results of simple reference code. CountDownByStep subtracts one frame
 * at a time, and FTimerManager::CountDown must reach the same step count and the same float bits.
 * FListTimers walks all its timers every frame, and a manager driven by the same script must fire
 * the same timers in the same frames and order. The random generators have fixed seeds, so a
 * failure can be repeated.
 */
#include "TimerManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
/// Steps a count down one subtraction at a time, as a timer does frame by frame; stops after the
/// step that reaches 0 or below, or at MaxSteps. Returns the steps taken.
uint64 CountDownByStep(float& Remaining, float Delta, uint64 MaxSteps)
{
	uint64 Steps = 0;
	// With MaxSteps 0 nothing is subtracted and 0 is returned.
	while (Steps < MaxSteps)
	{
		// Every subtraction rounds, so the result can differ from Remaining minus Steps times
		// Delta. The loop keeps exactly that rounding.
		Remaining -= Delta;
		++Steps;
		if (Remaining <= 0.f)
		{
			break;
		}
	}
	return Steps;
}

struct FCountDownCase
{
	const char* Name;
	float Remaining;
	float Delta;
};

TEST(TimerManager, CountDownTakesTheStepsOfOneSubtractionAFrame)
{
	// 4 is the lowest float of its power of two, so the first step to 3.7 lands where floats lie
	// twice as close and rounding changes.
	std::vector<FCountDownCase> Cases = {
		{"FiveSecondsAt60Hz", 5.f, 1.f / 60.f},
		{"TenthAt60Hz", 0.1f, 1.f / 60.f},
		{"ExactHalves", 0.5f, 0.25f},
		{"ThreeSecondsAt30Hz", 3.f, 1.f / 30.f},
		{"DeltaLongerThanTheTimer", 0.01f, 0.1f},
		{"EqualToTheDelta", 0.1f, 0.1f},
		{"AtTheBottomOfItsOrder", 4.f, 0.3f},
		{"TwoPowerDelta", 10.f, 1.f / 64.f},
		{"LongAt1000Hz", 120.f, 0.001f},
	};
	std::mt19937 Random(7);
	std::uniform_real_distribution<float> Exponent(-3.f, 3.f);
	for (int32 Index = 0; Index < 400; ++Index)
	{
		const float Remaining = std::pow(10.f, Exponent(Random));
		// Delta runs from ten times Remaining down to a ten-thousandth of it, so counts go from a
		// single step to about ten thousand.
		const float Delta = Remaining / std::pow(10.f, std::uniform_real_distribution<float>(-1.f, 4.f)(Random));
		Cases.push_back({"Random", Remaining, Delta});
	}
	for (const FCountDownCase& Case : Cases)
	{
		SCOPED_TRACE(std::string(Case.Name) + " " + std::to_string(Case.Remaining) + " " + std::to_string(Case.Delta));
		float Expected = Case.Remaining;
		const uint64 ExpectedSteps = CountDownByStep(Expected, Case.Delta, ~uint64(0));
		float Actual = Case.Remaining;
		EXPECT_EQ(FTimerManager::CountDown(Actual, Case.Delta, ~uint64(0)), ExpectedSteps);
		// The leftover at or below 0 has to match to the bit, because a looping timer adds its
		// rate to it and would carry a difference on.
		EXPECT_EQ(std::bit_cast<uint32>(Actual), std::bit_cast<uint32>(Expected));
		// Stopped part way, it holds the count of that step.
		const uint64 Part = ExpectedSteps / 3;
		// A third of the way the count is still running. For counts of one or two steps Part is 0,
		// and the value must stay untouched.
		float PartExpected = Case.Remaining;
		CountDownByStep(PartExpected, Case.Delta, Part);
		float PartActual = Case.Remaining;
		EXPECT_EQ(FTimerManager::CountDown(PartActual, Case.Delta, Part), Part);
		EXPECT_EQ(std::bit_cast<uint32>(PartActual), std::bit_cast<uint32>(PartExpected));
	}
}

TEST(TimerManager, ACountThatCanNoLongerChangeNeverFires)
{
	// Floats near 1e8 are 8 apart, so subtracting 1/60 gives 1e8 again. The other pairs stand
	// still too, or hold a NaN or infinity that never compares as 0 or below.
	const float Cases[][2] = {{1e8f, 1.f / 60.f}, {1.f, 0.f}, {1.f, -1e-9f}, {INFINITY, 0.1f}, {NAN, 0.1f}, {1.f, NAN}};
	for (const auto& Case : Cases)
	{
		float Remaining = Case[0];
		// The full limit of 2^64 - 1 steps has to be reported without walking them.
		EXPECT_EQ(FTimerManager::CountDown(Remaining, Case[1], ~uint64(0)), ~uint64(0));
		// Written as a negated comparison so that NaN passes; Remaining > 0 would be false for it.
		EXPECT_FALSE(Remaining <= 0.f);
	}
}

/// Timers as a list that every frame walks: each counts down by the frame's delta, and the due ones
/// fire in list order, each looked up again first.
class FListTimers
{
public:
	uint64 Set(std::function<void()> Callback, float Rate, bool bLoop)
	{
		// New timers go to the end, so list order is the order of setting. Handles start at 1,
		// which leaves 0 to match no timer.
		Timers.push_back({++LastHandle, std::move(Callback), Rate, Rate, bLoop});
		return LastHandle;
	}
	void Clear(uint64 Handle)
	{
		std::erase_if(Timers, [&](const FTimer& Timer) { return Timer.Handle == Handle; });
	}
	float Remaining(uint64 Handle) const
	{
		for (const FTimer& Timer : Timers)
		{
			if (Timer.Handle == Handle)
			{
				return Timer.Remaining;
			}
		}
		return -1.f;
	}
	void Tick(float Delta)
	{
		// Counting down comes first and firing second, so a timer set by a callback loses nothing
		// in this frame. Handles are kept instead of references because callbacks may add and
		// erase timers.
		std::vector<uint64> Due;
		for (FTimer& Timer : Timers)
		{
			Timer.Remaining -= Delta;
			if (Timer.Remaining <= 0.f)
			{
				Due.push_back(Timer.Handle);
			}
		}
		for (const uint64 Handle : Due)
		{
			const auto It = std::find_if(Timers.begin(), Timers.end(), [&](const FTimer& Timer) { return Timer.Handle == Handle; });
			if (It == Timers.end())
			{
				// An earlier callback of this frame cleared it, so it no longer fires.
				continue;
			}
			// Copied, because the erase below or a change to the list during the call would
			// destroy the function while it runs.
			std::function<void()> Callback = It->Callback;
			if (It->bLoop)
			{
				// Added to the leftover and not reset, so an overshoot counts: -0.02 with a rate
				// of 0.1 leaves 0.08. A timer fires at most once a frame, even if it is still due
				// afterwards.
				It->Remaining += It->Rate;
			}
			else
			{
				Timers.erase(It);
			}
			Callback();
		}
	}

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
};

TEST(TimerManager, FiresInTheFramesAndOrderOfAListWalkedEveryFrame)
{
	// The same script runs on both: timers set, cleared and set again from callbacks, mostly
	// steady frames with now and then another delta. Both must log the same firings.
	constexpr int32 Count = 64;
	FTimerManager Manager;
	FListTimers List;
	FTimerHandle Handles[Count];
	uint64 ListHandles[Count] = {};
	std::vector<std::string> ManagerLog;
	std::vector<std::string> ListLog;
	std::mt19937 Random(11);
	const auto RandomRate = [&] { return std::uniform_real_distribution<float>(0.005f, 2.f)(Random); };
	struct FAction
	{
		int32 Clears = -1;
		int32 Sets = -1;
		float Rate = 0.f;
	};
	// The actions are drawn before the run. Callbacks take no random numbers, or the two sides
	// would get different ones.
	std::vector<FAction> Actions(Count);
	for (FAction& Action : Actions)
	{
		if (Random() % 4 == 0)
		{
			Action.Clears = int32(Random() % Count);
		}
		if (Random() % 4 == 0)
		{
			Action.Sets = int32(Random() % Count);
			Action.Rate = RandomRate();
		}
	}
	std::function<void(int32, bool)> OnFire;
	OnFire = [&](int32 Index, bool bManager) {
		(bManager ? ManagerLog : ListLog).push_back(std::to_string(Index));
		const FAction& Action = Actions[size_t(Index)];
		if (Action.Clears >= 0)
		{
			if (bManager)
			{
				Manager.ClearTimer(Handles[Action.Clears]);
			}
			else
			{
				List.Clear(ListHandles[Action.Clears]);
			}
		}
		if (Action.Sets >= 0)
		{
			if (bManager)
			{
				Manager.SetTimer(Handles[Action.Sets], [&, Target = Action.Sets] { OnFire(Target, true); }, Action.Rate, Action.Sets % 5 == 0);
			}
			else
			{
				// Setting a handle in use must replace its timer, which the list does by clearing
				// it and adding a new one at the end.
				List.Clear(ListHandles[Action.Sets]);
				ListHandles[Action.Sets] = List.Set([&, Target = Action.Sets] { OnFire(Target, false); }, Action.Rate, Action.Sets % 5 == 0);
			}
		}
	};
	for (int32 Index = 0; Index < Count; ++Index)
	{
		const float Rate = RandomRate();
		Manager.SetTimer(Handles[Index], [&, Index] { OnFire(Index, true); }, Rate, Index % 5 == 0);
		ListHandles[Index] = List.Set([&, Index] { OnFire(Index, false); }, Rate, Index % 5 == 0);
	}
	for (int32 Frame = 0; Frame < 3000; ++Frame)
	{
		const float Delta = Frame % 500 < 480 ? 1.f / 60.f : std::uniform_real_distribution<float>(0.001f, 0.05f)(Random);
		Manager.Tick(Delta);
		List.Tick(Delta);
		// Marks the end of a frame in both logs, so a timer that fires one frame late shows even
		// if the order is right.
		ManagerLog.push_back("|");
		ListLog.push_back("|");
		if (Frame % 97 == 0)
		{
			for (int32 Index = 0; Index < Count; ++Index)
			{
				EXPECT_EQ(std::bit_cast<uint32>(Manager.GetTimerRemaining(Handles[Index])), std::bit_cast<uint32>(List.Remaining(ListHandles[Index])));
			}
		}
	}
	EXPECT_EQ(ManagerLog, ListLog);
	// Guards against a script that dies out early, for which equal logs would prove little.
	EXPECT_GT(std::count_if(ManagerLog.begin(), ManagerLog.end(), [](const std::string& Entry) { return Entry != "|"; }), 1000);
}
}
