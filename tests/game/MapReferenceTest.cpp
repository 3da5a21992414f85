/*
 * Holds docs/maps.md to what the loader and the reflected classes take. Each test reads the
 * reference afresh from the source tree: one loads its JSON examples, one looks up the editable
 * properties, and one draws key names out of the loader's own error messages and looks those up. A
 * name counts as listed only when it stands between backticks, so a mention in plain prose does
 * not pass.
 */
#include "MapLoader.h"

#include "PhysicalMaterial.h"
#include "TJBarrel.h"
#include "TJBullet.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
/// The map reference, docs/maps.md of the source tree.
std::string ReadMapReference()
{
	// A file that cannot be opened gives an empty string, not an error. The first test asserts
	// against that; in the others the lookups then fail.
	std::ifstream File(TRAJECTRA_SOURCE_DIR "/docs/maps.md");
	std::ostringstream Text;
	Text << File.rdbuf();
	return Text.str();
}

/// The text of every ```json block, in order.
std::vector<std::string> JsonBlocks(const std::string& Text)
{
	std::vector<std::string> Blocks;
	const std::string Open = "```json\n";
	for (size_t Start = Text.find(Open); Start != std::string::npos; Start = Text.find(Open, Start))
	{
		Start += Open.size();
		const size_t End = Text.find("```", Start);
		// An opening fence without a closing one ends the scan, and its block is left out.
		if (End == std::string::npos)
		{
			break;
		}
		Blocks.push_back(Text.substr(Start, End - Start));
		// The search resumes at the closing fence, so the text of a block is not scanned for
		// further fences.
		Start = End;
	}
	return Blocks;
}
}

TEST(MapReference, EveryExampleIsJsonAndEveryCompleteMapLoads)
{
	const std::string Reference = ReadMapReference();
	ASSERT_FALSE(Reference.empty());
	const std::vector<std::string> Blocks = JsonBlocks(Reference);
	int32 Complete = 0;
	for (const std::string& Block : Blocks)
	{
		SCOPED_TRACE(Block.substr(0, 80));
		// With exceptions turned off, a syntax error gives a discarded value instead of a throw,
		// and the assertion reports it with the block's first 80 characters from the trace.
		const nlohmann::json Parsed = nlohmann::json::parse(Block, nullptr, false);
		ASSERT_FALSE(Parsed.is_discarded());
		// A map with its duration is a complete one; the others show one section.
		if (!Parsed.contains("duration"))
		{
			continue;
		}
		++Complete;
		std::string Error;
		EXPECT_TRUE(FMap::LoadFromText(Block, "maps.md", Error)) << Error;
	}
	// Keeps the test from passing on nothing: if the fences changed their form, Blocks would be
	// empty and the loop would check no map.
	EXPECT_GE(Complete, 3);
}

TEST(MapReference, EveryEditablePropertyOfTheContentClassesIsListed)
{
	const std::string Reference = ReadMapReference();
	const UStruct* const Structs[] = {ATJBullet::StaticClass(), UTJBarrel::StaticClass(), UPhysicalMaterial::StaticClass(),
		FTJMaterialResponseMapEntry::StaticStruct()};
	for (const UStruct* Struct : Structs)
	{
		for (const FProperty* Property : Struct->GetProperties())
		{
			if (Property->HasAnyPropertyFlags(CPF_Edit))
			{
				// Formatted, not concatenated: GCC 12 at -O3 takes "`" + std::string for an overlapping
				// copy (-Wrestrict, a false positive).
				EXPECT_NE(Reference.find(fmt::format("`{}`", Property->Name.ToString())), std::string::npos)
					<< Struct->GetName() << "." << Property->Name.ToString();
			}
		}
	}
}

TEST(MapReference, EveryKeyTheLoaderTakesIsListed)
{
	const std::string Reference = ReadMapReference();
	// Each map has a key that no section takes, "bogus", in one place; the loader's error lists the
	// keys that the place takes.
	const char* const Probes[] = {
		R"({"bogus": 1, "duration": 1})",
		R"({"world": {"bogus": 1}, "duration": 1})",
		R"({"curves": {"C": {"keys": [], "bogus": 1}}, "duration": 1})",
		R"({"responseMaps": {"M": {"entries": {}, "bogus": 1}}, "duration": 1})",
		R"({"classes": {"C": {"parent": "Actor", "bogus": 1}}, "duration": 1})",
		R"({"actors": [{"name": "A", "bogus": 1}], "duration": 1})",
		R"({"actors": [{"name": "A", "components": [{"name": "B", "shape": "box", "extent": [1, 1, 1], "bogus": 1}]}], "duration": 1})",
		R"({"actors": [{"name": "A", "components": [{"name": "B", "shape": "capsule", "radius": 1, "halfHeight": 1, "bogus": 1}]}], "duration": 1})",
		R"({"actors": [{"name": "A", "components": [{"name": "B", "shape": "sphere", "radius": 1, "bogus": 1}]}], "duration": 1})",
		R"({"actors": [{"name": "A", "components": [{"name": "B", "shape": "mesh", "vertices": [], "indices": [], "bogus": 1}]}], "duration": 1})",
		R"({"actors": [{"name": "A", "components": [{"name": "B", "class": "SceneComponent", "bogus": 1}]}], "duration": 1})",
		R"({"timeline": [{"time": 0, "call": "Spawn", "bogus": 1}], "duration": 1})",
	};
	const std::string Listing = "unknown key (expected one of: ";
	for (const char* Probe : Probes)
	{
		SCOPED_TRACE(Probe);
		std::string Error;
		EXPECT_FALSE(FMap::LoadFromText(Probe, "probe.json", Error));
		const size_t Start = Error.find(Listing);
		// Without the listing Start is npos, and the offsets computed from it below would wrap
		// round.
		ASSERT_NE(Start, std::string::npos) << Error;
		// Cuts out the text between the listing's opening and the last ')'. From "(expected one
		// of: a, b)" it takes "a, b"; std::ws then skips the space after the comma, so the second
		// key is "b" and not " b".
		std::stringstream Keys(Error.substr(Start + Listing.size(), Error.rfind(')') - Start - Listing.size()));
		for (std::string Key; std::getline(Keys >> std::ws, Key, ',');)
		{
			EXPECT_NE(Reference.find("`" + Key + "`"), std::string::npos) << Key;
		}
	}
}
