#include "VelmorantGame.h"

#include "EngineLoop.h"
#include "GameProject.h"
#include "MapLoader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
/// Runs the game with its output captured: the exit status, stdout's lines and stderr's text.
struct FGameRun
{
	int32 ExitCode = -1;
	std::vector<std::string> Lines;
	std::string Errors;
};

std::string ReadAll(std::FILE* File)
{
	std::string Text;
	std::rewind(File);
	char Buffer[4096];
	size_t Read;
	while ((Read = std::fread(Buffer, 1, sizeof Buffer, File)) > 0)
	{
		Text.append(Buffer, Read);
	}
	std::fclose(File);
	return Text;
}

FGameRun PlayGame(const FGameOptions& Options)
{
	std::FILE* Out = std::tmpfile();
	std::FILE* Err = std::tmpfile();
	FGameRun Result;
	Result.ExitCode = RunGame(Options, Out, Err);
	const std::string Text = ReadAll(Out);
	for (size_t Start = 0; Start < Text.size();)
	{
		const size_t End = Text.find('\n', Start);
		Result.Lines.push_back(Text.substr(Start, End - Start));
		Start = End == std::string::npos ? Text.size() : End + 1;
	}
	Result.Errors = ReadAll(Err);
	return Result;
}

FGameOptions Seeded(uint32 Seed)
{
	FGameOptions Options;
	Options.Seed = Seed;
	return Options;
}
}

TEST(VelmorantGame, TheDefaultMapShowsEveryOutcomeAndTheSummaryAddsUp)
{
	const FGameRun Result = PlayGame(Seeded(1));
	ASSERT_EQ(Result.ExitCode, 0) << Result.Errors;
	ASSERT_FALSE(Result.Lines.empty());

	int32 Spawns = 0;
	int32 Reuses = 0;
	int32 Impacts = 0;
	int32 Deactivations = 0;
	for (size_t Index = 0; Index + 1 < Result.Lines.size(); ++Index)
	{
		const nlohmann::json Event = nlohmann::json::parse(Result.Lines[Index]);
		const std::string Kind = Event.at("event");
		EXPECT_TRUE(Event.at("time").is_number());
		EXPECT_TRUE(Event.at("bullet").is_number_integer());
		if (Kind == "spawn" || Kind == "reuse")
		{
			(Kind == "spawn" ? Spawns : Reuses) += 1;
			EXPECT_EQ(Event.at("location").size(), 3u);
			EXPECT_EQ(Event.at("velocity").size(), 3u);
			EXPECT_TRUE(Event.at("class").is_string());
		}
		else if (Kind == "impact")
		{
			++Impacts;
			for (const char* Parameter : {"Ricochet", "PassedThrough", "Location", "IncomingVelocity", "Normal", "ExitLocation", "ExitVelocity",
					 "Impulse", "PenetrationDepth", "Actor", "Component", "BoneName", "PhysMaterial", "HitResult"})
			{
				EXPECT_TRUE(Event.contains(Parameter)) << Parameter;
			}
			EXPECT_TRUE(Event.at("HitResult").contains("Time"));
		}
		else
		{
			EXPECT_EQ(Kind, "deactivate");
			++Deactivations;
		}
	}
	const nlohmann::json Summary = nlohmann::json::parse(Result.Lines.back());
	EXPECT_EQ(Summary.at("event"), "summary");
	EXPECT_EQ(Summary.at("fired"), Spawns + Reuses);
	EXPECT_EQ(Summary.at("impacts"), Impacts);
	EXPECT_EQ(int32(Summary.at("passThroughs")) + int32(Summary.at("ricochets")) + int32(Summary.at("stops")), Impacts);
	// The range is laid out so that every outcome shows.
	EXPECT_GT(Summary.at("passThroughs"), 0);
	EXPECT_GT(Summary.at("ricochets"), 0);
	EXPECT_GT(Summary.at("stops"), 0);
	EXPECT_GT(Reuses, 0);
	EXPECT_GT(Deactivations, 0);
	for (const char* Class : {"Rifle", "MatchRifle", "Buckshot"})
	{
		EXPECT_TRUE(Summary.at("poolSizes").contains(Class)) << Class;
	}
}

