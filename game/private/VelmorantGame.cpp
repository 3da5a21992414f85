#include "VelmorantGame.h"

#include "EngineLoop.h"
#include "GameEvents.h"
#include "GameProject.h"
#include "MapLoader.h"

#include <cmath>
#include <cstdlib>
#include <memory>

int32 RunGame(const FGameOptions& Options, std::FILE* Out, std::FILE* Err)
{
	if (Options.Seed)
	{
		std::srand(*Options.Seed);
	}
	const std::string MapPath = Options.MapPath.empty() ? GetDefaultMapPath() : Options.MapPath;
	const double FrameSeconds = 1.0 / double(Options.Fps);
	FEngineLoop Loop({GetVelmorantModules(), float(FrameSeconds), 1});
	if (!Loop.PreInit())
	{
		std::fprintf(Err, "velmorant: %s\n", Loop.GetError().c_str());
		return 1;
	}

	// The whole map is read and checked before the engine starts play, so a bad map stops the game
	// before anything runs or prints.
	std::string Error;
	std::unique_ptr<FMap> Map = FMap::LoadFromFile(MapPath, Error);
	if (!Map)
	{
		std::fprintf(Err, "%s\n", Error.c_str());
		Loop.Exit();
		return 2;
	}

	FGameEvents Events(Out, Options.bQuiet);
	Events.Install(Map->GetClasses());
	const bool bStarted = Loop.Init([&](const std::vector<UWorld*>& Worlds, std::string&) {
		Map->BuildWorld(*Worlds.front());
		return true;
	});
	if (!bStarted)
	{
		std::fprintf(Err, "velmorant: %s\n", Loop.GetError().c_str());
		Loop.Exit();
		return 1;
	}

	// Scripted calls run at the start of the frame whose time has reached them, before the world
	// ticks; frame times are counted in double so that long runs do not drift off the timeline.
	Loop.OnBeginFrame = [&](int32 Frame) { Map->RunTimeline(double(Frame) * FrameSeconds); };
	const double Seconds = Options.Seconds.value_or(Map->GetDuration());
	const int32 Frames = int32(std::ceil(Seconds * double(Options.Fps) - 1e-9));
	Loop.Run(Frames);

	// The pools are read while their bullets still exist.
	Events.PrintSummary(Map->GetClasses());
	std::fflush(Out);
	Loop.Exit();
	Map.reset();
	return 0;
}
