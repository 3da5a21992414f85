// Writes the seed inputs of the two network targets from the traffic of a real session:
//   fuzz_net_record SERVER_DIR CLIENT_DIR
#include "FuzzNetSession.h"
#include "FuzzSupport.h"

#include <cstdio>

int main(int Argc, char** Argv)
{
	if (Argc != 3)
	{
		std::fprintf(stderr, "usage: %s SERVER_SEED_DIR CLIENT_SEED_DIR\n", Argv[0]);
		return 2;
	}
	FuzzSupport::SilenceLog();
	const int32_t Server = NetFuzz::Record(ENetFuzzEnd::Server, Argv[1]);
	const int32_t Client = NetFuzz::Record(ENetFuzzEnd::Client, Argv[2]);
	std::printf("recorded %d seeds into the server, %d into the client\n", Server, Client);
	return 0;
}
