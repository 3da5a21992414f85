/*
 * Checks that the module's enums, response-map entry struct, data asset and module class agree
 * with what the reflection registry and module manager report about them. Expected names, kinds
 * and defaults sit in tables that the tests walk by index beside the registered data, so table
 * order is itself part of what is checked. Struct defaults, copying and comparison go through the
 * reflected type operations on raw memory or plain instances, and the asset's lookup is exercised
 * on real objects. ASSERT checks stand in front of dereferences and indexing, while EXPECT checks
 * let a test carry on and report further mismatches.
 */
#include "DataAsset.h"
#include "PhysicalMaterial.h"
#include "TJMaterialResponseMap.h"
#include "TJTypes.h"
#include "Trajectra.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

namespace
{
// One enum's expected registration. RegisteredNames holds fully qualified names in index order,
// and its size doubles as the expected entry count.
struct FEnumCase
{
	const char* Name;
	UEnum* Enum;
	const char* Path;
	std::vector<std::string> RegisteredNames;
};
}

TEST(TJTypes, EnumsAreOneByteEnumClasses)
{
	// These fail at compile time rather than at run time. The one-byte underlying type is also
	// what lets ReadAsFloat read an enum property through a uint8 pointer.
	static_assert(std::is_same_v<std::underlying_type_t<EFireMode>, uint8>);
	static_assert(std::is_same_v<std::underlying_type_t<EPenTraceType>, uint8>);
	static_assert(std::is_same_v<std::underlying_type_t<ETJAtmosphereType>, uint8>);
	static_assert(!std::is_convertible_v<EFireMode, int>);
	EXPECT_EQ(uint8(EFireMode::FM_Auto), 0);
	EXPECT_EQ(uint8(EFireMode::FM_InterBurst), 3);
	EXPECT_EQ(uint8(EFireMode::FM_Gatling), 6);
	EXPECT_EQ(uint8(EPenTraceType::PT_BackTrace), 0);
	EXPECT_EQ(uint8(EPenTraceType::PT_TwoSidedGeometry), 2);
	EXPECT_EQ(uint8(ETJAtmosphereType::AT_Constant), 0);
	EXPECT_EQ(uint8(ETJAtmosphereType::AT_Earth), 2);
}

TEST(TJTypes, EnumsRegisterTheirValuesInOrderUnderTheScriptPackage)
{
	const FEnumCase Cases[] = {
		{"FireMode", StaticEnum<EFireMode>(), "/Script/Trajectra.EFireMode",
			{"EFireMode::FM_Auto", "EFireMode::FM_Semiauto", "EFireMode::FM_Burst", "EFireMode::FM_InterBurst", "EFireMode::FM_Manual",
				"EFireMode::FM_Slamfire", "EFireMode::FM_Gatling"}},
		{"PenTraceType", StaticEnum<EPenTraceType>(), "/Script/Trajectra.EPenTraceType",
			{"EPenTraceType::PT_BackTrace", "EPenTraceType::PT_ByComponent", "EPenTraceType::PT_TwoSidedGeometry"}},
		{"AtmosphereType", StaticEnum<ETJAtmosphereType>(), "/Script/Trajectra.ETJAtmosphereType",
			{"ETJAtmosphereType::AT_Constant", "ETJAtmosphereType::AT_Curve", "ETJAtmosphereType::AT_Earth"}},
	};
	for (const FEnumCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		ASSERT_NE(Case.Enum, nullptr);
		EXPECT_EQ(Case.Enum->GetPathName(), Case.Path);
		EXPECT_EQ(FReflectionRegistry::Get().FindEnum(Case.Path), Case.Enum);
		// Has to stop the test on a mismatch, because the loop below indexes RegisteredNames by
		// the enum's own count and would run past the vector if the enum had more entries.
		ASSERT_EQ(Case.Enum->NumEnums(), int32(Case.RegisteredNames.size()));
		for (int32 Index = 0; Index < Case.Enum->NumEnums(); ++Index)
		{
			EXPECT_EQ(Case.Enum->GetNameByIndex(Index).ToString(), Case.RegisteredNames[Index]);
			EXPECT_EQ(Case.Enum->GetIndexByNameString(Case.RegisteredNames[Index]), Index);
		}
		// One past the last index must give NAME_None; for EFireMode, with seven names at 0 to 6,
		// that is index 7.
		EXPECT_EQ(Case.Enum->GetNameByIndex(Case.Enum->NumEnums()), NAME_None);
	}
	// A property of the enum's type resolves to the registered enum, which assets read by name.
	EXPECT_EQ(Reflection::TypeOf<EFireMode>().Enum(), StaticEnum<EFireMode>());
	// The unqualified name must resolve too, not just the "EFireMode::" form used above. The
	// result is an index, and it matches the enumerator's number because the values run from 0
	// without gaps: FM_Slamfire is sixth, so both are 5.
	EXPECT_EQ(StaticEnum<EFireMode>()->GetIndexByNameString("FM_Slamfire"), int32(EFireMode::FM_Slamfire));
}

