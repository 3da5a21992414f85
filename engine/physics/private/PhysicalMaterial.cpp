/*
 * Registers UPhysicalMaterial and the collision enums with the reflection system, the class under
 * /Script/PhysicsCore and the enums under /Script/Engine; each enum's names follow its declaration
 * order in CollisionTypes.h, without ECC_MAX and ECR_MAX.
 */
#include "CollisionTypes.h"
#include "PhysicalMaterial.h"

IMPLEMENT_CLASS(UPhysicalMaterial, "PhysicalMaterial", "/Script/PhysicsCore", CLASS_Native, [](TClassBuilder<UPhysicalMaterial>& B) {
	TJ_PROPERTY(B, UPhysicalMaterial, Friction, CPF_Edit | CPF_BlueprintVisible);
	TJ_PROPERTY(B, UPhysicalMaterial, Restitution, CPF_Edit | CPF_BlueprintVisible);
	// Feeds body mass: with MassInKgOverride at 0 or below, mass is this times the simple shapes'
	// volume.
	TJ_PROPERTY(B, UPhysicalMaterial, Density, CPF_Edit | CPF_BlueprintVisible);
})

IMPLEMENT_ENUM(ECollisionChannel, "/Script/Engine", "ECC_WorldStatic", "ECC_WorldDynamic", "ECC_Pawn", "ECC_Visibility", "ECC_Camera",
	"ECC_PhysicsBody", "ECC_Vehicle", "ECC_Destructible", "ECC_GameTraceChannel1", "ECC_GameTraceChannel2", "ECC_GameTraceChannel3",
	"ECC_GameTraceChannel4", "ECC_GameTraceChannel5", "ECC_GameTraceChannel6", "ECC_GameTraceChannel7", "ECC_GameTraceChannel8")
IMPLEMENT_ENUM(ECollisionResponse, "/Script/Engine", "ECR_Ignore", "ECR_Overlap", "ECR_Block")
IMPLEMENT_ENUM(ECollisionEnabled, "/Script/Engine", "NoCollision", "QueryOnly", "PhysicsOnly", "QueryAndPhysics")
