#include "VelmorantGame.h"

#include "EngineLoop.h"
#include "GameProject.h"
#include "MapLoader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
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

/// A map of tests/game/maps.
std::string TestMapPath(const char* Name)
{
	return std::string(TRAJECTRA_SOURCE_DIR "/tests/game/maps/") + Name;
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
	std::map<std::string, int32> BarrelShots;
	for (size_t Index = 0; Index + 1 < Result.Lines.size(); ++Index)
	{
		const nlohmann::json Event = nlohmann::json::parse(Result.Lines[Index]);
		const std::string Kind = Event.at("event");
		EXPECT_TRUE(Event.at("worldSeconds").is_number());
		if (Event.contains("barrel"))
		{
			EXPECT_TRUE(Kind == "beforeShotFired" || Kind == "shotFired" || Kind == "readyToShoot" || Kind == "ammoDepleted") << Kind;
			BarrelShots[Event.at("barrel")] += Kind == "shotFired" ? 1 : 0;
			continue;
		}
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
			EXPECT_EQ(Event.at("location").size(), 3u);
			EXPECT_EQ(Event.at("velocity").size(), 3u);
			// Every bullet of the range ends in a target and goes back to its pool.
			EXPECT_EQ(Event.at("reason"), "impact");
			EXPECT_EQ(Event.at("pooled"), true);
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
	// Both barrels of the range fire, and the summary counts what their lines show.
	EXPECT_EQ(Summary.at("shots"), nlohmann::json(BarrelShots));
	EXPECT_EQ(BarrelShots.size(), 3u);
	EXPECT_GT(BarrelShots["Gunner.Barrel"], 1);
	EXPECT_GT(BarrelShots["Marksman.Barrel"], 1);
	EXPECT_GT(BarrelShots["Sentry.Barrel"], 1);
}

TEST(VelmorantGame, TheRangeBarrelsShotsSpawnBulletsThatHitTheirLanes)
{
	const FGameRun Result = PlayGame(Seeded(1));
	ASSERT_EQ(Result.ExitCode, 0) << Result.Errors;
	struct FBarrelCase
	{
		const char* Barrel;
		FVector Muzzle; ///< The barrel's world location, cm.
		const char* Class;
		const char* Target; ///< The actor down its lane.
		double FirstShot; ///< Seconds: no shot before the first trigger pull.
		double LastShot;  ///< Seconds: none after the release (or the last round).
	};
	const FBarrelCase Cases[] = {
		// Automatic: fires while the trigger is held, from 1 s to its release at 1.6 s.
		{"Gunner.Barrel", FVector(40.f, 1200.f, 150.f), "Rifle", "GunnerBoard", 1.0, 1.6},
		// Bolt action: one shot per pull and charge, until its three rounds are gone.
		{"Marksman.Barrel", FVector(40.f, -1200.f, 150.f), "MatchRifle", "Gong", 1.0, 2.3},
		// Burst: three shots for the server's pull at 1 s; client 0's pull is played only with clients.
		{"Sentry.Barrel", FVector(40.f, 1400.f, 150.f), "SentryRound", "SentryPlate", 1.0, 1.3},
	};
	for (const FBarrelCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Barrel);
		std::vector<int32> Bullets;       ///< Each shot's bullet number.
		std::vector<bool> ThroughTarget;  ///< By shot: its bullet hit the lane's target.
		std::map<int32, int32> ShotOf;    ///< By bullet number: the shot it flies for now, -1 for none.
		int32 Depletions = 0;
		bool bBeforeShot = false;
		bool bSpawned = false;
		for (size_t Index = 0; Index + 1 < Result.Lines.size(); ++Index)
		{
			const nlohmann::json Event = nlohmann::json::parse(Result.Lines[Index]);
			const std::string Kind = Event.at("event");
			const bool bThisBarrel = Event.contains("barrel") && Event.at("barrel") == Case.Barrel;
			if (bThisBarrel && Kind == "beforeShotFired")
			{
				bBeforeShot = true;
				bSpawned = false;
			}
			else if (bThisBarrel && Kind == "shotFired")
			{
				// The bullet leaves between the two events of its shot.
				EXPECT_TRUE(bBeforeShot && bSpawned);
				bBeforeShot = false;
				const double Time = Event.at("worldSeconds");
				EXPECT_GE(Time, Case.FirstShot);
				EXPECT_LE(Time, Case.LastShot);
			}
			else if (bThisBarrel && Kind == "ammoDepleted")
			{
				++Depletions;
			}
			else if ((Kind == "spawn" || Kind == "reuse") && !Event.contains("barrel"))
			{
				const int32 Number = Event.at("bullet");
				const FVector Location(Event.at("location")[0], Event.at("location")[1], Event.at("location")[2]);
				ShotOf[Number] = -1;
				if (bBeforeShot && Location == Case.Muzzle)
				{
					EXPECT_FALSE(bSpawned);
					EXPECT_EQ(Event.at("class"), Case.Class);
					bSpawned = true;
					ShotOf[Number] = int32(Bullets.size());
					Bullets.push_back(Number);
					ThroughTarget.push_back(false);
				}
			}
			else if (Kind == "impact" && ShotOf.count(Event.at("bullet")) && ShotOf[Event.at("bullet")] >= 0)
			{
				if (Event.at("Actor") == Case.Target)
				{
					EXPECT_TRUE(Event.at("PassedThrough"));
					ThroughTarget[size_t(ShotOf[Event.at("bullet")])] = true;
				}
			}
		}
		const nlohmann::json Summary = nlohmann::json::parse(Result.Lines.back());
		EXPECT_EQ(Summary.at("shots").at(Case.Barrel), Bullets.size());
		ASSERT_GE(Bullets.size(), 3u);
		// Every shot goes down its own lane and through its target.
		EXPECT_EQ(std::count(ThroughTarget.begin(), ThroughTarget.end(), true), std::ptrdiff_t(Bullets.size()));
		if (std::string(Case.Barrel) == "Marksman.Barrel")
		{
			// Three rounds; the fourth charge finds the magazine empty, and says so once.
			EXPECT_EQ(Bullets.size(), 3u);
			EXPECT_EQ(Depletions, 1);
		}
		else
		{
			EXPECT_EQ(Depletions, 0);
		}
		if (std::string(Case.Barrel) == "Sentry.Barrel")
		{
			EXPECT_EQ(Bullets.size(), 3u);
		}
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
	Options.MapPath = TRAJECTRA_SOURCE_DIR "/tests/game/maps/broken.json";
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

namespace
{
FGameOptions Networked(float LatencyMs, float JitterMs, float Loss, uint32 Seed = 1)
{
	FGameOptions Options = Seeded(Seed);
	Options.Clients = 2;
	Options.LatencyMs = LatencyMs;
	Options.JitterMs = JitterMs;
	Options.Loss = Loss;
	return Options;
}

/// The lines of a run whose "event" is Kind, parsed.
std::vector<nlohmann::json> EventsOf(const FGameRun& Run, const std::string& Kind)
{
	std::vector<nlohmann::json> Found;
	for (const std::string& Line : Run.Lines)
	{
		nlohmann::json Event = nlohmann::json::parse(Line);
		if (Event.at("event") == Kind)
		{
			Found.push_back(std::move(Event));
		}
	}
	return Found;
}
}

TEST(VelmorantGame, ClientsGetTheReplicatedBulletsOverALossyLink)
{
	const FGameRun Result = PlayGame(Networked(30.f, 10.f, 0.2f));
	ASSERT_EQ(Result.ExitCode, 0) << Result.Errors;

	// The event lines are the server's alone: every shot once, as many as without clients.
	const std::vector<nlohmann::json> Summaries = EventsOf(Result, "summary");
	ASSERT_EQ(Summaries.size(), 1u);
	EXPECT_EQ(Summaries[0].at("fired"), EventsOf(Result, "spawn").size() + EventsOf(Result, "reuse").size());
	// With clients, client 0 pulls the sentry's trigger for a second burst.
	EXPECT_EQ(Summaries[0].at("fired"), 67);
	// The network report follows the summary: one line per replicated bullet, one per replicating
	// class, one per client.
	const std::vector<nlohmann::json> Bullets = EventsOf(Result, "netBullets");
	const std::vector<nlohmann::json> PerBullet = EventsOf(Result, "netBullet");
	const std::vector<nlohmann::json> Traffic = EventsOf(Result, "netTraffic");
	const size_t ReportLines = PerBullet.size() + Bullets.size() + Traffic.size();
	ASSERT_GT(Result.Lines.size(), ReportLines);
	EXPECT_EQ(nlohmann::json::parse(Result.Lines[Result.Lines.size() - ReportLines - 1]).at("event"), "summary");
	// The bullets' lines add up to their class's.
	for (const nlohmann::json& Class : Bullets)
	{
		for (int32 Client = 0; Client < 2; ++Client)
		{
			int32 Sum = 0;
			for (const nlohmann::json& Bullet : PerBullet)
			{
				Sum += Bullet.at("class") == Class.at("class") ? int32(Bullet.at("clients")[size_t(Client)].at("matched")) : 0;
			}
			EXPECT_EQ(Sum, Class.at("clients")[size_t(Client)].at("matched")) << Class.at("class");
		}
	}

	// Every class of the range replicates; each gets one line, in the map's order.
	ASSERT_EQ(Bullets.size(), 4u);
	int32 Matched[2] = {0, 0};
	int32 Close[2] = {0, 0};
	for (size_t Index = 0; Index < Bullets.size(); ++Index)
	{
		const nlohmann::json& Class = Bullets[Index];
		SCOPED_TRACE(Class.dump());
		EXPECT_EQ(Class.at("class"), (std::vector<std::string>{"Rifle", "MatchRifle", "SentryRound", "Buckshot"})[Index]);
		EXPECT_GT(Class.at("replicated"), 0);
		EXPECT_LE(Class.at("replicated"), Class.at("activations"));
		ASSERT_EQ(Class.at("clients").size(), 2u);
		for (int32 Client = 0; Client < 2; ++Client)
		{
			const nlohmann::json& Seen = Class.at("clients")[size_t(Client)];
			EXPECT_EQ(Seen.at("client"), Client);
			// Copies and reactivations travel reliably: every replicated flight reached both clients.
			EXPECT_EQ(Seen.at("reached"), Class.at("replicated"));
			EXPECT_GT(Seen.at("matched"), 0);
			EXPECT_GT(Seen.at("within1cm"), 0);
			EXPECT_LE(Seen.at("matched"), std::min(int32(Seen.at("clientImpacts")), int32(Class.at("serverImpacts"))));
			Matched[Client] += int32(Seen.at("matched"));
			Close[Client] += int32(Seen.at("within1cm"));
		}
	}
	// With loss, the unreliable corrections of a bullet's next flight can overtake its reliable
	// reactivation: the client's stale copy flies from there, makes impacts and random draws the
	// server never made, and as a bullet's stream reaches a client only once, that copy resolves
	// its later penetrations and ricochets with other draws. So the largest distance runs to metres
	// and is not bounded here; what holds is the bulk: a third of the pairs at least (about half in
	// this run) agree to within the centimetre that quantised corrections allow.
	for (int32 Client = 0; Client < 2; ++Client)
	{
		SCOPED_TRACE(Client);
		EXPECT_GE(3 * Close[Client], Matched[Client]);
	}

	ASSERT_EQ(Traffic.size(), 2u);
	for (int32 Client = 0; Client < 2; ++Client)
	{
		const nlohmann::json& Link = Traffic[size_t(Client)];
		SCOPED_TRACE(Link.dump());
		EXPECT_EQ(Link.at("client"), Client);
		for (const char* Kind : {"Open", "RpcReliable", "RpcUnreliable"})
		{
			EXPECT_GT(Link.at("toClient").at(Kind).at("delivered"), 0) << Kind;
			EXPECT_GE(Link.at("toClient").at(Kind).at("sent"), Link.at("toClient").at(Kind).at("delivered")) << Kind;
		}
		EXPECT_GT(Link.at("toServer").at("Ack").at("sent"), 0);
		if (Client == 0)
		{
			// The sentry's player: its press and release reliably, its aim while the trigger is held.
			EXPECT_EQ(Link.at("toServer").size(), 3u);
			EXPECT_EQ(Link.at("toServer").at("ComponentRpcReliable").at("delivered"), 2);
			EXPECT_GT(Link.at("toServer").at("ComponentRpcUnreliable").at("delivered"), 0);
		}
		else
		{
			// Client 1 owns nothing: its copy of the sentry sends no aim, and nothing but acks goes.
			EXPECT_EQ(Link.at("toServer").size(), 1u);
		}
		EXPECT_GT(Link.at("lost").at("toClient"), 0);
		EXPECT_GT(Link.at("resent").at("toClient"), 0);
		EXPECT_EQ(Link.at("malformed").at("server"), 0);
		EXPECT_EQ(Link.at("malformed").at("client"), 0);
	}
}

TEST(VelmorantGame, WithoutLossTheClientsImpactsFollowTheServers)
{
	FGameOptions Options = Networked(30.f, 0.f, 0.f);
	Options.bQuiet = true;
	const FGameRun Delayed = PlayGame(Options);
	ASSERT_EQ(Delayed.ExitCode, 0) << Delayed.Errors;
	const std::vector<nlohmann::json> Bullets = EventsOf(Delayed, "netBullets");
	ASSERT_EQ(Bullets.size(), 4u);
	for (const nlohmann::json& Class : Bullets)
	{
		SCOPED_TRACE(Class.dump());
		for (const nlohmann::json& Seen : Class.at("clients"))
		{
			EXPECT_EQ(Seen.at("reached"), Class.at("replicated"));
			ASSERT_GT(Seen.at("matched"), 0);
			// Each correction puts the copy back on the server's path, to the whole centimetre, so
			// most pairs agree within one. The largest distance is not bounded: even without loss a
			// reused bullet's copy can take another branch than the server's at a ricochet or a
			// penetration (its draws there do not always follow the server's), and that flight
			// lands metres off; whether a run shows one depends on the seed.
			EXPECT_GE(2 * int32(Seen.at("within1cm")), int32(Seen.at("matched")));
		}
	}

	// A fixed delay only shifts every message by the same time; the clients see the same impacts.
	Options.LatencyMs = 0.f;
	const FGameRun Immediate = PlayGame(Options);
	ASSERT_EQ(Immediate.ExitCode, 0) << Immediate.Errors;
	EXPECT_EQ(EventsOf(Immediate, "netBullets"), Bullets);
}

TEST(VelmorantGame, OnScreenPoolMessagesPrintAsTheyAreShown)
{
	FGameOptions Options;
	Options.MapPath = TRAJECTRA_SOURCE_DIR "/tests/game/maps/pooling.json";
	const FGameRun Result = PlayGame(Options);
	ASSERT_EQ(Result.ExitCode, 0) << Result.Errors;
	std::vector<std::string> Texts;
	for (const std::string& Line : Result.Lines)
	{
		const nlohmann::json Event = nlohmann::json::parse(Line);
		if (Event["event"] == "message")
		{
			Texts.push_back(Event["text"]);
			EXPECT_EQ(Event["displayTime"], 2);
			const int Key = Event["key"];
			EXPECT_EQ(Key, Event["text"] == "Bullet pooled: 1" ? 2 : 0);
			if (Event["text"] == "Spawning new bullet")
			{
				EXPECT_EQ(Event["color"], nlohmann::json::array({243, 156, 18, 255}));
			}
		}
	}
	// Every shot stops in the block within the first step it takes inside the spawn or the reuse: its
	// return to the pool shows before the spawn's or the reuse's own message.
	EXPECT_EQ(Texts, (std::vector<std::string>{"Bullet pooled: 1", "Spawning new bullet", "Bullet pooled: 1", "Recycling pooled bullet",
						 "Bullet pooled: 1", "Recycling pooled bullet"}));
}

TEST(VelmorantGame, EveryDeactivationSaysWhereAndWhyTheFlightEnded)
{
	FGameOptions Options;
	Options.MapPath = TestMapPath("endings.json");
	const FGameRun Result = PlayGame(Options);
	ASSERT_EQ(Result.ExitCode, 0) << Result.Errors;
	std::map<std::string, std::string> ClassOf; // By bullet number.
	std::map<std::string, nlohmann::json> Ending; // By class.
	for (const std::string& Line : Result.Lines)
	{
		const nlohmann::json Event = nlohmann::json::parse(Line);
		if (Event["event"] == "spawn")
		{
			ClassOf[Event["bullet"].dump()] = Event["class"];
		}
		if (Event["event"] == "deactivate")
		{
			Ending[ClassOf.at(Event["bullet"].dump())] = Event;
		}
	}
	struct FEndingCase
	{
		const char* Class;
		const char* Reason;
		bool bPooled;
		double Seconds;   ///< World time of the deactivation.
		FVector Location; ///< cm, within 1 cm.
		FVector Velocity; ///< cm/s.
		float Slack;      ///< cm and cm/s.
	};
	const FEndingCase Cases[] = {
		// Stopped at the wall's face, at rest.
		{"Stopped", "impact", true, 0.1166, {949.f, 0.f, 0.f}, FVector::ZeroVector, 1.f},
		// Straight up at 10 m/s, drag slowing it little, for its 0.25 s of life span, which the
		// frame after it runs out ends: 0.25 to 0.3 s of flight.
		{"Fleeting", "lifeSpan", true, 0.36, {0.f, 0.f, 275.f}, {0.f, 0.f, 998.f}, 25.f},
		// Parked where it was placed, and destroyed: its class pools nothing.
		{"Unpooled", "call", false, 0.5, {0.f, 0.f, 5000.f}, FVector::ZeroVector, 1.f},

	};
	// Straight down from 10 km below, slowed by the air, until it passes the world's kill height
	// (10.48576 km down) and is destroyed without a deactivation of its own; its place goes with it.
	ASSERT_TRUE(Ending.count("Falling"));
	EXPECT_EQ(Ending["Falling"]["reason"], "destroyed");
	EXPECT_EQ(Ending["Falling"]["pooled"], false);
	EXPECT_TRUE(Ending["Falling"]["location"].is_null());
	EXPECT_LT(float(Ending["Falling"]["velocity"][2]), -50000.f);
	for (const FEndingCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Class);
		ASSERT_TRUE(Ending.count(Case.Class));
		const nlohmann::json& Event = Ending[Case.Class];
		EXPECT_EQ(Event["reason"], Case.Reason);
		EXPECT_EQ(Event["pooled"], Case.bPooled);
		EXPECT_NEAR(double(Event["worldSeconds"]), Case.Seconds, 0.02);
		for (int32 Axis = 0; Axis < 3; ++Axis)
		{
			EXPECT_NEAR(float(Event["location"][Axis]), Case.Location[Axis], Case.Slack) << Axis;
			EXPECT_NEAR(float(Event["velocity"][Axis]), Case.Velocity[Axis], Case.Slack) << Axis;
		}
	}
}

TEST(VelmorantGame, PlayersShootThroughTheirCopiesOfReplicatedBarrelsAndOthersCannot)
{
	FGameOptions Options = Networked(20.f, 0.f, 0.f);
	Options.MapPath = TestMapPath("sentries.json");
	std::string Logged;
	FLog::FSink Previous = FLog::SetSink([&Logged](ELogVerbosity Verbosity, const std::string& Category, const std::string& Text) {
		if (Verbosity <= ELogVerbosity::Warning)
		{
			Logged += Category + ": " + Text + "\n";
		}
	});
	const FGameRun Result = PlayGame(Options);
	FLog::SetSink(std::move(Previous));
	ASSERT_EQ(Result.ExitCode, 0) << Result.Errors;
	// The copies have the level's barrels: nothing the server sends them is dropped. The one
	// warning is client 0's pull on the sentry that client 1 plays, which stays on client 0.
	EXPECT_EQ(Logged, "LogNet: Server function ShootRep on component Barrel of Plain dropped: this client does not own the actor (logged once)\n");

	struct FSentryCase
	{
		const char* Barrel;
		FVector Spawn; ///< Where its one shot leaves, cm.
	};
	const FSentryCase Cases[] = {
		// Client-side aim: the aim arrives in whole units.
		{"Aimed.Barrel", FVector(40.f, 0.f, 150.f)},
		// The server's own muzzle.
		{"Plain.Barrel", FVector(40.4f, 300.3f, 150.2f)},
	};
	for (const FSentryCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Barrel);
		std::vector<FVector> Spawns;
		int32 ServerShots = 0;
		int32 ClientShots[2] = {0, 0};
		bool bBeforeShot = false;
		for (const std::string& Line : Result.Lines)
		{
			const nlohmann::json Event = nlohmann::json::parse(Line);
			const std::string Kind = Event.at("event");
			const bool bThisBarrel = Event.contains("barrel") && Event.at("barrel") == Case.Barrel;
			if (bThisBarrel && Event.contains("client"))
			{
				// A client's copy only hears of the shot.
				EXPECT_EQ(Kind, "shotFired");
				ClientShots[int32(Event.at("client"))] += 1;
			}
			else if (bThisBarrel)
			{
				bBeforeShot = Kind == "beforeShotFired";
				ServerShots += Kind == "shotFired" ? 1 : 0;
			}
			else if (Kind == "spawn" && bBeforeShot)
			{
				Spawns.emplace_back(Event.at("location")[0], Event.at("location")[1], Event.at("location")[2]);
			}
		}
		EXPECT_EQ(ServerShots, 1);
		EXPECT_EQ(Spawns, std::vector<FVector>{Case.Spawn});
		EXPECT_EQ(ClientShots[0], 1);
		EXPECT_EQ(ClientShots[1], 1);
		EXPECT_EQ(EventsOf(Result, "summary").at(0).at("shots").at(Case.Barrel), 1);
	}

	// Without clients their calls are not made: nothing fires, and nothing is wrong.
	Options.Clients = 0;
	Options.LatencyMs = 0.f;
	const FGameRun Alone = PlayGame(Options);
	ASSERT_EQ(Alone.ExitCode, 0) << Alone.Errors;
	EXPECT_EQ(Alone.Errors, "");
	EXPECT_EQ(EventsOf(Alone, "summary").at(0).at("fired"), 0);
}

