#pragma once

#include "ActorComponent.h"

#include <vector>

struct FHitResult;

/// A component with a transform, attachable to another scene component.
class USceneComponent : public UActorComponent
{
	DECLARE_CLASS(USceneComponent, UActorComponent)

public:
	FVector GetComponentLocation() const { return ComponentToWorld.GetLocation(); }
	FRotator GetComponentRotation() const { return ComponentToWorld.Rotator(); }
	FQuat GetComponentQuat() const { return ComponentToWorld.GetRotation(); }
	FVector GetComponentScale() const { return ComponentToWorld.GetScale3D(); }
	const FTransform& GetComponentTransform() const { return ComponentToWorld; }
	const FTransform& GetRelativeTransform() const { return RelativeTransform; }
	/// Unit X axis of the world rotation.
	FVector GetForwardVector() const { return ComponentToWorld.GetUnitAxisX(); }

	/// Moves without sweeping (bSweep is accepted and ignored: moves never sweep here).
	void SetWorldLocation(const FVector& NewLocation, bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
		ETeleportType Teleport = ETeleportType::None);
	void SetWorldRotation(const FQuat& NewRotation, bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
		ETeleportType Teleport = ETeleportType::None);
	/// Scripts' SetWorldRotation: turns the component to NewRotation (world, degrees) at once.
	void K2_SetWorldRotation(FRotator NewRotation);
	void SetWorldLocationAndRotation(const FVector& NewLocation, const FQuat& NewRotation, bool bSweep = false,
		FHitResult* OutSweepHitResult = nullptr, ETeleportType Teleport = ETeleportType::None);
	void SetWorldTransform(const FTransform& NewTransform, bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
		ETeleportType Teleport = ETeleportType::None);
	void SetWorldScale3D(const FVector& NewScale);
	void SetRelativeTransform(const FTransform& NewTransform, ETeleportType Teleport = ETeleportType::None);

	/// Attaches to Parent (null detaches). Fails for a parent below this component.
	bool AttachToComponent(USceneComponent* Parent, const FAttachmentTransformRules& Rules);
	void DetachFromComponent();
	USceneComponent* GetAttachParent() const { return AttachParent.Get(); }
	const std::vector<TWeakObjectPtr<USceneComponent>>& GetAttachChildren() const { return AttachChildren; }

	virtual void SetHiddenInGame(bool bNewHidden) { bHiddenInGame = bNewHidden; }
	/// Not shown in game views.
	bool bHiddenInGame = false;
	/// Shows (true) or hides (false) the component in every view, game and editor alike.
	void SetVisibility(bool bNewVisibility) { bVisible = bNewVisibility; }
	bool IsVisible() const { return bVisible; }
	/// Shown at all; false hides the component in every view.
	bool bVisible = true;

	/// Shifts the component when the world's origin moves, cm.
	virtual void ApplyWorldOffset(const FVector& InOffset, bool bWorldShift);

protected:
	/// Called after the world transform changed (this component or a parent moved).
	virtual void OnUpdateTransform(ETeleportType Teleport) { (void)Teleport; }
	void OnRegister() override;
	void OnUnregister() override;
	void BeginDestroy() override;
	/// Sets the world transform from physics: children follow, the body is not moved back.
	void SetWorldTransformFromPhysics(const FTransform& NewTransform);
	bool bUpdatingFromPhysics = false;

private:
	/// Recomputes the world transform from the relative one and the parent's, then propagates it.
	void UpdateComponentToWorld(ETeleportType Teleport);
	/// For a component without a parent that has just moved: tells the world when it is its actor's
	/// root and now lies below the kill height.
	void CheckKillZ();
	/// CheckKillZ's rare part, kept out of line so that the moves stay small enough to inline.
	void NoteBelowKillZ();
	/// Tells this component that its world transform changed, then updates the attached children.
	void PropagateTransformUpdate(ETeleportType Teleport);
	/// The body of the world-transform setters (which accept sweep arguments and ignore them): the
	/// new world rotation, location (cm) and scale.
	void ApplyWorldTransform(const FQuat& Rotation, const FVector& Location, const FVector& Scale, ETeleportType Teleport);
	FTransform RelativeTransform;
	FTransform ComponentToWorld;
	/// The owner's world while registered, null otherwise: every move reads its kill height, and a
	/// lookup through the owner would cost more than the move.
	UWorld* RegisteredWorld = nullptr;
	TWeakObjectPtr<USceneComponent> AttachParent;
	std::vector<TWeakObjectPtr<USceneComponent>> AttachChildren;
};
