#include "LineRasterizer.h"

#include "ImageTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(LineRasterizer, TopViewProjection)
{
	struct FCase { const char* Name; FVector World; float ExpectedX; float ExpectedY; };
	const FCase Cases[] = {
		{"Centre", {0.f, 0.f, 0.f}, 64.f, 32.f},
		{"PlusXIsUp", {10.f, 0.f, 0.f}, 64.f, 12.f},
		{"PlusYIsRight", {0.f, 10.f, 0.f}, 84.f, 32.f},
		{"HeightDoesNotMove", {0.f, 0.f, 500.f}, 64.f, 32.f},
	};
	// 128 pixels across 64 cm: two pixels per centimetre.
	const FSceneView View = MakeTopView(FVector::ZeroVector, 64.f, 128, 64, false);
	EXPECT_FLOAT_EQ(GetPixelsPerUnit(View), 2.f);
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FVector Pixel = ProjectToPixel(View, Case.World);
		EXPECT_NEAR(Pixel.X, Case.ExpectedX, 1e-4f);
		EXPECT_NEAR(Pixel.Y, Case.ExpectedY, 1e-4f);
	}
}

TEST(LineRasterizer, LinesCoverTheirThickness)
{
	// One pixel per cm. The line runs along world Y from -10 to 10 (pixel columns 22 to 42) at world
	// X = -0.5, which is the centre of row 32.
	FSceneView View = MakeTopView(FVector::ZeroVector, 64.f, 64, 64, false);
	struct FCase { const char* Name; float Thickness; int32 ExpectedRows; };
	const FCase Cases[] = {
		{"HairlineIsOnePixel", 0.f, 1},
		{"OneCmIsOnePixel", 1.f, 1},
		{"FiveCmIsFivePixels", 5.f, 5},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FBatchedLine Line{{-0.5f, -10.f, 0.f}, {-0.5f, 10.f, 0.f}, FLinearColor::Red, Case.Thickness};
		const FImage Image = RasterizeLines(View, {Line});
		// The column through the middle of the line holds the line's rows, centred on row 32.
		int32 Rows = 0;
		for (int32 Y = 0; Y < Image.Height; ++Y)
		{
			if (Image.At(32, Y) == FColor::Red)
			{
				++Rows;
				EXPECT_LE(std::abs(Y - 32), Case.ExpectedRows / 2);
			}
		}
		EXPECT_EQ(Rows, Case.ExpectedRows);
		// Round caps reach half the thickness past each end, and no further.
		const int32 HalfRows = Case.ExpectedRows / 2;
		EXPECT_EQ(Image.At(22 - 1 - HalfRows, 32), FColor::Red);
		EXPECT_EQ(Image.At(22 - 2 - HalfRows, 32), View.BackgroundColor);
		EXPECT_EQ(Image.At(42 + HalfRows, 32), FColor::Red);
		EXPECT_EQ(Image.At(42 + 1 + HalfRows, 32), View.BackgroundColor);
	}
}

TEST(LineRasterizer, ZeroLengthLineIsADot)
{
	const FSceneView View = MakeTopView(FVector::ZeroVector, 64.f, 64, 64, false);
	const FBatchedLine Dot{{-0.5f, 0.5f, 0.f}, {-0.5f, 0.5f, 0.f}, FLinearColor::Green, 0.f};
	const FImage Image = RasterizeLines(View, {Dot});
	EXPECT_EQ(CountPixels(Image, FColor::Green), 1);
	EXPECT_EQ(Image.At(32, 32), FColor::Green);
}

TEST(LineRasterizer, HigherDepthPriorityDrawsOnTop)
{
	const FSceneView View = MakeTopView(FVector::ZeroVector, 64.f, 64, 64, false);
	const FBatchedLine Top{{-0.5f, -5.f, 0.f}, {-0.5f, 5.f, 0.f}, FLinearColor::Green, 0.f, 16};
	const FBatchedLine Bottom{{-0.5f, -5.f, 0.f}, {-0.5f, 5.f, 0.f}, FLinearColor::Red, 0.f, SDPG_World};
	// Given first, the higher group still ends on top; within a group the later line wins.
	EXPECT_EQ(RasterizeLines(View, {Top, Bottom}).At(32, 32), FColor::Green);
	const FBatchedLine Later{{-0.5f, -5.f, 0.f}, {-0.5f, 5.f, 0.f}, FLinearColor::White, 0.f, SDPG_World};
	EXPECT_EQ(RasterizeLines(View, {Bottom, Later}).At(32, 32), FColor::White);
}

