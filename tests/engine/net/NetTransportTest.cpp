/*
 * Tests a simulated network link and the message endpoint that runs over it. An FNetWire carries
 * packets one way and delays or drops them by its settings and seed, while time comes from an
 * FNetClock the tests advance by hand, so runs repeat exactly. Two endpoints share two wires
 * crosswise: what one sends on, the other receives from, and acks return on the second wire.
 * Reliable traffic needs a repeated cycle of advancing the clock, receiving and flushing, because
 * acks and resends depend on it.
 */
#include "NetTransport.h"
#include "NetSerialization.h"
#include "NetTestSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace
{
// A message is one kind byte and a 32-bit number, five bytes in all; the byte count checked for
// unreliable messages rests on this size.
std::vector<uint8> Numbered(uint32 Number, ENetMessageKind Kind = ENetMessageKind::RpcReliable)
{
	FNetWriter Writer;
	Writer.WriteByte(uint8(Kind));
	Writer.WriteUInt32(Number);
	return Writer.Release();
}

uint32 NumberOf(const std::vector<uint8>& Message)
{
	FNetReader Reader(Message);
	uint8 Kind = 0;
	uint32 Number = 0;
	// The second read is skipped when the first fails, so a message without even a kind byte
	// reports a failure and yields 0.
	EXPECT_TRUE(Reader.ReadByte(Kind) && Reader.ReadUInt32(Number));
	return Number;
}
}

TEST(NetWire, PacketsArriveAfterTheLatencyWithinTheJitter)
{
	FNetClock Clock;
	FNetLinkSettings Settings;
	Settings.LatencySeconds = 0.1f;
	Settings.JitterSeconds = 0.02f;
	FNetWire Wire(Clock, Settings);
	constexpr int32 Packets = 200;
	for (int32 Index = 0; Index < Packets; ++Index)
	{
		// All packets leave at time 0, so an arrival time is the delay itself.
		Wire.Send({uint8(Index)});
	}
	std::vector<double> Arrivals;
	std::vector<std::vector<uint8>> Received;
	// Polling covers 0 to 0.2 s in steps of 1 ms, well past the latest arrival at 0.12 s.
	for (int32 Step = 0; Step <= 200; ++Step)
	{
		Received.clear();
		Wire.Receive(Received);
		Arrivals.insert(Arrivals.end(), Received.size(), Clock.Now());
		Clock.Advance(0.001);
	}
	ASSERT_EQ(Arrivals.size(), size_t(Packets));
	const auto [Min, Max] = std::minmax_element(Arrivals.begin(), Arrivals.end());
	// The window is 0.1 ± 0.02 s. The upper bound allows one extra millisecond because a packet is
	// noticed only at the first poll after it is due.
	EXPECT_GE(*Min, 0.08 - 1e-9);
	EXPECT_LE(*Max, 0.12 + 1e-3);
	// The jitter spreads them over most of the window.
	EXPECT_LT(*Min, 0.085);
	EXPECT_GT(*Max, 0.115);
}

TEST(NetWire, NothingArrivesBeforeItsTime)
{
	FNetClock Clock;
	FNetLinkSettings Settings;
	Settings.LatencySeconds = 0.1f;
	FNetWire Wire(Clock, Settings);
	Wire.Send({1});
	std::vector<std::vector<uint8>> Received;
	Clock.Advance(0.09);
	Wire.Receive(Received);
	EXPECT_TRUE(Received.empty());
	EXPECT_EQ(Wire.GetInFlight().size(), 1u);
	// The clock now stands at 0.11 s, past the 0.1 s latency; at 0.09 s the packet had to stay in
	// flight.
	Clock.Advance(0.02);
	Wire.Receive(Received);
	EXPECT_EQ(Received, (std::vector<std::vector<uint8>>{{1}}));
}

