/*
 * Implements the runtime side of reflection: lookup by name along the super chain, default objects
 * and the construction of instances. StaticConstructObject chooses a name and calls
 * CreateInstance, which runs the class's constructor function, enters the object in the object
 * array and, for a content class, copies flagged values from the default object before the content
 * constructors run. Lookups start at the class itself and move up, so the nearest declaration
 * wins. The flattened property list, the default object and the instance name base are built on
 * first request and then kept.
 */
#include "Class.h"
#include "Reflection.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <new>

// Array and Map recurse through Inner and Value, which must be set; a named type that does not
// resolve falls back to a generic word.
std::string FPropertyType::Describe() const
{
	switch (Kind)
	{
	case EPropertyKind::Bool: return "bool";
	case EPropertyKind::Byte: return "byte";
	case EPropertyKind::Int32: return "int32";
	case EPropertyKind::Float: return "float";
	case EPropertyKind::Name: return "name";
	case EPropertyKind::String: return "string";
	case EPropertyKind::Enum: return Enum() ? Enum()->GetName() : "enum";
	case EPropertyKind::Vector: return "FVector";
	case EPropertyKind::IntVector: return "FIntVector";
	case EPropertyKind::Rotator: return "FRotator";
	case EPropertyKind::LinearColor: return "FLinearColor";
	case EPropertyKind::Color: return "FColor";
	case EPropertyKind::Struct: return Struct() ? Struct()->GetName() : "struct";
	case EPropertyKind::Object: return fmt::format("{} reference", PropertyClass() ? PropertyClass()->GetName() : "Object");
	case EPropertyKind::WeakObject: return fmt::format("weak {} reference", PropertyClass() ? PropertyClass()->GetName() : "Object");
	case EPropertyKind::Class: return fmt::format("class reference ({})", PropertyClass() ? PropertyClass()->GetName() : "Object");
	case EPropertyKind::Array: return fmt::format("array of {}", Inner->Describe());
	case EPropertyKind::Map: return fmt::format("map of {} to {}", Inner->Describe(), Value->Describe());
	case EPropertyKind::MulticastDelegate: return "multicast delegate";
	}
	return "value";
}

UEnum::UEnum(FName InName, FName InPackage, std::vector<std::string> ShortNames) : Name(InName), Package(InPackage), Short(std::move(ShortNames))
{
	// Names and Short stay parallel: for an enum EMode with "Walk" and "Run", index 1 is "Run" in
	// Short and "EMode::Run" in Names.
	for (const std::string& Value : Short)
	{
		Names.emplace_back(fmt::format("{}::{}", Name.ToString(), Value));
	}
}

std::string UEnum::GetPathName() const
{
	return fmt::format("{}.{}", Package.ToString(), Name.ToString());
}

FName UEnum::GetNameByIndex(int32 Index) const
{
	return Index >= 0 && Index < int32(Names.size()) ? Names[Index] : NAME_None;
}

std::string UEnum::GetNameStringByIndex(int32 Index) const
{
	return Index >= 0 && Index < int32(Short.size()) ? Short[Index] : std::string();
}

int32 UEnum::GetIndexByNameString(std::string_view NameString) const
{
	for (int32 Index = 0; Index < int32(Short.size()); ++Index)
	{
		if (Short[Index] == NameString || Names[Index].ToString() == NameString)
		{
			return Index;
		}
	}
	return -1;
}

std::string UStruct::GetPathName() const
{
	return fmt::format("{}.{}", Package.ToString(), Name.ToString());
}

const std::vector<const FProperty*>& UStruct::GetProperties() const
{
	// The list points into Properties here and in the supers, so later growth of those vectors
	// would leave it dangling. Building it also builds the super's list, which closes both to
	// AddProperty.
	if (!bAllPropertiesBuilt)
	{
		AllProperties.clear();
		if (SuperStruct)
		{
			AllProperties = SuperStruct->GetProperties();
		}
		for (const FProperty& Property : Properties)
		{
			AllProperties.push_back(&Property);
		}
		bAllPropertiesBuilt = true;
	}
	return AllProperties;
}

