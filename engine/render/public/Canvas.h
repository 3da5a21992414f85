#pragma once

#include "RenderImage.h"

#include <string_view>

/// Draws text and flat shapes in pixel coordinates onto a finished picture: what a view's overlay
/// uses for legends and scale bars. Everything is clipped to the image. Text uses a built-in 5 × 7
/// pixel font of printable ASCII (g, j, p, q and y reach two rows lower), enlarged by a whole Scale.
class FCanvas
{
public:
	explicit FCanvas(FImage& InImage) : Image(InImage) {}

	/// Pixels from one character to the next: the glyph and one column of space.
	static int32 GetCharAdvance(int32 Scale) { return 6 * Scale; }
	/// Pixels from one line of text to the next: the glyph, its descender and a row of space.
	static int32 GetLineHeight(int32 Scale) { return 10 * Scale; }
	/// Height of a capital letter, pixels.
	static int32 GetGlyphHeight(int32 Scale) { return 7 * Scale; }
	/// Width of Text drawn at Scale, pixels (without the trailing space).
	static int32 GetTextWidth(std::string_view Text, int32 Scale);

	/// Draws Text with the top-left corner of its first glyph at (X, Y). Characters outside printable
	/// ASCII draw as '?'.
	void DrawText(int32 X, int32 Y, std::string_view Text, const FColor& Color, int32 Scale = 1);
	/// Fills the rectangle of Width × Height pixels whose top-left pixel is (X, Y).
	void FillRect(int32 X, int32 Y, int32 Width, int32 Height, const FColor& Color);
	/// Mixes Color into the rectangle by Opacity (0 to 1), for panels that let the picture show through.
	void BlendRect(int32 X, int32 Y, int32 Width, int32 Height, const FColor& Color, float Opacity);
	/// A line Width pixels wide between two points in pixel coordinates (pixel (i, j) covers [i, i + 1) × [j, j + 1)).
	void DrawLine(float AX, float AY, float BX, float BY, const FColor& Color, float Width = 1.f);

private:
	FImage& Image;
};
