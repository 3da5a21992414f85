#pragma once

#include "WeakObjectPtr.h"

#include <functional>
#include <vector>

/// A dynamic multicast delegate without parameters: bindings to an object's function by name
/// (content handlers and reflected functions alike), or to native callables owned by an object.
class FMulticastScriptDelegate
{
public:
	/// Binds Object's function FunctionName; a binding that is already there is not added twice.
	void AddDynamic(UObject* Object, FName FunctionName);
	/// A native handler; RemoveAll(Owner) unbinds it.
	void AddNative(UObject* Owner, std::function<void()> Handler);
	void RemoveDynamic(UObject* Object, FName FunctionName);
	void RemoveAll(UObject* Object);
	void Clear() { Bindings.clear(); }
	bool IsBound() const;
	bool IsAlreadyBound(UObject* Object, FName FunctionName) const;
	/// Calls every binding whose object still lives, in the order bound. Handlers may unbind.
	void Broadcast() const;

private:
	struct FBinding
	{
		FWeakObjectPtr Object;
		FName FunctionName;
		std::function<void()> Native;
	};
	std::vector<FBinding> Bindings;
};

/// Declares a parameterless dynamic multicast delegate type. Its signature registers under the
/// type's name without its F, followed by __DelegateSignature.
#define DECLARE_DYNAMIC_MULTICAST_DELEGATE(DelegateName) \
	class DelegateName : public FMulticastScriptDelegate \
	{ \
	public: \
		static constexpr const char* SignatureName = &(#DelegateName "__DelegateSignature")[1]; \
	};
