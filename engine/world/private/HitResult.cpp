/*
 * Hands out the actor and component held in a hit result as raw pointers, and describes three
 * structs to the reflection system. Each description is a lambda that lists fields on a struct
 * builder. The hit result's fields are marked visible to Blueprint, while those of the two
 * quantized vectors carry no flags.
 */
#include "Actor.h"
#include "HitResult.h"

AActor* FHitResult::GetActor() const
{
	return Actor.Get();
}

UPrimitiveComponent* FHitResult::GetComponent() const
{
	return Component.Get();
}

IMPLEMENT_STRUCT(FHitResult, "HitResult", "/Script/Engine", [](TStructBuilder<FHitResult>& B) {
	// The list is kept by hand: a field added to FHitResult is not described until it gets a line
	// here.
	TJ_PROPERTY(B, FHitResult, bBlockingHit, CPF_BlueprintVisible);
	TJ_PROPERTY(B, FHitResult, bStartPenetrating, CPF_BlueprintVisible);
	TJ_PROPERTY(B, FHitResult, FaceIndex, CPF_BlueprintVisible);
	TJ_PROPERTY(B, FHitResult, Time, CPF_BlueprintVisible);
	TJ_PROPERTY(B, FHitResult, Distance, CPF_BlueprintVisible);
	TJ_PROPERTY(B, FHitResult, Location, CPF_BlueprintVisible);
	TJ_PROPERTY(B, FHitResult, ImpactPoint, CPF_BlueprintVisible);
	TJ_PROPERTY(B, FHitResult, Normal, CPF_BlueprintVisible);
	TJ_PROPERTY(B, FHitResult, ImpactNormal, CPF_BlueprintVisible);
	TJ_PROPERTY(B, FHitResult, TraceStart, CPF_BlueprintVisible);
	TJ_PROPERTY(B, FHitResult, TraceEnd, CPF_BlueprintVisible);
	TJ_PROPERTY(B, FHitResult, PhysMaterial, CPF_BlueprintVisible);
	TJ_PROPERTY(B, FHitResult, Actor, CPF_BlueprintVisible);
	TJ_PROPERTY(B, FHitResult, Component, CPF_BlueprintVisible);
	TJ_PROPERTY(B, FHitResult, BoneName, CPF_BlueprintVisible);
})

IMPLEMENT_STRUCT(FVector_NetQuantize, "Vector_NetQuantize", "/Script/Engine", [](TStructBuilder<FVector_NetQuantize>& B) {
	// The offsets are measured in FVector, so they fit this struct only while its X, Y and Z lie
	// as far from its start as they do there.
	B.template Property<float>("X", &FVector_NetQuantize::X, offsetof(FVector, X), CPF_None);
	B.template Property<float>("Y", &FVector_NetQuantize::Y, offsetof(FVector, Y), CPF_None);
	B.template Property<float>("Z", &FVector_NetQuantize::Z, offsetof(FVector, Z), CPF_None);
})

IMPLEMENT_STRUCT(FVector_NetQuantizeNormal, "Vector_NetQuantizeNormal", "/Script/Engine", [](TStructBuilder<FVector_NetQuantizeNormal>& B) {
	B.template Property<float>("X", &FVector_NetQuantizeNormal::X, offsetof(FVector, X), CPF_None);
	B.template Property<float>("Y", &FVector_NetQuantizeNormal::Y, offsetof(FVector, Y), CPF_None);
	B.template Property<float>("Z", &FVector_NetQuantizeNormal::Z, offsetof(FVector, Z), CPF_None);
})
