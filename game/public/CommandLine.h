#pragma once

#include "CoreTypes.h"
#include "Picture.h"

#include <optional>
#include <string>

/// The seed of the C run-time's random numbers when the command line gives none.
constexpr uint32 DefaultSeed = 1;

/// What the command line asks of the game.
struct FGameOptions
{
	/// Most client worlds a game plays with; maps name them client 0 to MaxClients − 1.
	static constexpr int32 MaxClients = 32;

	/// The map file; the default map when empty.
	std::string MapPath;
	/// Frames per second of play; every frame steps by 1 / Fps seconds.
	int32 Fps = 60;
	/// Seconds of play; the map's duration when unset.
	std::optional<double> Seconds;
	/// Seed of the C run-time's random numbers (srand), which seed new bullets; DefaultSeed when unset.
	std::optional<uint32> Seed;
	/// Prints only the summary line (and, with clients, the network report after it).
	bool bQuiet = false;
	/// Client worlds played beside the server world over the in-process network; 0 plays the map
	/// alone, without a network.
	int32 Clients = 0;
	/// One-way delay of every packet, milliseconds; with clients only.
	float LatencyMs = 0.f;
	/// Each packet's delay varies by up to this much either way, milliseconds; with clients only.
	float JitterMs = 0.f;
	/// Chance, 0 to 1, that a packet is lost, each direction; with clients only.
	float Loss = 0.f;
	/// A picture of the run, written at its end (of the server's world, with clients).
	FPictureOptions Picture;
};

/// The outcome of reading the command line.
struct FCommandLineResult
{
	/// True when the game is to run; otherwise exit with ExitCode.
	bool bRun = false;
	/// 0 after --help, 2 for bad arguments.
	int32 ExitCode = 0;
	/// For standard output (the help text).
	std::string Output;
	/// For standard error (what was wrong).
	std::string Error;
};

/// Reads `velmorant [MAP] [--fps N] [--seconds S] [--seed N] [--quiet] [--clients N [--latency MS]
/// [--jitter MS] [--loss P]] [--picture FILE.png [--view top|side|front] [--size WxH]] [--help]`.
[[nodiscard]] FCommandLineResult ParseCommandLine(int32 Argc, const char* const* Argv, FGameOptions& OutOptions);
