#pragma once

// Bullet before the engine headers: CoreTypes.h defines a check macro that would rewrite Bullet's
// declarations.
#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletDynamicsCommon.h>

#include "PhysScene.h"

#include <memory>
#include <vector>

namespace PhysUnits
{
/// Bullet simulates in metres: centimetre-sized numbers make its tolerances (margins, sleeping
/// thresholds, contact slop) a hundred times too small.
static constexpr float MetresPerCm = 0.01f;
static constexpr float CmPerMetre = 100.f;

inline btVector3 ToBullet(const FVector& Cm) { return btVector3(Cm.X * MetresPerCm, Cm.Y * MetresPerCm, Cm.Z * MetresPerCm); }
inline FVector FromBullet(const btVector3& Metres)
{
	return {float(Metres.x()) * CmPerMetre, float(Metres.y()) * CmPerMetre, float(Metres.z()) * CmPerMetre};
}
inline btQuaternion ToBullet(const FQuat& Q) { return btQuaternion(Q.X, Q.Y, Q.Z, Q.W); }
inline FQuat FromBullet(const btQuaternion& Q) { return FQuat(float(Q.x()), float(Q.y()), float(Q.z()), float(Q.w())); }
}

/// One simple shape of a body with the body's scale applied, and its frame in the world.
struct FPhysShapeInstance
{
	FBodyShape::EType Type = FBodyShape::EType::Box;
	FVector LocalCenter;     ///< Centre in the body's unscaled frame, scale applied, cm.
	FQuat LocalRotation;     ///< Relative to the body.
	FVector Extent;          ///< Half size along the shape's axes, cm (boxes).
	float Radius = 0.f;      ///< cm (spheres and capsules).
	float HalfSegment = 0.f; ///< Half the length of a capsule's core segment along its Z axis, cm.
	FVector Center;          ///< World centre, cm; refreshed whenever the body moves.
	FVector Axes[3];         ///< World directions of the shape's local X, Y and Z; unit length.

	/// cm³.
	float Volume() const;
};

/// Bullet's bounding volume tree over the triangles of one mesh, shared by every body that uses it.
struct FPhysMeshData
{
	std::shared_ptr<const FTriMesh> Mesh; ///< Keeps the vertex and index arrays alive; Bullet points into them.
	std::unique_ptr<btTriangleIndexVertexArray> Arrays;
	std::unique_ptr<btBvhTriangleMeshShape> Shape; ///< In the mesh's own centimetres.
	FVector LocalMin;                              ///< Bounds of the vertices, cm.
	FVector LocalMax;
};

/// A body of the scene: its description, its query shapes and its Bullet rigid body.
class FPhysBody
{
public:
	FPhysBodyDesc Desc;                        ///< As created; Transform, CollisionEnabled, ObjectType and Responses follow the setters.
	uint32 Serial = 0;                         ///< Creation order; breaks ties between hits at equal times.
	int32 SceneIndex = -1;                     ///< Slot in the scene's body list.
	int32 SimIndex = -1;                       ///< Slot in the scene's simulating list, -1 when not simulating.
	std::vector<FPhysShapeInstance> Shapes;    ///< Simple shapes, scale applied.
	std::shared_ptr<FPhysMeshData> Mesh;       ///< Complex collision; null without a (valid) mesh.
	bool bMeshMirrored = false;                ///< The body's scale flips the mesh's winding.
	float Mass = 0.f;                          ///< kg, also while not simulating.
	float Density = 1.f;                       ///< g/cm³, of the body's material or the default material.
	btDbvtNode* QueryLeaf = nullptr;           ///< Leaf in the query tree; null while queries do not see the body.
	std::vector<std::unique_ptr<btCollisionShape>> PhysShapes; ///< Owned Bullet shapes, children first; the last is the body's shape.
	btTransform Principal = btTransform::getIdentity(); ///< Centre-of-mass frame in the body's frame, metres.
	btVector3 LocalInertia{0.f, 0.f, 0.f};    ///< kg·m², about the principal axes.
	std::unique_ptr<btRigidBody> RigidBody;    ///< Null when the body takes no part in simulation.
	bool bInDynamicsWorld = false;
	btDbvtNode* StaticLeaf = nullptr;          ///< Leaf in the static tree; set for a non-simulating body with physics collision.
	uint32 LastNeededStep = 0;                 ///< Last step in which a simulating body came near this static body.
	bool bReportedNonFinite = false;           ///< The body's state has gone non-finite once and was logged.

	bool IsQueryEnabled() const
	{
		return Desc.CollisionEnabled == ECollisionEnabled::QueryOnly || Desc.CollisionEnabled == ECollisionEnabled::QueryAndPhysics;
	}
	bool IsPhysicsEnabled() const
	{
		return Desc.CollisionEnabled == ECollisionEnabled::PhysicsOnly || Desc.CollisionEnabled == ECollisionEnabled::QueryAndPhysics;
	}
	/// Refreshes the shapes' world frames from Desc.Transform.
	void UpdateWorldFrames();
	/// World bounds of the query shapes, cm, slightly enlarged.
	void ComputeBounds(FVector& OutMin, FVector& OutMax) const;
	/// The Bullet frame of the body's origin, metres.
	btTransform GetBodyFrame() const;
};
