#pragma once

#include "Object.h"

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class UEnum;
class UScriptStruct;
class FProperty;

/// What a reflected value is.
enum class EPropertyKind : uint8
{
	Bool,
	Byte,
	Int32,
	Float,
	Name,
	String,
	Enum,        ///< An enum class over one byte; Enum names it.
	Vector,
	IntVector,
	Rotator,
	LinearColor,
	Color,
	Struct,      ///< Struct names it.
	Object,      ///< A reference to an object of PropertyClass or a subclass (TObjectPtr or raw pointer).
	WeakObject,  ///< TWeakObjectPtr to PropertyClass.
	Class,       ///< A class reference (TSubclassOf) restricted to PropertyClass and its subclasses.
	Array,       ///< std::vector of Inner.
	Map,         ///< Map from Key to Value.
	MulticastDelegate, ///< A dynamic multicast delegate; its property names the signature it takes.
};

/// A value type as reflection sees it, with the operations that work on any value of it.
struct FPropertyType
{
	EPropertyKind Kind = EPropertyKind::Int32;
	const char* CppName = "";
	UEnum* (*GetEnum)() = nullptr;           ///< Enum kind. Resolved lazily, like the two below.
	UScriptStruct* (*GetStruct)() = nullptr; ///< Struct kind.
	UClass* (*GetPropertyClass)() = nullptr; ///< Object, WeakObject and Class kinds.
	const FPropertyType* Inner = nullptr;    ///< Array element or map key.
	const FPropertyType* Value = nullptr;    ///< Map value.
	bool bRawPointer = false;                ///< Object kind held as a raw pointer instead of TObjectPtr.
	size_t Size = 0;
	size_t Align = 1;
	void (*Construct)(void* Dest) = nullptr;
	void (*Destruct)(void* Dest) = nullptr;
	void (*Copy)(void* Dest, const void* Src) = nullptr;
	bool (*Identical)(const void* A, const void* B) = nullptr;
	/// Array kind: the element count, a resize (new elements default-constructed), and copies of one
	/// element out of and into the array through a value of Inner's type (std::vector<bool> has no
	/// element addresses, so elements travel by copy).
	int32 (*ArrayNum)(const void* Array) = nullptr;
	void (*ArrayResize)(void* Array, int32 Num) = nullptr;
	void (*ArrayGet)(const void* Array, int32 Index, void* OutElement) = nullptr;
	void (*ArraySet)(void* Array, int32 Index, const void* Element) = nullptr;

	UClass* PropertyClass() const { return GetPropertyClass ? GetPropertyClass() : nullptr; }
	UEnum* Enum() const { return GetEnum ? GetEnum() : nullptr; }
	UScriptStruct* Struct() const { return GetStruct ? GetStruct() : nullptr; }
	std::string Describe() const;
};

/// A reflected property of a class, a struct or a function's parameter block.
class FProperty
{
public:
	FName Name;
	const FPropertyType* Type = nullptr;
	EPropertyFlags Flags = CPF_None;
	size_t Offset = 0; ///< Bytes from the start of the object, struct or parameter block.
	/// MulticastDelegate kind: the signature function that bindings match (owned by the class); else null.
	const FFunction* SignatureFunction = nullptr;

	bool HasAnyPropertyFlags(EPropertyFlags Mask) const { return (uint64(Flags) & uint64(Mask)) != 0; }
	void* ContainerPtrToValuePtr(void* Container) const { return static_cast<uint8*>(Container) + Offset; }
	const void* ContainerPtrToValuePtr(const void* Container) const { return static_cast<const uint8*>(Container) + Offset; }
	template <typename T>
	T* ValuePtr(void* Container) const { return static_cast<T*>(ContainerPtrToValuePtr(Container)); }
	template <typename T>
	const T* ValuePtr(const void* Container) const { return static_cast<const T*>(ContainerPtrToValuePtr(Container)); }
	void CopyValue(void* DestContainer, const void* SrcContainer) const
	{
		Type->Copy(ContainerPtrToValuePtr(DestContainer), ContainerPtrToValuePtr(SrcContainer));
	}
};

/// An enum registered with reflection: values numbered from 0, each named "EnumName::ValueName".
class UEnum
{
public:
	UEnum(FName InName, FName InPackage, std::vector<std::string> ShortNames);

