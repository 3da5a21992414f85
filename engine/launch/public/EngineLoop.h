#pragma once

#include "EngineMinimal.h"
#include "ModuleManager.h"

#include <functional>
#include <string>
#include <vector>

/// What the engine loop runs: the project's modules, how many game worlds, and the frame length.
struct FEngineLoopSettings
{
	/// The project's modules and its plug-ins' modules, each loaded in the phase it names.
	std::vector<FModuleDescriptor> Modules;
	/// Seconds every frame advances the worlds by; the loop runs at a fixed step.
	float FixedDeltaSeconds = 1.f / 60.f;
	/// Game worlds created at engine init.
	int32 NumWorlds = 1;
};

/// Process entry to exit on the game thread: modules loaded phase by phase, engine init with the
/// start map, a fixed-step frame loop, and shut-down in reverse order.
class FEngineLoop
{
public:
	/// Fills the freshly created worlds with the start map; false aborts the start (see GetError).
	using FStartMap = std::function<bool(const std::vector<UWorld*>& Worlds, std::string& OutError)>;
	/// Called with the index of the frame (0 for the first).
	using FFrameHook = std::function<void(int32 FrameIndex)>;

	explicit FEngineLoop(FEngineLoopSettings InSettings);
	/// Exits if the loop has not exited yet.
	~FEngineLoop();
	FEngineLoop(const FEngineLoop&) = delete;
	FEngineLoop& operator=(const FEngineLoop&) = delete;

	/// Loads the modules of every phase from EarliestPossible to PostDefault: in each phase the
	/// project's modules, then the plug-ins'. False when a module is not linked into the program or
	/// fails to start; GetError names it.
	[[nodiscard]] bool PreInit();
	/// Engine init: creates the worlds, loads the PostEngineInit modules, runs StartMap, then begins
	/// play in every world. Requires a successful PreInit.
	[[nodiscard]] bool Init(const FStartMap& StartMap);
	/// One frame: OnBeginFrame, every world's tick by the fixed delta, OnWorldsTicked, garbage
	/// collection, the on-screen debug output's ageing, then OnEndFrame.
	void Tick();
	/// NumFrames frames of Tick.
	void Run(int32 NumFrames);
	/// Destroys the worlds, frees their objects and unloads every module in reverse load order. Safe
	/// to call more than once, and after a failed PreInit or Init.
	void Exit();

	/// Runs at the start of each frame, before the worlds tick (scripted calls go here).
	FFrameHook OnBeginFrame;
	/// Runs after every world has ticked and before garbage collection, so that what the worlds did
	/// this frame (actors destroyed included) is still there to be read (network sends go here).
	FFrameHook OnWorldsTicked;
	/// Runs at the end of each frame, after garbage collection.
	FFrameHook OnEndFrame;

	const FEngineLoopSettings& GetSettings() const { return Settings; }
	/// The game worlds, valid between Init and Exit.
	const std::vector<UWorld*>& GetWorlds() const { return Worlds; }
	/// Frames run so far.
	int32 GetFrameCount() const { return FrameCount; }
	/// Why PreInit or Init failed.
	const std::string& GetError() const { return Error; }

private:
	[[nodiscard]] bool LoadPhase(ELoadingPhase Phase);

	enum class EState : uint8
	{
		Created,
		PreInitialized,
		Running,
		Exited,
	};

	FEngineLoopSettings Settings;
	std::vector<UWorld*> Worlds;
	std::string Error;
	int32 FrameCount = 0;
	EState State = EState::Created;
};
