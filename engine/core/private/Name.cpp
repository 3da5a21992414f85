#include "Name.h"

#include <deque>
#include <mutex>
#include <unordered_map>

namespace
{
struct FNameTable
{
	std::mutex Mutex;
	std::deque<std::string> Entries{std::string()}; // A deque keeps the strings in place as it grows.
	std::unordered_map<std::string_view, uint32> Lookup{{std::string_view(), 0u}};
};

FNameTable& GetTable()
{
	static FNameTable Table;
	return Table;
}
}

FName::FName(std::string_view Text)
{
	if (Text.empty())
	{
		return;
	}
	FNameTable& Table = GetTable();
	std::lock_guard Lock(Table.Mutex);
	if (const auto It = Table.Lookup.find(Text); It != Table.Lookup.end())
	{
		Index = It->second;
		return;
	}
	Index = uint32(Table.Entries.size());
	const std::string& Stored = Table.Entries.emplace_back(Text);
	Table.Lookup.emplace(std::string_view(Stored), Index);
}

const std::string& FName::ToString() const
{
	FNameTable& Table = GetTable();
	std::lock_guard Lock(Table.Mutex);
	return Table.Entries[Index];
}
