// The cost of one ATJBullet::UpdateVelocity, called on a bullet class's default object as the aim
// solver and the hit prediction call it in their loops, per atmosphere model and with or without a
// Mach drag curve. The three atmosphere hooks go through the dispatch as in the game; the classes
// carry no content overrides, so this is the native path.

#include "BenchSupport.h"
#include "TJBullet.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string>

namespace
{
UWorld* BenchWorld()
{
	static UWorld* World = [] {
		UWorld* NewWorld = UWorld::CreateWorld(FName("BulletPhysicsBench"));
		NewWorld->BeginPlay();
		return NewWorld;
	}();
	return World;
}

UCurveFloat* MakeCurve(std::initializer_list<std::pair<float, float>> Keys, ERichCurveInterpMode Mode)
{
	UCurveFloat* Curve = NewObject<UCurveFloat>();
	for (const auto& [Time, Value] : Keys)
	{
		Curve->FloatCurve.AddKey(Time, Value, Mode);
	}
	return Curve;
}

/// A content bullet class per configuration, made once: the benchmark runs each function several times.
const ATJBullet& BulletDefaultsFor(ETJAtmosphereType Atmosphere, bool bMachCurve)
{
	static std::array<const ATJBullet*, 6> Made{};
	const int32 Slot = int32(Atmosphere) * 2 + (bMachCurve ? 1 : 0);
	if (!Made[Slot])
	{
		UClass* Class = ContentClass::Create("BenchBullet_" + std::to_string(Slot), ATJBullet::StaticClass());
		ATJBullet& Defaults = *Class->GetDefaultObject<ATJBullet>();
		Defaults.AtmosphereType = Atmosphere;
		Defaults.Wind = FVector(300.f, -150.f, 0.f);
		if (Atmosphere == ETJAtmosphereType::AT_Curve)
		{
			// Relative density over altitude in cm, a few keys as content would author it.
			Defaults.AirDensityCurve = MakeCurve(
				{{0.f, 1.f}, {200000.f, 0.82f}, {500000.f, 0.6f}, {1000000.f, 0.34f}, {2000000.f, 0.06f}}, ERichCurveInterpMode::RCIM_Cubic);
		}
		if (bMachCurve)
		{
			// A G7-like drag coefficient over Mach number.
			Defaults.MachDragCurve = MakeCurve(
				{{0.f, 0.12f}, {0.8f, 0.12f}, {0.95f, 0.18f}, {1.05f, 0.4f}, {1.5f, 0.35f}, {2.5f, 0.28f}, {4.f, 0.22f}},
				ERichCurveInterpMode::RCIM_Cubic);
		}
		Made[Slot] = &Defaults;
	}
	return *Made[Slot];
}

void BM_UpdateVelocity(benchmark::State& State, ETJAtmosphereType Atmosphere, bool bMachCurve)
{
	UWorld* World = BenchWorld();
	const ATJBullet& Defaults = BulletDefaultsFor(Atmosphere, bMachCurve);

	// A ring of points along a climbing shot, so that curve lookups do not always hit the same key.
	constexpr int32 RingSize = 64;
	std::array<FVector, RingSize> Locations;
	std::array<FVector, RingSize> Velocities;
	for (int32 Index = 0; Index < RingSize; ++Index)
	{
		const float T = float(Index) / float(RingSize);
		Locations[Index] = FVector(T * 3000000.f, 0.f, T * 1500000.f);
		Velocities[Index] = FVector(90000.f - T * 60000.f, 500.f, 30000.f - T * 20000.f);
	}

	int32 Index = 0;
	for (auto _ : State)
	{
		FVector Result = Defaults.UpdateVelocity(World, Locations[Index], Velocities[Index], 0.01f);
		benchmark::DoNotOptimize(Result);
		Index = (Index + 1) & (RingSize - 1);
	}
	State.SetItemsProcessed(State.iterations());
}
}

BENCHMARK_CAPTURE(BM_UpdateVelocity, Constant, ETJAtmosphereType::AT_Constant, false);
BENCHMARK_CAPTURE(BM_UpdateVelocity, Constant_MachCurve, ETJAtmosphereType::AT_Constant, true);
BENCHMARK_CAPTURE(BM_UpdateVelocity, Curve, ETJAtmosphereType::AT_Curve, false);
BENCHMARK_CAPTURE(BM_UpdateVelocity, Curve_MachCurve, ETJAtmosphereType::AT_Curve, true);
BENCHMARK_CAPTURE(BM_UpdateVelocity, Earth, ETJAtmosphereType::AT_Earth, false);
BENCHMARK_CAPTURE(BM_UpdateVelocity, Earth_MachCurve, ETJAtmosphereType::AT_Earth, true);

TRAJECTRA_BENCHMARK_MAIN();
