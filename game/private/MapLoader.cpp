#include "MapData.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

using namespace MapJson;

namespace
{
/// Bytes: far above any real map (the default range is a few kilobytes; a 300 MB map takes seconds
/// to load), and low enough that no mistake (a log file, a disk image) is read whole.
constexpr size_t MaxMapFileBytes = size_t(64) << 20;

/// Text with its control characters escaped, so that an error stays one whole line: keys and
/// names from a map may hold a newline or a NUL.
std::string OneLine(std::string_view Text)
{
	std::string Out;
	for (const char C : Text)
	{
		const unsigned char Byte = static_cast<unsigned char>(C);
		if (C == '\n')
		{
			Out += "\\n";
		}
		else if (C == '\r')
		{
			Out += "\\r";
		}
		else if (C == '\t')
		{
			Out += "\\t";
		}
		else if (Byte < 0x20 || Byte == 0x7f)
		{
			Out += fmt::format("\\u{:04x}", unsigned(Byte));
		}
		else
		{
			Out += C;
		}
	}
	return Out;
}

/// The parser's message without its "[json.exception.…] " id, which does not help a reader.
std::string WithoutExceptionId(std::string Message)
{
	if (const size_t Bracket = Message.find("] "); Message.rfind("[json.exception", 0) == 0 && Bracket != std::string::npos)
	{
		Message = Message.substr(Bracket + 2);
	}
	return Message;
}
}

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
	// Checked before reading: a directory or a device (/dev/zero) would otherwise be read as if it
	// were text, the device for ever.
	std::error_code Failure;
	const std::filesystem::file_status Status = std::filesystem::status(Path, Failure);
	if (Failure)
	{
		OutError = OneLine(fmt::format("{}: cannot open the map file: {}", Path, Failure.message()));
		return nullptr;
	}
	if (std::filesystem::is_directory(Status))
	{
		OutError = OneLine(fmt::format("{}: is a directory, not a map file", Path));
		return nullptr;
	}
	if (!std::filesystem::is_regular_file(Status))
	{
		OutError = OneLine(fmt::format("{}: not a regular file; a map is read from a file", Path));
		return nullptr;
	}
	std::FILE* File = std::fopen(Path.c_str(), "rb");
	if (!File)
	{
		OutError = OneLine(fmt::format("{}: cannot open the map file: {}", Path, std::strerror(errno)));
		return nullptr;
	}
	// Read up to one byte past the limit, whatever size the file claims (it may grow while read).
	std::string Text;
	char Buffer[65536];
	size_t Read = 0;
	while (Text.size() <= MaxMapFileBytes && (Read = std::fread(Buffer, 1, sizeof Buffer, File)) > 0)
	{
		Text.append(Buffer, Read);
	}
	const bool bReadFailed = std::ferror(File) != 0;
	const int ReadErrno = errno;
	std::fclose(File);
	if (bReadFailed)
	{
		OutError = OneLine(fmt::format("{}: cannot read the map file: {}", Path, std::strerror(ReadErrno)));
		return nullptr;
	}
	if (Text.size() > MaxMapFileBytes)
	{
		OutError = OneLine(fmt::format("{}: the map file is larger than {} MiB", Path, MaxMapFileBytes >> 20));
		return nullptr;
	}
	if (Text.empty())
	{
		OutError = OneLine(fmt::format("{}: the map file is empty", Path));
		return nullptr;
	}
	return LoadFromText(Text, Path, OutError);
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
		// The parser's message carries the line and column.
		OutError = OneLine(fmt::format("{}: malformed JSON: {}", FileLabel, WithoutExceptionId(Error.what())));
		return nullptr;
	}
	catch (const FJson::out_of_range& Error)
	{
		// A number beyond a double's range ("1e400") is valid JSON that no double holds.
		OutError = OneLine(fmt::format("{}: {}: too large for any number", FileLabel, WithoutExceptionId(Error.what())));
		return nullptr;
	}
	catch (const FJson::exception& Error)
	{
		OutError = OneLine(fmt::format("{}: malformed JSON: {}", FileLabel, WithoutExceptionId(Error.what())));
		return nullptr;
	}
	try
	{
		Map->Data->Load(Root);
	}
	catch (const FMapFault& Fault)
	{
		OutError = OneLine(Fault.Pointer.empty() ? fmt::format("{}: {}", FileLabel, Fault.Message)
												 : fmt::format("{}: {}: {}", FileLabel, Fault.Pointer, Fault.Message));
		return nullptr;
	}
	catch (const FJson::exception& Error)
	{
		// Every access is type-checked first; this is a safety net, not a path.
		OutError = OneLine(fmt::format("{}: {}", FileLabel, Error.what()));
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
