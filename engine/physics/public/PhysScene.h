#pragma once

#include "CollisionTypes.h"
#include "PhysicalMaterial.h"

#include <memory>
#include <vector>

/// A simple collision shape, placed relative to its body.
struct FBodyShape
{
	enum class EType : uint8
	{
		Box,
		Sphere,
		Capsule,
	};
	EType Type = EType::Box;
	FVector BoxExtent{50.f, 50.f, 50.f}; ///< Half size along each local axis, cm (boxes).
	float Radius = 50.f;                  ///< cm (spheres and capsules).
	float HalfHeight = 50.f;              ///< Half the capsule's total height along local Z, caps included, cm.
	FTransform LocalTransform;            ///< Relative to the body; the body's scale applies on top.

	static FBodyShape MakeBox(const FVector& Extent) { FBodyShape S; S.Type = EType::Box; S.BoxExtent = Extent; return S; }
	static FBodyShape MakeSphere(float InRadius) { FBodyShape S; S.Type = EType::Sphere; S.Radius = InRadius; return S; }
	static FBodyShape MakeCapsule(float InRadius, float InHalfHeight)
	{
		FBodyShape S; S.Type = EType::Capsule; S.Radius = InRadius; S.HalfHeight = InHalfHeight; return S;
	}
};

/// Complex collision: a triangle mesh in the body's local space (before scale).
struct FTriMesh
{
	std::vector<FVector> Vertices;
	std::vector<uint32> Indices; ///< Three per triangle, counter-clockwise seen from the front.
	/// Back faces can be hit too; a one-sided mesh is hit only from the front.
	bool bTwoSided = false;
};

/// What a body is made of and how it collides.
struct FPhysBodyDesc
{
	std::vector<FBodyShape> SimpleShapes;
	/// Optional complex collision; traces with bTraceComplex use it where a body has it. A body
	/// without simple shapes uses its mesh for simple traces too.
	std::shared_ptr<const FTriMesh> ComplexMesh;
	FTransform Transform; ///< World transform, scale included.
	bool bSimulatePhysics = false;
	/// kg; 0 or below: from the volume of the simple shapes times PhysMaterial's density.
	float MassInKgOverride = 0.f;
	ECollisionEnabled CollisionEnabled = ECollisionEnabled::QueryAndPhysics;
	ECollisionChannel ObjectType = ECC_WorldStatic;
	FCollisionResponseContainer Responses{ECR_Block};
	UPhysicalMaterial* PhysMaterial = nullptr; ///< Null: the scene's default material.
	int32 OwnerActorId = -1;  ///< Unique id of the owning actor, for ignore lists.
	int32 ComponentId = -1;   ///< Unique id of the owning component, for ignore lists.
	void* UserData = nullptr; ///< Handed back in hits (the owning component).
};

class FPhysBody;

/// One hit of a raycast against the physics scene.
struct FPhysRaycastHit
{
	FPhysBody* Body = nullptr;
	void* UserData = nullptr;
	float Time = 0.f;         ///< Fraction of the segment from its start, 0 to 1.
	float Distance = 0.f;     ///< cm from the start.
	FVector Location;         ///< Impact point, cm.
	FVector Normal;           ///< Surface normal at the impact, facing the ray; for a start inside a shape, minus the ray's direction.
	int32 FaceIndex = -1;     ///< Triangle index for complex hits when asked for, else -1.
	UPhysicalMaterial* PhysMaterial = nullptr; ///< Set when the query asked for it.
	bool bBlockingHit = false;
	bool bStartPenetrating = false;
};

/// The collision and rigid-body world of one engine world, in centimetres.
class FPhysScene
{
public:
	FPhysScene();
	~FPhysScene();
	FPhysScene(const FPhysScene&) = delete;
	FPhysScene& operator=(const FPhysScene&) = delete;

	FPhysBody* CreateBody(const FPhysBodyDesc& Desc);
	void DestroyBody(FPhysBody* Body);

	/// Moves a body. A teleport also keeps a simulating body's velocity; otherwise the same.
	void SetBodyTransform(FPhysBody* Body, const FTransform& Transform);
	FTransform GetBodyTransform(const FPhysBody* Body) const;
	void SetCollisionEnabled(FPhysBody* Body, ECollisionEnabled Enabled);
	void SetObjectType(FPhysBody* Body, ECollisionChannel ObjectType);
	void SetResponses(FPhysBody* Body, const FCollisionResponseContainer& Responses);
	void SetSimulatePhysics(FPhysBody* Body, bool bSimulate);
	bool IsSimulatingPhysics(const FPhysBody* Body) const;
	float GetMass(const FPhysBody* Body) const;
	/// cm/s.
	FVector GetLinearVelocity(const FPhysBody* Body) const;
	void SetLinearVelocity(FPhysBody* Body, const FVector& Velocity);
	/// Velocity of the body's material at a world point, cm/s (linear plus angular × lever).
	FVector GetLinearVelocityAtPoint(const FPhysBody* Body, const FVector& Point) const;
	/// An impulse (kg·cm/s) at a world point; wakes the body. Nothing for a body that does not simulate.
	void AddImpulseAtLocation(FPhysBody* Body, const FVector& Impulse, const FVector& Location);

	/// Advances the simulating bodies by DeltaSeconds under Gravity (cm/s²).
	void Step(float DeltaSeconds, const FVector& Gravity);
	/// Calls Visit(UserData, NewTransform) for each simulating body that moved in the last step.
	template <typename Fn>
	void ForEachMovedBody(Fn&& Visit) const;

	/// All hits along Start→End on Channel: the touching hits (ordered by Time) in front of the first
	/// blocking hit, then that blocking hit. Returns true when there is a blocking hit.
	bool RaycastMulti(const FVector& Start, const FVector& End, ECollisionChannel Channel, const FCollisionQueryParams& Params,
		const FCollisionResponseParams& ResponseParams, std::vector<FPhysRaycastHit>& OutHits) const;
	/// The first blocking hit along Start→End on Channel.
	bool RaycastSingle(const FVector& Start, const FVector& End, ECollisionChannel Channel, const FCollisionQueryParams& Params,
		const FCollisionResponseParams& ResponseParams, FPhysRaycastHit& OutHit) const;
	/// The first hit against one body alone, whatever its channels and responses.
	bool RaycastBody(const FPhysBody* Body, const FVector& Start, const FVector& End, const FCollisionQueryParams& Params,
		FPhysRaycastHit& OutHit) const;

	int32 NumBodies() const;

	struct FImpl;

private:
	friend class FBulletReferenceWorld;
	void VisitMovedBodies(void (*Visit)(void* Context, void* UserData, const FTransform& Transform), void* Context) const;
	std::unique_ptr<FImpl> Impl;
};

template <typename Fn>
void FPhysScene::ForEachMovedBody(Fn&& Visit) const
{
	VisitMovedBodies(
		[](void* Context, void* UserData, const FTransform& Transform) { (*static_cast<Fn*>(Context))(UserData, Transform); }, &Visit);
}
