/*
 * Turns C++ types, member variables and functions into run-time descriptors, through which code
 * that knows no static types can construct, copy, compare and call them. BuildType picks a
 * descriptor for a type at compile time and TypeOf keeps it; MakeFunction describes a parameter
 * block with those descriptors, and InvokeNative reads the same block to call the body. The
 * builders attach the results to a UClass or UScriptStruct. The IMPLEMENT macros run the builders
 * inside function-local statics, so a class registers on first use and after its superclass. Both
 * sides of a call must agree on the TParms layout.
 */
#pragma once

#include "Class.h"
#include "Containers.h"
#include "Delegate.h"
#include "SubclassOf.h"

#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <tuple>
#include <type_traits>

/// The reflected enum of an enum class; specialised by DECLARE_ENUM / IMPLEMENT_ENUM.
template <typename E>
UEnum* StaticEnum();

/// The reflected struct of a plain struct: T::StaticStruct(), or a specialisation for engine structs.
template <typename T>
struct TStructOf
{
	// When T has no StaticStruct() the requires expression is simply false, not a compile error,
	// so BuildType can ask this of an arbitrary type and move on to its own error message.
	static constexpr bool bReflected = requires { T::StaticStruct(); };
	static UScriptStruct* Get() { return T::StaticStruct(); }
};
// Describes the struct from outside, so BuildType takes its struct branch without needing a
// StaticStruct() member on the type.
template <>
struct TStructOf<FRandomStream>
{
	static constexpr bool bReflected = true;
	static UScriptStruct* Get();
};

