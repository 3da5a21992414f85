/*
 * Drives FEngineLoop through PreInit, Init, Tick or Run, and Exit, and checks what these stages
 * leave behind. Six small modules append their start-ups and shut-downs to one shared log, so load
 * order and reverse unloading can be compared as lists. The start-map callback given to Init is
 * where the tests look at the worlds before play and spawn their actors. The log, the module
 * manager and the object array are process-wide, so the tests clear the log where they read it and
 * end with Exit to unload what they loaded.
 */
#include "EngineLoop.h"

#include "Dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
/// Start-ups and shut-downs of the modules below, in the order they happened.
std::vector<std::string>& ModuleLog()
{
	static std::vector<std::string> Log;
	return Log;
}

// One template gives six distinct module types. Id is there just to tell the types apart; the name
// comes from the NameOf specialisations below.
template <int Id>
class TLoggingModule : public IModuleInterface
{
public:
	void StartupModule() override { ModuleLog().push_back(std::string("+") + NameOf()); }
	void ShutdownModule() override { ModuleLog().push_back(std::string("-") + NameOf()); }

private:
	static const char* NameOf();
};

using FLaunchEarlyPlugin = TLoggingModule<0>;
using FLaunchGame = TLoggingModule<1>;
using FLaunchDefaultPlugin = TLoggingModule<2>;
using FLaunchEarlyProject = TLoggingModule<3>;
using FLaunchLatePlugin = TLoggingModule<4>;
using FLaunchFirstProject = TLoggingModule<5>;
// These specialisations have to stand before IMPLEMENT_MODULE: using the class there may
// instantiate StartupModule, which calls NameOf, and a specialisation declared after that point is
// ill-formed.
template <> const char* FLaunchEarlyPlugin::NameOf() { return "LaunchEarlyPlugin"; }
template <> const char* FLaunchGame::NameOf() { return "LaunchGame"; }
template <> const char* FLaunchDefaultPlugin::NameOf() { return "LaunchDefaultPlugin"; }
template <> const char* FLaunchEarlyProject::NameOf() { return "LaunchEarlyProject"; }
template <> const char* FLaunchLatePlugin::NameOf() { return "LaunchLatePlugin"; }
template <> const char* FLaunchFirstProject::NameOf() { return "LaunchFirstProject"; }
}

IMPLEMENT_MODULE(FLaunchEarlyPlugin, LaunchEarlyPlugin)
IMPLEMENT_MODULE(FLaunchGame, LaunchGame)
IMPLEMENT_MODULE(FLaunchDefaultPlugin, LaunchDefaultPlugin)
IMPLEMENT_MODULE(FLaunchEarlyProject, LaunchEarlyProject)
IMPLEMENT_MODULE(FLaunchLatePlugin, LaunchLatePlugin)
IMPLEMENT_MODULE(FLaunchFirstProject, LaunchFirstProject)

namespace
{
/// Listed out of order on purpose: the loop orders by phase, then project before plug-in, then as listed.
std::vector<FModuleDescriptor> TestProject()
{
	return {
		{"LaunchLatePlugin", ELoadingPhase::PostEngineInit, true},
		{"LaunchDefaultPlugin", ELoadingPhase::Default, true},
		{"LaunchGame", ELoadingPhase::Default, false},
		{"LaunchEarlyPlugin", ELoadingPhase::PreDefault, true},
		{"LaunchEarlyProject", ELoadingPhase::PreDefault, false},
		{"LaunchFirstProject", ELoadingPhase::EarliestPossible, false},
	};
}

/// A content actor class that ticks and records the delta of every tick it receives.
UClass* TickRecorderClass(std::vector<float>& OutDeltas)
{
	// The counter gives a fresh class name per call, as the frame test creates one recorder class
	// for each of its cases in the same process.
	static int32 Counter = 0;
	UClass* Class = ContentClass::Create("LaunchTickRecorder_" + std::to_string(Counter++), AActor::StaticClass());
	Class->ContentConstructors.push_back([](UObject& Object) {
		AActor& Actor = static_cast<AActor&>(Object);
		Actor.PrimaryActorTick.bCanEverTick = true;
		Actor.CreateComponent<USceneComponent>(FName("Root"));
	});
	// The hook replaces ReceiveTick without calling the original it is handed. It holds a
	// reference to OutDeltas, so the vector must outlive the actors' last tick.
	ContentClass::OverrideHook<void(float)>(Class, FName("ReceiveTick"),
		[&OutDeltas](UObject&, const std::function<void(float)>&, float DeltaSeconds) { OutDeltas.push_back(DeltaSeconds); });
	return Class;
}
}

