/*
 * Checks how ParseCommandLine turns arguments into FGameOptions and a result that says whether to
 * run. Accepted arguments give bRun and filled options; help ends with exit code 0 and its text in
 * Output, a bad argument with 2 and the reason in Error. The tests go through Parse, which
 * supplies the program name, and start from fresh options for each command line.
 */
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
FCommandLineResult Parse(std::vector<const char*> Args, FGameOptions& OutOptions)
{
	// The first argument is the program name, as in main, so the parser does not take it for a
	// map. Unlike main's list, this one has no null pointer at the end, so the parser has to go by
	// the count.
	Args.insert(Args.begin(), "velmorant");
	return ParseCommandLine(int32(Args.size()), Args.data(), OutOptions);
}
}

TEST(CommandLine, ReadsTheMapAndTheOptions)
{
	FGameOptions Defaults;
	const FCommandLineResult None = Parse({}, Defaults);
	EXPECT_TRUE(None.bRun);
	EXPECT_TRUE(Defaults.MapPath.empty());
	EXPECT_EQ(Defaults.Fps, 60);
	EXPECT_FALSE(Defaults.Seconds);
	EXPECT_FALSE(Defaults.Seed);
	EXPECT_FALSE(Defaults.bQuiet);

	FGameOptions Options;
	// The map stands between two options: it is recognised as the argument that is neither an
	// option nor an option's value, wherever it comes.
	const FCommandLineResult All = Parse({"--fps", "30", "maps/duel.json", "--seconds", "2.5", "--seed", "7", "--quiet"}, Options);
	ASSERT_TRUE(All.bRun) << All.Error;
	EXPECT_EQ(Options.MapPath, "maps/duel.json");
	EXPECT_EQ(Options.Fps, 30);
	EXPECT_EQ(Options.Seconds, 2.5);
	EXPECT_EQ(Options.Seed, 7u);
	EXPECT_TRUE(Options.bQuiet);
}

TEST(CommandLine, ReadsTheClientsAndTheirLink)
{
	FGameOptions Defaults;
	ASSERT_TRUE(Parse({}, Defaults).bRun);
	// Leaving the option out is the way to have no clients, since --clients 0 is refused.
	EXPECT_EQ(Defaults.Clients, 0);
	EXPECT_EQ(Defaults.LatencyMs, 0.f);
	EXPECT_EQ(Defaults.JitterMs, 0.f);
	EXPECT_EQ(Defaults.Loss, 0.f);

	FGameOptions Options;
	const FCommandLineResult Result = Parse({"--clients", "2", "--latency", "30", "--jitter", "10", "--loss", "0.2"}, Options);
	ASSERT_TRUE(Result.bRun) << Result.Error;
	EXPECT_EQ(Options.Clients, 2);
	EXPECT_EQ(Options.LatencyMs, 30.f);
	EXPECT_EQ(Options.JitterMs, 10.f);
	EXPECT_EQ(Options.Loss, 0.2f);

	// The ends of each range are allowed.
	FGameOptions Edges;
	ASSERT_TRUE(Parse({"--clients", "32", "--latency", "10000", "--jitter", "0", "--loss", "1"}, Edges).bRun);
	EXPECT_EQ(Edges.Clients, 32);
	EXPECT_EQ(Edges.Loss, 1.f);
}