const FProperty* UStruct::FindPropertyByName(FName PropertyName) const
{
	// Own properties come before inherited ones, so a redeclared name hides the super's. The
	// cached list is not built by this, so AddProperty stays possible afterwards.
	for (const UStruct* Struct = this; Struct; Struct = Struct->SuperStruct)
	{
		for (const FProperty& Property : Struct->Properties)
		{
			if (Property.Name == PropertyName)
			{
				return &Property;
			}
		}
	}
	return nullptr;
}

void UStruct::AddProperty(FProperty Property)
{
	check(!bAllPropertiesBuilt);
	Properties.push_back(Property);
}

const FProperty* FFunction::FindParam(FName ParamName) const
{
	for (const FProperty& Param : Params)
	{
		if (Param.Name == ParamName)
		{
			return &Param;
		}
	}
	return nullptr;
}

const FProperty* FFunction::GetReturnProperty() const
{
	return !Params.empty() && Params.back().HasAnyPropertyFlags(CPF_ReturnParm) ? &Params.back() : nullptr;
}

FFunctionParms::FFunctionParms(const FFunction& InFunction) : Fn(&InFunction)
{
	// Aligned new must be matched by the aligned delete in the destructor. The block keeps a
	// pointer to the function, which must outlive it.
	Buffer = ::operator new(InFunction.ParmsSize, std::align_val_t(InFunction.ParmsAlign));
	InFunction.ConstructParms(Buffer);
}

FFunctionParms::~FFunctionParms()
{
	Fn->DestructParms(Buffer);
	::operator delete(Buffer, std::align_val_t(Fn->ParmsAlign));
}

UClass::UClass(FName InName, FName InPackage, UClass* InSuper, FConstructor InConstructor, EClassFlags InFlags)
	: Constructor(InConstructor), ClassFlags(InFlags)
{
	Name = InName;
	Package = InPackage;
	SuperStruct = InSuper;
	// SetHookOverride reaches the classes registered when it is called; one created later picks
	// the flag up from its super here.
	bHookOverridesInChain = InSuper && InSuper->bHookOverridesInChain;
}

bool UClass::IsChildOf(const UClass* SomeBase) const
{
	for (const UClass* Class = this; Class; Class = Class->GetSuperClass())
	{
		if (Class == SomeBase)
		{
			return true;
		}
	}
	return false;
}

UClass* UClass::GetNativeClass() const
{
	UClass* Class = const_cast<UClass*>(this);
	while (Class && !Class->HasAnyClassFlags(CLASS_Native))
	{
		Class = Class->GetSuperClass();
	}
	return Class;
}

namespace
{
// Content values travel from a class default object to its subclass's default object and to new
// instances; state without reflection flags (a class's pool, say) stays where it is.
constexpr EPropertyFlags InheritedFlags = CPF_Edit | CPF_BlueprintVisible | CPF_Net | CPF_SaveGame;

void CopyInheritedProperties(const UClass* Class, UObject* Dest, const UObject* Src)
{
	for (const FProperty* Property : Class->GetProperties())
	{
		if (Property->HasAnyPropertyFlags(InheritedFlags))
		{
			Property->CopyValue(Dest, Src);
		}
	}
}
}

struct FObjectConstruction
{
	static UObject* Construct(const UClass* Class, UObject* Outer, FName Name, EObjectFlags Flags)
	{
		UObject* Object = Class->Constructor();
		Object->Class = const_cast<UClass*>(Class);
		Object->Outer = Outer;
		Object->Name = Name;
		Object->ObjectFlags = Flags;
		FUObjectArray::Get().Add(Object);
		return Object;
	}
};

UObject* UClass::GetDefaultObject() const
{
	if (!DefaultObject)
	{
		UObject* Object = FObjectConstruction::Construct(this, nullptr, FName("Default__" + GetName()), RF_ClassDefaultObject);
		if (HasAnyClassFlags(CLASS_Content))
		{
			CopyInheritedProperties(this, Object, GetSuperClass()->GetDefaultObject());
		}
		// Stored before PostInitProperties, so a request for the default object from inside it
		// gets this one instead of constructing a second.
		DefaultObject = Object;
		Object->PostInitProperties();
	}
	return DefaultObject;
}

