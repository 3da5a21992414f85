#pragma once

#include "CoreTypes.h"

#include <type_traits>

/// Reflected property flags.
enum EPropertyFlags : uint64
{
	CPF_None = 0,
	CPF_Edit = 1ull << 0,             ///< Editable in the editor, on class defaults and on placed instances.
	CPF_BlueprintVisible = 1ull << 1, ///< Readable and writable from visual scripts.
	CPF_BlueprintReadOnly = 1ull << 2,
	CPF_Net = 1ull << 3,              ///< Replicated.
	CPF_SaveGame = 1ull << 4,
	CPF_Transient = 1ull << 5,
	CPF_Parm = 1ull << 6,
	CPF_OutParm = 1ull << 7,
	CPF_ReturnParm = 1ull << 8,
	CPF_ReferenceParm = 1ull << 9,
	CPF_ConstParm = 1ull << 10,
	CPF_NativeAccessSpecifierPrivate = 1ull << 11,
	CPF_BlueprintAssignable = 1ull << 12, ///< A multicast delegate that visual scripts bind and unbind.
};
constexpr EPropertyFlags operator|(EPropertyFlags A, EPropertyFlags B) { return EPropertyFlags(uint64(A) | uint64(B)); }

/// Reflected function flags.
enum EFunctionFlags : uint32
{
	FUNC_None = 0,
	FUNC_Final = 1u << 0,
	FUNC_BlueprintAuthorityOnly = 1u << 1,
	FUNC_BlueprintCosmetic = 1u << 2,
	FUNC_Net = 1u << 3,
	FUNC_NetReliable = 1u << 4,
	FUNC_Native = 1u << 5,
	FUNC_Event = 1u << 6,               ///< Raised by native code; content may handle or override it.
	FUNC_NetMulticast = 1u << 7,
	FUNC_Static = 1u << 8,
	FUNC_NetServer = 1u << 9,
	FUNC_BlueprintCallable = 1u << 10,
	FUNC_BlueprintEvent = 1u << 11,     ///< Overridable by content (native hook or implementable event).
	FUNC_BlueprintPure = 1u << 12,
	FUNC_Const = 1u << 13,
	FUNC_NetValidate = 1u << 14,
	FUNC_Public = 1u << 15,
	FUNC_Private = 1u << 16,
	FUNC_HasOutParms = 1u << 17,
	FUNC_NetClient = 1u << 18,
	FUNC_Delegate = 1u << 19,          ///< A delegate's signature, not a callable function.
	FUNC_MulticastDelegate = 1u << 20, ///< With FUNC_Delegate: the signature of a multicast delegate.
};
constexpr EFunctionFlags operator|(EFunctionFlags A, EFunctionFlags B) { return EFunctionFlags(uint32(A) | uint32(B)); }

/// Class flags.
enum EClassFlags : uint32
{
	CLASS_None = 0,
	CLASS_Abstract = 1u << 0,
	CLASS_Native = 1u << 1,      ///< Declared in C++.
	CLASS_Content = 1u << 2,     ///< Derived at run time from a native class by the game's content.
	CLASS_MinimalAPI = 1u << 3,
	CLASS_RequiredAPI = 1u << 4, ///< Exported from its module.
	CLASS_Config = 1u << 5,
};
constexpr EClassFlags operator|(EClassFlags A, EClassFlags B) { return EClassFlags(uint32(A) | uint32(B)); }

/// Object flags.
enum EObjectFlags : uint32
{
	RF_NoFlags = 0,
	RF_ClassDefaultObject = 1u << 0,
	RF_PendingKill = 1u << 1, ///< Destroyed: weak references read null, freed at the next safe point.
	RF_Transient = 1u << 2,
};
constexpr EObjectFlags operator|(EObjectFlags A, EObjectFlags B) { return EObjectFlags(uint32(A) | uint32(B)); }
