#pragma once

#include "Canvas.h"
#include "LineRasterizer.h"

#include <string>
#include <vector>

/// One entry of a picture's legend: a small sample of what the picture draws, and its meaning.
struct FLegendItem
{
	enum class EKind : uint8
	{
		Gradient, ///< A bar running through Colors (a trail from fast to slow).
		Dots,     ///< A dot of each of Colors (impact points).
		Arrow,    ///< An arrow in Colors[0] (a barrel).
		Outline,  ///< A box outline in Colors[0] (a shape of the level).
	};
	EKind Kind = EKind::Outline;
	std::vector<FColor> Colors;
	std::string Label;
};

/// A name written next to what it names in the picture, pixels.
struct FPictureLabel
{
	int32 X = 0; ///< Left edge of the text.
	int32 Y = 0; ///< Top edge of the text.
	std::string Text;
};

/// What a picture writes over its view: the band along the bottom with the caption, the legend and
/// the scale bar, and the names of the level's actors. Built on the game thread, drawn on the render thread from its own copy.
struct FPictureLegend
{
	int32 TextScale = 1; ///< Of the band's text; names in the scene are drawn at 1.
	std::string Title;
	std::vector<FLegendItem> Items;
	/// Lines of small print after the items (counts, warnings).
	std::vector<std::string> Notes;
	float ScaleBarPixels = 0.f; ///< Length of the scale bar; 0: none.
	std::string ScaleBarLabel;
	std::vector<FPictureLabel> Labels;
};

/// Height of Legend's band in a picture Width pixels wide.
int32 MeasureLegendBand(const FPictureLegend& Legend, int32 Width);

/// Draws Legend onto Image: its band along the bottom (MeasureLegendBand high) and the labels.
void DrawPictureLegend(const FPictureLegend& Legend, FImage& Image);
