/*
 * Pushes damaged, random and forged packets straight onto the wires of a running session, then
 * checks that the receiving end counts and logs them while its actors stay usable. The first two
 * tests capture real packets, let them arrive, and feed shortened copies through FeedTruncations,
 * whose return value is the exact number of refusals expected. Sending on a wire only queues
 * bytes; the counters move when a later frame reads them, so baselines are taken before that
 * frame.
 */
#include "NetTestSession.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// The frame byte 1 and four more bytes precede the message in a reliable packet. An unreliable
// frame has just its frame byte 0.
constexpr size_t ReliableHeader = 5;

// The buffer starts as zeros, so byte 0 already marks an unreliable frame. Length 0 gives a lone
// frame byte; Length may not exceed the size of Message, as copy_n does not check.
std::vector<uint8> UnreliableFrame(const std::vector<uint8>& Message, size_t Length)
{
	std::vector<uint8> Packet(Length + 1, 0);
	std::copy_n(Message.begin(), Length, Packet.begin() + 1);
	return Packet;
}

// Feeds every strict prefix of every message in Packets (reliable frames) through Wire as an
// unreliable frame, and every cut of each packet's header as it is. Returns how many were fed.
uint64 FeedTruncations(FNetWire& Wire, const std::vector<std::vector<uint8>>& Packets)
{
	uint64 Fed = 0;
	for (const std::vector<uint8>& Packet : Packets)
	{
		EXPECT_GT(Packet.size(), ReliableHeader);
		EXPECT_EQ(Packet[0], 1);
		const std::vector<uint8> Message(Packet.begin() + std::ptrdiff_t(ReliableHeader), Packet.end());
		// The bound leaves out the full message, which would be valid. The cuts need a new frame
		// because a packet repeating a delivered reliable header counts as a duplicate, not as
		// malformed. With the header cuts below, a 15-byte packet yields 10 + 5 = 15 feeds.
		for (size_t Length = 0; Length < Message.size(); ++Length)
		{
			Wire.Send(UnreliableFrame(Message, Length));
			++Fed;
		}
		for (size_t Length = 0; Length < ReliableHeader; ++Length)
		{
			Wire.Send(std::vector<uint8>(Packet.begin(), Packet.begin() + std::ptrdiff_t(Length)));
			++Fed;
		}
	}
	return Fed;
}

std::vector<uint8> RandomPacket(FRandomStream& Random)
{
	std::vector<uint8> Packet(size_t(Random.GetFraction() * 48.f));
	for (uint8& Byte : Packet)
	{
		Byte = uint8(Random.GetFraction() * 256.f);
	}
	// Most packets carry a valid frame byte, so that the bytes behind it reach the decoders.
	if (!Packet.empty() && Random.GetFraction() < 0.8f)
	{
		// Gives 0, 1 or 2. Behind frame byte 0 the message kind sits in byte 1, so the next step
		// can put a valid kind there if the packet has two bytes.
		Packet[0] = uint8(Random.GetFraction() * 3.f);
		if (Packet.size() > 1 && Packet[0] == 0 && Random.GetFraction() < 0.8f)
		{
			Packet[1] = uint8(Random.GetFraction() * float(ENetMessageKind::Num));
		}
	}
	return Packet;
}
}

