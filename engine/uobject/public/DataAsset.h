#pragma once

#include "UObjectMinimal.h"

/// Base of assets that only carry data: content makes instances of its subclasses and the game
/// reads them. Holds nothing itself.
class UDataAsset : public UObject
{
	DECLARE_CLASS(UDataAsset, UObject)
};
