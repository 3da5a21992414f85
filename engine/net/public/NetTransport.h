#pragma once

#include "CoreMinimal.h"

#include <map>
#include <vector>

/// The time the network runs on, seconds. The frame loop advances it; nothing else does, so a run
/// with the same inputs delivers the same packets at the same moments.
class FNetClock
{
public:
	/// Moves time forward by DeltaSeconds (negative values are ignored).
	void Advance(double DeltaSeconds) { Seconds += DeltaSeconds > 0.0 ? DeltaSeconds : 0.0; }
	/// Seconds since the clock was made.
	double Now() const { return Seconds; }

private:
	double Seconds = 0.0;
};

/// How one direction of a connection behaves.
struct FNetLinkSettings
{
	/// One-way delay of every packet, seconds.
	float LatencySeconds = 0.f;
	/// Each packet's delay varies uniformly by up to this much either way, seconds (may reorder packets).
	float JitterSeconds = 0.f;
	/// Chance, 0 to 1, that a packet is lost: unreliable messages, reliable ones and acks alike.
	float LossProbability = 0.f;
	/// Seed of the link's random stream (loss and jitter draws).
	int32 Seed = 1;
	/// A reliable message unacknowledged this long after the worst round trip (twice latency plus
	/// jitter) is sent again, seconds.
	float ResendSeconds = 0.1f;
	/// An end that has heard nothing from its peer this long closes the connection, seconds. Ends
	/// with nothing to say keep the link alive with an empty ack now and then, so only a peer that is
	/// gone (or a link that loses everything) gets here.
	float TimeoutSeconds = 20.f;
};

/// What a message carries: the first byte of every message, and the key of the statistics.
enum class ENetMessageKind : uint8
{
	Open,           ///< A new actor channel: class, owner, transform, initial properties.
	PropertyUpdate, ///< Changed properties of an open channel.
	RpcReliable,    ///< A remote call sent reliably.
	RpcUnreliable,  ///< A remote call that may be lost.
	Close,          ///< The actor was destroyed on the server.
	Ack,            ///< Transport acknowledgement of reliable messages.
	ComponentRpcReliable,   ///< A remote call on a component of an actor, sent reliably.
	ComponentRpcUnreliable, ///< A remote call on a component of an actor that may be lost.
	Num,
};

/// Display name of a message kind ("Open", "PropertyUpdate", ...).
const char* LexToString(ENetMessageKind Kind);

/// Count and size of one kind of message.
struct FNetKindStats
{
	uint64 Messages = 0;
	uint64 Bytes = 0; ///< Whole packets, transport header included.
};

/// Traffic of one end of a connection.
struct FNetStats
{
	/// Packets put on the wire, resends included, by the kind of message they carry.
	FNetKindStats Sent[size_t(ENetMessageKind::Num)];
	/// Messages delivered to this end (each reliable message once), by kind.
	FNetKindStats Received[size_t(ENetMessageKind::Num)];
	/// Reliable messages sent again because no ack had come.
	uint64 Resent = 0;
	/// Received packets or messages that did not decode and were dropped.
	uint64 Malformed = 0;
	/// Reliable packets that arrived again after delivery, dropped.
	uint64 Duplicates = 0;
	/// Reliable messages handed to this end to send, each counted once however often it was resent.
	uint64 ReliableSent = 0;

	const FNetKindStats& GetSent(ENetMessageKind Kind) const { return Sent[size_t(Kind)]; }
	const FNetKindStats& GetReceived(ENetMessageKind Kind) const { return Received[size_t(Kind)]; }
};

class FNetReader;

/// One direction of an in-process link: a queue of byte packets that arrive after the latency
/// (± jitter) unless the loss draw drops them. Packets are never duplicated.
class FNetWire
{
public:
	FNetWire(const FNetClock& InClock, const FNetLinkSettings& InSettings);

	/// Puts a packet on the wire at the clock's current time; it may be lost.
	void Send(std::vector<uint8> Packet);
	/// Takes every packet whose arrival time has come, in order of arrival (equal times in send order).
	void Receive(std::vector<std::vector<uint8>>& OutPackets);

	/// Packets travelling now, in order of arrival.
	std::vector<std::vector<uint8>> GetInFlight() const;
	/// Packets the loss draw dropped so far.
	uint64 NumLost() const { return Lost; }

