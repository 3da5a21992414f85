/*
 * Runs an actor from spawn to destruction and passes its transform calls on to its root component.
 * FinishSpawning places the root, registers the components and the tick, runs OnConstruction and,
 * in a world already playing, starts play; EndPlay undoes the play state, and BeginDestroy takes
 * the ticks out of their lists. Components are held weakly, so loops resolve each entry before
 * using it. Script events leave through the Receive functions, which look the event up by name.
 */
#include "Actor.h"
#include "World.h"

#include <algorithm>

IMPLEMENT_ENUM(ENetRole, "/Script/Engine", "ROLE_None", "ROLE_SimulatedProxy", "ROLE_AutonomousProxy", "ROLE_Authority")

IMPLEMENT_CLASS(AActor, "Actor", "/Script/Engine", CLASS_Native, [](TClassBuilder<AActor>& B) {
	TJ_PROPERTY(B, AActor, bReplicates, CPF_Edit);
	TJ_PROPERTY(B, AActor, bHidden, CPF_Edit | CPF_BlueprintVisible | CPF_Net);
	TJ_PROPERTY(B, AActor, InitialLifeSpan, CPF_Edit | CPF_BlueprintVisible);
	TJ_PROPERTY(B, AActor, CustomTimeDilation, CPF_BlueprintVisible);
	TJ_PROPERTY(B, AActor, bTearOff, CPF_Net);
	TJ_PROPERTY(B, AActor, Role, CPF_Net);
	TJ_PROPERTY(B, AActor, RemoteRole, CPF_Net);
	TJ_PROPERTY(B, AActor, Owner, CPF_Net);
	TJ_PROPERTY(B, AActor, Instigator, CPF_BlueprintVisible | CPF_Net);
	// These names and signatures must match the FName constants below and the DispatchEvent calls
	// that use them; the end-play reason therefore travels as a plain uint8.
	B.Event<void()>("ReceiveBeginPlay", FUNC_BlueprintEvent);
	B.Event<void(uint8)>("ReceiveEndPlay", FUNC_BlueprintEvent, {"EndPlayReason"});
	B.Event<void(float)>("ReceiveTick", FUNC_BlueprintEvent, {"DeltaSeconds"});
	B.Event<void()>("K2_OnReset", FUNC_BlueprintEvent);
})

IMPLEMENT_CLASS(APawn, "Pawn", "/Script/Engine", CLASS_Native, [](TClassBuilder<APawn>&) {})

namespace
{
const FName NAME_ReceiveBeginPlay("ReceiveBeginPlay");
const FName NAME_ReceiveEndPlay("ReceiveEndPlay");
const FName NAME_ReceiveTick("ReceiveTick");
const FName NAME_K2_OnReset("K2_OnReset");
}

AActor::AActor()
{
	PrimaryActorTick.TickGroup = TG_PrePhysics;
	PrimaryActorTick.bCanEverTick = false;
}

UWorld* AActor::GetWorld() const
{
	// Asked many times a step: a world's own class settles it without walking the class chain.
	UObject* Container = GetOuter();
	if (Container && Container->GetClass() == UWorld::StaticClass())
	{
		return static_cast<UWorld*>(Container);
	}
	// A container whose class is derived from UWorld fails the exact test above and is found here.
	return Cast<UWorld>(Container);
}

void AActor::GetLifetimeReplicatedProps(std::vector<FLifetimeProperty>& OutLifetimeProps) const
{
	// The same six properties carry CPF_Net in the class registration above; keep the two lists in
	// step.
	DOREPLIFETIME(AActor, bHidden);
	DOREPLIFETIME(AActor, bTearOff);
	DOREPLIFETIME(AActor, RemoteRole);
	DOREPLIFETIME(AActor, Role);
	DOREPLIFETIME(AActor, Owner);
	DOREPLIFETIME(AActor, Instigator);
}

void AActor::SetOwner(AActor* NewOwner)
{
	Owner = NewOwner;
}

void AActor::SetRootComponent(USceneComponent* NewRoot)
{
	RootComponent = NewRoot;
}

// Without a live root the getters here answer with a neutral value (zero rotation, identity, unit
// scale, the forward axis), so a caller cannot tell a rootless actor from one at the defaults.
FRotator AActor::GetActorRotation() const
{
	const USceneComponent* Root = RootComponent.Get();
	return Root ? Root->GetComponentRotation() : FRotator::ZeroRotator;
}