namespace Reflection
{
// Fills in what all kinds share. The lambdas remember T while their callers see only void
// pointers, so nothing checks that a pointer really refers to a T.
template <typename T>
FPropertyType MakeType(EPropertyKind Kind, const char* CppName)
{
	FPropertyType Type;
	Type.Kind = Kind;
	Type.CppName = CppName;
	Type.Size = sizeof(T);
	Type.Align = alignof(T);
	// The parentheses value-initialise, so an int32 starts at 0 and a raw pointer at null. Dest
	// must be unused storage with the descriptor's Size and Align; a T already living there would
	// not be destroyed first.
	Type.Construct = [](void* Dest) { new (Dest) T(); };
	Type.Destruct = [](void* Dest) { static_cast<T*>(Dest)->~T(); };
	// This is an assignment, not a construction: Dest must already hold a live T, or a
	// std::string, for example, would try to release garbage.
	Type.Copy = [](void* Dest, const void* Src) { *static_cast<T*>(Dest) = *static_cast<const T*>(Src); };
	if constexpr (std::equality_comparable<T>)
	{
		Type.Identical = [](const void* A, const void* B) { return bool(*static_cast<const T*>(A) == *static_cast<const T*>(B)); };
	}
	else
	{
		// Without an operator== a value counts as different even from itself, so comparing errs
		// towards "changed".
		Type.Identical = [](const void*, const void*) { return false; };
	}
	return Type;
}

// The traits below share one pattern: the primary template answers false, and a partial
// specialisation answers true and names the element type. BuildType may therefore use Element only
// after testing value. Only the exact template matches, not a class derived from it.
template <typename T>
struct TIsObjectPtr : std::false_type {};
template <typename T>
struct TIsObjectPtr<TObjectPtr<T>> : std::true_type { using Element = T; };
template <typename T>
struct TIsWeakPtr : std::false_type {};
template <typename T>
struct TIsWeakPtr<TWeakObjectPtr<T>> : std::true_type { using Element = T; };
template <typename T>
struct TIsSubclassOf : std::false_type {};
template <typename T>
struct TIsSubclassOf<TSubclassOf<T>> : std::true_type { using Element = T; };
template <typename T>
struct TIsArray : std::false_type {};
// TArray is an alias of std::vector, so this matches both spellings, but only with the default
// allocator.
template <typename T>
struct TIsArray<std::vector<T>> : std::true_type { using Element = T; };
template <typename T>
struct TIsMap : std::false_type {};
template <typename K, typename V>
struct TIsMap<std::unordered_map<K, V>> : std::true_type { using Key = K; using Value = V; };

// Declared ahead because the two recurse: BuildType asks TypeOf for element types, and TypeOf
// calls BuildType.
template <typename T>
const FPropertyType& TypeOf();

// Only the branch that matches T is instantiated, so each may use members that other types lack.
// For TArray<int32> the array branch is taken: Kind is Array, and Inner points to the int32
// descriptor, whose Size is 4.
template <typename T>
FPropertyType BuildType()
{
	if constexpr (std::is_same_v<T, bool>) return MakeType<T>(EPropertyKind::Bool, "bool");
	else if constexpr (std::is_same_v<T, uint8>) return MakeType<T>(EPropertyKind::Byte, "uint8");
	else if constexpr (std::is_same_v<T, int32>) return MakeType<T>(EPropertyKind::Int32, "int32");
	else if constexpr (std::is_same_v<T, float>) return MakeType<T>(EPropertyKind::Float, "float");
	else if constexpr (std::is_same_v<T, FName>) return MakeType<T>(EPropertyKind::Name, "FName");
	else if constexpr (std::is_same_v<T, std::string>) return MakeType<T>(EPropertyKind::String, "FString");
	else if constexpr (std::is_same_v<T, FVector>) return MakeType<T>(EPropertyKind::Vector, "FVector");
	else if constexpr (std::is_same_v<T, FIntVector>) return MakeType<T>(EPropertyKind::IntVector, "FIntVector");
	else if constexpr (std::is_same_v<T, FRotator>) return MakeType<T>(EPropertyKind::Rotator, "FRotator");
	else if constexpr (std::is_same_v<T, FLinearColor>) return MakeType<T>(EPropertyKind::LinearColor, "FLinearColor");
	else if constexpr (std::is_same_v<T, FColor>) return MakeType<T>(EPropertyKind::Color, "FColor");
	else if constexpr (std::is_enum_v<T>)
	{
		// An enum class without an explicit underlying type is an int and fails here; declare it
		// with uint8.
		static_assert(sizeof(T) == 1, "reflected enums are one byte");
		FPropertyType Type = MakeType<T>(EPropertyKind::Enum, "enum");
		// Stores the function rather than its result, so describing the type does not register the
		// enum yet.
		Type.GetEnum = &StaticEnum<T>;
		return Type;
	}
	else if constexpr (TIsObjectPtr<T>::value)
	{
		FPropertyType Type = MakeType<T>(EPropertyKind::Object, "TObjectPtr");
		// The class is looked up when asked for, not now. A class may have a property that points
		// to its own type; calling StaticClass() here would then re-enter the static initialiser
		// that is still building that class.
		Type.GetPropertyClass = [] { return TIsObjectPtr<T>::Element::StaticClass(); };
		return Type;
	}
	else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<UObject, std::remove_cv_t<std::remove_pointer_t<T>>>)
	{
		// The base-class test above needs the full definition of the pointee; a forward
		// declaration is not enough. Const is stripped because the reflected class is the same
		// either way.
		FPropertyType Type = MakeType<T>(EPropertyKind::Object, "UObject*");
		Type.GetPropertyClass = [] { return std::remove_cv_t<std::remove_pointer_t<T>>::StaticClass(); };
		// Kind is Object for TObjectPtr as well, so this flag is what tells the two storage forms
		// apart.
		Type.bRawPointer = true;
		return Type;
	}
	else if constexpr (TIsWeakPtr<T>::value)
	{
		FPropertyType Type = MakeType<T>(EPropertyKind::WeakObject, "TWeakObjectPtr");
		Type.GetPropertyClass = [] { return TIsWeakPtr<T>::Element::StaticClass(); };
		return Type;
	}
	else if constexpr (TIsSubclassOf<T>::value)
	{
		FPropertyType Type = MakeType<T>(EPropertyKind::Class, "TSubclassOf");
		Type.GetPropertyClass = [] { return TIsSubclassOf<T>::Element::StaticClass(); };
		return Type;
	}
	else if constexpr (TIsArray<T>::value)
	{
		using E = typename TIsArray<T>::Element;
		FPropertyType Type = MakeType<T>(EPropertyKind::Array, "TArray");
		// The element descriptor is a function-local static, so its address stays valid after this
		// function returns.
		Type.Inner = &TypeOf<E>();
		Type.ArrayNum = [](const void* Array) { return int32(static_cast<const T*>(Array)->size()); };
		// Growing adds value-initialised elements and shrinking destroys the tail. Num must not be
		// negative, since the cast would make it an enormous size.
		Type.ArrayResize = [](void* Array, int32 Num) { static_cast<T*>(Array)->resize(size_t(Num)); };
		// Elements are copied out and in, not exposed by address, which also works for
		// std::vector<bool>, whose elements have no address. OutElement must be a live E, and
		// Index must be in range because operator[] does not test it.
		Type.ArrayGet = [](const void* Array, int32 Index, void* OutElement) { *static_cast<E*>(OutElement) = (*static_cast<const T*>(Array))[size_t(Index)]; };
		Type.ArraySet = [](void* Array, int32 Index, const void* Element) { (*static_cast<T*>(Array))[size_t(Index)] = *static_cast<const E*>(Element); };
		return Type;
	}
	else if constexpr (TIsMap<T>::value)
	{
		FPropertyType Type = MakeType<T>(EPropertyKind::Map, "TMap");
		// The key uses Inner, the field that holds the element type of an array, so Inner has to
		// be read together with Kind.
		Type.Inner = &TypeOf<typename TIsMap<T>::Key>();
		Type.Value = &TypeOf<typename TIsMap<T>::Value>();
		return Type;
	}
	else if constexpr (std::is_base_of_v<FMulticastScriptDelegate, T>)
	{
		// Every delegate type derived from the base gets the same Kind but its own Size. The base
		// has no operator==, so Identical answers false for delegates.
		return MakeType<T>(EPropertyKind::MulticastDelegate, "FMulticastScriptDelegate");
	}
	else if constexpr (TStructOf<T>::bReflected)
	{
		FPropertyType Type = MakeType<T>(EPropertyKind::Struct, "struct");
		// Kept as a function for the same reason as the class lookups: a struct may contain an
		// array of itself.
		Type.GetStruct = &TStructOf<T>::Get;
		return Type;
	}
	else
	{
		// The condition depends on T, so it fails only when this branch is chosen; a plain false
		// could be rejected even when unused.
		static_assert(sizeof(T) == 0, "type has no reflection");
	}
}

