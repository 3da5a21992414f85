#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/// A live server–client pair for the network decoders: the default range played on a server with
/// one client over a perfect link, for two seconds at most. The client owns the range's Sentry and
/// works its barrel (trigger, fire modes, spool, charge), so that both directions carry every kind of
/// message early in play.
/// An input is a list of packets, each put on the wire into one end (the server or the client)
/// among the real traffic, as if the other end had sent it:
///
///   repeated { uint8 frames to play before the packet; uint16 little-endian length; the bytes }
///
/// (a length beyond the input's end takes what is left). Whatever arrives, neither end may crash,
/// hang or corrupt memory, and no actor's location and no bullet's velocity in either world may
/// become non-finite.
enum class ENetFuzzEnd : uint8_t
{
	Server, ///< Packets into the server, as from the client.
	Client, ///< Packets into the client, as from the server.
};

namespace NetFuzz
{
/// Frames played at most per input, packets' waits and the tail after the last packet together.
constexpr int32_t MaxFrames = 120;
/// Frames played after the last packet, so that what it set off runs.
constexpr int32_t TailFrames = 5;

/// Plays one input.
void Run(ENetFuzzEnd Into, const uint8_t* Data, size_t Size);

/// Plays the session without packets of its own and writes the traffic into the given end as seed
/// inputs into Dir: the packets as they travelled, in windows of frames, and the same messages
/// without their reliable framing (so that they are delivered whatever the receiver's sequence
/// number). Returns the number of files written.
int32_t Record(ENetFuzzEnd Into, const std::string& Dir);
}
