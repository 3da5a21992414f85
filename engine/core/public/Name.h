#pragma once

#include "CoreTypes.h"

#include <functional>
#include <string>
#include <string_view>

/// A case-sensitive name: an interned base and a number, compared and hashed by both. "Bullet_12"
/// is the base "Bullet" with the number 12, so the names of many objects of one class share one
/// interned string and a name leaves nothing behind when its object goes. A trailing "_" and digits
/// split off as the number unless the digits start with a 0 (other than "_0" itself). The empty
/// string is NAME_None.
class FName
{
public:
	constexpr FName() = default;
	FName(std::string_view Text);
	FName(const char* Text) : FName(std::string_view(Text)) {}
	FName(const std::string& Text) : FName(std::string_view(Text)) {}
	/// Base with a number: the name that reads "Base_Number".
	FName(FName Base, uint32 Number);
	/// The whole of Text as a base, without splitting a number off: the base of "Text_N" names.
	static FName MakeBase(std::string_view Text);

	/// The name as text: the base, then "_" and the number when it has one.
	std::string ToString() const;
	/// The interned base alone.
	const std::string& GetPlainString() const;
	bool IsNone() const { return Index == 0 && Number == 0; }
	/// Index of the interned base.
	uint32 GetIndex() const { return Index; }
	/// The number plus 1; 0 for a name without a number.
	uint32 GetNumber() const { return Number; }

	/// Strings interned so far, the empty one included (for tests and benchmarks).
	static uint32 NumInterned();

	bool operator==(const FName& Other) const { return Index == Other.Index && Number == Other.Number; }
	bool operator!=(const FName& Other) const { return !(*this == Other); }
	bool operator<(const FName& Other) const { return Index != Other.Index ? Index < Other.Index : Number < Other.Number; }

private:
	uint32 Index = 0;
	uint32 Number = 0;
};

inline const FName NAME_None;

template <>
struct std::hash<FName>
{
	size_t operator()(const FName& Name) const noexcept { return Name.GetIndex() ^ (size_t(Name.GetNumber()) * 0x9E3779B97F4A7C15ull); }
};
