/*
 * Checks how a scene mirrors a world's primitives as proxies and turns them into pictures on a
 * render thread. A test component hands out a proxy that draws one red line and logs each step
 * with its thread, so tests can tell what ran where. Tests build a world and a scene, request
 * frames, and wait on the returned future before they look at pixels, line counts or the log. In
 * the usual 64 cm, 64 pixel top view one pixel is one cm, world +X goes up from row 32 and +Y goes
 * right from column 32.
 */
#include "RenderScene.h"

#include "CollisionSceneProxy.h"
#include "DrawDebugHelpers.h"
#include "TestWorld.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
/// What the test proxies did and on which thread; written from both threads.
class FProxyLog
{
public:
	struct FEvent
	{
		std::string What;
		int32 ComponentId;
		std::thread::id Thread;
	};
	void Add(const char* What, int32 ComponentId)
	{
		std::lock_guard Lock(Mutex);
		Events.push_back({What, ComponentId, std::this_thread::get_id()});
	}
	std::vector<FEvent> Take()
	{
		std::lock_guard Lock(Mutex);
		// Emptying the log here means each later count covers just the events since the previous
		// Take.
		return std::exchange(Events, {});
	}

private:
	std::mutex Mutex;
	std::vector<FEvent> Events;
};

// Global because proxies are built from a component alone and have no other way to reach a log.
FProxyLog GProxyLog;

/// Draws a red line 10 cm along its component's X axis, and logs its life.
class FLineTestProxy final : public FPrimitiveSceneProxy
{
public:
	explicit FLineTestProxy(const UPrimitiveComponent* Component) : FPrimitiveSceneProxy(Component) { GProxyLog.Add("Create", GetPrimitiveComponentId()); }
	~FLineTestProxy() override { GProxyLog.Add("Destroy", GetPrimitiveComponentId()); }
	std::size_t GetTypeHash() const override { return 1; }
	uint32 GetMemoryFootprint() const override { return sizeof(*this); }
	FPrimitiveViewRelevance GetViewRelevance(const FSceneView* View) const override
	{
		GProxyLog.Add("Relevance", GetPrimitiveComponentId());
		// Starts from the base class's answer and adds one flag, so the base's decision on whether
		// the view shows the primitive still stands.
		FPrimitiveViewRelevance Relevance = FPrimitiveSceneProxy::GetViewRelevance(View);
		Relevance.bDynamicRelevance = true;
		return Relevance;
	}
	void GetDynamicMeshElements(const std::vector<const FSceneView*>& Views, const FSceneViewFamily&, uint32 VisibilityMap,
		FMeshElementCollector& Collector) const override
	{
		GProxyLog.Add("Draw", GetPrimitiveComponentId());
		for (std::size_t Index = 0; Index < Views.size(); ++Index)
		{
			// Bit Index of the map belongs to Views[Index]; with 32 bits, a larger index could not
			// be shifted to. Views whose bit is clear get no line.
			if (VisibilityMap & (1u << Index))
			{
				// Both ends go through the proxy's current transform, so the line follows the
				// component once a move has reached the proxy.
				Collector.GetPDI(static_cast<int32>(Index))
					->DrawLine(GetLocalToWorld().TransformPosition(FVector::ZeroVector), GetLocalToWorld().TransformPosition({10.f, 0.f, 0.f}),
						FLinearColor::Red, SDPG_World, 0.f);
			}
		}
	}
};
}

/// A primitive that draws through FLineTestProxy.
class URenderTestComponent : public UPrimitiveComponent
{
	DECLARE_CLASS(URenderTestComponent, UPrimitiveComponent)
public:
	// The caller takes over the raw pointer; the component never deletes it, and the tests expect
	// its destructor to run on the render thread.
	FPrimitiveSceneProxy* CreateSceneProxy() override { return new FLineTestProxy(this); }
};
IMPLEMENT_CLASS(URenderTestComponent, "RenderTestComponent", "/Script/EngineTests", CLASS_Native, [](TClassBuilder<URenderTestComponent>&) {})

namespace
{
class RenderSceneTest : public ::testing::Test
{
protected:
	// Drops events left by earlier tests, because the log outlives each fixture.
	void SetUp() override { GProxyLog.Take(); }

	URenderTestComponent* CreateLine(const FVector& Location)
	{
		AActor* Actor = World.CreateActor(Location);
		URenderTestComponent* Line = Actor->CreateComponent<URenderTestComponent>(FName("Line"));
		// Attached to the actor's root with a zero offset, so moving the root moves the line too.
		Line->AttachToComponent(Actor->GetRootComponent(), FAttachmentTransformRules::KeepRelativeTransform);
		return Line;
	}