TEST(NetMalformedData, TruncatedServerMessagesAreDroppedAndChangeNothing)
{
	FNetTestSession Session;
	FNetLogCapture Log;
	FNetWire& ToB = Session.ClientB.GetEndpoint()->GetIncoming();
	ANetTestActor* Actor = Session.Spawn(FVector(3.f, 4.f, 5.f));
	Actor->Tags = {1, 2};
	ANetTestActor* Doomed = Session.Spawn(FVector(0.f, 0.f, 0.f));
	Session.Frame();
	std::vector<std::vector<uint8>> Captured = ToB.GetInFlight(); // the opens
	// Delivers the opens, so that the next capture does not pick them up a second time.
	Session.Frame();
	Actor->Health = 40.f;
	Actor->ReliableMulticast(1);
	Actor->ArgsMulticast(FVector(1.f, 2.f, 3.f), FVector(0.f, 0.f, 1.f), Session.PlayerA, NetTestActorClass(), FName("Label"));
	Doomed->Destroy();
	// Remote calls and closes go on the wire when made, property updates when the server flushes.
	for (std::vector<uint8>& Packet : ToB.GetInFlight())
	{
		Captured.push_back(std::move(Packet));
	}
	Session.Frame();
	for (std::vector<uint8>& Packet : ToB.GetInFlight())
	{
		Captured.push_back(std::move(Packet));
	}
	Session.Frame();
	ANetTestActor* Copy = Session.OnB(Actor);
	ASSERT_NE(Copy, nullptr);
	// Three opens (the session's PlayerA, Actor and Doomed), two multicasts, one close and one
	// property update.
	ASSERT_EQ(Captured.size(), 7u);
	const int32 ActorsBefore = int32(Session.WorldB->GetActors().size());

	const uint64 MalformedBefore = Session.ClientB.GetStats().Malformed;
	const uint64 Fed = FeedTruncations(ToB, Captured);
	// The whole packets again: duplicates of what was delivered.
	for (const std::vector<uint8>& Packet : Captured)
	{
		ToB.Send(Packet);
	}
	const uint64 DuplicatesBefore = Session.ClientB.GetStats().Duplicates;
	Session.Frame();
	EXPECT_EQ(Session.ClientB.GetStats().Malformed - MalformedBefore, Fed);
	EXPECT_EQ(Session.ClientB.GetStats().Duplicates - DuplicatesBefore, Captured.size());
	EXPECT_GE(Log.Lines.size(), size_t(Fed));

	// Repeated opens must not spawn second copies, and the repeated close has nothing left to
	// remove.
	EXPECT_EQ(int32(Session.WorldB->GetActors().size()), ActorsBefore);
	EXPECT_EQ(Copy->Health, 40.f);
	EXPECT_EQ(Copy->Tags, (TArray<int32>{1, 2}));
	EXPECT_EQ(Copy->ReliableReceived, std::vector<int32>{1});
	EXPECT_EQ(Copy->ArgsReceived.size(), 1u);

	// The connection still works.
	Actor->Health = 41.f;
	Session.Frames(2);
	EXPECT_EQ(Copy->Health, 41.f);
}

TEST(NetMalformedData, TruncatedClientCallsAreDroppedByTheServer)
{
	FNetTestSession Session;
	FNetLogCapture Log;
	// Owned by PlayerA, so the server accepts this call from client A and the cuts fail for their
	// length alone.
	ANetTestActor* Weapon = Session.Spawn(FVector(0.f, 0.f, 0.f), true, Session.PlayerA);
	Session.Frames(2);
	FNetWire& FromA = Session.ClientA.GetEndpoint()->GetOutgoing();
	Session.OnA(Weapon)->ServerSetValue(6, FVector(1.f, 2.f, 3.f));
	std::vector<std::vector<uint8>> Captured = FromA.GetInFlight();
	// Only the call; the acks travelling with it are not messages.
	std::erase_if(Captured, [](const std::vector<uint8>& Packet) { return Packet.empty() || Packet[0] != 1; });
	ASSERT_EQ(Captured.size(), 1u);
	Session.Frames(2);
	ASSERT_EQ(Weapon->ServerValues, std::vector<int32>{6});

	const uint64 MalformedBefore = Session.Server.GetConnectionStats(0).Malformed;
	const uint64 Fed = FeedTruncations(FromA, Captured);
	Session.Frames(2);
	EXPECT_EQ(Session.Server.GetConnectionStats(0).Malformed - MalformedBefore, Fed);
	EXPECT_EQ(Weapon->ServerValues, std::vector<int32>{6});
}

