#pragma once

#include "PhysBody.h"

#include <unordered_map>

/// Decides which pairs of bodies collide in simulation: both take part in physics and each blocks
/// the other's object type.
struct FPhysContactFilter : public btOverlapFilterCallback
{
	bool needBroadphaseCollision(btBroadphaseProxy* Proxy0, btBroadphaseProxy* Proxy1) const override;
};

/// A hit of one body before it becomes an FPhysRaycastHit.
struct FPhysBodyHit
{
	float Time = 0.f;
	FVector Location;
	FVector Normal;
	int32 FaceIndex = -1;
	bool bStartPenetrating = false;
};

/// A segment prepared for the narrow phase: Start + Delta × t for t in [0, 1].
struct FPhysRay
{
	FVector Start;
	FVector End;
	FVector Delta;
	FVector Dir;        ///< Unit direction; zero for a segment of no length.
	float Length = 0.f; ///< cm.
	FVector InvDelta;   ///< 1 / Delta per axis (infinite on axes the segment does not move along).

	FPhysRay(const FVector& InStart, const FVector& InEnd);
};

struct FPhysScene::FImpl
{
	std::unique_ptr<btDefaultCollisionConfiguration> Configuration;
	std::unique_ptr<btCollisionDispatcher> Dispatcher;
	std::unique_ptr<btDbvtBroadphase> Broadphase;
	std::unique_ptr<btSequentialImpulseConstraintSolver> Solver;
	std::unique_ptr<btDiscreteDynamicsWorld> World;
	FPhysContactFilter ContactFilter;

	/// Bounds of the bodies that queries see, in cm. Separate from the dynamics world's broad phase,
	/// which works in metres and also holds bodies that queries do not see.
	btDbvt QueryTree;

	/// Bounds of the static bodies with physics collision, in cm. A static body joins the dynamics
	/// world only while a simulating body is near it: Bullet walks every object of its world on
	/// every substep, and a map's thousands of static boxes would cost that time for nothing.
	btDbvt StaticTree;
	std::vector<FPhysBody*> ResidentStatics; ///< Static bodies currently in the dynamics world.
	uint32 StepCount = 0;
	std::vector<const btDbvtNode*> StaticStack;

	std::vector<std::unique_ptr<FPhysBody>> Bodies;
	std::vector<FPhysBody*> SimBodies;   ///< Bodies that simulate; the only ones a step touches.
	std::vector<FPhysBody*> MovedBodies; ///< Simulating bodies that moved in the last step.
	std::unordered_map<const FTriMesh*, std::weak_ptr<FPhysMeshData>> MeshCache;
	uint32 NextSerial = 0;
	btVector3 Gravity{0.f, 0.f, 0.f}; ///< Last gravity applied, m/s².

	// Scratch of the queries, kept so that a trace allocates nothing once warmed up.
	struct FStackEntry
	{
		const btDbvtNode* Node;
		float EnterTime;
	};
	std::vector<FStackEntry> QueryStack;

	/// Calls Visit(Body, MaxTime) for every body whose bounds the segment crosses before MaxTime;
	/// Visit may lower MaxTime, which prunes the rest of the walk.
	template <typename Fn>
	void WalkQueryTree(const FPhysRay& Ray, float& MaxTime, Fn&& Visit);

	/// The first hit of the segment on one body before MaxTime.
	bool TraceBody(const FPhysBody& Body, const FPhysRay& Ray, bool bTraceComplex, float MaxTime, FPhysBodyHit& OutHit) const;

	/// Shared body of the world traces: touches go to OutTouches when given (ordered, none behind
	/// the block), the nearest block to OutBlock. True when there is a block.
	bool TraceWorld(const FPhysRay& Ray, ECollisionChannel Channel, const FCollisionQueryParams& Params,
		const FCollisionResponseParams& ResponseParams, bool bWantTouches, std::vector<FPhysRaycastHit>* OutTouches,
		FPhysRaycastHit& OutBlock);

	void AddToDynamicsWorld(FPhysBody& Body);
	void RemoveFromDynamicsWorld(FPhysBody& Body);
	void SyncQueryTree(FPhysBody& Body);
	void SyncStaticTree(FPhysBody& Body);
	/// Brings the static bodies near each simulating body into the dynamics world and sends those
	/// that no simulating body has come near for a while out of it.
	void UpdateResidentStatics(float DeltaSeconds);
	void BuildBody(FPhysBody& Body);
	void ReleaseBody(FPhysBody& Body);
};