namespace
{
struct FFieldCase
{
	const char* Name;
	EPropertyKind Kind;
	float DefaultValue; // bools and enums as 0 / 1 / the value's number
};

// Reads one property out of the struct at Entry and widens it to float, so that a single table
// column can hold defaults of three kinds. An unexpected kind records a failure and returns -1,
// which no row of the table uses as a default.
float ReadAsFloat(const FProperty& Property, const void* Entry)
{
	switch (Property.Type->Kind)
	{
	case EPropertyKind::Float: return *Property.ValuePtr<float>(Entry);
	case EPropertyKind::Bool: return *Property.ValuePtr<bool>(Entry) ? 1.f : 0.f;
	case EPropertyKind::Enum: return float(*Property.ValuePtr<uint8>(Entry));
	default: ADD_FAILURE() << "unexpected kind of " << Property.Name.ToString(); return -1.f;
	}
}
}

TEST(TJMaterialResponseMapEntry, FourteenEditableFieldsInOrderWithNeutralDefaults)
{
	UScriptStruct* Struct = FReflectionRegistry::Get().FindStruct("/Script/Trajectra.TJMaterialResponseMapEntry");
	ASSERT_NE(Struct, nullptr);
	EXPECT_EQ(Struct, FTJMaterialResponseMapEntry::StaticStruct());
	EXPECT_EQ(Struct->GetName(), "TJMaterialResponseMapEntry");

	// Rows are paired with the reflected properties by position, so a reordered field fails here
	// even if its name, kind and default are unchanged.
	const FFieldCase Fields[] = {
		{"PenTraceType", EPropertyKind::Enum, float(EPenTraceType::PT_BackTrace)},
		{"NeverPenetrate", EPropertyKind::Bool, 0.f},
		{"PenetrationDepthMultiplier", EPropertyKind::Float, 1.f},
		{"PenetrationNormalization", EPropertyKind::Float, 0.f},
		{"PenetrationNormalizationGrazing", EPropertyKind::Float, 0.f},
		{"PenetrationEntryAngleSpread", EPropertyKind::Float, 0.f},
		{"PenetrationExitAngleSpread", EPropertyKind::Float, 0.f},
		{"NeverRicochet", EPropertyKind::Bool, 0.f},
		{"RicochetProbabilityMultiplier", EPropertyKind::Float, 1.f},
		{"RicochetRestitution", EPropertyKind::Float, 0.5f},
		{"RicochetRestitutionInfluence", EPropertyKind::Float, 0.f},
		{"RicochetFriction", EPropertyKind::Float, 0.5f},
		{"RicochetFrictionInfluence", EPropertyKind::Float, 0.f},
		{"RicochetSpread", EPropertyKind::Float, 0.f},
	};
	const std::vector<const FProperty*>& Properties = Struct->GetProperties();
	// Stops before the loop, which is bounded by Properties and would otherwise read past the end
	// of Fields.
	ASSERT_EQ(Properties.size(), std::size(Fields));

	// The reflected constructor is what assets start from, so read the defaults through it.
	const FPropertyType* Type = Struct->GetType();
	// Storage below is sized from the C++ type but filled by the reflected constructor, so the two
	// sizes must agree before anything is constructed in it.
	ASSERT_EQ(Type->Size, sizeof(FTJMaterialResponseMapEntry));
	// Raw, aligned bytes with no object in them yet. Construct starts the entry's lifetime and
	// Destruct must end it, since the compiler runs no destructor for a char array.
	alignas(FTJMaterialResponseMapEntry) unsigned char Storage[sizeof(FTJMaterialResponseMapEntry)];
	Type->Construct(Storage);
	for (size_t Index = 0; Index < Properties.size(); ++Index)
	{
		const FProperty& Property = *Properties[Index];
		const FFieldCase& Field = Fields[Index];
		SCOPED_TRACE(Field.Name);
		EXPECT_EQ(Property.Name.ToString(), Field.Name);
		EXPECT_EQ(Property.Type->Kind, Field.Kind);
		EXPECT_TRUE(Property.HasAnyPropertyFlags(CPF_Edit));
		// The flags are combined, so having either one is enough to fail.
		EXPECT_FALSE(Property.HasAnyPropertyFlags(CPF_BlueprintVisible | CPF_BlueprintReadOnly));
		// Exact comparison is fine here: 0, 0.5 and 1 are all represented exactly in a float.
		EXPECT_EQ(ReadAsFloat(Property, Storage), Field.DefaultValue);
	}
	EXPECT_EQ(Properties[0]->Type->Enum(), StaticEnum<EPenTraceType>());
	Type->Destruct(Storage);
}

