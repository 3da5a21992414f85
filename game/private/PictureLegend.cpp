#include "PictureLegend.h"

#include <algorithm>

namespace
{
constexpr FColor BandColor{22, 24, 30, 255};
constexpr FColor BandEdgeColor{60, 66, 80, 255};
constexpr FColor TextColor{222, 226, 232, 255};
constexpr FColor NoteColor{150, 156, 168, 255};
constexpr FColor LabelColor{176, 184, 198, 255};

/// Sizes of the band's parts at a text scale, pixels.
struct FBandMetrics
{
	explicit FBandMetrics(int32 Scale)
		: Pad(8 * Scale), Row(FCanvas::GetLineHeight(Scale) + 3 * Scale), Swatch(24 * Scale), Gap(5 * Scale), ItemGap(16 * Scale)
	{
	}
	int32 Pad;     ///< Around the band's content.
	int32 Row;     ///< From one row to the next.
	int32 Swatch;  ///< Width of an item's sample.
	int32 Gap;     ///< Between a sample and its label.
	int32 ItemGap; ///< Between items of a row.
};

/// The legend's items, row by row, as indices into its items: each row as full as the width allows.
std::vector<std::vector<std::size_t>> FlowItems(const FPictureLegend& Legend, int32 Width)
{
	const FBandMetrics Metrics(Legend.TextScale);
	const int32 Available = Width - 2 * Metrics.Pad;
	std::vector<std::vector<std::size_t>> Rows;
	int32 Used = 0;
	for (std::size_t Index = 0; Index < Legend.Items.size(); ++Index)
	{
		const int32 ItemWidth = Metrics.Swatch + Metrics.Gap + FCanvas::GetTextWidth(Legend.Items[Index].Label, Legend.TextScale);
		if (Rows.empty() || (Used > 0 && Used + Metrics.ItemGap + ItemWidth > Available))
		{
			Rows.emplace_back();
			Used = 0;
		}
		Used += (Used > 0 ? Metrics.ItemGap : 0) + ItemWidth;
		Rows.back().push_back(Index);
	}
	return Rows;
}

/// Text cut to at most Width pixels, with ".." where it was cut.
std::string Fit(const std::string& Text, int32 Width, int32 Scale)
{
	if (FCanvas::GetTextWidth(Text, Scale) <= Width)
	{
		return Text;
	}
	const int32 Chars = std::max(0, (Width + Scale) / FCanvas::GetCharAdvance(Scale) - 2);
	return Text.substr(0, std::size_t(Chars)) + "..";
}

void DrawSwatch(FCanvas& Canvas, const FLegendItem& Item, int32 X, int32 Y, int32 Width, int32 Height, int32 Scale)
{
	if (Item.Colors.empty())
	{
		return;
	}
	const float MidY = float(Y) + float(Height) * 0.5f;
	switch (Item.Kind)
	{
	case FLegendItem::EKind::Gradient:
	{
		const int32 Count = int32(Item.Colors.size());
		for (int32 Column = 0; Column < Width; ++Column)
		{
			const FColor& Color = Item.Colors[std::size_t(std::min(Count - 1, Column * Count / std::max(1, Width)))];
			Canvas.FillRect(X + Column, int32(MidY) - Scale, 1, 2 * Scale + 1, Color);
		}
		break;
	}
	case FLegendItem::EKind::Dots:
	{
		const int32 Count = int32(Item.Colors.size());
		for (int32 Dot = 0; Dot < Count; ++Dot)
		{
			const float DotX = float(X) + float(Width) * (float(Dot) + 0.5f) / float(Count);
			Canvas.DrawLine(DotX, MidY, DotX, MidY, Item.Colors[std::size_t(Dot)], 4.f * float(Scale));
		}
		break;
	}
	case FLegendItem::EKind::Arrow:
	{
		const float Head = 4.f * float(Scale);
		const float TipX = float(X + Width);
		Canvas.DrawLine(float(X), MidY, TipX, MidY, Item.Colors[0], float(Scale));
		Canvas.DrawLine(TipX, MidY, TipX - Head, MidY - Head, Item.Colors[0], float(Scale));
		Canvas.DrawLine(TipX, MidY, TipX - Head, MidY + Head, Item.Colors[0], float(Scale));
		break;
	}
	case FLegendItem::EKind::Outline:
	{
		const int32 Top = Y + Scale;
		const int32 Bottom = Y + Height - Scale;
		Canvas.FillRect(X, Top, Width, 1, Item.Colors[0]);
		Canvas.FillRect(X, Bottom - 1, Width, 1, Item.Colors[0]);
		Canvas.FillRect(X, Top, 1, Bottom - Top, Item.Colors[0]);
		Canvas.FillRect(X + Width - 1, Top, 1, Bottom - Top, Item.Colors[0]);
		break;
	}
	}
}

}

