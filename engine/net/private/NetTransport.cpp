#include "NetTransport.h"
#include "NetSerialization.h"

#include <algorithm>

namespace
{
// First byte of every packet.
enum class EFrame : uint8
{
	Unreliable = 0, ///< Then the message.
	Reliable = 1,   ///< Then the sequence number (uint32), then the message.
	Ack = 2,        ///< Then the next sequence expected (uint32), a count (uint16) and that many sequence numbers.
};

constexpr size_t UnreliableHeader = 1;
constexpr size_t ReliableHeader = 5;
// Acks for more sequence numbers than this go in several packets.
constexpr uint16 MaxAcksPerPacket = 256;

ENetMessageKind KindOf(const std::vector<uint8>& Message)
{
	return !Message.empty() && Message[0] < uint8(ENetMessageKind::Num) ? ENetMessageKind(Message[0]) : ENetMessageKind::Num;
}

void Count(FNetKindStats* Table, ENetMessageKind Kind, size_t Bytes)
{
	if (Kind != ENetMessageKind::Num)
	{
		++Table[size_t(Kind)].Messages;
		Table[size_t(Kind)].Bytes += Bytes;
	}
}
}

const char* LexToString(ENetMessageKind Kind)
{
	switch (Kind)
	{
	case ENetMessageKind::Open: return "Open";
	case ENetMessageKind::PropertyUpdate: return "PropertyUpdate";
	case ENetMessageKind::RpcReliable: return "RpcReliable";
	case ENetMessageKind::RpcUnreliable: return "RpcUnreliable";
	case ENetMessageKind::Close: return "Close";
	case ENetMessageKind::Ack: return "Ack";
	case ENetMessageKind::ComponentRpcReliable: return "ComponentRpcReliable";
	case ENetMessageKind::ComponentRpcUnreliable: return "ComponentRpcUnreliable";
	case ENetMessageKind::Num: break;
	}
	return "Unknown";
}

FNetWire::FNetWire(const FNetClock& InClock, const FNetLinkSettings& InSettings) : Clock(InClock)
{
	SetSettings(InSettings);
}

void FNetWire::SetSettings(const FNetLinkSettings& InSettings)
{
	Settings = InSettings;
	Random.Initialize(Settings.Seed);
}

void FNetWire::Send(std::vector<uint8> Packet)
{
	// The loss draw and the jitter draw are taken for every packet, lost or not, so that one
	// packet's fate does not shift the draws of the packets after it.
	const float LossDraw = Random.GetFraction();
	const float JitterDraw = Random.GetFraction();
	if (LossDraw < Settings.LossProbability)
	{
		++Lost;
		return;
	}
	const double Delay = double(Settings.LatencySeconds) + double(Settings.JitterSeconds) * (2.0 * double(JitterDraw) - 1.0);
	FInFlight Entry;
	Entry.ArrivalSeconds = Clock.Now() + std::max(Delay, 0.0);
	Entry.Order = NextOrder++;
	Entry.Bytes = std::move(Packet);
	const auto Later = [](const FInFlight& A, const FInFlight& B) {
		return A.ArrivalSeconds != B.ArrivalSeconds ? A.ArrivalSeconds < B.ArrivalSeconds : A.Order < B.Order;
	};
	Queue.insert(std::upper_bound(Queue.begin(), Queue.end(), Entry, Later), std::move(Entry));
}

void FNetWire::Receive(std::vector<std::vector<uint8>>& OutPackets)
{
	const double Now = Clock.Now();
	size_t Due = 0;
	while (Due < Queue.size() && Queue[Due].ArrivalSeconds <= Now)
	{
		OutPackets.push_back(std::move(Queue[Due].Bytes));
		++Due;
	}
	Queue.erase(Queue.begin(), Queue.begin() + std::ptrdiff_t(Due));
}

std::vector<std::vector<uint8>> FNetWire::GetInFlight() const
{
	std::vector<std::vector<uint8>> Out;
	Out.reserve(Queue.size());
	for (const FInFlight& Entry : Queue)
	{
		Out.push_back(Entry.Bytes);
	}
	return Out;
}

FNetEndpoint::FNetEndpoint(FNetWire& InOutgoing, FNetWire& InIncoming) : Outgoing(InOutgoing), Incoming(InIncoming)
{
	// A new connection has just heard from its peer: the timeout counts from here.
	LastHeardSeconds = Incoming.GetClock().Now();
	LastPutSeconds = Outgoing.GetClock().Now();
}

void FNetEndpoint::Put(const std::vector<uint8>& Packet, ENetMessageKind Kind)
{
	Count(Stats.Sent, Kind, Packet.size());
	LastPutSeconds = Outgoing.GetClock().Now();
	Outgoing.Send(Packet);
}

