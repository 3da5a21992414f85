/*
 * Checks the debug arrow that a UTJBarrel draws through its scene proxy, from single line calls up
 * to finished pictures. Most tests build a barrel in a test world, make a proxy by hand, then
 * query it or let it draw into recording interfaces whose lines are compared with worked-out
 * coordinates. The last three put an FScene and an FRenderThread behind that world, so the proxy
 * comes from component registration and results are read from rendered frames. A proxy keeps the
 * arrow size it was made with, so the size has to be set before the proxy is made or remade.
 */
#include "RenderScene.h"
#include "TJBarrel.h"
#include "TestWorld.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <unistd.h>

namespace
{
// Holds the arguments of one DrawLine call by value. The tests find lines by their place in the
// draw order: 0 is the shaft, 1 to 4 are the head.
struct FRecordedLine
{
	FVector Start;
	FVector End;
	FLinearColor Color;
	uint8 DepthPriority;
	float Thickness;
};

/// Keeps every line drawn into it.
class FRecordingPDI final : public FPrimitiveDrawInterface
{
public:
	explicit FRecordingPDI(const FSceneView* InView) : FPrimitiveDrawInterface(InView) {}
	void DrawLine(const FVector& Start, const FVector& End, const FLinearColor& Color, uint8 DepthPriorityGroup, float Thickness) override
	{
		Lines.push_back({Start, End, Color, DepthPriorityGroup, Thickness});
	}
	std::vector<FRecordedLine> Lines;
};

// Compares with no tolerance, so it suits only coordinates that come out exact in float. A 0 still
// equals a -0, which the zero-size arrow needs: its expected head end is written with -Case.Head,
// which is -0.
void ExpectBitEqual(const FVector& Actual, const FVector& Expected)
{
	EXPECT_EQ(Actual.X, Expected.X);
	EXPECT_EQ(Actual.Y, Expected.Y);
	EXPECT_EQ(Actual.Z, Expected.Z);
}

class TJBarrelSceneProxyTest : public ::testing::Test
{
protected:
	// Transform is a world transform. It is set after the attachment, so it describes where the
	// barrel ends up with its parent in place.
	UTJBarrel* CreateBarrel(const FTransform& Transform = FTransform::Identity)
	{
		AActor* Actor = World.CreateActor();
		UTJBarrel* Barrel = Actor->CreateComponent<UTJBarrel>(FName("Barrel"));
		Barrel->AttachToComponent(Actor->GetRootComponent(), FAttachmentTransformRules::KeepRelativeTransform);
		Barrel->SetWorldTransform(Transform);
		return Barrel;
	}

	/// The barrel's proxy as the engine would make it, owned by the test.
	static std::unique_ptr<FPrimitiveSceneProxy> MakeProxy(UTJBarrel* Barrel) { return std::unique_ptr<FPrimitiveSceneProxy>(Barrel->CreateSceneProxy()); }

	/// The lines the proxy draws into each of NumViews editor views given VisibilityMap.
	static std::vector<std::vector<FRecordedLine>> Draw(const FPrimitiveSceneProxy& Proxy, uint32 VisibilityMap, int32 NumViews = 1, FSceneView View = {})
	{
		// View is a by-value copy because its Family pointer is aimed at this local. Both last
		// until the return, and the result holds copies of the lines, so nothing returned points
		// back here.
		const FSceneViewFamily Family;
		View.Family = &Family;
		// Overrides whatever the caller passed, so Draw covers editor views alone. Game views are
		// tested through GetViewRelevance and the rendered pictures.
		View.bIsGameView = false;
		// All entries point at the same View. Only the position in the list, matched against the
		// bits of VisibilityMap, tells the views apart.
		std::vector<const FSceneView*> Views(static_cast<std::size_t>(NumViews), &View);
		std::vector<FRecordingPDI> PDIs(static_cast<std::size_t>(NumViews), FRecordingPDI(&View));
		std::vector<FPrimitiveDrawInterface*> PDIPointers;
		// The addresses are taken once PDIs has its final size. Growing that vector later could
		// move its elements and leave the collector with dangling pointers.
		for (FRecordingPDI& PDI : PDIs)
		{
			PDIPointers.push_back(&PDI);
		}
		FMeshElementCollector Collector(PDIPointers);
		Proxy.GetDynamicMeshElements(Views, Family, VisibilityMap, Collector);
		std::vector<std::vector<FRecordedLine>> Out;
		for (FRecordingPDI& PDI : PDIs)
		{
			Out.push_back(PDI.Lines);
		}
		return Out;
	}