	FName GetFName() const { return Name; }
	std::string GetName() const { return Name.ToString(); }
	std::string GetPathName() const;
	int32 NumEnums() const { return int32(Names.size()); }
	/// "EnumName::ValueName" of the value at Index, or NAME_None.
	FName GetNameByIndex(int32 Index) const;
	/// The value's name without the enum in front.
	std::string GetNameStringByIndex(int32 Index) const;
	/// The index of a value named either in full or short; -1 when none.
	int32 GetIndexByNameString(std::string_view NameString) const;

private:
	FName Name;
	FName Package;
	std::vector<FName> Names;
	std::vector<std::string> Short;
};

/// Properties in declaration order, shared by classes and structs.
class UStruct
{
public:
	virtual ~UStruct() = default;

	FName GetFName() const { return Name; }
	std::string GetName() const { return Name.ToString(); }
	FName GetPackage() const { return Package; }
	/// "/Script/Package.Name".
	std::string GetPathName() const;

	/// Own properties, in declaration order, without those of the super struct.
	const std::vector<FProperty>& GetOwnProperties() const { return Properties; }
	/// Every property, those of the super struct first.
	const std::vector<const FProperty*>& GetProperties() const;
	const FProperty* FindPropertyByName(FName PropertyName) const;
	UStruct* GetSuperStruct() const { return SuperStruct; }

	void AddProperty(FProperty Property);

protected:
	FName Name;
	FName Package;
	UStruct* SuperStruct = nullptr;
	std::vector<FProperty> Properties;
	mutable std::vector<const FProperty*> AllProperties;
	mutable bool bAllPropertiesBuilt = false;
};

/// A reflected plain struct.
class UScriptStruct : public UStruct
{
public:
	UScriptStruct(FName InName, FName InPackage, const FPropertyType* InType) : Type(InType) { Name = InName; Package = InPackage; }
	const FPropertyType* GetType() const { return Type; }

private:
	const FPropertyType* Type;
};

/// A content override of a native hook or event, type-erased; see ContentClass.h.
struct FHookOverride
{
	std::any Callable;
	const std::type_info* Signature = nullptr;
};

/// A reflected function: name, flags, parameters (laid out in a parameter block) and a native invoker.
class FFunction
{
public:
	FName Name;
	EFunctionFlags FunctionFlags = FUNC_None;
	UClass* OwnerClass = nullptr;
	std::vector<FProperty> Params;       ///< In declaration order; the return value last, flagged CPF_ReturnParm.
	size_t ParmsSize = 0;
	size_t ParmsAlign = 1;
	void (*ConstructParms)(void* Parms) = nullptr;
	void (*DestructParms)(void* Parms) = nullptr;
	void (*Invoke)(UObject* Self, void* Parms) = nullptr; ///< Runs the native body on Self (null for static functions).
	/// Index of this function's remote-call id within its class chain, assigned at registration.
	int32 RPCId = -1;

	bool HasAnyFunctionFlags(EFunctionFlags Mask) const { return (uint32(FunctionFlags) & uint32(Mask)) != 0; }
	const FProperty* FindParam(FName ParamName) const;
	const FProperty* GetReturnProperty() const;
	int32 NumParms() const { return int32(Params.size()); }
};

/// A parameter block for one call of a reflected function, constructed and destroyed with its types.
class FFunctionParms
{
public:
	explicit FFunctionParms(const FFunction& InFunction);
	~FFunctionParms();
	FFunctionParms(const FFunctionParms&) = delete;
	FFunctionParms& operator=(const FFunctionParms&) = delete;

	void* Data() { return Buffer; }
	const FFunction& Function() const { return *Fn; }

private:
	const FFunction* Fn;
	void* Buffer;
};

/// A reflected class: native (registered in C++) or content (derived at run time from a native class).
class UClass : public UStruct
{
public:
	using FConstructor = UObject* (*)();

	UClass(FName InName, FName InPackage, UClass* InSuper, FConstructor InConstructor, EClassFlags InFlags);

	UClass* GetSuperClass() const { return static_cast<UClass*>(SuperStruct); }
	bool IsChildOf(const UClass* SomeBase) const;
	template <typename T>
	bool IsChildOf() const { return IsChildOf(T::StaticClass()); }
	EClassFlags GetClassFlags() const { return ClassFlags; }
	bool HasAnyClassFlags(EClassFlags Mask) const { return (uint32(ClassFlags) & uint32(Mask)) != 0; }
	/// The nearest class up the chain (this one included) that is declared in C++.
	UClass* GetNativeClass() const;

