/*
 * Holds the reflected shape of ATJBullet to hand-written tables, so a renamed, reordered, retyped
 * or re-flagged member fails by name. The property test walks the class's own properties in step
 * with its rows and turns default values into text through ValueText, while the function test
 * looks its rows up by name and masks their flags. The remaining tests read the class default
 * object for construction state and replication entries, then spawn a bullet from a class with
 * edited defaults. Table sizes are asserted before indexing, because the later checks use fixed
 * positions.
 */
#include "BulletTestUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// One expected property. Its position in the table matters as much as its contents, since rows are
// matched to reflected properties by index and not by name.
struct FPropertyRow
{
	const char* Name;
	EPropertyKind Kind;
	EPropertyFlags Flags;
	std::string Default; ///< The class default's value as ValueText prints it; empty: not compared here.
};

// Flags are compared for exact equality, so these two sets are not interchangeable: a property
// that gains or loses CPF_SaveGame fails until its row switches between EV and EVS.
constexpr EPropertyFlags EV = CPF_Edit | CPF_BlueprintVisible;
constexpr EPropertyFlags EVS = CPF_Edit | CPF_BlueprintVisible | CPF_SaveGame;

// Reads the property's value inside Object and renders it as text, so that values of unlike types
// can share one expected-string column. Property.Type->Kind decides how the raw address is cast,
// so Object must be an instance of the class that owns Property. The char buffer is local, but
// returning it builds a std::string copy first.
std::string ValueText(const FProperty& Property, const void* Object)
{
	const void* Value = Property.ContainerPtrToValuePtr(Object);
	char Buffer[128];
	switch (Property.Type->Kind)
	{
	case EPropertyKind::Bool: return *static_cast<const bool*>(Value) ? "true" : "false";
	case EPropertyKind::Int32: return std::to_string(*static_cast<const int32*>(Value));
	// Nine significant digits are enough to tell any two floats apart, so the text shows the
	// stored value and not the rounded literal: 0.1f prints as 0.100000001 and 1.21f as
	// 1.21000004.
	case EPropertyKind::Float: std::snprintf(Buffer, sizeof Buffer, "%.9g", double(*static_cast<const float*>(Value))); return Buffer;
	// The stored byte is used directly as an index into the enum's names, which gives the right
	// name only while enumerators are numbered from zero without gaps.
	case EPropertyKind::Enum: return Property.Type->Enum()->GetNameByIndex(*static_cast<const uint8*>(Value)).ToString();
	case EPropertyKind::Vector:
	{
		const FVector& V = *static_cast<const FVector*>(Value);
		// Plain %g keeps six significant digits, so whole components print without a decimal part,
		// as in (0, 0, -980).
		std::snprintf(Buffer, sizeof Buffer, "(%g, %g, %g)", double(V.X), double(V.Y), double(V.Z));
		return Buffer;
	}
	case EPropertyKind::LinearColor:
	{
		const FLinearColor& C = *static_cast<const FLinearColor*>(Value);
		std::snprintf(Buffer, sizeof Buffer, "(%g, %g, %g, %g)", double(C.R), double(C.G), double(C.B), double(C.A));
		return Buffer;
	}
	// Only null or non-null is reported, since an address would differ from run to run.
	case EPropertyKind::Object: return static_cast<const TObjectPtr<UObject>*>(Value)->Get() ? "set" : "none";
	case EPropertyKind::Array: return static_cast<const std::vector<int>*>(Value)->empty() ? "empty" : "filled";
	case EPropertyKind::Struct:
	{
		// Every struct property is read as FRandomStream. That fits the table, where RandomStream
		// is the only Struct row; another struct type would need its own branch here. Initial and
		// current seed are both printed, giving 0/0 for an unseeded stream.
		const FRandomStream& S = *static_cast<const FRandomStream*>(Value);
		return std::to_string(S.InitialSeed) + "/" + std::to_string(S.Seed);
	}
	default: return "?";
	}
}
}