/// The one descriptor of a C++ type.
template <typename T>
const FPropertyType& TypeOf()
{
	// Built on the first call, so it works from static initialisers in whatever order the source
	// files run.
	static const FPropertyType Type = BuildType<T>();
	return Type;
}

/// Unused slot of a parameter block whose function returns nothing.
struct FNoReturn
{
	bool operator==(const FNoReturn&) const = default;
};

// Takes a function pointer type apart. Args holds decayed types, so the block owns copies: for
// FVector(const FVector&, float) it is a tuple of FVector and float and NumArgs is 2, while
// Signature keeps the reference. A noexcept function has a different type and matches none of the
// specialisations.
template <typename F>
struct TFunctionTraits;
template <typename C, typename R, typename... A>
struct TFunctionTraits<R (C::*)(A...)>
{
	using Class = C;
	using Ret = R;
	using Args = std::tuple<std::decay_t<A>...>;
	static constexpr bool bConst = false;
	static constexpr bool bStatic = false;
	static constexpr size_t NumArgs = sizeof...(A);
	using Signature = R(A...);
};
template <typename C, typename R, typename... A>
struct TFunctionTraits<R (C::*)(A...) const> : TFunctionTraits<R (C::*)(A...)>
{
	static constexpr bool bConst = true;
};
template <typename R, typename... A>
struct TFunctionTraits<R (*)(A...)>
{
	using Class = void;
	using Ret = R;
	using Args = std::tuple<std::decay_t<A>...>;
	static constexpr bool bConst = false;
	static constexpr bool bStatic = true;
	static constexpr size_t NumArgs = sizeof...(A);
	using Signature = R(A...);
};

