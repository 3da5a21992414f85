#include "BulletNetSession.h"
#include "NetSerialization.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace
{
constexpr int32 ConnectionA = 0;
constexpr int32 ConnectionB = 1;

FNetLinkSettings Lagging(float LossProbability = 0.f)
{
	FNetLinkSettings Settings;
	Settings.LatencySeconds = 0.05f;
	Settings.JitterSeconds = 0.005f;
	Settings.LossProbability = LossProbability;
	Settings.Seed = 11;
	return Settings;
}

struct FClient
{
	const char* Name;
	FNetClient* Client;
	int32 Connection;
};

std::vector<FClient> Clients(FBulletNetSession& Session)
{
	return {{"ClientA", &Session.ClientA, ConnectionA}, {"ClientB", &Session.ClientB, ConnectionB}};
}

/// Where a location given in shared coordinates stands in World, read back as shared coordinates:
/// client B's origin makes the round trip lose what a float cannot hold at 100000.
FVector ThroughWorld(const UWorld& World, const FVector& Shared)
{
	return UGameplayStatics::RebaseLocalOriginOntoZero(&World, UGameplayStatics::RebaseZeroOriginOntoLocal(&World, Shared));
}

FVector SharedLocation(const AActor& Actor)
{
	return UGameplayStatics::RebaseLocalOriginOntoZero(&Actor, Actor.GetActorLocation());
}

/// Runs frames until Done holds (at most MaxFrames); true when it did.
template <typename FPredicate>
bool RunUntil(FBulletNetSession& Session, FPredicate&& Done, int32 MaxFrames = 600)
{
	for (int32 Frame = 0; Frame < MaxFrames; ++Frame)
	{
		if (Done())
		{
			return true;
		}
		Session.Frame();
	}
	return Done();
}

int32 CountDeactivations(const std::vector<FBulletLog::FLife>& Lives)
{
	return int32(std::count_if(Lives.begin(), Lives.end(), [](const FBulletLog::FLife& Life) { return !Life.bBeginPlay; }));
}

bool IsInPool(const UClass* Class, const ATJBullet* Bullet)
{
	const TArray<TWeakObjectPtr<ATJBullet>>& Pool = Class->GetDefaultObject<ATJBullet>()->GetPool();
	return std::any_of(Pool.begin(), Pool.end(), [Bullet](const TWeakObjectPtr<ATJBullet>& Entry) { return Entry.Get() == Bullet; });
}

/// A thin wall at x 1000 that the bullets of MakeFixedOutcomeBulletClass pass through, and a thick
/// one at x 2500 where they stop or ricochet.
void CreateRange(FBulletNetSession& Session)
{
	Session.CreateWall({1000.f, -5000.f, -5000.f}, {1010.f, 5000.f, 5000.f});
	Session.CreateWall({2500.f, -5000.f, -5000.f}, {3000.f, 5000.f, 5000.f});
}

const FVector Muzzle(-123.f, 0.f, 500.f);
const FVector MuzzleVelocity(30000.f, 0.f, 0.f);
}

TEST(TJBulletNetwork, ReplicatingBulletReachesBothClientsWithTheStateOfItsFirstReplication)
{
	FBulletNetSession Session(Lagging());
	UClass* Class = MakeFixedOutcomeBulletClass(true, 0.f);
	const std::shared_ptr<FBulletLog> Log = AttachBulletLog(Class);
	Session.Frame();

	ATJBullet* Bullet = Session.Fire(Class, Muzzle, MuzzleVelocity);
	ASSERT_NE(Bullet, nullptr);
	// The channel opens in the flush of the frame after the spawn, with the state the bullet has then.
	ASSERT_TRUE(RunUntil(Session, [&] { return Session.Server.GetNetId(Bullet) != 0; }));
	const FVector SentVelocity = Bullet->Velocity;
	const FRandomStream SentStream = Bullet->RandomStream;
	const FVector SentLocation = SharedLocation(*Bullet);
	// A later change on the server stays there: both properties travel with the first replication only.
	Bullet->Velocity.Z += 500.f;
	Bullet->RandomStream.Initialize(12345);
	ASSERT_TRUE(Session.Settle());

	for (const FClient& Client : Clients(Session))
	{
		SCOPED_TRACE(Client.Name);
		const UWorld& World = Client.Client->GetWorld();
		const ATJBullet* Copy = Session.CopyOn(*Client.Client, Bullet);
		ASSERT_NE(Copy, nullptr);
		EXPECT_EQ(Copy->GetClass(), Class);
		EXPECT_EQ(Copy->GetWorld(), &World);
		EXPECT_EQ(Copy->GetLocalRole(), ROLE_SimulatedProxy);
		EXPECT_EQ(Copy->GetRemoteRole(), ROLE_Authority);
		EXPECT_EQ(World.GetActorsOfClass<ATJBullet>().size(), 1u);

		const std::vector<FBulletLog::FLife> Lives = Log->LivesIn(World);
		ASSERT_EQ(Lives.size(), 1u);
		EXPECT_TRUE(Lives[0].bBeginPlay);
		EXPECT_EQ(Lives[0].Bullet, Copy);
		EXPECT_EQ(Lives[0].Velocity, SentVelocity);
		EXPECT_EQ(Lives[0].Stream.InitialSeed, SentStream.InitialSeed);
		EXPECT_EQ(Lives[0].Stream.Seed, SentStream.Seed);
		EXPECT_EQ(Lives[0].Location, ThroughWorld(World, SentLocation));
		EXPECT_EQ(Client.Client->GetStats().GetReceived(ENetMessageKind::PropertyUpdate).Messages, 0u);
		EXPECT_NE(Copy->RandomStream.InitialSeed, 12345);
	}
	// Client B holds the copy in its own coordinates, as exactly as a float holds a location that far
	// from its origin.
	EXPECT_LE(FVector::Dist(Log->LivesIn(Session.WorldB.Get())[0].Location, SentLocation), 0.0079f);
	EXPECT_LT(Session.CopyOn(Session.ClientB, Bullet)->GetActorLocation().X, -90000.f);
}