TEST(EngineLoop, LoadsPhaseByPhaseProjectModulesFirstAndShutsDownInReverse)
{
	ModuleLog().clear();
	FEngineLoop Loop({TestProject(), 1.f / 60.f, 1});
	ASSERT_TRUE(Loop.PreInit()) << Loop.GetError();
	// TestProject lists LaunchDefaultPlugin before LaunchGame, yet the game loads first because
	// both are in Default and it is the project module. LaunchLatePlugin is absent until Init.
	const std::vector<std::string> PreInitOrder = {
		"+LaunchFirstProject", "+LaunchEarlyProject", "+LaunchEarlyPlugin", "+LaunchGame", "+LaunchDefaultPlugin"};
	EXPECT_EQ(ModuleLog(), PreInitOrder);

	// PostEngineInit modules come with engine init, once the worlds exist and before the start map.
	bool bLateLoadedAtStartMap = false;
	size_t WorldsAtStartMap = 0;
	ASSERT_TRUE(Loop.Init([&](const std::vector<UWorld*>& Worlds, std::string&) {
		bLateLoadedAtStartMap = FModuleManager::Get().IsModuleLoaded("LaunchLatePlugin");
		WorldsAtStartMap = Worlds.size();
		EXPECT_FALSE(Worlds[0]->HasBegunPlay());
		return true;
	})) << Loop.GetError();
	EXPECT_TRUE(bLateLoadedAtStartMap);
	EXPECT_EQ(WorldsAtStartMap, 1u);
	EXPECT_TRUE(Loop.GetWorlds()[0]->HasBegunPlay());

	ModuleLog().clear();
	Loop.Exit();
	const std::vector<std::string> ShutdownOrder = {"-LaunchLatePlugin", "-LaunchDefaultPlugin", "-LaunchGame", "-LaunchEarlyPlugin",
		"-LaunchEarlyProject", "-LaunchFirstProject"};
	EXPECT_EQ(ModuleLog(), ShutdownOrder);
	EXPECT_TRUE(FModuleManager::Get().GetLoadOrder().empty());
}

TEST(EngineLoop, AModuleThatIsNotLinkedStopsPreInitAndNamesIt)
{
	ModuleLog().clear();
	std::vector<FModuleDescriptor> Modules = TestProject();
	// The bad module goes into Default, so the EarliestPossible and PreDefault modules have loaded
	// by the time PreInit fails, and Exit has something to unload.
	Modules.push_back({"LaunchNowhere", ELoadingPhase::Default, true});
	FEngineLoop Loop({Modules, 1.f / 60.f, 1});
	EXPECT_FALSE(Loop.PreInit());
	EXPECT_NE(Loop.GetError().find("'LaunchNowhere'"), std::string::npos) << Loop.GetError();
	EXPECT_NE(Loop.GetError().find("not linked"), std::string::npos) << Loop.GetError();
	// Phases after the failing one never load.
	EXPECT_FALSE(FModuleManager::Get().IsModuleLoaded("LaunchLatePlugin"));

	// What did load is shut down again.
	Loop.Exit();
	EXPECT_TRUE(FModuleManager::Get().GetLoadOrder().empty());
	// The first module to load is the last to unload, so this name at the end of the log shows
	// that the unwinding reached the bottom.
	EXPECT_EQ(ModuleLog().back(), "-LaunchFirstProject");
}

TEST(EngineLoop, AFailingStartMapStopsInitBeforePlay)
{
	FEngineLoop Loop({TestProject(), 1.f / 60.f, 1});
	ASSERT_TRUE(Loop.PreInit());
	EXPECT_FALSE(Loop.Init([](const std::vector<UWorld*>&, std::string& OutError) {
		OutError = "no such map";
		return false;
	}));
	EXPECT_EQ(Loop.GetError(), "no such map");
	// The world made before the callback is kept after the failure, not yet in play; Exit below
	// releases it.
	ASSERT_EQ(Loop.GetWorlds().size(), 1u);
	EXPECT_FALSE(Loop.GetWorlds()[0]->HasBegunPlay());
	Loop.Exit();
	EXPECT_TRUE(Loop.GetWorlds().empty());
}

