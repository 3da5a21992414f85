// Cost of one world trace against Bullet's own ray test of the same segment in the same world.
#include "BenchSupport.h"
#include "BulletReferenceWorld.h"
#include "TestWorld.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace
{
struct FSegment
{
	FVector Start;
	FVector End;
};

/// A ground and BoxCount boxes of 20 to 200 cm, randomly rotated, over a square of Side cm; and
/// level segments of Length cm at 100 cm above the ground, in random directions.
struct FRange
{
	FTestWorld World;
	std::unique_ptr<FBulletReferenceWorld> Reference;
	std::vector<FSegment> Segments;

	FRange(int32 BoxCount, float Side, float Length)
	{
		std::mt19937 Random(1234);
		std::uniform_real_distribution<float> Place(-Side * 0.5f, Side * 0.5f);
		std::uniform_real_distribution<float> Size(10.f, 100.f);
		std::uniform_real_distribution<float> Angle(0.f, 360.f);
		World.CreateBox({-Side, -Side, -100.f}, {Side, Side, 0.f});
		for (int32 Index = 0; Index < BoxCount; ++Index)
		{
			const FVector Extent(Size(Random), Size(Random), Size(Random));
			const FTransform Transform(FRotator(0.f, Angle(Random), 0.f), FVector(Place(Random), Place(Random), Extent.Z));
			World.CreateShape(FBodyShape::MakeBox(Extent), Transform);
		}
		Reference = std::make_unique<FBulletReferenceWorld>(World->GetPhysicsScene());
		for (int32 Index = 0; Index < 1024; ++Index)
		{
			const FVector Start(Place(Random), Place(Random), 100.f);
			const FVector Dir = FRotator(0.f, Angle(Random), 0.f).Vector();
			Segments.push_back({Start, Start + Dir * Length});
		}
	}
};

FRange& Range()
{
	// Torn down before main returns: a static destroyed after the object system would crash the exit.
	static std::unique_ptr<FRange> Instance = [] {
		BenchSupport::TearDowns().push_back([] { Instance.reset(); });
		return std::make_unique<FRange>(4000, 40000.f, 1000.f);
	}();
	return *Instance;
}

void BM_LineTraceMultiByChannel(benchmark::State& State)
{
	FRange& R = Range();
	std::vector<FHitResult> Hits;
	FCollisionQueryParams Params;
	Params.bReturnPhysicalMaterial = true;
	Params.bReturnFaceIndex = true;
	size_t Index = 0;
	int64 HitCount = 0;
	for (auto _ : State)
	{
		const FSegment& S = R.Segments[Index++ & 1023];
		R.World->LineTraceMultiByChannel(Hits, S.Start, S.End, ECC_WorldStatic, Params);
		HitCount += int64(Hits.size());
		benchmark::DoNotOptimize(Hits.data());
	}
	State.counters["hits/trace"] = benchmark::Counter(double(HitCount), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LineTraceMultiByChannel);

void BM_RawBulletRayTestAllHits(benchmark::State& State)
{
	FRange& R = Range();
	size_t Index = 0;
	int64 HitCount = 0;
	for (auto _ : State)
	{
		const FSegment& S = R.Segments[Index++ & 1023];
		HitCount += R.Reference->RayTestAllHits(S.Start, S.End);
	}
	State.counters["hits/trace"] = benchmark::Counter(double(HitCount), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RawBulletRayTestAllHits);
}

TRAJECTRA_BENCHMARK_MAIN();