TEST(NetWire, LossFollowsTheProbabilityWithoutDuplicatesAndRepeatsWithTheSeed)
{
	const float Probabilities[] = {0.f, 0.2f, 0.5f};
	for (float Probability : Probabilities)
	{
		SCOPED_TRACE(Probability);
		FNetClock Clock;
		FNetLinkSettings Settings;
		Settings.LossProbability = Probability;
		Settings.Seed = 77;
		// Both wires share settings and seed and are sent the same packets in the same order, so
		// they must drop the same ones.
		FNetWire Wire(Clock, Settings);
		FNetWire Twin(Clock, Settings);
		constexpr int32 Packets = 10000;
		for (int32 Index = 0; Index < Packets; ++Index)
		{
			FNetWriter Writer;
			Writer.WriteUInt32(uint32(Index));
			// GetBuffer has to come before Release, because Release gives the writer's bytes away.
			Wire.Send(Writer.GetBuffer());
			Twin.Send(Writer.Release());
		}
		std::vector<std::vector<uint8>> Received;
		std::vector<std::vector<uint8>> TwinReceived;
		Wire.Receive(Received);
		Twin.Receive(TwinReceived);
		EXPECT_EQ(Received, TwinReceived);
		EXPECT_EQ(Received.size() + Wire.NumLost(), size_t(Packets));
		// Each packet carries its own index: no index twice, no packet twice. (A set of the byte
		// vectors themselves would say the same, but its comparison trips GCC 12's
		// -Wstringop-overread false positive at -O3, inside the library's own code.)
		std::set<uint32> Distinct;
		for (const std::vector<uint8>& Packet : Received)
		{
			FNetReader Reader(Packet);
			uint32 Index = 0;
			ASSERT_TRUE(Reader.ReadUInt32(Index));
			Distinct.insert(Index);
		}
		EXPECT_EQ(Distinct.size(), Received.size());
		// With 10000 packets at probability 0.5 the standard deviation of the lost share is 0.005,
		// so the tolerance of 0.02 is four deviations.
		EXPECT_NEAR(double(Wire.NumLost()) / Packets, Probability, 0.02);
	}
}

TEST(NetEndpoint, ReliableMessagesArriveOnceAndInOrderWhateverTheLink)
{
	struct FLinkCase
	{
		const char* Name;
		float Latency;
		float Jitter;
		float Loss;
	};
	const FLinkCase Cases[] = {
		{"Perfect", 0.f, 0.f, 0.f},
		{"Lossy", 0.02f, 0.f, 0.2f},
		{"ReorderingAndLossy", 0.05f, 0.05f, 0.3f},
		{"MostlyLost", 0.01f, 0.005f, 0.7f},
	};
	for (const FLinkCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FNetClock Clock;
		FNetLinkSettings Settings;
		Settings.LatencySeconds = Case.Latency;
		Settings.JitterSeconds = Case.Jitter;
		Settings.LossProbability = Case.Loss;
		FNetWire Forward(Clock, Settings);
		// The return wire gets its own seed, so that lost messages and lost acks do not follow the
		// same pattern.
		Settings.Seed = 2;
		FNetWire Back(Clock, Settings);
		FNetEndpoint Sender(Forward, Back);
		FNetEndpoint Receiver(Back, Forward);

		constexpr uint32 Messages = 300;
		std::vector<uint32> Delivered;
		std::vector<std::vector<uint8>> Inbox;
		// The loop goes on after the last delivery until the sender has seen all acks. The limit
		// of 20000 frames is about 333 simulated seconds, which stops a stalled link from hanging
		// the test.
		for (int32 Frame = 0; Frame < 20000 && (Delivered.size() < Messages || Sender.NumUnacked() > 0); ++Frame)
		{
			if (Frame < int32(Messages))
			{
				Sender.Send(Numbered(uint32(Frame)), true);
			}
			Clock.Advance(1.0 / 60.0);
			Inbox.clear();
			Sender.Receive(Inbox);
			// The receiver sends no messages of its own, just acks, and those must not surface in
			// the sender's inbox.
			EXPECT_TRUE(Inbox.empty());
			Receiver.Receive(Inbox);
			for (const std::vector<uint8>& Message : Inbox)
			{
				Delivered.push_back(NumberOf(Message));
			}
			Receiver.Flush();
			Sender.Flush();
		}
		ASSERT_EQ(Delivered.size(), size_t(Messages));
		for (uint32 Index = 0; Index < Messages; ++Index)
		{
			ASSERT_EQ(Delivered[Index], Index);
		}
		EXPECT_EQ(Sender.NumUnacked(), 0);
		// Resent copies that arrive again must not be counted, so the count equals the number of
		// messages even on lossy links.
		EXPECT_EQ(Receiver.GetStats().GetReceived(ENetMessageKind::RpcReliable).Messages, uint64(Messages));
		if (Case.Loss > 0.f)
		{
			EXPECT_GT(Sender.GetStats().Resent, 0u);
		}
	}
}

