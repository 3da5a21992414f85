#pragma once

#include "../BulletTestUtils.h"
#include "NetDriver.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

/// Counts the multicasts the server sends, by function name and connection, and passes every call
/// on to the server. A call counts for a connection when that connection holds the actor's channel.
class FServerCallCounter : public INetDriverHooks
{
public:
	explicit FServerCallCounter(FNetServer& InServer) : Server(InServer) {}

	bool ProcessRemoteFunction(AActor* Actor, const FFunction* Function, void* Parms) override
	{
		const uint32 NetId = Server.GetNetId(Actor);
		for (int32 Index = 0; Index < Server.NumConnections(); ++Index)
		{
			if (NetId != 0 && Server.GetConnection(Index).HasChannel(NetId))
			{
				++Sent[{Function->Name.ToString(), Index}];
			}
		}
		++Called[Function->Name.ToString()];
		return Server.ProcessRemoteFunction(Actor, Function, Parms);
	}
	void NotifyActorDestroyed(AActor* Actor) override { Server.NotifyActorDestroyed(Actor); }
	bool ProcessComponentRemoteFunction(UActorComponent* Component, const FFunction* Function, void* Parms) override
	{
		return Server.ProcessComponentRemoteFunction(Component, Function, Parms);
	}

	/// Calls of Name made on the server, sent or not.
	int32 NumCalled(const std::string& Name) const
	{
		const auto It = Called.find(Name);
		return It != Called.end() ? It->second : 0;
	}
	/// Calls of Name that went to connection Index.
	int32 NumSent(const std::string& Name, int32 Index) const
	{
		const auto It = Sent.find({Name, Index});
		return It != Sent.end() ? It->second : 0;
	}

private:
	FNetServer& Server;
	std::map<std::string, int32> Called;
	std::map<std::pair<std::string, int32>, int32> Sent;
};

/// What a bullet class's hooks and events saw, on every machine, in the order they were raised.
/// Locations are in shared coordinates.
struct FBulletLog
{
	struct FImpact
	{
		const UWorld* World;
		const ATJBullet* Bullet;
		bool bPredicted; ///< Raised as OnNetPredictedImpact rather than OnImpact.
		bool Ricochet;
		bool PassedThrough;
		FVector Location;
		FVector ExitLocation;
		FVector IncomingVelocity;
		FVector ExitVelocity;
	};
	struct FUpdate
	{
		const UWorld* World;
		const ATJBullet* Bullet;
		FVector Location;
		FVector OldVelocity;
		FVector NewVelocity;
	};
	/// A begin-play (state as the copy had it before its first step) or a deactivation.
	struct FLife
	{
		const UWorld* World;
		const ATJBullet* Bullet;
		bool bBeginPlay;
		FVector Location;
		FVector Velocity;
		FRandomStream Stream;
		bool bHidden;
		bool bTicking;
		float SafeDelay;
		bool OwnerSafe;
		const AActor* Owner;
	};

	std::vector<FImpact> Impacts;
	std::vector<FUpdate> Updates;
	std::vector<FLife> Lives;

	std::vector<FImpact> ImpactsIn(const UWorld& World) const { return Filter(Impacts, World); }
	std::vector<FUpdate> UpdatesIn(const UWorld& World) const { return Filter(Updates, World); }
	std::vector<FLife> LivesIn(const UWorld& World) const { return Filter(Lives, World); }

private:
	template <typename T>
	static std::vector<T> Filter(const std::vector<T>& All, const UWorld& World)
	{
		std::vector<T> Out;
		for (const T& Entry : All)
		{
			if (Entry.World == &World)
			{
				Out.push_back(Entry);
			}
		}
		return Out;
	}
};

