/*
 * Checks and reads JSON values for the map loading code, throwing an FMapFault that carries the
 * place of the bad value. Callers build that place with Child as they descend and pass it to each
 * reader. The Require and Read functions either return a usable value or throw, so callers need no
 * error paths of their own.
 */
#include "MapJson.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace MapJson
{
// Never returns, so code after a call may rely on the failed condition not holding.
void Fail(const std::string& Pointer, std::string Message)
{
	throw FMapFault{Pointer, std::move(Message)};
}

// Appends one step to a JSON Pointer. The escapes keep a key's own slash from looking like a step:
// the key "a/b~c" becomes "/a~1b~0c".
std::string Child(const std::string& Pointer, std::string_view Token)
{
	std::string Out = Pointer;
	Out += '/';
	for (const char C : Token)
	{
		if (C == '~')
		{
			Out += "~0";
		}
		else if (C == '/')
		{
			Out += "~1";
		}
		else
		{
			Out += C;
		}
	}
	return Out;
}

std::string Child(const std::string& Pointer, size_t Index)
{
	return Pointer + '/' + std::to_string(Index);
}

std::string JoinNames(const std::vector<std::string>& Names)
{
	std::string Out;
	for (const std::string& Name : Names)
	{
		Out += Out.empty() ? "" : ", ";
		Out += Name;
	}
	return Out;
}

std::string WithArticle(const std::string& Name)
{
	const bool bVowel = !Name.empty() && std::string_view("AEIOUaeiou").find(Name.front()) != std::string_view::npos;
	return (bVowel ? "an " : "a ") + Name;
}

// Returns Value itself, so a check can wrap the expression that is being read.
const FJson& RequireObject(const FJson& Value, const std::string& Pointer, const char* What)
{
	if (!Value.is_object())
	{
		Fail(Pointer, fmt::format("expected {}", What));
	}
	return Value;
}

const FJson& RequireArray(const FJson& Value, const std::string& Pointer)
{
	if (!Value.is_array())
	{
		Fail(Pointer, "expected an array");
	}
	return Value;
}

void CheckKeys(const FJson& Object, const std::string& Pointer, const std::vector<std::string>& Allowed)
{
	for (const auto& Item : Object.items())
	{
		if (std::find(Allowed.begin(), Allowed.end(), Item.key()) == Allowed.end())
		{
			Fail(Child(Pointer, Item.key()), fmt::format("unknown key (expected one of: {})", JoinNames(Allowed)));
		}
	}
}

// Null means the key is absent; a key whose value is JSON null still gives a pointer. The result
// points into Object and must not outlive it.
const FJson* FindMember(const FJson& Object, const char* Key)
{
	const auto It = Object.find(Key);
	return It == Object.end() ? nullptr : &*It;
}

const FJson& RequireMember(const FJson& Object, const std::string& Pointer, const char* Key)
{
	const FJson* Member = FindMember(Object, Key);
	if (!Member)
	{
		// The fault names the enclosing object, since the missing member has no place of its own.
		Fail(Pointer, fmt::format("missing \"{}\"", Key));
	}
	return *Member;
}

double ReadNumber(const FJson& Value, const std::string& Pointer)
{
	if (!Value.is_number())
	{
		Fail(Pointer, "expected a number");
	}
	const double Number = Value.get<double>();
	if (!std::isfinite(Number))
	{
		Fail(Pointer, "expected a finite number");
	}
	return Number;
}

float ReadFloat(const FJson& Value, const std::string& Pointer)
{
	const double Number = ReadNumber(Value, Pointer);
	// Compared as a double, because converting first would be undefined for a number such as 1e39.
	if (std::fabs(Number) > double(std::numeric_limits<float>::max()))
	{
		Fail(Pointer, "number out of range for a float");
	}
	return float(Number);
}

// Min and Max are inclusive, and Max must not be negative, as it is converted to unsigned below. A
// number written with a fraction, even 3.0, is refused.
int64 ReadInteger(const FJson& Value, const std::string& Pointer, int64 Min, int64 Max)
{
	bool bInRange = false;
	int64 Result = 0;
	// Tested first because unsigned values also count as integers: 18446744073709551615 read as
	// int64 would become -1 and could pass a range that allows -1.
	if (Value.is_number_unsigned())
	{
		const uint64 Unsigned = Value.get<uint64>();
		// A Min of 0 or below holds for any unsigned value; converting a negative Min would give a
		// huge lower bound instead.
		bInRange = Unsigned <= uint64(Max) && (Min <= 0 || Unsigned >= uint64(Min));
		Result = int64(Unsigned);
	}
	else if (Value.is_number_integer())
	{
		Result = Value.get<int64>();
		bInRange = Result >= Min && Result <= Max;
	}
	if (!bInRange)
	{
		Fail(Pointer, fmt::format("expected an integer from {} to {}", Min, Max));
	}
	return Result;
}

bool ReadBool(const FJson& Value, const std::string& Pointer)
{
	if (!Value.is_boolean())
	{
		Fail(Pointer, "expected true or false");
	}
	return Value.get<bool>();
}

const std::string& ReadString(const FJson& Value, const std::string& Pointer)
{
	if (!Value.is_string())
	{
		Fail(Pointer, "expected a string");
	}
	// A reference into the JSON value, valid only while that value lives unchanged.
	return Value.get_ref<const std::string&>();
}

const std::string& ReadName(const FJson& Value, const std::string& Pointer)
{
	const std::string& Name = ReadString(Value, Pointer);
	if (Name.empty())
	{
		Fail(Pointer, "expected a non-empty name");
	}
	return Name;
}

// What describes the expected form as a whole and is used for a wrong type or count; a bad element
// is reported at its own index.
std::vector<float> ReadFloats(const FJson& Value, const std::string& Pointer, size_t MinCount, size_t MaxCount, const char* What)
{
	if (!Value.is_array() || Value.size() < MinCount || Value.size() > MaxCount)
	{
		Fail(Pointer, fmt::format("expected {}", What));
	}
	std::vector<float> Out;
	for (size_t Index = 0; Index < Value.size(); ++Index)
	{
		Out.push_back(ReadFloat(Value[Index], Child(Pointer, Index)));
	}
	return Out;
}

FVector ReadVector(const FJson& Value, const std::string& Pointer)
{
	// The count of exactly 3 is what makes the fixed indices below valid.
	const std::vector<float> F = ReadFloats(Value, Pointer, 3, 3, "[x, y, z]");
	return {F[0], F[1], F[2]};
}

FRotator ReadRotator(const FJson& Value, const std::string& Pointer)
{
	const std::vector<float> F = ReadFloats(Value, Pointer, 3, 3, "[pitch, yaw, roll]");
	return {F[0], F[1], F[2]};
}
}