	// GoogleTest builds a new fixture for each test, so barrels do not carry over. As a member it
	// also outlives the scenes and render threads that tests declare as locals.
	FTestWorld World;
};
}

TEST_F(TJBarrelSceneProxyTest, DefaultArrowIsFiveGreenLinesAlongTheForwardAxis)
{
	const std::unique_ptr<FPrimitiveSceneProxy> Proxy = MakeProxy(CreateBarrel());
	const std::vector<FRecordedLine> Lines = Draw(*Proxy, 1u)[0];
	ASSERT_EQ(Lines.size(), 5u);
	const FVector Tip{100.f, 0.f, 0.f};
	// All five lines start at the tip. The first runs back to the origin, the others to the
	// corners of the head, a tenth of the size back and to each side: 100 - 10 = 90, with Y and Z
	// at plus or minus 10.
	const FVector Ends[] = {FVector::ZeroVector, {90.f, 10.f, 10.f}, {90.f, 10.f, -10.f}, {90.f, -10.f, 10.f}, {90.f, -10.f, -10.f}};
	for (std::size_t Index = 0; Index < Lines.size(); ++Index)
	{
		SCOPED_TRACE(Index);
		ExpectBitEqual(Lines[Index].Start, Tip);
		ExpectBitEqual(Lines[Index].End, Ends[Index]);
		EXPECT_EQ(Lines[Index].Color, FLinearColor(0.f, 1.f, 0.f, 1.f));
		EXPECT_EQ(Lines[Index].DepthPriority, 16);
		EXPECT_EQ(Lines[Index].Thickness, 1.f);
	}
}

TEST_F(TJBarrelSceneProxyTest, ArrowSizeSetsLengthHeadAndThickness)
{
	struct FCase { const char* Name; float Size; float Head; float Thickness; };
	// The head is 0.1 and the thickness 0.01 of the size. For 250 that gives 25 and 2.5, so the
	// last head line ends at (225, -25, -25).
	const FCase Cases[] = {
		{"Zero", 0.f, 0.f, 0.f},
		{"Fifty", 50.f, 5.f, 0.5f},
		{"TwoHundredFifty", 250.f, 25.f, 2.5f},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		UTJBarrel* Barrel = CreateBarrel();
		Barrel->DebugArrowSize = Case.Size;
		// The proxy is a temporary that lives to the end of this statement. That is long enough,
		// as Lines is a copy of what was drawn.
		const std::vector<FRecordedLine> Lines = Draw(*MakeProxy(Barrel), 1u)[0];
		// A zero-size arrow still draws its five lines, all collapsed onto the origin.
		ASSERT_EQ(Lines.size(), 5u);
		ExpectBitEqual(Lines[0].Start, {Case.Size, 0.f, 0.f});
		ExpectBitEqual(Lines[0].End, FVector::ZeroVector);
		ExpectBitEqual(Lines[4].End, {Case.Size - Case.Head, -Case.Head, -Case.Head});
		for (const FRecordedLine& Line : Lines)
		{
			EXPECT_EQ(Line.Thickness, Case.Thickness);
		}
	}
}

TEST_F(TJBarrelSceneProxyTest, ArrowFollowsTheBarrelsTransformIncludingScale)
{
	// Turned to face +Y, lifted, and scaled by 2: the 100-unit arrow is 200 long in the world.
	const FTransform Transform(FRotator(0.f, 90.f, 0.f), FVector(10.f, 20.f, 30.f), FVector(2.f));
	const std::vector<FRecordedLine> Lines = Draw(*MakeProxy(CreateBarrel(Transform)), 1u)[0];
	ASSERT_EQ(Lines.size(), 5u);
	// The yaw of 90 turns local +X into world +Y, so the tip is at Y = 20 + 2 * 100 = 220. The
	// rotation brings rounding, hence the tolerance.
	EXPECT_NEAR(Lines[0].Start.X, 10.f, 1e-3f);
	EXPECT_NEAR(Lines[0].Start.Y, 220.f, 1e-3f);
	EXPECT_NEAR(Lines[0].Start.Z, 30.f, 1e-3f);
	// The shaft ends at the local origin, where rotation and scale have nothing to act on. The
	// translation comes through unchanged and can be compared exactly.
	ExpectBitEqual(Lines[0].End, {10.f, 20.f, 30.f});
	// Head line to local (90, 10, 10): world (10 - 20, 20 + 180, 30 + 20).
	EXPECT_NEAR(Lines[1].End.X, -10.f, 1e-3f);
	EXPECT_NEAR(Lines[1].End.Y, 200.f, 1e-3f);
	EXPECT_NEAR(Lines[1].End.Z, 50.f, 1e-3f);
	// Thickness stays in local units: the drawing layer gets 0.01 of the arrow size.
	EXPECT_EQ(Lines[0].Thickness, 1.f);
}

