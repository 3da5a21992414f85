// CLI11 first: it has members named check, which the engine's check() macro would rewrite.
#include <CLI/CLI.hpp>

#include "CommandLine.h"
#include "GameProject.h"

#include <cmath>

FCommandLineResult ParseCommandLine(int32 Argc, const char* const* Argv, FGameOptions& OutOptions)
{
	FGameOptions Options;
	double Seconds = 0.0;
	uint32 Seed = 0;
	CLI::App App("Velmorant: plays a map and prints what the bullets do, one JSON object a line.", "velmorant");
	App.add_option("MAP", Options.MapPath, "Map file (default: " + GetDefaultMapPath() + ")");
	App.add_option("--fps", Options.Fps, "Frames per second of play, 1 to 1000 (default 60)");
	CLI::Option* SecondsOption = App.add_option("--seconds", Seconds, "Seconds of play, above 0 and at most 86400 (default: the map's duration)");
	CLI::Option* SeedOption = App.add_option("--seed", Seed, "Seed of the random numbers that seed new bullets (srand)");
	App.add_flag("--quiet", Options.bQuiet, "Print only the summary");

	FCommandLineResult Result;
	try
	{
		App.parse(Argc, Argv);
	}
	catch (const CLI::CallForHelp&)
	{
		Result.Output = App.help();
		Result.ExitCode = 0;
		return Result;
	}
	catch (const CLI::ParseError& Error)
	{
		Result.Error = std::string("velmorant: ") + Error.what() + "\nRun with --help for more information.\n";
		Result.ExitCode = 2;
		return Result;
	}
	auto Reject = [&](const std::string& Message) {
		Result.Error = "velmorant: " + Message + "\nRun with --help for more information.\n";
		Result.ExitCode = 2;
		return Result;
	};
	if (Options.Fps < 1 || Options.Fps > 1000)
	{
		return Reject("--fps: expected frames per second from 1 to 1000");
	}
	if (*SecondsOption)
	{
		if (!std::isfinite(Seconds) || !(Seconds > 0.0) || Seconds > 86400.0)
		{
			return Reject("--seconds: expected seconds above 0 and at most 86400");
		}
		Options.Seconds = Seconds;
	}
	if (*SeedOption)
	{
		Options.Seed = Seed;
	}
	OutOptions = Options;
	Result.bRun = true;
	return Result;
}
