/*
 * Checks that queued commands run in order on the render thread, that a flush waits for them, and
 * that destroying the thread object still runs what is left in its queue.
 */
#include "RenderThread.h"

#include <gtest/gtest.h>

#include <vector>

TEST(RenderThread, RunsCommandsInOrderOnItsOwnThread)
{
	FRenderThread RenderThread;
	std::vector<int32> Order;       // touched by the render thread only until the flush
	std::vector<bool> OnRenderThread;
	for (int32 Index = 0; Index < 100; ++Index)
	{
		RenderThread.Enqueue([&, Index] {
			Order.push_back(Index);
			OnRenderThread.push_back(RenderThread.IsInRenderThread());
		});
	}
	// The vectors have no lock, so reading them below relies on the flush returning only after the
	// hundred commands have run.
	RenderThread.Flush();
	ASSERT_EQ(Order.size(), 100u);
	for (int32 Index = 0; Index < 100; ++Index)
	{
		EXPECT_EQ(Order[static_cast<std::size_t>(Index)], Index);
		EXPECT_TRUE(OnRenderThread[static_cast<std::size_t>(Index)]);
	}
	EXPECT_FALSE(RenderThread.IsInRenderThread());
}

TEST(RenderThread, ShutDownRunsWhatIsStillQueued)
{
	int32 Ran = 0;
	{
		// The inner scope ends the thread before Ran is read.
		FRenderThread RenderThread;
		for (int32 Index = 0; Index < 10; ++Index)
		{
			RenderThread.Enqueue([&Ran] { ++Ran; });
		}
	}
	EXPECT_EQ(Ran, 10);
}
