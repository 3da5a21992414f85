/*
 * Writes pictures of small levels to temporary PNG files, reads them back and compares pixels with
 * positions worked out apart from the drawing code. WritePicture fills a report whose View turns
 * world points into pixels through ProjectToPixel, so the pixel checks come after the writing.
 * Worlds live in an inner block that ends before garbage is collected and the file is read. Other
 * tests run the whole game for its picture, or only parse the command line and match its errors.
 */
#include "Picture.h"

#include "CollisionSceneProxy.h"
#include "CommandLine.h"
#include "MapLoader.h"
#include "TestWorld.h"
#include "VelmorantGame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
std::string TestMapPath(const char* Name)
{
	return std::string(TRAJECTRA_SOURCE_DIR "/tests/game/maps/") + Name;
}

std::string TempPicturePath(const char* Name)
{
	// The process id keeps test processes that run side by side from overwriting each other's
	// files. Within one process, a name used again gives the same path.
	return (std::filesystem::temp_directory_path() / (std::string("trajectra_") + Name + "_" + std::to_string(::getpid()) + ".png")).string();
}

// The colours are compared exactly with the pixels read back, alpha included, so they have to
// equal the ones the picture is drawn with.
constexpr FColor TrailColor{255, 0, 255, 255};
constexpr FColor ArrowColor{0, 255, 0, 255};
constexpr float MuzzleSpeed = 5000.f; ///< cm/s, along +X.
constexpr float MuzzleHeight = 200.f; ///< cm.
constexpr float Gravity = 980.f;      ///< cm/s², down.
constexpr float WallX = 3000.f;       ///< cm: the wall's face.

/// Where the tracer of picture.json is T seconds after it leaves the muzzle.
FVector TracerAt(float T)
{
	// Free fall without drag. At the wall T is 3000 / 5000 = 0.6 s and the drop 0.5 * 980 * 0.36 =
	// 176.4 cm, which leaves the tracer at a height of 23.6 cm.
	return {MuzzleSpeed * T, 0.f, MuzzleHeight - 0.5f * Gravity * T * T};
}

/// Whether a pixel within Radius of (X, Y) has Color.
bool ColorNear(const FImage& Image, float X, float Y, const FColor& Color, int32 Radius = 1)
{
	// The area searched is a square: with Radius 1, the 3 by 3 pixels around the one that holds
	// the point.
	for (int32 DY = -Radius; DY <= Radius; ++DY)
	{
		for (int32 DX = -Radius; DX <= Radius; ++DX)
		{
			// Floor rather than a plain cast, which rounds towards zero: -0.3 belongs to pixel -1,
			// outside the image, and not to pixel 0.
			const int32 PX = int32(std::floor(X)) + DX;
			const int32 PY = int32(std::floor(Y)) + DY;
			// IsInside comes first, so a point off the image is a miss and At is not called for
			// it.
			if (Image.IsInside(PX, PY) && Image.At(PX, PY) == Color)
			{
				return true;
			}
		}
	}
	return false;
}

FCommandLineResult ParseArgs(const std::vector<std::string>& Args, FGameOptions& OutOptions)
{
	// The first entry stands for the program's name, as in main. The others point into Args, which
	// stays unchanged until the parse returns.
	std::vector<const char*> Argv = {"velmorant"};
	for (const std::string& Arg : Args)
	{
		Argv.push_back(Arg.c_str());
	}
	return ParseCommandLine(int32(Argv.size()), Argv.data(), OutOptions);
}