FQuat AActor::GetActorQuat() const
{
	const USceneComponent* Root = RootComponent.Get();
	return Root ? Root->GetComponentQuat() : FQuat::Identity;
}

FVector AActor::GetActorScale3D() const
{
	const USceneComponent* Root = RootComponent.Get();
	return Root ? Root->GetComponentScale() : FVector::OneVector;
}

FVector AActor::GetActorForwardVector() const
{
	const USceneComponent* Root = RootComponent.Get();
	return Root ? Root->GetForwardVector() : FVector::ForwardVector;
}

FTransform AActor::GetActorTransform() const
{
	const USceneComponent* Root = RootComponent.Get();
	return Root ? Root->GetComponentTransform() : FTransform::Identity;
}

bool AActor::SetActorRotation(const FRotator& NewRotation, ETeleportType Teleport)
{
	return SetActorRotation(NewRotation.Quaternion(), Teleport);
}

bool AActor::SetActorRotation(const FQuat& NewRotation, ETeleportType Teleport)
{
	USceneComponent* Root = RootComponent.Get();
	if (!Root)
	{
		return false;
	}
	Root->SetWorldRotation(NewRotation, false, nullptr, Teleport);
	return true;
}

// The result only says whether there was a root to move.
bool AActor::SetActorTransform(const FTransform& NewTransform, bool bSweep, FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
	USceneComponent* Root = RootComponent.Get();
	if (!Root)
	{
		return false;
	}
	Root->SetWorldTransform(NewTransform, bSweep, OutSweepHitResult, Teleport);
	return true;
}

void AActor::SetActorScale3D(const FVector& NewScale)
{
	if (USceneComponent* Root = RootComponent.Get())
	{
		Root->SetWorldScale3D(NewScale);
	}
}

void AActor::SetActorHiddenInGame(bool bNewHidden)
{
	bHidden = bNewHidden;
}

void AActor::SetActorEnableCollision(bool bNewActorEnableCollision)
{
	// An unchanged value returns early and spares the walk over all components.
	if (bActorEnableCollision == bNewActorEnableCollision)
	{
		return;
	}
	bActorEnableCollision = bNewActorEnableCollision;
	// The flag must already hold its new value: each primitive reads it back through
	// EffectiveCollision to work out what its body should use.
	for (const TObjectPtr<UActorComponent>& Component : OwnedComponents)
	{
		if (UPrimitiveComponent* Primitive = Cast<UPrimitiveComponent>(Component.Get()))
		{
			Primitive->OnActorCollisionChanged();
		}
	}
}

void AActor::SetActorTickEnabled(bool bEnabled)
{
	PrimaryActorTick.SetTickFunctionEnable(bEnabled);
}

AActor* AActor::GetAttachParentActor() const
{
	const USceneComponent* Root = RootComponent.Get();
	const USceneComponent* Parent = Root ? Root->GetAttachParent() : nullptr;
	return Parent ? Parent->GetOwner() : nullptr;
}

// Collects the owners of components attached directly to this actor's scene components, not only
// to its root. Actors attached to those actors are not followed.
void AActor::GetAttachedActors(std::vector<AActor*>& OutActors, bool bResetArray) const
{
	if (bResetArray)
	{
		OutActors.clear();
	}
	for (const TObjectPtr<UActorComponent>& Component : OwnedComponents)
	{
		const USceneComponent* Scene = Cast<USceneComponent>(Component.Get());
		if (!Scene)
		{
			continue;
		}
		for (const TWeakObjectPtr<USceneComponent>& Child : Scene->GetAttachChildren())
		{
			const USceneComponent* ChildComponent = Child.Get();
			AActor* ChildOwner = ChildComponent ? ChildComponent->GetOwner() : nullptr;
			// An actor's own components are usually attached to each other, hence the test against
			// this. The search keeps an actor attached by several components to one entry, and
			// with bResetArray false it also covers entries the caller brought along.
			if (ChildOwner && ChildOwner != this && std::find(OutActors.begin(), OutActors.end(), ChildOwner) == OutActors.end())
			{
				OutActors.push_back(ChildOwner);
			}
		}
	}
}

