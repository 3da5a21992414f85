#pragma once

#include "LineRasterizer.h"
#include "RenderThread.h"
#include "World.h"

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

/// One view to render and where its picture goes.
struct FViewRequest
{
	FViewRequest() = default;
	FViewRequest(FSceneView InView, std::string InOutputPath) : View(std::move(InView)), OutputPath(std::move(InOutputPath)) {}

	FSceneView View;
	/// PNG file to write; empty: the picture is only returned.
	std::string OutputPath;
	/// Draws every debug line and point the world has kept in its history (UWorld::DebugLineHistory)
	/// instead of those alive now: a picture of the whole run.
	bool bDrawDebugLineHistory = false;
	/// Render thread: draws over the finished picture before it is written (text, scale bars). Runs
	/// on the render thread, so it must own everything it reads.
	std::function<void(FImage& Image)> DrawOverlay;
};

/// What the render thread made of one view.
struct FRenderedView
{
	FImage Image;
	std::string OutputPath;
	bool bWritten = false; ///< The PNG was written to OutputPath.
	std::string Error;     ///< Why it was not, when it was asked for.
	int32 NumProxyLines = 0; ///< Lines the proxies drew into this view.
	int32 NumDebugLines = 0; ///< The world's debug lines and points drawn into this view.
};

/// What the render thread made of one frame, view by view in the order asked.
struct FRenderedFrame
{
	std::vector<FRenderedView> Views;
};

/// A world as the renderer sees it. Game thread: primitives hand over their proxies as their render
/// state is created and take them back as it goes; the render thread owns the proxies, draws them
/// each rendered frame and destroys them. One scene per world at a time.
class FScene final : public FSceneInterface
{
public:
	/// Views in one frame at most: a proxy's visibility map has one bit per view.
	static constexpr int32 MaxViewsPerFrame = 32;

	/// Game thread: attaches to InWorld and takes the proxies of the primitives already registered there.
	FScene(UWorld& InWorld, FRenderThread& InRenderThread);
	/// Game thread: detaches from the world, has the render thread destroy every proxy and waits for it.
	~FScene() override;
	FScene(const FScene&) = delete;
	FScene& operator=(const FScene&) = delete;

	void AddPrimitive(UPrimitiveComponent* Primitive) override;
	void RemovePrimitive(UPrimitiveComponent* Primitive) override;

	/// Game thread: primitives whose proxies the render thread holds.
	int32 GetNumPrimitives() const { return static_cast<int32>(Primitives.size()); }
	/// Game thread: recreates the render states marked dirty, then sends every proxy its component's
	/// transform, hidden and selection state as they stand.
	void SendEndOfFrameUpdates();
	/// Game thread: sends the end-of-frame updates, copies the world's debug lines as they are now (or
	/// their history, for the views that ask for it) and has the render thread draw Requests (at most MaxViewsPerFrame; more are dropped with an error)
	/// and write their pictures. The frame arrives through the future.
	[[nodiscard]] std::future<FRenderedFrame> RenderFrame(std::vector<FViewRequest> Requests, const FSceneViewFamily& Family = {});

	/// Render thread: proxies owned now.
	int32 GetNumProxies_RenderThread() const;

private:
	void Render_RenderThread(std::vector<FViewRequest>& Requests, const FSceneViewFamily& Family, const std::vector<FDebugLine>& DebugLines,
		const std::vector<FDebugLine>& DebugLineHistory, FRenderedFrame& OutFrame) const;

	TWeakObjectPtr<UWorld> World;
	FRenderThread& RenderThread;
	/// Game thread: the components whose proxies are on the render thread.
	std::vector<TWeakObjectPtr<UPrimitiveComponent>> Primitives;
	/// Render thread only: the proxies, in the order they arrived.
	std::vector<std::unique_ptr<FPrimitiveSceneProxy>> Proxies;
};
