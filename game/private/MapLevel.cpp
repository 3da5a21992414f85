/*
 * Turns the map's materials, curves, material response maps and world settings into live objects
 * and fields of FMapData. The three kinds of asset follow one path: NewObject creates the object,
 * AddAsset registers it, and its contents are then read from the JSON. They share one name table,
 * in which a response map finds its materials, so LoadMaterials must run before LoadResponseMaps.
 * A fault throws out of the loader at once, and assets registered before it stay in Assets.
 */
#include "MapData.h"

#include "CurveFloat.h"
#include "TJMaterialResponseMap.h"

#include <fmt/format.h>

using namespace MapJson;

namespace
{
// The one place that spells the mode names: LoadCurves matches a key's text against these strings.
// A mode missing from the switch comes back as "linear", so a new mode needs a case here, a
// candidate in LoadCurves and a word in its error text.
const char* InterpModeName(ERichCurveInterpMode Mode)
{
	switch (Mode)
	{
	case ERichCurveInterpMode::RCIM_Linear: return "linear";
	case ERichCurveInterpMode::RCIM_Constant: return "constant";
	case ERichCurveInterpMode::RCIM_Cubic: return "cubic";
	}
	return "linear";
}
}

// Assets is the list Release walks and AssetsByName serves lookups by name, so both are filled
// together. The name is tested first, so a refused asset enters neither. All kinds share the
// names: a curve called Steel fails when a material Steel exists.
void FMapData::AddAsset(UObject* Asset, const std::string& Name, const std::string& Pointer)
{
	if (const auto It = AssetsByName.find(Name); It != AssetsByName.end())
	{
		Fail(Pointer, fmt::format("the name {} is taken by the {} of that name", Name, It->second->GetClass()->GetName()));
	}
	Assets.push_back(TObjectPtr<UObject>(Asset));
	AssetsByName.emplace(Name, Asset);
}


void FMapData::LoadMaterials(const FJson& Value, const std::string& Pointer)
{
	RequireObject(Value, Pointer, "an object of materials by name");
	for (const auto& Item : Value.items())
	{
		const std::string Where = Child(Pointer, Item.key());
		if (Item.key().empty())
		{
			Fail(Where, "a material needs a name");
		}
		UPhysicalMaterial* Material = NewObject<UPhysicalMaterial>(nullptr, nullptr, FName(Item.key()));
		AddAsset(Material, Item.key(), Where);
		ReadProperties(*UPhysicalMaterial::StaticClass(), Item.value(), Material, Where, EActorRefs::NotInDefaults);
	}
}

void FMapData::LoadCurves(const FJson& Value, const std::string& Pointer)
{
	RequireObject(Value, Pointer, "an object of curves by name");
	for (const auto& Item : Value.items())
	{
		const std::string Where = Child(Pointer, Item.key());
		if (Item.key().empty())
		{
			Fail(Where, "a curve needs a name");
		}
		RequireObject(Item.value(), Where);
		CheckKeys(Item.value(), Where, {"keys"});
		UCurveFloat* Curve = NewObject<UCurveFloat>(nullptr, nullptr, FName(Item.key()));
		AddAsset(Curve, Item.key(), Where);
		const std::string KeysWhere = Child(Where, "keys");
		const FJson& Keys = RequireArray(RequireMember(Item.value(), Where, "keys"), KeysWhere);
		for (size_t Index = 0; Index < Keys.size(); ++Index)
		{
			const std::string KeyWhere = Child(KeysWhere, Index);
			const FJson& Key = Keys[Index];
			if (!Key.is_array() || Key.size() < 2 || Key.size() > 3)
			{
				Fail(KeyWhere, "expected [time, value] or [time, value, \"linear\" | \"constant\" | \"cubic\"]");
			}
			const float Time = ReadFloat(Key[0], Child(KeyWhere, 0));
			const float KeyValue = ReadFloat(Key[1], Child(KeyWhere, 1));
			// [0.5, 2] is a key at time 0.5 with value 2 and stays linear; a third element changes
			// only the mode.
			ERichCurveInterpMode Mode = ERichCurveInterpMode::RCIM_Linear;
			if (Key.size() == 3)
			{
				const std::string& ModeName = ReadString(Key[2], Child(KeyWhere, 2));
				bool bKnown = false;
				for (const ERichCurveInterpMode Candidate :
					{ERichCurveInterpMode::RCIM_Linear, ERichCurveInterpMode::RCIM_Constant, ERichCurveInterpMode::RCIM_Cubic})
				{
					// An exact match, so "Linear" with a capital is refused below.
					if (ModeName == InterpModeName(Candidate))
					{
						Mode = Candidate;
						bKnown = true;
					}
				}
				if (!bKnown)
				{
					Fail(Child(KeyWhere, 2), "expected \"linear\", \"constant\" or \"cubic\"");
				}
			}
			Curve->FloatCurve.AddKey(Time, KeyValue, Mode);
		}
	}
}

