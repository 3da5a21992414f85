#pragma once

#include "Reflection.h"

#include <functional>

/// A content override of a hook or event with signature R(A...). Super runs what the override
/// replaced: the next override up the class chain, else the native body.
template <typename R, typename... A>
using THookOverrideFn = std::function<R(UObject& Self, const std::function<R(A...)>& Super, A... Args)>;

namespace Reflection
{
template <typename R, typename... A, typename FNative>
R DispatchFrom(const UClass* SearchFrom, UObject& Self, FName Name, FNative& Native, A... Args)
{
	const UClass* Owner = nullptr;
	const FHookOverride* Override = SearchFrom ? SearchFrom->FindHookOverride(Name, &Owner) : nullptr;
	if (Override)
	{
		if (const auto* Fn = std::any_cast<THookOverrideFn<R, A...>>(&Override->Callable))
		{
			const UClass* Next = Owner->GetSuperClass();
			const std::function<R(A...)> Super = [&](A... SuperArgs) -> R {
				return DispatchFrom<R, A...>(Next, Self, Name, Native, SuperArgs...);
			};
			return (*Fn)(Self, Super, Args...);
		}
		ensure(!"hook override has another signature than the hook");
	}
	return Native(Args...);
}

template <typename Sig>
struct TDispatchSignature;
template <typename R, typename... A>
struct TDispatchSignature<R(A...)>
{
	template <typename FNative>
	static R Call(const UObject* Self, FName Name, FNative&& Native, A... Args)
	{
		UObject& Mutable = const_cast<UObject&>(*Self);
		if (!Self->GetClass()->HasHookOverridesInChain())
		{
			return Native(Args...);
		}
		return DispatchFrom<R, A...>(Self->GetClass(), Mutable, Name, Native, Args...);
	}
};
}

/// Calls the hook NativeFn (a member function, the hook's _Implementation body) on Self through the
/// dispatch by name: the nearest content override of Name in Self's class chain runs, else the body.
template <auto NativeFn, typename Self, typename... CallArgs>
auto DispatchHook(Self* Object, FName Name, CallArgs&&... Args)
{
	using Traits = Reflection::TFunctionTraits<decltype(NativeFn)>;
	using Class = typename Traits::Class;
	Class* Target = const_cast<Class*>(static_cast<const Class*>(Object));
	auto Native = [Target](auto&&... NativeArgs) -> typename Traits::Ret { return (Target->*NativeFn)(NativeArgs...); };
	return Reflection::TDispatchSignature<typename Traits::Signature>::Call(Object, Name, Native, std::forward<CallArgs>(Args)...);
}

/// Raises an event without a native body: the nearest content override runs, else nothing.
template <typename Signature, typename... CallArgs>
auto DispatchEvent(const UObject* Object, FName Name, CallArgs&&... Args)
{
	auto Native = Reflection::TEventStubOf<Signature>::Fn;
	return Reflection::TDispatchSignature<Signature>::Call(Object, Name, Native, std::forward<CallArgs>(Args)...);
}

/// Content classes: derived at run time from a native (or another content) class.
namespace ContentClass
{
/// A new class named Name in Package, derived from Parent. Its default object is made on first
/// request as a copy of the parent's reflected values. Returns null when the name is taken.
UClass* Create(std::string_view Name, UClass* Parent, std::string_view Package = "/Game");

/// Sets the override of the hook or event Name on Class. Signature is the hook's, e.g.
/// FVector(UWorld*, FVector, FVector, float).
template <typename Signature, typename Fn>
void OverrideHook(UClass* Class, FName Name, Fn&& Override);
}

namespace Reflection
{
template <typename Sig>
struct TOverrideType;
template <typename R, typename... A>
struct TOverrideType<R(A...)>
{
	using Type = THookOverrideFn<R, A...>;
};
}

template <typename Signature, typename Fn>
void ContentClass::OverrideHook(UClass* Class, FName Name, Fn&& Override)
{
	using FOverride = typename Reflection::TOverrideType<Signature>::Type;
	FHookOverride Hook;
	Hook.Callable = FOverride(std::forward<Fn>(Override));
	Hook.Signature = &typeid(FOverride);
	Class->SetHookOverride(Name, std::move(Hook));
}

/// Calls a remote (server or multicast) function through ProcessEvent, so that the network layer
/// can route it; ImplFn is the function's native body, whose parameters lay out the block.
template <auto ImplFn, typename... CallArgs>
void ProcessRemoteCall(UObject* Self, const FFunction* Function, CallArgs&&... Args)
{
	using Traits = Reflection::TFunctionTraits<decltype(ImplFn)>;
	Reflection::TParms<Traits> Parms{typename Traits::Args(std::forward<CallArgs>(Args)...), {}};
	Self->ProcessEvent(Function, &Parms);
}
