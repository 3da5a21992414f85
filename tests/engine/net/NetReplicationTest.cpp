/*
 * Checks what the server's actors become on the clients: copies opened with their initial state,
 * updated when properties change, and removed when the original is destroyed. An open sent in one
 * frame is delivered in the next, so the tests run at least two frames before asking for a copy.
 * Actors are paired across worlds by net id, with 0 for an actor that has none. The session brings
 * its own PlayerA, which is of the test class and therefore appears in the actor and message
 * counts.
 */
#include "NetTestSession.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// PlayerA is included, so a world without further test actors gives 1.
int32 CountTestActors(UWorld& World)
{
	return int32(World.GetActorsOfClass<ANetTestActor>().size());
}
}

TEST(NetReplication, ReplicatingActorReachesBothClientsWithInitialStateInSharedCoordinates)
{
	FNetTestSession Session;
	const FVector Location(500.f, 200.f, 50.f);
	ANetTestActor* Actor = Session.Spawn(Location, true, nullptr, 7);
	// Set before the first frame, so these values belong to the initial state that the open
	// carries, and begin-play on the copy already sees them.
	Actor->Health = 55.f;
	Actor->Tags = {3, 1, 4};
	Actor->Target = Session.PlayerA;
	ANetTestActor* Local = Session.Spawn(FVector(1.f, 2.f, 3.f), false);
	Session.Frames(2);

	struct FClientCase
	{
		const char* Name;
		ANetTestActor* Copy;
		FNetClient* Client;
		FVector ExpectedLocation;
	};
	// Client B's world has its origin at OriginB, so the same shared point has other coordinates
	// there: local = shared - OriginB.
	const FClientCase Cases[] = {
		{"ClientA", Session.OnA(Actor), &Session.ClientA, Location},
		{"ClientB", Session.OnB(Actor), &Session.ClientB, Location - FNetTestSession::OriginB.ToVector()},
	};
	for (const FClientCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		ASSERT_NE(Case.Copy, nullptr);
		EXPECT_NE(Case.Copy, Actor);
		EXPECT_EQ(Case.Copy->GetClass(), NetTestActorClass());
		EXPECT_EQ(Case.Copy->GetWorld(), &Case.Client->GetWorld());
		EXPECT_EQ(Case.Copy->GetActorLocation(), Case.ExpectedLocation);
		EXPECT_EQ(UGameplayStatics::RebaseLocalOriginOntoZero(Case.Copy, Case.Copy->GetActorLocation()), Location);
		EXPECT_EQ(Case.Copy->GetActorQuat().X, Actor->GetActorQuat().X);
		EXPECT_EQ(Case.Copy->GetActorQuat().W, Actor->GetActorQuat().W);
		EXPECT_EQ(Case.Copy->GetLocalRole(), ROLE_SimulatedProxy);
		EXPECT_EQ(Case.Copy->GetRemoteRole(), ROLE_Authority);
		EXPECT_EQ(Case.Copy->InitialValue, 7);
		EXPECT_EQ(Case.Copy->Health, 55.f);
		EXPECT_EQ(Case.Copy->Tags, (TArray<int32>{3, 1, 4}));
		EXPECT_EQ(Case.Copy->Target.Get(), Case.Client->FindActor(Session.Server.GetNetId(Session.PlayerA)));
		// Begin-play ran once the initial state was written.
		EXPECT_TRUE(Case.Copy->HasActorBegunPlay());
		EXPECT_EQ(Case.Copy->InitialValueAtBeginPlay, 7);
		EXPECT_EQ(Case.Copy->HealthAtBeginPlay, 55.f);
		// PlayerA, the test actor, and nothing of the actor that does not replicate.
		EXPECT_EQ(CountTestActors(Case.Client->GetWorld()), 2);
	}
	EXPECT_EQ(Session.Server.GetNetId(Local), 0u);
	EXPECT_EQ(Actor->GetLocalRole(), ROLE_Authority);
	EXPECT_EQ(Actor->GetRemoteRole(), ROLE_SimulatedProxy);
}

