/*
 * Plays the game if the command line asks for a run; otherwise prints the parser's texts and
 * returns its exit code.
 */
#include "CommandLine.h"
#include "VelmorantGame.h"

#include <cstdio>

int main(int Argc, char** Argv)
{
	FGameOptions Options;
	const FCommandLineResult CommandLine = ParseCommandLine(Argc, Argv, Options);
	if (!CommandLine.bRun)
	{
		std::fputs(CommandLine.Output.c_str(), stdout);
		std::fputs(CommandLine.Error.c_str(), stderr);
		return CommandLine.ExitCode;
	}
	return RunGame(Options, stdout, stderr);
}