/// Builds Map's level in a fresh world, begins play and writes its picture without playing a
/// frame, then reads the picture back. Returns the error, empty when both worked.
std::string PictureOfTheLevel(FMap& Map, const FPictureOptions& Options, const FPictureCaption& Caption, FPictureReport& OutReport,
	FImage& OutImage)
{
	std::string Error;
	{
		// The block ends the world's life before the garbage collection that follows. The picture
		// is on disk by then, so reading it back needs no world.
		FTestWorld World(false);
		Map.BuildWorld(World.Get());
		World->BeginPlay();
		if (!WritePicture(World.Get(), Map, Options, Caption, OutReport, Error))
		{
			return Error;
		}
	}
	FUObjectArray::Get().CollectGarbage();
	// The file stays at Options.Path; removing it is left to the caller.
	if (!ReadPng(Options.Path, OutImage, Error))
	{
		return Error;
	}
	return {};
}

// Projects the point onto each segment, clamps it to the segment's ends and keeps the smallest
// distance. Against the segment (0, 0) to (10, 0), the point (3, 4) gives T = 0.3 and a distance
// of 4; for (-3, 4) T is clamped to 0 and the distance is 5. Fewer than two points give 1e30.
float DistanceToPolyline(float X, float Y, const std::vector<FVector>& Points)
{
	float Best = 1e30f;
	// Written as Index + 1 < size because size - 1 would wrap round for an empty list.
	for (std::size_t Index = 0; Index + 1 < Points.size(); ++Index)
	{
		const float AX = Points[Index].X, AY = Points[Index].Y;
		const float DX = Points[Index + 1].X - AX, DY = Points[Index + 1].Y - AY;
		const float LengthSquared = DX * DX + DY * DY;
		// Two equal points make a segment of length zero; T = 0 then avoids the division and
		// measures the distance to that point.
		const float T = LengthSquared > 0.f ? std::clamp(((X - AX) * DX + (Y - AY) * DY) / LengthSquared, 0.f, 1.f) : 0.f;
		Best = std::min(Best, std::hypot(X - AX - T * DX, Y - AY - T * DY));
	}
	return Best;
}
}

