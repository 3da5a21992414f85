#pragma once

#include "CoreMinimal.h"
#include "ObjectMacros.h"

class UClass;
class UWorld;
class FFunction;

/// Whether a script call of a function runs its body on this machine.
enum class EFunctionCallspace : uint8
{
	Local,    ///< The body runs here.
	Absorbed, ///< The call does nothing here (an authority-only function off the authority).
};

/// Base of every engine object. Objects are created through NewObject, owned by the object table and
/// freed at a safe point after they are destroyed; never delete one directly.
class UObject
{
public:
	UObject() = default;
	virtual ~UObject() = default;
	UObject(const UObject&) = delete;
	UObject& operator=(const UObject&) = delete;

	static UClass* StaticClass();

	UClass* GetClass() const { return Class; }
	FName GetFName() const { return Name; }
	std::string GetName() const { return Name.ToString(); }
	UObject* GetOuter() const { return Outer; }
	/// Index of this object's slot in the object table.
	int32 GetUniqueID() const { return InternalIndex; }

	bool HasAnyFlags(EObjectFlags Flags) const { return (ObjectFlags & Flags) != 0; }
	void SetFlags(EObjectFlags Flags) { ObjectFlags = EObjectFlags(ObjectFlags | Flags); }
	bool IsTemplate() const { return HasAnyFlags(RF_ClassDefaultObject); }
	bool IsPendingKill() const { return HasAnyFlags(RF_PendingKill); }
	bool IsA(const UClass* SomeBase) const;
	template <typename T>
	bool IsA() const { return IsA(T::StaticClass()); }

	/// The world this object lives in, or null.
	virtual UWorld* GetWorld() const;

	/// Marks the object destroyed; it is freed at the next safe point. Safe to call twice.
	void MarkPendingKill();

	/// Runs a reflected function with a parameter block laid out as the function describes: the
	/// script call path. Remote functions are offered to the remote-call handler first; a call that
	/// the callspace absorbs does nothing.
	virtual void ProcessEvent(const FFunction* Function, void* Parms);
	/// Where a script call of Function runs; Local for plain objects.
	virtual EFunctionCallspace GetFunctionCallspace(const FFunction* Function) const;

	/// Called once when the object is marked destroyed, before weak references read null.
	virtual void BeginDestroy() {}
	/// Class default objects and other objects call this after their class set them up.
	virtual void PostInitProperties() {}

protected:
	/// Remote functions go to the network when this returns true (the call has been handled).
	virtual bool CallRemoteFunction(const FFunction* Function, void* Parms);

private:
	friend class FUObjectArray;
	friend struct FObjectConstruction;

	UClass* Class = nullptr;
	UObject* Outer = nullptr;
	FName Name;
	EObjectFlags ObjectFlags = RF_NoFlags;
	int32 InternalIndex = -1;
};

/// Downcast that checks the reflected class; null for null or for an object of another class.
template <typename T>
T* Cast(UObject* Object)
{
	return Object && Object->IsA(T::StaticClass()) ? static_cast<T*>(Object) : nullptr;
}
template <typename T>
const T* Cast(const UObject* Object)
{
	return Object && Object->IsA(T::StaticClass()) ? static_cast<const T*>(Object) : nullptr;
}
template <typename T>
T* CastChecked(UObject* Object)
{
	check(Object && Object->IsA(T::StaticClass()));
	return static_cast<T*>(Object);
}

/// Null for null, for a destroyed object and for one pending destruction.
inline bool IsValid(const UObject* Object)
{
	return Object && !Object->IsPendingKill();
}