void FNetEndpoint::Send(std::vector<uint8> Message, bool bReliable)
{
	const ENetMessageKind Kind = KindOf(Message);
	check(Kind != ENetMessageKind::Num && Kind != ENetMessageKind::Ack);
	if (bClosed)
	{
		return;
	}
	FNetWriter Writer;
	if (bReliable)
	{
		++Stats.ReliableSent;
		const uint32 Sequence = NextSendSequence++;
		Writer.WriteByte(uint8(EFrame::Reliable));
		Writer.WriteUInt32(Sequence);
		std::vector<uint8> Packet = Writer.Release();
		Packet.insert(Packet.end(), Message.begin(), Message.end());
		Put(Packet, Kind);
		FUnacked& Entry = Unacked[Sequence];
		Entry.Packet = std::move(Packet);
		Entry.LastSentSeconds = Outgoing.GetClock().Now();
		return;
	}
	std::vector<uint8> Packet;
	Packet.reserve(Message.size() + UnreliableHeader);
	Packet.push_back(uint8(EFrame::Unreliable));
	Packet.insert(Packet.end(), Message.begin(), Message.end());
	Put(Packet, Kind);
}

void FNetEndpoint::Deliver(std::vector<uint8> Message, std::vector<std::vector<uint8>>& OutMessages)
{
	OutMessages.push_back(std::move(Message));
}

void FNetEndpoint::Receive(std::vector<std::vector<uint8>>& OutMessages)
{
	Scratch.clear();
	Incoming.Receive(Scratch);
	// A closed end still takes what arrives off the wire, so that nothing piles up there.
	for (const std::vector<uint8>& Packet : Scratch)
	{
		ReceivePacket(Packet, OutMessages);
	}
	Scratch.clear();
}

bool FNetEndpoint::HasTimedOut() const
{
	const double Timeout = double(Outgoing.GetSettings().TimeoutSeconds);
	return !bClosed && Timeout > 0.0 && Incoming.GetClock().Now() - LastHeardSeconds >= Timeout;
}

void FNetEndpoint::Close()
{
	bClosed = true;
	Unacked.clear();
	Pending.clear();
	std::vector<uint32>().swap(AcksOwed);
	std::vector<std::vector<uint8>>().swap(Scratch);
}

void FNetEndpoint::ReceivePacket(const std::vector<uint8>& Packet, std::vector<std::vector<uint8>>& OutMessages)
{
	if (bClosed)
	{
		return;
	}
	FNetReader Reader(Packet);
	uint8 Frame;
	if (!Reader.ReadByte(Frame))
	{
		++Stats.Malformed;
		UE_LOG(LogNet, Warning, "Dropped an empty packet");
		return;
	}
	switch (EFrame(Frame))
	{
	case EFrame::Unreliable:
	{
		LastHeardSeconds = Incoming.GetClock().Now();
		std::vector<uint8> Message(Packet.begin() + std::ptrdiff_t(UnreliableHeader), Packet.end());
		Count(Stats.Received, KindOf(Message), Packet.size());
		Deliver(std::move(Message), OutMessages);
		return;
	}
	case EFrame::Reliable:
	{
		uint32 Sequence;
		if (!Reader.ReadUInt32(Sequence) || Sequence == 0)
		{
			++Stats.Malformed;
			UE_LOG(LogNet, Warning, "Dropped a reliable packet of {} bytes without a valid sequence number", Packet.size());
			return;
		}
		LastHeardSeconds = Incoming.GetClock().Now();
		// Differences are taken modulo 2^32 so that the window stays right across wrap-around.
		const uint32 Ahead = Sequence - NextReceiveSequence;
		if (Ahead >= ReceiveWindow)
		{
			if (NextReceiveSequence - Sequence <= ReceiveWindow)
			{
				// Already delivered: the ack went missing, so acknowledge again.
				++Stats.Duplicates;
				AcksOwed.push_back(Sequence);
			}
			else
			{
				++Stats.Malformed;
				UE_LOG(LogNet, Warning, "Dropped reliable packet {}: outside the receive window at {}", Sequence, NextReceiveSequence);
			}
			return;
		}
		AcksOwed.push_back(Sequence);
		if (Pending.contains(Sequence))
		{
			++Stats.Duplicates;
			return;
		}
		Pending.emplace(Sequence, std::vector<uint8>(Packet.begin() + std::ptrdiff_t(ReliableHeader), Packet.end()));
		for (auto It = Pending.find(NextReceiveSequence); It != Pending.end(); It = Pending.find(NextReceiveSequence))
		{
			std::vector<uint8> Message = std::move(It->second);
			Pending.erase(It);
			++NextReceiveSequence;
			Count(Stats.Received, KindOf(Message), Message.size() + ReliableHeader);
			Deliver(std::move(Message), OutMessages);
		}
		return;
	}
	case EFrame::Ack:
		HandleAck(Reader, Packet.size());
		return;
	}
	++Stats.Malformed;
	UE_LOG(LogNet, Warning, "Dropped a packet of {} bytes with unknown frame type {}", Packet.size(), Frame);
}

