/*
 * Keeps a list of weakly held bindings, each a function name or a native handler, and calls the
 * live ones in the order they were added. Broadcast looks a name up on the object's class each
 * time, using ProcessEvent for a parameterless function with an invoker and DispatchEvent
 * otherwise. Dead objects are skipped and their entries left in place.
 */
#include "Delegate.h"
#include "Class.h"
#include "Dispatch.h"

#include <algorithm>

void FMulticastScriptDelegate::AddDynamic(UObject* Object, FName FunctionName)
{
	if (Object && !IsAlreadyBound(Object, FunctionName))
	{
		Bindings.push_back({FWeakObjectPtr(Object), FunctionName, {}});
	}
}

void FMulticastScriptDelegate::AddNative(UObject* Owner, std::function<void()> Handler)
{
	// Duplicates are kept: a handler added twice runs twice.
	Bindings.push_back({FWeakObjectPtr(Owner), NAME_None, std::move(Handler)});
}

void FMulticastScriptDelegate::RemoveDynamic(UObject* Object, FName FunctionName)
{
	const FWeakObjectPtr Key(Object);
	// Native bindings are left alone even when FunctionName is NAME_None, the name they carry.
	std::erase_if(Bindings, [&](const FBinding& B) { return B.Object == Key && B.FunctionName == FunctionName && !B.Native; });
}

void FMulticastScriptDelegate::RemoveAll(UObject* Object)
{
	const FWeakObjectPtr Key(Object);
	std::erase_if(Bindings, [&](const FBinding& B) { return B.Object == Key; });
}

bool FMulticastScriptDelegate::IsBound() const
{
	return std::any_of(Bindings.begin(), Bindings.end(), [](const FBinding& B) { return B.Object.IsValid(); });
}

bool FMulticastScriptDelegate::IsAlreadyBound(UObject* Object, FName FunctionName) const
{
	const FWeakObjectPtr Key(Object);
	return std::any_of(Bindings.begin(), Bindings.end(), [&](const FBinding& B) { return B.Object == Key && B.FunctionName == FunctionName && !B.Native; });
}

void FMulticastScriptDelegate::Broadcast() const
{
	// A handler may bind or unbind; it sees the bindings of the moment the broadcast started.
	const std::vector<FBinding> Snapshot = Bindings;
	for (const FBinding& Binding : Snapshot)
	{
		UObject* Object = Binding.Object.Get();
		if (!Object)
		{
			continue;
		}
		if (Binding.Native)
		{
			Binding.Native();
			continue;
		}
		const FFunction* Function = Object->GetClass()->FindFunctionByName(Binding.FunctionName);
		// A return value counts as a parameter, so a function that returns something takes the
		// DispatchEvent path too.
		if (Function && Function->Invoke && Function->NumParms() == 0)
		{
			FFunctionParms Parms(*Function);
			Object->ProcessEvent(Function, Parms.Data());
		}
		else
		{
			DispatchEvent<void()>(Object, Binding.FunctionName);
		}
	}
}