TEST(TJBulletClass, PropertiesInDeclarationOrderWithTypesFlagsAndDefaults)
{
	using K = EPropertyKind;
	// Rows follow the order in which the class declares its properties, so a new property needs
	// its row at the matching place. Float texts are the nearest representable value: floats
	// between 2^29 and 2^30 are 64 apart, which is why SeaLevelRadius reads 637100032, a multiple
	// of 64.
	const FPropertyRow Rows[] = {
		{"Velocity", K::Vector, CPF_BlueprintVisible | CPF_Net, "(0, 0, 0)"},
		{"RandomStream", K::Struct, CPF_BlueprintVisible | CPF_Net, "0/0"},
		{"OwnerSafe", K::Bool, CPF_BlueprintVisible, "false"},
		{"DebugEnabled", K::Bool, EV, "false"},
		{"DebugTrailTime", K::Float, EV, "1"},
		{"DebugTrailWidth", K::Float, EV, "0"},
		{"DebugTrailColorFast", K::LinearColor, EV, "(0, 1, 0, 1)"},
		{"DebugTrailColorSlow", K::LinearColor, EV, "(1, 0, 0, 1)"},
		{"DebugPooling", K::Bool, EV, "false"},
		{"Wind", K::Vector, EV, "(0, 0, 0)"},
		{"AtmosphereType", K::Enum, EVS, "ETJAtmosphereType::AT_Constant"},
		{"SeaLevelAirDensity", K::Float, EV, "1.21000004"},
		{"SeaLevelSpeedOfSound", K::Float, EV, "34300"},
		{"AirDensityCurve", K::Object, EV, "none"},
		{"SpeedOfSoundVariesWithAltitude", K::Bool, EV, "false"},
		{"SpeedOfSoundCurve", K::Object, EV, "none"},
		{"WorldScale", K::Float, EV, "1"},
		{"SeaLevelAirPressure", K::Float, EVS, "1012.5"},
		{"SeaLevelAirTemperature", K::Float, EVS, "20"},
		{"TemperatureLapseRate", K::Float, EVS, "0.00649000006"},
		{"TropopauseAltitude", K::Float, EVS, "11000"},
		{"SpecificGasConstant", K::Float, EVS, "287.058014"},
		{"WorldCenterLocation", K::Vector, EVS, "(0, 0, 0)"},
		{"SphericalAltitude", K::Bool, EVS, "false"},
		{"SeaLevelRadius", K::Float, EVS, "637100032"},
		{"OverrideGravity", K::Bool, EV, "false"},
		{"Gravity", K::Vector, EV, "(0, 0, -980)"},
		{"SafeLaunch", K::Bool, EV, "true"},
		{"SafeLaunchIgnoreAttachParent", K::Bool, EV, "true"},
		{"SafeLaunchIgnoreAllAttached", K::Bool, EV, "true"},
		{"SafeDelay", K::Float, EV, "1"},
		{"SafeLaunchIgnoredActors", K::Array, EV, "empty"},
		{"Shotgun", K::Bool, EV, "false"},
		{"ShotCount", K::Int32, EV, "10"},
		{"ShotSpread", K::Float, EV, "0.00999999978"},
		{"ShotVelocitySpread", K::Float, EV, "0.00999999978"},
		{"MuzzleVelocityMin", K::Float, EV, "100000"},
		{"MuzzleVelocityMax", K::Float, EV, "100000"},
		{"Spread", K::Float, EV, "0"},
		{"Mass", K::Float, EV, "0.00499999989"},
		{"Diameter", K::Float, EV, "0.555999994"},
		{"FormFactor", K::Float, EV, "1"},
		{"MachDragCurve", K::Object, EV, "none"},
		{"GrazingAngleExponent", K::Float, EV, "2"},
		{"MinPenetration", K::Float, EV, "10"},
		{"MaxPenetration", K::Float, EV, "20"},
		{"PenetrationNormalization", K::Float, EV, "0.5"},
		{"PenetrationNormalizationGrazing", K::Float, EV, "0"},
		{"PenetrationEntryAngleSpread", K::Float, EV, "0.100000001"},
		{"PenetrationExitAngleSpread", K::Float, EV, "0.100000001"},
		{"RicochetProbability", K::Float, EV, "0.100000001"},
		{"RicochetProbabilityGrazing", K::Float, EV, "1"},
		{"RicochetRestitution", K::Float, EV, "0.100000001"},
		{"RicochetFriction", K::Float, EV, "0"},
		{"RicochetSpread", K::Float, EV, "0.100000001"},
		{"SpeedControlsRicochetProbability", K::Bool, EV, "false"},
		{"AddImpulse", K::Bool, EV, "true"},
		{"ImpulseMultiplier", K::Float, EV, "1"},
		{"DefaultPenTraceType", K::Enum, EV, "EPenTraceType::PT_BackTrace"},
		{"MaterialResponseMap", K::Object, EV, "none"},
		{"MaterialDensityControlsPenetrationDepth", K::Bool, EV, "true"},
		{"MaterialRestitutionControlsRicochet", K::Bool, EV, "true"},
		{"ReliableReplication", K::Bool, EV, "false"},
		{"AllowComponentCollisions", K::Bool, EV, "false"},
		{"TraceChannel", K::Enum, EV, "ECollisionChannel::ECC_WorldStatic"},
		{"TraceComplex", K::Bool, EV, "false"},
		{"CollisionMargin", K::Float, EV, "1"},
		{"DespawnVelocity", K::Float, EV, "100"},
		{"IgnoredActors", K::Array, EV, "empty"},
		{"DoFirstStepImmediately", K::Bool, EV, "true"},
		{"RandomFirstStepDelta", K::Bool, EV, "true"},
		{"FixedStep", K::Bool, EV, "false"},
		{"FixedStepSeconds", K::Float, EV, "0.100000001"},
		{"MaxTracesPerStep", K::Int32, EV, "8"},
		{"Retrace", K::Bool, EV, "true"},
		{"RetraceOnAnotherChannel", K::Bool, EV, "false"},
		{"RetraceChannel", K::Enum, EV, "ECollisionChannel::ECC_WorldStatic"},
		{"RotateActor", K::Bool, EV, "true"},
		{"RotateRandomRoll", K::Bool, EV, "true"},
		{"EnablePooling", K::Bool, EV, "true"},
		{"MaxPoolSize", K::Int32, EV, "50"},
		{"Pooled", K::Array, CPF_NativeAccessSpecifierPrivate, "empty"},
	};
	UClass* Class = FReflectionRegistry::Get().FindClass("/Script/Trajectra.TJBullet");
	ASSERT_EQ(Class, ATJBullet::StaticClass());
	EXPECT_EQ(Class->GetSuperClass(), AActor::StaticClass());
	const std::vector<FProperty>& Own = Class->GetOwnProperties();
	// Must stop the test on a mismatch, because the loop indexes Rows by Own's size and the checks
	// after it reach up to index 81, the last of the 82 rows.
	ASSERT_EQ(Own.size(), std::size(Rows));
	const ATJBullet* Default = GetDefault<ATJBullet>();
	for (size_t Index = 0; Index < Own.size(); ++Index)
	{
		const FPropertyRow& Row = Rows[Index];
		// Adds the property name to a failure message, which would otherwise show only the
		// differing values.
		SCOPED_TRACE(Row.Name);
		EXPECT_EQ(Own[Index].Name.ToString(), Row.Name);
		EXPECT_EQ(Own[Index].Type->Kind, Row.Kind);
		EXPECT_EQ(Own[Index].Flags, Row.Flags);
		EXPECT_EQ(ValueText(Own[Index], Default), Row.Default);
	}
	// Kind alone does not say which struct or class a property refers to, so a few are checked
	// further. The indices are row positions: 1 is RandomStream, 13 AirDensityCurve, 59
	// MaterialResponseMap, 31 SafeLaunchIgnoredActors and 81 Pooled. Inserting a property shifts
	// those after it, and these numbers must move too.
	EXPECT_EQ(Own[1].Type->Struct(), TStructOf<FRandomStream>::Get());
	EXPECT_EQ(Own[13].Type->PropertyClass(), UCurveFloat::StaticClass());
	EXPECT_EQ(Own[59].Type->PropertyClass(), UTJMaterialResponseMap::StaticClass());
	EXPECT_EQ(Own[31].Type->Inner->PropertyClass(), AActor::StaticClass());
	// The pool's elements are weak object references, so an entry in it does not by itself keep a
	// bullet alive.
	EXPECT_EQ(Own[81].Type->Inner->Kind, EPropertyKind::WeakObject);
	EXPECT_EQ(Own[81].Type->Inner->PropertyClass(), ATJBullet::StaticClass());
}