	static int32 CountEvents(const std::vector<FProxyLog::FEvent>& Events, const char* What, std::thread::id Thread)
	{
		int32 Count = 0;
		for (const FProxyLog::FEvent& Event : Events)
		{
			// Name and thread must both match, so an event on the wrong thread lowers the count
			// instead of passing unnoticed.
			Count += Event.What == What && Event.Thread == Thread ? 1 : 0;
		}
		return Count;
	}

	// Asks on the render thread and blocks for the answer, which keeps the captured references
	// valid while the command runs. Tests also use it as a barrier: removals queued earlier must
	// be done when it returns.
	int32 CountProxiesOnRenderThread(FScene& Scene)
	{
		std::promise<int32> Count;
		RenderThread.Enqueue([&] { Count.set_value(Scene.GetNumProxies_RenderThread()); });
		return Count.get_future().get();
	}

	static FRenderedView RenderOne(FScene& Scene, const FSceneView& View)
	{
		// Waits for the frame, then moves the single view out of the local result to avoid copying
		// its pixels.
		FRenderedFrame Frame = Scene.RenderFrame({{View, ""}}).get();
		return std::move(Frame.Views.at(0));
	}

	// Declared before World, so it is destroyed after it, and the render thread is still there
	// while the world is torn down.
	FRenderThread RenderThread;
	FTestWorld World;
};
}

TEST_F(RenderSceneTest, ProxiesAreMadeOnTheGameThreadAndLiveAndDieOnTheRenderThread)
{
	const std::thread::id GameThread = std::this_thread::get_id();
	URenderTestComponent* Before = CreateLine(FVector::ZeroVector);
	// One component exists before the scene and one is created after it, which covers both ways
	// in: pickup by the constructor and later registration.
	FScene Scene(World.Get(), RenderThread);
	URenderTestComponent* After = CreateLine({0.f, 20.f, 0.f});
	EXPECT_NE(Before->SceneProxy, nullptr);
	EXPECT_NE(After->SceneProxy, nullptr);
	EXPECT_EQ(Scene.GetNumPrimitives(), 2);
	EXPECT_EQ(CountProxiesOnRenderThread(Scene), 2);

	const FRenderedView Rendered = RenderOne(Scene, MakeTopView(FVector::ZeroVector, 64.f, 64, 64, true));
	EXPECT_EQ(Rendered.NumProxyLines, 2);
	std::vector<FProxyLog::FEvent> Events = GProxyLog.Take();
	EXPECT_EQ(CountEvents(Events, "Create", GameThread), 2);
	EXPECT_EQ(CountEvents(Events, "Relevance", RenderThread.GetThreadId()), 2);
	EXPECT_EQ(CountEvents(Events, "Draw", RenderThread.GetThreadId()), 2);
	// Creation is the one proxy step allowed on the game thread; a single relevance or draw call
	// there would make this sum nonzero.
	EXPECT_EQ(CountEvents(Events, "Relevance", GameThread) + CountEvents(Events, "Draw", GameThread), 0);

	After->UnregisterComponent();
	EXPECT_EQ(After->SceneProxy, nullptr);
	EXPECT_EQ(Scene.GetNumPrimitives(), 1);
	// The component's pointer is cleared at once, but the proxy dies later on the render thread.
	// Waiting for this count ensures that the destroy event is logged before the Take below.
	EXPECT_EQ(CountProxiesOnRenderThread(Scene), 1);
	Events = GProxyLog.Take();
	ASSERT_EQ(Events.size(), 1u);
	EXPECT_EQ(Events[0].What, "Destroy");
	EXPECT_EQ(Events[0].ComponentId, After->GetUniqueID());
	EXPECT_EQ(Events[0].Thread, RenderThread.GetThreadId());
}

TEST_F(RenderSceneTest, RemovedSceneFreesEveryProxyAndNewPrimitivesGetNone)
{
	URenderTestComponent* Line = CreateLine(FVector::ZeroVector);
	{
		FScene Scene(World.Get(), RenderThread);
		ASSERT_NE(Line->SceneProxy, nullptr);
	}
	EXPECT_EQ(Line->SceneProxy, nullptr);
	EXPECT_EQ(World->Scene, nullptr);
	// No flush comes first, so the scene's destructor must not return until the render thread has
	// destroyed the proxy.
	const std::vector<FProxyLog::FEvent> Events = GProxyLog.Take();
	EXPECT_EQ(CountEvents(Events, "Destroy", RenderThread.GetThreadId()), 1);
	URenderTestComponent* Later = CreateLine(FVector::ZeroVector);
	EXPECT_EQ(Later->SceneProxy, nullptr);
	// Unregistering without a scene is fine: the proxy was already taken back.
	Line->UnregisterComponent();
}