void FNetEndpoint::HandleAck(FNetReader& Reader, size_t PacketBytes)
{
	uint32 NextExpected;
	uint16 Num;
	if (!Reader.ReadUInt32(NextExpected) || !Reader.ReadUInt16(Num) || Reader.Remaining() != size_t(Num) * 4)
	{
		++Stats.Malformed;
		UE_LOG(LogNet, Warning, "Dropped an ack packet of {} bytes that does not decode", PacketBytes);
		return;
	}
	// The whole ack is checked before any of it is applied: a receiver cannot have got a sequence
	// number that was never handed out, and taking its word for one would drop messages it has not
	// got. The next expected may be one past the last sent (everything delivered), or 1 before
	// anything arrived.
	if (NextExpected == 0 || NextExpected > NextSendSequence)
	{
		++Stats.Malformed;
		UE_LOG(LogNet, Warning, "Dropped an ack that expects sequence {} next: only {} have been sent", NextExpected, NextSendSequence - 1);
		return;
	}
	FNetReader Listed = Reader;
	for (uint16 Index = 0; Index < Num; ++Index)
	{
		uint32 Sequence = 0;
		if (!Listed.ReadUInt32(Sequence) || !WasSent(Sequence))
		{
			++Stats.Malformed;
			UE_LOG(LogNet, Warning, "Dropped an ack for sequence {}, which was never sent ({} have been)", Sequence, NextSendSequence - 1);
			return;
		}
	}
	LastHeardSeconds = Incoming.GetClock().Now();
	Count(Stats.Received, ENetMessageKind::Ack, PacketBytes);
	// Everything below the receiver's next expected sequence has been delivered there.
	Unacked.erase(Unacked.begin(), Unacked.lower_bound(NextExpected));
	for (uint16 Index = 0; Index < Num; ++Index)
	{
		uint32 Sequence = 0;
		if (Reader.ReadUInt32(Sequence))
		{
			Unacked.erase(Sequence);
		}
	}
}

double FNetEndpoint::ResendAfterSeconds() const
{
	const FNetLinkSettings& Settings = Outgoing.GetSettings();
	return 2.0 * (double(Settings.LatencySeconds) + double(Settings.JitterSeconds)) + double(Settings.ResendSeconds);
}

void FNetEndpoint::PutAcks(size_t First, size_t Num)
{
	FNetWriter Writer;
	Writer.WriteByte(uint8(EFrame::Ack));
	Writer.WriteUInt32(NextReceiveSequence);
	Writer.WriteUInt16(uint16(Num));
	for (size_t Index = 0; Index < Num; ++Index)
	{
		Writer.WriteUInt32(AcksOwed[First + Index]);
	}
	Put(Writer.GetBuffer(), ENetMessageKind::Ack);
}

void FNetEndpoint::Flush()
{
	if (bClosed)
	{
		return;
	}
	std::sort(AcksOwed.begin(), AcksOwed.end());
	AcksOwed.erase(std::unique(AcksOwed.begin(), AcksOwed.end()), AcksOwed.end());
	size_t Next = 0;
	while (Next < AcksOwed.size())
	{
		const size_t Num = std::min(AcksOwed.size() - Next, size_t(MaxAcksPerPacket));
		PutAcks(Next, Num);
		Next += Num;
	}
	AcksOwed.clear();

	const double Now = Outgoing.GetClock().Now();
	const double ResendAfter = ResendAfterSeconds();
	for (auto& [Sequence, Entry] : Unacked)
	{
		if (Now - Entry.LastSentSeconds >= ResendAfter)
		{
			++Stats.Resent;
			Entry.LastSentSeconds = Now;
			Put(Entry.Packet, Entry.Packet.size() > ReliableHeader ? ENetMessageKind(Entry.Packet[ReliableHeader]) : ENetMessageKind::Num);
		}
	}
	if (Now - LastPutSeconds >= KeepAliveSeconds)
	{
		// An ack of nothing new: all it tells the peer is that this end is still there.
		PutAcks(0, 0);
	}
}
