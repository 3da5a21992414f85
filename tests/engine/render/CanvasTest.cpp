/*
 * Draws text, rectangles and lines onto small black images and reads pixels back, so each expected
 * colour or count follows from the shape's geometry.
 */
#include "Canvas.h"

#include "ImageTestUtils.h"

#include <gtest/gtest.h>

namespace
{
constexpr FColor Black(0, 0, 0, 255);
}

TEST(Canvas, TextDrawsTheGlyphsPixelsAtItsScale)
{
	FImage Image(40, 20, Black);
	FCanvas Canvas(Image);
	// 'I' is a bar of three across the top and bottom rows and one down the middle: 3 + 3 + 5 pixels.
	Canvas.DrawText(2, 3, "I", FColor::White);
	EXPECT_EQ(CountPixels(Image, FColor::White), 11);
	EXPECT_EQ(Image.At(3, 3), FColor::White);
	EXPECT_EQ(Image.At(4, 6), FColor::White);
	EXPECT_EQ(Image.At(3, 6), Black);

	FImage Large(40, 20, Black);
	FCanvas LargeCanvas(Large);
	LargeCanvas.DrawText(0, 0, "I", FColor::White, 2);
	// At scale 2 each glyph pixel becomes a 2 by 2 block: 11 * 4 = 44.
	EXPECT_EQ(CountPixels(Large, FColor::White), 44);
	// A space draws nothing; characters outside ASCII draw as '?'.
	FImage Odd(40, 20, Black);
	FImage Question(40, 20, Black);
	FCanvas(Odd).DrawText(0, 0, " \xC3", FColor::White);
	FCanvas(Question).DrawText(0, 0, " ?", FColor::White);
	EXPECT_EQ(Odd.Pixels, Question.Pixels);
}

TEST(Canvas, TextWidthCountsAdvancesWithoutTheTrailingSpace)
{
	EXPECT_EQ(FCanvas::GetTextWidth("", 1), 0);
	EXPECT_EQ(FCanvas::GetTextWidth("A", 1), 5);
	// Five characters advance 6 columns each and the last drops its one-column gap: 29, doubled to
	// 58.
	EXPECT_EQ(FCanvas::GetTextWidth("100 m", 2), 2 * (5 * 6 - 1));
}

TEST(Canvas, ShapesAreClippedToTheImage)
{
	FImage Image(10, 10, Black);
	FCanvas Canvas(Image);
	Canvas.FillRect(-5, -5, 8, 8, FColor::Red);
	// The rectangle spans -5 to 2 on both axes, which leaves 3 by 3 pixels inside.
	EXPECT_EQ(CountPixels(Image, FColor::Red), 9);
	Canvas.DrawText(-200, 5, "clipped", FColor::White, 3);
	EXPECT_EQ(CountPixels(Image, FColor::White), 0);
	Canvas.DrawLine(-1e9f, 5.5f, 1e9f, 5.5f, FColor::Green);
	EXPECT_EQ(Image.At(0, 5), FColor::Green);
	EXPECT_EQ(Image.At(9, 5), FColor::Green);
	Canvas.BlendRect(0, 9, 10, 1, FColor(200, 100, 0, 255), 0.5f);
	// Half of the source over black halves each channel, while alpha stays 255.
	EXPECT_EQ(Image.At(0, 9), FColor(100, 50, 0, 255));
}
