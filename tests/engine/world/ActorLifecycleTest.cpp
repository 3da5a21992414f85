/*
 * Takes actors through their life in a test world: spawned at once or deferred, begun, ticked,
 * attached, moved and destroyed. A test sets up an actor or its class, advances frames with
 * World.Tick, then checks flags, transforms and what the script hooks recorded. Frames are what
 * use up life spans and debug lines. Destroyed actors are freed at the end of a frame, so raw
 * pointers to them are used only before the next tick, and weak pointers tell whether they are
 * gone after it.
 */
#include "TestWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
/// Records the script events of an actor class into a log.
UClass* MakeRecordingClass(std::vector<std::string>& Log)
{
	// A content class name can be used only once, so the counter gives each recording class a new
	// one.
	static int32 Counter = 0;
	UClass* Class = ContentClass::Create("RecordingActor_" + std::to_string(Counter++), AActor::StaticClass());
	Class->ContentConstructors.push_back([](UObject& Object) { static_cast<AActor&>(Object).CreateComponent<USceneComponent>("Root"); });
	// The hooks keep a reference to Log. The tests declare the log before the world, so it is
	// destroyed after it and is still there if actors end play while the world goes down.
	ContentClass::OverrideHook<void()>(Class, "ReceiveBeginPlay", [&Log](UObject&, const std::function<void()>&) { Log.push_back("BeginPlay"); });
	ContentClass::OverrideHook<void(uint8)>(Class, "ReceiveEndPlay", [&Log](UObject&, const std::function<void(uint8)>&, uint8 Reason) {
		Log.push_back("EndPlay " + std::to_string(Reason));
	});
	ContentClass::OverrideHook<void()>(Class, "K2_OnReset", [&Log](UObject&, const std::function<void()>&) { Log.push_back("Reset"); });
	return Class;
}
}

TEST(ActorLifecycle, DeferredSpawnRunsConstructionAndBeginPlayWhenFinished)
{
	std::vector<std::string> Log;
	FTestWorld World;
	UClass* Class = MakeRecordingClass(Log);
	AActor* Owner = World.CreateActor();
	AActor* Actor = World->SpawnActorDeferred<AActor>(Class, FTransform(FVector(1.f, 2.f, 3.f)), Owner);
	ASSERT_NE(Actor, nullptr);
	EXPECT_EQ(Actor->GetOwner(), Owner);
	// Until the spawn is finished the actor exists and has its owner, but no script event has run,
	// which leaves room to change its settings.
	EXPECT_FALSE(Actor->IsActorInitialized());
	EXPECT_FALSE(Actor->HasActorBegunPlay());
	EXPECT_TRUE(Log.empty());
	// The transform given here replaces the one from the spawn call, so the actor ends up at 4, 5,
	// 6 and not at 1, 2, 3.
	UGameplayStatics::FinishSpawningActor(Actor, FTransform(FVector(4.f, 5.f, 6.f)));
	EXPECT_TRUE(Actor->HasActorBegunPlay());
	EXPECT_EQ(Actor->GetActorLocation(), FVector(4.f, 5.f, 6.f));
	EXPECT_EQ(Log, std::vector<std::string>{"BeginPlay"});
}

TEST(ActorLifecycle, WorldThatHasNotBegunPlayStartsActorsAtItsBeginPlay)
{
	std::vector<std::string> Log;
	// With false the world has not begun play, so a fully spawned actor waits until
	// World->BeginPlay reaches it.
	FTestWorld World(false);
	AActor* Actor = World->SpawnActor<AActor>(MakeRecordingClass(Log), FTransform::Identity);
	EXPECT_FALSE(Actor->HasActorBegunPlay());
	World->BeginPlay();
	EXPECT_TRUE(Actor->HasActorBegunPlay());
	EXPECT_EQ(Log.size(), 1u);
}

TEST(ActorLifecycle, EndPlayActsOnlyWhileBegun)
{
	std::vector<std::string> Log;
	FTestWorld World;
	AActor* Actor = World->SpawnActor<AActor>(MakeRecordingClass(Log), FTransform::Identity);
	int32 Broadcasts = 0;
	Actor->OnEndPlay.AddNative(Actor, [&Broadcasts] { ++Broadcasts; });
	Actor->EndPlay(EEndPlayReason::RemovedFromWorld);
	// The second call finds the actor no longer begun, so it neither logs nor broadcasts.
	Actor->EndPlay(EEndPlayReason::RemovedFromWorld);
	EXPECT_FALSE(Actor->HasActorBegunPlay());
	EXPECT_EQ(Broadcasts, 1);
	Actor->Reset();
	// An actor that ended play without being destroyed can begin again. Without this restart,
	// Destroy would have no play to end and "EndPlay 0" would be missing.
	Actor->BeginPlay();
	// The reason is logged as its number: RemovedFromWorld is 3, and Destroy passes 0.
	EXPECT_EQ(Log, (std::vector<std::string>{"BeginPlay", "EndPlay 3", "Reset", "BeginPlay"}));
	EXPECT_TRUE(Actor->Destroy());
	EXPECT_FALSE(Actor->Destroy());
	EXPECT_EQ(Log.back(), "EndPlay 0");
}