TEST(TJBulletNetwork, NonReplicatingBulletStaysOnTheServerAndItsMulticastsRunThereOnly)
{
	FBulletNetSession Session(Lagging());
	CreateRange(Session);
	UClass* Class = MakeFixedOutcomeBulletClass(false, 0.f);
	const std::shared_ptr<FBulletLog> Log = AttachBulletLog(Class);
	Session.Frame();

	ATJBullet* Bullet = Session.Fire(Class, Muzzle, MuzzleVelocity);
	ASSERT_NE(Bullet, nullptr);
	ASSERT_TRUE(RunUntil(Session, [&] { return !Bullet->IsActorTickEnabled(); }));
	ASSERT_TRUE(Session.Settle());

	// Both impacts and the deactivation happened, on the server only.
	EXPECT_EQ(Log->ImpactsIn(Session.ServerWorld.Get()).size(), 2u);
	EXPECT_EQ(CountDeactivations(Log->LivesIn(Session.ServerWorld.Get())), 1);
	EXPECT_TRUE(IsInPool(Class, Bullet));
	EXPECT_EQ(Session.Server.GetNetId(Bullet), 0u);
	EXPECT_EQ(Session.Calls.NumCalled("DeactivationBroadcast"), 1);
	EXPECT_EQ(Session.Calls.NumCalled("VelocityChangeBroadcast"), 2);
	for (const FClient& Client : Clients(Session))
	{
		SCOPED_TRACE(Client.Name);
		EXPECT_TRUE(Client.Client->GetWorld().GetActorsOfClass<ATJBullet>().empty());
		EXPECT_TRUE(Log->ImpactsIn(Client.Client->GetWorld()).empty());
		EXPECT_TRUE(Log->LivesIn(Client.Client->GetWorld()).empty());
		EXPECT_EQ(Session.Server.GetConnection(Client.Connection).NumChannels(), 0);
		EXPECT_EQ(Client.Client->GetStats().GetReceived(ENetMessageKind::RpcReliable).Messages, 0u);
		EXPECT_EQ(Client.Client->GetStats().GetReceived(ENetMessageKind::RpcUnreliable).Messages, 0u);
	}
}

TEST(TJBulletNetwork, ClientBeginPlayDrawsTheRandomFirstStepOnTopOfTheServersDraws)
{
	struct FDrawCase
	{
		const char* Name;
		bool RandomFirstStepDelta;
		int32 ExtraClientDraws;
	};
	const FDrawCase Cases[] = {
		{"RandomFirstStepDelta", true, 1},
		{"WholeFirstStep", false, 0},
	};
	for (const FDrawCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FBulletNetSession Session(Lagging());
		UClass* Class = MakeFixedOutcomeBulletClass(true, 0.f);
		BulletDefaults(Class).RandomFirstStepDelta = Case.RandomFirstStepDelta;
		Session.Frame();
		ATJBullet* Bullet = Session.Fire(Class, Muzzle, MuzzleVelocity);
		ASSERT_TRUE(RunUntil(Session, [&] { return Session.Server.GetNetId(Bullet) != 0; }));
		const FRandomStream Sent = Bullet->RandomStream;
		ASSERT_TRUE(Session.Settle());

		// No impacts in open air: the server draws nothing after its own begin-play, and each copy
		// draws its begin-play's fraction again from where the server's stream already stood.
		EXPECT_EQ(DrawsSince(Sent, Bullet->RandomStream), 0);
		for (const FClient& Client : Clients(Session))
		{
			SCOPED_TRACE(Client.Name);
			const ATJBullet* Copy = Session.CopyOn(*Client.Client, Bullet);
			ASSERT_NE(Copy, nullptr);
			EXPECT_EQ(DrawsSince(Sent, Copy->RandomStream), Case.ExtraClientDraws);
		}
	}
}