TEST_F(TJBarrelSceneProxyTest, VisibilityMapPicksTheViews)
{
	const std::unique_ptr<FPrimitiveSceneProxy> Proxy = MakeProxy(CreateBarrel());
	struct FCase { const char* Name; uint32 Map; std::size_t Expected[3]; };
	// Bit N of the map stands for view N, counted from the lowest bit. 0b101 therefore draws into
	// views 0 and 2, and 0xFFFFFFF8 has its three low bits clear, so none of the three views gets
	// a line.
	const FCase Cases[] = {
		{"SecondOnly", 0b010u, {0, 5, 0}},
		{"None", 0u, {0, 0, 0}},
		{"FirstAndThird", 0b101u, {5, 0, 5}},
		{"BitsPastTheViewsIgnored", 0xFFFFFFF8u, {0, 0, 0}},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const std::vector<std::vector<FRecordedLine>> PerView = Draw(*Proxy, Case.Map, 3);
		for (std::size_t View = 0; View < 3; ++View)
		{
			EXPECT_EQ(PerView[View].size(), Case.Expected[View]) << "view " << View;
		}
	}
}

TEST_F(TJBarrelSceneProxyTest, RelevanceFollowsHiddenInGameVisibilityAndTheViewKind)
{
	struct FCase { const char* Name; bool bHiddenInGame; bool bActorHidden; bool bVisible; bool bGameView; bool bHiddenByView; bool bExpectedDraw; };
	// Both hidden-in-game flags count in game views, whereas bVisible set to false hides the
	// barrel in either kind. DefaultInEditorView draws although bHiddenInGame is set.
	const FCase Cases[] = {
		{"DefaultInGameView", true, false, true, true, false, false},
		{"DefaultInEditorView", true, false, true, false, false, true},
		{"ShownInGame", false, false, true, true, false, true},
		{"ActorHiddenInGame", false, true, true, true, false, false},
		{"ViewHidesIt", false, false, true, false, true, false},
		{"InvisibleInGameView", false, false, false, true, false, false},
		{"InvisibleInEditorView", true, false, false, false, false, false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		UTJBarrel* Barrel = CreateBarrel();
		Barrel->SetHiddenInGame(Case.bHiddenInGame);
		Barrel->GetOwner()->SetActorHiddenInGame(Case.bActorHidden);
		Barrel->SetVisibility(Case.bVisible);
		const std::unique_ptr<FPrimitiveSceneProxy> Proxy = MakeProxy(Barrel);
		FSceneView View;
		View.bIsGameView = Case.bGameView;
		if (Case.bHiddenByView)
		{
			// A view hides a primitive by the component's unique ID, not by the actor's, so the ID
			// has to come from the barrel itself.
			View.HiddenPrimitives.push_back(Barrel->GetUniqueID());
		}
		const FPrimitiveViewRelevance Relevance = Proxy->GetViewRelevance(&View);
		EXPECT_EQ(Relevance.bDrawRelevance, Case.bExpectedDraw);
		// The relevance kind stays the same in all cases: even a barrel that is not drawn reports
		// itself as dynamic, with no static or shadow relevance.
		EXPECT_TRUE(Relevance.bDynamicRelevance);
		EXPECT_FALSE(Relevance.bStaticRelevance);
		EXPECT_FALSE(Relevance.bShadowRelevance);
	}
}

TEST_F(TJBarrelSceneProxyTest, ProxyIsUnlitAndReportsItsType)
{
	const std::unique_ptr<FPrimitiveSceneProxy> Proxy = MakeProxy(CreateBarrel());
	EXPECT_FALSE(Proxy->WillEverBeLit());
	EXPECT_EQ(Proxy->GetTypeHash(), 0u);
	// The arrow length may sit in the base's tail padding, so the footprint is at least the base object.
	EXPECT_GE(Proxy->GetMemoryFootprint(), sizeof(FPrimitiveSceneProxy));
}

TEST_F(TJBarrelSceneProxyTest, ArrowKeepsTheSizeItWasMadeWith)
{
	UTJBarrel* Barrel = CreateBarrel();
	const std::unique_ptr<FPrimitiveSceneProxy> Proxy = MakeProxy(Barrel);
	Barrel->DebugArrowSize = 40.f;
	// The component now says 40, but this proxy was made at 100 and its tip must stay there.
	ExpectBitEqual(Draw(*Proxy, 1u)[0][0].Start, {100.f, 0.f, 0.f});
	// A proxy made after the change, as a recreated render state would, takes the new size.
	ExpectBitEqual(Draw(*MakeProxy(Barrel), 1u)[0][0].Start, {40.f, 0.f, 0.f});
}

TEST_F(TJBarrelSceneProxyTest, SelectedBarrelDrawsInTheSelectionColour)
{
	const FLinearColor Green(0.f, 1.f, 0.f, 1.f);
	FSceneView View;
	const FSceneViewFamily Family;
	View.Family = &Family;
	View.bIsGameView = false;
	const FLinearColor Selected = GetViewSelectionColor(Green, View, true, false, true, true);
	// Were the two colours equal, the cases below could not tell a selected barrel from an
	// unselected one, so the test stops here.
	ASSERT_FALSE(Selected == Green);

	struct FCase { const char* Name; bool bComponent; bool bActor; bool bViewHasSelectedComponents; FLinearColor Expected; };
	const FCase Cases[] = {
		{"NotSelected", false, false, false, Green},
		{"ItselfSelected", true, false, false, Selected},
		{"ActorSelected", false, true, false, Selected},
		// Where components are selected one by one, a barrel whose actor alone is selected is not.
		{"ActorSelectedComponentsView", false, true, true, Green},
		{"ItselfSelectedComponentsView", true, false, true, Selected},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		UTJBarrel* Barrel = CreateBarrel();
		Barrel->bSelectedInEditor = Case.bComponent;
		Barrel->GetOwner()->bSelectedInEditor = Case.bActor;
		// CaseView has no family yet; Draw fills it in along with the editor setting. Just the
		// selected-components flag matters here.
		FSceneView CaseView;
		CaseView.bHasSelectedComponents = Case.bViewHasSelectedComponents;
		const std::vector<FRecordedLine> Lines = Draw(*MakeProxy(Barrel), 1u, 1, CaseView)[0];
		ASSERT_EQ(Lines.size(), 5u);
		EXPECT_EQ(Lines[0].Color, Case.Expected);
	}
}

TEST_F(TJBarrelSceneProxyTest, RenderThreadHoldsTheProxyUntilUnregister)
{
	FRenderThread RenderThread;
	// Declared after RenderThread so that it is destroyed first, while the thread it was given
	// still exists. The barrel comes after the scene, and its proxy is expected to exist as soon
	// as it is created.
	FScene Scene(World.Get(), RenderThread);
	UTJBarrel* Barrel = CreateBarrel();
	EXPECT_NE(Barrel->SceneProxy, nullptr);
	EXPECT_EQ(Scene.GetNumPrimitives(), 1);
	// Counts proxies on the render thread itself and blocks for the answer. The wait keeps Count
	// and the other captured references alive while the task reads them.
	const auto ProxiesOnRenderThread = [&] {
		std::promise<int32> Count;
		RenderThread.Enqueue([&] { Count.set_value(Scene.GetNumProxies_RenderThread()); });
		return Count.get_future().get();
	};
	EXPECT_EQ(ProxiesOnRenderThread(), 1);

	// Drawn while it exists, in an editor view: hidden in game does not hide it there.
	const FRenderedFrame Frame = Scene.RenderFrame({{MakeTopView(FVector::ZeroVector, 256.f, 64, 64, false), ""}}).get();
	EXPECT_EQ(Frame.Views.at(0).NumProxyLines, 5);

	// Destroying the component has to clear all three records: its own proxy pointer, the scene's
	// primitive count and the proxy count on the render thread.
	Barrel->DestroyComponent();
	EXPECT_EQ(Barrel->SceneProxy, nullptr);
	EXPECT_EQ(Scene.GetNumPrimitives(), 0);
	EXPECT_EQ(ProxiesOnRenderThread(), 0);
}

TEST_F(TJBarrelSceneProxyTest, ChangedArrowSizeReachesTheViewWhenTheRenderStateIsRecreated)
{
	FRenderThread RenderThread;
	FScene Scene(World.Get(), RenderThread);
	UTJBarrel* Barrel = CreateBarrel();
	// One pixel per cm; the tip of a 100 cm arrow from the centre lies at row 128 - 100 = 28.
	const FSceneView View = MakeTopView(FVector::ZeroVector, 256.f, 256, 256, false);
	// Each call renders a new frame, so it shows the state at that moment. Column 128 is the one
	// the shaft runs along.
	const auto ShaftPixel = [&](int32 Row) { return Scene.RenderFrame({{View, ""}}).get().Views.at(0).Image.At(128, Row); };
	EXPECT_EQ(ShaftPixel(40), FColor::Green);

	// Row 40 lies 128 - 40 = 88 cm from the centre, inside a 100 cm arrow but beyond a 50 cm one.
	// The pixel stays green until the render state is marked dirty. Row 100, at 28 cm, is covered
	// by both sizes.
	Barrel->DebugArrowSize = 50.f;
	EXPECT_EQ(ShaftPixel(40), FColor::Green);
	Barrel->MarkRenderStateDirty();
	EXPECT_EQ(ShaftPixel(40), View.BackgroundColor);
	EXPECT_EQ(ShaftPixel(100), FColor::Green);
}

TEST_F(TJBarrelSceneProxyTest, TopViewPictureShowsTheGreenArrow)
{
	FRenderThread RenderThread;
	FScene Scene(World.Get(), RenderThread);
	// Half a centimetre off the axis, so the one-pixel shaft runs through the centres of column 128.
	CreateBarrel(FTransform(FVector(0.f, 0.5f, 0.f)));
	// The process ID keeps test processes that run side by side from writing to the same pictures.
	const std::string Base = (std::filesystem::temp_directory_path() / ("trajectra_barrel_" + std::to_string(::getpid()))).string();
	const std::string EditorPath = Base + "_editor.png";
	const std::string GamePath = Base + "_game.png";
	// Both views go into one frame and differ only in the last MakeTopView argument, false for
	// editor and true for game, and in the output path.
	const FRenderedFrame Frame = Scene.RenderFrame({
		{MakeTopView(FVector::ZeroVector, 256.f, 256, 256, false), EditorPath},
		{MakeTopView(FVector::ZeroVector, 256.f, 256, 256, true), GamePath},
	}).get();
	ASSERT_EQ(Frame.Views.size(), 2u);
	ASSERT_TRUE(Frame.Views[0].bWritten) << Frame.Views[0].Error;
	ASSERT_TRUE(Frame.Views[1].bWritten) << Frame.Views[1].Error;

	FImage Editor;
	FImage Game;
	std::string Error;
	ASSERT_TRUE(ReadPng(EditorPath, Editor, Error)) << Error;
	ASSERT_TRUE(ReadPng(GamePath, Game, Error)) << Error;
	// The pixel positions below assume a 256 by 256 picture, so a wrong size ends the test before
	// they are read.
	ASSERT_EQ(Editor.Width, 256);
	ASSERT_EQ(Editor.Height, 256);
	const FColor Black(0, 0, 0, 255);

	// World +X is up the picture: the shaft runs from the centre (row 128) up to the tip (row 28).
	struct FPixelCase { const char* Name; int32 X; int32 Y; FColor Expected; };
	// The head lines run from the tip at row 28 to row 38, ten columns to either side. Halfway, at
	// row 33, they are five columns out: 133 and 123. Seen from above, the four lines look like
	// two, because each pair differs only in Z.
	const FPixelCase Pixels[] = {
		{"ShaftNearOrigin", 128, 127, FColor::Green},
		{"ShaftMiddle", 128, 78, FColor::Green},
		{"ShaftNearTip", 128, 29, FColor::Green},
		{"PastTheTip", 128, 25, Black},
		{"BehindTheOrigin", 128, 140, Black},
		{"RightHeadLine", 133, 33, FColor::Green},
		{"LeftHeadLine", 123, 33, FColor::Green},
		{"BesideTheShaft", 135, 78, Black},
		{"Corner", 5, 5, Black},
	};
	for (const FPixelCase& Case : Pixels)
	{
		SCOPED_TRACE(Case.Name);
		EXPECT_EQ(Editor.At(Case.X, Case.Y), Case.Expected);
	}
	// Hidden in game by default: the game view shows nothing of it.
	EXPECT_EQ(Game.Pixels, std::vector<FColor>(Game.Pixels.size(), Black));
	std::filesystem::remove(EditorPath);
	std::filesystem::remove(GamePath);
}
