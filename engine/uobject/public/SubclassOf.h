#pragma once

#include "Class.h"

/// A class reference meant for T and its subclasses. It holds whatever class it is given; callers
/// that need a valid one test IsChildOf themselves.
template <typename T>
class TSubclassOf
{
public:
	TSubclassOf() = default;
	TSubclassOf(UClass* InClass) : Class(InClass) {}
	TSubclassOf(std::nullptr_t) {}

	UClass* Get() const { return Class; }
	operator UClass*() const { return Class; }
	UClass* operator->() const { return Class; }
	UClass& operator*() const { return *Class; }
	bool operator==(const TSubclassOf& Other) const { return Class == Other.Class; }
	/// The class when it is T or derived from it, else null.
	UClass* GetIfValid() const { return Class && Class->IsChildOf(T::StaticClass()) ? Class : nullptr; }

private:
	UClass* Class = nullptr;
};