TEST(TJBulletNetwork, ClientsResolveTheSameImpactsAsTheServer)
{
	struct FOutcomeCase
	{
		const char* Name;
		float RicochetProbability;
		bool bRicochetAtSecondWall;
	};
	const FOutcomeCase Cases[] = {
		{"PassThroughThenStop", 0.f, false},
		{"PassThroughThenRicochet", 1.f, true},
	};
	for (const FOutcomeCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FBulletNetSession Session(Lagging());
		CreateRange(Session);
		UClass* Class = MakeFixedOutcomeBulletClass(true, Case.RicochetProbability);
		const std::shared_ptr<FBulletLog> Log = AttachBulletLog(Class);
		Session.Frame();
		ATJBullet* Bullet = Session.Fire(Class, Muzzle, MuzzleVelocity);
		ASSERT_TRUE(RunUntil(Session, [&] { return !Bullet->IsActorTickEnabled(); }));
		ASSERT_TRUE(Session.Settle());

		const std::vector<FBulletLog::FImpact> ServerImpacts = Log->ImpactsIn(Session.ServerWorld.Get());
		ASSERT_EQ(ServerImpacts.size(), 2u);
		EXPECT_TRUE(ServerImpacts[0].PassedThrough);
		EXPECT_FALSE(ServerImpacts[0].Ricochet);
		EXPECT_FALSE(ServerImpacts[1].PassedThrough);
		EXPECT_EQ(ServerImpacts[1].Ricochet, Case.bRicochetAtSecondWall);
		for (const FBulletLog::FImpact& Impact : ServerImpacts)
		{
			EXPECT_FALSE(Impact.bPredicted);
		}

		for (const FClient& Client : Clients(Session))
		{
			SCOPED_TRACE(Client.Name);
			const UWorld& World = Client.Client->GetWorld();
			const std::vector<FBulletLog::FImpact> Impacts = Log->ImpactsIn(World);
			ASSERT_EQ(Impacts.size(), ServerImpacts.size());
			for (size_t Index = 0; Index < Impacts.size(); ++Index)
			{
				SCOPED_TRACE(Index);
				const FBulletLog::FImpact& Server = ServerImpacts[Index];
				const FBulletLog::FImpact& Predicted = Impacts[Index];
				EXPECT_TRUE(Predicted.bPredicted);
				EXPECT_EQ(Predicted.Ricochet, Server.Ricochet);
				EXPECT_EQ(Predicted.PassedThrough, Server.PassedThrough);
				// The second impact follows the server's correction of the first, whose location came
				// rounded to whole units: at most half a unit per axis, plus client B's float error at
				// 100000 units from its origin.
				EXPECT_LE(FVector::Dist(Predicted.Location, Server.Location), 0.9f);
				EXPECT_LE(FVector::Dist(Predicted.ExitLocation, Server.ExitLocation), 0.9f);
				EXPECT_LE(FVector::Dist(Predicted.IncomingVelocity, Server.IncomingVelocity), 1e-3f * Server.IncomingVelocity.Size());
				EXPECT_LE(FVector::Dist(Predicted.ExitVelocity, Server.ExitVelocity), 1e-3f * Server.IncomingVelocity.Size() + 1e-3f);
			}
			// The copy's flight started from the server's exact state, without a random first step:
			// client A, whose origin is the server's, meets the first wall bit for bit as the server did.
			if (Client.Connection == ConnectionA)
			{
				EXPECT_EQ(Impacts[0].Location, ServerImpacts[0].Location);
				EXPECT_EQ(Impacts[0].ExitLocation, ServerImpacts[0].ExitLocation);
				EXPECT_EQ(Impacts[0].IncomingVelocity, ServerImpacts[0].IncomingVelocity);
				EXPECT_EQ(Impacts[0].ExitVelocity, ServerImpacts[0].ExitVelocity);
			}
			// The server's deactivation reached the copy.
			const ATJBullet* Copy = Session.CopyOn(*Client.Client, Bullet);
			ASSERT_NE(Copy, nullptr);
			EXPECT_FALSE(Copy->IsActorTickEnabled());
			EXPECT_TRUE(Copy->IsHidden());
			EXPECT_EQ(CountDeactivations(Log->LivesIn(World)), 1);
		}
	}
}

