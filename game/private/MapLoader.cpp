#include "MapLoader.h"

#include "CurveFloat.h"
#include "Dispatch.h"
#include "TJBullet.h"
#include "TJMaterialResponseMap.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <unordered_map>

// File order matters (a map's timeline ties go in file order, errors name the first fault), so the
// map is read into an ordered document.
using FJson = nlohmann::ordered_json;

namespace
{
/// A fault in the map: where (JSON pointer) and what. Thrown inside the loader only; the public
/// interface turns it into an error message.
struct FMapFault
{
	std::string Pointer;
	std::string Message;
};

[[noreturn]] void Fail(const std::string& Pointer, std::string Message)
{
	throw FMapFault{Pointer, std::move(Message)};
}

/// Pointer to a member: '~' and '/' are escaped as the pointer syntax requires.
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

/// The class name with its article: "a CurveFloat", "an Actor".
std::string WithArticle(const std::string& Name)
{
	const bool bVowel = !Name.empty() && std::string_view("AEIOUaeiou").find(Name.front()) != std::string_view::npos;
	return (bVowel ? "an " : "a ") + Name;
}

const FJson& RequireObject(const FJson& Value, const std::string& Pointer, const char* What = "an object")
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

/// Rejects members not in Allowed: a misspelt key would otherwise be silently ignored.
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
	if (std::fabs(Number) > double(std::numeric_limits<float>::max()))
	{
		Fail(Pointer, "number out of range for a float");
	}
	return float(Number);
}

int64 ReadInteger(const FJson& Value, const std::string& Pointer, int64 Min, int64 Max)
{
	bool bInRange = false;
	int64 Result = 0;
	if (Value.is_number_unsigned())
	{
		const uint64 Unsigned = Value.get<uint64>();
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

/// Count numbers in an array, as floats; What names the layout for the error ("[x, y, z]").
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
	const std::vector<float> F = ReadFloats(Value, Pointer, 3, 3, "[x, y, z]");
	return {F[0], F[1], F[2]};
}

FRotator ReadRotator(const FJson& Value, const std::string& Pointer)
{
	const std::vector<float> F = ReadFloats(Value, Pointer, 3, 3, "[pitch, yaw, roll]");
	return {F[0], F[1], F[2]};
}

/// Memory for one value of a reflected type, constructed and destroyed with it.
class FScratchValue
{
public:
	explicit FScratchValue(const FPropertyType& InType) : Type(InType)
	{
		Memory = ::operator new(Type.Size, std::align_val_t(Type.Align));
		Type.Construct(Memory);
	}
	~FScratchValue()
	{
		Type.Destruct(Memory);
		::operator delete(Memory, std::align_val_t(Type.Align));
	}
	FScratchValue(const FScratchValue&) = delete;
	FScratchValue& operator=(const FScratchValue&) = delete;
	void* Get() const { return Memory; }

private:
	const FPropertyType& Type;
	void* Memory;
};

const char* InterpModeName(ERichCurveInterpMode Mode)
{
	switch (Mode)
	{
	case ERichCurveInterpMode::RCIM_Linear: return "linear";
	case ERichCurveInterpMode::RCIM_Constant: return "constant";
	case ERichCurveInterpMode::RCIM_Cubic: return "cubic";
	}
	return "linear";
}

/// Where a value may name a placed actor.
enum class EActorRefs : uint8
{
	Allowed,         ///< Timeline arguments: resolved at each call.
	NotInDefaults,   ///< Class defaults and assets exist before any world.
	NotInComponents, ///< Component properties are set while the world's actors are still being placed.
};

/// The plain scene component that roots an actor whose first component is no shape.
const char* const ImplicitRootName = "Root";

constexpr double TimelineTolerance = 1e-6; ///< Seconds: a call due within this of a frame's time runs in it.
constexpr int64 MaxRepeat = 1000000;
constexpr double MaxShapeSize = 1e8; ///< cm: larger shapes are surely a typo, and upset the collision world.
}

struct FComponentDesc
{
	std::string Name;
	/// The class of a plain component ("class", without "shape"); null for a shape or mesh body.
	UClass* Class = nullptr;
	/// Its properties, checked at load and set on each world's copy.
	FJson Properties;
	std::string PropertiesPointer;
	/// Index into the actor's components of the scene component it is attached to; -1: the root.
	int32 AttachTo = -1;
	std::string AttachToName; ///< As written; resolved once every component of the actor is read.
	FTransform Relative;      ///< A plain scene component's place relative to its attach parent.
	std::optional<FBodyShape> Shape;      ///< Simple shape; unset for a mesh.
	std::shared_ptr<const FTriMesh> Mesh; ///< Complex collision; null for simple shapes.
	UPhysicalMaterial* Material = nullptr; ///< Held alive by the map's assets.
	std::optional<ECollisionChannel> ObjectType;
	std::vector<std::pair<ECollisionChannel, ECollisionResponse>> Responses;
	bool bSimulate = false;
	float Mass = 0.f; ///< kg; 0: from the volume and the material's density.
};

struct FActorDesc
{
	std::string Name;
	UClass* Class = nullptr;
	FTransform Transform;
	int32 AttachParent = -1; ///< Index into the map's actors, -1 for none.
	std::vector<FComponentDesc> Components;
	/// Rooted by a plain scene component named ImplicitRootName: the actor has no components, or its
	/// first is no shape (the first shape or mesh body is the root otherwise).
	bool bImplicitRoot = true;

	/// Index of the component named Name; -1 for none.
	int32 FindComponent(std::string_view ComponentName) const
	{
		for (size_t Index = 0; Index < Components.size(); ++Index)
		{
			if (Components[Index].Name == ComponentName)
			{
				return int32(Index);
			}
		}
		return -1;
	}
};

struct FCallDesc
{
	double Time = 0.0;     ///< Seconds of play of the first call.
	int32 Repeat = 1;      ///< Calls in all.
	double Interval = 0.0; ///< Seconds between the calls.
	const FFunction* Function = nullptr;
	int32 Target = -1; ///< Actor index; -1 for a static function.
	int32 TargetComponent = -1; ///< Index into the target actor's components; -1 calls the actor.
	FJson Args;        ///< Checked at load, converted again at each call (actor references resolve then).
	std::string Pointer;
	int32 Made = 0;

	double NextTime() const { return Time + Interval * double(Made); }
};

struct FBuiltWorld
{
	TWeakObjectPtr<UWorld> World;
	std::vector<TWeakObjectPtr<AActor>> Actors; ///< By actor index; null where the spawn failed.
	/// By actor index, then component index, as the map lists them.
	std::vector<std::vector<TWeakObjectPtr<UActorComponent>>> Components;
};

struct FMapData
{
	std::string Label;
	double Duration = 0.0;
	std::optional<float> GravityZ;
	std::optional<FIntVector> Origin;

	std::vector<TObjectPtr<UObject>> Assets;
	std::unordered_map<std::string, UObject*> AssetsByName;
	std::vector<UClass*> Classes;
	std::vector<FActorDesc> Actors;
	std::unordered_map<std::string, int32> ActorsByName;
	/// The actors placed in each built world, by actor index; the first world built is the one
	/// the timeline acts on and actor references resolve to.
	std::vector<FBuiltWorld> Built;
	std::vector<FCallDesc> Calls;
	int32 CallsMade = 0;

	/// The first world's actors; empty before any world is built.
	const std::vector<TWeakObjectPtr<AActor>>& Spawned() const
	{
		static const std::vector<TWeakObjectPtr<AActor>> None;
		return Built.empty() ? None : Built.front().Actors;
	}
	const FBuiltWorld* FindBuilt(const UWorld& World) const
	{
		for (const FBuiltWorld& Entry : Built)
		{
			if (Entry.World.Get() == &World)
			{
				return &Entry;
			}
		}
		return nullptr;
	}

	~FMapData() { Release(); }
	void Release();

