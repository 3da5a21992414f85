/*
 * Mirrors a world's primitives as proxies on the render thread and draws frames from them. The
 * game thread keeps weak pointers in Primitives, while Proxies is touched only by queued commands.
 * Adding, removing, updating and drawing all go through that one first-in, first-out queue, so a
 * command may rely on those queued earlier having run. RenderFrame first sends the current
 * component state, then copies the debug lines and queues the drawing, whose result comes back
 * through a future.
 */
#include "RenderScene.h"

#include "Logging.h"

#include <algorithm>
#include <utility>

FScene::FScene(UWorld& InWorld, FRenderThread& InRenderThread)
	: World(&InWorld), RenderThread(InRenderThread)
{
	check(!InWorld.Scene);
	InWorld.Scene = this;
	for (AActor* Actor : InWorld.GetActors())
	{
		for (const TObjectPtr<UActorComponent>& Component : Actor->GetComponents())
		{
			// Components that are not primitives cast to null and are skipped, as are primitives
			// not yet registered.
			UPrimitiveComponent* Primitive = Cast<UPrimitiveComponent>(Component.Get());
			if (Primitive && Primitive->IsRegistered())
			{
				AddPrimitive(Primitive);
			}
		}
	}
}

FScene::~FScene()
{
	if (UWorld* Live = World.Get())
	{
		Live->Scene = nullptr;
	}
	for (const TWeakObjectPtr<UPrimitiveComponent>& Primitive : Primitives)
	{
		if (UPrimitiveComponent* Live = Primitive.Get())
		{
			Live->SceneProxy = nullptr;
		}
	}
	Primitives.clear();
	// Runs after any frame still queued, so the proxies are destroyed on their own thread once
	// nothing is left to draw them.
	RenderThread.Enqueue([this] { Proxies.clear(); });
	// The commands queued for this scene refer to it: none may outlive it.
	RenderThread.Flush();
}

void FScene::AddPrimitive(UPrimitiveComponent* Primitive)
{
	check(Primitive && !RenderThread.IsInRenderThread());
	// A second add of the same component does nothing, which keeps one entry in Primitives and one
	// owner per proxy.
	if (Primitive->SceneProxy)
	{
		return;
	}
	FPrimitiveSceneProxy* Proxy = Primitive->CreateSceneProxy();
	// A component without a proxy never enters Primitives, and a later RemovePrimitive returns
	// early for it.
	if (!Proxy)
	{
		return;
	}
	Primitive->SceneProxy = Proxy;
	Primitives.emplace_back(Primitive);
	// From here on only the render thread touches the proxy; the queue's lock publishes what the
	// constructor wrote.
	RenderThread.Enqueue([this, Proxy] { Proxies.emplace_back(Proxy); });
}

void FScene::RemovePrimitive(UPrimitiveComponent* Primitive)
{
	check(Primitive && !RenderThread.IsInRenderThread());
	FPrimitiveSceneProxy* Proxy = Primitive->SceneProxy;
	if (!Proxy)
	{
		return;
	}
	Primitive->SceneProxy = nullptr;
	std::erase(Primitives, TWeakObjectPtr<UPrimitiveComponent>(Primitive));
	// The raw pointer stays valid until this command erases its owner. The command that added the
	// proxy was queued earlier, so the search must find it.
	RenderThread.Enqueue([this, Proxy] {
		const auto Found = std::find_if(Proxies.begin(), Proxies.end(), [Proxy](const std::unique_ptr<FPrimitiveSceneProxy>& Owned) { return Owned.get() == Proxy; });
		check(Found != Proxies.end());
		Proxies.erase(Found);
	});
}

void FScene::SendEndOfFrameUpdates()
{
	check(!RenderThread.IsInRenderThread());
	// Gathered first, because a recreation that goes through RemovePrimitive and AddPrimitive
	// would change Primitives while it is being iterated.
	std::vector<UPrimitiveComponent*> Dirty;
	for (const TWeakObjectPtr<UPrimitiveComponent>& Primitive : Primitives)
	{
		UPrimitiveComponent* Live = Primitive.Get();
		if (Live && Live->bRenderStateDirty)
		{
			Dirty.push_back(Live);
		}
	}
	for (UPrimitiveComponent* Primitive : Dirty)
	{
		Primitive->RecreateRenderState();
	}

	std::vector<std::pair<FPrimitiveSceneProxy*, FPrimitiveSceneProxyState>> Updates;
	Updates.reserve(Primitives.size());
	// A second pass, after the recreations, so that it picks up the new proxy pointers. State is
	// captured here on the game thread, and the render thread never reads the component.
	for (const TWeakObjectPtr<UPrimitiveComponent>& Primitive : Primitives)
	{
		if (const UPrimitiveComponent* Live = Primitive.Get())
		{
			Updates.emplace_back(Live->SceneProxy, FPrimitiveSceneProxyState::Capture(*Live));
		}
	}
	if (Updates.empty())
	{
		return;
	}
	// Every proxy named here is still on the render thread when this runs: the command that frees
	// one can only be queued after this one.
	RenderThread.Enqueue([Updates = std::move(Updates)] {
		for (const auto& [Proxy, State] : Updates)
		{
			Proxy->SetState_RenderThread(State);
		}
	});
}

