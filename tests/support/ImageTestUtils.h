#pragma once

#include "RenderImage.h"

/// Pixels of Image that are exactly Color.
inline int32 CountPixels(const FImage& Image, const FColor& Color)
{
	int32 Count = 0;
	for (const FColor& Pixel : Image.Pixels)
	{
		Count += Pixel == Color ? 1 : 0;
	}
	return Count;
}