	const FNetLinkSettings& GetSettings() const { return Settings; }
	/// New settings for packets sent from now on; reseeds the random stream.
	void SetSettings(const FNetLinkSettings& InSettings);
	const FNetClock& GetClock() const { return Clock; }

private:
	struct FInFlight
	{
		double ArrivalSeconds = 0.0;
		uint64 Order = 0; ///< Send order: keeps packets of equal arrival time in sequence.
		std::vector<uint8> Bytes;
	};

	const FNetClock& Clock;
	FNetLinkSettings Settings;
	FRandomStream Random;
	std::vector<FInFlight> Queue; ///< Sorted by (ArrivalSeconds, Order).
	uint64 NextOrder = 0;
	uint64 Lost = 0;
};

/// One end of a connection over two wires: unreliable messages as they are, reliable messages with
/// sequence numbers, acks and resends, delivered once and in the order sent.
class FNetEndpoint
{
public:
	FNetEndpoint(FNetWire& InOutgoing, FNetWire& InIncoming);

	/// Queues a message (its first byte is its ENetMessageKind) for the wire; reliable ones are kept
	/// until acknowledged.
	void Send(std::vector<uint8> Message, bool bReliable);
	/// Reads what has arrived: handles acks, orders reliable messages, and appends each message
	/// that is due to OutMessages. Packets that do not decode are dropped with a log line.
	void Receive(std::vector<std::vector<uint8>>& OutMessages);
	/// Sends the acks owed for what was received, then resends reliable messages whose ack is late.
	void Flush();
	/// Handles one raw packet as if it had come off the incoming wire.
	void ReceivePacket(const std::vector<uint8>& Packet, std::vector<std::vector<uint8>>& OutMessages);

	const FNetStats& GetStats() const { return Stats; }
	FNetStats& GetMutableStats() { return Stats; }
	/// Reliable messages sent and not yet acknowledged.
	int32 NumUnacked() const { return int32(Unacked.size()); }
	/// Reliable messages received ahead of one still missing, held until it comes.
	int32 NumPending() const { return int32(Pending.size()); }

	/// True when nothing has come from the peer for the link's TimeoutSeconds.
	bool HasTimedOut() const;
	/// Ends the connection at this end: drops every message kept for sending or delivery and, from
	/// now on, sends nothing and discards whatever still arrives.
	void Close();
	bool IsClosed() const { return bClosed; }
	FNetWire& GetOutgoing() const { return Outgoing; }
	FNetWire& GetIncoming() const { return Incoming; }

	/// Out-of-order reliable messages further ahead than this are dropped unacknowledged (the sender
	/// resends them); bounds what a corrupt sequence number can make the receiver hold.
	static constexpr uint32 ReceiveWindow = 1u << 16;
	/// An end that has put nothing on the wire for this long sends an empty ack, so that its peer
	/// keeps hearing from it while neither has anything to say, seconds.
	static constexpr double KeepAliveSeconds = 0.5;

private:
	struct FUnacked
	{
		std::vector<uint8> Packet;
		double LastSentSeconds = 0.0;
	};

	void Put(const std::vector<uint8>& Packet, ENetMessageKind Kind);
	void Deliver(std::vector<uint8> Message, std::vector<std::vector<uint8>>& OutMessages);
	double ResendAfterSeconds() const;
	void HandleAck(FNetReader& Reader, size_t PacketBytes);
	/// True when Sequence is one this end has handed out.
	bool WasSent(uint32 Sequence) const { return Sequence != 0 && Sequence < NextSendSequence; }
	void PutAcks(size_t First, size_t Num);

	FNetWire& Outgoing;
	FNetWire& Incoming;
	FNetStats Stats;
	uint32 NextSendSequence = 1;
	std::map<uint32, FUnacked> Unacked;           ///< By sequence number.
	uint32 NextReceiveSequence = 1;               ///< Everything below has been delivered.
	std::map<uint32, std::vector<uint8>> Pending; ///< Received ahead of NextReceiveSequence.
	std::vector<uint32> AcksOwed;                 ///< Sequence numbers received since the last flush.
	std::vector<std::vector<uint8>> Scratch;
	double LastHeardSeconds = 0.0; ///< Clock time of the last packet that came from the peer.
	double LastPutSeconds = 0.0;   ///< Clock time of the last packet this end put on the wire.
	bool bClosed = false;
};