TEST(TJBulletNetwork, ServerCorrectionMovesTheClientCopies)
{
	struct FCorrectionCase
	{
		const char* Name;
		bool ReliableReplication;
		const char* Function;
		ENetMessageKind Kind;
		ENetMessageKind OtherKind;
	};
	const FCorrectionCase Cases[] = {
		{"Unreliable", false, "VelocityChangeBroadcast", ENetMessageKind::RpcUnreliable, ENetMessageKind::RpcReliable},
		{"Reliable", true, "VelocityChangeBroadcastReliable", ENetMessageKind::RpcReliable, ENetMessageKind::RpcUnreliable},
	};
	for (const FCorrectionCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FBulletNetSession Session(Lagging());
		// One wall far enough out that the copies exist before the server's bullet reaches it.
		Session.CreateWall({5000.f, -5000.f, -5000.f}, {5010.f, 5000.f, 5000.f});
		UClass* Class = MakeFixedOutcomeBulletClass(true, 0.f, Case.ReliableReplication);
		const std::shared_ptr<FBulletLog> Log = AttachBulletLog(Class);
		Session.Frame();
		ATJBullet* Bullet = Session.Fire(Class, Muzzle, MuzzleVelocity);

		// The copies stop flying as soon as they arrive: what moves them from then on is the server.
		std::vector<FVector> FrozenVelocity(2);
		ASSERT_TRUE(RunUntil(Session, [&] { return Session.CopyOn(Session.ClientA, Bullet) && Session.CopyOn(Session.ClientB, Bullet); }));
		for (const FClient& Client : Clients(Session))
		{
			ATJBullet* Copy = Session.CopyOn(*Client.Client, Bullet);
			Copy->SetActorTickEnabled(false);
			FrozenVelocity[size_t(Client.Connection)] = Copy->Velocity;
			// The copy's last clear segment waits to be traced again; the correction drops it.
			EXPECT_TRUE(Copy->bRetracePending);
		}
		ASSERT_TRUE(Log->ImpactsIn(Session.ServerWorld.Get()).empty());
		ASSERT_TRUE(RunUntil(Session, [&] { return !Log->ImpactsIn(Session.ServerWorld.Get()).empty(); }));
		// The correction carries the bullet's state at the end of the step of the impact.
		const FVector Sent = SharedLocation(*Bullet);
		const FVector SentVelocity = Bullet->Velocity;
		ASSERT_TRUE(Log->ImpactsIn(Session.ServerWorld.Get())[0].PassedThrough);
		ASSERT_TRUE(Session.Settle());

		const FVector Quantised(float(NetSerialize::QuantizeWhole(Sent.X)), float(NetSerialize::QuantizeWhole(Sent.Y)),
			float(NetSerialize::QuantizeWhole(Sent.Z)));
		for (const FClient& Client : Clients(Session))
		{
			SCOPED_TRACE(Client.Name);
			const UWorld& World = Client.Client->GetWorld();
			const ATJBullet* Copy = Session.CopyOn(*Client.Client, Bullet);
			ASSERT_NE(Copy, nullptr);
			EXPECT_EQ(Session.Calls.NumSent(Case.Function, Client.Connection), 1);
			EXPECT_EQ(Client.Client->GetStats().GetReceived(Case.Kind).Messages, 1u);
			EXPECT_EQ(Client.Client->GetStats().GetReceived(Case.OtherKind).Messages, 0u);

			const std::vector<FBulletLog::FUpdate> Updates = Log->UpdatesIn(World);
			ASSERT_EQ(Updates.size(), 1u);
			EXPECT_EQ(Updates[0].Bullet, Copy);
			EXPECT_EQ(Updates[0].Location, ThroughWorld(World, Quantised));
			EXPECT_EQ(Updates[0].OldVelocity, FrozenVelocity[size_t(Client.Connection)]);
			EXPECT_EQ(Updates[0].NewVelocity, SentVelocity);
			EXPECT_EQ(Copy->GetActorLocation(), UGameplayStatics::RebaseZeroOriginOntoLocal(&World, Quantised));
			EXPECT_EQ(Copy->Velocity, SentVelocity);
			EXPECT_FALSE(Copy->bRetracePending);
			EXPECT_TRUE(Log->ImpactsIn(World).empty());
		}
	}
}