/// The parameter block of a function: its arguments in order, then its return value.
template <typename Traits>
struct TParms
{
	typename Traits::Args Args;
	std::conditional_t<std::is_void_v<typename Traits::Ret>, FNoReturn, typename Traits::Ret> Ret;
};

// Must be asked of the declared parameter type, because Args has already lost its references.
// int32& qualifies; FVector and const FVector& do not.
template <typename T>
constexpr bool IsReferenceArg = std::is_lvalue_reference_v<T> && !std::is_const_v<std::remove_reference_t<T>>;
template <typename T>
constexpr bool IsConstReferenceArg = std::is_lvalue_reference_v<T> && std::is_const_v<std::remove_reference_t<T>>;

template <typename F>
struct TArgFlags;
template <typename C, typename R, typename... A>
struct TArgFlags<R (C::*)(A...)>
{
	// The extra false keeps the array from having zero length when there are no parameters. For
	// (int32&, float) it reads true, false, false.
	static constexpr bool Out[sizeof...(A) + 1] = {IsReferenceArg<A>..., false};
	static constexpr bool ConstRef[sizeof...(A) + 1] = {IsConstReferenceArg<A>..., false};
};
template <typename C, typename R, typename... A>
struct TArgFlags<R (C::*)(A...) const> : TArgFlags<R (C::*)(A...)> {};
template <typename R, typename... A>
struct TArgFlags<R (*)(A...)>
{
	static constexpr bool Out[sizeof...(A) + 1] = {IsReferenceArg<A>..., false};
	static constexpr bool ConstRef[sizeof...(A) + 1] = {IsConstReferenceArg<A>..., false};
};

// Calls Fn with the fields of a block that must already be a constructed TParms of Fn's traits.
// The fields are passed as lvalues, so a non-const reference parameter writes straight into the
// block, which is how output values reach the caller.
template <auto Fn>
void InvokeNative(UObject* Self, void* RawParms)
{
	using Traits = TFunctionTraits<decltype(Fn)>;
	auto& Parms = *static_cast<TParms<Traits>*>(RawParms);
	auto Call = [&](auto&... Args) -> decltype(auto) {
		if constexpr (Traits::bStatic)
		{
			(void)Self;
			return Fn(Args...);
		}
		else
		{
			// The downcast is unchecked: Self must be an instance of the class that declares Fn. A
			// virtual Fn still reaches the most derived override.
			return (static_cast<typename Traits::Class*>(Self)->*Fn)(Args...);
		}
	};
	if constexpr (std::is_void_v<typename Traits::Ret>)
	{
		std::apply(Call, Parms.Args);
	}
	else
	{
		// Assigns over the existing Ret, another reason why the block must be constructed
		// beforehand.
		Parms.Ret = std::apply(Call, Parms.Args);
	}
}

// Measures the parameter offsets on a real block, since the layout of std::tuple is up to the
// library. One that stores elements in reverse puts the int32 of (int32, float) at offset 4 and
// the float at 0.
template <auto Fn, size_t... I>
void AddParams(FFunction& Function, std::initializer_list<const char*> Names, std::index_sequence<I...>)
{
	using Traits = TFunctionTraits<decltype(Fn)>;
	using P = TParms<Traits>;
	alignas(P) static unsigned char Probe[sizeof(P)];
	P* Parms = new (Probe) P();
	const auto* Base = reinterpret_cast<const unsigned char*>(Parms);
	const char* const* NameIt = Names.begin();
	(void)NameIt; // unused for functions without parameters
	(
		[&] {
			// The comma fold runs this lambda once for each index from left to right, so Params
			// follows the declared order whatever the offsets are.
			FProperty Param;
			Param.Name = FName(NameIt[I]);
			Param.Type = &TypeOf<std::tuple_element_t<I, typename Traits::Args>>();
			// A constant reference is an input passed by reference: it carries no CPF_OutParm.
			Param.Flags = CPF_Parm | (TArgFlags<decltype(Fn)>::Out[I] ? CPF_OutParm | CPF_ReferenceParm : CPF_None)
				| (TArgFlags<decltype(Fn)>::ConstRef[I] ? CPF_ConstParm | CPF_ReferenceParm : CPF_None);
			Param.Offset = size_t(reinterpret_cast<const unsigned char*>(&std::get<I>(Parms->Args)) - Base);
			Function.Params.push_back(Param);
		}(),
		...);
	if constexpr (!std::is_void_v<typename Traits::Ret>)
	{
		// The return value comes after the arguments and also carries CPF_OutParm, so code looking
		// for output arguments has to exclude CPF_ReturnParm.
		FProperty Ret;
		Ret.Name = FName("ReturnValue");
		Ret.Type = &TypeOf<typename Traits::Ret>();
		Ret.Flags = CPF_Parm | CPF_OutParm | CPF_ReturnParm;
		Ret.Offset = size_t(reinterpret_cast<const unsigned char*>(&Parms->Ret) - Base);
		Function.Params.push_back(Ret);
	}
	// The block was built by placement new in a static buffer, so its destructor must be called by
	// hand.
	Parms->~P();
}

