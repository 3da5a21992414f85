#pragma once

#include "UObjectMinimal.h"

/// How a barrel turns trigger input into shots.
enum class EFireMode : uint8
{
	FM_Auto,       ///< Fires while the trigger is held.
	FM_Semiauto,   ///< One shot per trigger pull; the next bullet chambers by itself.
	FM_Burst,      ///< A pull fires BurstCount shots; a started burst completes after release.
	FM_InterBurst, ///< As FM_Burst, but releasing the trigger ends the burst.
	FM_Manual,     ///< One shot per trigger pull; only Charge chambers the next bullet.
	FM_Slamfire,   ///< Fires while held, but every shot needs a Charge to chamber the next bullet.
	FM_Gatling,    ///< Fires at a rate that spools between FireRateMin and FireRateMax.
};
DECLARE_ENUM(EFireMode)

/// How the exit point of a penetration is found.
enum class EPenTraceType : uint8
{
	PT_BackTrace,        ///< World trace from the far end of the penetration path back to the entry.
	PT_ByComponent,      ///< The same backward trace, against the hit component alone.
	PT_TwoSidedGeometry, ///< World trace forwards along the path, for geometry with hittable back faces.
};
DECLARE_ENUM(EPenTraceType)

/// The air density model a bullet flies through.
enum class ETJAtmosphereType : uint8
{
	AT_Constant, ///< SeaLevelAirDensity everywhere.
	AT_Curve,    ///< SeaLevelAirDensity scaled by AirDensityCurve over altitude.
	AT_Earth,    ///< Standard atmosphere from sea-level pressure and temperature.
};
DECLARE_ENUM(ETJAtmosphereType)

/// What one physical material does to a bullet's penetration and ricochet. At its defaults it
/// changes nothing: additions 0, factors 1, blend weights 0. Same on every machine.
struct FTJMaterialResponseMapEntry
{
	static UScriptStruct* StaticStruct();

	/// Exit trace used at this material instead of the bullet's DefaultPenTraceType.
	EPenTraceType PenTraceType = EPenTraceType::PT_BackTrace;
	/// No penetration is attempted into this material.
	bool NeverPenetrate = false;
	/// Factor on the penetration depth (unitless).
	float PenetrationDepthMultiplier = 1.0f;
	/// Added to the bullet's PenetrationNormalization (unitless).
	float PenetrationNormalization = 0.f;
	/// Added to the bullet's PenetrationNormalizationGrazing (unitless).
	float PenetrationNormalizationGrazing = 0.f;
	/// Added to the bullet's PenetrationEntryAngleSpread, radians.
	float PenetrationEntryAngleSpread = 0.f;
	/// Added to the bullet's PenetrationExitAngleSpread, radians.
	float PenetrationExitAngleSpread = 0.f;
	/// No ricochet off this material.
	bool NeverRicochet = false;
	/// Factor on both of the bullet's ricochet probabilities (unitless).
	float RicochetProbabilityMultiplier = 1.0f;
	/// Restitution blended into the bullet's by RicochetRestitutionInfluence (unitless).
	float RicochetRestitution = 0.5f;
	/// Blend weight of RicochetRestitution: 0 keeps the bullet's value, 1 takes this one.
	float RicochetRestitutionInfluence = 0.f;
	/// Friction blended into the bullet's by RicochetFrictionInfluence (unitless).
	float RicochetFriction = 0.5f;
	/// Blend weight of RicochetFriction: 0 keeps the bullet's value, 1 takes this one.
	float RicochetFrictionInfluence = 0.f;
	/// Added to the bullet's RicochetSpread, radians.
	float RicochetSpread = 0.f;

	bool operator==(const FTJMaterialResponseMapEntry&) const = default;
};