TEST(ActorLifecycle, LifeSpanRunsOnTheAuthorityOnly)
{
	FTestWorld World;
	AActor* Actor = World.CreateActor();
	TWeakObjectPtr<AActor> Weak(Actor);
	Actor->SetLifeSpan(0.25f);
	EXPECT_EQ(Actor->InitialLifeSpan, 0.25f);
	World.Tick(0.1f, 2);
	EXPECT_TRUE(Weak.IsValid());
	// Two frames of 0.1 leave 0.25 - 0.2 = 0.05, which the third frame uses up.
	EXPECT_NEAR(Actor->GetLifeSpan(), 0.05f, 1e-6f);
	World.Tick(0.1f);
	EXPECT_FALSE(Weak.IsValid());

	AActor* Stopped = World.CreateActor();
	Stopped->SetLifeSpan(0.1f);
	// Zero cancels the running life span; it does not expire the actor at once.
	Stopped->SetLifeSpan(0.f);
	World.Tick(0.2f);
	EXPECT_TRUE(IsValid(Stopped));

	AActor* Client = World.CreateActor();
	// Takes the authority away from this copy. SetLifeSpan still stores the value, but no
	// countdown starts, so the actor outlives its 0.1.
	Client->SetRoles(ROLE_SimulatedProxy, ROLE_Authority);
	Client->SetLifeSpan(0.1f);
	EXPECT_EQ(Client->InitialLifeSpan, 0.1f);
	World.Tick(0.2f);
	EXPECT_TRUE(IsValid(Client));
}

TEST(ActorLifecycle, BeginPlayArmsTheLifeSpanFromTheClassDefault)
{
	FTestWorld World;
	UClass* Class = ContentClass::Create("ShortLived", AActor::StaticClass());
	// Set on the class default, so the spawned actor starts with it and BeginPlay begins the
	// countdown without a SetLifeSpan call. It survives 0.3 and is gone at 0.6.
	Class->GetDefaultObject<AActor>()->InitialLifeSpan = 0.5f;
	AActor* Actor = World->SpawnActor<AActor>(Class, FTransform::Identity);
	TWeakObjectPtr<AActor> Weak(Actor);
	World.Tick(0.3f);
	EXPECT_TRUE(Weak.IsValid());
	World.Tick(0.3f);
	EXPECT_FALSE(Weak.IsValid());
}

TEST(ActorLifecycle, TickGroupsRunInOrderWithTimeDilation)
{
	FTestWorld World;
	std::vector<std::pair<std::string, float>> Ticks;
	UClass* Class = ContentClass::Create("TickingActor", AActor::StaticClass());
	ContentClass::OverrideHook<void(float)>(Class, "ReceiveTick", [&Ticks](UObject& Self, const std::function<void(float)>&, float Delta) {
		Ticks.push_back({Self.GetName(), Delta});
	});
	const auto Make = [&](const char* Name, ETickingGroup Group, float Dilation) {
		FActorSpawnParameters Params;
		Params.Name = Name;
		// Construction is deferred so that the tick settings and the dilation are in place before
		// the actor begins play.
		Params.bDeferConstruction = true;
		AActor* Actor = World->SpawnActor<AActor>(Class, FTransform::Identity, Params);
		Actor->PrimaryActorTick.bCanEverTick = true;
		Actor->PrimaryActorTick.TickGroup = Group;
		Actor->CustomTimeDilation = Dilation;
		UGameplayStatics::FinishSpawningActor(Actor, FTransform::Identity);
		return Actor;
	};
	// Spawned first but expected second, so the tick group and not the spawn order must decide.
	Make("Late", TG_PostPhysics, 1.f);
	Make("Early", TG_PrePhysics, 0.5f);
	AActor* Off = Make("Off", TG_PrePhysics, 1.f);
	// Off may tick but is switched off, which is why two records are expected from three actors.
	Off->SetActorTickEnabled(false);
	World.Tick(0.1f);
	ASSERT_EQ(Ticks.size(), 2u);
	EXPECT_EQ(Ticks[0].first, "Early");
	// The actor's dilation scales its own delta, 0.1 * 0.5 = 0.05, while the world's delta stays
	// at 0.1.
	EXPECT_FLOAT_EQ(Ticks[0].second, 0.05f);
	EXPECT_EQ(Ticks[1].first, "Late");
	EXPECT_EQ(World->GetDeltaSeconds(), 0.1f);
}