TEST(TJBulletClass, FunctionTableKindsAndParameters)
{
	// Expected traits of one function. Bits in Required must all be set and bits in Forbidden must
	// all be clear; a bit in neither mask is left unchecked, unlike the exact comparison used for
	// properties.
	struct FFunctionRow
	{
		const char* Name;
		EFunctionFlags Required;
		EFunctionFlags Forbidden;
		int32 NumParms; ///< Return value included.
	};
	// Shared by the events that also have a native implementation. OnTrace and
	// OnTrajectoryUpdateReceived do not use it: they require FUNC_Event and forbid FUNC_Native.
	constexpr EFunctionFlags Hook = FUNC_BlueprintEvent | FUNC_Native;
	const FFunctionRow Rows[] = {
		{"CollisionFilter", Hook | FUNC_Const, FUNC_BlueprintCallable, 2},
		{"Deactivate", FUNC_BlueprintCallable | FUNC_BlueprintAuthorityOnly | FUNC_Final, FUNC_BlueprintEvent, 0},
		{"DeactivationBroadcast", FUNC_Net | FUNC_NetMulticast | FUNC_NetReliable, FUNC_BlueprintCallable, 0},
		{"GetAirDensity", Hook | FUNC_Const, FUNC_BlueprintCallable, 3},
		{"GetSpeedOfSound", Hook | FUNC_Const, FUNC_BlueprintCallable, 3},
		{"GetWind", Hook | FUNC_Const, FUNC_BlueprintCallable, 3},
		{"OnDeactivated", Hook, FUNC_BlueprintCallable, 0},
		{"OnImpact", Hook | FUNC_BlueprintAuthorityOnly, FUNC_BlueprintCallable, 14},
		{"OnNetPredictedImpact", Hook | FUNC_BlueprintCosmetic, FUNC_BlueprintCallable, 14},
		{"OnTrace", FUNC_BlueprintEvent | FUNC_Event, FUNC_Native, 2},
		{"OnTrajectoryUpdateReceived", FUNC_BlueprintEvent | FUNC_Event, FUNC_Native, 3},
		{"ReactivationBroadcast", FUNC_Net | FUNC_NetMulticast | FUNC_NetReliable, FUNC_BlueprintCallable, 4},
		{"Spawn", FUNC_Static | FUNC_BlueprintCallable | FUNC_Final | FUNC_Native, FUNC_BlueprintPure | FUNC_BlueprintAuthorityOnly, 5},
		{"SpawnWithExactVelocity", FUNC_Static | FUNC_BlueprintCallable | FUNC_Final | FUNC_Native, FUNC_BlueprintPure, 5},
		{"UpdateVelocity", Hook | FUNC_Const, FUNC_BlueprintCallable, 5},
		{"VelocityChangeBroadcast", FUNC_Net | FUNC_NetMulticast, FUNC_NetReliable, 2},
		{"VelocityChangeBroadcastReliable", FUNC_Net | FUNC_NetMulticast | FUNC_NetReliable, FUNC_BlueprintCallable, 2},
	};
	const UClass* Class = ATJBullet::StaticClass();
	// The loop below only looks up names already in Rows, so this count is what exposes a function
	// added to the class without a row. Order is not compared.
	ASSERT_EQ(Class->GetOwnFunctions().size(), std::size(Rows));
	for (const FFunctionRow& Row : Rows)
	{
		SCOPED_TRACE(Row.Name);
		const FFunction* Function = Class->FindFunctionByName(FName(Row.Name));
		ASSERT_NE(Function, nullptr);
		// Masking first and comparing with the whole mask demands every required bit; a plain
		// non-zero test would pass with just one of them present.
		EXPECT_EQ(Function->FunctionFlags & Row.Required, Row.Required);
		EXPECT_EQ(Function->FunctionFlags & Row.Forbidden, 0u);
		EXPECT_EQ(Function->NumParms(), Row.NumParms);
	}
	// No null checks are needed from here on: a missing name would already have ended the test at
	// the ASSERT_NE in the loop, and the parameter counts come from the rows, for example 14 for
	// OnImpact, whose last index is 13.
	const FFunction* Reactivation = Class->FindFunctionByName("ReactivationBroadcast");
	EXPECT_EQ(Reactivation->Params[0].Type->Struct()->GetName(), "Vector_NetQuantize");
	EXPECT_EQ(Reactivation->Params[3].Type->PropertyClass(), APawn::StaticClass());
	const FFunction* Spawn = Class->FindFunctionByName("Spawn");
	EXPECT_EQ(Spawn->Params[0].Name.ToString(), "BulletClass");
	EXPECT_EQ(Spawn->Params[0].Type->Kind, EPropertyKind::Class);
	EXPECT_EQ(Spawn->Params[0].Type->PropertyClass(), ATJBullet::StaticClass());
	const FFunction* Impact = Class->FindFunctionByName("OnImpact");
	EXPECT_EQ(Impact->Params[10].Type->PropertyClass(), USceneComponent::StaticClass());
	EXPECT_EQ(Impact->Params[13].Type->Struct(), FHitResult::StaticStruct());
}

