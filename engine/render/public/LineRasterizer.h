#pragma once

#include "PrimitiveSceneProxy.h"
#include "RenderImage.h"

#include <vector>

/// One line (or point) gathered for a view.
struct FBatchedLine
{
	FVector Start;  ///< World cm.
	FVector End;    ///< World cm; a point has End == Start.
	FLinearColor Color;
	float Thickness = 0.f; ///< World cm, or pixels when bThicknessInPixels; 0 or less draws one pixel wide.
	uint8 DepthPriority = SDPG_World;
	bool bThicknessInPixels = false;
};

/// A draw interface that keeps the lines a proxy draws for one view. Render thread.
class FLineBatchPDI final : public FPrimitiveDrawInterface
{
public:
	explicit FLineBatchPDI(const FSceneView* InView) : FPrimitiveDrawInterface(InView) {}

	void DrawLine(const FVector& Start, const FVector& End, const FLinearColor& Color, uint8 DepthPriorityGroup, float Thickness = 0.f) override;

	std::vector<FBatchedLine> Lines;
};

/// Pixels per world cm in View.
float GetPixelsPerUnit(const FSceneView& View);

/// WorldPoint in View's image: X pixels from the left edge, Y pixels from the top edge, Z the depth
/// along the view axis in cm. Pixel (i, j) covers [i, i + 1) × [j, j + 1).
FVector ProjectToPixel(const FSceneView& View, const FVector& WorldPoint);

/// Covers the pixels of Image whose centres lie within HalfWidth pixels of the segment from (AX, AY)
/// to (BX, BY), in pixel coordinates (pixel (i, j) covers [i, i + 1) × [j, j + 1)); round ends.
void RasterizeSegment(FImage& Image, float AX, float AY, float BX, float BY, float HalfWidth, const FColor& Color);

/// View's image: the background and View's grid, then Lines group by group in ascending depth priority, in the
/// given order within a group. A line covers the pixels whose centres lie within half its
/// thickness of the projected segment (at least half a pixel, so thin lines stay unbroken).
FImage RasterizeLines(const FSceneView& View, const std::vector<FBatchedLine>& Lines);

/// The axis-aligned orthographic views.
enum class EOrthoView : uint8
{
	Top,   ///< Looks down (along −Z): world +X is screen up, +Y screen right.
	Side,  ///< Looks along −Y: world +X is screen right, +Z screen up.
	Front, ///< Looks along +X, the way actors face: world +Y is screen right, +Z screen up.
};

/// An orthographic view of Kind centred on Center, OrthoWidth world cm across SizeX pixels.
FSceneView MakeOrthoView(EOrthoView Kind, const FVector& Center, float OrthoWidth, int32 SizeX, int32 SizeY, bool bIsGameView);

/// A view looking straight down (along −Z) onto Center: world +X is screen up, +Y screen right.
FSceneView MakeTopView(const FVector& Center, float OrthoWidth, int32 SizeX, int32 SizeY, bool bIsGameView);
