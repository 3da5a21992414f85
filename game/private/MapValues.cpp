/*
 * Turns JSON values into reflected property values, checking each against its property's type on
 * the way. ReadProperties walks the members of a JSON object and hands each to ReadValue, which
 * switches on the type's kind and calls back into ReadProperties for structs and into itself for
 * array elements. References to assets and placed actors go through ReadObjectReference. A null
 * destination runs the same checks without storing anything. Pointer grows with each level, so
 * that an error names the exact spot, and the code after each check relies on Fail not returning.
 */
#include "MapData.h"
#include "ScratchValue.h"

#include <fmt/format.h>

#include <cstring>
#include <limits>

using namespace MapJson;

UEnum* FMapData::RequireEnum(const FPropertyType& Type, const std::string& Pointer) const
{
	UEnum* Enum = Type.Enum();
	if (!ensure(Enum))
	{
		Fail(Pointer, "this enum has no reflection");
	}
	return Enum;
}

// Looks the name up among both assets and actors, then lets the wanted class decide which match
// counts. Null is accepted before ActorRefs is consulted, so even class defaults may hold an
// explicit null for an actor property.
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
	// An actor class looks only at actors, even if an asset shares the name. For any other class
	// an asset wins: if Wanted is UObject and "Crate" names both, the asset is returned; if it
	// names only an actor, the actor branch is taken. A name found in neither falls through to the
	// asset error below.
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
		// Only an actor class can arrive here without a match, since the other way into this
		// branch requires one.
		if (Actor == ActorsByName.end())
		{
			Fail(Pointer, fmt::format("no actor named '{}'", Name));
		}
		// The stored index serves both Actors and Spawned(), so the two must keep the same order.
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

// Each case reads and checks the value before it looks at Dest, so a null Dest reports the same
// errors as a real one. Dest must point to storage of exactly the type that Kind stands for,
// because the casts are unchecked.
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
		// The bounds passed here match the target type, and the narrowing cast depends on them:
		// 256 cast to uint8 would become 0.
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
		// A value that is not a string becomes -1 and so shares the error for unknown names, which
		// lists the accepted ones.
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
		// Alpha is optional: [1, 0.5, 0] is stored with an alpha of 1.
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
		// Starts opaque and is overwritten from the front, so [10, 20, 30] keeps 255 as its alpha.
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
		// A null Dest is passed on as it is, which keeps the nested members check-only too.
		// Members the JSON leaves out are not touched.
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
		// Unlike an object reference, a class property may lack a wanted class; any registered
		// class is then accepted. JSON null stores a null class.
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
		// Resizing and setting elements take int32 indices, so the count must fit before the casts
		// below.
		if (Value.size() > size_t(std::numeric_limits<int32>::max()))
		{
			Fail(Pointer, "too many elements");
		}
		if (Dest)
		{
			// Resized before any element is read: an empty JSON array leaves the array empty, and
			// a failure at element 2 leaves the new size with elements 0 and 1 already set.
			Type.ArrayResize(Dest, int32(Value.size()));
		}
		for (size_t Index = 0; Index < Value.size(); ++Index)
		{
			if (Dest)
			{
				// Elements are reached only through the type's ArraySet, so each is read into a
				// scratch value first. A new one per element keeps members omitted by one struct
				// from showing the previous element's values.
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
	case EPropertyKind::MulticastDelegate:
		Fail(Pointer, "an event's bindings cannot be set from a map file");
	}
	// Reached only by kinds without a case above, as each handled case returns or fails.
	Fail(Pointer, "this value cannot be set from a map file");
}

// Stores members as it meets them, with no rollback: when a later one fails, the earlier ones are
// already written.
void FMapData::ReadProperties(const UStruct& Struct, const FJson& Object, void* Container, const std::string& Pointer, EActorRefs ActorRefs) const
{
	// The formatted text is a temporary that lives until this call ends, so RequireObject must not
	// keep the pointer.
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
		// A null container must stay null here; adding the property's offset to it would give a
		// non-null address that ReadValue would write to.
		ReadValue(*Property->Type, Item.value(), Container ? Property->ContainerPtrToValuePtr(Container) : nullptr, Where, ActorRefs);
	}
}