TEST_F(RenderSceneTest, WorldDestroyedBeforeTheSceneUnregistersEveryPrimitive)
{
	// Uses a world of its own, since the test destroys it midway and the fixture's world should
	// stay intact.
	FTestWorld Other;
	// Held by pointer so that the test can choose to end the scene after the world.
	auto Scene = std::make_unique<FScene>(Other.Get(), RenderThread);
	AActor* Actor = Other.CreateActor();
	Actor->CreateComponent<URenderTestComponent>(FName("Line"));
	EXPECT_EQ(Scene->GetNumPrimitives(), 1);
	Other->DestroyWorld();
	EXPECT_EQ(Scene->GetNumPrimitives(), 0);
	EXPECT_EQ(CountProxiesOnRenderThread(*Scene), 0);
	// The scene goes after its world: it must not reach into the destroyed world.
	Scene.reset();
}

TEST_F(RenderSceneTest, MovedComponentIsDrawnWhereItIsNow)
{
	URenderTestComponent* Line = CreateLine(FVector::ZeroVector);
	FScene Scene(World.Get(), RenderThread);
	const FSceneView View = MakeTopView(FVector::ZeroVector, 64.f, 64, 64, true);
	// From the origin along +X: pixel column 32, rows 22 to 32.
	EXPECT_EQ(RenderOne(Scene, View).Image.At(32, 27), FColor::Red);

	Line->GetOwner()->GetRootComponent()->SetWorldLocation({0.f, 20.5f, 0.f});
	// Nothing pushes the move by hand, so requesting a frame must itself bring the new transform
	// to the proxy.
	const FRenderedView Moved = RenderOne(Scene, View);
	EXPECT_EQ(Moved.Image.At(32, 27), View.BackgroundColor);
	// Y = 20.5 lands at 32 + 20.5 = 52.5, the middle of column 52.
	EXPECT_EQ(Moved.Image.At(52, 27), FColor::Red);
}

TEST_F(RenderSceneTest, DirtyRenderStateGetsANewProxy)
{
	URenderTestComponent* Line = CreateLine(FVector::ZeroVector);
	FScene Scene(World.Get(), RenderThread);
	// Discards the first proxy's create event, so the two events counted below belong to the swap
	// alone.
	GProxyLog.Take();
	const FPrimitiveSceneProxy* OldProxy = Line->SceneProxy;
	Line->MarkRenderStateDirty();
	Scene.SendEndOfFrameUpdates();
	// Waits for the old proxy's destruction, which would otherwise race with reading the log.
	RenderThread.Flush();
	EXPECT_FALSE(Line->bRenderStateDirty);
	EXPECT_NE(Line->SceneProxy, nullptr);
	// OldProxy is already deleted here; its address may be compared but not dereferenced.
	EXPECT_NE(Line->SceneProxy, OldProxy);
	// The new proxy is made on the game thread at once; the old one goes on the render thread.
	const std::vector<FProxyLog::FEvent> Events = GProxyLog.Take();
	ASSERT_EQ(Events.size(), 2u);
	EXPECT_EQ(CountEvents(Events, "Create", std::this_thread::get_id()), 1);
	EXPECT_EQ(CountEvents(Events, "Destroy", RenderThread.GetThreadId()), 1);
	EXPECT_EQ(CountProxiesOnRenderThread(Scene), 1);
}

TEST_F(RenderSceneTest, ViewsShowWhatTheirFlagsAllow)
{
	URenderTestComponent* Line = CreateLine(FVector::ZeroVector);
	URenderTestComponent* Hidden = CreateLine({0.f, 20.f, 0.f});
	// Set before the scene exists, so the proxy is created with the flag already in place.
	Hidden->SetHiddenInGame(true);
	FScene Scene(World.Get(), RenderThread);

	// ShowOnly tells two cases apart: nullopt applies no filter, while an empty list lets nothing
	// through.
	struct FCase { const char* Name; bool bGame; std::vector<int32> HiddenIds; std::optional<std::vector<int32>> ShowOnly; int32 ExpectedLines; };
	const FCase Cases[] = {
		{"GameViewSkipsHiddenInGame", true, {}, std::nullopt, 1},
		{"EditorViewShowsHiddenInGame", false, {}, std::nullopt, 2},
		{"HiddenList", false, {Line->GetUniqueID()}, std::nullopt, 1},
		{"ShowOnlyList", false, {}, std::vector<int32>{Hidden->GetUniqueID()}, 1},
		{"ShowOnlyNothing", false, {}, std::vector<int32>{}, 0},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FSceneView View = MakeTopView(FVector::ZeroVector, 64.f, 64, 64, Case.bGame);
		View.HiddenPrimitives = Case.HiddenIds;
		View.ShowOnlyPrimitives = Case.ShowOnly;
		// Each visible proxy draws exactly one line, so the line count equals the number of
		// primitives shown.
		EXPECT_EQ(RenderOne(Scene, View).NumProxyLines, Case.ExpectedLines);
	}
}

