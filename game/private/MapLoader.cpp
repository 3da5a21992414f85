#include "MapData.h"

#include <fmt/format.h>

#include <fstream>
#include <sstream>

using namespace MapJson;

void FMapData::Load(const FJson& Root)
{
	RequireObject(Root, "", "the map to be a JSON object");
	CheckKeys(Root, "", {"description", "materials", "curves", "responseMaps", "classes", "world", "actors", "players", "timeline", "duration"});
	if (const FJson* Description = FindMember(Root, "description"))
	{
		ReadString(*Description, "/description");
	}
	// Each section may refer only to those before it: materials, curves, maps, classes, actors, players.
	if (const FJson* Materials = FindMember(Root, "materials"))
	{
		LoadMaterials(*Materials, "/materials");
	}
	if (const FJson* Curves = FindMember(Root, "curves"))
	{
		LoadCurves(*Curves, "/curves");
	}
	if (const FJson* ResponseMaps = FindMember(Root, "responseMaps"))
	{
		LoadResponseMaps(*ResponseMaps, "/responseMaps");
	}
	if (const FJson* ClassList = FindMember(Root, "classes"))
	{
		LoadClasses(*ClassList, "/classes");
	}
	if (const FJson* World = FindMember(Root, "world"))
	{
		LoadWorld(*World, "/world");
	}
	if (const FJson* ActorList = FindMember(Root, "actors"))
	{
		LoadActors(*ActorList, "/actors");
	}
	if (const FJson* PlayerList = FindMember(Root, "players"))
	{
		LoadPlayers(*PlayerList, "/players");
	}
	if (const FJson* Timeline = FindMember(Root, "timeline"))
	{
		LoadTimeline(*Timeline, "/timeline");
	}
	Duration = ReadNumber(RequireMember(Root, "", "duration"), "/duration");
	if (!(Duration > 0.0) || Duration > 86400.0)
	{
		Fail("/duration", "expected seconds above 0 and at most 86400");
	}
}

void FMapData::Release()
{
	for (const TObjectPtr<UObject>& Asset : Assets)
	{
		if (UObject* Live = Asset.Get())
		{
			Live->MarkPendingKill();
		}
	}
	Assets.clear();
	AssetsByName.clear();
	if (Classes.empty())
	{
		FUObjectArray::Get().CollectGarbage();
		return;
	}
	bool bInstancesLeft = false;
	FUObjectArray::Get().ForEachObject([&](UObject* Object) {
		if (!Object->IsTemplate() && std::find(Classes.begin(), Classes.end(), Object->GetClass()) != Classes.end())
		{
			bInstancesLeft = true;
		}
	});
	if (!ensure(!bInstancesLeft))
	{
		// Freeing a class under a live object would leave it dangling; keep the classes instead.
		Classes.clear();
		return;
	}
	for (UClass* Class : Classes)
	{
		Class->GetDefaultObject()->MarkPendingKill();
	}
	FUObjectArray::Get().CollectGarbage();
	// Children before parents.
	for (auto It = Classes.rbegin(); It != Classes.rend(); ++It)
	{
		FReflectionRegistry::Get().RemoveContentClass(*It);
	}
	Classes.clear();
}

FMap::FMap() : Data(std::make_unique<FMapData>())
{
}

FMap::~FMap() = default;

std::unique_ptr<FMap> FMap::LoadFromFile(const std::string& Path, std::string& OutError)
{
	std::ifstream File(Path, std::ios::binary);
	if (!File)
	{
		OutError = fmt::format("{}: cannot open the map file", Path);
		return nullptr;
	}
	std::ostringstream Text;
	Text << File.rdbuf();
	if (File.bad())
	{
		OutError = fmt::format("{}: cannot read the map file", Path);
		return nullptr;
	}
	return LoadFromText(Text.str(), Path, OutError);
}

std::unique_ptr<FMap> FMap::LoadFromText(std::string_view Text, const std::string& FileLabel, std::string& OutError)
{
	std::unique_ptr<FMap> Map(new FMap());
	Map->Data->Label = FileLabel;
	FJson Root;
	try
	{
		Root = FJson::parse(Text.begin(), Text.end());
	}
	catch (const FJson::parse_error& Error)
	{
		// The parser's message carries the line and column; its id prefix does not help a reader.
		std::string Message = Error.what();
		if (const size_t Bracket = Message.find("] "); Message.rfind("[json.exception", 0) == 0 && Bracket != std::string::npos)
		{
			Message = Message.substr(Bracket + 2);
		}
		OutError = fmt::format("{}: malformed JSON: {}", FileLabel, Message);
		return nullptr;
	}
	try
	{
		Map->Data->Load(Root);
	}
	catch (const FMapFault& Fault)
	{
		OutError = Fault.Pointer.empty() ? fmt::format("{}: {}", FileLabel, Fault.Message)
										 : fmt::format("{}: {}: {}", FileLabel, Fault.Pointer, Fault.Message);
		return nullptr;
	}
	catch (const FJson::exception& Error)
	{
		// Every access is type-checked first; this is a safety net, not a path.
		OutError = fmt::format("{}: {}", FileLabel, Error.what());
		return nullptr;
	}
	return Map;
}

double FMap::GetDuration() const
{
	return Data->Duration;
}

const std::vector<UClass*>& FMap::GetClasses() const
{
	return Data->Classes;
}

UObject* FMap::FindAsset(std::string_view Name) const
{
	const auto It = Data->AssetsByName.find(std::string(Name));
	return It == Data->AssetsByName.end() ? nullptr : It->second;
}