TEST(TJBulletNetwork, UnderLossSomeUnreliableCorrectionsAreLostAndNoReliableOne)
{
	FBulletNetSession Session(Lagging(0.2f));
	CreateRange(Session);
	UClass* UnreliableClass = MakeFixedOutcomeBulletClass(true, 0.f, false);
	UClass* ReliableClass = MakeFixedOutcomeBulletClass(true, 0.f, true);
	const std::shared_ptr<FBulletLog> UnreliableLog = AttachBulletLog(UnreliableClass);
	const std::shared_ptr<FBulletLog> ReliableLog = AttachBulletLog(ReliableClass);
	Session.Frame();

	constexpr int32 Shots = 40;
	std::vector<ATJBullet*> Fired;
	for (int32 Shot = 0; Shot < Shots; ++Shot)
	{
		const FVector Lane(0.f, float(Shot % 20) * 200.f - 2000.f, 0.f);
		Fired.push_back(Session.Fire(Shot % 2 ? ReliableClass : UnreliableClass, Muzzle + Lane, MuzzleVelocity));
		Session.Frames(3);
	}
	ASSERT_TRUE(Session.Settle());

	for (const FClient& Client : Clients(Session))
	{
		SCOPED_TRACE(Client.Name);
		const FNetStats& Received = Client.Client->GetStats();
		const int32 SentUnreliable = Session.Calls.NumSent("VelocityChangeBroadcast", Client.Connection);
		const int32 SentReliable = Session.Calls.NumSent("VelocityChangeBroadcastReliable", Client.Connection)
			+ Session.Calls.NumSent("DeactivationBroadcast", Client.Connection) + Session.Calls.NumSent("ReactivationBroadcast", Client.Connection);
		EXPECT_GT(SentUnreliable, 20);
		EXPECT_GT(Session.Calls.NumSent("VelocityChangeBroadcastReliable", Client.Connection), 20);
		EXPECT_GT(Session.Calls.NumSent("ReactivationBroadcast", Client.Connection), 0);
		EXPECT_LT(Received.GetReceived(ENetMessageKind::RpcUnreliable).Messages, uint64(SentUnreliable));
		EXPECT_GT(Received.GetReceived(ENetMessageKind::RpcUnreliable).Messages, uint64(SentUnreliable) / 2);
		EXPECT_EQ(Received.GetReceived(ENetMessageKind::RpcReliable).Messages, uint64(SentReliable));
		// Reliable messages were lost too, and came through by being sent again.
		EXPECT_GT(Session.Server.GetConnectionStats(Client.Connection).Resent, 0u);

		// Every deactivation is reliable: each copy ends pooled as its bullet is on the server.
		for (const ATJBullet* Bullet : Fired)
		{
			ASSERT_FALSE(Bullet->IsActorTickEnabled());
			const ATJBullet* Copy = Session.CopyOn(*Client.Client, Bullet);
			ASSERT_NE(Copy, nullptr);
			EXPECT_FALSE(Copy->IsActorTickEnabled());
			EXPECT_TRUE(Copy->IsHidden());
		}
		const UWorld& World = Client.Client->GetWorld();
		EXPECT_EQ(CountDeactivations(ReliableLog->LivesIn(World)), CountDeactivations(ReliableLog->LivesIn(Session.ServerWorld.Get())));
		EXPECT_EQ(CountDeactivations(UnreliableLog->LivesIn(World)), CountDeactivations(UnreliableLog->LivesIn(Session.ServerWorld.Get())));
	}
}