TEST_F(RenderSceneTest, WorldDebugLinesAreDrawnUnderTheProxies)
{
	CreateLine(FVector::ZeroVector);
	FScene Scene(World.Get(), RenderThread);
	// A white debug line over the same pixels as the proxy's red one, and one of its own further on.
	DrawDebugLine(&World.Get(), FVector::ZeroVector, {10.f, 0.f, 0.f}, FColor::White);
	DrawDebugLine(&World.Get(), {0.f, -20.5f, 0.f}, {10.f, -20.5f, 0.f}, FColor::White);
	const FRenderedView Rendered = RenderOne(Scene, MakeTopView(FVector::ZeroVector, 64.f, 64, 64, true));
	EXPECT_EQ(Rendered.NumDebugLines, static_cast<int32>(World->DebugLines.size()));
	EXPECT_EQ(Rendered.Image.At(32, 27), FColor::Red);
	// Y = -20.5 lands at 32 - 20.5 = 11.5, in column 11, where no proxy line covers the white one.
	EXPECT_EQ(Rendered.Image.At(11, 27), FColor::White);
}

TEST_F(RenderSceneTest, PicturesAreWrittenPerViewAndBadPathsReported)
{
	CreateLine(FVector::ZeroVector);
	FScene Scene(World.Get(), RenderThread);
	const std::string Good = (std::filesystem::temp_directory_path() / ("trajectra_scene_" + std::to_string(::getpid()) + ".png")).string();
	// The parent folder is never created, so this write has to fail while the other view of the
	// same frame succeeds.
	const std::string Bad = Good + ".missing/picture.png";
	const FSceneView View = MakeTopView(FVector::ZeroVector, 64.f, 64, 64, true);
	const FRenderedFrame Frame = Scene.RenderFrame({{View, Good}, {View, Bad}}).get();
	ASSERT_EQ(Frame.Views.size(), 2u);
	EXPECT_TRUE(Frame.Views[0].bWritten) << Frame.Views[0].Error;
	FImage Read;
	std::string Error;
	ASSERT_TRUE(ReadPng(Good, Read, Error)) << Error;
	EXPECT_EQ(Read.Pixels, Frame.Views[0].Image.Pixels);
	EXPECT_FALSE(Frame.Views[1].bWritten);
	EXPECT_NE(Frame.Views[1].Error.find(Bad), std::string::npos);
	std::filesystem::remove(Good);
}

TEST_F(RenderSceneTest, ViewsBeyondTheVisibilityMapAreDroppedWithAnError)
{
	CreateLine(FVector::ZeroVector);
	FScene Scene(World.Get(), RenderThread);
	// Each view needs its own bit in the visibility map, so two requests beyond the limit cannot
	// be drawn. They still get entries in the result, which keeps results lined up with requests
	// by index.
	std::vector<FViewRequest> Requests(FScene::MaxViewsPerFrame + 2, FViewRequest{MakeTopView(FVector::ZeroVector, 64.f, 8, 8, true), ""});
	const FRenderedFrame Frame = Scene.RenderFrame(std::move(Requests)).get();
	ASSERT_EQ(Frame.Views.size(), static_cast<std::size_t>(FScene::MaxViewsPerFrame + 2));
	// The last index within the limit draws normally; the next one is the first to carry an error.
	EXPECT_EQ(Frame.Views[FScene::MaxViewsPerFrame - 1].NumProxyLines, 1);
	EXPECT_TRUE(Frame.Views[FScene::MaxViewsPerFrame - 1].Error.empty());
	EXPECT_FALSE(Frame.Views[FScene::MaxViewsPerFrame].Error.empty());
	EXPECT_EQ(Frame.Views[FScene::MaxViewsPerFrame + 1].NumProxyLines, 0);
}

