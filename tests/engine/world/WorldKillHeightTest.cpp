/*
 * Checks that a world destroys an actor whose root ends a frame below KillZ, and that physics
 * given infinite, overflowing or NaN input never passes a NaN on to a component. Each case gets a
 * world of its own. Where an actor may be destroyed, a weak pointer tells whether it still exists.
 */
#include "LogCapture.h"
#include "TestWorld.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace
{
constexpr float FrameSeconds = 1.f / 60.f;
}

TEST(WorldKillHeight, TheDefaultLiesAtTheBottomOfTheWorldsRange)
{
	FTestWorld World;
	EXPECT_EQ(World->KillZ, -HALF_WORLD_MAX);
}

TEST(WorldKillHeight, AFallingBodyIsDestroyedOnceBelowIt)
{
	FTestWorld World;
	World->KillZ = -500.f;
	UPrimitiveComponent* Box = World.CreateBox(FVector(-10.f, -10.f, -10.f), FVector(10.f, 10.f, 10.f), nullptr, ECC_PhysicsBody, true);
	const TWeakObjectPtr<AActor> Actor(Box->GetOwner());
	FLogCapture Log("LogWorld");
	int32 Frames = 0;
	float LastZ = 0.f;
	// The limit of 600 frames, 10 s, ends the test if the body is never destroyed.
	for (; Frames < 600 && Actor.IsValid(); ++Frames)
	{
		LastZ = Actor.Get()->GetActorLocation().Z;
		World.Tick(FrameSeconds);
	}
	EXPECT_FALSE(Actor.IsValid());
	// Free fall reaches 500 cm in about 1.01 s; the frame it passed the height destroyed it.
	EXPECT_NEAR(float(Frames) * FrameSeconds, 1.01f, 0.05f);
	// LastZ was read just before the final tick, so the body was not left below the height for a
	// whole extra frame.
	EXPECT_GE(LastZ, -500.f);
	ASSERT_EQ(Log.Lines.size(), 1u);
	EXPECT_NE(Log.Lines[0].find("fell below the kill height"), std::string::npos);
}

TEST(WorldKillHeight, MovesDecideWhereTheActorEndsTheFrame)
{
	struct FCase
	{
		const char* Name;
		std::vector<FVector> RootMoves; ///< In order, within one frame.
		FVector ChildLocation;          ///< World location of an attached child.
		bool bDestroyed;
	};
	// What counts is where the root stands when the frame ends: a dip that is undone in time is
	// harmless, exactly -500 is not yet below, and NaN is treated as below. A child's height plays
	// no part.
	const FCase Cases[] = {
		{"MovedBelow", {FVector(0.f, 0.f, -600.f)}, FVector(0.f, 0.f, -600.f), true},
		{"BelowThenBackUp", {FVector(0.f, 0.f, -600.f), FVector(0.f, 0.f, 100.f)}, FVector(0.f, 0.f, 100.f), false},
		{"AtTheHeight", {FVector(0.f, 0.f, -500.f)}, FVector(0.f, 0.f, -500.f), false},
		{"NotANumber", {FVector(0.f, 0.f, std::numeric_limits<float>::quiet_NaN())}, FVector::ZeroVector, true},
		{"OnlyAChildBelow", {FVector(0.f, 0.f, 0.f)}, FVector(0.f, 0.f, -900.f), false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FTestWorld World;
		World->KillZ = -500.f;
		AActor* Actor = World.CreateActor(FVector(0.f, 0.f, 10.f));
		USceneComponent* Child = Actor->CreateComponent<USceneComponent>(FName("Child"));
		Child->AttachToComponent(Actor->GetRootComponent(), FAttachmentTransformRules::KeepWorldTransform);
		const TWeakObjectPtr<AActor> Weak(Actor);
		for (const FVector& Move : Case.RootMoves)
		{
			Actor->SetActorLocation(Move);
		}
		if (!Case.ChildLocation.ContainsNaN())
		{
			// Set after the root's moves, since those carry the child with them.
			Child->SetWorldLocation(Case.ChildLocation);
		}
		World.Tick(FrameSeconds);
		EXPECT_EQ(!Weak.IsValid(), Case.bDestroyed);
	}
}

TEST(WorldKillHeight, PhysicsNeverHandsANaNToAnActor)
{
	constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
	constexpr float Inf = std::numeric_limits<float>::infinity();
	struct FCase
	{
		const char* Name;
		FVector Velocity;
		FVector Impulse;
	};
	// 3e38 is finite but close to the largest float, about 3.4e38, so adding or scaling can
	// overflow to infinity, and infinity minus infinity is NaN.
	const FCase Cases[] = {
		{"NaNVelocity", FVector(NaN, 0.f, 0.f), FVector::ZeroVector},
		{"InfiniteImpulse", FVector::ZeroVector, FVector(0.f, Inf, 0.f)},
		{"ImpulseThatOverflows", FVector::ZeroVector, FVector(3e38f, -3e38f, 3e38f)},
		{"VelocityThatOverflows", FVector(0.f, 0.f, -3e38f), FVector::ZeroVector},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FTestWorld World;
		UPrimitiveComponent* Box = World.CreateBox(FVector(-10.f, -10.f, 90.f), FVector(10.f, 10.f, 110.f), nullptr, ECC_PhysicsBody, true);
		World.Tick(FrameSeconds, 3);
		Box->SetPhysicsLinearVelocity(Case.Velocity);
		// Applied off the centre so that the impulse also turns the body and the rotation is put
		// to the test.
		Box->AddImpulseAtLocation(Case.Impulse, Box->GetComponentLocation() + FVector(1.f, 2.f, 3.f));
		for (int32 Frame = 0; Frame < 20; ++Frame)
		{
			World.Tick(FrameSeconds);
			// A location of NaN would count as below the kill height and destroy the actor, so the
			// box has to be there before it is read.
			ASSERT_TRUE(IsValid(Box));
			EXPECT_FALSE(Box->GetComponentLocation().ContainsNaN()) << Frame;
			EXPECT_FALSE(Box->GetComponentQuat().ContainsNaN()) << Frame;
			EXPECT_FALSE(Box->GetPhysicsLinearVelocity().ContainsNaN()) << Frame;
			// The velocity at a point includes the share of the spin, so this also shows a NaN in
			// the angular velocity.
			EXPECT_FALSE(Box->GetPhysicsLinearVelocityAtPoint(FVector::ZeroVector).ContainsNaN()) << Frame;
		}
	}
}