TEST(TJBulletNetwork, DeactivationPoolsTheCopiesAndAReuseBringsThemBackInOrder)
{
	FBulletNetSession Session(Lagging(0.2f));
	CreateRange(Session);
	UClass* Class = MakeFixedOutcomeBulletClass(true, 0.f);
	// Values the clients' reactivation takes from their class default rather than from the server.
	ATJBullet& Defaults = BulletDefaults(Class);
	Defaults.bHidden = true;
	Defaults.SafeDelay = 0.25f;
	Defaults.SafeLaunch = true;
	const std::shared_ptr<FBulletLog> Log = AttachBulletLog(Class);

	// A replicating owner for the reused bullet; its copies are the clients' owners of the copies.
	AActor* Shooter = Session.ServerWorld->SpawnActorDeferred<AActor>(AActor::StaticClass(), FTransform(FVector(-500.f, 0.f, 0.f)));
	Shooter->CreateComponent<USceneComponent>(FName("Root"));
	Shooter->bReplicates = true;
	UGameplayStatics::FinishSpawningActor(Shooter, FTransform(FVector(-500.f, 0.f, 0.f)));
	Session.Frame();

	ATJBullet* Bullet = Session.Fire(Class, Muzzle, MuzzleVelocity);
	ASSERT_TRUE(RunUntil(Session, [&] { return !Bullet->IsActorTickEnabled(); }));
	// Pooled on the server at once.
	EXPECT_TRUE(Bullet->IsHidden());
	EXPECT_TRUE(IsInPool(Class, Bullet));
	EXPECT_EQ(CountDeactivations(Log->LivesIn(Session.ServerWorld.Get())), 1);

	// Reused in the very next frame, before the deactivation can have reached anyone, and sent away
	// from the walls so that it stays in flight. Whole units: the reactivation carries them as sent.
	Session.Frame();
	const FVector ReuseLocation(-200.f, 300.f, 700.f);
	const FVector ReuseVelocity(-1234.5f, 67.25f, 89.f);
	ATJBullet* Reused = Session.Fire(Class, ReuseLocation, ReuseVelocity, Shooter);
	ASSERT_EQ(Reused, Bullet);
	EXPECT_FALSE(IsInPool(Class, Bullet));
	ASSERT_TRUE(Session.Settle());

	EXPECT_TRUE(Bullet->IsActorTickEnabled());
	for (const FClient& Client : Clients(Session))
	{
		SCOPED_TRACE(Client.Name);
		const UWorld& World = Client.Client->GetWorld();
		const ATJBullet* Copy = Session.CopyOn(*Client.Client, Bullet);
		ASSERT_NE(Copy, nullptr);
		EXPECT_EQ(Session.Calls.NumSent("DeactivationBroadcast", Client.Connection), 1);
		EXPECT_EQ(Session.Calls.NumSent("ReactivationBroadcast", Client.Connection), 1);

		// Open, deactivation, reactivation: in the order the server sent them, whatever the link did.
		const std::vector<FBulletLog::FLife> Lives = Log->LivesIn(World);
		ASSERT_EQ(Lives.size(), 3u);
		EXPECT_TRUE(Lives[0].bBeginPlay);
		EXPECT_FALSE(Lives[1].bBeginPlay);
		EXPECT_TRUE(Lives[2].bBeginPlay);
		for (const FBulletLog::FLife& Life : Lives)
		{
			EXPECT_EQ(Life.Bullet, Copy);
		}
		// The copy comes back where and as fast as the server restarted it, with the class default's
		// hidden state, tick, safe delay and safe launch.
		const FBulletLog::FLife& Back = Lives[2];
		EXPECT_EQ(Back.Location, ReuseLocation);
		EXPECT_EQ(Back.Velocity, ReuseVelocity);
		EXPECT_TRUE(Back.bHidden);
		EXPECT_TRUE(Back.bTicking);
		EXPECT_EQ(Back.SafeDelay, 0.25f);
		EXPECT_TRUE(Back.OwnerSafe);
		EXPECT_EQ(Back.Owner, Client.Client->FindActor(Session.Server.GetNetId(Shooter)));
		ASSERT_NE(Back.Owner, nullptr);

		// Still in flight now, and out of the pool as an active bullet is.
		EXPECT_TRUE(Copy->IsActorTickEnabled());
		EXPECT_TRUE(Copy->IsHidden());
		EXPECT_FALSE(IsInPool(Class, Copy));
		EXPECT_LT(SharedLocation(*Copy).X, ReuseLocation.X);
	}
}

TEST(TJBulletNetwork, DeactivateOnAClientCopyDoesNothing)
{
	FBulletNetSession Session(Lagging());
	UClass* Class = MakeFixedOutcomeBulletClass(true, 0.f);
	const std::shared_ptr<FBulletLog> Log = AttachBulletLog(Class);
	Session.Frame();
	ATJBullet* Bullet = Session.Fire(Class, Muzzle, MuzzleVelocity);
	ASSERT_TRUE(Session.Settle());

	for (const FClient& Client : Clients(Session))
	{
		SCOPED_TRACE(Client.Name);
		ATJBullet* Copy = Session.CopyOn(*Client.Client, Bullet);
		ASSERT_NE(Copy, nullptr);
		const uint64 SentBefore = Client.Client->GetStats().GetSent(ENetMessageKind::RpcReliable).Messages;
		Copy->Deactivate();
		Copy->LifeSpanExpired();
		EXPECT_TRUE(Copy->IsActorTickEnabled());
		EXPECT_FALSE(Copy->IsHidden());
		EXPECT_FALSE(IsInPool(Class, Copy));
		EXPECT_EQ(CountDeactivations(Log->LivesIn(Client.Client->GetWorld())), 0);
		EXPECT_EQ(Client.Client->GetStats().GetSent(ENetMessageKind::RpcReliable).Messages, SentBefore);
	}
	ASSERT_TRUE(Session.Settle());
	EXPECT_TRUE(Bullet->IsActorTickEnabled());
	EXPECT_EQ(Session.Calls.NumCalled("DeactivationBroadcast"), 0);
	for (const FClient& Client : Clients(Session))
	{
		EXPECT_TRUE(Session.CopyOn(*Client.Client, Bullet)->IsActorTickEnabled());
	}
}

