// Network traffic of replicating bullets: a server and one client at 60 Hz, bullets fired at a fixed
// rate into a range with a thin wall (pass-through), a thick wall (stop or ricochet), a back wall and
// a floor. Reports what the server sends and the client acknowledges, by message kind, per bullet
// fired and per second of bullet flight; the time is that of the whole run.
#include "BenchSupport.h"
#include "BulletTestUtils.h"
#include "NetDriver.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace
{
constexpr float FrameSeconds = 1.f / 60.f;
constexpr float FiringSeconds = 5.f;
/// Frames after the last shot for the last bullets to land and every message to be acknowledged.
constexpr int32 MaxDrainFrames = 1200;

FNetLinkSettings BenchLink()
{
	FNetLinkSettings Settings;
	Settings.LatencySeconds = 0.05f;
	Settings.JitterSeconds = 0.005f;
	Settings.LossProbability = 0.f;
	Settings.Seed = 3;
	return Settings;
}

/// A replicating bullet class at the module's defaults (spreads, ricochet chances, random first step).
UClass* ReplicatingBulletClass(bool bReliable)
{
	UClass* Class = MakeBulletClass();
	ATJBullet& Defaults = BulletDefaults(Class);
	Defaults.bReplicates = true;
	Defaults.ReliableReplication = bReliable;
	return Class;
}

struct FRange
{
	FNetClock Clock;
	FTestWorld ServerWorld;
	FTestWorld ClientWorld;
	FNetServer Server;
	FNetClient Client;

	FRange() : Server(ServerWorld.Get(), Clock, BenchLink()), Client(ClientWorld.Get())
	{
		Server.AddClient(Client);
		for (FTestWorld* World : {&ServerWorld, &ClientWorld})
		{
			World->CreateBox({-3000.f, -40000.f, -200.f}, {40000.f, 40000.f, -100.f});
			World->CreateBox({-3000.f, -40000.f, -100.f}, {-2900.f, 40000.f, 5000.f});
			World->CreateBox({5000.f, -40000.f, -100.f}, {5005.f, 40000.f, 5000.f});
			World->CreateBox({10000.f, -40000.f, -100.f}, {10500.f, 40000.f, 5000.f});
		}
	}

	void Frame()
	{
		Clock.Advance(FrameSeconds);
		Server.TickDispatch();
		Client.TickDispatch();
		ServerWorld->Tick(FrameSeconds);
		ClientWorld->Tick(FrameSeconds);
		Server.TickFlush();
		Client.TickFlush();
		FUObjectArray::Get().CollectGarbage();
	}

	/// Bullets of the server flying now.
	int32 NumActive() const
	{
		int32 Active = 0;
		for (const ATJBullet* Bullet : ServerWorld->GetActorsOfClass<ATJBullet>())
		{
			Active += Bullet->IsActorTickEnabled() ? 1 : 0;
		}
		return Active;
	}
	/// No reliable message of either end waits for its ack.
	bool IsSettled()
	{
		return Client.GetEndpoint()->NumUnacked() == 0 && Server.GetConnection(0).GetEndpoint().NumUnacked() == 0;
	}
};

void BM_BulletTraffic(benchmark::State& State)
{
	const int32 BulletsPerSecond = int32(State.range(0));
	const bool bReliable = State.range(1) != 0;
	UClass* Class = ReplicatingBulletClass(bReliable);

	int32 Fired = 0;
	double BulletSeconds = 0.0;
	double SimulatedSeconds = 0.0;
	FNetStats Down;
	FNetStats Up;
	for (auto _ : State)
	{
		// New bullets take their seeds from rand(): the same sequence for every variant, so that the
		// reliable and the unreliable runs fly the same shots.
		std::srand(1);
		FRange Range;
		Range.Frame();
		const int32 FiringFrames = int32(FiringSeconds / FrameSeconds);
		double Due = 0.0;
		Fired = 0;
		BulletSeconds = 0.0;
		int32 Frame = 0;
		for (; Frame < FiringFrames + MaxDrainFrames; ++Frame)
		{
			if (Frame < FiringFrames)
			{
				for (Due += BulletsPerSecond * FrameSeconds; Due >= 1.0; Due -= 1.0)
				{
					// Lanes across the range, so that the bullets do not meet each other's copies.
					const FVector Muzzle(0.f, float(Fired % 64) * 500.f - 16000.f, 150.f);
					ATJBullet::SpawnOrReactivate(&Range.ServerWorld.Get(), Class, FTransform(Muzzle), FVector(100000.f, 0.f, 0.f), nullptr, nullptr);
					++Fired;
				}
			}
			Range.Frame();
			const int32 Active = Range.NumActive();
			BulletSeconds += double(Active) * FrameSeconds;
			if (Frame >= FiringFrames && Active == 0 && Range.IsSettled())
			{
				break;
			}
		}
		SimulatedSeconds = double(Frame + 2) * FrameSeconds;
		Down = Range.Server.GetConnectionStats(0);
		Up = Range.Client.GetStats();
	}

	const auto Report = [&](const std::string& Name, const FNetKindStats& Kind) {
		State.counters[Name + "_B/bullet"] = double(Kind.Bytes) / Fired;
		State.counters[Name + "_msg/bullet"] = double(Kind.Messages) / Fired;
	};
	FNetKindStats DownTotal;
	for (size_t Kind = 0; Kind < size_t(ENetMessageKind::Num); ++Kind)
	{
		DownTotal.Bytes += Down.Sent[Kind].Bytes;
		DownTotal.Messages += Down.Sent[Kind].Messages;
	}
	Report("Open", Down.GetSent(ENetMessageKind::Open));
	Report("RpcRel", Down.GetSent(ENetMessageKind::RpcReliable));
	Report("RpcUnrel", Down.GetSent(ENetMessageKind::RpcUnreliable));
	Report("PropUpd", Down.GetSent(ENetMessageKind::PropertyUpdate));
	Report("Close", Down.GetSent(ENetMessageKind::Close));
	Report("Down", DownTotal);
	Report("AckUp", Up.GetSent(ENetMessageKind::Ack));
	State.counters["Down_B/bullet-s"] = double(DownTotal.Bytes) / BulletSeconds;
	State.counters["Down_msg/bullet-s"] = double(DownTotal.Messages) / BulletSeconds;
	State.counters["Down_B/s"] = double(DownTotal.Bytes) / SimulatedSeconds;
	State.counters["flight_s/bullet"] = BulletSeconds / Fired;
	State.counters["bullets"] = Fired;
	State.counters["resent"] = double(Down.Resent);
}

// Bullets per second, reliable corrections.
BENCHMARK(BM_BulletTraffic)->ArgNames({"PerSecond", "Reliable"})->Args({10, 0})->Args({10, 1})->Args({60, 0})->Args({60, 1})->Iterations(1)
	->Unit(benchmark::kMillisecond);
}

TRAJECTRA_BENCHMARK_MAIN();
