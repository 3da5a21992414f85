#include "TJMaterialResponseMap.h"

IMPLEMENT_CLASS(UTJMaterialResponseMap, "TJMaterialResponseMap", "/Script/Trajectra", CLASS_Native,
	[](TClassBuilder<UTJMaterialResponseMap>& B) { TJ_PROPERTY(B, UTJMaterialResponseMap, Map, CPF_Edit); })

const FTJMaterialResponseMapEntry* UTJMaterialResponseMap::FindEntry(const UPhysicalMaterial* Material) const
{
	if (!Material)
	{
		return nullptr;
	}
	// The key is only a handle (slot and serial); the material is not touched through it.
	const TObjectPtr<UPhysicalMaterial> Key(const_cast<UPhysicalMaterial*>(Material));
	// A material outside the object table makes an empty handle, which would match an entry stored
	// under an empty key; such an entry is never to be found.
	if (Key.IsExplicitlyNull())
	{
		return nullptr;
	}
	const auto It = Map.find(Key);
	return It != Map.end() ? &It->second : nullptr;
}
