// Flight step cost per bullet against one raw Bullet ray test of the same length in the same world;
// pool reuse against spawning new; memory per live bullet.
#include "BulletReferenceWorld.h"
#include "BulletTestUtils.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace
{
constexpr float StepSeconds = 1.f / 60.f;
constexpr float FlightHeight = 600.f; // above every box: the bullets hit nothing
constexpr float BoxesPerSquareMetre = 0.05f; // at least 400 m × 400 m

/// A ground and BoxCount boxes up to 200 cm high, spread at a fixed density, so that the world grows
/// with the count and a bullet's segment meets about the same number of neighbours in each.
struct FBoxWorld
{
	FTestWorld World;
	float Side = 0.f;
	std::unique_ptr<FBulletReferenceWorld> Reference;

	explicit FBoxWorld(int32 BoxCount)
	{
		Side = std::max(std::sqrt(float(BoxCount) / BoxesPerSquareMetre) * 100.f, 40000.f);
		std::mt19937 Random(42);
		std::uniform_real_distribution<float> Place(-Side * 0.5f, Side * 0.5f);
		std::uniform_real_distribution<float> Size(10.f, 100.f);
		std::uniform_real_distribution<float> Angle(0.f, 360.f);
		World.CreateBox({-Side, -Side, -100.f}, {Side, Side, 0.f});
		for (int32 Index = 0; Index < BoxCount; ++Index)
		{
			const FVector Extent(Size(Random), Size(Random), Size(Random));
			World.CreateShape(FBodyShape::MakeBox(Extent), FTransform(FRotator(0.f, Angle(Random), 0.f), {Place(Random), Place(Random), Extent.Z}));
		}
		Reference = std::make_unique<FBulletReferenceWorld>(World->GetPhysicsScene());
	}
};

FBoxWorld& BoxWorld(int32 BoxCount)
{
	static std::map<int32, std::unique_ptr<FBoxWorld>> Worlds;
	std::unique_ptr<FBoxWorld>& Slot = Worlds[BoxCount];
	if (!Slot)
	{
		Slot = std::make_unique<FBoxWorld>(BoxCount);
	}
	return *Slot;
}

/// A bullet class at its defaults (retrace and one trace per step), without gravity so that it
/// stays at its height, and without a first step at spawn.
UClass* LevelBulletClass()
{
	static UClass* Class = [] {
		UClass* New = MakeBulletClass();
		ATJBullet& Defaults = BulletDefaults(New);
		Defaults.OverrideGravity = true;
		Defaults.Gravity = FVector::ZeroVector;
		Defaults.DoFirstStepImmediately = false;
		return New;
	}();
	return Class;
}

struct FFlight
{
	std::vector<ATJBullet*> Bullets;
	std::vector<FVector> Starts;
	std::vector<FVector> Velocities;
};

/// BulletCount bullets at random places inside the world, flying level in random directions.
FFlight LaunchBullets(FBoxWorld& W, int32 BulletCount)
{
	std::mt19937 Random(7);
	std::uniform_real_distribution<float> Place(-W.Side * 0.25f, W.Side * 0.25f);
	std::uniform_real_distribution<float> Angle(0.f, 360.f);
	FFlight Flight;
	for (int32 Index = 0; Index < BulletCount; ++Index)
	{
		const FVector Start(Place(Random), Place(Random), FlightHeight);
		const FVector Velocity = FRotator(0.f, Angle(Random), 0.f).Vector() * 100000.f;
		ATJBullet* Bullet = ATJBullet::SpawnOrReactivate(&W.World.Get(), LevelBulletClass(), FTransform(Start), Velocity, nullptr, nullptr);
		Flight.Bullets.push_back(Bullet);
		Flight.Starts.push_back(Start);
		Flight.Velocities.push_back(Velocity);
	}
	return Flight;
}

void ResetFlight(FFlight& Flight)
{
	for (size_t Index = 0; Index < Flight.Bullets.size(); ++Index)
	{
		ATJBullet* Bullet = Flight.Bullets[Index];
		Bullet->SetActorLocation(Flight.Starts[Index]);
		Bullet->Velocity = Flight.Velocities[Index];
		Bullet->bRetracePending = false;
	}
}

void DestroyFlight(FFlight& Flight)
{
	for (ATJBullet* Bullet : Flight.Bullets)
	{
		Bullet->Destroy();
	}
	FUObjectArray::Get().CollectGarbage();
}

/// One StepFlight of every bullet per iteration; the time is reported per bullet step.
void BM_FlightStep(benchmark::State& State)
{
	FBoxWorld& W = BoxWorld(int32(State.range(0)));
	const int32 BulletCount = int32(State.range(1));
	FFlight Flight = LaunchBullets(W, BulletCount);
	int32 Steps = 0;
	for (auto _ : State)
	{
		// Every 8 steps (133 m) back to the start, before leaving the boxes; the reset costs one move
		// per bullet, against eight steps.
		if (++Steps == 8)
		{
			ResetFlight(Flight);
			Steps = 0;
		}
		for (ATJBullet* Bullet : Flight.Bullets)
		{
			Bullet->StepFlight(StepSeconds);
		}
	}
	State.SetItemsProcessed(State.iterations() * BulletCount);
	State.counters["ns/bullet-step"] =
		benchmark::Counter(double(State.iterations()) * BulletCount, benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
	DestroyFlight(Flight);
}
BENCHMARK(BM_FlightStep)
	->ArgsProduct({{100, 2000, 20000}, {1, 1000, 10000}})
	->ArgNames({"boxes", "bullets"})
	->Unit(benchmark::kMicrosecond);

/// One raw Bullet all-hits ray test of the length a bullet flies in one step, at the same height.
void BM_RawRayTestOfAStep(benchmark::State& State)
{
	FBoxWorld& W = BoxWorld(int32(State.range(0)));
	std::mt19937 Random(7);
	std::uniform_real_distribution<float> Place(-W.Side * 0.25f, W.Side * 0.25f);
	std::uniform_real_distribution<float> Angle(0.f, 360.f);
	std::vector<std::pair<FVector, FVector>> Segments;
	for (int32 Index = 0; Index < 1024; ++Index)
	{
		const FVector Start(Place(Random), Place(Random), FlightHeight);
		Segments.push_back({Start, Start + FRotator(0.f, Angle(Random), 0.f).Vector() * (100000.f * StepSeconds)});
	}
	size_t Index = 0;
	for (auto _ : State)
	{
		const auto& [Start, End] = Segments[Index++ & 1023];
		benchmark::DoNotOptimize(W.Reference->RayTestAllHits(Start, End));
	}
	State.counters["ns/ray"] = benchmark::Counter(double(State.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
BENCHMARK(BM_RawRayTestOfAStep)->Arg(100)->Arg(2000)->Arg(20000)->ArgName("boxes");

/// Spawn and deactivate one bullet: with pooling the second and later spawns reuse it; without, each
/// spawn makes a new actor and each deactivation destroys it.
void BM_SpawnAndDeactivate(benchmark::State& State)
{
	const bool bPooling = State.range(0) != 0;
	static UClass* Pooling = nullptr;
	static UClass* NoPooling = nullptr;
	UClass*& Class = bPooling ? Pooling : NoPooling;
	if (!Class)
	{
		Class = MakeBulletClass(LevelBulletClass());
		BulletDefaults(Class).EnablePooling = bPooling;
	}
	FTestWorld World;
	AActor* Owner = World.CreateActor();
	int32 Count = 0;
	for (auto _ : State)
	{
		ATJBullet* Bullet =
			ATJBullet::SpawnOrReactivate(&World.Get(), Class, FTransform(FVector(0.f, 0.f, FlightHeight)), {100000.f, 0.f, 0.f}, Owner, nullptr);
		Bullet->Deactivate();
		if (!bPooling && ++Count % 256 == 0)
		{
			FUObjectArray::Get().CollectGarbage();
		}
	}
	State.SetLabel(bPooling ? "reuse from pool" : "spawn new, destroy");
}
BENCHMARK(BM_SpawnAndDeactivate)->Arg(1)->Arg(0)->ArgName("pooling");

/// Heap bytes per live bullet: 10 000 bullets spawned new, measured by the allocator.
void BM_MemoryPerLiveBullet(benchmark::State& State)
{
	FBoxWorld& W = BoxWorld(100);
	for (auto _ : State)
	{
		const size_t Before = mallinfo2().uordblks;
		FFlight Flight = LaunchBullets(W, 10000);
		const size_t After = mallinfo2().uordblks;
		State.counters["bytes/bullet"] = double(After - Before) / 10000.0;
		State.PauseTiming();
		DestroyFlight(Flight);
		State.ResumeTiming();
	}
}
BENCHMARK(BM_MemoryPerLiveBullet)->Iterations(1)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
