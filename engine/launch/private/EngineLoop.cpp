#include "EngineLoop.h"

#include "ObjectArray.h"
#include "OnScreenDebug.h"

#include <fmt/format.h>

#include <utility>

namespace
{
const char* PhaseName(ELoadingPhase Phase)
{
	switch (Phase)
	{
	case ELoadingPhase::EarliestPossible: return "EarliestPossible";
	case ELoadingPhase::PostConfigInit: return "PostConfigInit";
	case ELoadingPhase::PostSplashScreen: return "PostSplashScreen";
	case ELoadingPhase::PreEarlyLoadingScreen: return "PreEarlyLoadingScreen";
	case ELoadingPhase::PreLoadingScreen: return "PreLoadingScreen";
	case ELoadingPhase::PreDefault: return "PreDefault";
	case ELoadingPhase::Default: return "Default";
	case ELoadingPhase::PostDefault: return "PostDefault";
	case ELoadingPhase::PostEngineInit: return "PostEngineInit";
	}
	return "?";
}
}

FEngineLoop::FEngineLoop(FEngineLoopSettings InSettings) : Settings(std::move(InSettings))
{
}

FEngineLoop::~FEngineLoop()
{
	Exit();
}

bool FEngineLoop::LoadPhase(ELoadingPhase Phase)
{
	if (FModuleManager::Get().LoadModulesForPhase(Phase, Settings.Modules))
	{
		return true;
	}
	// The manager loads what it can; name the first module of the phase that is still missing.
	for (const FModuleDescriptor& Descriptor : Settings.Modules)
	{
		if (Descriptor.LoadingPhase == Phase && !FModuleManager::Get().IsModuleLoaded(Descriptor.Name))
		{
			Error = FModuleManager::Get().IsRegistered(Descriptor.Name)
				? fmt::format("module '{}' ({}) failed to start", Descriptor.Name, PhaseName(Phase))
				: fmt::format("module '{}' ({}) is not linked into this program", Descriptor.Name, PhaseName(Phase));
			return false;
		}
	}
	Error = fmt::format("modules of phase {} failed to load", PhaseName(Phase));
	return false;
}

bool FEngineLoop::PreInit()
{
	check(State == EState::Created);
	State = EState::PreInitialized;
	// PostEngineInit is not part of pre-init: those modules wait for the engine and its worlds.
	for (uint8 Phase = uint8(ELoadingPhase::EarliestPossible); Phase <= uint8(ELoadingPhase::PostDefault); ++Phase)
	{
		if (!LoadPhase(ELoadingPhase(Phase)))
		{
			return false;
		}
	}
	// The loaded modules' native classes get their default objects now, before anything plays: a
	// default object made on first use later would run its constructor (which may draw from rand)
	// at a point that depends on what ran before.
	for (UClass* Class : FReflectionRegistry::Get().GetClasses())
	{
		if (Class->HasAnyClassFlags(CLASS_Native) && !Class->HasAnyClassFlags(CLASS_Abstract))
		{
			Class->GetDefaultObject();
		}
	}
	return true;
}

bool FEngineLoop::Init(const FStartMap& StartMap)
{
	check(State == EState::PreInitialized);
	if (!ensure(Settings.NumWorlds >= 1) || !ensure(Settings.FixedDeltaSeconds > 0.f))
	{
		Error = "the engine loop needs at least one world and a positive frame length";
		return false;
	}
	State = EState::Running;
	for (int32 Index = 0; Index < Settings.NumWorlds; ++Index)
	{
		Worlds.push_back(UWorld::CreateWorld(FName(Index == 0 ? std::string("GameWorld") : fmt::format("GameWorld_{}", Index))));
	}
	if (!LoadPhase(ELoadingPhase::PostEngineInit))
	{
		return false;
	}
	if (StartMap && !StartMap(Worlds, Error))
	{
		if (Error.empty())
		{
			Error = "the start map failed to load";
		}
		return false;
	}
	// Play begins only once the whole map stands, so that no actor's begin-play sees half a level.
	for (UWorld* World : Worlds)
	{
		World->BeginPlay();
	}
	return true;
}

void FEngineLoop::Tick()
{
	check(State == EState::Running);
	if (OnBeginFrame)
	{
		OnBeginFrame(FrameCount);
	}
	for (UWorld* World : Worlds)
	{
		World->Tick(Settings.FixedDeltaSeconds);
	}
	if (OnWorldsTicked)
	{
		OnWorldsTicked(FrameCount);
	}
	// The end of the frame is the safe point: nothing of this frame still uses a destroyed object.
	FUObjectArray::Get().CollectGarbage();
	FOnScreenDebug::Get().Tick(Settings.FixedDeltaSeconds);
	if (OnEndFrame)
	{
		OnEndFrame(FrameCount);
	}
	++FrameCount;
}

void FEngineLoop::Run(int32 NumFrames)
{
	for (int32 Frame = 0; Frame < NumFrames; ++Frame)
	{
		Tick();
	}
}

void FEngineLoop::Exit()
{
	if (State == EState::Exited || State == EState::Created)
	{
		State = EState::Exited;
		return;
	}
	State = EState::Exited;
	for (UWorld* World : Worlds)
	{
		World->DestroyWorld();
	}
	Worlds.clear();
	FUObjectArray::Get().CollectGarbage();
	FModuleManager::Get().UnloadModulesAtShutdown();
}
