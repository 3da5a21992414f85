#include "Picture.h"

#include "CollisionSceneProxy.h"
#include "MapLoader.h"
#include "PictureLegend.h"
#include "RenderScene.h"
#include "TJBarrel.h"
#include "TJBullet.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <unistd.h>

namespace
{
constexpr FColor BackgroundColor{14, 16, 21, 255};
/// Pixels between the framed content and the edges of the scene.
constexpr int32 ScenePad = 20;
/// Height the scene may take when the picture's height is left to the level, pixels.
constexpr int32 MinAutoSceneHeight = 240;
constexpr int32 MaxAutoSceneHeight = 1200;
/// Narrowest picture left to the level, pixels: the legend needs the room.
constexpr int32 MinAutoWidth = 1000;

/// Extent of a set of points on the view's screen axes, cm.
struct FScreenBounds
{
	float MinX = std::numeric_limits<float>::infinity();
	float MaxX = -std::numeric_limits<float>::infinity();
	float MinY = std::numeric_limits<float>::infinity();
	float MaxY = -std::numeric_limits<float>::infinity();

	bool IsEmpty() const { return !(MinX <= MaxX); }
	void Add(float X, float Y)
	{
		if (std::isfinite(X) && std::isfinite(Y))
		{
			MinX = std::min(MinX, X);
			MaxX = std::max(MaxX, X);
			MinY = std::min(MinY, Y);
			MaxY = std::max(MaxY, Y);
		}
	}
	void Add(const FScreenBounds& Other)
	{
		if (!Other.IsEmpty())
		{
			Add(Other.MinX, Other.MinY);
			Add(Other.MaxX, Other.MaxY);
		}
	}
};

/// A view's screen axes in the world: points are framed by where they fall on them.
struct FScreenAxes
{
	explicit FScreenAxes(EOrthoView Kind)
	{
		const FSceneView View = MakeOrthoView(Kind, FVector::ZeroVector, 1.f, 1, 1, false);
		Right = View.ViewRotation.RotateVector(FVector::RightVector);
		Up = View.ViewRotation.RotateVector(FVector::UpVector);
	}
	void Add(FScreenBounds& Bounds, const FVector& Point) const { Bounds.Add(FVector::DotProduct(Point, Right), FVector::DotProduct(Point, Up)); }
	FVector Right;
	FVector Up;
};

/// The smallest of 1, 2 and 5 times a power of ten that is at least Value.
double NiceLength(double Value)
{
	const double Power = std::pow(10.0, std::floor(std::log10(std::max(Value, 1e-3))));
	for (const double Step : {1.0, 2.0, 5.0, 10.0})
	{
		if (Step * Power >= Value * (1.0 - 1e-9))
		{
			return Step * Power;
		}
	}
	return 10.0 * Power;
}

/// A length in cm as a designer reads it: cm below a metre, km from a kilometre.
std::string FormatLength(double Centimetres)
{
	if (Centimetres < 100.0)
	{
		return fmt::format("{:g} cm", Centimetres);
	}
	if (Centimetres < 100000.0)
	{
		return fmt::format("{:g} m", Centimetres / 100.0);
	}
	return fmt::format("{:g} km", Centimetres / 100000.0);
}

const char* ViewName(EOrthoView View)
{
	switch (View)
	{
	case EOrthoView::Top: return "top view (+X up, +Y right)";
	case EOrthoView::Side: return "side view (+X right, +Z up)";
	case EOrthoView::Front: return "front view, looking along +X (+Y right, +Z up)";
	}
	return "";
}

/// One actor of the level as the picture sees it: its name and where its shapes and arrows lie.
struct FActorExtent
{
	std::string Name;
	FScreenBounds Bounds;
};

/// What of the world the picture frames and explains.
struct FPictureContent
{
	FScreenBounds Everything;
	std::vector<FActorExtent> Actors; ///< In map order.
	bool bAnySimulating = false;
};

FPictureContent GatherContent(const UWorld& World, const FMap& Map, const FScreenAxes& Axes, FPictureReport& OutReport)
{
	FPictureContent Content;
	std::vector<FOutlineSegment> Outline;
	Map.ForEachComponentIn(World, [&](const std::string& Path, UActorComponent& Component) {
		const std::string ActorName = Path.substr(0, Path.find('.'));
		if (Content.Actors.empty() || Content.Actors.back().Name != ActorName)
		{
			Content.Actors.push_back({ActorName, {}});
		}
		FScreenBounds& Bounds = Content.Actors.back().Bounds;
		// What no view shows is neither framed nor counted (hidden in game is shown: the view is the editor's).
		const USceneComponent* SceneComponent = Cast<USceneComponent>(&Component);
		if (SceneComponent && !SceneComponent->IsVisible())
		{
			return;
		}
		if (const UTJBarrel* Barrel = Cast<UTJBarrel>(&Component))
		{
			// The arrow's tip and the corners of its head, as the barrel's proxy draws them.
			const FTransform& ToWorld = Barrel->GetComponentTransform();
			const float Length = Barrel->DebugArrowSize;
			const float Head = 0.1f * Length;
			for (const FVector& Local : {FVector::ZeroVector, FVector(Length, 0.f, 0.f), FVector(Length - Head, Head, Head), FVector(Length - Head, -Head, -Head),
					 FVector(Length - Head, Head, -Head), FVector(Length - Head, -Head, Head)})
			{
				Axes.Add(Bounds, ToWorld.TransformPosition(Local));
			}
			++OutReport.NumBarrels;
		}
		else if (const UPrimitiveComponent* Primitive = Cast<UPrimitiveComponent>(&Component))
		{
			Outline.clear();
			BuildCollisionOutline(Primitive->SimpleShapes, Primitive->ComplexMesh.get(), Outline);
			const FTransform& ToWorld = Primitive->GetComponentTransform();
			for (const FOutlineSegment& Segment : Outline)
			{
				Axes.Add(Bounds, ToWorld.TransformPosition(Segment.Start));
				Axes.Add(Bounds, ToWorld.TransformPosition(Segment.End));
			}
			Content.bAnySimulating |= !Outline.empty() && Primitive->IsSimulatingPhysics();
		}
	});
	for (const FActorExtent& Actor : Content.Actors)
	{
		Content.Everything.Add(Actor.Bounds);
	}
	for (const FDebugLine& Line : World.DebugLineHistory.Lines)
	{
		Axes.Add(Content.Everything, Line.Start);
		Axes.Add(Content.Everything, Line.End);
		++(Line.bPoint ? OutReport.NumImpactPoints : OutReport.NumTrailSegments);
	}
	OutReport.NumDropped = World.DebugLineHistory.NumDropped;
	return Content;
}

FPictureLegend MakeLegend(const FMap& Map, const FPictureContent& Content, const FPictureOptions& Options, const FPictureCaption& Caption,
	const FPictureReport& Report)
{
	FPictureLegend Legend;
	Legend.Title = fmt::format("{}  |  {}  |  {:g} s of play at {} fps", Caption.MapName, ViewName(Options.View), Caption.Seconds, Caption.Fps);
	bool bAnyTrailClass = false;
	for (const UClass* Class : Map.GetClasses())
	{
		if (!Class->IsChildOf(ATJBullet::StaticClass()))
		{
			continue;
		}
		const ATJBullet* Defaults = Class->GetDefaultObject<ATJBullet>();
		if (!Defaults->DebugEnabled)
		{
			continue;
		}
		bAnyTrailClass = true;
		// The same blend and encoding as the trail itself, so the bar shows the colours drawn.
		FLegendItem Trail{FLegendItem::EKind::Gradient, {}, Class->GetName() + " trail: fast .. slow"};
		constexpr int32 Steps = 12;
		for (int32 Step = 0; Step < Steps; ++Step)
		{
			const float SpeedRatio = 1.f - float(Step) / float(Steps - 1);
			Trail.Colors.push_back(FMath::Lerp(Defaults->DebugTrailColorSlow, Defaults->DebugTrailColorFast, SpeedRatio).ToFColor(true));
		}
		Legend.Items.push_back(std::move(Trail));
	}
	if (bAnyTrailClass || Report.NumImpactPoints > 0)
	{
		Legend.Items.push_back({FLegendItem::EKind::Dots, {FColor(0, 255, 0, 255), FColor(255, 255, 0, 255), FColor(255, 0, 0, 255)},
			"impact: at muzzle speed .. at rest"});
	}
	if (Report.NumBarrels > 0)
	{
		Legend.Items.push_back({FLegendItem::EKind::Arrow, {FColor(0, 255, 0, 255)}, "barrel: direction of fire"});
	}
	Legend.Items.push_back({FLegendItem::EKind::Outline, {FCollisionSceneProxy::StaticColor}, "static shape"});
	if (Content.bAnySimulating)
	{
		Legend.Items.push_back({FLegendItem::EKind::Outline, {FCollisionSceneProxy::SimulatingColor}, "physics body (where it came to rest)"});
	}
	const auto Count = [](int64 Number, const char* One, const char* Many) { return fmt::format("{} {}", Number, Number == 1 ? One : Many); };
	Legend.Notes.push_back(fmt::format("{}, {}, {}", Count(Report.NumTrailSegments, "trail segment", "trail segments"),
		Count(Report.NumImpactPoints, "impact point", "impact points"), Count(Report.NumBarrels, "barrel", "barrels")));
	if (Report.NumTrailSegments > 0 && Report.NumImpactPoints > 0)
	{
		Legend.Notes.push_back("A frame's step that ends at an impact draws no line, only its dot.");
	}
	if (!bAnyTrailClass && Report.NumTrailSegments == 0)
	{
		Legend.Notes.push_back("No trails: a bullet class draws its trail when its DebugEnabled is set.");
	}
	if (Report.NumDropped > 0)
	{
		Legend.Notes.push_back(fmt::format("{} more debug lines were drawn than the picture keeps; the last are missing.", Report.NumDropped));
	}
	return Legend;
}

/// Puts each actor's name above its outline (below it when there is no room above), skipping names
/// that would cover one already placed or run out of the scene.
void PlaceLabels(const FPictureContent& Content, const FScreenAxes& Axes, const FSceneView& View, int32 SceneHeight, FPictureLegend& Legend)
{
	struct FRect
	{
		int32 X0, Y0, X1, Y1;
		bool Overlaps(const FRect& Other) const { return X0 < Other.X1 && Other.X0 < X1 && Y0 < Other.Y1 && Other.Y0 < Y1; }
	};
	std::vector<FRect> Taken;
	const int32 TextHeight = FCanvas::GetGlyphHeight(1);
	for (const FActorExtent& Actor : Content.Actors)
	{
		if (Actor.Bounds.IsEmpty())
		{
			continue;
		}
		const FVector TopLeft = ProjectToPixel(View, Axes.Right * Actor.Bounds.MinX + Axes.Up * Actor.Bounds.MaxY);
		const FVector BottomRight = ProjectToPixel(View, Axes.Right * Actor.Bounds.MaxX + Axes.Up * Actor.Bounds.MinY);
		// An actor far out of the picture (or beyond what a float holds) gets no name.
		constexpr float Far = 1e6f;
		if (!(std::abs(TopLeft.X) < Far && std::abs(TopLeft.Y) < Far && std::abs(BottomRight.X) < Far && std::abs(BottomRight.Y) < Far))
		{
			continue;
		}
		const int32 Width = FCanvas::GetTextWidth(Actor.Name, 1);
		// Centred on the outline, but kept inside the picture for an actor at its edge.
		const int32 X = std::clamp(int32(std::lround((TopLeft.X + BottomRight.X) * 0.5f)) - Width / 2, 2, std::max(2, View.SizeX - Width - 2));
		for (const int32 Y : {int32(std::floor(TopLeft.Y)) - TextHeight - 3, int32(std::ceil(BottomRight.Y)) + 3})
		{
			const FRect Rect{X - 2, Y - 2, X + Width + 2, Y + TextHeight + 2};
			const bool bInside = Rect.X0 >= 0 && Rect.X1 <= View.SizeX && Rect.Y0 >= 0 && Rect.Y1 <= SceneHeight;
			if (bInside && std::none_of(Taken.begin(), Taken.end(), [&](const FRect& Other) { return Rect.Overlaps(Other); }))
			{
				Taken.push_back(Rect);
				Legend.Labels.push_back({X, Y, Actor.Name});
				break;
			}
		}
	}
}
}

