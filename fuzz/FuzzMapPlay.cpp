// Structurally valid maps with mutated values, loaded and played for a few frames on a server with
// one client: content values must never crash the game, hang a frame or corrupt memory. The
// mutator keeps the map's JSON shape and changes its values (numbers to extremes, names to other
// names of the map, flags flipped, list entries dropped or doubled), so that most inputs load and
// reach the world, the bullets and the network.
#include "FuzzSupport.h"
#include "VelmorantGame.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace
{
std::FILE* Discard = nullptr;

#ifdef TRAJECTRA_LIBFUZZER
/// Every value of the document, with the arrays and objects that hold them.
void CollectValues(nlohmann::json& Value, std::vector<nlohmann::json*>& OutLeaves, std::vector<nlohmann::json*>& OutLists,
	std::vector<std::string>& OutStrings)
{
	if (Value.is_object())
	{
		for (auto& [Key, Member] : Value.items())
		{
			OutStrings.push_back(Key);
			CollectValues(Member, OutLeaves, OutLists, OutStrings);
		}
		return;
	}
	if (Value.is_array())
	{
		OutLists.push_back(&Value);
		for (nlohmann::json& Element : Value)
		{
			CollectValues(Element, OutLeaves, OutLists, OutStrings);
		}
		return;
	}
	if (Value.is_string())
	{
		OutStrings.push_back(Value.get<std::string>());
	}
	OutLeaves.push_back(&Value);
}

double MutateNumber(double Number, std::minstd_rand& Random)
{
	static const double Extremes[] = {0.0, -0.0, 1.0, -1.0, 0.5, 1e-10, -1e-10, 1e-38, 1e-300, 100.0, 1e4, 1e6, 1e10, -1e10, 1e20, 1e30,
		-1e30, 3.4e38, -3.4e38, 1e39, 1e300, -1e300, 2147483647.0, -2147483648.0, 4294967296.0, 282317779.0};
	switch (Random() % 5)
	{
	case 0:
		return Extremes[Random() % std::size(Extremes)];
	case 1:
		return -Number;
	case 2:
		return Number * std::ldexp(1.0, int(Random() % 41) - 20);
	case 3:
		return Number + double(int(Random() % 21) - 10);
	default:
		return std::uniform_real_distribution<double>(-1e4, 1e4)(Random);
	}
}

void MutateLeaf(nlohmann::json& Leaf, const std::vector<std::string>& Strings, std::minstd_rand& Random)
{
	if (Leaf.is_number())
	{
		const double Mutated = MutateNumber(Leaf.get<double>(), Random);
		// Whole numbers stay integers where they fit, so the loader's integer fields see them too.
		if (Leaf.is_number_integer() && std::abs(Mutated) < 9e18 && Mutated == std::trunc(Mutated))
		{
			Leaf = int64_t(Mutated);
		}
		else
		{
			Leaf = Mutated;
		}
	}
	else if (Leaf.is_boolean())
	{
		Leaf = !Leaf.get<bool>();
	}
	else if (Leaf.is_string() && !Strings.empty())
	{
		Leaf = Random() % 8 == 0 ? std::string() : Strings[Random() % Strings.size()];
	}
	// Now and then a value of the wrong kind, for the loader's checks.
	if (Random() % 32 == 0)
	{
		switch (Random() % 3)
		{
		case 0:
			Leaf = nullptr;
			break;
		case 1:
			Leaf = "x";
			break;
		default:
			Leaf = nlohmann::json::array({1, 2, 3});
			break;
		}
	}
}

void MutateList(nlohmann::json& List, std::minstd_rand& Random)
{
	if (List.empty())
	{
		return;
	}
	const size_t Index = Random() % List.size();
	if (Random() % 2 == 0)
	{
		List.erase(Index);
	}
	else
	{
		List.push_back(List[Index]);
	}
}
#endif
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	FuzzSupport::SilenceLog();
	Discard = std::fopen("/dev/null", "w");
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	FGameOptions Options;
	Options.MapPath = FuzzSupport::WriteScratchFile(Data, Size);
	Options.Seed = 1;
	Options.Fps = 60;
	Options.Seconds = 0.25;
	Options.Clients = 1;
	const int32 ExitCode = RunGame(Options, Discard, Discard);
	// 0 played, 2 refused; anything else is a broken promise.
	if (ExitCode != 0 && ExitCode != 2)
	{
		std::abort();
	}
	return 0;
}

#ifdef TRAJECTRA_LIBFUZZER
extern "C" size_t LLVMFuzzerMutate(uint8_t* Data, size_t Size, size_t MaxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* Data, size_t Size, size_t MaxSize, unsigned int Seed)
{
	nlohmann::json Map = nlohmann::json::parse(Data, Data + Size, nullptr, false);
	if (Map.is_discarded())
	{
		// Not a map any more (a crossover cut it): the ordinary byte mutations.
		return LLVMFuzzerMutate(Data, Size, MaxSize);
	}
	std::minstd_rand Random(Seed);
	std::vector<nlohmann::json*> Leaves;
	std::vector<nlohmann::json*> Lists;
	std::vector<std::string> Strings;
	CollectValues(Map, Leaves, Lists, Strings);
	const int32 Changes = 1 + int32(Random() % 3);
	for (int32 Change = 0; Change < Changes; ++Change)
	{
		if (!Lists.empty() && Random() % 10 == 0)
		{
			// Changes the shape of what the other pointers lead to: the last change of this round.
			MutateList(*Lists[Random() % Lists.size()], Random);
			break;
		}
		if (!Leaves.empty())
		{
			MutateLeaf(*Leaves[Random() % Leaves.size()], Strings, Random);
		}
	}
	const std::string Text = Map.dump(1, '\t');
	if (Text.size() > MaxSize)
	{
		return LLVMFuzzerMutate(Data, Size, MaxSize);
	}
	std::copy(Text.begin(), Text.end(), Data);
	return Text.size();
}
#endif
