#pragma once

#include "PrimitiveComponent.h"
#include "TimerManager.h"

#include <vector>

class APawn;
class UWorld;

/// The actor's tick: in TG_PrePhysics unless the actor says otherwise.
struct FActorTickFunction : FTickFunction
{
};

/// Parameters of a spawn.
struct FActorSpawnParameters
{
	FName Name;
	AActor* Owner = nullptr;
	APawn* Instigator = nullptr;
	bool bDeferConstruction = false;
	ESpawnActorCollisionHandlingMethod SpawnCollisionHandlingOverride = ESpawnActorCollisionHandlingMethod::Undefined;
};

/// An object placed in a world: components, tick, life span, ownership, network role.
class AActor : public UObject
{
	DECLARE_CLASS(AActor, UObject)

public:
	AActor();

	FActorTickFunction PrimaryActorTick;
	/// Replicates to clients when set (content switches it on per class).
	bool bReplicates = false;
	/// Hidden in game.
	bool bHidden = false;
	/// Selected in the editor: its primitives draw as selected.
	bool bSelectedInEditor = false;
	/// Seconds of life from begin-play; 0 lives for ever.
	float InitialLifeSpan = 0.f;
	/// Factor on the delta time this actor and its components tick with.
	float CustomTimeDilation = 1.f;
	/// Torn off from the network: the actor lives on locally as its own authority.
	bool bTearOff = false;
	/// Placed with the level, which every machine of a networked game loads: a client takes its own
	/// copy, found by name, for the server's instead of spawning one.
	bool bNetStartup = false;
	/// Reason of the last end-play that acted.
	EEndPlayReason::Type LastEndPlayReason = EEndPlayReason::Destroyed;

	UWorld* GetWorld() const override;

	ENetRole GetLocalRole() const { return Role; }
	ENetRole GetRemoteRole() const { return RemoteRole; }
	bool HasAuthority() const { return Role == ROLE_Authority; }
	/// Sets both roles; the network layer calls it for client copies.
	void SetRoles(ENetRole InLocalRole, ENetRole InRemoteRole) { Role = InLocalRole; RemoteRole = InRemoteRole; }
	virtual void GetLifetimeReplicatedProps(std::vector<FLifetimeProperty>& OutLifetimeProps) const;

	AActor* GetOwner() const { return Owner.Get(); }
	virtual void SetOwner(AActor* NewOwner);
	APawn* GetInstigator() const { return Instigator.Get(); }
	void SetInstigator(APawn* InInstigator) { Instigator = InInstigator; }

	USceneComponent* GetRootComponent() const { return RootComponent.Get(); }
	void SetRootComponent(USceneComponent* NewRoot);
	const std::vector<TObjectPtr<UActorComponent>>& GetComponents() const { return OwnedComponents; }
	/// A new component of class T (or Class), owned by this actor; registered at once when the actor
	/// is already in play.
	template <typename T>
	T* CreateComponent(FName ComponentName = NAME_None, const UClass* ComponentClass = nullptr);
	template <typename T>
	T* FindComponentByClass() const;

	/// Location of the root component, or the zero vector without one.
	FVector GetActorLocation() const;
	FRotator GetActorRotation() const;
	FQuat GetActorQuat() const;
	/// World scale of the root component, or 1 on every axis without one.
	FVector GetActorScale3D() const;
	FVector GetActorForwardVector() const;
	FTransform GetActorTransform() const;
	/// Moves the root component, without sweeping. False without a root component.
	bool SetActorLocation(const FVector& NewLocation, bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
		ETeleportType Teleport = ETeleportType::None);
	bool SetActorRotation(const FRotator& NewRotation, ETeleportType Teleport = ETeleportType::None);
	bool SetActorRotation(const FQuat& NewRotation, ETeleportType Teleport = ETeleportType::None);
	bool SetActorTransform(const FTransform& NewTransform, bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
		ETeleportType Teleport = ETeleportType::None);
	void SetActorScale3D(const FVector& NewScale);

	virtual void SetActorHiddenInGame(bool bNewHidden);
	bool IsHidden() const { return bHidden; }
	/// Switches the collision of every primitive component of the actor.
	void SetActorEnableCollision(bool bNewActorEnableCollision);
	bool GetActorEnableCollision() const { return bActorEnableCollision; }
	void SetActorTickEnabled(bool bEnabled);
	bool IsActorTickEnabled() const { return PrimaryActorTick.IsTickFunctionEnabled(); }

	/// The actor owning the component that the root component is attached to, or null.
	AActor* GetAttachParentActor() const;
	/// The distinct other actors attached directly to this one, through any of its components.
	void GetAttachedActors(std::vector<AActor*>& OutActors, bool bResetArray = true) const;
	/// Attaches the root component to Parent's root component.
	bool AttachToActor(AActor* Parent, const FAttachmentTransformRules& Rules);
	void DetachFromActor();