TEST(Picture, TheTrailsColourLiesAlongTheKnownTrajectoryAndNowhereElse)
{
	struct FCase { const char* Name; EOrthoView View; };
	const FCase Cases[] = {{"Top", EOrthoView::Top}, {"Side", EOrthoView::Side}};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// A map plays its timeline once: each run loads its own.
		std::string Error;
		std::unique_ptr<FMap> Map = FMap::LoadFromFile(TestMapPath("picture.json"), Error);
		ASSERT_TRUE(Map) << Error;
		const std::string Path = TempPicturePath(Case.Name);
		FPictureReport Report;
		{
			FTestWorld World(false);
			// Called before the level is built and played, so that the trail is kept while it is
			// on screen. PictureOfTheLevel plays no frames and does without it.
			StartPictureHistory(World.Get());
			Map->BuildWorld(World.Get());
			World->BeginPlay();
			for (int32 Frame = 0; Frame < 60; ++Frame)
			{
				// The timeline goes first, then the world advances: frame 30 makes the timeline's
				// calls for 30 / 60 = 0.5 s and ticks a sixtieth of a second on. The 60 frames
				// make one second, more than the 0.6 s of flight to the wall.
				Map->RunTimeline(double(Frame) / 60.0);
				World.Tick(1.f / 60.f);
			}
			// The trail has long left the screen: the picture draws what the run kept of it.
			EXPECT_TRUE(World->DebugLines.empty());
			FPictureOptions Options;
			Options.Path = Path;
			Options.View = Case.View;
			Options.Width = 1200;
			Options.Height = 900;
			ASSERT_TRUE(WritePicture(World.Get(), *Map, Options, {"picture.json", 1.0, 60}, Report, Error)) << Error;
		}
		FUObjectArray::Get().CollectGarbage();
		Map.reset();
		FImage Image;
		ASSERT_TRUE(ReadPng(Path, Image, Error)) << Error;
		// The pixels are in Image now, so the file can go before the assertions below, which may
		// end the test early.
		std::filesystem::remove(Path);
		ASSERT_EQ(Image.Width, 1200);
		ASSERT_EQ(Image.Height, 900);
		EXPECT_GT(Report.NumTrailSegments, 20);
		EXPECT_EQ(Report.NumImpactPoints, 1);
		EXPECT_EQ(Report.NumBarrels, 1);

		// The path up to the wall, where the impact point covers its end.
		const float ImpactTime = WallX / MuzzleSpeed;
		std::vector<FVector> Path2D;
		// The 601 samples are 0.6 s / 600 = 0.001 s apart, which is 5 cm along X.
		for (int32 Step = 0; Step <= 600; ++Step)
		{
			Path2D.push_back(ProjectToPixel(Report.View, TracerAt(ImpactTime * float(Step) / 600.f)));
		}
		const FVector Impact = ProjectToPixel(Report.View, TracerAt(ImpactTime));
		int32 Checked = 0;
		for (const FVector& Point : Path2D)
		{
			if (std::hypot(Point.X - Impact.X, Point.Y - Impact.Y) > 8.f)
			{
				EXPECT_TRUE(ColorNear(Image, Point.X, Point.Y, TrailColor)) << "no trail at pixel " << Point.X << ", " << Point.Y;
				++Checked;
			}
		}
		// Shows that leaving out the 8 pixels around the impact still had more than 500 of the 601
		// samples checked.
		EXPECT_GT(Checked, 500);
		// Above the legend the colour is the trail's alone; in the legend it names the trail.
		ASSERT_GT(Report.SceneHeight, Image.Height / 2);
		int32 TrailPixels = 0;
		int32 LegendPixels = 0;
		// The converse of the loop over Path2D: that one wants the trail's colour at the path's
		// points, this one wants the path near each pixel of that colour.
		for (int32 Y = 0; Y < Image.Height; ++Y)
		{
			for (int32 X = 0; X < Image.Width; ++X)
			{
				if (Image.At(X, Y) != TrailColor)
				{
					continue;
				}
				if (Y >= Report.SceneHeight)
				{
					++LegendPixels;
					continue;
				}
				++TrailPixels;
				// The half moves the measurement to the pixel's centre: pixel 10 covers 10 to 11
				// and is measured at 10.5. The limit of 1.5 pixels leaves room for the line's
				// thickness and for rounding.
				EXPECT_LE(DistanceToPolyline(float(X) + 0.5f, float(Y) + 0.5f, Path2D), 1.5f) << "trail colour off the path at " << X << ", " << Y;
			}
		}
		EXPECT_GT(TrailPixels, 100);
		EXPECT_GT(LegendPixels, 0);

		// The barrel is hidden in game, yet its arrow shows; the wall shows as an outline.
		const FVector Arrow = ProjectToPixel(Report.View, {50.f, 200.f, 400.f});
		EXPECT_TRUE(ColorNear(Image, Arrow.X, Arrow.Y, ArrowColor));
		// Each view needs its own point on the wall's outline. Both lie well away from the impact
		// at Y = 0 and a height of 23.6 cm, whose mark could cover the outline.
		const FVector WallEdge = ProjectToPixel(Report.View, Case.View == EOrthoView::Top ? FVector(WallX, 150.f, 400.f) : FVector(WallX, 0.f, 300.f));
		EXPECT_TRUE(ColorNear(Image, WallEdge.X, WallEdge.Y, FCollisionSceneProxy::StaticColor));
	}
}

