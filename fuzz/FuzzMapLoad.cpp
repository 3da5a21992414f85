// The map loader on raw bytes: whatever the bytes, it loads a map or refuses it with one error
// line; it never crashes, hangs or leaks.
#include "FuzzSupport.h"
#include "MapLoader.h"

#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	FuzzSupport::SilenceLog();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	std::string Error;
	std::unique_ptr<FMap> Map = FMap::LoadFromText(std::string_view(reinterpret_cast<const char*>(Data), Size), "fuzz.json", Error);
	// A refused map gets one line that says what and where.
	if (!Map && (Error.empty() || Error.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos))
	{
		std::abort();
	}
	return 0;
}