TEST(TJMaterialResponseMapEntry, ReflectedCopyAndComparisonCoverEveryField)
{
	const FPropertyType* Type = FTJMaterialResponseMapEntry::StaticStruct()->GetType();
	// One field is changed per pass on a fresh entry, so a field that comparison or copying leaves
	// out shows up under its own name in the trace.
	for (const FProperty* Property : FTJMaterialResponseMapEntry::StaticStruct()->GetProperties())
	{
		SCOPED_TRACE(Property->Name.ToString());
		FTJMaterialResponseMapEntry Changed;
		void* Value = Property->ContainerPtrToValuePtr(&Changed);
		switch (Property->Type->Kind)
		{
		// Each case must move the field off its default, or the inequality check below would prove
		// nothing. For example, RicochetRestitution goes from 0.5 to 0.75, the bools go from false
		// to true, and the enum goes from 0 to 2.
		case EPropertyKind::Float: *static_cast<float*>(Value) += 0.25f; break;
		case EPropertyKind::Bool: *static_cast<bool*>(Value) = true; break;
		case EPropertyKind::Enum: *static_cast<EPenTraceType*>(Value) = EPenTraceType::PT_TwoSidedGeometry; break;
		default: FAIL();
		}
		const FTJMaterialResponseMapEntry Defaults;
		EXPECT_FALSE(Type->Identical(&Changed, &Defaults));

		// Copy starts out with the defaults, so a field that the reflected copy skipped would keep
		// its default and differ from Changed.
		FTJMaterialResponseMapEntry Copy;
		Type->Copy(&Copy, &Changed);
		EXPECT_TRUE(Type->Identical(&Copy, &Changed));
		EXPECT_TRUE(Copy == Changed);
	}
}

TEST(TJMaterialResponseMap, RegisteredAsADataAssetWithOneEditableMap)
{
	UClass* Class = FReflectionRegistry::Get().FindClass("/Script/Trajectra.TJMaterialResponseMap");
	ASSERT_NE(Class, nullptr);
	EXPECT_EQ(Class, UTJMaterialResponseMap::StaticClass());
	EXPECT_TRUE(Class->IsChildOf(UDataAsset::StaticClass()));
	// IsChildOf accepts an ancestor at any depth; this pins UDataAsset as the direct parent.
	EXPECT_EQ(Class->GetSuperClass(), UDataAsset::StaticClass());
	EXPECT_EQ(FReflectionRegistry::Get().FindClass("/Script/Engine.DataAsset"), UDataAsset::StaticClass());
	EXPECT_TRUE(UDataAsset::StaticClass()->IsChildOf(UObject::StaticClass()));
	EXPECT_TRUE(Class->GetOwnFunctions().empty());

	const std::vector<const FProperty*>& Properties = Class->GetProperties();
	// The count is taken on the class's own properties, whereas the check on Properties.back()
	// just needs Map to come last in the full list.
	ASSERT_EQ(Class->GetOwnProperties().size(), 1u);
	const FProperty* Map = Class->FindPropertyByName(FName("Map"));
	ASSERT_NE(Map, nullptr);
	EXPECT_EQ(Map, Properties.back());
	// Compares the whole flag set, so any flag besides CPF_Edit fails, unlike the
	// HasAnyPropertyFlags checks on the entry's fields.
	EXPECT_EQ(Map->Flags, CPF_Edit);
	ASSERT_EQ(Map->Type->Kind, EPropertyKind::Map);
	// For a map property, Inner describes the key and Value the mapped type.
	EXPECT_EQ(Map->Type->Inner->Kind, EPropertyKind::Object);
	EXPECT_EQ(Map->Type->Inner->PropertyClass(), UPhysicalMaterial::StaticClass());
	EXPECT_EQ(Map->Type->Value->Struct(), FTJMaterialResponseMapEntry::StaticStruct());

	// Both the class default object and a newly created instance must start without entries.
	EXPECT_TRUE(GetDefault<UTJMaterialResponseMap>()->Map.empty());
	EXPECT_TRUE(NewObject<UTJMaterialResponseMap>()->Map.empty());
}

