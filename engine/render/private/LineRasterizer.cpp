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

namespace
{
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
}

FImage RasterizeLines(const FSceneView& View, const std::vector<FBatchedLine>& Lines)
{
	FImage Image(std::max(0, View.SizeX), std::max(0, View.SizeY), View.BackgroundColor);
	if (Image.Width == 0 || Image.Height == 0)
	{
		return Image;
	}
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
	FSceneView View;
	View.bIsGameView = bIsGameView;
	View.ViewLocation = Center;
	View.ViewRotation = FRotator(-90.f, 0.f, 0.f).Quaternion();
	View.OrthoWidth = OrthoWidth;
	View.SizeX = SizeX;
	View.SizeY = SizeY;
	return View;
}