/// A reflected function whose native body is Fn (a member function, or a static one for FUNC_Static).
template <auto Fn>
FFunction MakeFunction(const char* Name, EFunctionFlags Flags, std::initializer_list<const char*> ParamNames)
{
	using Traits = TFunctionTraits<decltype(Fn)>;
	using P = TParms<Traits>;
	// AddParams indexes the names by position without a bounds test, so a short list would be read
	// past its end.
	check(ParamNames.size() == Traits::NumArgs);
	FFunction Function;
	Function.Name = FName(Name);
	// Static and const come from the pointer's type, so callers need not pass them. FUNC_Native is
	// set for all; AddBodiless removes it again.
	Function.FunctionFlags = Flags | FUNC_Native | (Traits::bStatic ? FUNC_Static : FUNC_None) | (Traits::bConst ? FUNC_Const : FUNC_None);
	Function.ParmsSize = sizeof(P);
	Function.ParmsAlign = alignof(P);
	// Whoever constructs a block must pair this with DestructParms, as arguments such as strings
	// and arrays own memory.
	Function.ConstructParms = [](void* Dest) { new (Dest) P(); };
	Function.DestructParms = [](void* Dest) { static_cast<P*>(Dest)->~P(); };
	Function.Invoke = &InvokeNative<Fn>;
	AddParams<Fn>(Function, ParamNames, std::make_index_sequence<Traits::NumArgs>());
	for (const FProperty& Param : Function.Params)
	{
		// A return value alone does not count: bool(int32&) gets FUNC_HasOutParms, bool(int32)
		// does not.
		if (Param.HasAnyPropertyFlags(CPF_OutParm) && !Param.HasAnyPropertyFlags(CPF_ReturnParm))
		{
			Function.FunctionFlags = Function.FunctionFlags | FUNC_HasOutParms;
		}
	}
	return Function;
}
}

/// Registers a native class's reflected interface.
template <typename C>
class TClassBuilder
{
public:
	explicit TClassBuilder(UClass* InClass) : Class(InClass) {}

	// The unnamed member pointer serves only to deduce T; the location comes from Offset, which
	// TJ_PROPERTY takes with offsetof for the same member.
	template <typename T>
	TClassBuilder& Property(const char* Name, T C::*, size_t Offset, EPropertyFlags Flags)
	{
		FProperty Property;
		Property.Name = FName(Name);
		Property.Type = &Reflection::TypeOf<T>();
		Property.Flags = Flags;
		Property.Offset = Offset;
		Class->AddProperty(Property);
		return *this;
	}

	template <auto Fn>
	TClassBuilder& Function(const char* Name, EFunctionFlags Flags, std::initializer_list<const char*> ParamNames = {})
	{
		FFunction Function = Reflection::MakeFunction<Fn>(Name, Flags, ParamNames);
		// MakeFunction knows no class, so the owner is filled in before the function is handed
		// over. MulticastDelegate relies on it to recognise its own signatures.
		Function.OwnerClass = Class;
		Class->AddFunction(std::move(Function));
		return *this;
	}

	/// An implementable event: a signature without a native body.
	template <typename Signature>
	TClassBuilder& Event(const char* Name, EFunctionFlags Flags, std::initializer_list<const char*> ParamNames = {});