TEST(NetEndpoint, UnreliableMessagesAreDeliveredAsTheyArrive)
{
	FNetClock Clock;
	FNetLinkSettings Settings;
	Settings.LossProbability = 0.3f;
	FNetWire Forward(Clock, Settings);
	FNetWire Back(Clock, Settings);
	FNetEndpoint Sender(Forward, Back);
	FNetEndpoint Receiver(Back, Forward);
	for (uint32 Index = 0; Index < 1000; ++Index)
	{
		Sender.Send(Numbered(Index, ENetMessageKind::RpcUnreliable), false);
	}
	Sender.Flush();
	std::vector<std::vector<uint8>> Inbox;
	Receiver.Receive(Inbox);
	// The sum holds because each unreliable message travels in its own packet, so one lost packet
	// means one lost message.
	EXPECT_EQ(Inbox.size() + Forward.NumLost(), 1000u);
	// Unreliable messages are not kept for resending, so nothing waits for an ack although about
	// 30 percent were lost.
	EXPECT_EQ(Sender.NumUnacked(), 0);
	std::set<uint32> Numbers;
	for (const std::vector<uint8>& Message : Inbox)
	{
		EXPECT_TRUE(Numbers.insert(NumberOf(Message)).second);
	}
	// Lost packets count as sent: they left this end. Each is a frame byte and five message bytes.
	EXPECT_EQ(Sender.GetStats().GetSent(ENetMessageKind::RpcUnreliable).Messages, 1000u);
	EXPECT_EQ(Sender.GetStats().GetSent(ENetMessageKind::RpcUnreliable).Bytes, 1000u * 6u);
	EXPECT_EQ(Receiver.GetStats().GetReceived(ENetMessageKind::RpcUnreliable).Messages, Inbox.size());
}

namespace
{
// Builds the ack by hand so that it can claim things an endpoint would not send: the byte 2, the
// next sequence expected, a 16-bit count and then the listed sequences of 32 bits each.
std::vector<uint8> AckPacket(uint32 NextExpected, std::initializer_list<uint32> Sequences)
{
	FNetWriter Writer;
	Writer.WriteByte(2);
	Writer.WriteUInt32(NextExpected);
	Writer.WriteUInt16(uint16(Sequences.size()));
	for (const uint32 Sequence : Sequences)
	{
		Writer.WriteUInt32(Sequence);
	}
	return Writer.Release();
}
}

TEST(NetEndpoint, AnAckForASequenceNeverSentIsDroppedAndLosesNothing)
{
	struct FCase
	{
		const char* Name;
		std::vector<uint8> Ack;
	};
	// Sequences start at 1, so the three messages sent below are 1 to 3 and the next to send is 4.
	// An ack may expect at most 4, which makes 5 the smallest value that is too large. The last
	// case lists 2, which was sent, beside 9, which was not: the whole ack is dropped and 2 stays
	// unacknowledged.
	const FCase Cases[] = {
		{"ExpectsTheLastSequenceNumber", AckPacket(0xFFFFFFFFu, {})},
		{"ExpectsOneBeyondTheNextToSend", AckPacket(5, {})},
		{"ExpectsZero", AckPacket(0, {})},
		{"ListsOneNeverSent", AckPacket(1, {2, 9})},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FNetClock Clock;
		FNetLinkSettings Settings;
		// Nothing gets through at first, so a message freed by the false ack could not have been
		// delivered already, and its loss would show at the end.
		Settings.LossProbability = 1.f;
		FNetWire Forward(Clock, Settings);
		FNetWire Back(Clock, FNetLinkSettings{});
		FNetEndpoint Sender(Forward, Back);
		FNetEndpoint Receiver(Back, Forward);
		for (uint32 Index = 0; Index < 3; ++Index)
		{
			Sender.Send(Numbered(Index), true);
		}
		std::vector<std::vector<uint8>> Inbox;
		{
			// The inner block limits the log capture to this one call, so the count covers just
			// the dropped ack.
			FNetLogCapture Log;
			Sender.ReceivePacket(Case.Ack, Inbox);
			EXPECT_EQ(Log.Count("Dropped an ack"), 1);
		}
		EXPECT_EQ(Sender.NumUnacked(), 3);
		EXPECT_EQ(Sender.GetStats().Malformed, 1u);
		EXPECT_EQ(Sender.GetStats().GetReceived(ENetMessageKind::Ack).Messages, 0u);

		// Once the link works again, the resends bring every message.
		Forward.SetSettings(FNetLinkSettings{});
		// Inbox is not cleared between frames and collects the messages up to three. The resends
		// have 60 frames, one simulated second, to arrive and be acknowledged.
		for (int32 Frame = 0; Frame < 60 && (Inbox.size() < 3 || Sender.NumUnacked() > 0); ++Frame)
		{
			Clock.Advance(1.0 / 60.0);
			Sender.Receive(Inbox);
			Receiver.Receive(Inbox);
			Receiver.Flush();
			Sender.Flush();
		}
		ASSERT_EQ(Inbox.size(), 3u);
		for (uint32 Index = 0; Index < 3; ++Index)
		{
			EXPECT_EQ(NumberOf(Inbox[Index]), Index);
		}
		EXPECT_EQ(Sender.NumUnacked(), 0);
	}
}