TEST(CommandLine, HelpExitsZeroAndBadArgumentsExitTwo)
{
	struct FArgsCase
	{
		const char* Name;
		std::vector<const char*> Args;
		int32 ExitCode;
		const char* Message; ///< In the help text for status 0, in the error otherwise.
	};
	// Messages are fragments, and those that quote a range fix its limits. Number parsers commonly
	// accept nan and inf, and a NaN is neither below the lower limit nor above the upper one, so a
	// range check has to be written to refuse it. A negative number is taken as the option's value
	// and refused for its range, not read as another option. The latency and loss of a link are
	// refused without clients, even when the number itself is valid.
	const FArgsCase Cases[] = {
		{"Help", {"--help"}, 0, "--seconds"},
		{"HelpNamesTheNetwork", {"--help"}, 0, "--clients"},
		{"ShortHelp", {"-h"}, 0, "Usage"},
		{"ZeroFps", {"--fps", "0"}, 2, "--fps: expected frames per second from 1 to 1000"},
		{"FpsNotANumber", {"--fps", "fast"}, 2, "--fps"},
		{"NegativeSeconds", {"--seconds", "-1"}, 2, "--seconds"},
		{"SecondsNotANumber", {"--seconds", "nan"}, 2, "--seconds"},
		{"TooManySeconds", {"--seconds", "1e9"}, 2, "--seconds: expected seconds above 0 and at most 86400"},
		{"NegativeSeed", {"--seed", "-3"}, 2, "--seed"},
		{"UnknownOption", {"--bogus"}, 2, "--bogus"},
		{"TwoMaps", {"a.json", "b.json"}, 2, "b.json"},
		{"MissingValue", {"--fps"}, 2, "--fps"},
		{"NoClients", {"--clients", "0"}, 2, "--clients: expected a number of clients from 1 to 32"},
		{"TooManyClients", {"--clients", "33"}, 2, "--clients: expected a number of clients from 1 to 32"},
		{"ClientsNotANumber", {"--clients", "two"}, 2, "--clients"},
		{"LatencyWithoutClients", {"--latency", "30"}, 2, "--latency: needs --clients"},
		{"LossWithoutClients", {"--loss", "0.1"}, 2, "--loss: needs --clients"},
		{"NegativeLatency", {"--clients", "1", "--latency", "-1"}, 2, "--latency: expected milliseconds from 0 to 10000"},
		{"TooMuchLatency", {"--clients", "1", "--latency", "10001"}, 2, "--latency: expected milliseconds from 0 to 10000"},
		{"JitterNotFinite", {"--clients", "1", "--jitter", "inf"}, 2, "--jitter: expected milliseconds from 0 to 10000"},
		{"LossAboveOne", {"--clients", "1", "--loss", "1.5"}, 2, "--loss: expected a probability from 0 to 1"},
		{"LossNotANumber", {"--clients", "1", "--loss", "nan"}, 2, "--loss: expected a probability from 0 to 1"},
		{"NegativeLoss", {"--clients", "1", "--loss", "-0.1"}, 2, "--loss"},
	};
	for (const FArgsCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FGameOptions Options;
		const FCommandLineResult Result = Parse(Case.Args, Options);
		EXPECT_FALSE(Result.bRun);
		EXPECT_EQ(Result.ExitCode, Case.ExitCode);
		// Help is a wanted result and goes to Output; everything else is explained in Error.
		const std::string& Text = Case.ExitCode == 0 ? Result.Output : Result.Error;
		EXPECT_NE(Text.find(Case.Message), std::string::npos) << Text;
	}
}

TEST(CommandLine, FramesPerSecondTakeAnyFormOfAWholeNumber)
{
	struct FFpsCase
	{
		const char* Name;
		const char* Value;
		int32 Fps; ///< 0: refused.
	};
	// The value is judged as a number and not by its spelling: 1e3 is 1000 and passes, 1e4 is
	// 10000 and lies above the limit, and 59.5 is refused instead of being rounded.
	const FFpsCase Cases[] = {
		{"Plain", "30", 30},
		{"Exponent", "1e3", 1000},
		{"Decimal", "60.0", 60},
		{"Fraction", "59.5", 0},
		{"AboveTheRange", "1e4", 0},
	};
	for (const FFpsCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FGameOptions Options;
		const FCommandLineResult Result = Parse({"--fps", Case.Value}, Options);
		EXPECT_EQ(Result.bRun, Case.Fps != 0) << Result.Error;
		if (Case.Fps != 0)
		{
			EXPECT_EQ(Options.Fps, Case.Fps);
		}
		else
		{
			EXPECT_NE(Result.Error.find("--fps: expected frames per second from 1 to 1000, a whole number"), std::string::npos) << Result.Error;
		}
	}
}

TEST(CommandLine, HelpStatesTheDefaultSeed)
{
	FGameOptions Options;
	const FCommandLineResult Help = Parse({"--help"}, Options);
	// Built from the constant, so the help text has to follow when the default seed changes.
	EXPECT_NE(Help.Output.find("(default " + std::to_string(DefaultSeed) + ")"), std::string::npos) << Help.Output;
}
