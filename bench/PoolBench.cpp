// A shot's bullet taken from the pool and returned to it, against one spawned new and destroyed,
// with 10 000 bullets flying on a life span each (so 10 000 timers and 10 000 ticks are armed); the
// spawn is the anchor.
#include "BenchSupport.h"
#include "BulletTestUtils.h"

#include <vector>

namespace
{
constexpr int32 LiveBullets = 10000;
constexpr int32 Batch = 500;
constexpr int32 Batches = 21;

/// A bullet on a 5 s life span, as the range's rifle sets one, without gravity and without a
/// first step at spawn: what is timed is the reuse or the spawn, not a flight step.
UClass* LifeSpanBulletClass(bool bPooling = true)
{
	UClass* Class = MakeBulletClass();
	ATJBullet& Defaults = BulletDefaults(Class);
	Defaults.EnablePooling = bPooling;
	Defaults.OverrideGravity = true;
	Defaults.Gravity = FVector::ZeroVector;
	Defaults.DoFirstStepImmediately = false;
	Defaults.InitialLifeSpan = 5.f;
	return Class;
}

void BM_ReuseAgainstSpawn(benchmark::State& State)
{
	FTestWorld World;
	AActor* Owner = World.CreateActor();
	UClass* Flying = LifeSpanBulletClass();
	UClass* Reused = LifeSpanBulletClass();
	UClass* Spawned = LifeSpanBulletClass(false);
	const FTransform Muzzle(FVector(0.f, 0.f, 600.f));
	const FVector Velocity(100000.f, 0.f, 0.f);
	for (int32 Index = 0; Index < LiveBullets; ++Index)
	{
		ATJBullet::SpawnOrReactivate(&World.Get(), Flying, Muzzle, Velocity, Owner, nullptr);
	}
	// A pool of Batch bullets to take from (a bullet returns within its own MaxPoolSize).
	BulletDefaults(Reused).MaxPoolSize = Batch;
	std::vector<ATJBullet*> Taken;
	for (int32 Index = 0; Index < Batch; ++Index)
	{
		Taken.push_back(ATJBullet::SpawnOrReactivate(&World.Get(), Reused, Muzzle, Velocity, Owner, nullptr));
	}
	for (ATJBullet* Bullet : Taken)
	{
		Bullet->Deactivate();
	}
	World.Tick(1.f / 60.f);

	std::vector<double> ReuseTimes;
	std::vector<double> SpawnTimes;
	for (auto _ : State)
	{
		for (int32 Round = 0; Round < Batches; ++Round)
		{
			// Taken from the pool and returned: the reuse, its life span armed and cleared again.
			Taken.clear();
			ReuseTimes.push_back(BenchSupport::TimeOnce([&] {
				for (int32 Index = 0; Index < Batch; ++Index)
				{
					Taken.push_back(ATJBullet::SpawnOrReactivate(&World.Get(), Reused, Muzzle, Velocity, Owner, nullptr));
				}
				for (ATJBullet* Bullet : Taken)
				{
					Bullet->Deactivate();
				}
			}) / Batch);
			// Spawned new and destroyed (pooling off), and freed.
			Taken.clear();
			SpawnTimes.push_back(BenchSupport::TimeOnce([&] {
				for (int32 Index = 0; Index < Batch; ++Index)
				{
					Taken.push_back(ATJBullet::SpawnOrReactivate(&World.Get(), Spawned, Muzzle, Velocity, Owner, nullptr));
				}
				for (ATJBullet* Bullet : Taken)
				{
					Bullet->Deactivate();
				}
				FUObjectArray::Get().CollectGarbage();
			}) / Batch);
			// A frame between rounds, as in play.
			World.Tick(1.f / 60.f);
		}
	}
	const double Reuse = BenchSupport::Median(ReuseTimes);
	const double Spawn = BenchSupport::Median(SpawnTimes);
	State.counters["reuse_ns"] = Reuse * 1e9;
	State.counters["spawn_ns"] = Spawn * 1e9;
	State.counters["spawn/reuse"] = Spawn / Reuse;
	State.counters["live"] = LiveBullets;
	State.counters["timers"] = World->GetTimerManager().GetNumTimers();
}
BENCHMARK(BM_ReuseAgainstSpawn)->Iterations(1)->Unit(benchmark::kMillisecond);
}

TRAJECTRA_BENCHMARK_MAIN();
