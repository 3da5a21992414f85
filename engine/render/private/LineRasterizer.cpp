#include "LineRasterizer.h"

#include <algorithm>
#include <cmath>

void FLineBatchPDI::DrawLine(const FVector& Start, const FVector& End, const FLinearColor& Color, uint8 DepthPriorityGroup, float Thickness)
{
	Lines.push_back({Start, End, Color, Thickness, DepthPriorityGroup, false});
}

float GetPixelsPerUnit(const FSceneView& View)
{
	return View.OrthoWidth > 0.f ? static_cast<float>(View.SizeX) / View.OrthoWidth : 0.f;
}

FVector ProjectToPixel(const FSceneView& View, const FVector& WorldPoint)
{
	const FVector Local = View.ViewRotation.UnrotateVector(WorldPoint - View.ViewLocation);
	const float Scale = GetPixelsPerUnit(View);
	return {static_cast<float>(View.SizeX) * 0.5f + Local.Y * Scale, static_cast<float>(View.SizeY) * 0.5f - Local.Z * Scale, Local.X};
}

void RasterizeSegment(FImage& Image, float AX, float AY, float BX, float BY, float HalfWidth, const FColor& Color)
{
	// Clamped in floats first: a line far off the image must not overflow the pixel indices.
	const auto ToPixel = [](float Value, int32 Limit) { return static_cast<int32>(std::clamp(Value, -1.f, static_cast<float>(Limit))); };
	const int32 MinX = std::max(0, ToPixel(std::floor(std::min(AX, BX) - HalfWidth), Image.Width));
	const int32 MaxX = std::min(Image.Width - 1, ToPixel(std::ceil(std::max(AX, BX) + HalfWidth), Image.Width));
	const int32 MinY = std::max(0, ToPixel(std::floor(std::min(AY, BY) - HalfWidth), Image.Height));
	const int32 MaxY = std::min(Image.Height - 1, ToPixel(std::ceil(std::max(AY, BY) + HalfWidth), Image.Height));
	const float DX = BX - AX;
	const float DY = BY - AY;
	const float LengthSquared = DX * DX + DY * DY;
	const float HalfWidthSquared = HalfWidth * HalfWidth;
	for (int32 Y = MinY; Y <= MaxY; ++Y)
	{
		for (int32 X = MinX; X <= MaxX; ++X)
		{
			const float PX = static_cast<float>(X) + 0.5f - AX;
			const float PY = static_cast<float>(Y) + 0.5f - AY;
			// Distance to the segment, not the infinite line: the ends are round caps, and a
			// zero-length segment becomes a dot.
			const float T = LengthSquared > 0.f ? std::clamp((PX * DX + PY * DY) / LengthSquared, 0.f, 1.f) : 0.f;
			const float EX = PX - T * DX;
			const float EY = PY - T * DY;
			if (EX * EX + EY * EY <= HalfWidthSquared)
			{
				Image.At(X, Y) = Color;
			}
		}
	}
}

