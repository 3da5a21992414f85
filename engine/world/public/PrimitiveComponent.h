#pragma once

#include "HitResult.h"
#include "PhysScene.h"
#include "SceneComponent.h"

#include <memory>
#include <vector>

class FPrimitiveSceneProxy;

/// A scene component with geometry: collision shapes, a physics body, a render state.
class UPrimitiveComponent : public USceneComponent
{
	DECLARE_CLASS(UPrimitiveComponent, USceneComponent)

public:
	UPrimitiveComponent();

	/// Simple collision shapes, relative to the component (its scale applies).
	std::vector<FBodyShape> SimpleShapes;
	/// Complex collision, optional.
	std::shared_ptr<const FTriMesh> ComplexMesh;
	TObjectPtr<UPhysicalMaterial> PhysMaterial;
	/// kg; 0: from the shapes' volume and the material's density.
	float MassInKgOverride = 0.f;

	void SetCollisionEnabled(ECollisionEnabled NewEnabled);
	ECollisionEnabled GetCollisionEnabled() const { return CollisionEnabled; }
	void SetCollisionObjectType(ECollisionChannel Channel);
	ECollisionChannel GetCollisionObjectType() const { return ObjectType; }
	void SetCollisionResponseToChannel(ECollisionChannel Channel, ECollisionResponse Response);
	void SetCollisionResponseToAllChannels(ECollisionResponse Response);
	ECollisionResponse GetCollisionResponseToChannel(ECollisionChannel Channel) const { return Responses.GetResponse(Channel); }
	/// Rebuilds the body after the shapes, mesh or material changed.
	void RecreatePhysicsState();

	void SetSimulatePhysics(bool bSimulate);
	/// True while the body simulates. BoneName is accepted for any bone (these bodies have one).
	bool IsSimulatingPhysics(FName BoneName = NAME_None) const;
	FVector GetPhysicsLinearVelocity(FName BoneName = NAME_None) const;
	FVector GetPhysicsLinearVelocityAtPoint(const FVector& Point, FName BoneName = NAME_None) const;
	void SetPhysicsLinearVelocity(const FVector& NewVelocity);
	/// Impulse in kg·cm/s at a world location; nothing unless the body simulates.
	void AddImpulseAtLocation(const FVector& Impulse, const FVector& Location, FName BoneName = NAME_None);
	float GetMass() const;

	/// A line trace against this component alone, whatever its channels: true on a hit.
	bool LineTraceComponent(FHitResult& OutHit, const FVector& Start, const FVector& End, const FCollisionQueryParams& Params) const;

	/// True while a render state exists (the component is registered and visible to views).
	bool bRenderStateCreated = false;
	/// Asks for the render state to be recreated when the renderer next sends its updates.
	void MarkRenderStateDirty() { bRenderStateDirty = true; }
	bool bRenderStateDirty = false;
	/// Game thread: destroys the render state (and the proxy) and creates it anew, when registered.
	void RecreateRenderState();
	/// Game thread: a new proxy that draws this component, or null when it draws nothing. The scene
	/// asks for it whenever it creates the render state; the render thread owns it from then on. By
	/// default a component with collision shapes draws them in views that show collision.
	virtual FPrimitiveSceneProxy* CreateSceneProxy();
	/// The proxy the render thread holds for this component, null when none. The game thread never
	/// reads through it; it only hands it back to the scene when the render state goes.
	FPrimitiveSceneProxy* SceneProxy = nullptr;
	/// Selected on its own in the editor.
	bool bSelectedInEditor = false;
	/// Under the editor's cursor.
	bool bHoveredInEditor = false;

	FPhysBody* GetBody() const { return Body; }
	/// Called by the owning actor when its collision switch changes.
	void OnActorCollisionChanged();
	/// Called by the world after a physics step moved the body.
	void SyncFromPhysics(const FTransform& BodyTransform) { SetWorldTransformFromPhysics(BodyTransform); }

protected:
	void OnRegister() override;
	void OnUnregister() override;
	void OnUpdateTransform(ETeleportType Teleport) override;

private:
	ECollisionEnabled EffectiveCollision() const;
	void CreateRenderState();
	void DestroyRenderState();
	void CreatePhysicsState();
	void DestroyPhysicsState();

	ECollisionEnabled CollisionEnabled = ECollisionEnabled::QueryAndPhysics;
	ECollisionChannel ObjectType = ECC_WorldStatic;
	FCollisionResponseContainer Responses{ECR_Block};
	bool bSimulatePhysics = false;
	FPhysBody* Body = nullptr; ///< Owned by the world's physics scene; null while unregistered.
};