bool AActor::AttachToActor(AActor* Parent, const FAttachmentTransformRules& Rules)
{
	USceneComponent* Root = RootComponent.Get();
	USceneComponent* ParentRoot = Parent ? Parent->GetRootComponent() : nullptr;
	// False when either actor lacks a root, or when AttachToComponent refuses because the parent
	// already hangs below this root.
	return Root && ParentRoot && Root->AttachToComponent(ParentRoot, Rules);
}

void AActor::DetachFromActor()
{
	if (USceneComponent* Root = RootComponent.Get())
	{
		Root->DetachFromComponent();
	}
}

void AActor::BeginPlay()
{
	// Set before anything else runs: a component registered from here on sees an actor in play and
	// begins play by itself in RegisterComponent.
	bActorHasBegunPlay = true;
	SetLifeSpan(InitialLifeSpan);
	// Walks a copy, because a component's BeginPlay may add or remove owned components and so
	// invalidate iterators into the real list. The HasBegunPlay test skips those that already
	// started.
	for (const TObjectPtr<UActorComponent>& Component : std::vector(OwnedComponents))
	{
		UActorComponent* Live = Component.Get();
		if (Live && Live->IsRegistered() && !Live->HasBegunPlay())
		{
			Live->BeginPlay();
		}
	}
	ReceiveBeginPlay();
}

// The guarded way into BeginPlay: a second call does nothing until EndPlay has cleared the flag.
void AActor::DispatchBeginPlay()
{
	if (!bActorHasBegunPlay && !IsPendingKill())
	{
		BeginPlay();
	}
}

void AActor::EndPlay(EEndPlayReason::Type Reason)
{
	if (!bActorHasBegunPlay)
	{
		return;
	}
	// Cleared before the handlers run, so an EndPlay call made from one of them returns at once
	// instead of announcing the end twice.
	bActorHasBegunPlay = false;
	LastEndPlayReason = Reason;
	ReceiveEndPlay(Reason);
	OnEndPlay.Broadcast();
	// Components end after the script event and the delegate, so handlers of those still find the
	// components in play. The copy guards against handlers that change the list.
	for (const TObjectPtr<UActorComponent>& Component : std::vector(OwnedComponents))
	{
		UActorComponent* Live = Component.Get();
		if (Live && Live->HasBegunPlay())
		{
			Live->EndPlay(Reason);
		}
	}
}

void AActor::Tick(float DeltaSeconds)
{
	ReceiveTick(DeltaSeconds);
}

void AActor::Reset()
{
	K2_OnReset();
}

void AActor::SetLifeSpan(float InLifespan)
{
	// Stored before the role test, so a span set before play, or on an actor without authority, is
	// the one BeginPlay applies again.
	InitialLifeSpan = InLifespan;
	UWorld* World = GetWorld();
	// Only the authority, or an actor torn off from it, times its own end; other copies just keep
	// the number.
	if (!World || (Role != ROLE_Authority && !bTearOff))
	{
		return;
	}
	if (InLifespan > 0.f)
	{
		// The timer holds a weak reference, so if it fires after the actor is gone it finds null
		// and does nothing.
		const TWeakObjectPtr<AActor> Self(this);
		World->GetTimerManager().SetTimer(TimerHandle_LifeSpanExpired, [Self] {
			if (AActor* Actor = Self.Get())
			{
				Actor->LifeSpanExpired();
			}
		}, InLifespan);
	}
	else
	{
		World->GetTimerManager().ClearTimer(TimerHandle_LifeSpanExpired);
	}
}

float AActor::GetLifeSpan() const
{
	const UWorld* World = GetWorld();
	const float Remaining = World ? const_cast<UWorld*>(World)->GetTimerManager().GetTimerRemaining(TimerHandle_LifeSpanExpired) : -1.f;
	// A negative reading, such as the -1 used without a world, becomes 0. Zero thus means that no
	// life span is running.
	return Remaining >= 0.f ? Remaining : 0.f;
}

void AActor::LifeSpanExpired()
{
	Destroy();
}

// False when the actor is already pending kill. Without a world it is only marked, and EndPlay is
// not called from here.
bool AActor::Destroy()
{
	UWorld* World = GetWorld();
	if (IsPendingKill())
	{
		return false;
	}
	if (!World)
	{
		MarkPendingKill();
		return true;
	}
	return World->DestroyActor(this);
}

void AActor::ApplyWorldOffset(const FVector& InOffset, bool bWorldShift)
{
	if (USceneComponent* Root = RootComponent.Get())
	{
		Root->ApplyWorldOffset(InOffset, bWorldShift);
	}
}

