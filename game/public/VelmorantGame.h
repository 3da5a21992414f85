#pragma once

#include "CommandLine.h"

#include <cstdio>

/// Plays a map as the options say: starts the engine with the project's modules, loads the map
/// (exit status 2 and one error line on Err for a bad map, with nothing on Out), runs the frames and
/// writes the events as JSON lines to Out. Returns the process exit status.
int32 RunGame(const FGameOptions& Options, std::FILE* Out, std::FILE* Err);