bool ReadPictureOptions(const std::optional<std::string>& Path, const std::optional<std::string>& View, const std::optional<std::string>& Size,
	FPictureOptions& OutOptions, std::string& OutError)
{
	FPictureOptions Options;
	if (!Path)
	{
		// A view or a size without a picture would be silently ignored.
		if (View || Size)
		{
			OutError = std::string(View ? "--view" : "--size") + ": needs --picture";
			return false;
		}
		OutOptions = Options;
		return true;
	}
	const std::filesystem::path File(*Path);
	std::string Extension = File.extension().string();
	std::transform(Extension.begin(), Extension.end(), Extension.begin(), [](unsigned char C) { return char(std::tolower(C)); });
	if (Extension != ".png" || File.filename() == ".png")
	{
		OutError = "--picture: expected the name of a .png file";
		return false;
	}
	std::error_code Error;
	if (std::filesystem::is_directory(File, Error))
	{
		OutError = fmt::format("--picture: {} is a directory", *Path);
		return false;
	}
	// Checked now rather than after the whole run has been played.
	const std::filesystem::path Directory = File.parent_path().empty() ? std::filesystem::path(".") : File.parent_path();
	if (!std::filesystem::is_directory(Directory, Error) || ::access(Directory.c_str(), W_OK | X_OK) != 0)
	{
		OutError = fmt::format("--picture: cannot write into the directory {}", Directory.string());
		return false;
	}
	Options.Path = *Path;
	if (View)
	{
		struct FViewName { const char* Name; EOrthoView Kind; };
		const FViewName Names[] = {{"top", EOrthoView::Top}, {"side", EOrthoView::Side}, {"front", EOrthoView::Front}};
		const auto Found = std::find_if(std::begin(Names), std::end(Names), [&](const FViewName& Name) { return *View == Name.Name; });
		if (Found == std::end(Names))
		{
			OutError = "--view: expected top, side or front";
			return false;
		}
		Options.View = Found->Kind;
	}
	if (Size)
	{
		const std::string Expected = fmt::format("--size: expected WIDTHxHEIGHT in pixels, each from {} to {} (as in 1600x900)", FPictureOptions::MinSize,
			FPictureOptions::MaxSize);
		const std::size_t Cross = Size->find('x');
		if (Cross == std::string::npos)
		{
			OutError = Expected;
			return false;
		}
		const auto ReadSide = [](std::string_view Text, int32& Out) {
			const auto [End, Status] = std::from_chars(Text.data(), Text.data() + Text.size(), Out);
			return !Text.empty() && Status == std::errc() && End == Text.data() + Text.size() && Out >= FPictureOptions::MinSize
				&& Out <= FPictureOptions::MaxSize;
		};
		const std::string_view Text(*Size);
		if (!ReadSide(Text.substr(0, Cross), Options.Width) || !ReadSide(Text.substr(Cross + 1), Options.Height))
		{
			OutError = Expected;
			return false;
		}
	}
	OutOptions = Options;
	return true;
}

