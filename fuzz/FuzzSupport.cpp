/*
 * Gives the fuzz targets a muted log, paths under the source tree, and raw input bytes handed over
 * as a file.
 */
#include "FuzzSupport.h"

#include "Logging.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#ifndef TRAJECTRA_SOURCE_DIR
#error "TRAJECTRA_SOURCE_DIR names the source tree; the build defines it"
#endif

void FuzzSupport::SilenceLog()
{
	FLog::SetSink([](ELogVerbosity, const std::string&, const std::string&) {});
}

std::string FuzzSupport::SourcePath(const char* Relative)
{
	return std::string(TRAJECTRA_SOURCE_DIR) + "/" + Relative;
}

std::string FuzzSupport::WriteScratchFile(const uint8_t* Data, size_t Size)
{
	// One file per process: several fuzzing jobs may share the temporary folder.
	static const std::string Path =
		(std::filesystem::temp_directory_path() / ("trajectra-fuzz-" + std::to_string(getpid()) + ".json")).string();
	std::FILE* File = std::fopen(Path.c_str(), "wb");
	// fclose is checked too, since buffered bytes may fail to reach the disk only there. An empty
	// input passes as 0 of 0 bytes.
	if (!File || std::fwrite(Data, 1, Size, File) != Size || std::fclose(File) != 0)
	{
		std::perror(Path.c_str());
		std::abort();
	}
	return Path;
}