	/// The engine's begin-play: arms the life span, begins the components, raises ReceiveBeginPlay.
	virtual void BeginPlay();
	bool HasActorBegunPlay() const { return bActorHasBegunPlay; }
	/// Acts only while the actor has begun play: leaves that state, raises ReceiveEndPlay, broadcasts
	/// OnEndPlay and ends the components' play.
	virtual void EndPlay(EEndPlayReason::Type Reason);
	/// Delta seconds already scaled by CustomTimeDilation. Raises ReceiveTick.
	virtual void Tick(float DeltaSeconds);
	/// Raises K2_OnReset.
	virtual void Reset();

	/// Stores InitialLifeSpan; on the authority (or torn off) arms the timer for a positive value and
	/// clears it otherwise.
	void SetLifeSpan(float InLifespan);
	/// Seconds left, 0 when no life span runs.
	float GetLifeSpan() const;
	/// Called when the life span runs out; destroys the actor.
	virtual void LifeSpanExpired();

	/// Destroys the actor (end-play, then pending destruction). False when it is already gone.
	bool Destroy();
	/// Shifts the actor when the world's origin moves, cm.
	virtual void ApplyWorldOffset(const FVector& InOffset, bool bWorldShift);

	/// The events content can handle.
	void ReceiveBeginPlay();
	void ReceiveEndPlay(EEndPlayReason::Type Reason);
	void ReceiveTick(float DeltaSeconds);
	void K2_OnReset();

	/// Broadcast by end-play.
	FMulticastScriptDelegate OnEndPlay;

	/// Construction once a spawn is finished (registers components, then OnConstruction).
	virtual void OnConstruction(const FTransform& Transform) { (void)Transform; }
	/// Completes a deferred spawn; see UGameplayStatics::FinishSpawningActor.
	void FinishSpawning(const FTransform& Transform);
	bool IsActorInitialized() const { return bActorInitialized; }
	/// Called by the world's begin-play for actors already placed.
	void DispatchBeginPlay();

	/// Engine-side: registers a component created for this actor.
	void AddOwnedComponent(UActorComponent* Component);
	void RemoveOwnedComponent(UActorComponent* Component);

	/// Engine-side: the actor's place in its world's spawn order (from 1; 0 when not spawned by a
	/// world). Orders the ticks within a group.
	uint64 SpawnSequence = 0;

	/// Takes the actor's tick and its components' ticks out of the world's lists.
	void BeginDestroy() override;

	/// Absorbs script calls of authority-only functions off the authority.
	EFunctionCallspace GetFunctionCallspace(const FFunction* Function) const override;

protected:
	bool CallRemoteFunction(const FFunction* Function, void* Parms) override;

	ENetRole Role = ROLE_Authority;
	ENetRole RemoteRole = ROLE_None;

private:
	friend class UWorld;
	TObjectPtr<AActor> Owner;
	TObjectPtr<APawn> Instigator;
	TObjectPtr<USceneComponent> RootComponent;
	std::vector<TObjectPtr<UActorComponent>> OwnedComponents;
	bool bActorEnableCollision = true;
	bool bActorHasBegunPlay = false;
	bool bActorInitialized = false;
	/// Places handed to components so far: their order among the actor's components for ticking.
	uint32 ComponentPlaces = 0;
	FTimerHandle TimerHandle_LifeSpanExpired;
};

/// An actor that can be possessed by a controller; here only the type that instigators have.
class APawn : public AActor
{
	DECLARE_CLASS(APawn, AActor)
};

// Inline: a flying bullet reads and moves its root several times per step.
inline FVector AActor::GetActorLocation() const
{
	const USceneComponent* Root = RootComponent.Get();
	return Root ? Root->GetComponentLocation() : FVector::ZeroVector;
}

inline bool AActor::SetActorLocation(const FVector& NewLocation, bool bSweep, FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
	USceneComponent* Root = RootComponent.Get();
	if (!Root)
	{
		return false;
	}
	Root->SetWorldLocation(NewLocation, bSweep, OutSweepHitResult, Teleport);
	return true;
}

template <typename T>
T* AActor::CreateComponent(FName ComponentName, const UClass* ComponentClass)
{
	T* Component = NewObject<T>(this, ComponentClass, ComponentName);
	AddOwnedComponent(Component);
	if (bActorInitialized)
	{
		Component->RegisterComponent();
	}
	return Component;
}

template <typename T>
T* AActor::FindComponentByClass() const
{
	for (const TObjectPtr<UActorComponent>& Component : OwnedComponents)
	{
		if (T* Found = Cast<T>(Component.Get()))
		{
			return Found;
		}
	}
	return nullptr;
}

/// Appends a replicated property of Class with a condition to OutLifetimeProps.
#define DOREPLIFETIME_CONDITION(Class, Property, Condition) \
	OutLifetimeProps.push_back({Class::StaticClass()->FindPropertyByName(FName(#Property)), Condition, false})
#define DOREPLIFETIME(Class, Property) DOREPLIFETIME_CONDITION(Class, Property, COND_None)