void FMapData::LoadResponseMaps(const FJson& Value, const std::string& Pointer)
{
	RequireObject(Value, Pointer, "an object of material response maps by name");
	for (const auto& Item : Value.items())
	{
		const std::string Where = Child(Pointer, Item.key());
		if (Item.key().empty())
		{
			Fail(Where, "a response map needs a name");
		}
		RequireObject(Item.value(), Where);
		CheckKeys(Item.value(), Where, {"entries"});
		UTJMaterialResponseMap* ResponseMap = NewObject<UTJMaterialResponseMap>(nullptr, nullptr, FName(Item.key()));
		AddAsset(ResponseMap, Item.key(), Where);
		const std::string EntriesWhere = Child(Where, "entries");
		const FJson& Entries = RequireObject(RequireMember(Item.value(), Where, "entries"), EntriesWhere, "an object of entries by material name");
		for (const auto& Entry : Entries.items())
		{
			const std::string EntryWhere = Child(EntriesWhere, Entry.key());
			const auto Material = AssetsByName.find(Entry.key());
			// The table holds curves and response maps too, so finding the name is not enough; the
			// cast below relies on the IsA test.
			if (Material == AssetsByName.end() || !Material->second->IsA<UPhysicalMaterial>())
			{
				Fail(EntryWhere, fmt::format("no material named '{}'", Entry.key()));
			}
			// A new struct for each entry, so no value read for one material carries over to the
			// next.
			FTJMaterialResponseMapEntry Values;
			ReadProperties(*FTJMaterialResponseMapEntry::StaticStruct(), Entry.value(), &Values, EntryWhere, EActorRefs::NotInDefaults);
			ResponseMap->Map[TObjectPtr<UPhysicalMaterial>(static_cast<UPhysicalMaterial*>(Material->second))] = Values;
		}
	}
}

// Each member is optional, and one left out leaves its field as it was.
void FMapData::LoadWorld(const FJson& Value, const std::string& Pointer)
{
	RequireObject(Value, Pointer);
	CheckKeys(Value, Pointer, {"gravityZ", "killZ", "origin"});
	if (const FJson* Gravity = FindMember(Value, "gravityZ"))
	{
		GravityZ = ReadFloat(*Gravity, Child(Pointer, "gravityZ"));
	}
	if (const FJson* Kill = FindMember(Value, "killZ"))
	{
		// Within the world's range: below it, a falling actor would leave what the network carries
		// before anything destroyed it.
		const std::string Where = Child(Pointer, "killZ");
		KillZ = ReadFloat(*Kill, Where);
		// Negated so that a NaN, for which the comparison is false, fails as well.
		if (!(std::fabs(*KillZ) <= HALF_WORLD_MAX))
		{
			Fail(Where, fmt::format("expected a height within ±{} cm", HALF_WORLD_MAX));
		}
	}
	if (const FJson* OriginValue = FindMember(Value, "origin"))
	{
		const std::string Where = Child(Pointer, "origin");
		if (!OriginValue->is_array() || OriginValue->size() != 3)
		{
			Fail(Where, "expected [x, y, z] in whole units");
		}
		// Kept well inside int32 so that rebasing a location never overflows.
		constexpr int64 Limit = 1 << 30;
		// Limit is 1073741824, about half of what int32 holds, so the narrowing casts lose
		// nothing.
		Origin = FIntVector(int32(ReadInteger((*OriginValue)[0], Child(Where, 0), -Limit, Limit)),
			int32(ReadInteger((*OriginValue)[1], Child(Where, 1), -Limit, Limit)),
			int32(ReadInteger((*OriginValue)[2], Child(Where, 2), -Limit, Limit)));
	}
}
