/*
 * Holds the render-side copy of a primitive component's state and decides from it whether a view
 * shows the primitive. The constructor captures the state and the component's id; GetViewRelevance
 * then asks IsShown, which reads only that copy and the view. The base proxy draws nothing,
 * leaving both drawing hooks empty for subclasses. Two free functions help with drawing: one tints
 * a colour for selection and hover, the other draws a wire arrow.
 */
#include "PrimitiveSceneProxy.h"

#include "Actor.h"

#include <algorithm>

FPrimitiveDrawInterface* FMeshElementCollector::GetPDI(int32 ViewIndex) const
{
	// Checked while still signed: a negative index would become a huge one in the cast below.
	check(ViewIndex >= 0 && ViewIndex < GetNumViews());
	return PDIs[static_cast<std::size_t>(ViewIndex)];
}

FPrimitiveSceneProxyState FPrimitiveSceneProxyState::Capture(const UPrimitiveComponent& Component)
{
	const AActor* Owner = Component.GetOwner();
	FPrimitiveSceneProxyState State;
	// These are copies, so later changes to the component do not reach this state until it is
	// captured again.
	State.LocalToWorld = Component.GetComponentTransform();
	State.bHiddenInGame = Component.bHiddenInGame || (Owner && Owner->IsHidden());
	State.bVisible = Component.IsVisible();
	State.bIndividuallySelected = Component.bSelectedInEditor;
	State.bSelected = Component.bSelectedInEditor || (Owner && Owner->bSelectedInEditor);
	State.bHovered = Component.bHoveredInEditor;
	return State;
}

FPrimitiveSceneProxy::FPrimitiveSceneProxy(const UPrimitiveComponent* InComponent)
{
	check(InComponent);
	State = FPrimitiveSceneProxyState::Capture(*InComponent);
	PrimitiveComponentId = InComponent->GetUniqueID();
}

void FPrimitiveSceneProxy::GetDynamicMeshElements(const std::vector<const FSceneView*>&, const FSceneViewFamily&, uint32, FMeshElementCollector&) const
{
}

void FPrimitiveSceneProxy::DrawStaticElements(FPrimitiveDrawInterface*) const
{
}

FPrimitiveViewRelevance FPrimitiveSceneProxy::GetViewRelevance(const FSceneView* View) const
{
	FPrimitiveViewRelevance Relevance;
	Relevance.bDrawRelevance = IsShown(View);
	return Relevance;
}

bool FPrimitiveSceneProxy::IsShown(const FSceneView* View) const
{
	check(View);
	// An invisible primitive is hidden in every view, one hidden in game only in game views.
	if (!State.bVisible || (View->bIsGameView && State.bHiddenInGame))
	{
		return false;
	}
	const auto Contains = [this](const std::vector<int32>& Ids) {
		return std::find(Ids.begin(), Ids.end(), PrimitiveComponentId) != Ids.end();
	};
	if (Contains(View->HiddenPrimitives))
	{
		return false;
	}
	// An unset list restricts nothing, but a set and empty one hides everything. A primitive on
	// both lists stays hidden, as the hidden list was tested first.
	return !View->ShowOnlyPrimitives || Contains(*View->ShowOnlyPrimitives);
}

FLinearColor GetViewSelectionColor(const FLinearColor& BaseColor, const FSceneView& View, bool bSelected, bool bHovered, bool bUseOverlayIntensity,
	bool bIndividuallySelected)
{
	static const FSceneViewFamily DefaultFamily;
	const FSceneViewFamily& Family = View.Family ? *View.Family : DefaultFamily;
	// Once the view has selected components, a component selected only through its actor loses the
	// highlight.
	const bool bShowSelected = bSelected && (!View.bHasSelectedComponents || bIndividuallySelected);

	FLinearColor Color = BaseColor;
	if (bShowSelected)
	{
		const float Weight = bUseOverlayIntensity ? Family.SelectionHighlightIntensity : 1.f;
		// A linear blend: base 0.2, selection 1 and weight 0.5 give 0.6.
		Color = Color + (Family.SelectionColor - Color) * Weight;
	}
	if (bHovered)
	{
		// Starts from the selection result, so a primitive both selected and hovered shows both
		// tints.
		Color = Color + (FLinearColor::White - Color) * Family.HoverHighlightIntensity;
	}
	// Selection and hover shade the colour, never its opacity.
	Color.A = BaseColor.A;
	return Color;
}

void DrawDirectionalArrow(FPrimitiveDrawInterface* PDI, const FTransform& ArrowToWorld, const FLinearColor& Color, float Length, float ArrowSize,
	uint8 DepthPriority, float Thickness)
{
	check(PDI);
	const FVector Tip = ArrowToWorld.TransformPosition(FVector(Length, 0.f, 0.f));
	PDI->DrawLine(Tip, ArrowToWorld.TransformPosition(FVector::ZeroVector), Color, DepthPriority, Thickness);
	// With Length 100 and ArrowSize 10, four head lines run from the tip at X 100 back to X 90, 10
	// off the axis in Y and Z.
	const float Back = Length - ArrowSize;
	const FVector HeadEnds[] = {
		{Back, ArrowSize, ArrowSize},
		{Back, ArrowSize, -ArrowSize},
		{Back, -ArrowSize, ArrowSize},
		{Back, -ArrowSize, -ArrowSize},
	};
	for (const FVector& HeadEnd : HeadEnds)
	{
		PDI->DrawLine(Tip, ArrowToWorld.TransformPosition(HeadEnd), Color, DepthPriority, Thickness);
	}
}
