#pragma once

#include "Color.h"
#include "Transform.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

class UPrimitiveComponent;

/// Depth-priority groups: a view draws its elements group by group in ascending order, so a higher
/// group lies on top. Any other value is a group of its own in the same order.
enum ESceneDepthPriorityGroup : uint8
{
	SDPG_World = 0,
	SDPG_Foreground = 1,
};

/// What a view does with a proxy. Every flag is clear by default.
struct FPrimitiveViewRelevance
{
	bool bDrawRelevance = false;    ///< The proxy is drawn in the view.
	bool bDynamicRelevance = false; ///< The view gathers the proxy's elements through GetDynamicMeshElements every frame.
	bool bStaticRelevance = false;  ///< The view draws the proxy's static elements (DrawStaticElements), under everything else.
	bool bShadowRelevance = false;  ///< The proxy casts shadows.
};

/// Settings shared by the views of one rendered frame. Render thread.
struct FSceneViewFamily
{
	/// Colour a selected primitive is shaded towards.
	FLinearColor SelectionColor{1.f, 0.5f, 0.f, 1.f};
	/// 0..1: how far a selected primitive's colour moves to SelectionColor when overlay intensity is used.
	float SelectionHighlightIntensity = 0.5f;
	/// 0..1: how far a hovered primitive's colour moves to white.
	float HoverHighlightIntensity = 0.2f;
	/// Show flag: primitives draw their collision shapes as outlines.
	bool bShowCollision = false;
};

/// One orthographic view of a frame. Filled on the game thread, read by the render thread.
struct FSceneView
{
	/// The frame's shared settings; set by the renderer before the view reaches a proxy.
	const FSceneViewFamily* Family = nullptr;
	/// Game view (primitives hidden in game are not shown); clear: an editor view, which shows them.
	bool bIsGameView = true;
	/// Components are selected on their own in this view: a primitive draws as selected only when it
	/// is itself selected, not merely its actor.
	bool bHasSelectedComponents = false;
	/// Primitive component ids (UObject unique ids) that this view does not show.
	std::vector<int32> HiddenPrimitives;
	/// When set, the view shows only these primitive component ids.
	std::optional<std::vector<int32>> ShowOnlyPrimitives;

	/// Centre of the view, world cm. The view looks along its rotation's X axis; Y is screen right and
	/// Z screen up.
	FVector ViewLocation = FVector::ZeroVector;
	FQuat ViewRotation = FQuat::Identity;
	/// World cm across the image's width; the height follows from the pixel aspect (square pixels).
	float OrthoWidth = 1000.f;
	/// Image size, pixels.
	int32 SizeX = 256;
	int32 SizeY = 256;
	/// Colour of pixels that nothing covers.
	FColor BackgroundColor{0, 0, 0, 255};
	/// World cm between the lines of the grid drawn over the background, along the view's screen
	/// axes through the world origin; 0 or less draws no grid.
	float GridSpacing = 0.f;
	FColor GridColor{40, 44, 52, 255};
	/// The grid lines through the world origin.
	FColor GridAxisColor{70, 76, 90, 255};
};

/// Where a proxy draws its lines for one view. Render thread.
class FPrimitiveDrawInterface
{
public:
	explicit FPrimitiveDrawInterface(const FSceneView* InView) : View(InView) {}
	virtual ~FPrimitiveDrawInterface() = default;

	/// A line from Start to End (world cm), Thickness in world cm (0: one pixel wide).
	virtual void DrawLine(const FVector& Start, const FVector& End, const FLinearColor& Color, uint8 DepthPriorityGroup, float Thickness = 0.f) = 0;

	/// The view being drawn.
	const FSceneView* const View;
};

/// Hands out one draw interface per view of the frame. Render thread.
class FMeshElementCollector
{
public:
	/// PDIs[i] draws into view i; the collector does not own them.
	explicit FMeshElementCollector(std::vector<FPrimitiveDrawInterface*> InPDIs) : PDIs(std::move(InPDIs)) {}

	/// The draw interface of view ViewIndex.
	FPrimitiveDrawInterface* GetPDI(int32 ViewIndex) const;
	int32 GetNumViews() const { return static_cast<int32>(PDIs.size()); }

private:
	std::vector<FPrimitiveDrawInterface*> PDIs;
};

/// What a proxy knows of its component's render state: taken on the game thread when the proxy is
/// created and again with every update the game thread sends.
struct FPrimitiveSceneProxyState
{
	FTransform LocalToWorld;     ///< The component's world transform, scale included.
	bool bHiddenInGame = false;  ///< The component or its actor is hidden in game.
	bool bVisible = true;        ///< The component's visibility: false hides it in every view.
	bool bSelected = false;      ///< The component or its actor is selected in the editor.
	bool bIndividuallySelected = false; ///< The component itself is selected.
	bool bHovered = false;       ///< The component is under the editor's cursor.