TEST(Picture, TheViewFramesTheWholeLevelAboveTheLegend)
{
	std::string Error;
	std::unique_ptr<FMap> Map = FMap::LoadFromFile(TestMapPath("picture.json"), Error);
	ASSERT_TRUE(Map) << Error;
	FPictureOptions Options;
	Options.Path = TempPicturePath("frame");
	Options.View = EOrthoView::Front;
	FPictureReport Report;
	FImage Image;
	Error = PictureOfTheLevel(*Map, Options, {"picture.json", 0.0, 60}, Report, Image);
	std::filesystem::remove(Options.Path);
	ASSERT_EQ(Error, "");
	// Options sets no size here, so the width is the writer's choice within these limits.
	EXPECT_GE(Report.View.SizeX, 1000);
	EXPECT_LE(Report.View.SizeX, FPictureOptions::DefaultWidth);
	// The corners of the level's front (the ground's ±4 m, from its underside to the wall's top) are
	// inside the picture, and the legend band below them stays clear of them.
	for (const FVector& Corner : {FVector(0.f, -400.f, -20.f), FVector(0.f, 400.f, -20.f), FVector(0.f, -400.f, 400.f), FVector(0.f, 400.f, 400.f)})
	{
		const FVector Pixel = ProjectToPixel(Report.View, Corner);
		EXPECT_GT(Pixel.X, 0.f);
		EXPECT_LT(Pixel.X, float(Report.View.SizeX));
		EXPECT_GT(Pixel.Y, 0.f);
		// Pixel Y grows downwards, so the ground's underside comes closest to the limit. In a
		// picture 900 pixels high the limit is 810.
		EXPECT_LT(Pixel.Y, float(Report.View.SizeY) * 0.9f);
	}
	// The level was built but no frame was played, so there is no trail to draw.
	EXPECT_EQ(Report.NumTrailSegments, 0);
}

TEST(Picture, TheGameWritesThePictureAtTheEndAndReportsWhenItCannot)
{
	const std::string Path = TempPicturePath("game");
	FGameOptions Options;
	Options.bQuiet = true;
	Options.Seed = 1;
	Options.Picture.Path = Path;
	Options.Picture.View = EOrthoView::Side;
	std::FILE* Out = std::tmpfile();
	std::FILE* Err = std::tmpfile();
	// Flushes what the game wrote and reads it from the start of the stream. A line longer than
	// the buffer arrives in pieces, which the appending joins again.
	const auto ErrorText = [Err] {
		std::fflush(Err);
		std::rewind(Err);
		std::string Text;
		char Buffer[512];
		while (std::fgets(Buffer, sizeof Buffer, Err))
		{
			Text += Buffer;
		}
		return Text;
	};
	// The text after << is evaluated only when the check fails, so a successful run leaves Err
	// unread.
	EXPECT_EQ(RunGame(Options, Out, Err), 0) << ErrorText();
	FImage Image;
	std::string Error;
	ASSERT_TRUE(ReadPng(Path, Image, Error)) << Error;
	std::filesystem::remove(Path);
	EXPECT_GE(Image.Width, 1000);

	// The directory is gone by the end of the run: the run still prints, and fails with the reason.
	Options.Picture.Path = Path + ".gone/picture.png";
	// The second run writes from the start of the same stream, where ErrorText begins to read. The
	// path is set directly in Options because the command line refuses a directory that does not
	// exist, as NoSuchDirectory shows below.
	std::rewind(Err);
	// Status 1 stands for a picture that could not be written; a bad command line gives 2.
	EXPECT_EQ(RunGame(Options, Out, Err), 1);
	const std::string Errors = ErrorText();
	EXPECT_NE(Errors.find("velmorant: cannot write the picture: " + Options.Picture.Path), std::string::npos) << Errors;
	std::fclose(Out);
	std::fclose(Err);
	EXPECT_FALSE(std::filesystem::exists(Options.Picture.Path));
}

