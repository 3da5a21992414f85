#pragma once

#include "WeakObjectPtr.h"

#include <unordered_map>
#include <vector>

template <typename T>
using TArray = std::vector<T>;

template <typename K, typename V>
using TMap = std::unordered_map<K, V>;

/// Object references hash by slot and serial: keys compare by object identity.
template <typename T>
struct std::hash<TObjectPtr<T>>
{
	size_t operator()(const TObjectPtr<T>& Ptr) const noexcept { return Ptr.GetHashKey(); }
};
template <typename T>
struct std::hash<TWeakObjectPtr<T>>
{
	size_t operator()(const TWeakObjectPtr<T>& Ptr) const noexcept { return Ptr.GetHashKey(); }
};