TEST(NetReplication, OwnedActorsAreAutonomousOnTheOwningClientOnly)
{
	FNetTestSession Session;
	ANetTestActor* Weapon = Session.Spawn(FVector(10.f, 0.f, 0.f), true, Session.PlayerA);
	// Owned through Weapon, so ownership has to be followed two steps up to reach PlayerA.
	ANetTestActor* Attachment = Session.Spawn(FVector(20.f, 0.f, 0.f), true, Weapon);
	Session.Frames(2);

	EXPECT_EQ(Session.ClientA.GetConnectionOwner(), Session.OnA(Session.PlayerA));
	EXPECT_EQ(Session.ClientB.GetConnectionOwner(), nullptr);
	for (const AActor* Actor : {static_cast<AActor*>(Session.PlayerA), static_cast<AActor*>(Weapon), static_cast<AActor*>(Attachment)})
	{
		SCOPED_TRACE(Actor->GetName());
		ASSERT_NE(Session.OnA(Actor), nullptr);
		ASSERT_NE(Session.OnB(Actor), nullptr);
		EXPECT_EQ(Session.OnA(Actor)->GetLocalRole(), ROLE_AutonomousProxy);
		EXPECT_EQ(Session.OnB(Actor)->GetLocalRole(), ROLE_SimulatedProxy);
	}
	EXPECT_EQ(Session.OnA(Weapon)->GetOwner(), Session.OnA(Session.PlayerA));
	EXPECT_EQ(Session.OnB(Attachment)->GetOwner(), Session.OnB(Weapon));
}

TEST(NetReplication, InitialOnlyPropertyIsSentOnceAndOthersFollowChanges)
{
	FNetTestSession Session;
	ANetTestActor* Actor = Session.Spawn(FVector(0.f, 0.f, 0.f), true, nullptr, 7);
	Session.Frames(2);
	ASSERT_NE(Session.OnA(Actor), nullptr);
	const uint64 UpdatesBefore = Session.Server.GetConnectionStats(0).GetSent(ENetMessageKind::PropertyUpdate).Messages;

	// Nothing changed: nothing is sent.
	Session.Frames(5);
	EXPECT_EQ(Session.Server.GetConnectionStats(0).GetSent(ENetMessageKind::PropertyUpdate).Messages, UpdatesBefore);

	// Only the initial-only property changed: still nothing is sent.
	Actor->InitialValue = 99;
	Session.Frames(3);
	EXPECT_EQ(Session.Server.GetConnectionStats(0).GetSent(ENetMessageKind::PropertyUpdate).Messages, UpdatesBefore);

	// Both properties change within one frame and share one update message. The earlier change of
	// InitialValue must not ride along with them, so the copies keep 7.
	Actor->Health = 12.5f;
	Actor->Tags = {8};
	Session.Frames(3);
	EXPECT_EQ(Session.Server.GetConnectionStats(0).GetSent(ENetMessageKind::PropertyUpdate).Messages, UpdatesBefore + 1);
	for (ANetTestActor* Copy : {Session.OnA(Actor), Session.OnB(Actor)})
	{
		EXPECT_EQ(Copy->InitialValue, 7);
		EXPECT_EQ(Copy->Health, 12.5f);
		EXPECT_EQ(Copy->Tags, (TArray<int32>{8}));
	}
	// One in total, so the initial state came with the open and not as an update.
	EXPECT_EQ(Session.ClientA.GetStats().GetReceived(ENetMessageKind::PropertyUpdate).Messages, 1u);
}