namespace
{
/// Draws View's grid over the background: one-pixel lines across the whole image.
void RasterizeGrid(const FSceneView& View, FImage& Image)
{
	const double Scale = GetPixelsPerUnit(View);
	const double Spacing = View.GridSpacing;
	// Lines closer than a few pixels would only grey the picture out.
	if (!(Spacing > 0.0) || !(Scale > 0.0) || !std::isfinite(Spacing) || Spacing * Scale < 4.0)
	{
		return;
	}
	struct FAxis
	{
		FVector Direction; ///< World direction of the screen axis.
		int32 Pixels;      ///< Image size along it.
		double Sign;       ///< +1 when pixels grow along the axis, −1 when they shrink (screen up).
	};
	const FAxis Axes[] = {
		{View.ViewRotation.RotateVector(FVector::RightVector), Image.Width, 1.0},
		{View.ViewRotation.RotateVector(FVector::UpVector), Image.Height, -1.0},
	};
	// The lines through the origin go last, so that no other grid line cuts them.
	for (const bool bOriginLines : {false, true})
	{
		for (int32 AxisIndex = 0; AxisIndex < 2; ++AxisIndex)
		{
			const FAxis& Axis = Axes[AxisIndex];
			const double Center = FVector::DotProduct(View.ViewLocation, Axis.Direction);
			const double HalfRange = double(Axis.Pixels) * 0.5 / Scale;
			const double First = bOriginLines ? 0.0 : std::ceil((Center - HalfRange) / Spacing);
			const double Last = bOriginLines ? 0.0 : std::floor((Center + HalfRange) / Spacing);
			for (double Index = First; Index <= Last; Index += 1.0)
			{
				const double Pixel = double(Axis.Pixels) * 0.5 + Axis.Sign * (Index * Spacing - Center) * Scale;
				if (!(Pixel >= 0.0 && Pixel < double(Axis.Pixels)) || (Index == 0.0) != bOriginLines)
				{
					continue;
				}
				const int32 Line = int32(Pixel);
				const FColor& Color = bOriginLines ? View.GridAxisColor : View.GridColor;
				const int32 Across = AxisIndex == 0 ? Image.Height : Image.Width;
				for (int32 Other = 0; Other < Across; ++Other)
				{
					(AxisIndex == 0 ? Image.At(Line, Other) : Image.At(Other, Line)) = Color;
				}
			}
		}
	}
}
}

FImage RasterizeLines(const FSceneView& View, const std::vector<FBatchedLine>& Lines)
{
	FImage Image(std::max(0, View.SizeX), std::max(0, View.SizeY), View.BackgroundColor);
	if (Image.Width == 0 || Image.Height == 0)
	{
		return Image;
	}
	RasterizeGrid(View, Image);
	std::vector<const FBatchedLine*> Ordered;
	Ordered.reserve(Lines.size());
	for (const FBatchedLine& Line : Lines)
	{
		Ordered.push_back(&Line);
	}
	std::stable_sort(Ordered.begin(), Ordered.end(), [](const FBatchedLine* A, const FBatchedLine* B) { return A->DepthPriority < B->DepthPriority; });

	const float Scale = GetPixelsPerUnit(View);
	for (const FBatchedLine* Line : Ordered)
	{
		const FVector A = ProjectToPixel(View, Line->Start);
		const FVector B = ProjectToPixel(View, Line->End);
		const float WidthPixels = Line->bThicknessInPixels ? Line->Thickness : Line->Thickness * Scale;
		const float HalfWidth = std::max(WidthPixels * 0.5f, 0.5f);
		if (!std::isfinite(A.X) || !std::isfinite(A.Y) || !std::isfinite(B.X) || !std::isfinite(B.Y) || !std::isfinite(HalfWidth))
		{
			continue;
		}
		RasterizeSegment(Image, A.X, A.Y, B.X, B.Y, HalfWidth, Line->Color.ToFColor(true));
	}
	return Image;
}

FSceneView MakeTopView(const FVector& Center, float OrthoWidth, int32 SizeX, int32 SizeY, bool bIsGameView)
{
	return MakeOrthoView(EOrthoView::Top, Center, OrthoWidth, SizeX, SizeY, bIsGameView);
}

FSceneView MakeOrthoView(EOrthoView Kind, const FVector& Center, float OrthoWidth, int32 SizeX, int32 SizeY, bool bIsGameView)
{
	FSceneView View;
	View.bIsGameView = bIsGameView;
	View.ViewLocation = Center;
	// The view looks along its X axis with Y screen right and Z screen up.
	switch (Kind)
	{
	case EOrthoView::Top: View.ViewRotation = FRotator(-90.f, 0.f, 0.f).Quaternion(); break;
	case EOrthoView::Side: View.ViewRotation = FRotator(0.f, -90.f, 0.f).Quaternion(); break;
	case EOrthoView::Front: View.ViewRotation = FQuat::Identity; break;
	}
	View.OrthoWidth = OrthoWidth;
	View.SizeX = SizeX;
	View.SizeY = SizeY;
	return View;
}