	/// A dynamic multicast delegate property, with its type's parameterless signature registered as
	/// a function of the class (T::SignatureName) unless a property of the same type did it already.
	template <typename T>
	TClassBuilder& MulticastDelegate(const char* Name, T C::*, size_t Offset, EPropertyFlags Flags)
	{
		static_assert(std::is_base_of_v<FMulticastScriptDelegate, T>, "not a dynamic multicast delegate");
		// The lookup may return a signature that another class owns, hence the owner test. With
		// two properties of a type FOnHit, the first adds OnHit__DelegateSignature and the second
		// finds and shares it.
		const FFunction* Signature = Class->FindFunctionByName(FName(T::SignatureName));
		if (!Signature || Signature->OwnerClass != Class)
		{
			// A signature is neither an event to raise nor a hook to override.
			Signature = &AddBodiless<void()>(T::SignatureName, FUNC_Delegate | FUNC_MulticastDelegate | FUNC_Public, {});
		}
		FProperty Property;
		Property.Name = FName(Name);
		Property.Type = &Reflection::TypeOf<T>();
		Property.Flags = Flags;
		Property.Offset = Offset;
		Property.SignatureFunction = Signature;
		Class->AddProperty(Property);
		return *this;
	}

	UClass* Get() const { return Class; }

private:
	/// A function of Signature without a native body (its parameter block only), with Flags.
	template <typename Signature>
	const FFunction& AddBodiless(const char* Name, EFunctionFlags Flags, std::initializer_list<const char*> ParamNames);

	UClass* Class;
};

/// Adds a reflected property of the builder's class by member name.
#define TJ_PROPERTY(Builder, Class, Member, Flags) (Builder).Property(#Member, &Class::Member, offsetof(Class, Member), Flags)
/// Adds a reflected dynamic multicast delegate of the builder's class by member name.
#define TJ_DELEGATE(Builder, Class, Member, Flags) (Builder).MulticastDelegate(#Member, &Class::Member, offsetof(Class, Member), Flags)

namespace Reflection
{
UClass* RegisterNativeClass(const char* Name, const char* Package, UClass* Super, UClass::FConstructor Constructor, EClassFlags Flags);

// Stored as the class's constructor. C must be default-constructible and concrete in C++, even
// when registered with CLASS_Abstract. UObject must sit at the very start of C, so another
// polymorphic base listed before it trips the check.
template <typename C>
UObject* ConstructNative()
{
	C* Object = new C();
	// Reflected offsets are taken from the most derived class and applied to the UObject base.
	check(static_cast<void*>(static_cast<UObject*>(Object)) == static_cast<void*>(Object));
	return Object;
}

/// Events get a parameter block laid out as their signature, and no native body.
template <typename R, typename... A>
struct TEventStub
{
	// DispatchEvent runs this when no content override exists, so an unhandled event returns a
	// value-initialised result, such as 0 for float or false for bool.
	static R Body(A...) { if constexpr (!std::is_void_v<R>) return R(); }
};
template <typename Signature>
struct TEventStubOf;
template <typename R, typename... A>
struct TEventStubOf<R(A...)>
{
	// A constant expression, so it can be passed as the template argument of MakeFunction.
	static constexpr auto Fn = &TEventStub<R, A...>::Body;
};
}

// Defined down here because the bodiless path needs TEventStubOf, which is declared after the
// builder.
template <typename C>
template <typename Signature>
TClassBuilder<C>& TClassBuilder<C>::Event(const char* Name, EFunctionFlags Flags, std::initializer_list<const char*> ParamNames)
{
	AddBodiless<Signature>(Name, Flags | FUNC_Event | FUNC_BlueprintEvent, ParamNames);
	return *this;
}