int32 MeasureLegendBand(const FPictureLegend& Legend, int32 Width)
{
	const FBandMetrics Metrics(Legend.TextScale);
	// The scale bar takes a row of its own when there is no small print to share it with.
	const int32 Rows = 1 + int32(FlowItems(Legend, Width).size()) + std::max(1, int32(Legend.Notes.size()));
	return 2 * Metrics.Pad + Rows * Metrics.Row;
}

void DrawPictureLegend(const FPictureLegend& Legend, FImage& Image)
{
	FCanvas Canvas(Image);
	const int32 Scale = Legend.TextScale;
	const FBandMetrics Metrics(Scale);
	const int32 BandTop = Image.Height - MeasureLegendBand(Legend, Image.Width);

	// The names first: the band lies over any name that runs into it.
	for (const FPictureLabel& Label : Legend.Labels)
	{
		Canvas.DrawText(Label.X, Label.Y, Label.Text, LabelColor, 1);
	}

	Canvas.FillRect(0, BandTop, Image.Width, Image.Height - BandTop, BandColor);
	Canvas.FillRect(0, BandTop, Image.Width, 1, BandEdgeColor);
	const int32 TextOffset = (Metrics.Row - FCanvas::GetGlyphHeight(Scale)) / 2;
	const int32 TextWidth = Image.Width - 2 * Metrics.Pad;
	int32 RowTop = BandTop + Metrics.Pad;
	Canvas.DrawText(Metrics.Pad, RowTop + TextOffset, Fit(Legend.Title, TextWidth, Scale), TextColor, Scale);
	RowTop += Metrics.Row;

	for (const std::vector<std::size_t>& Row : FlowItems(Legend, Image.Width))
	{
		int32 X = Metrics.Pad;
		for (const std::size_t Index : Row)
		{
			const FLegendItem& Item = Legend.Items[Index];
			DrawSwatch(Canvas, Item, X, RowTop + TextOffset, Metrics.Swatch, FCanvas::GetGlyphHeight(Scale), Scale);
			X += Metrics.Swatch + Metrics.Gap;
			Canvas.DrawText(X, RowTop + TextOffset, Item.Label, TextColor, Scale);
			X += FCanvas::GetTextWidth(Item.Label, Scale) + Metrics.ItemGap;
		}
		RowTop += Metrics.Row;
	}

	// The scale bar at the right end of the first row of small print.
	int32 FirstNoteWidth = TextWidth;
	if (Legend.ScaleBarPixels > 0.f)
	{
		const int32 LabelWidth = FCanvas::GetTextWidth(Legend.ScaleBarLabel, Scale);
		const int32 BarRight = Image.Width - Metrics.Pad - LabelWidth - Metrics.Gap;
		const int32 BarLeft = BarRight - int32(Legend.ScaleBarPixels);
		const int32 BarY = RowTop + Metrics.Row / 2;
		Canvas.FillRect(BarLeft, BarY, BarRight - BarLeft, Scale, TextColor);
		Canvas.FillRect(BarLeft, BarY - 3 * Scale, Scale, 7 * Scale, TextColor);
		Canvas.FillRect(BarRight - Scale, BarY - 3 * Scale, Scale, 7 * Scale, TextColor);
		Canvas.DrawText(BarRight + Metrics.Gap, RowTop + TextOffset, Legend.ScaleBarLabel, TextColor, Scale);
		FirstNoteWidth = BarLeft - Metrics.ItemGap - Metrics.Pad;
	}
	for (std::size_t Index = 0; Index < Legend.Notes.size(); ++Index)
	{
		const int32 Width = Index == 0 ? FirstNoteWidth : TextWidth;
		Canvas.DrawText(Metrics.Pad, RowTop + TextOffset, Fit(Legend.Notes[Index], Width, Scale), NoteColor, Scale);
		RowTop += Metrics.Row;
	}
}