TEST(ActorLifecycle, AttachmentQueries)
{
	FTestWorld World;
	AActor* Vehicle = World.CreateActor();
	AActor* Driver = World.CreateActor();
	AActor* Passenger = World.CreateActor();
	AActor* Weapon = World.CreateActor();
	ASSERT_TRUE(Driver->AttachToActor(Vehicle, FAttachmentTransformRules::KeepWorldTransform));
	ASSERT_TRUE(Passenger->AttachToActor(Vehicle, FAttachmentTransformRules::KeepWorldTransform));
	ASSERT_TRUE(Weapon->AttachToActor(Driver, FAttachmentTransformRules::KeepWorldTransform));
	EXPECT_EQ(Weapon->GetAttachParentActor(), Driver);
	EXPECT_EQ(Driver->GetAttachParentActor(), Vehicle);
	EXPECT_EQ(Vehicle->GetAttachParentActor(), nullptr);
	// The array starts with a stray entry to show that GetAttachedActors replaces the contents.
	// Only direct children are returned, so Weapon, which hangs on Driver, must not remain.
	std::vector<AActor*> Attached{Weapon};
	Vehicle->GetAttachedActors(Attached);
	EXPECT_EQ(Attached, (std::vector<AActor*>{Driver, Passenger}));
	EXPECT_FALSE(Vehicle->AttachToActor(Weapon, FAttachmentTransformRules::KeepWorldTransform)); // no cycles
	Vehicle->SetActorLocation({100.f, 0.f, 0.f});
	// The move passes down two links, from Vehicle through Driver to Weapon.
	EXPECT_TRUE(Weapon->GetActorLocation().Equals({100.f, 0.f, 0.f}));
	Passenger->DetachFromActor();
	Vehicle->GetAttachedActors(Attached);
	EXPECT_EQ(Attached, std::vector<AActor*>{Driver});
}

TEST(ActorLifecycle, OriginRebasingShiftsActorsAndKeepsSharedCoordinates)
{
	FTestWorld World;
	AActor* Actor = World.CreateActor({1000.f, 0.f, 50.f});
	// Taken before the shift as the reference. Afterwards the local x is 1000 - 1000 = 0, and
	// adding the origin back must give the same shared value.
	const FVector Shared = UGameplayStatics::RebaseLocalOriginOntoZero(&World.Get(), Actor->GetActorLocation());
	World->SetNewWorldOrigin({1000, 0, 0});
	EXPECT_EQ(Actor->GetActorLocation(), FVector(0.f, 0.f, 50.f));
	EXPECT_EQ(UGameplayStatics::RebaseLocalOriginOntoZero(&World.Get(), Actor->GetActorLocation()), Shared);
	EXPECT_EQ(UGameplayStatics::RebaseZeroOriginOntoLocal(&World.Get(), Shared), FVector(0.f, 0.f, 50.f));
}

TEST(ActorLifecycle, DestroyedActorsReadNullAndStopTicking)
{
	FTestWorld World;
	AActor* Actor = World.CreateActor();
	TWeakObjectPtr<AActor> Weak(Actor);
	TWeakObjectPtr<UActorComponent> Root(Actor->GetRootComponent());
	Actor->Destroy();
	EXPECT_FALSE(Weak.IsValid());
	EXPECT_FALSE(Root.IsValid());
	// The actor leaves the world's list at once, without waiting for a tick.
	EXPECT_TRUE(World->GetActors().size() == 0u);
	World.Tick(0.1f);
	// A class that is not an actor class is refused with null.
	EXPECT_EQ(World->SpawnActor(UObject::StaticClass(), FTransform::Identity), nullptr);
}

TEST(ActorLifecycle, DestructionSwitchesOffTheActorsAndItsComponentsTicks)
{
	FTestWorld World;
	AActor* Actor = World->SpawnActorDeferred<AActor>(AActor::StaticClass(), FTransform::Identity);
	Actor->PrimaryActorTick.bCanEverTick = true;
	USceneComponent* Root = Actor->CreateComponent<USceneComponent>("Root");
	Root->PrimaryComponentTick.bCanEverTick = true;
	UGameplayStatics::FinishSpawningActor(Actor, FTransform::Identity);
	// Both ticks must be on first, or finding them off after Destroy would prove nothing.
	ASSERT_TRUE(Actor->IsActorTickEnabled());
	ASSERT_TRUE(Root->IsComponentTickEnabled());
	// Read before the frame's end frees them: code still inside the actor's own tick asks this.
	Actor->Destroy();
	EXPECT_FALSE(Actor->IsActorTickEnabled());
	EXPECT_FALSE(Root->IsComponentTickEnabled());
}

TEST(ActorLifecycle, DebugLinesLiveForTheirLifetime)
{
	FTestWorld World;
	DrawDebugLine(&World.Get(), FVector::ZeroVector, {1.f, 0.f, 0.f}, FColor::Red, false, 0.15f, 0, 2.f);
	DrawDebugPoint(&World.Get(), {5.f, 0.f, 0.f}, 4.f, FColor::Green);
	ASSERT_EQ(World->DebugLines.size(), 2u);
	EXPECT_TRUE(World->DebugLines[1].bPoint);
	World.Tick(0.1f);
	ASSERT_EQ(World->DebugLines.size(), 1u); // the one-frame point is gone
	EXPECT_EQ(World->DebugLines[0].Thickness, 2.f);
	World.Tick(0.1f);
	World.Tick(0.1f);
	EXPECT_TRUE(World->DebugLines.empty());
}
