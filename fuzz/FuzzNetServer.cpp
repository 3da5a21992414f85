// Packets into the server of a live server–client pair, as if the client had sent them.
#include "FuzzNetSession.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	FuzzSupport::SilenceLog();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	NetFuzz::Run(ENetFuzzEnd::Server, Data, Size);
	return 0;
}
