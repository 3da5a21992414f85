#include "CommandLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
FCommandLineResult Parse(std::vector<const char*> Args, FGameOptions& OutOptions)
{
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
	const FCommandLineResult All = Parse({"--fps", "30", "maps/duel.json", "--seconds", "2.5", "--seed", "7", "--quiet"}, Options);
	ASSERT_TRUE(All.bRun) << All.Error;
	EXPECT_EQ(Options.MapPath, "maps/duel.json");
	EXPECT_EQ(Options.Fps, 30);
	EXPECT_EQ(Options.Seconds, 2.5);
	EXPECT_EQ(Options.Seed, 7u);
	EXPECT_TRUE(Options.bQuiet);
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
	const FArgsCase Cases[] = {
		{"Help", {"--help"}, 0, "--seconds"},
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
	};
	for (const FArgsCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FGameOptions Options;
		const FCommandLineResult Result = Parse(Case.Args, Options);
		EXPECT_FALSE(Result.bRun);
		EXPECT_EQ(Result.ExitCode, Case.ExitCode);
		const std::string& Text = Case.ExitCode == 0 ? Result.Output : Result.Error;
		EXPECT_NE(Text.find(Case.Message), std::string::npos) << Text;
	}
}