TEST(NetReplication, ReferenceToAnActorWithoutChannelResolvesOnceItOpens)
{
	FNetTestSession Session;
	ANetTestActor* Actor = Session.Spawn(FVector(0.f, 0.f, 0.f));
	Session.Frames(2);
	// Spawned after Actor: its channel opens after Actor's reference to it was written.
	ANetTestActor* Later = Session.Spawn(FVector(5.f, 0.f, 0.f));
	// Target is not assigned again after this, so replication has to complete the reference by
	// itself once Later exists on the client.
	Actor->Target = Later;
	Session.Frames(3);
	ASSERT_NE(Session.OnA(Later), nullptr);
	EXPECT_EQ(Session.OnA(Actor)->Target.Get(), Session.OnA(Later));
	EXPECT_EQ(Session.OnB(Actor)->Target.Get(), Session.OnB(Later));
}

TEST(NetReplication, DestructionOnTheServerReachesClients)
{
	FNetTestSession Session;
	ANetTestActor* Actor = Session.Spawn(FVector(0.f, 0.f, 0.f));
	Session.Frames(2);
	ASSERT_NE(Session.OnA(Actor), nullptr);
	// Read while the actor is alive, for the lookup after the close.
	const uint32 NetId = Session.Server.GetNetId(Actor);
	// Weak pointers can still be asked about a destroyed actor, where raw ones would dangle.
	TWeakObjectPtr<ANetTestActor> CopyA = Session.OnA(Actor);
	TWeakObjectPtr<ANetTestActor> CopyB = Session.OnB(Actor);

	Actor->Destroy();
	Session.Frames(2);
	EXPECT_FALSE(CopyA.IsValid());
	EXPECT_FALSE(CopyB.IsValid());
	EXPECT_EQ(Session.ClientA.FindActor(NetId), nullptr);
	EXPECT_EQ(CountTestActors(Session.WorldA.Get()), 1);
	EXPECT_EQ(Session.Server.GetConnectionStats(1).GetSent(ENetMessageKind::Close).Messages, 1u);
	EXPECT_EQ(Session.ClientB.GetStats().GetReceived(ENetMessageKind::Close).Messages, 1u);
}

TEST(NetReplication, ActorThatExistsOnlyOnAClientKeepsAuthority)
{
	FNetTestSession Session;
	AActor* Local = Session.WorldA.CreateActor(FVector(1.f, 1.f, 1.f), NetTestActorClass());
	// On a client the flag changes nothing: the actor gets no net id, keeps its authority and does
	// not reach the server.
	Local->bReplicates = true;
	Session.Frames(3);
	EXPECT_EQ(Local->GetLocalRole(), ROLE_Authority);
	EXPECT_EQ(Session.ClientA.GetNetId(Local), 0u);
	EXPECT_EQ(CountTestActors(Session.ServerWorld.Get()), 1);
}

TEST(NetReplication, StatisticsCountMessagesAndBytesPerKind)
{
	FNetTestSession Session;
	Session.Spawn(FVector(0.f, 0.f, 0.f));
	Session.Frames(3);
	const FNetStats& Server = Session.Server.GetConnectionStats(0);
	const FNetStats& Client = Session.ClientA.GetStats();
	// PlayerA and the test actor.
	EXPECT_EQ(Server.GetSent(ENetMessageKind::Open).Messages, 2u);
	EXPECT_EQ(Client.GetReceived(ENetMessageKind::Open).Messages, 2u);
	// Both ends count the same bytes for a message, and nothing is lost or resent on the default
	// link, so the totals match.
	EXPECT_EQ(Server.GetSent(ENetMessageKind::Open).Bytes, Client.GetReceived(ENetMessageKind::Open).Bytes);
	EXPECT_GT(Server.GetSent(ENetMessageKind::Open).Bytes, 2u * 50u);
	EXPECT_GE(Client.GetSent(ENetMessageKind::Ack).Messages, 1u);
	EXPECT_EQ(Client.GetSent(ENetMessageKind::Ack).Messages, Server.GetReceived(ENetMessageKind::Ack).Messages);
	EXPECT_EQ(Server.Resent, 0u);
}