TEST(LineRasterizer, LinesOffTheImageOrNotFiniteDrawNothing)
{
	const FSceneView View = MakeTopView(FVector::ZeroVector, 64.f, 64, 64, false);
	const float Inf = std::numeric_limits<float>::infinity();
	const FBatchedLine Lines[] = {
		{{1e30f, 1e30f, 0.f}, {2e30f, -1e30f, 0.f}, FLinearColor::Red, 1e30f},
		{{Inf, 0.f, 0.f}, {0.f, 0.f, 0.f}, FLinearColor::Red, 1.f},
		{{0.f, 0.f, 0.f}, {0.f, std::nanf(""), 0.f}, FLinearColor::Red, 1.f},
		{{500.f, 500.f, 0.f}, {600.f, 500.f, 0.f}, FLinearColor::Red, 1.f},
	};
	for (const FBatchedLine& Line : Lines)
	{
		const FImage Image = RasterizeLines(View, {Line});
		EXPECT_EQ(CountPixels(Image, FColor::Red), 0);
	}
}

TEST(LineRasterizer, OrthoViewsPutTheirWorldAxesOnScreen)
{
	struct FCase { const char* Name; EOrthoView Kind; FVector World; float ExpectedX; float ExpectedY; };
	const FCase Cases[] = {
		{"TopPlusXIsUp", EOrthoView::Top, {10.f, 0.f, 0.f}, 64.f, 12.f},
		{"TopPlusYIsRight", EOrthoView::Top, {0.f, 10.f, 0.f}, 84.f, 32.f},
		{"SidePlusXIsRight", EOrthoView::Side, {10.f, 0.f, 0.f}, 84.f, 32.f},
		{"SidePlusZIsUp", EOrthoView::Side, {0.f, 0.f, 10.f}, 64.f, 12.f},
		{"SideDepthDoesNotMove", EOrthoView::Side, {0.f, 500.f, 0.f}, 64.f, 32.f},
		{"FrontPlusYIsRight", EOrthoView::Front, {0.f, 10.f, 0.f}, 84.f, 32.f},
		{"FrontPlusZIsUp", EOrthoView::Front, {0.f, 0.f, 10.f}, 64.f, 12.f},
		{"FrontDepthDoesNotMove", EOrthoView::Front, {500.f, 0.f, 0.f}, 64.f, 32.f},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FSceneView View = MakeOrthoView(Case.Kind, FVector::ZeroVector, 64.f, 128, 64, false);
		const FVector Pixel = ProjectToPixel(View, Case.World);
		EXPECT_NEAR(Pixel.X, Case.ExpectedX, 1e-4f);
		EXPECT_NEAR(Pixel.Y, Case.ExpectedY, 1e-4f);
	}
}

TEST(LineRasterizer, GridLinesLieOnTheSpacingUnderTheLines)
{
	// One pixel per cm, centred on (5.5, 5.5) so that every grid line falls mid-pixel: world Y = 0 is
	// column 26, Y = 10 column 36, world X = 0 row 37 and X = 10 row 27.
	FSceneView View = MakeTopView({5.5f, 5.5f, 0.f}, 64.f, 64, 64, false);
	View.GridSpacing = 10.f;
	const FImage Grid = RasterizeLines(View, {});
	EXPECT_EQ(Grid.At(26, 5), View.GridAxisColor);
	EXPECT_EQ(Grid.At(5, 37), View.GridAxisColor);
	EXPECT_EQ(Grid.At(36, 5), View.GridColor);
	EXPECT_EQ(Grid.At(5, 27), View.GridColor);
	EXPECT_EQ(Grid.At(32, 32), View.BackgroundColor);
	EXPECT_EQ(CountPixels(Grid, View.GridAxisColor), 64 + 64 - 1);
	// The lines of the picture draw over the grid.
	const FBatchedLine Line{{0.f, -20.f, 0.f}, {0.f, 20.f, 0.f}, FLinearColor::Red, 0.f};
	EXPECT_EQ(RasterizeLines(View, {Line}).At(30, 37), FColor::Red);
	// A grid finer than a few pixels is left out rather than greying the picture.
	View.GridSpacing = 2.f;
	EXPECT_EQ(CountPixels(RasterizeLines(View, {}), View.BackgroundColor), 64 * 64);
}
