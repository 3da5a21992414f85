// Heap bytes per live bullet and heap bytes left behind per spawn-and-destroy cycle, counted by an
// allocator that sees every block of the program.
#include "BenchSupport.h"
#include "BulletTestUtils.h"
#include "CountingAllocator.h"

namespace
{
constexpr int32 BulletCount = 10000;

UClass* LevelBulletClass(bool bPooling, float LifeSpan)
{
	UClass* Class = MakeBulletClass();
	ATJBullet& Defaults = BulletDefaults(Class);
	Defaults.OverrideGravity = true;
	Defaults.Gravity = FVector::ZeroVector;
	Defaults.DoFirstStepImmediately = false;
	Defaults.EnablePooling = bPooling;
	Defaults.InitialLifeSpan = LifeSpan;
	return Class;
}

ATJBullet* Spawn(FTestWorld& World, UClass* Class, int32 Index)
{
	const FVector Start(float(Index % 100) * 100.f, float(Index / 100) * 100.f, 600.f);
	return ATJBullet::SpawnOrReactivate(&World.Get(), Class, FTransform(Start), {100000.f, 0.f, 0.f}, nullptr, nullptr);
}

/// Heap bytes that 10 000 bullets hold once spawned, without and with a life span; the world's own
/// lists grow with them and are counted too.
void BM_HeapBytesPerLiveBullet(benchmark::State& State)
{
	FTestWorld World;
	UClass* Class = LevelBulletClass(true, float(State.range(0)));
	Spawn(World, Class, 0)->Destroy(); // the class default object and the name's base
	World.Tick(1.f / 60.f);
	for (auto _ : State)
	{
		const int64_t Bytes = CountingAllocator::LiveBytes();
		const int64_t Blocks = CountingAllocator::Allocations();
		for (int32 Index = 0; Index < BulletCount; ++Index)
		{
			Spawn(World, Class, Index);
		}
		State.counters["bytes/bullet"] = double(CountingAllocator::LiveBytes() - Bytes) / BulletCount;
		State.counters["blocks/bullet"] = double(CountingAllocator::Allocations() - Blocks) / BulletCount;
	}
	State.SetLabel(State.range(0) > 0 ? "on a life span" : "no life span");
}
BENCHMARK(BM_HeapBytesPerLiveBullet)->Arg(0)->Arg(5)->ArgName("lifespan_s")->Iterations(1)->Unit(benchmark::kMillisecond);

/// Bullets spawned and destroyed (pooling off) in a loop, with a frame every 16 cycles: what the
/// heap holds more after 10 000 cycles than after a warm-up of 1 000.
void BM_HeapBytesLeftPerSpawnAndDestroy(benchmark::State& State)
{
	FTestWorld World;
	UClass* Class = LevelBulletClass(false, 5.f);
	const auto Cycles = [&](int32 Count) {
		for (int32 Index = 0; Index < Count; ++Index)
		{
			Spawn(World, Class, Index)->Deactivate();
			if (Index % 16 == 15)
			{
				World.Tick(1.f / 60.f);
			}
		}
		World.Tick(1.f / 60.f);
	};
	Cycles(1000);
	for (auto _ : State)
	{
		const int64_t Bytes = CountingAllocator::LiveBytes();
		Cycles(BulletCount);
		State.counters["bytes/cycle"] = double(CountingAllocator::LiveBytes() - Bytes) / BulletCount;
	}
}
BENCHMARK(BM_HeapBytesLeftPerSpawnAndDestroy)->Iterations(1)->Unit(benchmark::kMillisecond);
}

TRAJECTRA_BENCHMARK_MAIN();