std::future<FRenderedFrame> FScene::RenderFrame(std::vector<FViewRequest> Requests, const FSceneViewFamily& Family)
{
	check(!RenderThread.IsInRenderThread());
	SendEndOfFrameUpdates();

	std::vector<FRenderedView> DroppedViews;
	if (Requests.size() > static_cast<std::size_t>(MaxViewsPerFrame))
	{
		UE_LOG(LogRender, Error, "RenderFrame: {} views asked, at most {} are drawn", Requests.size(), MaxViewsPerFrame);
		// With 35 requests, indices 32, 33 and 34 get an error entry here and the first 32 are
		// drawn.
		for (std::size_t Index = MaxViewsPerFrame; Index < Requests.size(); ++Index)
		{
			FRenderedView Dropped;
			Dropped.OutputPath = Requests[Index].OutputPath;
			Dropped.Error = "view " + std::to_string(Index) + " dropped: more than " + std::to_string(MaxViewsPerFrame) + " views in one frame";
			DroppedViews.push_back(std::move(Dropped));
		}
		Requests.resize(MaxViewsPerFrame);
	}

	// Each set of lines is copied only when a view draws it: a whole run's history can be large.
	std::vector<FDebugLine> DebugLines;
	std::vector<FDebugLine> DebugLineHistory;
	if (const UWorld* Live = World.Get())
	{
		const auto Wants = [&Requests](bool bHistory) {
			// True when at least one request wants this set; with no requests both sets stay
			// empty.
			return std::any_of(Requests.begin(), Requests.end(), [bHistory](const FViewRequest& Request) { return Request.bDrawDebugLineHistory == bHistory; });
		};
		if (Wants(false))
		{
			DebugLines = Live->DebugLines;
		}
		if (Wants(true))
		{
			DebugLineHistory = Live->DebugLineHistory.Lines;
		}
	}
	// Shared because std::function needs a copyable callable and a promise can only be moved.
	auto Promise = std::make_shared<std::promise<FRenderedFrame>>();
	std::future<FRenderedFrame> Result = Promise->get_future();
	RenderThread.Enqueue([this, Requests = std::move(Requests), Family, DebugLines = std::move(DebugLines), DebugLineHistory = std::move(DebugLineHistory),
							 DroppedViews = std::move(DroppedViews), Promise]() mutable {
		FRenderedFrame Drawn;
		Render_RenderThread(Requests, Family, DebugLines, DebugLineHistory, Drawn);
		// Appended after the drawn views, so the results keep the order of the requests.
		for (FRenderedView& Dropped : DroppedViews)
		{
			Drawn.Views.push_back(std::move(Dropped));
		}
		Promise->set_value(std::move(Drawn));
	});
	return Result;
}

int32 FScene::GetNumProxies_RenderThread() const
{
	check(RenderThread.IsInRenderThread());
	return static_cast<int32>(Proxies.size());
}

