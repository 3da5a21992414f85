/*
 * Turns text into a pair, an index into one process-wide string table and a number stored plus
 * one, and turns the pair back into text. Interning looks the text up under the table's mutex and
 * appends it when new. Entries are not removed, so an index stays valid once handed out.
 */
#include "Name.h"

#include <charconv>
#include <deque>
#include <limits>
#include <mutex>
#include <unordered_map>

namespace
{
struct FNameTable
{
	std::mutex Mutex;
	std::deque<std::string> Entries{std::string()}; // A deque keeps the strings in place as it grows.
	// Keys are views into Entries; the empty string holds index 0 from the start.
	std::unordered_map<std::string_view, uint32> Lookup{{std::string_view(), 0u}};
};

FNameTable& GetTable()
{
	static FNameTable Table;
	return Table;
}

uint32 Intern(std::string_view Text)
{
	if (Text.empty())
	{
		return 0;
	}
	FNameTable& Table = GetTable();
	std::lock_guard Lock(Table.Mutex);
	if (const auto It = Table.Lookup.find(Text); It != Table.Lookup.end())
	{
		return It->second;
	}
	const uint32 Index = uint32(Table.Entries.size());
	const std::string& Stored = Table.Entries.emplace_back(Text);
	// The key must view Stored, not Text, whose characters belong to the caller and may not last.
	Table.Lookup.emplace(std::string_view(Stored), Index);
	return Index;
}

/// Numbers that fit below the stored number's "plus 1".
constexpr uint32 MaxNumber = std::numeric_limits<uint32>::max() - 1;
}

FName::FName(std::string_view Text)
{
	// "Base_12": the digits read back as they were written, so the text round-trips.
	const size_t Underscore = Text.rfind('_');
	if (Underscore != std::string_view::npos && Underscore > 0 && Underscore + 1 < Text.size())
	{
		const std::string_view Digits = Text.substr(Underscore + 1);
		uint32 Value = 0;
		const auto [End, Error] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), Value);
		const bool bAllDigits = Error == std::errc() && End == Digits.data() + Digits.size() && Digits.find_first_not_of("0123456789") == std::string_view::npos;
		// 4294967295 is refused because adding 1 would wrap to 0, which means no number.
		// "Rifle_007" stays whole, as it would read back as "Rifle_7".
		if (bAllDigits && (Digits[0] != '0' || Digits.size() == 1) && Value <= MaxNumber)
		{
			Index = Intern(Text.substr(0, Underscore));
			Number = Value + 1;
			return;
		}
	}
	Index = Intern(Text);
}

FName::FName(FName Base, uint32 InNumber)
{
	// None numbered 5 becomes "_5", which the text constructor interns whole, since nothing stands
	// before the underscore.
	if (InNumber > MaxNumber || Base.IsNone())
	{
		*this = FName(Base.ToString() + "_" + std::to_string(InNumber));
		return;
	}
	// "Rifle_2" numbered 5 reads "Rifle_2_5": the base "Rifle_2" with the number 5.
	Index = Base.Number == 0 ? Base.Index : MakeBase(Base.ToString()).Index;
	Number = InNumber + 1;
}

FName FName::MakeBase(std::string_view Text)
{
	FName Name;
	Name.Index = Intern(Text);
	return Name;
}

const std::string& FName::GetPlainString() const
{
	FNameTable& Table = GetTable();
	std::lock_guard Lock(Table.Mutex);
	// The reference may outlive the lock because entries are neither moved nor changed once added.
	return Table.Entries[Index];
}

std::string FName::ToString() const
{
	if (Number == 0)
	{
		return GetPlainString();
	}
	std::string Text = GetPlainString();
	Text += '_';
	Text += std::to_string(Number - 1);
	return Text;
}

uint32 FName::NumInterned()
{
	FNameTable& Table = GetTable();
	std::lock_guard Lock(Table.Mutex);
	return uint32(Table.Entries.size());
}
