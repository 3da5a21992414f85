#pragma once

#include "LineRasterizer.h"

#include <optional>
#include <string>

class FMap;
class UWorld;

/// A picture of a whole run, written when the run ends.
struct FPictureOptions
{
	/// PNG file to write; empty: no picture.
	std::string Path;
	EOrthoView View = EOrthoView::Top;
	/// Picture size, pixels; 0 × 0: as large as the level needs, its scene at most DefaultWidth wide
	/// and 1200 high, and the picture at least 1000 wide.
	int32 Width = 0;
	int32 Height = 0;

	static constexpr int32 DefaultWidth = 1600;
	static constexpr int32 MinSize = 160;
	static constexpr int32 MaxSize = 4096;
};

/// Reads the picture's command-line options (each unset when not given): `--picture FILE.png`,
/// `--view top|side|front` and `--size WxH`. False with OutError naming the option and what it
/// expects when one is wrong, or when --view or --size comes without --picture.
[[nodiscard]] bool ReadPictureOptions(const std::optional<std::string>& Path, const std::optional<std::string>& View,
	const std::optional<std::string>& Size, FPictureOptions& OutOptions, std::string& OutError);

/// What the picture's caption says of the run.
struct FPictureCaption
{
	std::string MapName;  ///< The map file's name.
	double Seconds = 0.0; ///< Seconds of play.
	int32 Fps = 0;        ///< Frames per second of play.
};

/// What a written picture shows and how.
struct FPictureReport
{
	/// The view the level was drawn through: project a world point with ProjectToPixel to find it.
	FSceneView View;
	/// Rows of the picture above the legend band: the level's scene.
	int32 SceneHeight = 0;
	int32 NumTrailSegments = 0; ///< Debug lines of the run drawn.
	int32 NumImpactPoints = 0;  ///< Debug points of the run drawn.
	int32 NumBarrels = 0;       ///< Barrels whose arrows are drawn.
	/// Debug lines the world drew once its history was full, and so not in the picture.
	int64 NumDropped = 0;
};

/// Game thread: keeps every debug line and point World draws from now on, for the picture.
void StartPictureHistory(UWorld& World);

/// Game thread, at the end of the run: draws World through an editor view of Options' kind — the
/// level's shapes as outlines, every debug line and point the run drew (kept since
/// StartPictureHistory), the barrels' arrows (hidden in game or not), a grid, and a legend band
/// with the caption, a scale bar and what each colour means — on the render thread, and writes it
/// to Options.Path. The view frames the level's shapes, the barrels and the lines. World must have
/// no scene of its own at the time (the picture makes one for itself). False with OutError when the
/// file cannot be written.
[[nodiscard]] bool WritePicture(UWorld& World, const FMap& Map, const FPictureOptions& Options, const FPictureCaption& Caption,
	FPictureReport& OutReport, std::string& OutError);