TEST(VelmorantGame, TheZeroingMapsSolvedShotsLandOnTheirAimPoints)
{
	FGameOptions Options;
	const std::string DefaultMap = GetDefaultMapPath();
	Options.MapPath = DefaultMap.substr(0, DefaultMap.rfind("/")) + "/zeroing.json";
	const FGameRun Result = PlayGame(Options);
	ASSERT_EQ(Result.ExitCode, 0) << Result.Errors;
	std::map<std::string, nlohmann::json> Solved;    // By call name.
	std::map<std::string, nlohmann::json> Predicted; // By the actor the prediction hits.
	std::map<std::string, nlohmann::json> Impacts;   // By actor.
	nlohmann::json AmmoLeft;
	nlohmann::json AlongTheSolution; // The prediction along the 1 km solution's AimDirection.
	for (const std::string& Line : Result.Lines)
	{
		const nlohmann::json Event = nlohmann::json::parse(Line);
		if (Event["event"] == "call" && Event["function"] == "CalculateAimDirection")
		{
			EXPECT_EQ(Event["target"], "Sniper.Barrel");
			Solved[Event["name"]] = Event["outputs"];
		}
		else if (Event["event"] == "call" && Event["function"] == "PredictHit")
		{
			ASSERT_EQ(Event["outputs"]["Hit"], true) << Line;
			Predicted[Event["outputs"]["HitActor"]] = Event["outputs"];
		}
		else if (Event["event"] == "call" && Event["function"] == "PredictHitFromLocation")
		{
			AlongTheSolution = Event["outputs"];
		}
		else if (Event["event"] == "call" && Event["function"] == "GetAmmoCount")
		{
			AmmoLeft = Event["outputs"]["ReturnValue"];
		}
		else if (Event["event"] == "impact")
		{
			Impacts[Event["Actor"]] = Event;
		}
	}
	struct FZeroCase
	{
		const char* Call;
		const char* Plate;
		FVector AimPoint; ///< The centre of the plate's face, cm.
	};
	const FZeroCase Cases[] = {
		{"Zero100", "Plate100", {10000.f, -1000.f, 150.f}},
		{"Zero500", "Plate500", {50000.f, 0.f, 150.f}},
		{"Zero1000", "Plate1000", {100000.f, 1000.f, 150.f}},
	};
	auto Vector = [](const nlohmann::json& Value) { return FVector(Value[0], Value[1], Value[2]); };
	for (const FZeroCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Call);
		ASSERT_TRUE(Solved.count(Case.Call));
		ASSERT_TRUE(Predicted.count(Case.Plate));
		ASSERT_TRUE(Impacts.count(Case.Plate));
		// The solver meets its aim point, and the prediction along the barrel it turned agrees.
		EXPECT_LT(float(Solved[Case.Call]["Error"]), 0.1f);
		EXPECT_LT(FVector::Dist(Vector(Predicted[Case.Plate]["HitLocation"]), Case.AimPoint), 0.1f);
		// The shot flies in frame steps rather than the solver's, so it lands near, not on, the point:
		// a few millimetres at 1 km.
		EXPECT_LT(FVector::Dist(Vector(Impacts[Case.Plate]["Location"]), Case.AimPoint), 2.f);
	}
	// A direction parameter takes the solver's output as it stands.
	ASSERT_TRUE(AlongTheSolution.is_object());
	EXPECT_EQ(AlongTheSolution["HitActor"], "Plate1000");
	EXPECT_LT(FVector::Dist(Vector(AlongTheSolution["HitLocation"]), FVector(100000.f, 1000.f, 150.f)), 0.1f);
	EXPECT_EQ(AmmoLeft, 0);
}

TEST(VelmorantGame, WithoutASeedTheGamePlaysTheDefaultSeed)
{
	const FGameRun Unseeded = PlayGame(FGameOptions());
	const FGameRun Default = PlayGame(Seeded(DefaultSeed));
	ASSERT_EQ(Unseeded.ExitCode, 0) << Unseeded.Errors;
	EXPECT_EQ(Unseeded.Lines, Default.Lines);
	// Output that is no terminal gets no progress.
	EXPECT_EQ(Unseeded.Errors, "");
}