/// Overrides the impact hooks, OnTrajectoryUpdateReceived, ReceiveBeginPlay and OnDeactivated of
/// Class so that each records into the returned log, then runs what it replaced.
inline std::shared_ptr<FBulletLog> AttachBulletLog(UClass* Class)
{
	using FImpactSig = void(bool, bool, FVector, FVector, FVector, FVector, FVector, FVector, float, AActor*, USceneComponent*, FName,
		UPhysicalMaterial*, FHitResult);
	auto Log = std::make_shared<FBulletLog>();
	for (const bool bPredicted : {false, true})
	{
		ContentClass::OverrideHook<FImpactSig>(Class, FName(bPredicted ? "OnNetPredictedImpact" : "OnImpact"),
			[Log, bPredicted](UObject& Self, const std::function<FImpactSig>& Super, bool Ricochet, bool PassedThrough, FVector Location,
				FVector IncomingVelocity, FVector Normal, FVector ExitLocation, FVector ExitVelocity, FVector Impulse, float Depth,
				AActor* Actor, USceneComponent* Component, FName Bone, UPhysicalMaterial* Material, FHitResult Hit) {
				Log->Impacts.push_back({Self.GetWorld(), Cast<ATJBullet>(&Self), bPredicted, Ricochet, PassedThrough,
					UGameplayStatics::RebaseLocalOriginOntoZero(&Self, Location), UGameplayStatics::RebaseLocalOriginOntoZero(&Self, ExitLocation),
					IncomingVelocity, ExitVelocity});
				Super(Ricochet, PassedThrough, Location, IncomingVelocity, Normal, ExitLocation, ExitVelocity, Impulse, Depth, Actor, Component,
					Bone, Material, Hit);
			});
	}
	ContentClass::OverrideHook<void(FVector, FVector, FVector)>(Class, FName("OnTrajectoryUpdateReceived"),
		[Log](UObject& Self, const std::function<void(FVector, FVector, FVector)>&, FVector Location, FVector OldVelocity, FVector NewVelocity) {
			Log->Updates.push_back({Self.GetWorld(), Cast<ATJBullet>(&Self), UGameplayStatics::RebaseLocalOriginOntoZero(&Self, Location),
				OldVelocity, NewVelocity});
		});
	auto RecordLife = [Log](UObject& Self, bool bBeginPlay) {
		const ATJBullet& Bullet = static_cast<const ATJBullet&>(Self);
		Log->Lives.push_back({Self.GetWorld(), &Bullet, bBeginPlay, UGameplayStatics::RebaseLocalOriginOntoZero(&Self, Bullet.GetActorLocation()),
			Bullet.Velocity, Bullet.RandomStream, Bullet.IsHidden(), Bullet.IsActorTickEnabled(), Bullet.SafeDelay, Bullet.OwnerSafe,
			Bullet.GetOwner()});
	};
	ContentClass::OverrideHook<void()>(Class, FName("ReceiveBeginPlay"), [RecordLife](UObject& Self, const std::function<void()>& Super) {
		RecordLife(Self, true);
		Super();
	});
	ContentClass::OverrideHook<void()>(Class, FName("OnDeactivated"), [RecordLife](UObject& Self, const std::function<void()>& Super) {
		RecordLife(Self, false);
		Super();
	});
	return Log;
}

/// A bullet class whose impacts have fixed outcomes: no spread anywhere, a fixed penetration depth of
/// 40 at the muzzle speed of 30000 cm/s, a ricochet probability of 0 (every hard hit stops) or 1
/// (every hard hit ricochets, at a tenth of the speed), and no random first-step time. A bullet
/// slower than 5000 cm/s after an impact is deactivated.
inline UClass* MakeFixedOutcomeBulletClass(bool bReplicates, float RicochetProbability, bool bReliable = false)
{
	UClass* Class = MakeBulletClass();
	ATJBullet& Defaults = BulletDefaults(Class);
	Defaults.bReplicates = bReplicates;
	Defaults.RandomFirstStepDelta = false;
	Defaults.PenetrationEntryAngleSpread = 0.f;
	Defaults.PenetrationExitAngleSpread = 0.f;
	Defaults.RicochetSpread = 0.f;
	Defaults.MuzzleVelocityMin = 30000.f;
	Defaults.MuzzleVelocityMax = 30000.f;
	Defaults.MinPenetration = 40.f;
	Defaults.MaxPenetration = 40.f;
	Defaults.RicochetProbability = RicochetProbability;
	Defaults.RicochetProbabilityGrazing = RicochetProbability;
	Defaults.RicochetRestitution = 0.1f;
	Defaults.DespawnVelocity = 5000.f;
	Defaults.ReliableReplication = bReliable;
	return Class;
}

