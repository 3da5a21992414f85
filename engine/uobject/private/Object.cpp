/*
 * Supplies the base behaviour of objects: registration of the abstract root class, type tests,
 * world lookup through the outers, marking for destruction and function calls. ProcessEvent asks
 * for the callspace first, then offers net functions to CallRemoteFunction, and runs the native
 * body if neither has taken the call.
 */
#include "Class.h"
#include "ObjectArray.h"
#include "Reflection.h"

UClass* UObject::StaticClass()
{
	static UClass* Class = Reflection::RegisterNativeClass("Object", "/Script/CoreUObject", nullptr,
		&Reflection::ConstructNative<UObject>, CLASS_Native | CLASS_Abstract);
	return Class;
}
static const UClass* const UObject_Registration = UObject::StaticClass();

bool UObject::IsA(const UClass* SomeBase) const
{
	return Class && Class->IsChildOf(SomeBase);
}

UWorld* UObject::GetWorld() const
{
	return Outer ? Outer->GetWorld() : nullptr;
}

void UObject::MarkPendingKill()
{
	if (IsPendingKill())
	{
		return;
	}
	// BeginDestroy still sees an object that is not pending kill, because the flag is set after it
	// returns.
	BeginDestroy();
	SetFlags(RF_PendingKill);
	FUObjectArray::Get().NotePendingKill(this);
}

void UObject::ProcessEvent(const FFunction* Function, void* Parms)
{
	check(Function);
	if (GetFunctionCallspace(Function) == EFunctionCallspace::Absorbed)
	{
		return;
	}
	if (Function->HasAnyFunctionFlags(FUNC_Net) && CallRemoteFunction(Function, Parms))
	{
		return;
	}
	if (Function->Invoke)
	{
		Function->Invoke(this, Parms);
	}
}

bool UObject::CallRemoteFunction(const FFunction*, void*)
{
	return false;
}

EFunctionCallspace UObject::GetFunctionCallspace(const FFunction*) const
{
	return EFunctionCallspace::Local;
}