UObject* UClass::CreateInstance(UObject* Outer, FName ObjectName) const
{
	check(!HasAnyClassFlags(CLASS_Abstract));
	UObject* Object = FObjectConstruction::Construct(this, Outer, ObjectName, RF_NoFlags);
	if (HasAnyClassFlags(CLASS_Content))
	{
		CopyInheritedProperties(this, Object, GetDefaultObject());
		std::vector<const UClass*> Chain;
		// Stops at the first class without CLASS_Content. For a content class Child of a content
		// class Parent, Chain is {Child, Parent}, and the reverse walk runs Parent's constructors
		// before Child's.
		for (const UClass* Class = this; Class && Class->HasAnyClassFlags(CLASS_Content); Class = Class->GetSuperClass())
		{
			Chain.push_back(Class);
		}
		for (auto It = Chain.rbegin(); It != Chain.rend(); ++It)
		{
			for (const auto& Construct : (*It)->ContentConstructors)
			{
				Construct(*Object);
			}
		}
	}
	return Object;
}

void UClass::AddFunction(FFunction Function)
{
	// A name may repeat one from a super class, which it then hides, but not one this class
	// already owns. OwnerClass must be set beforehand to tell the two apart.
	check(!FindFunctionByName(Function.Name) || FindFunctionByName(Function.Name)->OwnerClass != this);
	if (Function.HasAnyFunctionFlags(FUNC_Net))
	{
		// Ids continue across the chain: with two net functions in the supers, the first one added
		// here gets 2 and the next 3. The supers' net functions have to be in place first, or ids
		// would collide.
		int32 Count = 0;
		for (const UClass* Class = this; Class; Class = Class->GetSuperClass())
		{
			for (const auto& Existing : Class->Functions)
			{
				Count += Existing->HasAnyFunctionFlags(FUNC_Net) ? 1 : 0;
			}
		}
		Function.RPCId = Count;
	}
	// Held by pointer so that an FFunction keeps its address when the vector grows.
	Functions.push_back(std::make_unique<FFunction>(std::move(Function)));
}

const FFunction* UClass::FindFunctionByName(FName FunctionName) const
{
	for (const UClass* Class = this; Class; Class = Class->GetSuperClass())
	{
		for (const auto& Function : Class->Functions)
		{
			if (Function->Name == FunctionName)
			{
				return Function.get();
			}
		}
	}
	return nullptr;
}

const FHookOverride* UClass::FindHookOverride(FName FunctionName, const UClass** OutOwner) const
{
	// A clear flag means no override here or above, so the walk can end early. OutOwner is left
	// untouched when nothing is found.
	for (const UClass* Class = this; Class && Class->bHookOverridesInChain; Class = Class->GetSuperClass())
	{
		if (const auto It = Class->HookOverrides.find(FunctionName); It != Class->HookOverrides.end())
		{
			if (OutOwner)
			{
				*OutOwner = Class;
			}
			return It->second.get();
		}
	}
	return nullptr;
}

void UClass::SetHookOverride(FName FunctionName, FHookOverride Override)
{
	// Replacing an override frees the earlier one, so pointers from FindHookOverride do not
	// survive this call.
	HookOverrides[FunctionName] = std::make_unique<FHookOverride>(std::move(Override));
	for (UClass* Class : FReflectionRegistry::Get().GetClasses())
	{
		if (Class->IsChildOf(this))
		{
			Class->bHookOverridesInChain = true;
		}
	}
	bHookOverridesInChain = true;
}

FName UClass::GetInstanceNameBase() const
{
	if (InstanceNameBase.IsNone())
	{
		InstanceNameBase = FName::MakeBase(GetName());
	}
	return InstanceNameBase;
}

UObject* StaticConstructObject(const UClass* Class, UObject* Outer, FName Name)
{
	check(Class);
	// One count over every class: "Bullet_12" is the twelfth object named by the count, whatever
	// its class. The name shares the class name's interned string.
	static uint64 NameCounter = 0;
	if (Name.IsNone())
	{
		const uint64 Number = NameCounter++;
		// The number passed to FName is 32 bits wide. Counts up to 4294967293 go in as that
		// number; from 4294967294 on the count is written into the text, so it is not cut short.
		Name = Number < uint64(std::numeric_limits<uint32>::max() - 1) ? FName(Class->GetInstanceNameBase(), uint32(Number))
																		 : FName(fmt::format("{}_{}", Class->GetName(), Number));
	}
	UObject* Object = Class->CreateInstance(Outer, Name);
	Object->PostInitProperties();
	return Object;
}
