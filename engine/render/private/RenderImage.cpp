/*
 * Stores a picture as one row-major array of four-byte pixels and converts it to and from PNG
 * files through libpng's simplified API. The constructor sizes the array and both At overloads
 * index it. WritePng and ReadPng hand the same memory straight to libpng, so they depend on Pixels
 * holding exactly Width × Height entries. Both report failure by returning false with OutError
 * set.
 */
#include "RenderImage.h"

#include <png.h>

#include <cstdio>
#include <filesystem>

static_assert(sizeof(FColor) == 4, "FColor is read and written as packed RGBA bytes");

FImage::FImage(int32 InWidth, int32 InHeight, const FColor& Fill)
	: Width(InWidth), Height(InHeight)
{
	check(InWidth >= 0 && InHeight >= 0);
	// Widened before multiplying: 65536 × 65536 would overflow int32.
	Pixels.assign(static_cast<std::size_t>(InWidth) * static_cast<std::size_t>(InHeight), Fill);
}

FColor& FImage::At(int32 X, int32 Y)
{
	check(IsInside(X, Y));
	return Pixels[static_cast<std::size_t>(Y) * static_cast<std::size_t>(Width) + static_cast<std::size_t>(X)];
}

const FColor& FImage::At(int32 X, int32 Y) const
{
	check(IsInside(X, Y));
	return Pixels[static_cast<std::size_t>(Y) * static_cast<std::size_t>(Width) + static_cast<std::size_t>(X)];
}

bool WritePng(const std::string& Path, const FImage& Image, std::string& OutError)
{
	// Width, Height and Pixels are public and can disagree; libpng would read past a Pixels array
	// that is too short.
	if (Image.Width <= 0 || Image.Height <= 0 || Image.Pixels.size() != static_cast<std::size_t>(Image.Width) * static_cast<std::size_t>(Image.Height))
	{
		OutError = Path + ": cannot write an empty or inconsistent image";
		return false;
	}
	png_image Png{};
	Png.version = PNG_IMAGE_VERSION;
	Png.width = static_cast<png_uint_32>(Image.Width);
	Png.height = static_cast<png_uint_32>(Image.Height);
	Png.format = PNG_FORMAT_RGBA;
	const std::string TempPath = Path + ".part";
	if (!png_image_write_to_file(&Png, TempPath.c_str(), 0, Image.Pixels.data(), 0, nullptr))
	{
		OutError = Path + ": " + Png.message;
		png_image_free(&Png);
		std::remove(TempPath.c_str());
		return false;
	}
	std::error_code Error;
	std::filesystem::rename(TempPath, Path, Error);
	if (Error)
	{
		OutError = Path + ": " + Error.message();
		std::remove(TempPath.c_str());
		return false;
	}
	return true;
}

bool ReadPng(const std::string& Path, FImage& OutImage, std::string& OutError)
{
	png_image Png{};
	Png.version = PNG_IMAGE_VERSION;
	if (!png_image_begin_read_from_file(&Png, Path.c_str()))
	{
		OutError = Path + ": " + Png.message;
		png_image_free(&Png);
		return false;
	}
	// Checked before allocating: at the limit, 16384 × 16384 pixels of 4 bytes already take 1 GiB.
	if (Png.width == 0 || Png.height == 0 || Png.width > static_cast<png_uint_32>(MaxPngDimension) || Png.height > static_cast<png_uint_32>(MaxPngDimension))
	{
		OutError = Path + ": image of " + std::to_string(Png.width) + " x " + std::to_string(Png.height) + " pixels is out of range";
		png_image_free(&Png);
		return false;
	}
	Png.format = PNG_FORMAT_RGBA;
	// Decoded into a local image, so OutImage keeps its old contents when the read fails.
	FImage Image(static_cast<int32>(Png.width), static_cast<int32>(Png.height), FColor());
	if (!png_image_finish_read(&Png, nullptr, Image.Pixels.data(), 0, nullptr))
	{
		OutError = Path + ": " + Png.message;
		png_image_free(&Png);
		return false;
	}
	OutImage = std::move(Image);
	return true;
}