TEST(EngineLoop, EveryFrameTicksEveryWorldWithTheFixedDelta)
{
	struct FDeltaCase
	{
		const char* Name;
		float DeltaSeconds;
		int32 Frames;
		int32 Worlds;
	};
	const FDeltaCase Cases[] = {
		{"SixtyHertz", 1.f / 60.f, 7, 1},
		{"ThirtyHertzTwoWorlds", 1.f / 30.f, 4, 2},
		{"QuarterSecond", 0.25f, 3, 1},
	};
	for (const FDeltaCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		std::vector<float> Deltas;
		UClass* Recorder = TickRecorderClass(Deltas);
		FEngineLoop Loop({TestProject(), Case.DeltaSeconds, Case.Worlds});
		ASSERT_TRUE(Loop.PreInit());
		ASSERT_TRUE(Loop.Init([&](const std::vector<UWorld*>& Worlds, std::string&) {
			for (UWorld* World : Worlds)
			{
				// Spawned before play begins, the recorder receives the first frame's tick too, so
				// the counts below come out exact: 4 frames in 2 worlds give 8 deltas.
				World->SpawnActor(Recorder, FTransform::Identity);
			}
			return true;
		}));
		std::vector<int32> BeginFrames;
		std::vector<int32> EndFrames;
		Loop.OnBeginFrame = [&](int32 Frame) { BeginFrames.push_back(Frame); };
		Loop.OnEndFrame = [&](int32 Frame) { EndFrames.push_back(Frame); };
		Loop.Run(Case.Frames);

		EXPECT_EQ(Loop.GetFrameCount(), Case.Frames);
		ASSERT_EQ(Deltas.size(), size_t(Case.Frames * Case.Worlds));
		for (const float Delta : Deltas)
		{
			EXPECT_EQ(Delta, Case.DeltaSeconds);
		}
		for (UWorld* World : Loop.GetWorlds())
		{
			EXPECT_EQ(World->GetDeltaSeconds(), Case.DeltaSeconds);
			EXPECT_EQ(World->GetFrameNumber(), uint64(Case.Frames));
		}
		ASSERT_EQ(BeginFrames.size(), size_t(Case.Frames));
		EXPECT_EQ(BeginFrames.front(), 0);
		EXPECT_EQ(BeginFrames.back(), Case.Frames - 1);
		EXPECT_EQ(EndFrames, BeginFrames);
		Loop.Exit();
		// The recorder class belongs to one case. Exit ends the worlds first; then the class's
		// default object is marked and collected, so that no object of the class remains when its
		// registration is removed.
		Recorder->GetDefaultObject()->MarkPendingKill();
		FUObjectArray::Get().CollectGarbage();
		FReflectionRegistry::Get().RemoveContentClass(Recorder);
	}
}

TEST(EngineLoop, AFrameFreesWhatItDestroyedAndAgesOnScreenMessages)
{
	FEngineLoop Loop({TestProject(), 0.1f, 1});
	ASSERT_TRUE(Loop.PreInit());
	TWeakObjectPtr<AActor> Doomed;
	ASSERT_TRUE(Loop.Init([&](const std::vector<UWorld*>& Worlds, std::string&) {
		Doomed = Worlds[0]->SpawnActor(AActor::StaticClass(), FTransform::Identity);
		return true;
	}));
	FOnScreenDebug::Get().Clear();
	FOnScreenDebug::Get().AddOnScreenDebugMessage(-1, 0.25f, FColor::White, "short-lived");
	int32 ObjectsBeforeFree = 0;
	Loop.OnBeginFrame = [&](int32 Frame) {
		if (Frame == 0)
		{
			Doomed->Destroy();
			// Counted after Destroy but inside the frame, so a lower count after Tick shows that
			// the frame itself collected the actor.
			ObjectsBeforeFree = FUObjectArray::Get().Num();
		}
	};
	Loop.Tick();
	EXPECT_LT(FUObjectArray::Get().Num(), ObjectsBeforeFree);
	EXPECT_EQ(FOnScreenDebug::Get().GetMessages().size(), 1u);
	// At 0.1 s a frame the 0.25 s message has 0.15 s left after the first tick and 0.05 s after
	// the second; the third uses it up.
	Loop.Run(2);
	EXPECT_TRUE(FOnScreenDebug::Get().GetMessages().empty());

	TWeakObjectPtr<UWorld> World = Loop.GetWorlds()[0];
	Loop.Exit();
	EXPECT_FALSE(World.IsValid());
}