void FScene::Render_RenderThread(std::vector<FViewRequest>& Requests, const FSceneViewFamily& Family, const std::vector<FDebugLine>& DebugLines,
	const std::vector<FDebugLine>& DebugLineHistory, FRenderedFrame& OutFrame) const
{
	// Views and the draw interfaces hold pointers into Requests, which must therefore not be
	// resized until drawing ends. Family likewise has to outlive the call; RenderFrame's command
	// holds its own copy.
	std::vector<const FSceneView*> Views;
	std::vector<FLineBatchPDI> PDIs;
	PDIs.reserve(Requests.size());
	for (FViewRequest& Request : Requests)
	{
		Request.View.Family = &Family;
		Views.push_back(&Request.View);
		PDIs.emplace_back(&Request.View);
	}
	// Static elements (the level's geometry) are kept apart: they go under everything else.
	std::vector<FLineBatchPDI> StaticPDIs;
	StaticPDIs.reserve(Requests.size());
	for (const FViewRequest& Request : Requests)
	{
		StaticPDIs.emplace_back(&Request.View);
	}
	std::vector<FPrimitiveDrawInterface*> PDIPointers;
	for (FLineBatchPDI& PDI : PDIs)
	{
		PDIPointers.push_back(&PDI);
	}
	FMeshElementCollector Collector(std::move(PDIPointers));

	for (const std::unique_ptr<FPrimitiveSceneProxy>& Proxy : Proxies)
	{
		// One bit per view that wants this proxy's dynamic elements: views 0 and 2 give binary
		// 101, which is 5. The proxy is then asked once for all of them.
		uint32 VisibilityMap = 0;
		for (std::size_t ViewIndex = 0; ViewIndex < Views.size(); ++ViewIndex)
		{
			const FPrimitiveViewRelevance Relevance = Proxy->GetViewRelevance(Views[ViewIndex]);
			if (Relevance.bDrawRelevance && Relevance.bStaticRelevance)
			{
				Proxy->DrawStaticElements(&StaticPDIs[ViewIndex]);
			}
			if (Relevance.bDrawRelevance && Relevance.bDynamicRelevance)
			{
				// The shift is defined only for indices below 32, which the cap in RenderFrame
				// guarantees.
				VisibilityMap |= 1u << ViewIndex;
			}
		}
		if (VisibilityMap != 0)
		{
			Proxy->GetDynamicMeshElements(Views, Family, VisibilityMap, Collector);
		}
	}

	for (std::size_t ViewIndex = 0; ViewIndex < Requests.size(); ++ViewIndex)
	{
		// Static elements first, then the world's debug lines, so that a trail lies on the level it
		// crosses and a proxy's dynamic lines of the same depth priority lie on top of both.
		const std::vector<FDebugLine>& ViewDebugLines = Requests[ViewIndex].bDrawDebugLineHistory ? DebugLineHistory : DebugLines;
		std::vector<FBatchedLine> Lines = std::move(StaticPDIs[ViewIndex].Lines);
		Lines.reserve(Lines.size() + ViewDebugLines.size() + PDIs[ViewIndex].Lines.size());
		for (const FDebugLine& Debug : ViewDebugLines)
		{
			const FLinearColor Color(Debug.Color);
			if (Debug.bPoint)
			{
				// A point becomes a zero-length segment, drawn as a dot, with its thickness in
				// pixels; the lines below take theirs in world cm and scale with the view.
				Lines.push_back({Debug.Start, Debug.Start, Color, Debug.Thickness, SDPG_World, true});
			}
			else
			{
				Lines.push_back({Debug.Start, Debug.End, Color, Debug.Thickness, SDPG_World, false});
			}
		}
		// RasterizeLines sorts stably by depth priority, so the order of insertion decides what
		// lies on top within one priority.
		Lines.insert(Lines.end(), PDIs[ViewIndex].Lines.begin(), PDIs[ViewIndex].Lines.end());

		FRenderedView Rendered;
		Rendered.NumDebugLines = static_cast<int32>(ViewDebugLines.size());
		// Static and dynamic lines together: 10 static, 3 debug and 5 dynamic lines make 18, less
		// 3 gives 15.
		Rendered.NumProxyLines = static_cast<int32>(Lines.size() - ViewDebugLines.size());
		Rendered.OutputPath = Requests[ViewIndex].OutputPath;
		Rendered.Image = RasterizeLines(Requests[ViewIndex].View, Lines);
		// Runs before the write, so the overlay is part of both the PNG and the returned image.
		if (Requests[ViewIndex].DrawOverlay && Rendered.Image.Width > 0 && Rendered.Image.Height > 0)
		{
			Requests[ViewIndex].DrawOverlay(Rendered.Image);
		}
		if (!Rendered.OutputPath.empty())
		{
			// A failed write is logged and kept in Error, but the image is still returned and the
			// remaining views are still drawn. An empty image with a path set fails here too.
			Rendered.bWritten = WritePng(Rendered.OutputPath, Rendered.Image, Rendered.Error);
			if (!Rendered.bWritten)
			{
				UE_LOG(LogRender, Error, "{}", Rendered.Error);
			}
		}
		OutFrame.Views.push_back(std::move(Rendered));
	}
}
