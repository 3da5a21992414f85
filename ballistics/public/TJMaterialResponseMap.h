#pragma once

#include "DataAsset.h"
#include "PhysicalMaterial.h"
#include "TJTypes.h"

/// Per-material penetration and ricochet adjustments, an asset that bullet classes refer to.
/// Only read at run time, on every machine.
class UTJMaterialResponseMap : public UDataAsset
{
	DECLARE_CLASS(UTJMaterialResponseMap, UDataAsset)

public:
	/// Entries keyed by physical material, compared by object identity. Empty on a new asset.
	TMap<TObjectPtr<UPhysicalMaterial>, FTJMaterialResponseMapEntry> Map;

	/// The entry stored under exactly this material object; null for a null material or none stored.
	[[nodiscard]] const FTJMaterialResponseMapEntry* FindEntry(const UPhysicalMaterial* Material) const;
};
