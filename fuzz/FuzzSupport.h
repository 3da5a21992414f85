#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/// What every fuzz target shares: a quiet log (the decoders log every dropped packet, which would
/// drown the fuzzer's own output and slow it down) and the source tree's files.
namespace FuzzSupport
{
/// Sends the engine's log nowhere. Call once, before the first input.
void SilenceLog();

/// A file of the source tree by its path from the root (maps the targets start from).
std::string SourcePath(const char* Relative);

/// Writes Size bytes to a file of this process's own and returns its path: for the code that reads
/// maps from files. The same path each call.
std::string WriteScratchFile(const uint8_t* Data, size_t Size);
}
