#include "VelmorantGame.h"

#include "EngineLoop.h"
#include "GameEvents.h"
#include "GameProject.h"
#include "MapLoader.h"
#include "NetPlay.h"
#include "Picture.h"
#include "ProgressLine.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include <unistd.h>

int32 RunGame(const FGameOptions& Options, std::FILE* Out, std::FILE* Err, const FGameFrameHook& OnFrame)
{
	const std::string MapPath = Options.MapPath.empty() ? GetDefaultMapPath() : Options.MapPath;
	const double FrameSeconds = 1.0 / double(Options.Fps);
	// World 0 is the server's (or the only one); the clients' follow it.
	FEngineLoop Loop({GetVelmorantModules(), float(FrameSeconds), 1 + Options.Clients});
	if (!Loop.PreInit())
	{
		std::fprintf(Err, "velmorant: %s\n", Loop.GetError().c_str());
		return 1;
	}
	// Seeded once the engine's default objects exist, so that a seed plays the same game in every
	// run of the process; without one the game plays the default seed, as --help says.
	std::srand(Options.Seed.value_or(DefaultSeed));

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
	Map->SetAnswerListener([&Events](const FTimelineAnswer& Answer) { Events.WriteAnswer(Answer); });
	std::unique_ptr<FNetPlay> Net;
	const bool bStarted = Loop.Init([&](const std::vector<UWorld*>& Worlds, std::string&) {
		if (Options.Clients > 0)
		{
			FNetLinkSettings Link;
			Link.LatencySeconds = Options.LatencyMs / 1000.f;
			Link.JitterSeconds = Options.JitterMs / 1000.f;
			Link.LossProbability = Options.Loss;
			Link.Seed = int32(Options.Seed.value_or(DefaultSeed));
			Net = std::make_unique<FNetPlay>(*Worlds.front(), std::vector<UWorld*>(Worlds.begin() + 1, Worlds.end()), Link);
			// The clients' copies report to the comparison only; the event lines are the server's.
			Events.SetReportedWorld(Worlds.front());
			Events.SetWatcher(Net.get());
		}
		if (!Options.Picture.Path.empty())
		{
			StartPictureHistory(*Worlds.front());
		}
		// Every machine holds its own copy of the level; the first world built runs the timeline.
		for (UWorld* World : Worlds)
		{
			Map->BuildWorld(*World);
		}
		if (Net)
		{
			std::vector<AActor*> Players;
			for (int32 Client = 0; Client < Options.Clients; ++Client)
			{
				Players.push_back(Map->FindPlayer(Client));
			}
			Net->Connect(Players);
		}
		// The server's barrels fire; a client's copies of replicated barrels show what reaches that
		// client. The barrels of a client's own, unreplicated actors take no part in the game.
		for (size_t Machine = 0; Machine < Worlds.size(); ++Machine)
		{
			const int32 Client = int32(Machine) - 1;
			Map->ForEachComponentIn(*Worlds[Machine], [&](const std::string& Path, UActorComponent& Component) {
				UTJBarrel* Barrel = Cast<UTJBarrel>(&Component);
				if (Barrel && (Client < 0 || (Barrel->GetOwner() && Barrel->GetOwner()->bReplicates)))
				{
					Events.WatchBarrel(*Barrel, Path, Client);
				}
			});
		}
		Events.InstallScreenMessages(*Worlds.front());
		return true;
	});
	if (!bStarted)
	{
		Events.UninstallScreenMessages();
		Events.SetWatcher(nullptr);
		Net.reset();
		std::fprintf(Err, "velmorant: %s\n", Loop.GetError().c_str());
		Loop.Exit();
		return 1;
	}

	// Scripted calls run at the start of the frame whose time has reached them, before the world
	// ticks and after the network has delivered what arrived; frame times are counted in double so
	// that long runs do not drift off the timeline. Only the server runs the timeline: the clients
	// see its bullets through replication.
	Loop.OnBeginFrame = [&](int32 Frame) {
		if (Net)
		{
			Net->BeginFrame(FrameSeconds);
		}
		Map->RunTimeline(double(Frame) * FrameSeconds);
	};
	const double Seconds = Options.Seconds.value_or(Map->GetDuration());
	const int32 Frames = int32(std::ceil(Seconds * double(Options.Fps) - 1e-9));
	// Progress goes to a terminal only, never into redirected output or a log.
	std::optional<FProgressLine> Progress;
	if (::isatty(::fileno(Err)))
	{
		Progress.emplace(Seconds);
	}
	const auto Start = std::chrono::steady_clock::now();
	// Sent before garbage collection, so that the bullets destroyed this frame close their channels.
	Loop.OnWorldsTicked = [&](int32 Frame) {
		Events.EndFrame();
		if (Net)
		{
			Net->EndFrame();
		}
		if (Progress)
		{
			const double Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
			if (const std::string Text = Progress->Update(Wall, double(Frame + 1) * FrameSeconds); !Text.empty())
			{
				std::fputs(Text.c_str(), Err);
				std::fflush(Err);
			}
		}
	};
	if (OnFrame)
	{
		Loop.OnEndFrame = [&](int32 Frame) {
			FGameFrame View;
			View.Index = Frame;
			View.Worlds = Loop.GetWorlds();
			if (Net)
			{
				View.Server = &Net->GetServer();
				for (int32 Client = 0; Client < Net->NumClients(); ++Client)
				{
					View.Clients.push_back(&Net->GetClient(Client));
				}
			}
			OnFrame(View);
		};
	}
	Loop.Run(Frames);
	if (Progress)
	{
		std::fputs(Progress->Finish().c_str(), Err);
	}

	// The pools are read while their bullets still exist.
	Events.PrintSummary(Map->GetClasses());
	if (Net)
	{
		Net->PrintReport(Out, Events, Map->GetClasses());
	}
	std::fflush(Out);
	int32 ExitCode = 0;
	if (!Options.Picture.Path.empty())
	{
		const FPictureCaption Caption{std::filesystem::path(MapPath).filename().string(), double(Frames) * FrameSeconds, Options.Fps};
		FPictureReport Report;
		if (!WritePicture(*Loop.GetWorlds().front(), *Map, Options.Picture, Caption, Report, Error))
		{
			std::fprintf(Err, "velmorant: cannot write the picture: %s\n", Error.c_str());
			ExitCode = 1;
		}
	}
	// The network goes before the worlds it is hooked into.
	Events.UninstallScreenMessages();
	Events.SetWatcher(nullptr);
	Net.reset();
	Loop.Exit();
	Map.reset();
	return ExitCode;
}