template <typename C>
template <typename Signature>
const FFunction& TClassBuilder<C>::AddBodiless(const char* Name, EFunctionFlags Flags, std::initializer_list<const char*> ParamNames)
{
	// The stub lends only its parameter types: MakeFunction derives the block from them exactly as
	// for a native function.
	FFunction Function = Reflection::MakeFunction<Reflection::TEventStubOf<Signature>::Fn>(Name, Flags, ParamNames);
	// MakeFunction took the stub for a native static function. Both flags go, since there is no
	// body and the event belongs to an object.
	Function.FunctionFlags = EFunctionFlags(Function.FunctionFlags & ~(FUNC_Native | FUNC_Static));
	// Null marks the missing body, so Invoke has to be tested before it is called on a function
	// that may be bodiless.
	Function.Invoke = nullptr;
	Function.OwnerClass = Class;
	Class->AddFunction(std::move(Function));
	// Function has been moved from, so the stored one is returned. This relies on AddFunction
	// appending to the class's own functions, and on the stored function keeping its address,
	// because delegate properties hold a pointer to it.
	return *Class->GetOwnFunctions().back();
}

/// In a class declaration: the class's reflection entry point and its Super alias.
#define DECLARE_CLASS(ThisClassT, SuperClassT) \
public: \
	using ThisClass = ThisClassT; \
	using Super = SuperClassT; \
	static UClass* StaticClass(); \
\
private:

/// In one source file: builds the class once, on first use, and registers it at static
/// initialisation. RegisterBody is a function taking TClassBuilder<Class>&.
#define IMPLEMENT_CLASS(ThisClassT, ReflectedName, Package, Flags, RegisterBody) \
	UClass* ThisClassT::StaticClass() \
	{ \
		static UClass* Class = [] { \
			UClass* NewClass = Reflection::RegisterNativeClass(ReflectedName, Package, ThisClassT::Super::StaticClass(), \
				&Reflection::ConstructNative<ThisClassT>, Flags); \
			TClassBuilder<ThisClassT> Builder(NewClass); \
			RegisterBody(Builder); \
			return NewClass; \
		}(); \
		return Class; \
	} \
	static const UClass* const ThisClassT##_Registration = ThisClassT::StaticClass();

/// Declares the reflected enum of E (in a header).
#define DECLARE_ENUM(E) \
	template <> \
	UEnum* StaticEnum<E>();

/// Registers E under Package with its value names in order (in one source file).
#define IMPLEMENT_ENUM(E, Package, ...) \
	template <> \
	UEnum* StaticEnum<E>() \
	{ \
		static UEnum* Enum = Reflection::RegisterEnum(#E, Package, {__VA_ARGS__}); \
		return Enum; \
	} \
	static const UEnum* const E##_Registration = StaticEnum<E>();

namespace Reflection
{
UEnum* RegisterEnum(const char* Name, const char* Package, std::vector<std::string> Values);
// IMPLEMENT_STRUCT passes the struct's own descriptor while StaticStruct() is still initialising.
// That works because the descriptor merely stores the getter and does not call it.
UScriptStruct* RegisterStruct(const char* Name, const char* Package, const FPropertyType* Type);
}

/// Struct reflection: in the struct, a static StaticStruct(); in one source file, its properties.
#define IMPLEMENT_STRUCT(StructT, ReflectedName, Package, RegisterBody) \
	UScriptStruct* StructT::StaticStruct() \
	{ \
		static UScriptStruct* Struct = [] { \
			UScriptStruct* NewStruct = Reflection::RegisterStruct(ReflectedName, Package, &Reflection::TypeOf<StructT>()); \
			TStructBuilder<StructT> Builder(NewStruct); \
			RegisterBody(Builder); \
			return NewStruct; \
		}(); \
		return Struct; \
	} \
	static const UScriptStruct* const StructT##_Registration = StructT::StaticStruct();

/// Registers a struct's properties.
template <typename S>
class TStructBuilder
{
public:
	explicit TStructBuilder(UScriptStruct* InStruct) : Struct(InStruct) {}
	// Works like the class builder's Property, with Offset counted from the start of the struct.
	// For a struct nested in an object, a member's address is therefore the object's address plus
	// both offsets.
	template <typename T>
	TStructBuilder& Property(const char* Name, T S::*, size_t Offset, EPropertyFlags Flags)
	{
		FProperty Property;
		Property.Name = FName(Name);
		Property.Type = &Reflection::TypeOf<T>();
		Property.Flags = Flags;
		Property.Offset = Offset;
		Struct->AddProperty(Property);
		return *this;
	}

private:
	UScriptStruct* Struct;
};
