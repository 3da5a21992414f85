/*
 * Checks where a remote call runs and what of it survives the link. A multicast made on the server
 * runs there at once and goes to the clients that have a channel for the actor; made on a client's
 * copy it stays local, while a server function travels only from the client that owns the actor.
 * Apart from the test of early calls, frames run between Spawn and the first call so that the
 * channels are open. Under the lossy link, WaitForCopies and Settle take the place of fixed frame
 * counts.
 */
#include "NetTestSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>

namespace
{
// At 60 frames a second the latency is three frames and the jitter nearly two. The fixed seed
// keeps runs repeatable, which matters because the tests expect at least one loss.
FNetLinkSettings LossySettings()
{
	FNetLinkSettings Settings;
	Settings.LatencySeconds = 0.05f;
	Settings.JitterSeconds = 0.03f;
	Settings.LossProbability = 0.2f;
	Settings.Seed = 12345;
	return Settings;
}

// Frames until both clients hold a copy of Actor; the open itself may be lost and resent.
bool WaitForCopies(FNetTestSession& Session, const AActor* Actor)
{
	// The limit of 600 frames turns an open that never arrives into a false result instead of an
	// endless loop.
	for (int32 Frame = 0; Frame < 600 && (!Session.OnA(Actor) || !Session.OnB(Actor)); ++Frame)
	{
		Session.Frame();
	}
	return Session.OnA(Actor) && Session.OnB(Actor);
}
}

TEST(NetRemoteCall, ReliableMulticastsArriveOnceAndInOrderUnderLossLatencyAndJitter)
{
	FNetTestSession Session(LossySettings());
	ANetTestActor* Actor = Session.Spawn(FVector(0.f, 0.f, 0.f));
	ASSERT_TRUE(WaitForCopies(Session, Actor));

	constexpr int32 Calls = 200;
	for (int32 Sequence = 0; Sequence < Calls; ++Sequence)
	{
		Actor->ReliableMulticast(Sequence);
		// A frame follows calls 0, 3, 6 and so on, so up to three calls leave together and the
		// order within a burst is tested as well. Call 199 is left for Settle to carry.
		if (Sequence % 3 == 0)
		{
			Session.Frame();
		}
	}
	ASSERT_TRUE(Session.Settle());

	std::vector<int32> Expected(Calls);
	std::iota(Expected.begin(), Expected.end(), 0);
	EXPECT_EQ(Actor->ReliableReceived, Expected);
	EXPECT_EQ(Session.OnA(Actor)->ReliableReceived, Expected);
	EXPECT_EQ(Session.OnB(Actor)->ReliableReceived, Expected);
	// The link did lose packets, and the server resent them.
	EXPECT_GT(Session.Server.GetConnection(0).GetEndpoint().GetOutgoing().NumLost(), 0u);
	EXPECT_GT(Session.Server.GetConnectionStats(0).Resent, 0u);
	EXPECT_GT(Session.Server.GetConnectionStats(1).Resent, 0u);
	// Exactly 200: a packet that arrives again after a resend is not counted twice.
	EXPECT_EQ(Session.ClientA.GetStats().GetReceived(ENetMessageKind::RpcReliable).Messages, uint64(Calls));
}

TEST(NetRemoteCall, UnreliableMulticastsMayBeLostButAreNeverDuplicated)
{
	FNetTestSession Session(LossySettings());
	ANetTestActor* Actor = Session.Spawn(FVector(0.f, 0.f, 0.f));
	ASSERT_TRUE(WaitForCopies(Session, Actor));

	constexpr int32 Calls = 300;
	for (int32 Sequence = 0; Sequence < Calls; ++Sequence)
	{
		Actor->UnreliableMulticast(Sequence);
		Session.Frame();
	}
	ASSERT_TRUE(Session.Settle());
	EXPECT_EQ(Actor->UnreliableReceived.size(), size_t(Calls));
	for (const ANetTestActor* Copy : {Session.OnA(Actor), Session.OnB(Actor)})
	{
		// A set drops repeats, so equal sizes mean that no call ran twice; order is not checked.
		// With a loss of 0.2, about 240 of the 300 calls should arrive, and the bounds below
		// accept 151 to 299.
		const std::set<int32> Distinct(Copy->UnreliableReceived.begin(), Copy->UnreliableReceived.end());
		EXPECT_EQ(Distinct.size(), Copy->UnreliableReceived.size());
		EXPECT_LT(Copy->UnreliableReceived.size(), size_t(Calls));
		// About four in five arrive.
		EXPECT_GT(Copy->UnreliableReceived.size(), size_t(Calls / 2));
		EXPECT_GE(*Distinct.begin(), 0);
		EXPECT_LT(*Distinct.rbegin(), Calls);
	}
}

