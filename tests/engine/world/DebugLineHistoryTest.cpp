/*
 * Checks the world's history of debug drawing, which keeps lines and points after the live list
 * has dropped them. It records only while bEnabled is set, stops storing at MaxLines but goes on
 * counting, and moves with the world origin. The tests draw through the usual functions and read
 * the history's fields directly.
 */
#include "DrawDebugHelpers.h"
#include "TestWorld.h"

#include <gtest/gtest.h>

TEST(DebugLineHistory, KeepsEveryLineAndPointPastItsLifetimeOnlyWhileEnabled)
{
	FTestWorld World;
	DrawDebugLine(&World.Get(), FVector::ZeroVector, {1.f, 0.f, 0.f}, FColor::Red, false, 0.1f);
	World->DebugLineHistory.bEnabled = true;
	DrawDebugLine(&World.Get(), FVector::ZeroVector, {2.f, 0.f, 0.f}, FColor::Green, false, 0.1f, 0, 3.f);
	DrawDebugPoint(&World.Get(), {5.f, 0.f, 0.f}, 8.f, FColor::White, false, 0.1f);
	World.Tick(0.5f, 3);
	// Three ticks of 0.5 s outlast the 0.1 s lifetimes.
	EXPECT_TRUE(World->DebugLines.empty());
	const std::vector<FDebugLine>& Kept = World->DebugLineHistory.Lines;
	// The red line came before recording was switched on, so the green one is first.
	ASSERT_EQ(Kept.size(), 2u);
	EXPECT_EQ(Kept[0].End, FVector(2.f, 0.f, 0.f));
	EXPECT_EQ(Kept[0].Color, FColor::Green);
	EXPECT_FLOAT_EQ(Kept[0].Thickness, 3.f);
	EXPECT_FALSE(Kept[0].bPoint);
	EXPECT_TRUE(Kept[1].bPoint);
	EXPECT_FLOAT_EQ(Kept[1].Thickness, 8.f);
	EXPECT_EQ(World->DebugLineHistory.NumDropped, 0);
}

TEST(DebugLineHistory, FullHistoryCountsWhatItDrops)
{
	FTestWorld World;
	World->DebugLineHistory.bEnabled = true;
	World->DebugLineHistory.MaxLines = 2;
	for (int32 Index = 0; Index < 5; ++Index)
	{
		DrawDebugLine(&World.Get(), FVector::ZeroVector, {float(Index), 0.f, 0.f}, FColor::Red);
	}
	ASSERT_EQ(World->DebugLineHistory.Lines.size(), 2u);
	// A full history keeps its oldest entries: 0 and 1 stay, 2, 3 and 4 are counted as dropped.
	EXPECT_EQ(World->DebugLineHistory.Lines[1].End.X, 1.f);
	EXPECT_EQ(World->DebugLineHistory.NumDropped, 3);
}

TEST(DebugLineHistory, FollowsAWorldOriginShift)
{
	FTestWorld World;
	World->DebugLineHistory.bEnabled = true;
	DrawDebugLine(&World.Get(), {100.f, 0.f, 0.f}, {200.f, 0.f, 0.f}, FColor::Red);
	World->SetNewWorldOrigin(FIntVector(100, 0, 0));
	ASSERT_EQ(World->DebugLineHistory.Lines.size(), 1u);
	EXPECT_EQ(World->DebugLineHistory.Lines[0].Start, FVector::ZeroVector);
	EXPECT_EQ(World->DebugLineHistory.Lines[0].End, FVector(100.f, 0.f, 0.f));
}