	/// Game thread: the state of Component as it stands.
	static FPrimitiveSceneProxyState Capture(const UPrimitiveComponent& Component);
};

/// The render thread's stand-in for a primitive component. Created on the game thread from the
/// component, then owned and used by the render thread only, which destroys it; it keeps no pointer
/// to the component.
class FPrimitiveSceneProxy
{
public:
	/// Game thread: takes the component's render state and id.
	explicit FPrimitiveSceneProxy(const UPrimitiveComponent* InComponent);
	virtual ~FPrimitiveSceneProxy() = default;
	FPrimitiveSceneProxy(const FPrimitiveSceneProxy&) = delete;
	FPrimitiveSceneProxy& operator=(const FPrimitiveSceneProxy&) = delete;

	/// One value per proxy type, by which the renderer may sort proxies.
	virtual std::size_t GetTypeHash() const = 0;
	/// Draws the proxy into every view whose bit is set in VisibilityMap (bit i: Views[i]).
	virtual void GetDynamicMeshElements(const std::vector<const FSceneView*>& Views, const FSceneViewFamily& ViewFamily, uint32 VisibilityMap,
		FMeshElementCollector& Collector) const;
	/// Draws what looks the same from every view (world-space lines that follow only the proxy's
	/// transform) into PDI, for each view where the proxy is static-relevant.
	virtual void DrawStaticElements(FPrimitiveDrawInterface* PDI) const;
	/// How View treats the proxy; the base draws nothing (draw relevance only).
	virtual FPrimitiveViewRelevance GetViewRelevance(const FSceneView* View) const;
	/// Bytes held by the proxy, itself included.
	virtual uint32 GetMemoryFootprint() const = 0;
	/// Bytes the base proxy holds beyond its own object.
	uint32 GetAllocatedSize() const { return 0; }

	/// Whether View shows this proxy: invisible proxies are shown in no view, hidden-in-game ones in
	/// no game view, and the view's hidden and show-only lists apply.
	bool IsShown(const FSceneView* View) const;
	bool IsSelected() const { return State.bSelected; }
	bool IsIndividuallySelected() const { return State.bIndividuallySelected; }
	bool IsHovered() const { return State.bHovered; }
	bool WillEverBeLit() const { return bWillEverBeLit; }
	/// The component's world transform, scale included.
	const FTransform& GetLocalToWorld() const { return State.LocalToWorld; }
	/// Unique id of the component the proxy was made for.
	int32 GetPrimitiveComponentId() const { return PrimitiveComponentId; }

	/// Render thread: a newer state from the game thread.
	void SetState_RenderThread(const FPrimitiveSceneProxyState& NewState) { State = NewState; }

protected:
	/// The proxy may receive lighting; line-only proxies clear it.
	bool bWillEverBeLit = true;

private:
	FPrimitiveSceneProxyState State;
	int32 PrimitiveComponentId = -1;
};

/// The renderer's side of a world, seen from the game thread: primitives enter it when their render
/// state is created and leave it when the render state goes.
class FSceneInterface
{
public:
	virtual ~FSceneInterface() = default;
	/// Game thread: asks Primitive for its proxy and hands it to the render thread.
	virtual void AddPrimitive(UPrimitiveComponent* Primitive) = 0;
	/// Game thread: takes Primitive's proxy away; the render thread destroys it.
	virtual void RemovePrimitive(UPrimitiveComponent* Primitive) = 0;
};

/// The colour a primitive draws with in View: BaseColor shaded towards the family's selection colour
/// when selected (by SelectionHighlightIntensity when bUseOverlayIntensity, fully otherwise), and
/// towards white when hovered. In a view with individually selected components only an individually
/// selected primitive counts as selected.
FLinearColor GetViewSelectionColor(const FLinearColor& BaseColor, const FSceneView& View, bool bSelected, bool bHovered, bool bUseOverlayIntensity,
	bool bIndividuallySelected);

/// An arrow along ArrowToWorld's X axis: the shaft from the tip (Length, 0, 0) to the origin, then
/// four head lines from the tip to (Length − ArrowSize, ±ArrowSize, ±ArrowSize); local units.
void DrawDirectionalArrow(FPrimitiveDrawInterface* PDI, const FTransform& ArrowToWorld, const FLinearColor& Color, float Length, float ArrowSize,
	uint8 DepthPriority, float Thickness = 0.f);