TEST(NetReplication, APropertyListGoesWithItsContentClass)
{
	// A map's content classes are freed with the map; a class allocated later at the same address
	// must get its own list, not the freed class's (whose properties lie beyond the new objects).
	const size_t ActorProperties = GetNetReplicatedProperties(AActor::StaticClass()).size();
	const size_t TestProperties = GetNetReplicatedProperties(ANetTestActor::StaticClass()).size();
	// The two classes must differ in their number of properties, or a stale list would look right
	// below.
	ASSERT_NE(ActorProperties, TestProperties);
	bool bReused = false;
	// Whether an address is reused is up to the allocator, so it gets up to 32 tries. The check of
	// Second's list runs in each of them, reused address or not.
	for (int32 Attempt = 0; Attempt < 32 && !bReused; ++Attempt)
	{
		UClass* First = ContentClass::Create(fmt::format("CacheFirst{}", Attempt), ANetTestActor::StaticClass(), "/Game/Net");
		ASSERT_NE(First, nullptr);
		ASSERT_EQ(GetNetReplicatedProperties(First).size(), TestProperties);
		// Kept as a plain address for comparison; the class is gone after the removal and must not
		// be read.
		const void* FreedAddress = First;
		// The removal has to take the cached list along, or Second would find it when it lands on
		// the same address.
		FReflectionRegistry::Get().RemoveContentClass(First);
		UClass* Second = ContentClass::Create(fmt::format("CacheSecond{}", Attempt), AActor::StaticClass(), "/Game/Net");
		ASSERT_NE(Second, nullptr);
		bReused = Second == FreedAddress;
		EXPECT_EQ(GetNetReplicatedProperties(Second).size(), ActorProperties);
		FReflectionRegistry::Get().RemoveContentClass(Second);
	}
	if (!bReused)
	{
		GTEST_SKIP() << "the allocator never gave a freed class's address to a new class (sanitizers keep freed memory aside)";
	}
}

TEST(NetReplication, TheServerSendsNoValueThatIsNotFinite)
{
	constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
	FNetTestSession Session;
	ANetTestActor* Actor = Session.Spawn(FVector(0.f, 0.f, 0.f));
	Session.Frames(2);
	ANetTestActor* Copy = Session.OnA(Actor);
	ASSERT_NE(Copy, nullptr);
	FNetLogCapture Log;

	// NaN compares unequal even to itself, so a plain comparison with the last value would report
	// a change every frame. The ten frames below would reveal that in the log counts.
	Actor->Health = NaN;
	Actor->ArgsMulticast(FVector(NaN, 0.f, 0.f), FVector(0.f, 0.f, 1.f), nullptr, nullptr, NAME_None);
	ANetTestActor* Lost = Session.Spawn(FVector(NaN, 0.f, 0.f));
	Session.Frames(10);
	// The copy keeps the value it opened with.
	EXPECT_EQ(Copy->Health, 100.f);
	EXPECT_TRUE(Copy->ArgsReceived.empty());
	EXPECT_EQ(Actor->ArgsReceived.size(), 1u); // the server's own run still happens
	EXPECT_EQ(Session.OnA(Lost), nullptr);
	EXPECT_EQ(Session.OnB(Lost), nullptr);
	// Once per value, connection and actor, not once a frame.
	EXPECT_EQ(Log.Count("Health of"), 2);
	// One line for the call, not one per client, while Health is logged for each connection.
	EXPECT_EQ(Log.Count("Multicast ArgsMulticast"), 1);
	EXPECT_EQ(Log.Count("its transform is not finite"), 1);
	// Zero means that the values were stopped on the server, not sent and then refused by the
	// clients.
	EXPECT_EQ(Session.ClientA.GetStats().Malformed + Session.ClientB.GetStats().Malformed, 0u);

	// Finite again, it travels.
	Actor->Health = 5.f;
	// The open of Lost was held back, not given up: it goes out once the transform is finite.
	Lost->SetActorLocation(FVector(1.f, 2.f, 3.f));
	Session.Frames(2);
	EXPECT_EQ(Copy->Health, 5.f);
	ASSERT_NE(Session.OnB(Lost), nullptr);
}
