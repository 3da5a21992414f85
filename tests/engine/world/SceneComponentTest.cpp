/*
 * Checks that the world-transform setters of a scene component give exact results with and without
 * a parent, and that a moved root takes its physics body along. SetterCases lists each setter with
 * the transform it should lead to from Start, and both the root test and the attached test run the
 * whole list. Values that should be stored or multiplied unchanged are compared by their bits,
 * values that went through a conversion to relative and back with a tolerance.
 */
#include "TestWorld.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
// Compares the bit patterns of all ten floats. This is stricter than ==, as 0 and -0 differ, yet a
// NaN equals a NaN with the same bits.
bool SameBits(const FTransform& A, const FTransform& B)
{
	const auto Floats = [](const FTransform& T) {
		return std::vector<uint32>{FMath::FloatBits(T.Rotation.X), FMath::FloatBits(T.Rotation.Y), FMath::FloatBits(T.Rotation.Z),
			FMath::FloatBits(T.Rotation.W), FMath::FloatBits(T.Translation.X), FMath::FloatBits(T.Translation.Y),
			FMath::FloatBits(T.Translation.Z), FMath::FloatBits(T.Scale3D.X), FMath::FloatBits(T.Scale3D.Y), FMath::FloatBits(T.Scale3D.Z)};
	};
	return Floats(A) == Floats(B);
}

const FTransform Start(FRotator(10.f, 20.f, 30.f), {1.f, 2.f, 3.f}, {2.f, 2.f, 2.f});
const FVector NewLocation(100.f, -50.f, 25.f);
const FQuat NewRotation = FRotator(-5.f, 170.f, 45.f).Quaternion();

/// A world-transform setter and the transform it asks for, starting from Start.
struct FSetterCase
{
	const char* Name;
	std::function<void(USceneComponent&)> Set;
	// Parts that the setter does not name keep the values of Start.
	FTransform Expected;
};

std::vector<FSetterCase> SetterCases()
{
	// Captured by value below, because the returned setters outlive this local. The last two cases
	// hand a component its own current value, which must change nothing.
	const FTransform Target(NewRotation, NewLocation, {0.5f, 1.f, 3.f});
	return {
		{"Location", [](USceneComponent& C) { C.SetWorldLocation(NewLocation); }, FTransform(Start.Rotation, NewLocation, Start.Scale3D)},
		{"Rotation", [](USceneComponent& C) { C.SetWorldRotation(NewRotation); }, FTransform(NewRotation, Start.Translation, Start.Scale3D)},
		{"LocationAndRotation", [](USceneComponent& C) { C.SetWorldLocationAndRotation(NewLocation, NewRotation); },
			FTransform(NewRotation, NewLocation, Start.Scale3D)},
		{"Transform", [Target](USceneComponent& C) { C.SetWorldTransform(Target); }, Target},
		{"ItsOwnWorldTransform", [](USceneComponent& C) { C.SetWorldTransform(C.GetComponentTransform()); }, Start},
		{"ItsOwnLocation", [](USceneComponent& C) { C.SetWorldLocation(C.GetComponentLocation()); }, Start},
	};
}
}

TEST(SceneComponent, RootSettersKeepTheWorldTransformBitForBit)
{
	FTestWorld World;
	for (const FSetterCase& Case : SetterCases())
	{
		SCOPED_TRACE(Case.Name);
		USceneComponent* Root = World.CreateActor()->GetRootComponent();
		Root->SetWorldTransform(Start);
		Case.Set(*Root);
		EXPECT_TRUE(SameBits(Root->GetComponentTransform(), Case.Expected));
		// A root has no parent, so its relative transform must be the very same numbers.
		EXPECT_TRUE(SameBits(Root->GetRelativeTransform(), Case.Expected));
	}
}

TEST(SceneComponent, AttachedSettersStoreRelativeAndMoveTheChildren)
{
	FTestWorld World;
	for (const FSetterCase& Case : SetterCases())
	{
		SCOPED_TRACE(Case.Name);
		AActor* Parent = World.CreateActor({0.f, 0.f, 500.f});
		// With the parent raised and turned, world and relative values differ, so a setter that
		// stored the world values as relative ones would be noticed.
		Parent->SetActorRotation(FRotator(0.f, 90.f, 0.f));
		AActor* Middle = World.CreateActor();
		AActor* Child = World.CreateActor({10.f, 0.f, 0.f});
		ASSERT_TRUE(Middle->AttachToActor(Parent, FAttachmentTransformRules::KeepWorldTransform));
		ASSERT_TRUE(Child->AttachToActor(Middle, FAttachmentTransformRules::KeepWorldTransform));
		USceneComponent* Component = Middle->GetRootComponent();
		Component->SetWorldTransform(Start);
		// Read after the attachments, since KeepWorldTransform rewrites the relative transform
		// when it attaches.
		const FTransform ChildRelative = Child->GetRootComponent()->GetRelativeTransform();

		Case.Set(*Component);
		const FTransform& WorldTransform = Component->GetComponentTransform();
		// The target is turned into a relative transform and back, which rounds, so these three
		// allow a small difference.
		EXPECT_TRUE(WorldTransform.Translation.Equals(Case.Expected.Translation, 1e-3f));
		EXPECT_TRUE(WorldTransform.Rotation.Equals(Case.Expected.Rotation, 1e-5f));
		EXPECT_TRUE(WorldTransform.Scale3D.Equals(Case.Expected.Scale3D, 1e-5f));
		// The world transform must be exactly this product, with the child's factor first, or the
		// two stored forms would drift apart.
		EXPECT_TRUE(SameBits(WorldTransform, Component->GetRelativeTransform() * Parent->GetRootComponent()->GetComponentTransform()));
		// The child keeps its place relative to the moved component.
		EXPECT_TRUE(SameBits(Child->GetRootComponent()->GetRelativeTransform(), ChildRelative));
		EXPECT_TRUE(SameBits(Child->GetRootComponent()->GetComponentTransform(), ChildRelative * WorldTransform));
	}
}

TEST(SceneComponent, MovingARootMovesItsBody)
{
	FTestWorld World;
	UPrimitiveComponent* Box = World.CreateBox({-10.f, -10.f, -10.f}, {10.f, 10.f, 10.f});
	Box->SetWorldLocation({500.f, 0.f, 0.f});
	FHitResult Hit;
	// The trace at the old place must miss; otherwise only the component moved and its body stayed
	// behind.
	EXPECT_FALSE(World->LineTraceSingleByChannel(Hit, {0.f, 0.f, 100.f}, {0.f, 0.f, -100.f}, ECC_WorldStatic));
	ASSERT_TRUE(World->LineTraceSingleByChannel(Hit, {500.f, 0.f, 100.f}, {500.f, 0.f, -100.f}, ECC_WorldStatic));
	EXPECT_EQ(Hit.Location.Z, 10.f);
}