TEST_F(RenderSceneTest, HistoryViewsDrawEveryLineTheRunKept)
{
	// Switched on before the line is drawn, so that the line is recorded.
	World->DebugLineHistory.bEnabled = true;
	FScene Scene(World.Get(), RenderThread);
	DrawDebugLine(&World.Get(), FVector::ZeroVector, {10.f, 0.f, 0.f}, FColor::White, false, 0.1f);
	// Runs past the line's 0.1 s lifetime, so it leaves the live list and survives only in the
	// history.
	World.Tick(0.5f, 2);
	ASSERT_TRUE(World->DebugLines.empty());
	FViewRequest Live(MakeTopView(FVector::ZeroVector, 64.f, 64, 64, false), "");
	// A copy that differs in one flag, so any difference between the pictures comes from the
	// history.
	FViewRequest History = Live;
	History.bDrawDebugLineHistory = true;
	const FRenderedFrame Frame = Scene.RenderFrame({Live, History}).get();
	ASSERT_EQ(Frame.Views.size(), 2u);
	EXPECT_EQ(Frame.Views[0].NumDebugLines, 0);
	EXPECT_EQ(Frame.Views[0].Image.At(32, 27), Live.View.BackgroundColor);
	EXPECT_EQ(Frame.Views[1].NumDebugLines, 1);
	EXPECT_EQ(Frame.Views[1].Image.At(32, 27), FColor::White);
}

TEST_F(RenderSceneTest, CollisionOutlinesShowWhereTheFamilyAsksAndLieUnderTheDebugLines)
{
	// A 20 cm box centred on the origin: its outline runs along rows 22 and 42 and columns 22 and 42.
	World.CreateBox({-10.f, -10.f, -10.f}, {10.f, 10.f, 10.f});
	FScene Scene(World.Get(), RenderThread);
	DrawDebugLine(&World.Get(), {-20.5f, 0.f, 0.f}, {20.5f, 0.f, 0.f}, FColor::White);
	const FSceneView View = MakeTopView(FVector::ZeroVector, 64.f, 64, 64, false);
	const FColor Outline = FCollisionSceneProxy::StaticColor;

	const FRenderedView Plain = RenderOne(Scene, View);
	// The default family does not ask for collision, so the box adds no lines.
	EXPECT_EQ(Plain.NumProxyLines, 0);
	EXPECT_EQ(Plain.Image.At(27, 22), View.BackgroundColor);

	FSceneViewFamily Collision;
	Collision.bShowCollision = true;
	const FRenderedView Shown = std::move(Scene.RenderFrame({{View, ""}}, Collision).get().Views.at(0));
	// A box has 12 edges. The four vertical ones shrink to dots when seen from above but still
	// count as lines.
	EXPECT_EQ(Shown.NumProxyLines, 12);
	EXPECT_EQ(Shown.Image.At(27, 22), Outline);
	EXPECT_EQ(Shown.Image.At(22, 27), Outline);
	// The debug line crosses the outline at row 22 and column 32 and lies on top of it.
	EXPECT_EQ(Shown.Image.At(32, 22), FColor::White);
	EXPECT_EQ(Shown.Image.At(32, 32), FColor::White);
}

TEST_F(RenderSceneTest, OverlayDrawsOnThePictureBeforeItIsWritten)
{
	FScene Scene(World.Get(), RenderThread);
	const std::string Path = (std::filesystem::temp_directory_path() / ("trajectra_overlay_" + std::to_string(::getpid()) + ".png")).string();
	FViewRequest Request(MakeTopView(FVector::ZeroVector, 64.f, 16, 16, false), Path);
	std::thread::id OverlayThread;
	// Captures a local by reference, which holds because the test waits for the frame before the
	// local goes out of scope.
	Request.DrawOverlay = [&OverlayThread](FImage& Image) {
		OverlayThread = std::this_thread::get_id();
		Image.At(3, 4) = FColor::Orange;
	};
	const FRenderedFrame Frame = Scene.RenderFrame({Request}).get();
	ASSERT_TRUE(Frame.Views.at(0).bWritten) << Frame.Views[0].Error;
	EXPECT_EQ(OverlayThread, RenderThread.GetThreadId());
	FImage Read;
	std::string Error;
	ASSERT_TRUE(ReadPng(Path, Read, Error)) << Error;
	// Read from the file rather than from memory, so the overlay must have run before the picture
	// was written.
	EXPECT_EQ(Read.At(3, 4), FColor::Orange);
	std::filesystem::remove(Path);
}