	// Loading, in the order the map is read.
	void Load(const FJson& Root);
	void LoadMaterials(const FJson& Value, const std::string& Pointer);
	void LoadCurves(const FJson& Value, const std::string& Pointer);
	void LoadResponseMaps(const FJson& Value, const std::string& Pointer);
	void LoadClasses(const FJson& Value, const std::string& Pointer);
	UClass* LoadClass(const FJson& ClassList, const std::string& Name, const std::string& Pointer, std::unordered_map<std::string, int32>& State);
	void LoadWorld(const FJson& Value, const std::string& Pointer);
	void LoadActors(const FJson& Value, const std::string& Pointer);
	FComponentDesc LoadComponent(const FJson& Value, const std::string& Pointer, bool bFirst);
	FComponentDesc LoadClassComponent(const FJson& Value, const std::string& Pointer);
	/// Resolves the attachments of Actor's plain components; they must form a tree under the root.
	void ResolveComponentAttachments(FActorDesc& Actor, const std::string& ComponentsPointer) const;
	/// Splits a timeline target, "Actor" or "Actor.Component", into the actor and component indices.
	void ResolveTarget(const std::string& TargetName, const std::string& Pointer, FCallDesc& Call) const;
	/// Makes the actor's components in Actor, sets their properties and attaches them; the
	/// components in the order listed.
	std::vector<TWeakObjectPtr<UActorComponent>> BuildComponents(const FActorDesc& Desc, AActor& Actor) const;
	void LoadTimeline(const FJson& Value, const std::string& Pointer);
	void AddAsset(UObject* Asset, const std::string& Name, const std::string& Pointer);

	/// Converts Value to the reflected Type. Dest null only checks. ActorRefs says whether references
	/// to placed actors are allowed (they resolve to the spawned actor once the world is built).
	void ReadValue(const FPropertyType& Type, const FJson& Value, void* Dest, const std::string& Pointer, EActorRefs ActorRefs) const;
	/// Sets editable reflected members of Struct in Container from the members of Object.
	void ReadProperties(const UStruct& Struct, const FJson& Object, void* Container, const std::string& Pointer, EActorRefs ActorRefs) const;
	UObject* ReadObjectReference(const FPropertyType& Type, const FJson& Value, const std::string& Pointer, EActorRefs ActorRefs) const;
	UEnum* RequireEnum(const FPropertyType& Type, const std::string& Pointer) const;

	void MakeCall(FCallDesc& Call);
};

void FMapData::AddAsset(UObject* Asset, const std::string& Name, const std::string& Pointer)
{
	if (const auto It = AssetsByName.find(Name); It != AssetsByName.end())
	{
		Fail(Pointer, fmt::format("the name {} is taken by the {} of that name", Name, It->second->GetClass()->GetName()));
	}
	Assets.push_back(TObjectPtr<UObject>(Asset));
	AssetsByName.emplace(Name, Asset);
}

UEnum* FMapData::RequireEnum(const FPropertyType& Type, const std::string& Pointer) const
{
	UEnum* Enum = Type.Enum();
	if (!ensure(Enum))
	{
		Fail(Pointer, "this enum has no reflection");
	}
	return Enum;
}

UObject* FMapData::ReadObjectReference(const FPropertyType& Type, const FJson& Value, const std::string& Pointer, EActorRefs ActorRefs) const
{
	UClass* Wanted = Type.PropertyClass();
	if (!ensure(Wanted))
	{
		Fail(Pointer, "this reference has no class");
	}
	if (Value.is_null())
	{
		return nullptr;
	}
	if (!Value.is_string())
	{
		Fail(Pointer, fmt::format("expected the name of {} or null", WithArticle(Wanted->GetName())));
	}
	const std::string& Name = Value.get_ref<const std::string&>();
	const auto Asset = AssetsByName.find(Name);
	const auto Actor = ActorsByName.find(Name);
	const bool bWantsActor = Wanted->IsChildOf(AActor::StaticClass()) || (Asset == AssetsByName.end() && Actor != ActorsByName.end());
	if (bWantsActor)
	{
		if (ActorRefs == EActorRefs::NotInDefaults)
		{
			Fail(Pointer, "class defaults cannot refer to placed actors");
		}
		if (ActorRefs == EActorRefs::NotInComponents)
		{
			// Each world builds its own copy of an actor's components, all before any of them could
			// name the actors of that world.
			Fail(Pointer, "component properties cannot refer to placed actors");
		}
		if (Actor == ActorsByName.end())
		{
			Fail(Pointer, fmt::format("no actor named '{}'", Name));
		}
		const UClass* ActorClass = Actors[size_t(Actor->second)].Class;
		if (!ActorClass->IsChildOf(Wanted))
		{
			Fail(Pointer, fmt::format("'{}' is {}, expected {}", Name, WithArticle(ActorClass->GetName()), WithArticle(Wanted->GetName())));
		}
		// Resolves to the spawned actor once the world stands; while loading, only the name is checked.
		return size_t(Actor->second) < Spawned().size() ? Spawned()[size_t(Actor->second)].Get() : nullptr;
	}
	if (Asset == AssetsByName.end())
	{
		Fail(Pointer, fmt::format("no material, curve or response map named '{}'", Name));
	}
	if (!Asset->second->IsA(Wanted))
	{
		Fail(Pointer,
			fmt::format("'{}' is {}, expected {}", Name, WithArticle(Asset->second->GetClass()->GetName()), WithArticle(Wanted->GetName())));
	}
	return Asset->second;
}

