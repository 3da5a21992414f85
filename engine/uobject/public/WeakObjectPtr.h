#pragma once

#include "ObjectArray.h"

#include <type_traits>

/// A reference to an object by slot and serial: reads null once the object is destroyed or pending
/// destruction, and never dangles.
class FWeakObjectPtr
{
public:
	FWeakObjectPtr() = default;
	FWeakObjectPtr(const UObject* Object) { *this = Object; }
	FWeakObjectPtr& operator=(const UObject* Object)
	{
		if (Object && Object->GetUniqueID() >= 0)
		{
			ObjectIndex = Object->GetUniqueID();
			ObjectSerial = FUObjectArray::Get().GetSerial(ObjectIndex);
		}
		else
		{
			ObjectIndex = -1;
			ObjectSerial = 0;
		}
		return *this;
	}

	UObject* Get() const { return ObjectIndex < 0 ? nullptr : FUObjectArray::Get().Resolve(ObjectIndex, ObjectSerial); }
	bool IsValid() const { return Get() != nullptr; }
	/// True when the reference was never set (or was reset), as opposed to set and since destroyed.
	bool IsExplicitlyNull() const { return ObjectIndex < 0; }
	void Reset() { ObjectIndex = -1; ObjectSerial = 0; }
	/// Stable for the reference's lifetime, also after the object is gone: hashes by identity.
	size_t GetHashKey() const { return (size_t(uint32(ObjectIndex)) << 32) ^ size_t(uint32(ObjectSerial)); }

	bool operator==(const FWeakObjectPtr& Other) const { return ObjectIndex == Other.ObjectIndex && ObjectSerial == Other.ObjectSerial; }
	bool operator!=(const FWeakObjectPtr& Other) const { return !(*this == Other); }

private:
	int32 ObjectIndex = -1;
	int32 ObjectSerial = 0;
};

/// Typed weak reference.
template <typename T>
class TWeakObjectPtr : public FWeakObjectPtr
{
public:
	using ElementType = T;
	TWeakObjectPtr() = default;
	TWeakObjectPtr(std::nullptr_t) {}
	template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
	TWeakObjectPtr(U* Object) : FWeakObjectPtr(static_cast<const UObject*>(static_cast<T*>(Object))) {}
	template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
	TWeakObjectPtr(const TWeakObjectPtr<U>& Other) : FWeakObjectPtr(Other) {}

	T* Get() const { return static_cast<T*>(FWeakObjectPtr::Get()); }
	T* operator->() const { return Get(); }
	T& operator*() const { return *Get(); }
	explicit operator bool() const { return IsValid(); }
};

/// A reflected reference to an object: the object while it lives, null once it is destroyed.
template <typename T>
class TObjectPtr : public TWeakObjectPtr<T>
{
public:
	using TWeakObjectPtr<T>::TWeakObjectPtr;
	TObjectPtr() = default;
	operator T*() const { return this->Get(); }
};