TEST(VelmorantGame, TheSameSeedPlaysTheSameGame)
{
	const FGameRun First = PlayGame(Seeded(7));
	const FGameRun Second = PlayGame(Seeded(7));
	ASSERT_EQ(First.ExitCode, 0);
	EXPECT_EQ(First.Lines, Second.Lines);
}

TEST(VelmorantGame, QuietPrintsOnlyTheSummary)
{
	FGameOptions Options = Seeded(1);
	Options.bQuiet = true;
	const FGameRun Quiet = PlayGame(Options);
	const FGameRun Loud = PlayGame(Seeded(1));
	ASSERT_EQ(Quiet.ExitCode, 0);
	ASSERT_EQ(Quiet.Lines.size(), 1u);
	EXPECT_EQ(Quiet.Lines[0], Loud.Lines.back());
}

TEST(VelmorantGame, ABrokenMapExitsWithStatusTwoAndPrintsNothing)
{
	FGameOptions Options;
	// The test maps sit in the same source tree as the default map.
	const std::string DefaultMap = GetDefaultMapPath();
	Options.MapPath = DefaultMap.substr(0, DefaultMap.rfind("/content/")) + "/tests/game/maps/broken.json";
	const FGameRun Result = PlayGame(Options);
	EXPECT_EQ(Result.ExitCode, 2);
	EXPECT_TRUE(Result.Lines.empty());
	EXPECT_NE(Result.Errors.find("broken.json: /classes/Rifle/properties/MuzzleVelocityMax: expected a number"), std::string::npos)
		<< Result.Errors;
}

TEST(VelmorantGame, SecondsAndFpsSetTheLengthOfPlay)
{
	// Only the calls due within the seconds played are made: the first rifle shot leaves at 0.1 s.
	struct FLengthCase
	{
		const char* Name;
		double Seconds;
		int32 Fps;
		bool bAnyShot;
	};
	const FLengthCase Cases[] = {
		{"BeforeTheFirstShot", 0.05, 60, false},
		{"FirstShotAtThirtyHertz", 0.2, 30, true},
	};
	for (const FLengthCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FGameOptions Options = Seeded(1);
		Options.Seconds = Case.Seconds;
		Options.Fps = Case.Fps;
		Options.bQuiet = true;
		const FGameRun Result = PlayGame(Options);
		ASSERT_EQ(Result.ExitCode, 0);
		const nlohmann::json Summary = nlohmann::json::parse(Result.Lines.back());
		EXPECT_EQ(int32(Summary.at("fired")) > 0, Case.bAnyShot);
	}
}

TEST(VelmorantGame, TheRangeCratePushedByHitsMoves)
{
	FEngineLoop Loop({GetVelmorantModules(), 1.f / 60.f, 1});
	ASSERT_TRUE(Loop.PreInit()) << Loop.GetError();
	std::string Error;
	std::unique_ptr<FMap> Map = FMap::LoadFromFile(GetDefaultMapPath(), Error);
	ASSERT_TRUE(Map) << Error;
	ASSERT_TRUE(Loop.Init([&](const std::vector<UWorld*>& Worlds, std::string&) {
		Map->BuildWorld(*Worlds[0]);
		return true;
	}));
	const FVector Start = Map->FindActor("Crate")->GetActorLocation();
	Loop.OnBeginFrame = [&](int32 Frame) { Map->RunTimeline(Frame / 60.0); };
	Loop.Run(int32(Map->GetDuration() * 60.0));
	// Shots come down +X; the crate is pushed away from the shooter.
	EXPECT_GT(Map->FindActor("Crate")->GetActorLocation().X, Start.X + 1.f);
	Loop.Exit();
}