	/// The class default object, created on first request: for a native class by its constructor, for
	/// a content class as a copy of its parent's default object.
	UObject* GetDefaultObject() const;
	template <typename T>
	T* GetDefaultObject() const { return static_cast<T*>(GetDefaultObject()); }

	/// Constructs a new object of this class, initialised from the class default object's reflected
	/// values when this is a content class. Objects come through NewObject; this is its back end.
	UObject* CreateInstance(UObject* Outer, FName ObjectName) const;

	void AddFunction(FFunction Function);
	/// The function of that name here or on a super class, nearest first.
	const FFunction* FindFunctionByName(FName FunctionName) const;
	const std::vector<std::unique_ptr<FFunction>>& GetOwnFunctions() const { return Functions; }

	/// Content override of a hook or event, searched from this class up. OutOwner receives the class
	/// that holds it.
	const FHookOverride* FindHookOverride(FName FunctionName, const UClass** OutOwner = nullptr) const;
	void SetHookOverride(FName FunctionName, FHookOverride Override);
	/// True when this class or a super class holds any hook override; native dispatch skips the lookup otherwise.
	bool HasHookOverridesInChain() const { return bHookOverridesInChain; }

	/// Content construction: run on every new instance of this class and its subclasses (not on
	/// default objects), after the default object's values are copied, super classes' first. A content
	/// class adds its components here.
	std::vector<std::function<void(UObject&)>> ContentConstructors;

	FConstructor GetConstructor() const { return Constructor; }
	/// The base of its unnamed instances' names: the class name, whole.
	FName GetInstanceNameBase() const;

private:
	friend struct FObjectConstruction;
	FConstructor Constructor;
	EClassFlags ClassFlags;
	std::vector<std::unique_ptr<FFunction>> Functions;
	std::unordered_map<FName, std::unique_ptr<FHookOverride>> HookOverrides;
	bool bHookOverridesInChain = false;
	mutable UObject* DefaultObject = nullptr;
	mutable FName InstanceNameBase;
};

/// Replication condition of a property.
enum ELifetimeCondition : uint8
{
	COND_None = 0,
	COND_InitialOnly = 1,
	COND_OwnerOnly = 2,
	COND_SkipOwner = 3,
};

/// One replicated property and its condition.
struct FLifetimeProperty
{
	const FProperty* Property = nullptr;
	ELifetimeCondition Condition = COND_None;
	bool bIsPushBased = false;
};

/// Every registered class, struct and enum, by name and by path ("/Script/Package.Name").
class FReflectionRegistry
{
public:
	static FReflectionRegistry& Get();

	void RegisterClass(UClass* Class);
	void RegisterStruct(UScriptStruct* Struct);
	void RegisterEnum(UEnum* Enum);
	/// Unregisters and frees a content class. Objects of it must be gone.
	void RemoveContentClass(UClass* Class);
	/// Handler called with a content class just before RemoveContentClass frees it: whatever is kept
	/// per class elsewhere goes with it, since a later class may be given the same address.
	using FClassRemovedHandler = std::function<void(const UClass*)>;
	void AddClassRemovedHandler(FClassRemovedHandler Handler);

	/// By reflected name ("TJBullet") or by path ("/Script/Trajectra.TJBullet").
	UClass* FindClass(std::string_view NameOrPath) const;
	UScriptStruct* FindStruct(std::string_view NameOrPath) const;
	UEnum* FindEnum(std::string_view NameOrPath) const;
	const std::vector<UClass*>& GetClasses() const { return Classes; }

	/// Content classes are owned here.
	UClass* AdoptContentClass(std::unique_ptr<UClass> Class);

private:
	std::vector<UClass*> Classes;
	std::vector<UScriptStruct*> Structs;
	std::vector<UEnum*> Enums;
	std::vector<std::unique_ptr<UClass>> ContentClasses;
	std::vector<FClassRemovedHandler> ClassRemovedHandlers;
};

/// Builds a new object of Class (which must be T or derived from it) inside Outer.
UObject* StaticConstructObject(const UClass* Class, UObject* Outer, FName Name);

template <typename T>
T* NewObject(UObject* Outer = nullptr, const UClass* Class = nullptr, FName Name = NAME_None)
{
	if (!Class)
	{
		Class = T::StaticClass();
	}
	check(Class->IsChildOf(T::StaticClass()));
	return static_cast<T*>(StaticConstructObject(Class, Outer, Name));
}

template <typename T>
const T* GetDefault()
{
	return T::StaticClass()->template GetDefaultObject<T>();
}
