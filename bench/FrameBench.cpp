// Whole frames: UWorld::Tick with N bullets among M static boxes in three scenes, set next to
// Bullet's own all-hits ray test of every segment that frame traced, measured in the same run.
// Also a frame without bullets, next to one raw ray test of a step.
#include "BenchSupport.h"
#include "BulletReferenceWorld.h"
#include "BulletTestUtils.h"

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace
{
constexpr float FrameSeconds = 1.f / 60.f;
constexpr float Speed = 100000.f; // cm/s: a rifle bullet, 16.7 m a frame
/// Frames per run; the first of each run is not timed (no retrace is pending yet).
constexpr int32 FramesPerRun = 6;
/// Density of the box field of the open scenes: the world grows with the count, so a segment meets
/// about as many boxes in each.
constexpr float BoxesPerSquareMetre = 0.05f;
/// Pillar grid of the lanes: pillars every PillarSpacing cm in both directions.
constexpr float PillarSpacing = 300.f;
constexpr float PillarHalfHeight = 800.f;

enum class EScene : int32
{
	/// Level flight at 6 m over boxes up to 2 m high: every segment is rejected high in the tree.
	Above,
	/// Level flight along clear lanes between rows of leaning pillars, at their mid height: the
	/// segments pass through the bounds of many pillars and hit none (near misses).
	Lanes,
	/// Descending flight onto the box field: every bullet stops at its first impact, between the
	/// second and the sixth frame of a run.
	Hitting,
};
const char* const SceneNames[] = {"above", "lanes", "hitting"};

using FSegments = std::vector<std::pair<FVector, FVector>>;

/// A world of one scene with BoxCount boxes, and Bullet's own world of the same shapes.
struct FScene
{
	EScene Scene;
	FTestWorld World;
	std::unique_ptr<FBulletReferenceWorld> Reference;
	float Side = 0.f;  ///< Box field: side of the square, cm.
	int32 Columns = 0; ///< Pillar grid: columns (along X) and rows (along Y).
	int32 Rows = 0;

	FScene(EScene InScene, int32 BoxCount) : Scene(InScene)
	{
		std::mt19937 Random(42);
		if (Scene == EScene::Lanes)
		{
			Columns = Rows = int32(std::ceil(std::sqrt(float(BoxCount))));
			std::uniform_real_distribution<float> Yaw(0.f, 360.f);
			std::uniform_real_distribution<float> Lean(-15.f, 15.f);
			for (int32 Index = 0; Index < BoxCount; ++Index)
			{
				// Leaning about its middle: at mid height it stays on its row, higher and lower its
				// bounds reach into the lanes beside it.
				const FVector Centre(float(Index % Columns) * PillarSpacing, float(Index / Columns) * PillarSpacing, PillarHalfHeight);
				World.CreateShape(FBodyShape::MakeBox({40.f, 40.f, PillarHalfHeight}), FTransform(FRotator(0.f, Yaw(Random), Lean(Random)), Centre));
			}
		}
		else
		{
			Side = std::max(std::sqrt(float(BoxCount) / BoxesPerSquareMetre) * 100.f, 40000.f);
			std::uniform_real_distribution<float> Place(-Side * 0.5f, Side * 0.5f);
			std::uniform_real_distribution<float> Size(10.f, 100.f);
			std::uniform_real_distribution<float> Yaw(0.f, 360.f);
			World.CreateBox({-Side, -Side, -100.f}, {Side, Side, 0.f});
			for (int32 Index = 0; Index < BoxCount; ++Index)
			{
				const FVector Extent(Size(Random), Size(Random), Size(Random));
				World.CreateShape(FBodyShape::MakeBox(Extent), FTransform(FRotator(0.f, Yaw(Random), 0.f), {Place(Random), Place(Random), Extent.Z}));
			}
		}
		Reference = std::make_unique<FBulletReferenceWorld>(World->GetPhysicsScene());
	}

	/// Start and velocity of each of Count bullets, the same for every run.
	void Launches(int32 Count, std::vector<FVector>& OutStarts, std::vector<FVector>& OutVelocities) const
	{
		std::mt19937 Random(7);
		std::uniform_real_distribution<float> Yaw(0.f, 360.f);
		const float Travel = Speed * FrameSeconds * float(FramesPerRun + 1);
		for (int32 Index = 0; Index < Count; ++Index)
		{
			FVector Start;
			FVector Velocity;
			if (Scene == EScene::Lanes)
			{
				const int32 Lane = int32(Random() % uint32(Rows - 1));
				const float Length = float(Columns - 1) * PillarSpacing;
				Start = {std::uniform_real_distribution<float>(0.f, std::max(Length - Travel, 1.f))(Random), (float(Lane) + 0.5f) * PillarSpacing,
					PillarHalfHeight};
				Velocity = {Speed, 0.f, 0.f};
			}
			else
			{
				std::uniform_real_distribution<float> Place(-Side * 0.25f, Side * 0.25f);
				const FVector Direction = FRotator(0.f, Yaw(Random), 0.f).Vector();
				if (Scene == EScene::Above)
				{
					Start = {Place(Random), Place(Random), 600.f};
					Velocity = Direction * Speed;
				}
				else
				{
					// 500 cm down a frame from 7 to 29 m: the boxes' tops and the ground are met in
					// the run's second to sixth frame.
					Start = {Place(Random), Place(Random), std::uniform_real_distribution<float>(700.f, 2900.f)(Random)};
					Velocity = Direction * (Speed * 0.9f) + FVector(0.f, 0.f, -30000.f);
				}
			}
			OutStarts.push_back(Start);
			OutVelocities.push_back(Velocity);
		}
	}
};

FScene& GetScene(EScene Scene, int32 BoxCount)
{
	static std::map<std::pair<int32, int32>, std::unique_ptr<FScene>> Scenes;
	static bool bTearDown = [] {
		BenchSupport::TearDowns().push_back([] { Scenes.clear(); });
		return true;
	}();
	(void)bTearDown;
	std::unique_ptr<FScene>& Slot = Scenes[{int32(Scene), BoxCount}];
	if (!Slot)
	{
		Scenes.clear(); // one scene at a time: the largest hold a few hundred megabytes
		Scenes[{int32(Scene), BoxCount}] = std::make_unique<FScene>(Scene, BoxCount);
	}
	return *Scenes[{int32(Scene), BoxCount}];
}

/// The module's bullet at its defaults (retrace, rotation, up to 8 passes a step) without gravity
/// and without a step at spawn; the hitting scene's stops at its first impact: no penetration, no
/// ricochet, despawned at once.
UClass* BenchBulletClass(bool bStopAtFirstImpact)
{
	static UClass* Classes[2] = {};
	UClass*& Class = Classes[bStopAtFirstImpact ? 1 : 0];
	if (!Class)
	{
		Class = MakeBulletClass();
		ATJBullet& Defaults = BulletDefaults(Class);
		Defaults.OverrideGravity = true;
		Defaults.Gravity = FVector::ZeroVector;
		Defaults.DoFirstStepImmediately = false;
		if (bStopAtFirstImpact)
		{
			Defaults.MaxPenetration = 0.f;
			Defaults.MinPenetration = 0.f;
			Defaults.RicochetProbability = 0.f;
			Defaults.RicochetProbabilityGrazing = 0.f;
			Defaults.DespawnVelocity = 1e9f;
		}
	}
	return Class;
}

/// Every bullet of the world flying again from its start: those still flying are pooled first, so
/// that each run takes the same bullets from the pool (after the first, which spawns them).
void Launch(FScene& S, UClass* Class, const std::vector<FVector>& Starts, const std::vector<FVector>& Velocities)
{
	for (ATJBullet* Bullet : S.World->GetActorsOfClass<ATJBullet>())
	{
		if (Bullet->IsActorTickEnabled())
		{
			Bullet->Deactivate();
		}
	}
	for (size_t Index = 0; Index < Starts.size(); ++Index)
	{
		ATJBullet::SpawnOrReactivate(&S.World.Get(), Class, FTransform(Starts[Index]), Velocities[Index], nullptr, nullptr);
	}
}

void BM_Frame(benchmark::State& State)
{
	const EScene Scene = EScene(State.range(0));
	const int32 BoxCount = int32(State.range(1));
	const int32 BulletCount = int32(State.range(2));
	FScene& S = GetScene(Scene, BoxCount);
	UClass* Class = BenchBulletClass(Scene == EScene::Hitting);
	std::vector<FVector> Starts;
	std::vector<FVector> Velocities;
	S.Launches(BulletCount, Starts, Velocities);
	const int32 Runs = BulletCount >= 100000 ? 2 : 4;

	// A first run records the segments that each frame traces; the timed runs fly the same ones.
	std::vector<FSegments> Recorded(FramesPerRun);
	Launch(S, Class, Starts, Velocities);
	for (int32 Frame = 0; Frame < FramesPerRun; ++Frame)
	{
		S.World->TraceRecorder = &Recorded[size_t(Frame)];
		S.World->Tick(FrameSeconds);
	}
	S.World->TraceRecorder = nullptr;

	std::vector<double> FrameTimes;
	std::vector<double> RawTimes;
	for (auto _ : State)
	{
		for (int32 Run = 0; Run < Runs; ++Run)
		{
			Launch(S, Class, Starts, Velocities);
			for (int32 Frame = 0; Frame < FramesPerRun; ++Frame)
			{
				const double Seconds = BenchSupport::TimeOnce([&] { S.World->Tick(FrameSeconds); });
				if (Frame > 0)
				{
					FrameTimes.push_back(Seconds);
				}
			}
			for (int32 Frame = 1; Frame < FramesPerRun; ++Frame)
			{
				const FSegments& Segments = Recorded[size_t(Frame)];
				RawTimes.push_back(BenchSupport::TimeOnce([&] {
					for (const auto& [Start, End] : Segments)
					{
						benchmark::DoNotOptimize(S.Reference->RayTestAllHits(Start, End));
					}
				}));
			}
		}
	}
	size_t SegmentCount = 0;
	for (int32 Frame = 1; Frame < FramesPerRun; ++Frame)
	{
		SegmentCount += Recorded[size_t(Frame)].size();
	}
	const double SegmentsPerFrame = double(SegmentCount) / double(FramesPerRun - 1);
	const double FrameMedian = BenchSupport::Median(FrameTimes);
	const double RawMedian = BenchSupport::Median(RawTimes);
	State.counters["frame_ms"] = FrameMedian * 1e3;
	State.counters["raw_ms"] = RawMedian * 1e3;
	State.counters["frame/raw"] = RawMedian > 0.0 ? FrameMedian / RawMedian : 0.0;
	State.counters["segments/frame"] = SegmentsPerFrame;
	if (BulletCount > 0 && SegmentsPerFrame > 0.0)
	{
		// A bullet's step against one raw ray test, the figure the step is held to.
		const double RayNs = RawMedian / SegmentsPerFrame * 1e9;
		State.counters["step_ns"] = FrameMedian / BulletCount * 1e9;
		State.counters["ray_ns"] = RayNs;
		State.counters["step/ray"] = FrameMedian / BulletCount * 1e9 / RayNs;
	}
	State.SetLabel(SceneNames[State.range(0)]);

	for (ATJBullet* Bullet : S.World->GetActorsOfClass<ATJBullet>())
	{
		Bullet->Destroy();
	}
	FUObjectArray::Get().CollectGarbage();
}
BENCHMARK(BM_Frame)
	->ArgsProduct({{int32(EScene::Above), int32(EScene::Lanes), int32(EScene::Hitting)}, {2000, 20000, 100000}, {1, 1000, 10000, 100000}})
	->ArgNames({"scene", "boxes", "bullets"})
	->Iterations(1)
	->Unit(benchmark::kMillisecond);

/// A frame of a world that holds only static boxes, next to one raw ray test of a step above them.
void BM_FrameWithoutBullets(benchmark::State& State)
{
	const int32 BoxCount = int32(State.range(0));
	FScene& S = GetScene(EScene::Above, BoxCount);
	std::vector<FVector> Starts;
	std::vector<FVector> Velocities;
	S.Launches(1024, Starts, Velocities);
	std::vector<double> FrameTimes;
	std::vector<double> RayTimes;
	for (auto _ : State)
	{
		for (int32 Repeat = 0; Repeat < 31; ++Repeat)
		{
			FrameTimes.push_back(BenchSupport::TimeOnce([&] { S.World->Tick(FrameSeconds); }));
			RayTimes.push_back(BenchSupport::TimeOnce([&] {
				for (size_t Index = 0; Index < Starts.size(); ++Index)
				{
					benchmark::DoNotOptimize(S.Reference->RayTestAllHits(Starts[Index], Starts[Index] + Velocities[Index] * FrameSeconds));
				}
			}) / double(Starts.size()));
		}
	}
	const double FrameMedian = BenchSupport::Median(FrameTimes);
	const double RayMedian = BenchSupport::Median(RayTimes);
	State.counters["frame_ms"] = FrameMedian * 1e3;
	State.counters["ray_ns"] = RayMedian * 1e9;
	State.counters["frame/ray"] = FrameMedian / RayMedian;
}
BENCHMARK(BM_FrameWithoutBullets)->Arg(2000)->Arg(20000)->Arg(100000)->ArgName("boxes")->Iterations(1)->Unit(benchmark::kMillisecond);
}

TRAJECTRA_BENCHMARK_MAIN();