TEST(NetRemoteCall, MulticastCalledOnAClientRunsThereOnly)
{
	FNetTestSession Session;
	ANetTestActor* Actor = Session.Spawn(FVector(0.f, 0.f, 0.f));
	Session.Frames(2);
	ANetTestActor* CopyA = Session.OnA(Actor);
	ASSERT_NE(CopyA, nullptr);

	CopyA->ReliableMulticast(1);
	CopyA->UnreliableMulticast(2);
	Session.Frames(3);
	EXPECT_EQ(CopyA->ReliableReceived, std::vector<int32>{1});
	EXPECT_EQ(CopyA->UnreliableReceived, std::vector<int32>{2});
	EXPECT_TRUE(Actor->ReliableReceived.empty());
	EXPECT_TRUE(Session.OnB(Actor)->ReliableReceived.empty());
	// Zero sent shows that the calls stayed on the client, rather than being turned away by the
	// server.
	EXPECT_EQ(Session.ClientA.GetStats().GetSent(ENetMessageKind::RpcReliable).Messages, 0u);
	EXPECT_EQ(Session.ClientA.GetStats().GetSent(ENetMessageKind::RpcUnreliable).Messages, 0u);
}

TEST(NetRemoteCall, MulticastOnAnActorThatDoesNotReplicateRunsOnlyOnTheServer)
{
	FNetTestSession Session;
	ANetTestActor* Actor = Session.Spawn(FVector(0.f, 0.f, 0.f), false);
	Session.Frames(2);
	Actor->ReliableMulticast(5);
	Session.Frames(2);
	EXPECT_EQ(Actor->ReliableReceived, std::vector<int32>{5});
	EXPECT_EQ(Session.Server.GetConnectionStats(0).GetSent(ENetMessageKind::RpcReliable).Messages, 0u);
}

TEST(NetRemoteCall, MulticastBeforeTheChannelOpensIsDroppedWithALogLine)
{
	FNetTestSession Session;
	FNetLogCapture Log;
	ANetTestActor* Actor = Session.Spawn(FVector(0.f, 0.f, 0.f));
	// Runs on the server at once, but no channel exists before the first frame. For the clients
	// the call is discarded, not queued, so they later see just the 2.
	Actor->ReliableMulticast(1);
	Session.Frames(2);
	Actor->ReliableMulticast(2);
	Session.Frames(2);
	EXPECT_EQ(Log.Count("ReliableMulticast"), 1);
	EXPECT_EQ(Actor->ReliableReceived, (std::vector<int32>{1, 2}));
	EXPECT_EQ(Session.OnA(Actor)->ReliableReceived, std::vector<int32>{2});
}

TEST(NetRemoteCall, ServerFunctionRunsOnTheServerOnlyFromTheOwningClient)
{
	FNetTestSession Session;
	FNetLogCapture Log;
	ANetTestActor* Weapon = Session.Spawn(FVector(0.f, 0.f, 0.f), true, Session.PlayerA);
	Session.Frames(2);
	ANetTestActor* CopyA = Session.OnA(Weapon);
	ANetTestActor* CopyB = Session.OnB(Weapon);
	ASSERT_NE(CopyA, nullptr);
	ASSERT_NE(CopyB, nullptr);

	CopyB->ServerSetValue(3, FVector(1.f, 1.f, 1.f));
	Session.Frames(3);
	EXPECT_TRUE(Weapon->ServerValues.empty());
	EXPECT_TRUE(CopyB->ServerValues.empty());
	EXPECT_EQ(Log.Count("does not own"), 1);
	// The refusal happens on client B, before a message is sent.
	EXPECT_EQ(Session.ClientB.GetStats().GetSent(ENetMessageKind::RpcReliable).Messages, 0u);

	// Locations travel quantised to whole units; the caller converts them to shared coordinates.
	CopyA->ServerSetValue(5, FVector(10.4f, -3.6f, 7.5f));
	Session.Frames(3);
	EXPECT_EQ(Weapon->ServerValues, std::vector<int32>{5});
	ASSERT_EQ(Weapon->ServerLocations.size(), 1u);
	// Rounded to the nearest unit: 10.4 to 10, -3.6 to -4 and 7.5 to 8.
	EXPECT_EQ(Weapon->ServerLocations[0], FVector(10.f, -4.f, 8.f));
	EXPECT_TRUE(CopyA->ServerValues.empty());

	// The validation refuses negative values.
	CopyA->ServerSetValue(-1, FVector::ZeroVector);
	Session.Frames(3);
	EXPECT_EQ(Weapon->ServerValues, std::vector<int32>{5});
	EXPECT_EQ(Log.Count("validation refused"), 1);

	// Called on the server, it runs at once.
	Weapon->ServerSetValue(9, FVector::ZeroVector);
	EXPECT_EQ(Weapon->ServerValues, (std::vector<int32>{5, 9}));
}

