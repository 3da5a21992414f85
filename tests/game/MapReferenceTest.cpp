#include "MapLoader.h"

#include "PhysicalMaterial.h"
#include "TJBarrel.h"
#include "TJBullet.h"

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
		if (End == std::string::npos)
		{
			break;
		}
		Blocks.push_back(Text.substr(Start, End - Start));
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
				EXPECT_NE(Reference.find("`" + Property->Name.ToString() + "`"), std::string::npos)
					<< Struct->GetName() << "." << Property->Name.ToString();
			}
		}
	}
}