void AActor::ReceiveBeginPlay()
{
	DispatchEvent<void()>(this, NAME_ReceiveBeginPlay);
}

void AActor::ReceiveEndPlay(EEndPlayReason::Type Reason)
{
	DispatchEvent<void(uint8)>(this, NAME_ReceiveEndPlay, uint8(Reason));
}

void AActor::ReceiveTick(float DeltaSeconds)
{
	DispatchEvent<void(float)>(this, NAME_ReceiveTick, DeltaSeconds);
}

void AActor::K2_OnReset()
{
	DispatchEvent<void()>(this, NAME_K2_OnReset);
}

// Completes a spawn once; later calls return at the first test. The steps depend on their order.
void AActor::FinishSpawning(const FTransform& Transform)
{
	if (bActorInitialized || IsPendingKill())
	{
		return;
	}
	if (UWorld* World = GetWorld(); World && World->NetDriver)
	{
		World->NetDriver->NotifyActorSpawning(this);
	}
	if (USceneComponent* Root = RootComponent.Get())
	{
		// Placed before registration, so the physics bodies made while registering start at the
		// spawn transform instead of being moved there afterwards.
		Root->SetWorldTransform(Transform, false, nullptr, ETeleportType::TeleportPhysics);
	}
	// Registering can run component code that adds more components, hence the copy.
	for (const TObjectPtr<UActorComponent>& Component : std::vector(OwnedComponents))
	{
		if (UActorComponent* Live = Component.Get())
		{
			Live->RegisterComponent();
		}
	}
	PrimaryActorTick.SetTickFunctionEnable(PrimaryActorTick.bStartWithTickEnabled);
	UWorld* World = GetWorld();
	if (World)
	{
		World->RegisterTickFunction(PrimaryActorTick, this, nullptr);
	}
	OnConstruction(Transform);
	bActorInitialized = true;
	// In a world that has not begun play yet, the actor stays initialized but idle until
	// DispatchBeginPlay is called on it.
	if (World && World->HasBegunPlay())
	{
		DispatchBeginPlay();
	}
}

void AActor::AddOwnedComponent(UActorComponent* Component)
{
	OwnedComponents.push_back(TObjectPtr<UActorComponent>(Component));
	// Component must not be null. Numbers rise with each addition and removal does not lower the
	// counter, so a later component gets a higher place than an earlier one.
	Component->PlaceInOwner = ++ComponentPlaces;
	// The first scene component added becomes the root. Once a root has been destroyed its
	// reference reads null, and the next scene component added takes over.
	if (!RootComponent.Get())
	{
		if (USceneComponent* Scene = Cast<USceneComponent>(Component))
		{
			RootComponent = Scene;
		}
	}
}

void AActor::RemoveOwnedComponent(UActorComponent* Component)
{
	const TObjectPtr<UActorComponent> Key(Component);
	// Entries match by slot and serial, not by address.
	std::erase(OwnedComponents, Key);
}

void AActor::BeginDestroy()
{
	// Nothing of a destroyed actor ticks again, also when it was marked without the world's
	// destruction; the lists must not point at it once it is freed.
	FTickList::Unregister(PrimaryActorTick);
	for (const TObjectPtr<UActorComponent>& Component : OwnedComponents)
	{
		if (UActorComponent* Live = Component.Get())
		{
			FTickList::Unregister(Live->PrimaryComponentTick);
		}
	}
	if (UWorld* World = GetWorld())
	{
		World->NoteActorDestroyed();
	}
	Super::BeginDestroy();
}

// Absorbs authority-only functions on a copy without authority and runs the others locally.
// Components ask their owner here, so they follow the actor's role.
EFunctionCallspace AActor::GetFunctionCallspace(const FFunction* Function) const
{
	// Native C++ calls the body directly; only the script path comes here.
	return Function->HasAnyFunctionFlags(FUNC_BlueprintAuthorityOnly) && Role != ROLE_Authority ? EFunctionCallspace::Absorbed
																								  : EFunctionCallspace::Local;
}

bool AActor::CallRemoteFunction(const FFunction* Function, void* Parms)
{
	UWorld* World = GetWorld();
	return World && World->NetDriver && World->NetDriver->ProcessRemoteFunction(this, Function, Parms);
}
