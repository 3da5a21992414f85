#pragma once

#include "Color.h"

#include <string>
#include <vector>

/// An 8-bit sRGB image, rows top to bottom.
struct FImage
{
	int32 Width = 0;
	int32 Height = 0;
	std::vector<FColor> Pixels; ///< Width × Height, row-major.

	FImage() = default;
	FImage(int32 InWidth, int32 InHeight, const FColor& Fill);

	bool IsInside(int32 X, int32 Y) const { return X >= 0 && Y >= 0 && X < Width && Y < Height; }
	/// The pixel at column X, row Y; both must be inside.
	FColor& At(int32 X, int32 Y);
	const FColor& At(int32 X, int32 Y) const;
};

/// Writes Image to Path as an RGBA PNG. The file appears whole or not at all: it is written beside
/// Path and renamed into place. False with OutError set on failure.
[[nodiscard]] bool WritePng(const std::string& Path, const FImage& Image, std::string& OutError);

/// Reads the PNG at Path into OutImage as RGBA. False with OutError naming the file and the fault
/// when the file is missing, not a PNG, damaged or larger than MaxPngDimension on a side.
[[nodiscard]] bool ReadPng(const std::string& Path, FImage& OutImage, std::string& OutError);

/// Largest width or height ReadPng accepts, pixels.
inline constexpr int32 MaxPngDimension = 16384;
