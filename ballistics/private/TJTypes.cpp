/*
 * Registers three enums and the material response entry for reflection under /Script/Trajectra,
 * where UTJMaterialResponseMap is registered too. The entry is the value type of that class's Map,
 * so the fields listed in its builder are what can be edited per physical material, and FindEntry
 * returns a pointer to them. Enum names are plain strings, so each list has to keep the order of
 * its enum's declaration.
 */
#include "TJTypes.h"

// Assets name these values by their registered names, so the order here is the numbering.
IMPLEMENT_ENUM(EFireMode, "/Script/Trajectra", "FM_Auto", "FM_Semiauto", "FM_Burst", "FM_InterBurst", "FM_Manual", "FM_Slamfire",
	"FM_Gatling")
IMPLEMENT_ENUM(EPenTraceType, "/Script/Trajectra", "PT_BackTrace", "PT_ByComponent", "PT_TwoSidedGeometry")
IMPLEMENT_ENUM(ETJAtmosphereType, "/Script/Trajectra", "AT_Constant", "AT_Curve", "AT_Earth")

// Editable in the editor and in assets; visual scripts never see the entry's fields.
IMPLEMENT_STRUCT(FTJMaterialResponseMapEntry, "TJMaterialResponseMapEntry", "/Script/Trajectra",
	[](TStructBuilder<FTJMaterialResponseMapEntry>& B) {
		// Fields are registered one by one through their member names, so adding or renaming one
		// in the struct needs a matching change here.
		TJ_PROPERTY(B, FTJMaterialResponseMapEntry, PenTraceType, CPF_Edit);
		TJ_PROPERTY(B, FTJMaterialResponseMapEntry, NeverPenetrate, CPF_Edit);
		TJ_PROPERTY(B, FTJMaterialResponseMapEntry, PenetrationDepthMultiplier, CPF_Edit);
		TJ_PROPERTY(B, FTJMaterialResponseMapEntry, PenetrationNormalization, CPF_Edit);
		TJ_PROPERTY(B, FTJMaterialResponseMapEntry, PenetrationNormalizationGrazing, CPF_Edit);
		TJ_PROPERTY(B, FTJMaterialResponseMapEntry, PenetrationEntryAngleSpread, CPF_Edit);
		TJ_PROPERTY(B, FTJMaterialResponseMapEntry, PenetrationExitAngleSpread, CPF_Edit);
		TJ_PROPERTY(B, FTJMaterialResponseMapEntry, NeverRicochet, CPF_Edit);
		TJ_PROPERTY(B, FTJMaterialResponseMapEntry, RicochetProbabilityMultiplier, CPF_Edit);
		TJ_PROPERTY(B, FTJMaterialResponseMapEntry, RicochetRestitution, CPF_Edit);
		TJ_PROPERTY(B, FTJMaterialResponseMapEntry, RicochetRestitutionInfluence, CPF_Edit);
		TJ_PROPERTY(B, FTJMaterialResponseMapEntry, RicochetFriction, CPF_Edit);
		TJ_PROPERTY(B, FTJMaterialResponseMapEntry, RicochetFrictionInfluence, CPF_Edit);
		TJ_PROPERTY(B, FTJMaterialResponseMapEntry, RicochetSpread, CPF_Edit);
	})
