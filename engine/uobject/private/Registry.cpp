/*
 * Holds the lists through which classes, structs and enums are found by name or path, and creates
 * the entries in them. Native types are allocated once and stay for the life of the program, while
 * content classes are owned by the registry and can be removed. ContentClass::Create builds a
 * class from a parent and hands it over through AdoptContentClass; RemoveContentClass undoes that
 * after telling the handlers.
 */
#include "Class.h"
#include "Dispatch.h"
#include "Reflection.h"

#include <algorithm>

FReflectionRegistry& FReflectionRegistry::Get()
{
	static FReflectionRegistry Instance;
	return Instance;
}

void FReflectionRegistry::RegisterClass(UClass* Class)
{
	Classes.push_back(Class);
}

void FReflectionRegistry::RegisterStruct(UScriptStruct* Struct)
{
	Structs.push_back(Struct);
}

void FReflectionRegistry::RegisterEnum(UEnum* Enum)
{
	Enums.push_back(Enum);
}

namespace
{
template <typename T>
T* FindByNameOrPath(const std::vector<T*>& Items, std::string_view NameOrPath)
{
	// A dot decides how the text is read: "/Script/Engine.DataAsset" is compared with full paths,
	// "DataAsset" with bare names. When two packages share a bare name, the one registered first
	// is returned.
	const bool bPath = NameOrPath.find('.') != std::string_view::npos;
	for (T* Item : Items)
	{
		if (bPath ? Item->GetPathName() == NameOrPath : Item->GetName() == NameOrPath)
		{
			return Item;
		}
	}
	return nullptr;
}
}

UClass* FReflectionRegistry::FindClass(std::string_view NameOrPath) const
{
	return FindByNameOrPath(Classes, NameOrPath);
}

UScriptStruct* FReflectionRegistry::FindStruct(std::string_view NameOrPath) const
{
	return FindByNameOrPath(Structs, NameOrPath);
}

UEnum* FReflectionRegistry::FindEnum(std::string_view NameOrPath) const
{
	return FindByNameOrPath(Enums, NameOrPath);
}

UClass* FReflectionRegistry::AdoptContentClass(std::unique_ptr<UClass> Class)
{
	UClass* Raw = Class.get();
	ContentClasses.push_back(std::move(Class));
	Classes.push_back(Raw);
	return Raw;
}

void FReflectionRegistry::AddClassRemovedHandler(FClassRemovedHandler Handler)
{
	ClassRemovedHandlers.push_back(std::move(Handler));
}

void FReflectionRegistry::RemoveContentClass(UClass* Class)
{
	// Handlers run while the class is still registered and alive, so they may read it. The pointer
	// then leaves Classes before the owning entry is erased, which frees the class.
	for (const FClassRemovedHandler& Handler : ClassRemovedHandlers)
	{
		Handler(Class);
	}
	std::erase(Classes, Class);
	std::erase_if(ContentClasses, [Class](const std::unique_ptr<UClass>& Owned) { return Owned.get() == Class; });
}

namespace Reflection
{
UClass* RegisterNativeClass(const char* Name, const char* Package, UClass* Super, UClass::FConstructor Constructor, EClassFlags Flags)
{
	// Native classes live as long as the program.
	UClass* Class = new UClass(FName(Name), FName(Package), Super, Constructor, Flags | CLASS_Native);
	FReflectionRegistry::Get().RegisterClass(Class);
	return Class;
}

UEnum* RegisterEnum(const char* Name, const char* Package, std::vector<std::string> Values)
{
	UEnum* Enum = new UEnum(FName(Name), FName(Package), std::move(Values));
	FReflectionRegistry::Get().RegisterEnum(Enum);
	return Enum;
}

UScriptStruct* RegisterStruct(const char* Name, const char* Package, const FPropertyType* Type)
{
	UScriptStruct* Struct = new UScriptStruct(FName(Name), FName(Package), Type);
	FReflectionRegistry::Get().RegisterStruct(Struct);
	return Struct;
}
}

UClass* ContentClass::Create(std::string_view Name, UClass* Parent, std::string_view Package)
{
	check(Parent);
	FReflectionRegistry& Registry = FReflectionRegistry::Get();
	// A bare name is searched for in all packages, so one already taken is refused even when
	// Package differs.
	if (Name.empty() || Registry.FindClass(Name))
	{
		return nullptr;
	}
	// The parent's other flags carry over. Dropping CLASS_Abstract lets a content class of an
	// abstract parent be instantiated, and dropping CLASS_Native makes GetNativeClass pass over it
	// to the C++ ancestor.
	const EClassFlags Flags = EClassFlags((Parent->GetClassFlags() & ~(CLASS_Native | CLASS_Abstract)) | CLASS_Content);
	// A content class has no C++ type of its own, so its objects are built by the nearest native
	// ancestor's constructor.
	auto Class = std::make_unique<UClass>(FName(Name), FName(Package), Parent, Parent->GetNativeClass()->GetConstructor(), Flags);
	return Registry.AdoptContentClass(std::move(Class));
}

UScriptStruct* TStructOf<FRandomStream>::Get()
{
	static UScriptStruct* Struct = [] {
		UScriptStruct* NewStruct = Reflection::RegisterStruct("RandomStream", "/Script/CoreUObject", &Reflection::TypeOf<FRandomStream>());
		TStructBuilder<FRandomStream> Builder(NewStruct);
		TJ_PROPERTY(Builder, FRandomStream, InitialSeed, CPF_Edit | CPF_BlueprintVisible);
		// Without flags the property can still be found by name, but a walk that filters by flags
		// passes over it.
		TJ_PROPERTY(Builder, FRandomStream, Seed, CPF_None);
		return NewStruct;
	}();
	return Struct;
}
// Registers the struct during static initialisation, so that FindStruct can find it without an
// earlier call to Get.
static const UScriptStruct* const RandomStream_Registration = TStructOf<FRandomStream>::Get();