void FMapData::ReadValue(const FPropertyType& Type, const FJson& Value, void* Dest, const std::string& Pointer, EActorRefs ActorRefs) const
{
	switch (Type.Kind)
	{
	case EPropertyKind::Bool:
	{
		const bool B = ReadBool(Value, Pointer);
		if (Dest)
		{
			*static_cast<bool*>(Dest) = B;
		}
		return;
	}
	case EPropertyKind::Byte:
	{
		const uint8 Byte = uint8(ReadInteger(Value, Pointer, 0, 255));
		if (Dest)
		{
			*static_cast<uint8*>(Dest) = Byte;
		}
		return;
	}
	case EPropertyKind::Int32:
	{
		const int32 Int = int32(ReadInteger(Value, Pointer, std::numeric_limits<int32>::min(), std::numeric_limits<int32>::max()));
		if (Dest)
		{
			*static_cast<int32*>(Dest) = Int;
		}
		return;
	}
	case EPropertyKind::Float:
	{
		const float F = ReadFloat(Value, Pointer);
		if (Dest)
		{
			*static_cast<float*>(Dest) = F;
		}
		return;
	}
	case EPropertyKind::Name:
	{
		const FName Name(ReadString(Value, Pointer));
		if (Dest)
		{
			*static_cast<FName*>(Dest) = Name;
		}
		return;
	}
	case EPropertyKind::String:
	{
		const std::string& String = ReadString(Value, Pointer);
		if (Dest)
		{
			*static_cast<std::string*>(Dest) = String;
		}
		return;
	}
	case EPropertyKind::Enum:
	{
		const UEnum* Enum = RequireEnum(Type, Pointer);
		const int32 Index = Value.is_string() ? Enum->GetIndexByNameString(Value.get_ref<const std::string&>()) : -1;
		if (Index < 0)
		{
			std::vector<std::string> Names;
			for (int32 I = 0; I < Enum->NumEnums(); ++I)
			{
				Names.push_back(Enum->GetNameStringByIndex(I));
			}
			Fail(Pointer, fmt::format("expected a value of {} ({})", Enum->GetName(), JoinNames(Names)));
		}
		if (Dest)
		{
			*static_cast<uint8*>(Dest) = uint8(Index);
		}
		return;
	}
	case EPropertyKind::Vector:
	{
		const FVector V = ReadVector(Value, Pointer);
		if (Dest)
		{
			*static_cast<FVector*>(Dest) = V;
		}
		return;
	}
	case EPropertyKind::IntVector:
	{
		if (!Value.is_array() || Value.size() != 3)
		{
			Fail(Pointer, "expected [x, y, z] in whole units");
		}
		FIntVector V;
		V.X = int32(ReadInteger(Value[0], Child(Pointer, 0), std::numeric_limits<int32>::min(), std::numeric_limits<int32>::max()));
		V.Y = int32(ReadInteger(Value[1], Child(Pointer, 1), std::numeric_limits<int32>::min(), std::numeric_limits<int32>::max()));
		V.Z = int32(ReadInteger(Value[2], Child(Pointer, 2), std::numeric_limits<int32>::min(), std::numeric_limits<int32>::max()));
		if (Dest)
		{
			*static_cast<FIntVector*>(Dest) = V;
		}
		return;
	}
	case EPropertyKind::Rotator:
	{
		const FRotator R = ReadRotator(Value, Pointer);
		if (Dest)
		{
			*static_cast<FRotator*>(Dest) = R;
		}
		return;
	}
	case EPropertyKind::LinearColor:
	{
		const std::vector<float> F = ReadFloats(Value, Pointer, 3, 4, "[r, g, b, a]");
		if (Dest)
		{
			*static_cast<FLinearColor*>(Dest) = FLinearColor(F[0], F[1], F[2], F.size() == 4 ? F[3] : 1.f);
		}
		return;
	}
	case EPropertyKind::Color:
	{
		if (!Value.is_array() || Value.size() < 3 || Value.size() > 4)
		{
			Fail(Pointer, "expected [r, g, b, a] from 0 to 255");
		}
		uint8 C[4] = {0, 0, 0, 255};
		for (size_t Index = 0; Index < Value.size(); ++Index)
		{
			C[Index] = uint8(ReadInteger(Value[Index], Child(Pointer, Index), 0, 255));
		}
		if (Dest)
		{
			*static_cast<FColor*>(Dest) = FColor(C[0], C[1], C[2], C[3]);
		}
		return;
	}
	case EPropertyKind::Struct:
	{
		const UScriptStruct* Struct = Type.Struct();
		if (!ensure(Struct))
		{
			Fail(Pointer, "this struct has no reflection");
		}
		ReadProperties(*Struct, Value, Dest, Pointer, ActorRefs);
		return;
	}
	case EPropertyKind::Object:
	case EPropertyKind::WeakObject:
	{
		UObject* Object = ReadObjectReference(Type, Value, Pointer, ActorRefs);
		if (Dest)
		{
			if (Type.Kind == EPropertyKind::Object && Type.bRawPointer)
			{
				// A raw T*: every reflected class derives from UObject alone, so the object's address
				// is the same under any of its classes.
				std::memcpy(Dest, &Object, sizeof Object);
			}
			else
			{
				// TObjectPtr<T> and TWeakObjectPtr<T> are an FWeakObjectPtr and nothing more.
				*static_cast<FWeakObjectPtr*>(Dest) = FWeakObjectPtr(Object);
			}
		}
		return;
	}
	case EPropertyKind::Class:
	{
		UClass* Wanted = Type.PropertyClass();
		UClass* Class = nullptr;
		if (!Value.is_null())
		{
			if (!Value.is_string())
			{
				Fail(Pointer, fmt::format("expected the name of {} class or null", WithArticle(Wanted ? Wanted->GetName() : "UObject")));
			}
			Class = FReflectionRegistry::Get().FindClass(Value.get_ref<const std::string&>());
			if (!Class)
			{
				Fail(Pointer, fmt::format("unknown class '{}'", Value.get_ref<const std::string&>()));
			}
			if (Wanted && !Class->IsChildOf(Wanted))
			{
				Fail(Pointer, fmt::format("class '{}' is not {}", Class->GetName(), WithArticle(Wanted->GetName())));
			}
		}
		if (Dest)
		{
			// TSubclassOf<T> holds one UClass* and nothing else.
			std::memcpy(Dest, &Class, sizeof Class);
		}
		return;
	}
	case EPropertyKind::Array:
	{
		RequireArray(Value, Pointer);
		if (!ensure(Type.Inner))
		{
			Fail(Pointer, "this array has no element type");
		}
		if (Value.size() > size_t(std::numeric_limits<int32>::max()))
		{
			Fail(Pointer, "too many elements");
		}
		if (Dest)
		{
			Type.ArrayResize(Dest, int32(Value.size()));
		}
		for (size_t Index = 0; Index < Value.size(); ++Index)
		{
			if (Dest)
			{
				FScratchValue Element(*Type.Inner);
				ReadValue(*Type.Inner, Value[Index], Element.Get(), Child(Pointer, Index), ActorRefs);
				Type.ArraySet(Dest, int32(Index), Element.Get());
			}
			else
			{
				ReadValue(*Type.Inner, Value[Index], nullptr, Child(Pointer, Index), ActorRefs);
			}
		}
		return;
	}
	case EPropertyKind::Map:
		Fail(Pointer, "a map of values cannot be set here");
	}
	Fail(Pointer, "this value cannot be set from a map file");
}

void FMapData::ReadProperties(const UStruct& Struct, const FJson& Object, void* Container, const std::string& Pointer, EActorRefs ActorRefs) const
{
	RequireObject(Object, Pointer, fmt::format("an object of {} members", Struct.GetName()).c_str());
	for (const auto& Item : Object.items())
	{
		const std::string Where = Child(Pointer, Item.key());
		const FProperty* Property = Struct.FindPropertyByName(FName(Item.key()));
		if (!Property)
		{
			Fail(Where, fmt::format("{} has no property {}", Struct.GetName(), Item.key()));
		}
		// Only what the editor could set on an asset: run-time state stays out of maps.
		if (!Property->HasAnyPropertyFlags(CPF_Edit))
		{
			Fail(Where, fmt::format("{} is not editable", Item.key()));
		}
		ReadValue(*Property->Type, Item.value(), Container ? Property->ContainerPtrToValuePtr(Container) : nullptr, Where, ActorRefs);
	}
}

