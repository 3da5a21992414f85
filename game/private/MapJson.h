#pragma once

#include "EngineMinimal.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

// File order matters (a map's timeline ties go in file order, errors name the first fault), so the
// map is read into an ordered document.
using FJson = nlohmann::ordered_json;

/// Reading a map's JSON: every reader checks the value's type and range and, on a fault, throws an
/// FMapFault naming the place (a JSON pointer) and what is wrong.
namespace MapJson
{
/// A fault in the map: where (JSON pointer) and what. Thrown inside the loader only; the public
/// interface turns it into an error message.
struct FMapFault
{
	std::string Pointer;
	std::string Message;
};

[[noreturn]] void Fail(const std::string& Pointer, std::string Message);

/// Pointer to a member: '~' and '/' are escaped as the pointer syntax requires.
std::string Child(const std::string& Pointer, std::string_view Token);
std::string Child(const std::string& Pointer, size_t Index);
std::string JoinNames(const std::vector<std::string>& Names);
/// The class name with its article: "a CurveFloat", "an Actor".
std::string WithArticle(const std::string& Name);

const FJson& RequireObject(const FJson& Value, const std::string& Pointer, const char* What = "an object");
const FJson& RequireArray(const FJson& Value, const std::string& Pointer);
/// Rejects members not in Allowed: a misspelt key would otherwise be silently ignored.
void CheckKeys(const FJson& Object, const std::string& Pointer, const std::vector<std::string>& Allowed);
/// The member Key of Object; null when there is none.
const FJson* FindMember(const FJson& Object, const char* Key);
const FJson& RequireMember(const FJson& Object, const std::string& Pointer, const char* Key);

double ReadNumber(const FJson& Value, const std::string& Pointer);
float ReadFloat(const FJson& Value, const std::string& Pointer);
int64 ReadInteger(const FJson& Value, const std::string& Pointer, int64 Min, int64 Max);
bool ReadBool(const FJson& Value, const std::string& Pointer);
const std::string& ReadString(const FJson& Value, const std::string& Pointer);
/// A non-empty string.
const std::string& ReadName(const FJson& Value, const std::string& Pointer);
/// Count numbers in an array, as floats; What names the layout for the error ("[x, y, z]").
std::vector<float> ReadFloats(const FJson& Value, const std::string& Pointer, size_t MinCount, size_t MaxCount, const char* What);
FVector ReadVector(const FJson& Value, const std::string& Pointer);
/// [pitch, yaw, roll] in degrees.
FRotator ReadRotator(const FJson& Value, const std::string& Pointer);
}