TEST(TJBulletNetwork, ClientStopLeavesTheCopyFlyingUntilTheServersDeactivationArrives)
{
	FBulletNetSession Session(Lagging());
	CreateRange(Session);
	UClass* Class = MakeFixedOutcomeBulletClass(true, 0.f);
	const std::shared_ptr<FBulletLog> Log = AttachBulletLog(Class);
	Session.Frame();
	ATJBullet* Bullet = Session.Fire(Class, Muzzle, MuzzleVelocity);
	ASSERT_TRUE(RunUntil(Session, [&] { return Session.CopyOn(Session.ClientA, Bullet) && Session.CopyOn(Session.ClientB, Bullet); }));
	// From now on the server's messages take a quarter of a second longer than the copies' opens did,
	// so each copy meets the thick wall well before the server's deactivation reaches it.
	FNetLinkSettings Slow = Lagging();
	Slow.LatencySeconds = 0.3f;
	Session.Server.SetLinkSettings(ConnectionA, Slow);
	Session.Server.SetLinkSettings(ConnectionB, Slow);

	for (const FClient& Client : Clients(Session))
	{
		SCOPED_TRACE(Client.Name);
		const UWorld& World = Client.Client->GetWorld();
		const ATJBullet* Copy = Session.CopyOn(*Client.Client, Bullet);
		ASSERT_TRUE(RunUntil(Session, [&] {
			const std::vector<FBulletLog::FImpact> Impacts = Log->ImpactsIn(World);
			return Impacts.size() == 2u && !Impacts[1].PassedThrough;
		}));
		EXPECT_FALSE(Log->ImpactsIn(World)[1].Ricochet);
		EXPECT_FALSE(Bullet->IsActorTickEnabled());
		EXPECT_EQ(Client.Client->GetStats().GetReceived(ENetMessageKind::RpcReliable).Messages, 0u);

		// Stopped in front of the wall but still active: it drops under gravity, frame after frame.
		const FVector Stopped = Copy->GetActorLocation();
		Session.Frames(3);
		EXPECT_EQ(Client.Client->GetStats().GetReceived(ENetMessageKind::RpcReliable).Messages, 0u);
		EXPECT_TRUE(Copy->IsActorTickEnabled());
		EXPECT_FALSE(Copy->IsHidden());
		EXPECT_LT(Copy->GetActorLocation().Z, Stopped.Z);
		EXPECT_EQ(CountDeactivations(Log->LivesIn(World)), 0);
	}

	ASSERT_TRUE(Session.Settle());
	for (const FClient& Client : Clients(Session))
	{
		SCOPED_TRACE(Client.Name);
		const ATJBullet* Copy = Session.CopyOn(*Client.Client, Bullet);
		EXPECT_EQ(Client.Client->GetStats().GetReceived(ENetMessageKind::RpcReliable).Messages, 1u);
		EXPECT_FALSE(Copy->IsActorTickEnabled());
		EXPECT_TRUE(Copy->IsHidden());
		EXPECT_EQ(CountDeactivations(Log->LivesIn(Client.Client->GetWorld())), 1);
	}
}

TEST(TJBulletNetwork, BulletPooledBeforeItsFirstReplicationReachesClientsOnlyWhenReused)
{
	FBulletNetSession Session(Lagging());
	// A thick wall right at the muzzle: the first step, inside the spawn, stops and pools the bullet.
	Session.CreateWall({0.f, -5000.f, -5000.f}, {500.f, 5000.f, 5000.f});
	UClass* Class = MakeFixedOutcomeBulletClass(true, 0.f);
	const std::shared_ptr<FBulletLog> Log = AttachBulletLog(Class);
	Session.Frame();
	ATJBullet* Bullet = Session.Fire(Class, {-20.f, 0.f, 500.f}, MuzzleVelocity);
	ASSERT_TRUE(IsInPool(Class, Bullet));
	ASSERT_TRUE(Session.Settle());
	for (const FClient& Client : Clients(Session))
	{
		SCOPED_TRACE(Client.Name);
		// No hidden copy that would fly and hit on its own while the server's bullet waits in its pool.
		EXPECT_EQ(Session.CopyOn(*Client.Client, Bullet), nullptr);
		EXPECT_TRUE(Log->LivesIn(Client.Client->GetWorld()).empty());
	}

	// Reused away from the wall, the bullet is shown and its channel opens.
	ASSERT_EQ(Session.Fire(Class, {-20.f, 0.f, 500.f}, -MuzzleVelocity), Bullet);
	ASSERT_TRUE(RunUntil(Session, [&] { return Session.CopyOn(Session.ClientA, Bullet) && Session.CopyOn(Session.ClientB, Bullet); }));
	for (const FClient& Client : Clients(Session))
	{
		SCOPED_TRACE(Client.Name);
		const ATJBullet* Copy = Session.CopyOn(*Client.Client, Bullet);
		EXPECT_FALSE(Copy->IsHidden());
		EXPECT_TRUE(Copy->IsActorTickEnabled());
		EXPECT_LT(Copy->Velocity.X, 0.f);
	}
}