void FMapData::Load(const FJson& Root)
{
	RequireObject(Root, "", "the map to be a JSON object");
	CheckKeys(Root, "", {"description", "materials", "curves", "responseMaps", "classes", "world", "actors", "timeline", "duration"});
	if (const FJson* Description = FindMember(Root, "description"))
	{
		ReadString(*Description, "/description");
	}
	// Each section may refer only to those before it: materials, curves, maps, classes, actors.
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

void FMapData::LoadMaterials(const FJson& Value, const std::string& Pointer)
{
	RequireObject(Value, Pointer, "an object of materials by name");
	for (const auto& Item : Value.items())
	{
		const std::string Where = Child(Pointer, Item.key());
		if (Item.key().empty())
		{
			Fail(Where, "a material needs a name");
		}
		UPhysicalMaterial* Material = NewObject<UPhysicalMaterial>(nullptr, nullptr, FName(Item.key()));
		AddAsset(Material, Item.key(), Where);
		ReadProperties(*UPhysicalMaterial::StaticClass(), Item.value(), Material, Where, EActorRefs::NotInDefaults);
	}
}

void FMapData::LoadCurves(const FJson& Value, const std::string& Pointer)
{
	RequireObject(Value, Pointer, "an object of curves by name");
	for (const auto& Item : Value.items())
	{
		const std::string Where = Child(Pointer, Item.key());
		if (Item.key().empty())
		{
			Fail(Where, "a curve needs a name");
		}
		RequireObject(Item.value(), Where);
		CheckKeys(Item.value(), Where, {"keys"});
		UCurveFloat* Curve = NewObject<UCurveFloat>(nullptr, nullptr, FName(Item.key()));
		AddAsset(Curve, Item.key(), Where);
		const std::string KeysWhere = Child(Where, "keys");
		const FJson& Keys = RequireArray(RequireMember(Item.value(), Where, "keys"), KeysWhere);
		for (size_t Index = 0; Index < Keys.size(); ++Index)
		{
			const std::string KeyWhere = Child(KeysWhere, Index);
			const FJson& Key = Keys[Index];
			if (!Key.is_array() || Key.size() < 2 || Key.size() > 3)
			{
				Fail(KeyWhere, "expected [time, value] or [time, value, \"linear\" | \"constant\" | \"cubic\"]");
			}
			const float Time = ReadFloat(Key[0], Child(KeyWhere, 0));
			const float KeyValue = ReadFloat(Key[1], Child(KeyWhere, 1));
			ERichCurveInterpMode Mode = ERichCurveInterpMode::RCIM_Linear;
			if (Key.size() == 3)
			{
				const std::string& ModeName = ReadString(Key[2], Child(KeyWhere, 2));
				bool bKnown = false;
				for (const ERichCurveInterpMode Candidate :
					{ERichCurveInterpMode::RCIM_Linear, ERichCurveInterpMode::RCIM_Constant, ERichCurveInterpMode::RCIM_Cubic})
				{
					if (ModeName == InterpModeName(Candidate))
					{
						Mode = Candidate;
						bKnown = true;
					}
				}
				if (!bKnown)
				{
					Fail(Child(KeyWhere, 2), "expected \"linear\", \"constant\" or \"cubic\"");
				}
			}
			Curve->FloatCurve.AddKey(Time, KeyValue, Mode);
		}
	}
}

void FMapData::LoadResponseMaps(const FJson& Value, const std::string& Pointer)
{
	RequireObject(Value, Pointer, "an object of material response maps by name");
	for (const auto& Item : Value.items())
	{
		const std::string Where = Child(Pointer, Item.key());
		if (Item.key().empty())
		{
			Fail(Where, "a response map needs a name");
		}
		RequireObject(Item.value(), Where);
		CheckKeys(Item.value(), Where, {"entries"});
		UTJMaterialResponseMap* ResponseMap = NewObject<UTJMaterialResponseMap>(nullptr, nullptr, FName(Item.key()));
		AddAsset(ResponseMap, Item.key(), Where);
		const std::string EntriesWhere = Child(Where, "entries");
		const FJson& Entries = RequireObject(RequireMember(Item.value(), Where, "entries"), EntriesWhere, "an object of entries by material name");
		for (const auto& Entry : Entries.items())
		{
			const std::string EntryWhere = Child(EntriesWhere, Entry.key());
			const auto Material = AssetsByName.find(Entry.key());
			if (Material == AssetsByName.end() || !Material->second->IsA<UPhysicalMaterial>())
			{
				Fail(EntryWhere, fmt::format("no material named '{}'", Entry.key()));
			}
			FTJMaterialResponseMapEntry Values;
			ReadProperties(*FTJMaterialResponseMapEntry::StaticStruct(), Entry.value(), &Values, EntryWhere, EActorRefs::NotInDefaults);
			ResponseMap->Map[TObjectPtr<UPhysicalMaterial>(static_cast<UPhysicalMaterial*>(Material->second))] = Values;
		}
	}
}

void FMapData::LoadClasses(const FJson& Value, const std::string& Pointer)
{
	RequireObject(Value, Pointer, "an object of classes by name");
	// 0: not yet made, 1: being made (its parent chain is being resolved), 2: made.
	std::unordered_map<std::string, int32> State;
	for (const auto& Item : Value.items())
	{
		LoadClass(Value, Item.key(), Pointer, State);
	}
}

UClass* FMapData::LoadClass(const FJson& ClassList, const std::string& Name, const std::string& Pointer, std::unordered_map<std::string, int32>& State)
{
	const std::string Where = Child(Pointer, Name);
	int32& Progress = State[Name];
	if (Progress == 2)
	{
		return FReflectionRegistry::Get().FindClass(Name);
	}
	if (Progress == 1)
	{
		Fail(Child(Where, "parent"), fmt::format("the class hierarchy loops back to {}", Name));
	}
	Progress = 1;

	const FJson& Desc = RequireObject(ClassList.at(Name), Where);
	CheckKeys(Desc, Where, {"parent", "replicates", "properties"});
	const std::string ParentWhere = Child(Where, "parent");
	const std::string& ParentName = ReadName(RequireMember(Desc, Where, "parent"), ParentWhere);
	// A parent defined in the map is made first, wherever it stands in the file, so that its
	// defaults are complete when the child's default object copies them.
	UClass* Parent = ClassList.contains(ParentName) ? LoadClass(ClassList, ParentName, Pointer, State)
												   : FReflectionRegistry::Get().FindClass(ParentName);
	if (!Parent)
	{
		Fail(ParentWhere, fmt::format("unknown class '{}'", ParentName));
	}
	const bool bComponentClass = Parent->IsChildOf(UActorComponent::StaticClass());
	if (!Parent->IsChildOf(AActor::StaticClass()) && !bComponentClass)
	{
		Fail(ParentWhere, fmt::format("'{}' is not an actor or component class", ParentName));
	}
	if (Name.empty() || Name.find_first_of("./ ") != std::string::npos)
	{
		Fail(Where, "a class name must be non-empty, without spaces, dots or slashes");
	}
	UClass* Class = ContentClass::Create(Name, Parent);
	if (!Class)
	{
		Fail(Where, fmt::format("the class name {} is taken", Name));
	}
	Classes.push_back(Class);
	Progress = 2;

	// Bullets move their root component; a bullet class built from the native one alone has none.
	if (Class->IsChildOf(ATJBullet::StaticClass()) && !Parent->HasAnyClassFlags(CLASS_Content))
	{
		Class->ContentConstructors.push_back([](UObject& Object) {
			static_cast<AActor&>(Object).CreateComponent<USceneComponent>(FName("Root"));
		});
	}

	UObject* Defaults = Class->GetDefaultObject();
	if (const FJson* Replicates = FindMember(Desc, "replicates"))
	{
		if (bComponentClass)
		{
			Fail(Child(Where, "replicates"), "a component replicates with its actor; \"replicates\" is for actor classes");
		}
		static_cast<AActor*>(Defaults)->bReplicates = ReadBool(*Replicates, Child(Where, "replicates"));
	}
	if (const FJson* Properties = FindMember(Desc, "properties"))
	{
		ReadProperties(*Class, *Properties, Defaults, Child(Where, "properties"), EActorRefs::NotInDefaults);
	}
	return Class;
}

void FMapData::LoadWorld(const FJson& Value, const std::string& Pointer)
{
	RequireObject(Value, Pointer);
	CheckKeys(Value, Pointer, {"gravityZ", "origin"});
	if (const FJson* Gravity = FindMember(Value, "gravityZ"))
	{
		GravityZ = ReadFloat(*Gravity, Child(Pointer, "gravityZ"));
	}
	if (const FJson* OriginValue = FindMember(Value, "origin"))
	{
		const std::string Where = Child(Pointer, "origin");
		if (!OriginValue->is_array() || OriginValue->size() != 3)
		{
			Fail(Where, "expected [x, y, z] in whole units");
		}
		// Kept well inside int32 so that rebasing a location never overflows.
		constexpr int64 Limit = 1 << 30;
		Origin = FIntVector(int32(ReadInteger((*OriginValue)[0], Child(Where, 0), -Limit, Limit)),
			int32(ReadInteger((*OriginValue)[1], Child(Where, 1), -Limit, Limit)),
			int32(ReadInteger((*OriginValue)[2], Child(Where, 2), -Limit, Limit)));
	}
}

FComponentDesc FMapData::LoadComponent(const FJson& Value, const std::string& Pointer, bool bFirst)
{
	RequireObject(Value, Pointer);
	const bool bHasShape = FindMember(Value, "shape") != nullptr;
	if (FindMember(Value, "class"))
	{
		if (bHasShape)
		{
			Fail(Child(Pointer, "class"), "a component is either a shape (\"shape\") or of a component class (\"class\"), not both");
		}
		return LoadClassComponent(Value, Pointer);
	}
	FComponentDesc Out;
	Out.Name = ReadName(RequireMember(Value, Pointer, "name"), Child(Pointer, "name"));
	if (!bHasShape)
	{
		Fail(Pointer, "missing \"shape\" (or \"class\" for a component of a class)");
	}
	const std::string ShapeWhere = Child(Pointer, "shape");
	const std::string& Shape = ReadString(RequireMember(Value, Pointer, "shape"), ShapeWhere);
	const std::vector<std::string> Common = {"name", "shape", "location", "rotation", "material", "objectType", "responses", "simulate", "mass"};
	auto Allowed = [&](std::initializer_list<const char*> Extra) {
		std::vector<std::string> Keys = Common;
		Keys.insert(Keys.end(), Extra.begin(), Extra.end());
		return Keys;
	};
	auto ReadSize = [&](const char* Key) {
		const std::string Where = Child(Pointer, Key);
		const double Size = ReadNumber(RequireMember(Value, Pointer, Key), Where);
		if (!(Size > 0.0) || Size > MaxShapeSize)
		{
			Fail(Where, fmt::format("expected a size above 0 and at most {} cm", MaxShapeSize));
		}
		return float(Size);
	};

	if (Shape == "box")
	{
		CheckKeys(Value, Pointer, Allowed({"extent"}));
		const std::string Where = Child(Pointer, "extent");
		const FVector Extent = ReadVector(RequireMember(Value, Pointer, "extent"), Where);
		for (int32 Axis = 0; Axis < 3; ++Axis)
		{
			if (!(Extent[Axis] > 0.f) || Extent[Axis] > MaxShapeSize)
			{
				Fail(Child(Where, size_t(Axis)), fmt::format("expected a half size above 0 and at most {} cm", MaxShapeSize));
			}
		}
		Out.Shape = FBodyShape::MakeBox(Extent);
	}
	else if (Shape == "sphere")
	{
		CheckKeys(Value, Pointer, Allowed({"radius"}));
		Out.Shape = FBodyShape::MakeSphere(ReadSize("radius"));
	}
	else if (Shape == "capsule")
	{
		CheckKeys(Value, Pointer, Allowed({"radius", "halfHeight"}));
		const float Radius = ReadSize("radius");
		const float HalfHeight = ReadSize("halfHeight");
		// The half height counts the caps, so it is never below the radius.
		if (HalfHeight < Radius)
		{
			Fail(Child(Pointer, "halfHeight"), "a capsule's half height (caps included) cannot be below its radius");
		}
		Out.Shape = FBodyShape::MakeCapsule(Radius, HalfHeight);
	}
	else if (Shape == "mesh")
	{
		CheckKeys(Value, Pointer, Allowed({"vertices", "indices", "twoSided"}));
		auto Mesh = std::make_shared<FTriMesh>();
		const std::string VerticesWhere = Child(Pointer, "vertices");
		const FJson& Vertices = RequireArray(RequireMember(Value, Pointer, "vertices"), VerticesWhere);
		for (size_t Index = 0; Index < Vertices.size(); ++Index)
		{
			Mesh->Vertices.push_back(ReadVector(Vertices[Index], Child(VerticesWhere, Index)));
		}
		const std::string IndicesWhere = Child(Pointer, "indices");
		const FJson& Indices = RequireArray(RequireMember(Value, Pointer, "indices"), IndicesWhere);
		if (Indices.empty() || Indices.size() % 3 != 0)
		{
			Fail(IndicesWhere, "expected three vertex indices per triangle, at least one triangle");
		}
		for (size_t Index = 0; Index < Indices.size(); ++Index)
		{
			if (Vertices.empty())
			{
				Fail(VerticesWhere, "a mesh needs vertices");
			}
			Mesh->Indices.push_back(uint32(ReadInteger(Indices[Index], Child(IndicesWhere, Index), 0, int64(Vertices.size()) - 1)));
		}
		if (const FJson* TwoSided = FindMember(Value, "twoSided"))
		{
			Mesh->bTwoSided = ReadBool(*TwoSided, Child(Pointer, "twoSided"));
		}
		Out.Mesh = std::move(Mesh);
	}
	else
	{
		Fail(ShapeWhere, "expected \"box\", \"sphere\", \"capsule\" or \"mesh\"");
	}

	// A component's own location and rotation place its shape relative to the actor.
	FTransform Local;
	if (const FJson* Location = FindMember(Value, "location"))
	{
		Local.SetLocation(ReadVector(*Location, Child(Pointer, "location")));
	}
	if (const FJson* Rotation = FindMember(Value, "rotation"))
	{
		Local.SetRotation(ReadRotator(*Rotation, Child(Pointer, "rotation")).Quaternion());
	}
	if (Out.Shape)
	{
		Out.Shape->LocalTransform = Local;
	}
	else if (FindMember(Value, "location") || FindMember(Value, "rotation"))
	{
		Fail(Pointer, "a mesh is placed by its vertices; it takes no location or rotation");
	}

	if (const FJson* Material = FindMember(Value, "material"))
	{
		static const FPropertyType& MaterialType = Reflection::TypeOf<TObjectPtr<UPhysicalMaterial>>();
		Out.Material = static_cast<UPhysicalMaterial*>(
			ReadObjectReference(MaterialType, *Material, Child(Pointer, "material"), EActorRefs::NotInDefaults));
	}
	const UEnum* Channels = StaticEnum<ECollisionChannel>();
	auto ReadChannel = [&](const std::string& Name, const std::string& Where) {
		const int32 Index = Channels->GetIndexByNameString(Name);
		if (Index < 0)
		{
			Fail(Where, fmt::format("unknown collision channel '{}'", Name));
		}
		return ECollisionChannel(Index);
	};
	if (const FJson* ObjectType = FindMember(Value, "objectType"))
	{
		const std::string Where = Child(Pointer, "objectType");
		Out.ObjectType = ReadChannel(ReadString(*ObjectType, Where), Where);
	}
	if (const FJson* Responses = FindMember(Value, "responses"))
	{
		const std::string Where = Child(Pointer, "responses");
		RequireObject(*Responses, Where, "an object of responses by channel");
		for (const auto& Item : Responses->items())
		{
			const std::string ItemWhere = Child(Where, Item.key());
			const ECollisionChannel Channel = ReadChannel(Item.key(), ItemWhere);
			const std::string& Response = ReadString(Item.value(), ItemWhere);
			if (Response == "block")
			{
				Out.Responses.emplace_back(Channel, ECR_Block);
			}
			else if (Response == "overlap")
			{
				Out.Responses.emplace_back(Channel, ECR_Overlap);
			}
			else if (Response == "ignore")
			{
				Out.Responses.emplace_back(Channel, ECR_Ignore);
			}
			else
			{
				Fail(ItemWhere, "expected \"block\", \"overlap\" or \"ignore\"");
			}
		}
	}
	if (const FJson* Simulate = FindMember(Value, "simulate"))
	{
		Out.bSimulate = ReadBool(*Simulate, Child(Pointer, "simulate"));
		if (Out.bSimulate && !bFirst)
		{
			Fail(Child(Pointer, "simulate"), "only an actor's first component can simulate; the others move with it");
		}
		if (Out.bSimulate && Out.Mesh)
		{
			Fail(Child(Pointer, "simulate"), "a mesh cannot simulate; give the body a box, sphere or capsule");
		}
	}
	if (const FJson* Mass = FindMember(Value, "mass"))
	{
		const std::string Where = Child(Pointer, "mass");
		Out.Mass = ReadFloat(*Mass, Where);
		if (Out.Mass < 0.f)
		{
			Fail(Where, "expected a mass of 0 or more (kg; 0 takes it from the material's density)");
		}
	}
	return Out;
}

FComponentDesc FMapData::LoadClassComponent(const FJson& Value, const std::string& Pointer)
{
	CheckKeys(Value, Pointer, {"name", "class", "properties", "attachTo", "location", "rotation"});
	FComponentDesc Out;
	Out.Name = ReadName(RequireMember(Value, Pointer, "name"), Child(Pointer, "name"));
	const std::string ClassWhere = Child(Pointer, "class");
	const std::string& ClassName = ReadName(*FindMember(Value, "class"), ClassWhere);
	Out.Class = FReflectionRegistry::Get().FindClass(ClassName);
	if (!Out.Class)
	{
		Fail(ClassWhere, fmt::format("unknown class '{}'", ClassName));
	}
	if (!Out.Class->IsChildOf(UActorComponent::StaticClass()) || Out.Class->HasAnyClassFlags(CLASS_Abstract))
	{
		Fail(ClassWhere, fmt::format("'{}' is not a class of components that can be placed", ClassName));
	}
	if (const FJson* Properties = FindMember(Value, "properties"))
	{
		Out.PropertiesPointer = Child(Pointer, "properties");
		ReadProperties(*Out.Class, *Properties, nullptr, Out.PropertiesPointer, EActorRefs::NotInComponents);
		Out.Properties = *Properties;
	}
	const bool bScene = Out.Class->IsChildOf(USceneComponent::StaticClass());
	for (const char* Key : {"attachTo", "location", "rotation"})
	{
		if (!bScene && FindMember(Value, Key))
		{
			Fail(Child(Pointer, Key), fmt::format("'{}' is not a scene component; it has no place to be attached or moved", ClassName));
		}
	}
	if (const FJson* Attach = FindMember(Value, "attachTo"))
	{
		Out.AttachToName = ReadName(*Attach, Child(Pointer, "attachTo"));
	}
	if (const FJson* Location = FindMember(Value, "location"))
	{
		Out.Relative.SetLocation(ReadVector(*Location, Child(Pointer, "location")));
	}
	if (const FJson* Rotation = FindMember(Value, "rotation"))
	{
		Out.Relative.SetRotation(ReadRotator(*Rotation, Child(Pointer, "rotation")).Quaternion());
	}
	return Out;
}

void FMapData::ResolveComponentAttachments(FActorDesc& Actor, const std::string& ComponentsPointer) const
{
	for (size_t Index = 0; Index < Actor.Components.size(); ++Index)
	{
		FComponentDesc& Component = Actor.Components[Index];
		if (Component.AttachToName.empty() || (Actor.bImplicitRoot && Component.AttachToName == ImplicitRootName))
		{
			continue;
		}
		const std::string Where = Child(Child(ComponentsPointer, Index), "attachTo");
		const int32 Parent = Actor.FindComponent(Component.AttachToName);
		if (Parent < 0)
		{
			Fail(Where, fmt::format("{} has no component named '{}'", Actor.Name, Component.AttachToName));
		}
		const UClass* ParentClass = Actor.Components[size_t(Parent)].Class;
		if (ParentClass && !ParentClass->IsChildOf(USceneComponent::StaticClass()))
		{
			Fail(Where, fmt::format("'{}' is {}, which has no place to attach to", Component.AttachToName, WithArticle(ParentClass->GetName())));
		}
		Component.AttachTo = Parent;
	}
	// Only plain components attach by name; following their parents from any of them must end at the root.
	for (size_t Index = 0; Index < Actor.Components.size(); ++Index)
	{
		int32 Steps = 0;
		for (int32 At = Actor.Components[Index].AttachTo; At >= 0; At = Actor.Components[size_t(At)].AttachTo)
		{
			if (size_t(At) == Index || ++Steps > int32(Actor.Components.size()))
			{
				Fail(Child(Child(ComponentsPointer, Index), "attachTo"), fmt::format("attaching {} makes a loop", Actor.Components[Index].Name));
			}
		}
	}
}

void FMapData::LoadActors(const FJson& Value, const std::string& Pointer)
{
	RequireArray(Value, Pointer);
	// Names first: an actor may attach to one listed after it.
	for (size_t Index = 0; Index < Value.size(); ++Index)
	{
		const std::string Where = Child(Pointer, Index);
		RequireObject(Value[Index], Where);
		const std::string& Name = ReadName(RequireMember(Value[Index], Where, "name"), Child(Where, "name"));
		if (!ActorsByName.emplace(Name, int32(Index)).second)
		{
			Fail(Child(Where, "name"), fmt::format("another actor is named {}", Name));
		}
	}
	for (size_t Index = 0; Index < Value.size(); ++Index)
	{
		const std::string Where = Child(Pointer, Index);
		const FJson& Desc = Value[Index];
		CheckKeys(Desc, Where, {"name", "class", "location", "rotation", "scale", "attachTo", "components"});
		FActorDesc Actor;
		Actor.Name = Desc.at("name").get<std::string>();
		const std::string ClassWhere = Child(Where, "class");
		const FJson* ClassValue = FindMember(Desc, "class");
		const std::string ClassName = ClassValue ? ReadName(*ClassValue, ClassWhere) : "Actor";
		Actor.Class = FReflectionRegistry::Get().FindClass(ClassName);
		if (!Actor.Class)
		{
			Fail(ClassWhere, fmt::format("unknown class '{}'", ClassName));
		}
		if (!Actor.Class->IsChildOf(AActor::StaticClass()) || Actor.Class->HasAnyClassFlags(CLASS_Abstract))
		{
			Fail(ClassWhere, fmt::format("'{}' is not a class of actors that can be placed", ClassName));
		}
		FVector Location = FVector::ZeroVector;
		FRotator Rotation = FRotator::ZeroRotator;
		FVector Scale = FVector::OneVector;
		if (const FJson* L = FindMember(Desc, "location"))
		{
			Location = ReadVector(*L, Child(Where, "location"));
		}
		if (const FJson* R = FindMember(Desc, "rotation"))
		{
			Rotation = ReadRotator(*R, Child(Where, "rotation"));
		}
		if (const FJson* S = FindMember(Desc, "scale"))
		{
			const std::string ScaleWhere = Child(Where, "scale");
			Scale = ReadVector(*S, ScaleWhere);
			for (int32 Axis = 0; Axis < 3; ++Axis)
			{
				if (Scale[Axis] == 0.f)
				{
					Fail(Child(ScaleWhere, size_t(Axis)), "a scale of 0 flattens the actor; expected a non-zero scale");
				}
			}
		}
		Actor.Transform = FTransform(Rotation, Location, Scale);
		if (const FJson* Attach = FindMember(Desc, "attachTo"))
		{
			const std::string AttachWhere = Child(Where, "attachTo");
			const std::string& ParentName = ReadName(*Attach, AttachWhere);
			const auto Parent = ActorsByName.find(ParentName);
			if (Parent == ActorsByName.end())
			{
				Fail(AttachWhere, fmt::format("no actor named '{}'", ParentName));
			}
			Actor.AttachParent = Parent->second;
		}
		if (const FJson* Components = FindMember(Desc, "components"))
		{
			const std::string ComponentsWhere = Child(Where, "components");
			RequireArray(*Components, ComponentsWhere);
			for (size_t C = 0; C < Components->size(); ++C)
			{
				FComponentDesc Component = LoadComponent((*Components)[C], Child(ComponentsWhere, C), C == 0);
				if (C == 0)
				{
					Actor.bImplicitRoot = Component.Class != nullptr;
				}
				const std::string NameWhere = Child(Child(ComponentsWhere, C), "name");
				if (Actor.FindComponent(Component.Name) >= 0)
				{
					Fail(NameWhere, fmt::format("another component of {} is named {}", Actor.Name, Component.Name));
				}
				if (Actor.bImplicitRoot && Component.Name == ImplicitRootName)
				{
					Fail(NameWhere, fmt::format("{} is the name of the root that {} gets when its first component is no shape", ImplicitRootName, Actor.Name));
				}
				Actor.Components.push_back(std::move(Component));
			}
			ResolveComponentAttachments(Actor, ComponentsWhere);
		}
		Actors.push_back(std::move(Actor));
	}
	// Attachment must form a tree: following parents from any actor ends at a root.
	for (size_t Index = 0; Index < Actors.size(); ++Index)
	{
		int32 Steps = 0;
		for (int32 At = Actors[Index].AttachParent; At >= 0; At = Actors[size_t(At)].AttachParent)
		{
			if (size_t(At) == Index || ++Steps > int32(Actors.size()))
			{
				Fail(Child(Child(Pointer, Index), "attachTo"), fmt::format("attaching {} makes a loop", Actors[Index].Name));
			}
		}
	}
}

void FMapData::LoadTimeline(const FJson& Value, const std::string& Pointer)
{
	RequireArray(Value, Pointer);
	for (size_t Index = 0; Index < Value.size(); ++Index)
	{
		const std::string Where = Child(Pointer, Index);
		const FJson& Desc = RequireObject(Value[Index], Where);
		CheckKeys(Desc, Where, {"time", "call", "target", "args", "repeat", "interval"});
		FCallDesc Call;
		Call.Pointer = Where;
		Call.Time = ReadNumber(RequireMember(Desc, Where, "time"), Child(Where, "time"));
		if (Call.Time < 0.0)
		{
			Fail(Child(Where, "time"), "expected seconds of play, 0 or more");
		}
		if (const FJson* Repeat = FindMember(Desc, "repeat"))
		{
			Call.Repeat = int32(ReadInteger(*Repeat, Child(Where, "repeat"), 1, MaxRepeat));
		}
		if (const FJson* Interval = FindMember(Desc, "interval"))
		{
			Call.Interval = ReadNumber(*Interval, Child(Where, "interval"));
			if (Call.Interval < 0.0)
			{
				Fail(Child(Where, "interval"), "expected seconds, 0 or more");
			}
		}

		const UClass* Owner = ATJBullet::StaticClass();
		if (const FJson* Target = FindMember(Desc, "target"))
		{
			const std::string TargetWhere = Child(Where, "target");
			ResolveTarget(ReadName(*Target, TargetWhere), TargetWhere, Call);
			const FActorDesc& Actor = Actors[size_t(Call.Target)];
			Owner = Call.TargetComponent >= 0 ? Actor.Components[size_t(Call.TargetComponent)].Class : Actor.Class;
			// Shape and mesh bodies are primitive components.
			Owner = Owner ? Owner : UPrimitiveComponent::StaticClass();
		}
		const std::string CallWhere = Child(Where, "call");
		const std::string& FunctionName = ReadName(RequireMember(Desc, Where, "call"), CallWhere);
		Call.Function = Owner->FindFunctionByName(FName(FunctionName));
		if (!Call.Function)
		{
			Fail(CallWhere, fmt::format("{} has no function {}", Owner->GetName(), FunctionName));
		}
		// Scripts call only what is exposed to them; hooks and network functions are the engine's.
		if (!Call.Function->HasAnyFunctionFlags(FUNC_BlueprintCallable))
		{
			Fail(CallWhere, fmt::format("{} cannot be called from a script", FunctionName));
		}
		// A pure function only answers, and a timeline call has nowhere to take the answer.
		if (Call.Function->HasAnyFunctionFlags(FUNC_BlueprintPure))
		{
			Fail(CallWhere, fmt::format("{} is pure: it changes nothing, so it is no timeline call", FunctionName));
		}
		const bool bStatic = Call.Function->HasAnyFunctionFlags(FUNC_Static);
		if (bStatic && Call.Target >= 0)
		{
			Fail(Child(Where, "target"), fmt::format("{} is static; it takes no target", FunctionName));
		}
		if (!bStatic && Call.Target < 0)
		{
			Fail(Where, fmt::format("{} is called on an actor; missing \"target\"", FunctionName));
		}
		if (const FJson* Args = FindMember(Desc, "args"))
		{
			const std::string ArgsWhere = Child(Where, "args");
			RequireObject(*Args, ArgsWhere, "an object of arguments by parameter name");
			for (const auto& Item : Args->items())
			{
				const std::string ArgWhere = Child(ArgsWhere, Item.key());
				const FProperty* Param = Call.Function->FindParam(FName(Item.key()));
				if (!Param || Param->HasAnyPropertyFlags(CPF_ReturnParm))
				{
					std::vector<std::string> Names;
					for (const FProperty& P : Call.Function->Params)
					{
						if (!P.HasAnyPropertyFlags(CPF_ReturnParm))
						{
							Names.push_back(P.Name.ToString());
						}
					}
					Fail(ArgWhere, fmt::format("{} has no parameter {} (parameters: {})", FunctionName, Item.key(), JoinNames(Names)));
				}
				ReadValue(*Param->Type, Item.value(), nullptr, ArgWhere, EActorRefs::Allowed);
			}
			Call.Args = *Args;
		}
		Calls.push_back(std::move(Call));
	}
}

void FMapData::ResolveTarget(const std::string& TargetName, const std::string& Pointer, FCallDesc& Call) const
{
	if (const auto Actor = ActorsByName.find(TargetName); Actor != ActorsByName.end())
	{
		Call.Target = Actor->second;
		return;
	}
	// "Actor.Component": names may hold dots themselves, so each dot is tried, leftmost first, until
	// the part before it names an actor.
	for (size_t Dot = TargetName.find('.'); Dot != std::string::npos; Dot = TargetName.find('.', Dot + 1))
	{
		const auto Actor = ActorsByName.find(TargetName.substr(0, Dot));
		if (Actor == ActorsByName.end())
		{
			continue;
		}
		const FActorDesc& Desc = Actors[size_t(Actor->second)];
		const std::string ComponentName = TargetName.substr(Dot + 1);
		const int32 Component = Desc.FindComponent(ComponentName);
		if (Component < 0)
		{
			Fail(Pointer, fmt::format("{} has no component named '{}'", Desc.Name, ComponentName));
		}
		Call.Target = Actor->second;
		Call.TargetComponent = Component;
		return;
	}
	Fail(Pointer, fmt::format("no actor named '{}'", TargetName));
}

void FMapData::MakeCall(FCallDesc& Call)
{
	++Call.Made;
	++CallsMade;
	FFunctionParms Parms(*Call.Function);
	try
	{
		for (const auto& Item : Call.Args.items())
		{
			const FProperty* Param = Call.Function->FindParam(FName(Item.key()));
			ReadValue(*Param->Type, Item.value(), Param->ContainerPtrToValuePtr(Parms.Data()), Child(Call.Pointer + "/args", Item.key()),
				EActorRefs::Allowed);
		}
	}
	catch (const FMapFault& Fault)
	{
		// Checked at load; reaching this is a loader bug, and the call is skipped rather than made half-filled.
		ensure(!"a timeline argument checked at load failed to convert");
		UE_LOG(LogMap, Error, "{}: {}: {}", Label, Fault.Pointer, Fault.Message);
		return;
	}
	if (Call.Function->HasAnyFunctionFlags(FUNC_Static))
	{
		if (Call.Function->Invoke)
		{
			Call.Function->Invoke(nullptr, Parms.Data());
		}
		return;
	}
	UObject* Target = Spawned().size() > size_t(Call.Target) ? Spawned()[size_t(Call.Target)].Get() : nullptr;
	if (Target && Call.TargetComponent >= 0)
	{
		const auto& Components = Built.front().Components[size_t(Call.Target)];
		Target = size_t(Call.TargetComponent) < Components.size() ? Components[size_t(Call.TargetComponent)].Get() : nullptr;
	}
	if (!IsValid(Target))
	{
		UE_LOG(LogMap, Warning, "{}: {}: the target is gone; call skipped", Label, Call.Pointer);
		return;
	}
	Target->ProcessEvent(Call.Function, Parms.Data());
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

AActor* FMap::FindActor(std::string_view Name) const
{
	const UWorld* First = Data->Built.empty() ? nullptr : Data->Built.front().World.Get();
	return First ? FindActorIn(*First, Name) : nullptr;
}

AActor* FMap::FindActorIn(const UWorld& World, std::string_view Name) const
{
	const FBuiltWorld* Built = Data->FindBuilt(World);
	const auto It = Data->ActorsByName.find(std::string(Name));
	if (!Built || It == Data->ActorsByName.end() || size_t(It->second) >= Built->Actors.size())
	{
		return nullptr;
	}
	return Built->Actors[size_t(It->second)].Get();
}

std::vector<TWeakObjectPtr<UActorComponent>> FMapData::BuildComponents(const FActorDesc& Desc, AActor& Actor) const
{
	// The first component made that is a scene component becomes the actor's root.
	if (Desc.bImplicitRoot)
	{
		Actor.CreateComponent<USceneComponent>(FName(ImplicitRootName));
	}
	std::vector<TWeakObjectPtr<UActorComponent>> Made;
	for (const FComponentDesc& ComponentDesc : Desc.Components)
	{
		if (ComponentDesc.Class)
		{
			UActorComponent* Component = Actor.CreateComponent<UActorComponent>(FName(ComponentDesc.Name), ComponentDesc.Class);
			Made.emplace_back(Component);
			if (ComponentDesc.Properties.is_null())
			{
				continue;
			}
			try
			{
				ReadProperties(*ComponentDesc.Class, ComponentDesc.Properties, Component, ComponentDesc.PropertiesPointer, EActorRefs::NotInComponents);
			}
			catch (const FMapFault& Fault)
			{
				// Checked at load; reaching this is a loader bug, and the component keeps its class's defaults.
				ensure(!"component properties checked at load failed to convert");
				UE_LOG(LogMap, Error, "{}: {}: {}", Label, Fault.Pointer, Fault.Message);
			}
			continue;
		}
		// Shapes carry their offset inside the body, so each sits on the root as it is.
		USceneComponent* Root = Actor.GetRootComponent();
		UPrimitiveComponent* Component = Actor.CreateComponent<UPrimitiveComponent>(FName(ComponentDesc.Name));
		Made.emplace_back(Component);
		if (Root)
		{
			Component->AttachToComponent(Root, FAttachmentTransformRules::KeepRelativeTransform);
		}
		if (ComponentDesc.Shape)
		{
			Component->SimpleShapes.push_back(*ComponentDesc.Shape);
		}
		Component->ComplexMesh = ComponentDesc.Mesh;
		Component->PhysMaterial = ComponentDesc.Material;
		Component->MassInKgOverride = ComponentDesc.Mass;
		if (ComponentDesc.ObjectType)
		{
			Component->SetCollisionObjectType(*ComponentDesc.ObjectType);
		}
		for (const auto& [Channel, Response] : ComponentDesc.Responses)
		{
			Component->SetCollisionResponseToChannel(Channel, Response);
		}
		Component->SetSimulatePhysics(ComponentDesc.bSimulate);
	}
	// Attached once all are made: a component may attach to one listed after it.
	USceneComponent* const ActorRoot = Actor.GetRootComponent();
	for (size_t Index = 0; Index < Desc.Components.size(); ++Index)
	{
		const FComponentDesc& ComponentDesc = Desc.Components[Index];
		USceneComponent* Scene = Cast<USceneComponent>(Made[Index].Get());
		if (!ComponentDesc.Class || !Scene)
		{
			continue;
		}
		USceneComponent* Parent = ComponentDesc.AttachTo >= 0 ? Cast<USceneComponent>(Made[size_t(ComponentDesc.AttachTo)].Get()) : ActorRoot;
		if (ensure(Parent) && Parent != Scene)
		{
			Scene->AttachToComponent(Parent, FAttachmentTransformRules::KeepRelativeTransform);
		}
		Scene->SetRelativeTransform(ComponentDesc.Relative);
	}
	return Made;
}

void FMap::BuildWorld(UWorld& World)
{
	if (!ensure(!Data->FindBuilt(World) && !World.HasBegunPlay()))
	{
		return;
	}
	Data->Built.push_back({TWeakObjectPtr<UWorld>(&World), {}, {}});
	std::vector<TWeakObjectPtr<AActor>>& Spawned = Data->Built.back().Actors;
	if (Data->GravityZ)
	{
		World.SetGravityZ(*Data->GravityZ);
	}
	if (Data->Origin)
	{
		// Set before anything is placed: the map's locations are local to this origin.
		World.OriginLocation = *Data->Origin;
	}
	for (const FActorDesc& Desc : Data->Actors)
	{
		FActorSpawnParameters Params;
		Params.Name = FName(Desc.Name);
		Params.bDeferConstruction = true;
		AActor* Actor = World.SpawnActor(Desc.Class, Desc.Transform, Params);
		Spawned.push_back(TWeakObjectPtr<AActor>(Actor));
		Data->Built.back().Components.emplace_back();
		if (!ensure(Actor))
		{
			continue;
		}
		Data->Built.back().Components.back() = Data->BuildComponents(Desc, *Actor);
		UGameplayStatics::FinishSpawningActor(Actor, Desc.Transform);
	}
	for (size_t Index = 0; Index < Data->Actors.size(); ++Index)
	{
		const int32 ParentIndex = Data->Actors[Index].AttachParent;
		AActor* Child = Spawned[Index].Get();
		AActor* Parent = ParentIndex >= 0 ? Spawned[size_t(ParentIndex)].Get() : nullptr;
		if (Child && Parent)
		{
			Child->AttachToActor(Parent, FAttachmentTransformRules::KeepWorldTransform);
		}
	}
}

UActorComponent* FMap::FindComponentIn(const UWorld& World, std::string_view ActorName, std::string_view ComponentName) const
{
	const FBuiltWorld* Built = Data->FindBuilt(World);
	const auto It = Data->ActorsByName.find(std::string(ActorName));
	if (!Built || It == Data->ActorsByName.end() || size_t(It->second) >= Built->Components.size())
	{
		return nullptr;
	}
	const int32 Index = Data->Actors[size_t(It->second)].FindComponent(ComponentName);
	const auto& Components = Built->Components[size_t(It->second)];
	return Index >= 0 && size_t(Index) < Components.size() ? Components[size_t(Index)].Get() : nullptr;
}

void FMap::ForEachComponentIn(const UWorld& World, const std::function<void(const std::string& Path, UActorComponent& Component)>& Visit) const
{
	const FBuiltWorld* Built = Data->FindBuilt(World);
	if (!Built)
	{
		return;
	}
	for (size_t ActorIndex = 0; ActorIndex < Built->Components.size(); ++ActorIndex)
	{
		const FActorDesc& Desc = Data->Actors[ActorIndex];
		const auto& Components = Built->Components[ActorIndex];
		for (size_t Index = 0; Index < Components.size(); ++Index)
		{
			if (UActorComponent* Component = Components[Index].Get(); IsValid(Component))
			{
				Visit(Desc.Name + '.' + Desc.Components[Index].Name, *Component);
			}
		}
	}
}

void FMap::RunTimeline(double TimeSeconds)
{
	for (;;)
	{
		FCallDesc* Next = nullptr;
		for (FCallDesc& Call : Data->Calls)
		{
			if (Call.Made < Call.Repeat && Call.NextTime() <= TimeSeconds + TimelineTolerance && (!Next || Call.NextTime() < Next->NextTime()))
			{
				Next = &Call;
			}
		}
		if (!Next)
		{
			return;
		}
		Data->MakeCall(*Next);
	}
}

int32 FMap::GetCallsMade() const
{
	return Data->CallsMade;
}