TEST(TJMaterialResponseMap, LookupIsByMaterialIdentity)
{
	UPhysicalMaterial* Steel = NewObject<UPhysicalMaterial>();
	UPhysicalMaterial* LookAlike = NewObject<UPhysicalMaterial>();
	UPhysicalMaterial* Unlisted = NewObject<UPhysicalMaterial>();
	UTJMaterialResponseMap* Responses = NewObject<UTJMaterialResponseMap>();

	FTJMaterialResponseMapEntry SteelEntry;
	SteelEntry.NeverPenetrate = true;
	SteelEntry.RicochetRestitution = 0.8f;
	Responses->Map[Steel] = SteelEntry;
	// An entry with an empty key is never what a lookup finds.
	Responses->Map[TObjectPtr<UPhysicalMaterial>()] = FTJMaterialResponseMapEntry{};

	const FTJMaterialResponseMapEntry* Found = Responses->FindEntry(Steel);
	ASSERT_NE(Found, nullptr);
	EXPECT_EQ(*Found, SteelEntry);
	// Compares addresses: the lookup must return the entry stored in the map, not a copy of it.
	EXPECT_EQ(Found, &Responses->Map.at(Steel));

	// Same values, different object: not the same key.
	EXPECT_EQ(LookAlike->Friction, Steel->Friction);
	EXPECT_EQ(Responses->FindEntry(LookAlike), nullptr);
	EXPECT_EQ(Responses->FindEntry(Unlisted), nullptr);
	// Null must find nothing even though the map does hold an entry under a null key, so FindEntry
	// cannot be a bare map search.
	EXPECT_EQ(Responses->FindEntry(nullptr), nullptr);

	// The casts give the list one element type, as the materials and the response map are
	// different classes.
	for (UObject* Object : {static_cast<UObject*>(Steel), static_cast<UObject*>(LookAlike), static_cast<UObject*>(Unlisted),
			 static_cast<UObject*>(Responses)})
	{
		Object->MarkPendingKill();
	}
}

TEST(TrajectraModule, RegistersStaticallyAndLoadsAsANonGameModule)
{
	FModuleManager& Modules = FModuleManager::Get();
	// Checked before LoadModule, and nothing in this test registers the module, so the
	// registration must already have happened during static initialisation.
	EXPECT_TRUE(Modules.IsRegistered("Trajectra"));
	IModuleInterface* Module = Modules.LoadModule("Trajectra");
	ASSERT_NE(Module, nullptr);
	// Confirms the concrete class behind the interface pointer; a different module registered
	// under the same name would give null.
	EXPECT_NE(dynamic_cast<FTrajectraModule*>(Module), nullptr);
	EXPECT_EQ(Modules.GetModule("Trajectra"), Module);
	EXPECT_FALSE(Module->IsGameModule());
	EXPECT_TRUE(Module->SupportsDynamicReloading());
	EXPECT_TRUE(Module->SupportsAutomaticShutdown());
	// Loading again hands back the same module rather than a second one.
	EXPECT_EQ(Modules.LoadModule("Trajectra"), Module);
}
