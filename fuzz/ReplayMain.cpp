// Runs a fuzz target's inputs once each, without libFuzzer: the files given and the files of the
// folders given. The corpus replay tests use it in every build, so a saved reproducer keeps failing
// loudly if its fault comes back.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size);
extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv);

int main(int Argc, char** Argv)
{
	LLVMFuzzerInitialize(&Argc, &Argv);
	std::vector<std::filesystem::path> Inputs;
	for (int Index = 1; Index < Argc; ++Index)
	{
		const std::filesystem::path Path(Argv[Index]);
		if (std::filesystem::is_directory(Path))
		{
			for (const std::filesystem::directory_entry& Entry : std::filesystem::recursive_directory_iterator(Path))
			{
				if (Entry.is_regular_file())
				{
					Inputs.push_back(Entry.path());
				}
			}
		}
		else
		{
			Inputs.push_back(Path);
		}
	}
	std::sort(Inputs.begin(), Inputs.end());
	for (const std::filesystem::path& Input : Inputs)
	{
		std::ifstream File(Input, std::ios::binary);
		const std::vector<char> Bytes((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
		std::printf("%s\n", Input.c_str());
		std::fflush(stdout);
		LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
	}
	std::printf("%zu inputs ran\n", Inputs.size());
	return Inputs.empty() ? 1 : 0;
}