TEST(NetMalformedData, RandomBytesNeverCrashEitherEnd)
{
	FNetTestSession Session;
	FNetLogCapture Log;
	ANetTestActor* Actor = Session.Spawn(FVector(0.f, 0.f, 0.f), true, Session.PlayerA);
	Session.Frames(2);
	ASSERT_NE(Session.OnA(Actor), nullptr);

	FRandomStream Random(2024);
	FNetWire& ToA = Session.ClientA.GetEndpoint()->GetIncoming();
	FNetWire& FromA = Session.ClientA.GetEndpoint()->GetOutgoing();
	for (int32 Round = 0; Round < 20; ++Round)
	{
		for (int32 Index = 0; Index < 200; ++Index)
		{
			ToA.Send(RandomPacket(Random));
			FromA.Send(RandomPacket(Random));
		}
		Actor->Health = float(Round);
		Actor->ReliableMulticast(Round);
		Session.Frame();
	}
	Session.Frames(10);
	// Each end was sent 20 * 200 = 4000 random packets. On average 4000 / 48, about 83, are empty,
	// so passing 100 takes refusals of packets with content too.
	EXPECT_GT(Session.ClientA.GetStats().Malformed, 100u);
	EXPECT_GT(Session.Server.GetConnectionStats(0).Malformed, 100u);
	EXPECT_FALSE(Log.Lines.empty());
}

TEST(NetMalformedData, ForgedValuesOutsideTheirTypeAreDroppedAndLeaveTheCopyFinite)
{
	FNetTestSession Session;
	FNetLogCapture Log;
	ANetTestActor* Actor = Session.Spawn(FVector(0.f, 0.f, 0.f));
	Session.Frames(2);
	ANetTestActor* Copy = Session.OnB(Actor);
	ASSERT_NE(Copy, nullptr);
	const FFunction* Args = ANetTestActor::StaticClass()->FindFunctionByName(FName("ArgsMulticast"));
	// A multicast as the server writes it, then with each parameter forged (location, direction).
	const auto Forge = [&](int32 X, int32 Y, int32 Z, int16 NX, int16 NY, int16 NZ) {
		// Order and widths have to match what the receiver decodes for ArgsMulticast: location as
		// three 32-bit integers, direction as three 16-bit ones, the actor's net id, then class
		// and name as strings.
		FNetWriter Writer;
		Writer.WriteByte(0); // an unreliable frame: nothing waits for it
		Writer.WriteByte(uint8(ENetMessageKind::RpcReliable));
		Writer.WriteUInt32(Session.Server.GetNetId(Actor));
		Writer.WriteUInt16(uint16(Args->RPCId));
		Writer.WriteInt32(X);
		Writer.WriteInt32(Y);
		Writer.WriteInt32(Z);
		Writer.WriteUInt16(uint16(NX));
		Writer.WriteUInt16(uint16(NY));
		Writer.WriteUInt16(uint16(NZ));
		Writer.WriteUInt32(0);
		Writer.WriteString("");
		Writer.WriteString("");
		return Writer.Release();
	};
	FNetWire& ToB = Session.ClientB.GetEndpoint()->GetIncoming();
	// Each of these has the full layout but holds a refused value: a location far out of range, a
	// direction of length zero, and one with three full components, about 1.73 times unit length.
	ToB.Send(Forge(20, -2000000000, 1500000000, 0, 0, 32767));
	ToB.Send(Forge(20, 0, 0, 0, 0, 0));
	ToB.Send(Forge(20, 0, 0, 32767, 32767, 32767));
	const uint64 MalformedBefore = Session.ClientB.GetStats().Malformed;
	Session.Frame();
	EXPECT_EQ(Session.ClientB.GetStats().Malformed - MalformedBefore, 3u);
	EXPECT_TRUE(Copy->ArgsReceived.empty());
	EXPECT_EQ(Log.Count("Dropped a remote call whose parameters"), 3);

	// The same message with values of its types arrives.
	ToB.Send(Forge(20, -2000, 1500, 0, 0, 32767));
	// Shows that the layout written by Forge is right, so the three refusals above came from the
	// values.
	Session.Frame();
	ASSERT_EQ(Copy->ArgsReceived.size(), 1u);
	EXPECT_EQ(Copy->ArgsReceived[0].Where, FVector(20.f, -2000.f, 1500.f));
}
