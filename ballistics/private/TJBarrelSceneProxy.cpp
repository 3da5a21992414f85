#include "TJBarrel.h"

#include "PrimitiveSceneProxy.h"

#include <algorithm>

/// Draws a barrel's debug arrow. Lives on the render thread: it copies the arrow length when it is
/// made and reads nothing of the barrel afterwards, which the game thread may change at any time.
class FTJBarrelSceneProxy final : public FPrimitiveSceneProxy
{
public:
	explicit FTJBarrelSceneProxy(const UTJBarrel* InComponent)
		: FPrimitiveSceneProxy(InComponent)
	{
		bWillEverBeLit = false;
		ArrowSize = InComponent->DebugArrowSize;
	}

	~FTJBarrelSceneProxy() override = default;

	std::size_t GetTypeHash() const override { return 0; }

	void GetDynamicMeshElements(const std::vector<const FSceneView*>& Views, const FSceneViewFamily& ViewFamily, uint32 VisibilityMap,
		FMeshElementCollector& Collector) const override
	{
		(void)ViewFamily;
		const FLinearColor BaseColor(FColor(0, 255, 0, 255));
		// The map has one bit per view; views past the 32nd can never be marked visible.
		const std::size_t NumViews = std::min<std::size_t>(Views.size(), 32);
		for (std::size_t ViewIndex = 0; ViewIndex < NumViews; ++ViewIndex)
		{
			if ((VisibilityMap & (1u << ViewIndex)) == 0)
			{
				continue;
			}
			const FLinearColor Color = GetViewSelectionColor(BaseColor, *Views[ViewIndex], IsSelected(), IsHovered(), true, IsIndividuallySelected());
			// Depth priority 16 is neither the world nor the foreground group; the renderer orders it
			// above both.
			DrawDirectionalArrow(Collector.GetPDI(static_cast<int32>(ViewIndex)), GetLocalToWorld(), Color, ArrowSize, 0.1f * ArrowSize, 16,
				0.01f * ArrowSize);
		}
	}

	FPrimitiveViewRelevance GetViewRelevance(const FSceneView* View) const override
	{
		FPrimitiveViewRelevance Relevance;
		Relevance.bDrawRelevance = IsShown(View);
		Relevance.bDynamicRelevance = true;
		return Relevance;
	}

	uint32 GetMemoryFootprint() const override { return static_cast<uint32>(sizeof(*this)) + GetAllocatedSize(); }

private:
	/// Length of the arrow in the barrel's local units, copied from DebugArrowSize at creation.
	float ArrowSize = 0.f;
};

FPrimitiveSceneProxy* UTJBarrel::CreateSceneProxy()
{
	return new FTJBarrelSceneProxy(this);
}