TEST(NetRemoteCall, ServerChecksOwnershipAgainOnReceipt)
{
	FNetTestSession Session;
	FNetLogCapture Log;
	ANetTestActor* Weapon = Session.Spawn(FVector(0.f, 0.f, 0.f), true, Session.PlayerA);
	Session.Frames(2);

	// Client B forges the call its own driver would refuse to send.
	const FFunction* Function = ANetTestActor::StaticClass()->FindFunctionByName(FName("ServerSetValue"));
	// Same layout as a real call: frame byte, kind, net id, function id, the value and a location
	// of three integers, 24 bytes in all. Sending it on the wire itself skips the client's
	// ownership check, leaving the server's as the one under test.
	FNetWriter Writer;
	Writer.WriteByte(0); // unreliable frame
	Writer.WriteByte(uint8(ENetMessageKind::RpcReliable));
	Writer.WriteUInt32(Session.Server.GetNetId(Weapon));
	Writer.WriteUInt16(uint16(Function->RPCId));
	Writer.WriteInt32(4);
	Writer.WriteInt32(0);
	Writer.WriteInt32(0);
	Writer.WriteInt32(0);
	std::vector<uint8> Forged = Writer.Release();
	Session.ClientB.GetEndpoint()->GetOutgoing().Send(Forged);
	Session.Frames(2);
	EXPECT_TRUE(Weapon->ServerValues.empty());
	EXPECT_EQ(Log.Count("does not own"), 1);

	// The same bytes from the owning client run.
	Session.ClientA.GetEndpoint()->GetOutgoing().Send(Forged);
	// The net id names the same actor from either client, so the connection is the only
	// difference. That the bytes run now proves they were well formed before.
	Session.Frames(2);
	EXPECT_EQ(Weapon->ServerValues, std::vector<int32>{4});
}

TEST(NetRemoteCall, ParametersTravelQuantisedAndActorsByNetId)
{
	FNetTestSession Session;
	ANetTestActor* Actor = Session.Spawn(FVector(0.f, 0.f, 0.f));
	// Does not replicate, so the clients hold no copy that its reference could resolve to.
	ANetTestActor* Hidden = Session.Spawn(FVector(0.f, 0.f, 0.f), false);
	Session.Frames(2);
	// Of unit length (0.2304 + 0.4096 + 0.36 = 1), as a direction far from that is refused on
	// receipt.
	const FVector Direction = FVector(0.48f, 0.64f, -0.6f);
	Actor->ArgsMulticast(FVector(1.5f, -2.5f, 100000.4f), Direction, Session.PlayerA, NetTestActorClass(), FName("Shot"));
	Actor->ArgsMulticast(FVector::ZeroVector, FVector(0.f, 0.f, 1.f), Hidden, nullptr, NAME_None);
	Session.Frames(2);

	// Quantising loses precision, so the exact comparison below needs values that took the same
	// round trip.
	const FVector ExpectedDirection(NetSerialize::DequantizeNormal(NetSerialize::QuantizeNormal(0.48f)),
		NetSerialize::DequantizeNormal(NetSerialize::QuantizeNormal(0.64f)), NetSerialize::DequantizeNormal(NetSerialize::QuantizeNormal(-0.6f)));
	for (FNetClient* Client : {&Session.ClientA, &Session.ClientB})
	{
		const ANetTestActor* Copy = FNetTestSession::CopyOn(Session.Server, *Client, Actor);
		ASSERT_NE(Copy, nullptr);
		ASSERT_EQ(Copy->ArgsReceived.size(), 2u);
		const ANetTestActor::FArgs& First = Copy->ArgsReceived[0];
		// Both clients expect the same numbers: call parameters stay in shared coordinates, unlike
		// actor locations, which client B shifts by its origin. Halves are not rounded away from
		// zero: 1.5 becomes 2, but -2.5 becomes -2.
		EXPECT_EQ(First.Where, FVector(2.f, -2.f, 100000.f));
		EXPECT_EQ(First.Direction, ExpectedDirection);
		EXPECT_EQ(First.Who, FNetTestSession::CopyOn(Session.Server, *Client, Session.PlayerA));
		EXPECT_EQ(First.Kind, NetTestActorClass());
		EXPECT_EQ(First.Label, FName("Shot"));
		// An actor the client does not hold arrives as null.
		EXPECT_EQ(Copy->ArgsReceived[1].Who, nullptr);
		EXPECT_EQ(Copy->ArgsReceived[1].Kind, nullptr);
		EXPECT_TRUE(Copy->ArgsReceived[1].Label.IsNone());
	}
}