TEST(TJBulletNetwork, AReuseThatStopsAtOnceLeavesTheClientCopiesPooled)
{
	FBulletNetSession Session(Lagging());
	CreateRange(Session);
	UClass* Class = MakeFixedOutcomeBulletClass(true, 0.f);
	const std::shared_ptr<FBulletLog> Log = AttachBulletLog(Class);

	ATJBullet* Bullet = Session.Fire(Class, Muzzle, MuzzleVelocity);
	ASSERT_TRUE(RunUntil(Session, [&] { return !Bullet->IsActorTickEnabled(); }));
	ASSERT_TRUE(Session.Settle());

	// Reused just in front of the thick wall: the first step inside the reuse stops it again, so its
	// deactivation leaves before the reactivation does.
	const FVector ReuseLocation(2400.f, 0.f, 500.f);
	ATJBullet* Reused = Session.Fire(Class, ReuseLocation, MuzzleVelocity);
	ASSERT_EQ(Reused, Bullet);
	EXPECT_FALSE(Bullet->IsActorTickEnabled());
	EXPECT_TRUE(IsInPool(Class, Bullet));
	ASSERT_TRUE(Session.Settle());

	for (const FClient& Client : Clients(Session))
	{
		SCOPED_TRACE(Client.Name);
		const ATJBullet* Copy = Session.CopyOn(*Client.Client, Bullet);
		ASSERT_NE(Copy, nullptr);
		// Like the server's bullet: hidden, not ticking, in its pool, where it stopped.
		EXPECT_FALSE(Copy->IsActorTickEnabled());
		EXPECT_TRUE(Copy->IsHidden());
		EXPECT_TRUE(IsInPool(Class, Copy));
		EXPECT_LT(SharedLocation(*Copy).X, 2500.f);
		const std::vector<FBulletLog::FLife> Lives = Log->LivesIn(Client.Client->GetWorld());
		ASSERT_FALSE(Lives.empty());
		EXPECT_FALSE(Lives.back().bBeginPlay);
	}
	// The copies stay put while the server's bullet waits in its pool.
	Session.Frames(30);
	for (const FClient& Client : Clients(Session))
	{
		SCOPED_TRACE(Client.Name);
		EXPECT_FALSE(Session.CopyOn(*Client.Client, Bullet)->IsActorTickEnabled());
	}
}

TEST(TJBulletNetwork, AForgedReactivationOutsideTheWorldIsDroppedAndNoCopyTurnsNaN)
{
	FBulletNetSession Session(Lagging());
	UClass* Class = MakeFixedOutcomeBulletClass(true, 0.f);
	Session.Frame();
	ATJBullet* Bullet = Session.Fire(Class, Muzzle, MuzzleVelocity);
	ASSERT_TRUE(RunUntil(Session, [&] { return Session.CopyOn(Session.ClientA, Bullet) != nullptr; }));
	const TWeakObjectPtr<ATJBullet> Copy(Session.CopyOn(Session.ClientA, Bullet));
	const FFunction* Reactivation = ATJBullet::StaticClass()->FindFunctionByName(FName("ReactivationBroadcast"));
	ASSERT_NE(Reactivation, nullptr);
	const auto Forge = [&](int32 X, int32 Y, int32 Z, const FVector& Velocity) {
		FNetWriter Writer;
		Writer.WriteByte(0); // an unreliable frame: nothing waits for it
		Writer.WriteByte(uint8(ENetMessageKind::RpcReliable));
		Writer.WriteUInt32(Session.Server.GetNetId(Bullet));
		Writer.WriteUInt16(uint16(Reactivation->RPCId));
		Writer.WriteInt32(X);
		Writer.WriteInt32(Y);
		Writer.WriteInt32(Z);
		Writer.WriteFloat(Velocity.X);
		Writer.WriteFloat(Velocity.Y);
		Writer.WriteFloat(Velocity.Z);
		Writer.WriteUInt32(0);
		Writer.WriteUInt32(0);
		return Writer.Release();
	};
	FNetWire& ToA = Session.ClientA.GetEndpoint()->GetIncoming();
	const uint64 MalformedBefore = Session.ClientA.GetStats().Malformed;
	ToA.Send(Forge(20, -2000000000, 1500000000, FVector(0.f, 0.f, 9.6e21f)));
	ToA.Send(Forge(20, 0, 500, FVector(0.f, std::numeric_limits<float>::quiet_NaN(), 0.f)));
	Session.Frames(30); // past the link's latency
	EXPECT_EQ(Session.ClientA.GetStats().Malformed - MalformedBefore, 2u);

	// A velocity no bullet has but that a float carries: the world never keeps a NaN of it.
	ToA.Send(Forge(20, 0, 500, FVector(0.f, 0.f, 9.6e21f)));
	for (int32 Frame = 0; Frame < 120; ++Frame)
	{
		Session.Frame();
		if (const ATJBullet* Live = Copy.Get())
		{
			ASSERT_FALSE(Live->GetActorLocation().ContainsNaN()) << Frame;
		}
	}
}
