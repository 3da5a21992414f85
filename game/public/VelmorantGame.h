#pragma once

#include "CommandLine.h"

#include <cstdio>
#include <functional>
#include <vector>

class FNetClient;
class FNetServer;
class UWorld;

/// One frame of a running game, as a caller may look at it after the frame's garbage collection:
/// every machine's world (the server's, or the only one, first) and, with clients, both ends of the
/// network.
struct FGameFrame
{
	int32 Index = 0;
	std::vector<UWorld*> Worlds;
	FNetServer* Server = nullptr;      ///< Null without clients.
	std::vector<FNetClient*> Clients; ///< By client index.
};
using FGameFrameHook = std::function<void(const FGameFrame&)>;

/// Plays a map as the options say: starts the engine with the project's modules, loads the map
/// (exit status 2 and one error line on Err for a bad map, with nothing on Out), runs the frames and
/// writes the events as JSON lines to Out. OnFrame, when set, sees each frame's end. Returns the
/// process exit status.
int32 RunGame(const FGameOptions& Options, std::FILE* Out, std::FILE* Err, const FGameFrameHook& OnFrame = {});
