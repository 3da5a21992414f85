#pragma once

#include "CoreTypes.h"

#include <optional>
#include <string>

/// What the command line asks of the game.
struct FGameOptions
{
	/// The map file; the default map when empty.
	std::string MapPath;
	/// Frames per second of play; every frame steps by 1 / Fps seconds.
	int32 Fps = 60;
	/// Seconds of play; the map's duration when unset.
	std::optional<double> Seconds;
	/// Seed of the C run-time's random numbers (srand), which seed new bullets.
	std::optional<uint32> Seed;
	/// Prints only the summary line.
	bool bQuiet = false;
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

/// Reads `velmorant [MAP] [--fps N] [--seconds S] [--seed N] [--quiet] [--help]`.
[[nodiscard]] FCommandLineResult ParseCommandLine(int32 Argc, const char* const* Argv, FGameOptions& OutOptions);