TEST(Picture, TheCommandLineReadsThePictureOptions)
{
	const std::string Path = TempPicturePath("options");
	struct FGoodCase { const char* Name; std::vector<std::string> Args; EOrthoView View; int32 Width; int32 Height; };
	// A width and height of 0 mean that no size was given. The options may come in any order, as
	// the case with --picture last shows, and the limits 160 and 4096 are themselves allowed.
	const FGoodCase Good[] = {
		{"PictureAlone", {"--picture", Path}, EOrthoView::Top, 0, 0},
		{"SideView", {"--picture", Path, "--view", "side"}, EOrthoView::Side, 0, 0},
		{"FrontViewAndSize", {"--view", "front", "--size", "800x600", "--picture", Path}, EOrthoView::Front, 800, 600},
		{"SmallestAndLargest", {"--picture", Path, "--size", "160x4096"}, EOrthoView::Top, 160, 4096},
	};
	for (const FGoodCase& Case : Good)
	{
		SCOPED_TRACE(Case.Name);
		FGameOptions Options;
		const FCommandLineResult Result = ParseArgs(Case.Args, Options);
		ASSERT_TRUE(Result.bRun) << Result.Error;
		EXPECT_EQ(Options.Picture.Path, Path);
		EXPECT_EQ(Options.Picture.View, Case.View);
		EXPECT_EQ(Options.Picture.Width, Case.Width);
		EXPECT_EQ(Options.Picture.Height, Case.Height);
	}
	FGameOptions None;
	ASSERT_TRUE(ParseArgs({}, None).bRun);
	EXPECT_TRUE(None.Picture.Path.empty());

	const std::string Directory = std::filesystem::temp_directory_path().string();
	// The directory's name ends in .png, so the case gets past the check of the extension and
	// reaches the one for directories.
	const std::string DirectoryNamedPng = TempPicturePath("directory");
	std::filesystem::create_directory(DirectoryNamedPng);
	struct FBadCase { const char* Name; std::vector<std::string> Args; const char* Message; };
	// Message needs to be only a part of the error. In SizeHuge the width does not fit in 32 bits,
	// and it has to give the same error as any other bad size.
	const FBadCase Bad[] = {
		{"ViewWithoutPicture", {"--view", "side"}, "--view: needs --picture"},
		{"SizeWithoutPicture", {"--size", "800x600"}, "--size: needs --picture"},
		{"NotAPng", {"--picture", "run.jpg"}, "--picture: expected the name of a .png file"},
		{"OnlyAnExtension", {"--picture", ".png"}, "--picture: expected the name of a .png file"},
		{"ADirectory", {"--picture", DirectoryNamedPng}, "is a directory"},
		{"NoSuchDirectory", {"--picture", Directory + "/trajectra_no_such_dir/run.png"}, "--picture: cannot write into the directory"},
		{"UnknownView", {"--picture", Path, "--view", "iso"}, "--view: expected top, side or front"},
		{"ViewInCapitals", {"--picture", Path, "--view", "TOP"}, "--view: expected top, side or front"},
		{"SizeWithoutCross", {"--picture", Path, "--size", "800"}, "--size: expected WIDTHxHEIGHT in pixels, each from 160 to 4096"},
		{"SizeTooSmall", {"--picture", Path, "--size", "100x600"}, "--size: expected WIDTHxHEIGHT"},
		{"SizeTooLarge", {"--picture", Path, "--size", "800x5000"}, "--size: expected WIDTHxHEIGHT"},
		{"SizeNegative", {"--picture", Path, "--size", "-800x600"}, "--size: expected WIDTHxHEIGHT"},
		{"SizeWithJunk", {"--picture", Path, "--size", "800x600px"}, "--size: expected WIDTHxHEIGHT"},
		{"SizeHuge", {"--picture", Path, "--size", "99999999999x1"}, "--size: expected WIDTHxHEIGHT"},
		{"SizeEmptyHeight", {"--picture", Path, "--size", "800x"}, "--size: expected WIDTHxHEIGHT"},
	};
	for (const FBadCase& Case : Bad)
	{
		SCOPED_TRACE(Case.Name);
		FGameOptions Options;
		const FCommandLineResult Result = ParseArgs(Case.Args, Options);
		EXPECT_FALSE(Result.bRun);
		EXPECT_EQ(Result.ExitCode, 2);
		EXPECT_NE(Result.Error.find(Case.Message), std::string::npos) << Result.Error;
	}
	std::filesystem::remove(DirectoryNamedPng);
}