TEST(TJBulletClass, ConstructionAndReplicatedState)
{
	const ATJBullet* Default = GetDefault<ATJBullet>();
	EXPECT_TRUE(Default->PrimaryActorTick.bCanEverTick);
	EXPECT_TRUE(Default->PrimaryActorTick.bStartWithTickEnabled);
	EXPECT_EQ(Default->PrimaryActorTick.TickGroup, TG_PrePhysics);
	EXPECT_FALSE(Default->bReplicates);
	// The default object has no root component, whereas a spawned bullet does, as the last test in
	// this file checks.
	EXPECT_EQ(Default->GetRootComponent(), nullptr);
	EXPECT_FALSE(Default->OwnerSafe); // not safe before begin-play, whatever SafeLaunch holds
	EXPECT_FALSE(Default->bRetracePending);
	EXPECT_EQ(Default->FixedStepAccumulator, 0.f);
	EXPECT_FALSE(Default->bBegunPlayOnce);

	std::vector<FLifetimeProperty> Props;
	Default->GetLifetimeReplicatedProps(Props);
	std::vector<FLifetimeProperty> ActorProps;
	// The qualified call bypasses virtual dispatch and collects the base actor's entries alone. An
	// ordinary call would run the bullet's own override, making both lists equally long and
	// breaking the size check below.
	static_cast<const AActor*>(Default)->AActor::GetLifetimeReplicatedProps(ActorProps);
	ASSERT_EQ(Props.size(), ActorProps.size() + 2);
	// Inherited entries must come first and in the base class's order. With N of them, Velocity is
	// then found at index N and RandomStream at N + 1.
	for (size_t Index = 0; Index < ActorProps.size(); ++Index)
	{
		EXPECT_EQ(Props[Index].Property, ActorProps[Index].Property);
	}
	EXPECT_EQ(Props[ActorProps.size()].Property->Name.ToString(), "Velocity");
	EXPECT_EQ(Props[ActorProps.size() + 1].Property->Name.ToString(), "RandomStream");
	for (size_t Index = ActorProps.size(); Index < Props.size(); ++Index)
	{
		// Both added properties are meant for the initial replication only, so later changes to
		// them are not sent through this route.
		EXPECT_EQ(Props[Index].Condition, COND_InitialOnly);
		EXPECT_FALSE(Props[Index].bIsPushBased);
	}
}

TEST(TJBulletClass, ContentClassOverridesReachNewBullets)
{
	FTestWorld World;
	UClass* Class = MakeBulletClass();
	// Defaults have to be edited before the spawn, since the test expects the new bullet to start
	// from them. Only the maximum is changed: the bullet should read 90000 there and keep the
	// inherited 100000 as its minimum.
	BulletDefaults(Class).MuzzleVelocityMax = 90000.f;
	BulletDefaults(Class).DoFirstStepImmediately = false;
	ATJBullet* Bullet = World->SpawnActor<ATJBullet>(Class, FTransform::Identity);
	ASSERT_NE(Bullet, nullptr);
	EXPECT_EQ(Bullet->MuzzleVelocityMax, 90000.f);
	EXPECT_EQ(Bullet->MuzzleVelocityMin, 100000.f);
	EXPECT_NE(Bullet->GetRootComponent(), nullptr);
	// Spawning straight through the world must leave the class's pool with no entries.
	EXPECT_TRUE(BulletDefaults(Class).GetPool().empty());
}