void StartPictureHistory(UWorld& World)
{
	World.DebugLineHistory.bEnabled = true;
}

bool WritePicture(UWorld& World, const FMap& Map, const FPictureOptions& Options, const FPictureCaption& Caption, FPictureReport& OutReport,
	std::string& OutError)
{
	FPictureReport Report;
	const FScreenAxes Axes(Options.View);
	const FPictureContent Content = GatherContent(World, Map, Axes, Report);
	FPictureLegend Legend = MakeLegend(Map, Content, Options, Caption, Report);

	// What is framed: everything, with a little room around it; a level of nothing gets ten metres.
	FScreenBounds Framed = Content.Everything;
	if (Framed.IsEmpty())
	{
		Framed.Add(-500.f, -500.f);
		Framed.Add(500.f, 500.f);
	}
	const double CenterX = 0.5 * (double(Framed.MinX) + double(Framed.MaxX));
	const double CenterY = 0.5 * (double(Framed.MinY) + double(Framed.MaxY));
	const double ExtentX = std::max(double(Framed.MaxX) - double(Framed.MinX), 100.0);
	const double ExtentY = std::max(double(Framed.MaxY) - double(Framed.MinY), 100.0);

	// Left to the level, the picture is as large as fits in DefaultWidth × MaxAutoSceneHeight at one
	// scale, and no narrower than MinAutoWidth, so that the legend reads.
	int32 Width = Options.Width;
	if (Width == 0)
	{
		const double Fit = std::max(ExtentX / double(FPictureOptions::DefaultWidth - 2 * ScenePad), ExtentY / double(MaxAutoSceneHeight - 2 * ScenePad));
		Width = int32(std::clamp(std::ceil(ExtentX / Fit) + 2.0 * ScenePad, double(MinAutoWidth), double(FPictureOptions::DefaultWidth)));
	}
	Legend.TextScale = Width >= 1000 ? 2 : 1;
	int32 Band = MeasureLegendBand(Legend, Width);
	int32 Height = Options.Height;
	if (Height > 0 && Band > Height / 2 && Legend.TextScale > 1)
	{
		Legend.TextScale = 1;
		Band = MeasureLegendBand(Legend, Width);
	}
	const bool bLegend = Height == 0 || Band <= Height / 2;
	if (!bLegend)
	{
		Band = 0;
	}
	double CmPerPixel = ExtentX / double(Width - 2 * ScenePad);
	if (Height == 0)
	{
		// Clamped as a double: a level a thousand times higher than wide must not overflow the pixels.
		Height = int32(std::clamp(std::ceil(ExtentY / CmPerPixel) + 2.0 * ScenePad, double(MinAutoSceneHeight), double(MaxAutoSceneHeight))) + Band;
	}
	const int32 SceneHeight = Height - Band;
	CmPerPixel = std::max(CmPerPixel, ExtentY / double(std::max(1, SceneHeight - 2 * ScenePad)));

	// The content's centre sits in the middle of the scene above the band, half a band above the
	// image's centre.
	const FVector Center = Axes.Right * float(CenterX) + Axes.Up * float(CenterY - 0.5 * double(Band) * CmPerPixel);
	FSceneView View = MakeOrthoView(Options.View, Center, float(CmPerPixel * double(Width)), Width, Height, false);
	View.BackgroundColor = BackgroundColor;
	// A grid step of at least a sixteenth of the picture (and 50 pixels), which the scale bar shows.
	const double GridStep = NiceLength(std::max(50.0, double(Width) / 16.0) * CmPerPixel);
	View.GridSpacing = float(GridStep);
	Legend.ScaleBarPixels = float(GridStep / CmPerPixel);
	Legend.ScaleBarLabel = "grid " + FormatLength(GridStep);
	PlaceLabels(Content, Axes, View, SceneHeight, Legend);
	Report.View = View;
	Report.SceneHeight = SceneHeight;

	FRenderThread RenderThread;
	FScene Scene(World, RenderThread);
	FSceneViewFamily Family;
	Family.bShowCollision = true;
	FViewRequest Request(View, Options.Path);
	Request.bDrawDebugLineHistory = true;
	if (bLegend)
	{
		Request.DrawOverlay = [Legend = std::move(Legend)](FImage& Image) { DrawPictureLegend(Legend, Image); };
	}
	const FRenderedFrame Rendered = Scene.RenderFrame({Request}, Family).get();
	OutReport = Report;
	if (Rendered.Views.empty() || !Rendered.Views[0].bWritten)
	{
		OutError = Rendered.Views.empty() ? Options.Path + ": the picture was not drawn" : Rendered.Views[0].Error;
		return false;
	}
	return true;
}