TEST(Picture, AnInvisibleBarrelIsNeitherDrawnNorCounted)
{
	struct FCase { const char* Name; const char* Visible; int32 Barrels; };
	const FCase Cases[] = {{"Visible", "true", 1}, {"Invisible", "false", 0}};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Case.Visible goes in without quotes, so that JSON reads it as a boolean and not as a
		// string. The floor is in both maps, so there is a level to show even without the barrel.
		const std::string Text = std::string(R"({"actors": [{"name": "Gun", "location": [0, 0, 0], "components": [)")
			+ R"({"name": "Barrel", "class": "TJBarrel", "properties": {"bVisible": )" + Case.Visible + "}}]},"
			+ R"({"name": "Floor", "location": [0, 0, -10], "components": [{"name": "Box", "shape": "box", "extent": [500, 500, 10]}]}], "duration": 0.1})";
		std::string Error;
		std::unique_ptr<FMap> Map = FMap::LoadFromText(Text, Case.Name, Error);
		ASSERT_TRUE(Map) << Error;
		FPictureOptions Options;
		Options.Path = TempPicturePath("invisible");
		FPictureReport Report;
		FImage Image;
		Error = PictureOfTheLevel(*Map, Options, {Case.Name, 0.1, 60}, Report, Image);
		std::filesystem::remove(Options.Path);
		ASSERT_EQ(Error, "");
		EXPECT_EQ(Report.NumBarrels, Case.Barrels);
		const FVector Shaft = ProjectToPixel(Report.View, {50.f, 0.f, 0.f});
		// The gun stands at the origin, so the point 50 cm along X lies on the arrow's shaft.
		// Comparing the two booleans checks both cases: the colour has to be there for the visible
		// barrel and missing for the invisible one.
		EXPECT_EQ(ColorNear(Image, Shaft.X, Shaft.Y, ArrowColor), Case.Barrels > 0);
	}
}

TEST(Picture, OddLevelsStillGiveAPicture)
{
	struct FCase { const char* Name; const char* Map; };
	// Levels that are hard to frame: one with nothing in it, one 100000 times higher than wide,
	// and an arrow of 1e38, which a float still holds but whose square overflows to infinity.
	const FCase Cases[] = {
		{"NothingAtAll", R"({"duration": 0.1})"},
		{"ATowerAThousandTimesHigherThanWide",
			R"({"actors": [{"name": "Tower", "components": [{"name": "Box", "shape": "box", "extent": [1, 1, 100000]}]}], "duration": 0.1})"},
		{"AnArrowBeyondAnyLevel",
			R"({"actors": [{"name": "Gun", "components": [{"name": "Barrel", "class": "TJBarrel", "properties": {"DebugArrowSize": 1e38}}]}], "duration": 0.1})"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		std::string Error;
		std::unique_ptr<FMap> Map = FMap::LoadFromText(Case.Map, Case.Name, Error);
		ASSERT_TRUE(Map) << Error;
		FPictureOptions Options;
		Options.Path = TempPicturePath("odd");
		// One loaded map serves both views, each in a fresh world, because its timeline is not
		// played here.
		for (const EOrthoView View : {EOrthoView::Top, EOrthoView::Side})
		{
			Options.View = View;
			FPictureReport Report;
			FImage Image;
			ASSERT_EQ(PictureOfTheLevel(*Map, Options, {Case.Name, 0.1, 60}, Report, Image), "");
			EXPECT_GE(Image.Width, 1000);
			// The image's height cancels out, so this limits SceneHeight to 1200 pixels. With a
			// scene of 1200 and a legend of 80, 1280 <= 1200 + 1280 - 1200 just holds.
			EXPECT_LE(Image.Height, 1200 + Image.Height - Report.SceneHeight);
		}
		// Both views write to the same path, so one removal after the loop is enough.
		std::filesystem::remove(Options.Path);
	}
}