/// A server and two clients in lockstep; client B's world has its origin at (100000, 0, 0). The
/// server's multicasts are counted on their way out.
class FBulletNetSession
{
public:
	static constexpr float FrameSeconds = 1.f / 60.f;
	static inline const FIntVector OriginB{100000, 0, 0};

	explicit FBulletNetSession(const FNetLinkSettings& Settings = {}) : FBulletNetSession(nullptr, Settings) {}
	/// The same, with client A's connection owning the server actor that SpawnOwnedByA (may be null)
	/// spawns in the server world before the clients are added.
	explicit FBulletNetSession(const std::function<AActor*(UWorld&)>& SpawnOwnedByA, const FNetLinkSettings& Settings = {})
		: Server(ServerWorld.Get(), Clock, Settings), ClientA(WorldA.Get()), ClientB(WorldB.Get()), Calls(Server)
	{
		WorldB->SetNewWorldOrigin(OriginB);
		Server.AddClient(ClientA, SpawnOwnedByA ? SpawnOwnedByA(ServerWorld.Get()) : nullptr);
		Server.AddClient(ClientB);
		ServerWorld->NetDriver = &Calls;
	}
	~FBulletNetSession()
	{
		// The server takes its own place back, so that it unhooks itself from the world when it goes.
		ServerWorld->NetDriver = &Server;
	}
	FBulletNetSession(const FBulletNetSession&) = delete;
	FBulletNetSession& operator=(const FBulletNetSession&) = delete;

	/// One frame: receive, tick every world, send, then free what was destroyed.
	void Frame()
	{
		Clock.Advance(FrameSeconds);
		Server.TickDispatch();
		ClientA.TickDispatch();
		ClientB.TickDispatch();
		ServerWorld->Tick(FrameSeconds);
		WorldA->Tick(FrameSeconds);
		WorldB->Tick(FrameSeconds);
		Server.TickFlush();
		ClientA.TickFlush();
		ClientB.TickFlush();
		FUObjectArray::Get().CollectGarbage();
	}
	void Frames(int32 Count)
	{
		for (int32 Index = 0; Index < Count; ++Index)
		{
			Frame();
		}
	}
	/// Frames until no reliable message of any end waits for its ack (at most MaxFrames), then two
	/// more so that what was acknowledged last has been read. True when settled.
	bool Settle(int32 MaxFrames = 2000)
	{
		for (int32 Index = 0; Index < MaxFrames; ++Index)
		{
			Frame();
			bool bSettled = ClientA.GetEndpoint()->NumUnacked() == 0 && ClientB.GetEndpoint()->NumUnacked() == 0;
			for (int32 Connection = 0; Connection < Server.NumConnections(); ++Connection)
			{
				bSettled = bSettled && Server.GetConnection(Connection).GetEndpoint().NumUnacked() == 0;
			}
			if (bSettled)
			{
				Frames(2);
				return true;
			}
		}
		return false;
	}

	/// The same static box, given in shared coordinates, in every world.
	void CreateWall(const FVector& SharedMin, const FVector& SharedMax)
	{
		for (FTestWorld* World : {&ServerWorld, &WorldA, &WorldB})
		{
			World->CreateBox(UGameplayStatics::RebaseZeroOriginOntoLocal(&World->Get(), SharedMin),
				UGameplayStatics::RebaseZeroOriginOntoLocal(&World->Get(), SharedMax));
		}
	}

	/// Fires a bullet of Class on the server through the pool (reused or spawned); its first step is taken.
	ATJBullet* Fire(UClass* Class, const FVector& Location, const FVector& Velocity, AActor* Owner = nullptr)
	{
		return ATJBullet::SpawnOrReactivate(&ServerWorld.Get(), Class, FTransform(Location), Velocity, Owner, nullptr);
	}

	/// The copy of a server actor on Client, or null.
	template <typename T = ATJBullet>
	T* CopyOn(const FNetClient& Client, const AActor* ServerActor) const
	{
		return Cast<T>(Client.FindActor(Server.GetNetId(ServerActor)));
	}

	FNetClock Clock;
	FTestWorld ServerWorld;
	FTestWorld WorldA;
	FTestWorld WorldB;
	FNetServer Server;
	FNetClient ClientA;
	FNetClient ClientB;
	FServerCallCounter Calls;
};
