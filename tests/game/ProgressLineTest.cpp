/*
 * Feeds a progress line rising wall times and compares the text it returns.
 */
#include "ProgressLine.h"

#include <gtest/gtest.h>

#include <string>

TEST(ProgressLine, ShowsOnlyInLongRunsAndAtMostTwiceASecond)
{
	FProgressLine Progress(60.0);
	struct FStep
	{
		double Wall;
		double Played;
		const char* Expected; ///< Empty: nothing written.
	};
	// At 3.2 s only 0.2 s have passed since the last line, so nothing is written. The percentage
	// is played time over the total: 21 / 60 = 35%.
	const FStep Steps[] = {
		{0.5, 5.0, ""},
		{2.9, 20.0, ""},
		{3.0, 21.0, "\r\x1b[Kvelmorant: 21.0 of 60.0 s played (35%)"},
		{3.2, 22.0, ""},
		{3.5, 24.0, "\r\x1b[Kvelmorant: 24.0 of 60.0 s played (40%)"},
	};
	for (const FStep& Step : Steps)
	{
		SCOPED_TRACE(Step.Wall);
		EXPECT_EQ(Progress.Update(Step.Wall, Step.Played), Step.Expected);
	}
	EXPECT_EQ(Progress.Finish(), "\r\x1b[K");
	// A short run leaves the terminal as it was.
	EXPECT_EQ(FProgressLine(60.0).Finish(), "");
}
