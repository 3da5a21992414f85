#pragma once

#include "EngineTypes.h"

class AActor;
class UWorld;

/// A part of an actor; may tick on its own and has its own begin/end play.
class UActorComponent : public UObject
{
	DECLARE_CLASS(UActorComponent, UObject)

public:
	UActorComponent();

	/// The component's tick: in TG_DuringPhysics unless the component says otherwise.
	FTickFunction PrimaryComponentTick;

	AActor* GetOwner() const;
	UWorld* GetWorld() const override;

	/// Whether the component replicates with its actor.
	bool GetIsReplicated() const { return bReplicates; }
	/// Sets the replication flag at construction.
	void SetIsReplicatedByDefault(bool bNewReplicates) { bReplicates = bNewReplicates; }
	/// The component's replicated properties (none for the base).
	virtual void GetLifetimeReplicatedProps(std::vector<FLifetimeProperty>& OutLifetimeProps) const { (void)OutLifetimeProps; }

	/// Makes the component part of its owner's world: physics bodies, tick.
	void RegisterComponent();
	void UnregisterComponent();
	bool IsRegistered() const { return bRegistered; }
	/// Unregisters and destroys the component.
	void DestroyComponent();

	virtual void BeginPlay();
	virtual void EndPlay(EEndPlayReason::Type Reason);
	bool HasBegunPlay() const { return bHasBegunPlay; }
	/// Delta seconds already scaled by the owner's time dilation. Raises ReceiveTick.
	virtual void TickComponent(float DeltaTime, ELevelTick TickType, FTickFunction* ThisTickFunction);
	/// The event content can handle on every tick of the component, seconds.
	void ReceiveTick(float DeltaSeconds);

	void SetComponentTickEnabled(bool bEnabled);
	bool IsComponentTickEnabled() const { return PrimaryComponentTick.IsTickFunctionEnabled(); }
	virtual void Activate(bool bReset = false);
	virtual void Deactivate();
	bool IsActive() const { return bIsActive; }
	bool bAutoActivate = true;

	/// Engine-side: the component's place among its owner's components (from 1; 0 before it is
	/// added to one). Orders its tick after its owner's and before later components'.
	uint32 PlaceInOwner = 0;

	/// Takes the component's tick out of the world's lists.
	void BeginDestroy() override;

	/// A component's script calls run where its owner's would.
	EFunctionCallspace GetFunctionCallspace(const FFunction* Function) const override;

protected:
	/// Routes the component's remote functions through its owner's world's network driver.
	bool CallRemoteFunction(const FFunction* Function, void* Parms) override;

	virtual void OnRegister() {}
	virtual void OnUnregister() {}

private:
	bool bReplicates = false;
	bool bRegistered = false;
	bool bHasBegunPlay = false;
	bool bIsActive = false;
};
