// Packets into the client of a live server–client pair, as if the server had sent them.
#include "FuzzNetSession.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	FuzzSupport::SilenceLog();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	NetFuzz::Run(ENetFuzzEnd::Client, Data, Size);
	return 0;
}
