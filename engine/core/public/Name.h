#pragma once

#include "CoreTypes.h"

#include <functional>
#include <string>
#include <string_view>

/// An interned, case-sensitive name: compared and hashed by index. The empty string is NAME_None.
class FName
{
public:
	constexpr FName() = default;
	FName(std::string_view Text);
	FName(const char* Text) : FName(std::string_view(Text)) {}
	FName(const std::string& Text) : FName(std::string_view(Text)) {}

	const std::string& ToString() const;
	const char* c_str() const { return ToString().c_str(); }
	bool IsNone() const { return Index == 0; }
	uint32 GetIndex() const { return Index; }

	bool operator==(const FName& Other) const { return Index == Other.Index; }
	bool operator!=(const FName& Other) const { return Index != Other.Index; }
	bool operator<(const FName& Other) const { return Index < Other.Index; }

private:
	uint32 Index = 0;
};

inline const FName NAME_None;

template <>
struct std::hash<FName>
{
	size_t operator()(const FName& Name) const noexcept { return Name.GetIndex(); }
};
