// CLI11 first: it has members named check, which the engine's check() macro would rewrite.
#include <CLI/CLI.hpp>

#include "CommandLine.h"
#include "GameProject.h"

#include <cmath>
#include <string>

namespace
{
constexpr int32 MaxClients = FGameOptions::MaxClients;
constexpr double MaxDelayMs = 10000.0;
}

// Parses into locals first, then checks the ranges by hand, so that a bad value gets a message
// naming its option. OutOptions is written only on success; after help or an error it keeps what
// the caller had.
FCommandLineResult ParseCommandLine(int32 Argc, const char* const* Argv, FGameOptions& OutOptions)
{
	FGameOptions Options;
	double Seconds = 0.0;
	uint32 Seed = 0;
	CLI::App App("Velmorant: plays a map and prints what the bullets do, one JSON object a line.", "velmorant");
	App.add_option("MAP", Options.MapPath, "Map file (default: " + GetDefaultMapPath() + ")");
	// Read as a number, so that every form a number takes ("1e3", "60.0") is accepted; it must be whole.
	double Fps = double(Options.Fps);
	CLI::Option* FpsOption = App.add_option("--fps", Fps, "Frames per second of play, a whole number from 1 to 1000 (default 60)")->type_name("N");
	CLI::Option* SecondsOption = App.add_option("--seconds", Seconds, "Seconds of play, above 0 and at most 86400 (default: the map's duration)");
	CLI::Option* SeedOption = App.add_option("--seed", Seed,
		"Seed of the random numbers that seed new bullets (srand) and the network links (default " + std::to_string(DefaultSeed) + ")");
	App.add_flag("--quiet", Options.bQuiet, "Print only the summary (and the network report)");
	CLI::Option* ClientsOption = App.add_option("--clients", Options.Clients,
		"Play on a server world with N client worlds over the in-process network, 1 to " + std::to_string(MaxClients));
	double LatencyMs = 0.0;
	double JitterMs = 0.0;
	double Loss = 0.0;
	CLI::Option* LatencyOption = App.add_option("--latency", LatencyMs, "One-way delay of every packet, 0 to 10000 ms (default 0; with --clients)");
	CLI::Option* JitterOption = App.add_option("--jitter", JitterMs, "Variation of each packet's delay either way, 0 to 10000 ms (default 0; with --clients)");
	CLI::Option* LossOption = App.add_option("--loss", Loss, "Chance that a packet is lost, 0 to 1 (default 0; with --clients)");
	std::string PicturePath, PictureView, PictureSize;
	CLI::Option* PictureOption = App.add_option("--picture", PicturePath,
		"At the end, write a picture of the run: the level's shapes, every debug trail and impact, the barrels' arrows")->type_name("FILE.png");
	CLI::Option* ViewOption = App.add_option("--view", PictureView, "The picture's view: top (default), side or front (with --picture)")
		->type_name("VIEW");
	CLI::Option* SizeOption = App.add_option("--size", PictureSize,
		"The picture's size in pixels, 160 to 4096 each (default: as large as the level needs, at most 1600 wide; with --picture)")->type_name("WxH");

	FCommandLineResult Result;
	try
	{
		// Fills the variables bound above, so their values mean something only after this call.
		// CallForHelp derives from ParseError and has to be caught first, or --help would end as
		// an error with code 2.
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
	// An option tests true when it was given on the command line, so the defaults skip these
	// checks.
	if (*FpsOption)
	{
		// The range is written as a negated "inside" test because NaN fails every comparison and
		// is refused that way. 1e3 passes as 1000; 59.5 differs from its floor, 59, and is
		// refused.
		if (!(Fps >= 1.0 && Fps <= 1000.0) || Fps != std::floor(Fps))
		{
			return Reject("--fps: expected frames per second from 1 to 1000, a whole number");
		}
		Options.Fps = int32(Fps);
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
	// The number was parsed straight into Options.Clients, so an explicit 0 is refused here while
	// an absent option leaves the default alone.
	if (*ClientsOption && (Options.Clients < 1 || Options.Clients > MaxClients))
	{
		return Reject("--clients: expected a number of clients from 1 to " + std::to_string(MaxClients));
	}
	// One row per network link option, so that the three share the same checks. Value is a copy,
	// so the table must be built after the parse; Out points into the local Options.
	struct FLinkOption
	{
		const char* Name;
		const CLI::Option* Option;
		double Value;
		double Max;
		const char* Expected;
		float* Out;
	};
	const FLinkOption LinkOptions[] = {
		{"--latency", LatencyOption, LatencyMs, MaxDelayMs, "milliseconds from 0 to 10000", &Options.LatencyMs},
		{"--jitter", JitterOption, JitterMs, MaxDelayMs, "milliseconds from 0 to 10000", &Options.JitterMs},
		{"--loss", LossOption, Loss, 1.0, "a probability from 0 to 1", &Options.Loss},
	};
	for (const FLinkOption& Link : LinkOptions)
	{
		if (!*Link.Option)
		{
			continue;
		}
		// A link setting without clients would be silently ignored: there is no network then.
		if (!*ClientsOption)
		{
			// Presence counts, not the value: --latency 0 without --clients is refused as well.
			return Reject(std::string(Link.Name) + ": needs --clients");
		}
		// NaN would slip through both comparisons, hence the isfinite test. The bounds themselves
		// are allowed: --loss 1 passes, 1.5 does not.
		if (!std::isfinite(Link.Value) || Link.Value < 0.0 || Link.Value > Link.Max)
		{
			return Reject(std::string(Link.Name) + ": expected " + Link.Expected);
		}
		*Link.Out = float(Link.Value);
	}
	// Keeps an option that was not given (nullopt) apart from one given with an empty text, which
	// the string alone could not show.
	const auto Given = [](const CLI::Option* Option, const std::string& Value) { return *Option ? std::optional<std::string>(Value) : std::nullopt; };
	std::string PictureError;
	if (!ReadPictureOptions(Given(PictureOption, PicturePath), Given(ViewOption, PictureView), Given(SizeOption, PictureSize), Options.Picture, PictureError))
	{
		return Reject(PictureError);
	}
	// Reached only when every check has passed. The whole struct is replaced, so values the caller
	// set beforehand do not survive.
	OutOptions = Options;
	Result.bRun = true;
	return Result;
}
