/*
 * Keeps the scene's bodies in step with three structures: a query tree and a static tree in
 * centimetres, and a Bullet dynamics world in metres. BuildBody turns a description into query
 * shapes and a rigid body, and ReleaseBody undoes that, so setters that change scale or simulation
 * release first and build again. Simulating bodies stay in the dynamics world, while static ones
 * wait in the static tree until a simulating body comes near. Step brings in those statics, runs
 * the substeps, then copies the results back into Desc.Transform and lists the bodies that moved.
 */
#include "PhysSceneImpl.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace PhysUnits;

namespace
{
/// Longest simulation substep, seconds. Fixed-size substeps keep a body's fall the same whatever the
/// frame rate, up to the last substep of a frame.
constexpr float MaxSubstepSeconds = 1.f / 120.f;
/// A frame longer than this many substeps is split into this many longer ones instead.
constexpr int32 MaxSubsteps = 16;
/// Bullet's default collision margin (4 cm) is larger than many of our shapes.
constexpr float MaxBoxMargin = 0.04f;
/// Metres beyond a simulating body's reach in one frame within which static bodies join the world.
constexpr float StaticReachSlack = 0.1f;
/// Steps a static body stays in the dynamics world after the last simulating body left its
/// neighbourhood; keeps bodies that hover at the edge from adding and removing it every frame.
constexpr uint32 StaticResidentSteps = 30;

FVector Abs(const FVector& V) { return {std::fabs(V.X), std::fabs(V.Y), std::fabs(V.Z)}; }

const UPhysicalMaterial& MaterialOf(const FPhysBody& Body)
{
	return Body.Desc.PhysMaterial ? *Body.Desc.PhysMaterial : *GetDefault<UPhysicalMaterial>();
}

/// The mesh's Bullet tree, built once per mesh and shared. Null for a mesh without triangles or with
/// indices outside its vertices.
std::shared_ptr<FPhysMeshData> AcquireMesh(FPhysScene::FImpl& Impl, const std::shared_ptr<const FTriMesh>& Mesh)
{
	if (!Mesh)
	{
		return nullptr;
	}
	// The cache holds weak pointers keyed by the mesh's address, so it keeps no mesh alive. An
	// entry whose users are gone fails to lock, and the data is then built again and overwrites it
	// below.
	const auto Found = Impl.MeshCache.find(Mesh.get());
	if (Found != Impl.MeshCache.end())
	{
		if (std::shared_ptr<FPhysMeshData> Shared = Found->second.lock())
		{
			return Shared;
		}
	}
	const size_t NumVertices = Mesh->Vertices.size();
	// At least one index, each below NumVertices, also means there is at least one vertex, which
	// the uses of Vertices[0] below depend on.
	const bool bValid = !Mesh->Indices.empty() && Mesh->Indices.size() % 3 == 0
		&& std::all_of(Mesh->Indices.begin(), Mesh->Indices.end(), [NumVertices](uint32 Index) { return Index < NumVertices; });
	if (!ensure(bValid))
	{
		return nullptr;
	}
	auto Data = std::make_shared<FPhysMeshData>();
	Data->Mesh = Mesh;
	// Bullet reads the arrays in place; FVector is three packed floats and the indices are 32 bits.
	Data->Arrays = std::make_unique<btTriangleIndexVertexArray>(int(Mesh->Indices.size() / 3),
		reinterpret_cast<int*>(const_cast<uint32*>(Mesh->Indices.data())), int(3 * sizeof(uint32)), int(NumVertices),
		const_cast<btScalar*>(&Mesh->Vertices[0].X), int(sizeof(FVector)));
	// The two flags ask for quantized bounds in the tree and for the tree to be built right away.
	Data->Shape = std::make_unique<btBvhTriangleMeshShape>(Data->Arrays.get(), true, true);
	Data->LocalMin = Data->LocalMax = Mesh->Vertices[0];
	for (const FVector& V : Mesh->Vertices)
	{
		Data->LocalMin = {std::min(Data->LocalMin.X, V.X), std::min(Data->LocalMin.Y, V.Y), std::min(Data->LocalMin.Z, V.Z)};
		Data->LocalMax = {std::max(Data->LocalMax.X, V.X), std::max(Data->LocalMax.Y, V.Y), std::max(Data->LocalMax.Z, V.Z)};
	}
	Impl.MeshCache[Mesh.get()] = Data;
	return Data;
}

FPhysShapeInstance MakeShapeInstance(const FBodyShape& Shape, const FVector& BodyScale)
{
	FPhysShapeInstance Instance;
	Instance.Type = Shape.Type;
	// The centre takes the signed scale, so a mirrored body moves its shapes to the other side.
	// Sizes use the absolute scale below, because a negative extent or radius has no meaning.
	Instance.LocalCenter = Shape.LocalTransform.Translation * BodyScale;
	Instance.LocalRotation = Shape.LocalTransform.Rotation;
	const FVector Scale = Abs(Shape.LocalTransform.Scale3D * BodyScale);
	switch (Shape.Type)
	{
	case FBodyShape::EType::Box:
		Instance.Extent = Abs(Shape.BoxExtent) * Scale;
		break;
	case FBodyShape::EType::Sphere:
		// A sphere cannot stretch, so it follows the smallest scale: radius 10 under a scale of
		// (1, 2, 3) stays 10.
		Instance.Radius = std::fabs(Shape.Radius) * std::min({Scale.X, Scale.Y, Scale.Z});
		break;
	case FBodyShape::EType::Capsule:
		Instance.Radius = std::fabs(Shape.Radius) * std::max(Scale.X, Scale.Y);
		// HalfHeight includes the cap, so the scaled radius comes off it: 50 with radius 20 leaves
		// a half segment of 30. When the height shrinks below the radius the clamp gives 0 and the
		// capsule becomes a sphere.
		Instance.HalfSegment = std::max(0.f, std::fabs(Shape.HalfHeight) * Scale.Z - Instance.Radius);
		break;
	}
	return Instance;
}

std::unique_ptr<btCollisionShape> MakeBulletShape(const FPhysShapeInstance& Shape)
{
	switch (Shape.Type)
	{
	case FBodyShape::EType::Box:
	{
		auto Box = std::make_unique<btBoxShape>(ToBullet(Shape.Extent));
		const float MinExtent = std::min({Shape.Extent.X, Shape.Extent.Y, Shape.Extent.Z}) * MetresPerCm;
		// The margin shrinks with the box so that it stays a small part of it: a smallest half
		// size of 5 cm is 0.05 m and gets a margin of 0.01 m. From 20 cm upwards the cap of 0.04 m
		// applies.
		Box->setMargin(std::min(MaxBoxMargin, 0.2f * MinExtent));
		return Box;
	}
	case FBodyShape::EType::Sphere:
		return std::make_unique<btSphereShape>(Shape.Radius * MetresPerCm);
	case FBodyShape::EType::Capsule:
		return std::make_unique<btCapsuleShapeZ>(Shape.Radius * MetresPerCm, 2.f * Shape.HalfSegment * MetresPerCm);
	}
	return nullptr;
}
}

float FPhysShapeInstance::Volume() const
{
	constexpr float Pi = std::numbers::pi_v<float>;
	switch (Type)
	{
	case FBodyShape::EType::Box:
		return 8.f * Extent.X * Extent.Y * Extent.Z;
	case FBodyShape::EType::Sphere:
		return 4.f / 3.f * Pi * Radius * Radius * Radius;
	case FBodyShape::EType::Capsule:
		return Pi * Radius * Radius * (2.f * HalfSegment) + 4.f / 3.f * Pi * Radius * Radius * Radius;
	}
	return 0.f;
}

void FPhysBody::UpdateWorldFrames()
{
	const FTransform& Transform = Desc.Transform;
	for (FPhysShapeInstance& Shape : Shapes)
	{
		// LocalCenter already has the body's scale in it, so only rotation and translation are
		// applied here. Using the full transform would scale the centre twice.
		Shape.Center = Transform.Rotation.RotateVector(Shape.LocalCenter) + Transform.Translation;
		const FQuat Rotation = Transform.Rotation * Shape.LocalRotation;
		Shape.Axes[0] = Rotation.RotateVector(FVector::ForwardVector);
		Shape.Axes[1] = Rotation.RotateVector(FVector::RightVector);
		Shape.Axes[2] = Rotation.RotateVector(FVector::UpVector);
	}
}

void FPhysBody::ComputeBounds(FVector& OutMin, FVector& OutMax) const
{
	// Starts as an inverted box, so the first Grow replaces both corners whatever its values are.
	OutMin = FVector(std::numeric_limits<float>::max());
	OutMax = FVector(-std::numeric_limits<float>::max());
	const auto Grow = [&OutMin, &OutMax](const FVector& Center, const FVector& Half)
	{
		OutMin = {std::min(OutMin.X, Center.X - Half.X), std::min(OutMin.Y, Center.Y - Half.Y), std::min(OutMin.Z, Center.Z - Half.Z)};
		OutMax = {std::max(OutMax.X, Center.X + Half.X), std::max(OutMax.Y, Center.Y + Half.Y), std::max(OutMax.Z, Center.Z + Half.Z)};
	};
	for (const FPhysShapeInstance& Shape : Shapes)
	{
		switch (Shape.Type)
		{
		case FBodyShape::EType::Box:
			// The half size of a turned box along a world axis is the sum of its extents weighted
			// by the absolute axis components. Extents of 10 by 10 turned 45° about Z reach 7.07 +
			// 7.07 = 14.14 along X.
			Grow(Shape.Center, Abs(Shape.Axes[0]) * Shape.Extent.X + Abs(Shape.Axes[1]) * Shape.Extent.Y + Abs(Shape.Axes[2]) * Shape.Extent.Z);
			break;
		case FBodyShape::EType::Sphere:
			Grow(Shape.Center, FVector(Shape.Radius));
			break;
		case FBodyShape::EType::Capsule:
			Grow(Shape.Center, Abs(Shape.Axes[2]) * Shape.HalfSegment + FVector(Shape.Radius));
			break;
		}
	}
	if (Mesh)
	{
		const FVector Corners[2] = {Mesh->LocalMin, Mesh->LocalMax};
		for (int32 Corner = 0; Corner < 8; ++Corner)
		{
			// Each bit of Corner picks the minimum or maximum for one axis: 5 is binary 101, so
			// maximum X, minimum Y and maximum Z. All eight corners are needed because rotation
			// can make a different one the outermost on each axis.
			const FVector Local(Corners[Corner & 1].X, Corners[(Corner >> 1) & 1].Y, Corners[(Corner >> 2) & 1].Z);
			Grow(Desc.Transform.TransformPosition(Local), FVector::ZeroVector);
		}
	}
	// Still inverted means that there was neither a shape nor a mesh; the bounds then become a
	// point at the body's origin.
	if (OutMin.X > OutMax.X)
	{
		OutMin = OutMax = Desc.Transform.Translation;
	}
	// Padding keeps rays that run along a face from slipping past the bounds through rounding.
	const float Pad = 0.1f + 1e-6f * std::max({std::fabs(OutMin.X), std::fabs(OutMin.Y), std::fabs(OutMin.Z), std::fabs(OutMax.X),
		std::fabs(OutMax.Y), std::fabs(OutMax.Z)});
	// The padding grows with distance from the origin because float spacing does: 0.1 cm near it,
	// about 0.2 cm at 100000 cm.
	OutMin -= FVector(Pad);
	OutMax += FVector(Pad);
}

btTransform FPhysBody::GetBodyFrame() const
{
	return btTransform(ToBullet(Desc.Transform.Rotation), ToBullet(Desc.Transform.Translation));
}

bool FPhysContactFilter::needBroadphaseCollision(btBroadphaseProxy* Proxy0, btBroadphaseProxy* Proxy1) const
{
	// Installing a filter callback replaces Bullet's own group and mask test, so that test is
	// repeated here before the bodies' settings are looked at.
	if ((Proxy0->m_collisionFilterGroup & Proxy1->m_collisionFilterMask) == 0
		|| (Proxy1->m_collisionFilterGroup & Proxy0->m_collisionFilterMask) == 0)
	{
		return false;
	}
	const auto* A = static_cast<const FPhysBody*>(static_cast<btCollisionObject*>(Proxy0->m_clientObject)->getUserPointer());
	const auto* B = static_cast<const FPhysBody*>(static_cast<btCollisionObject*>(Proxy1->m_clientObject)->getUserPointer());
	if (!A || !B)
	{
		return true;
	}
	// Both bodies must have physics collision and both must block the other's object type; one
	// side that does not block is enough to refuse the pair. The answer is taken when a pair is
	// made, which is why the setters below take a body out of the world and add it again.
	return A->IsPhysicsEnabled() && B->IsPhysicsEnabled() && A->Desc.Responses.GetResponse(B->Desc.ObjectType) == ECR_Block
		&& B->Desc.Responses.GetResponse(A->Desc.ObjectType) == ECR_Block;
}

namespace
{
/// Puts Body's bounds into Tree under Leaf when bBelongs, updating a leaf it has; takes it out otherwise.
void SyncTreeLeaf(btDbvt& Tree, btDbvtNode*& Leaf, FPhysBody& Body, bool bBelongs)
{
	if (!bBelongs)
	{
		if (Leaf)
		{
			Tree.remove(Leaf);
			Leaf = nullptr;
		}
		return;
	}
	FVector Min, Max;
	Body.ComputeBounds(Min, Max);
	btDbvtVolume Volume = btDbvtVolume::FromMM(btVector3(Min.X, Min.Y, Min.Z), btVector3(Max.X, Max.Y, Max.Z));
	if (Leaf)
	{
		Tree.update(Leaf, Volume);
	}
	else
	{
		Leaf = Tree.insert(Volume, &Body);
		// One small rebalancing pass per insertion spreads the cost of keeping the tree in shape,
		// instead of rebuilding it at once.
		Tree.optimizeIncremental(1);
	}
}
}

void FPhysScene::FImpl::SyncQueryTree(FPhysBody& Body)
{
	SyncTreeLeaf(QueryTree, Body.QueryLeaf, Body, Body.IsQueryEnabled());
}

void FPhysScene::FImpl::SyncStaticTree(FPhysBody& Body)
{
	// Only bodies that can be hit by simulation but do not simulate belong here. For a simulating
	// body this removes a leaf if there is one and otherwise does nothing, so callers need not
	// check first.
	SyncTreeLeaf(StaticTree, Body.StaticLeaf, Body, !Body.Desc.bSimulatePhysics && Body.IsPhysicsEnabled() && Body.RigidBody);
}

void FPhysScene::FImpl::AddToDynamicsWorld(FPhysBody& Body)
{
	// A body that is already in the world, or already waiting in the static tree, is left alone,
	// so a repeated call does not add it twice.
	if (!Body.RigidBody || Body.bInDynamicsWorld || Body.StaticLeaf)
	{
		return;
	}
	if (!Body.Desc.bSimulatePhysics)
	{
		// Joins the world when a simulating body comes near.
		SyncStaticTree(Body);
		return;
	}
	World->addRigidBody(Body.RigidBody.get());
	Body.bInDynamicsWorld = true;
	// SimIndex must match the slot in SimBodies; removal relies on it to find the body without a
	// search.
	Body.SimIndex = int32(SimBodies.size());
	SimBodies.push_back(&Body);
}

void FPhysScene::FImpl::RemoveFromDynamicsWorld(FPhysBody& Body)
{
	if (Body.StaticLeaf)
	{
		StaticTree.remove(Body.StaticLeaf);
		Body.StaticLeaf = nullptr;
	}
	if (!Body.bInDynamicsWorld)
	{
		return;
	}
	World->removeRigidBody(Body.RigidBody.get());
	Body.bInDynamicsWorld = false;
	if (Body.SimIndex >= 0)
	{
		// The last body fills the gap and learns its new slot: removing A from [A, B, C] leaves
		// [C, B] with C at 0. If Body is itself the last, these lines write it onto itself, so
		// SimIndex may be set to -1 only afterwards.
		SimBodies[Body.SimIndex] = SimBodies.back();
		SimBodies[Body.SimIndex]->SimIndex = Body.SimIndex;
		SimBodies.pop_back();
		Body.SimIndex = -1;
	}
	else
	{
		// In the world but without a SimIndex, the body is a static one that UpdateResidentStatics
		// brought in. It has no stored slot, so it has to be searched for.
		ResidentStatics.erase(std::remove(ResidentStatics.begin(), ResidentStatics.end(), &Body), ResidentStatics.end());
	}
	// VisitMovedBodies follows these pointers later, so a body about to be destroyed must not stay
	// in the list.
	MovedBodies.erase(std::remove(MovedBodies.begin(), MovedBodies.end(), &Body), MovedBodies.end());
}

void FPhysScene::FImpl::UpdateResidentStatics(float DeltaSeconds)
{
	++StepCount;
	for (const FPhysBody* Simulating : SimBodies)
	{
		const btRigidBody& Rigid = *Simulating->RigidBody;
		btVector3 Min, Max;
		// The reach is linear speed plus angular speed times half the diagonal of the bounds,
		// times the frame's length, plus the slack. At 10 m/s without spin and a frame of 1/60 s
		// that is 0.167 + 0.1 = 0.267 m on each side.
		Rigid.getAabb(Min, Max);
		// Whatever the body can reach in this frame, turning included, and some slack.
		const btScalar Reach = (Rigid.getLinearVelocity().length() + Rigid.getAngularVelocity().length() * (Max - Min).length() * 0.5f)
				* DeltaSeconds
			+ StaticReachSlack;
		const btVector3 ReachVector(Reach, Reach, Reach);
		// Rigid body bounds are in metres but the static tree stores centimetres, so the volume is
		// converted before the two are compared.
		const btDbvtVolume Volume = btDbvtVolume::FromMM((Min - ReachVector) * CmPerMetre, (Max + ReachVector) * CmPerMetre);
		if (!StaticTree.m_root)
		{
			break;
		}
		StaticStack.clear();
		StaticStack.push_back(StaticTree.m_root);
		while (!StaticStack.empty())
		{
			const btDbvtNode* Node = StaticStack.back();
			StaticStack.pop_back();
			if (!Intersect(Node->volume, Volume))
			{
				continue;
			}
			if (Node->isinternal())
			{
				StaticStack.push_back(Node->childs[0]);
				StaticStack.push_back(Node->childs[1]);
				continue;
			}
			FPhysBody& Static = *static_cast<FPhysBody*>(Node->data);
			// The stamp is renewed even when the body is already in the world, since that is what
			// keeps it there. Several simulating bodies may reach the same static body, but the
			// flag below lets it be added only once.
			Static.LastNeededStep = StepCount;
			if (!Static.bInDynamicsWorld)
			{
				World->addRigidBody(Static.RigidBody.get());
				Static.bInDynamicsWorld = true;
				ResidentStatics.push_back(&Static);
			}
		}
	}
	for (size_t Index = 0; Index < ResidentStatics.size();)
	{
		FPhysBody& Static = *ResidentStatics[Index];
		// With 30 resident steps, a body last needed at step 100 stays through step 130 and leaves
		// at 131. The unsigned difference also stays right when StepCount wraps around.
		if (StepCount - Static.LastNeededStep <= StaticResidentSteps)
		{
			++Index;
			continue;
		}
		World->removeRigidBody(Static.RigidBody.get());
		Static.bInDynamicsWorld = false;
		// Index does not advance here, because the entry moved in from the end has yet to be
		// examined. The body keeps its leaf in the static tree, so it can be found again later.
		ResidentStatics[Index] = ResidentStatics.back();
		ResidentStatics.pop_back();
	}
}

// Fills in what is derived from Body.Desc: query shapes first, then mass, Bullet shapes and rigid
// body. A body that was built before must go through ReleaseBody first, since the old rigid body
// still points at the shapes cleared here and the world at the rigid body.
void FPhysScene::FImpl::BuildBody(FPhysBody& Body)
{
	const FVector& BodyScale = Body.Desc.Transform.Scale3D;
	Body.Shapes.clear();
	for (const FBodyShape& Shape : Body.Desc.SimpleShapes)
	{
		Body.Shapes.push_back(MakeShapeInstance(Shape, BodyScale));
	}
	Body.Mesh = AcquireMesh(*this, Body.Desc.ComplexMesh);
	// An odd number of negative axes mirrors the mesh: (-1, 1, 1) flips the winding, while (-1,
	// -1, 1) is only a half turn and does not.
	Body.bMeshMirrored = BodyScale.X * BodyScale.Y * BodyScale.Z < 0.f;
	Body.UpdateWorldFrames();
	SyncQueryTree(Body);

	// Simulation shape, in metres, relative to the centre of mass.
	const UPhysicalMaterial& Material = MaterialOf(Body);
	Body.Density = Material.Density;
	Body.PhysShapes.clear();
	Body.Principal.setIdentity();
	std::vector<float> Volumes;
	std::vector<btTransform> ChildFrames;
	for (const FPhysShapeInstance& Shape : Body.Shapes)
	{
		// PhysShapes, Volumes and ChildFrames grow together; the mass and compound code below uses
		// one index for all three.
		Body.PhysShapes.push_back(MakeBulletShape(Shape));
		Volumes.push_back(Shape.Volume());
		ChildFrames.emplace_back(ToBullet(Shape.LocalRotation), ToBullet(Shape.LocalCenter));
	}
	btCollisionShape* RootShape = nullptr;
	// The mesh stands in for simulation only when there are no simple shapes; otherwise it serves
	// as query geometry alone.
	if (Body.Shapes.empty() && Body.Mesh)
	{
		const FVector Half = Abs((Body.Mesh->LocalMax - Body.Mesh->LocalMin) * BodyScale) * 0.5f;
		if (Body.Desc.bSimulatePhysics)
		{
			// Bullet does not collide moving triangle meshes well; a simulating mesh body falls as its bounds.
			FPhysShapeInstance Bounds;
			Bounds.Extent = Half;
			Body.PhysShapes.push_back(MakeBulletShape(Bounds));
			Volumes.push_back(Bounds.Volume());
			ChildFrames.emplace_back(btQuaternion::getIdentity(), ToBullet((Body.Mesh->LocalMax + Body.Mesh->LocalMin) * 0.5f * BodyScale));
		}
		else
		{
			Body.PhysShapes.push_back(std::make_unique<btScaledBvhTriangleMeshShape>(Body.Mesh->Shape.get(), ToBullet(BodyScale)));
			// The volume of the bounds stands in for that of the mesh, whose triangles need not
			// enclose anything.
			Volumes.push_back(8.f * Half.X * Half.Y * Half.Z);
			ChildFrames.push_back(btTransform::getIdentity());
		}
	}
	float TotalVolume = 0.f;
	for (float Volume : Volumes)
	{
		TotalVolume += Volume;
	}
	// cm³ times g/cm³ gives grams, hence the division by 1000. A box with half sizes of 50 cm has
	// 1000000 cm³ and weighs 1000 kg at density 1.
	Body.Mass = Body.Desc.MassInKgOverride > 0.f ? Body.Desc.MassInKgOverride : TotalVolume * Body.Density / 1000.f;
	// Bullet takes a mass of zero to mean a static body, so a simulating body without volume gets
	// 1 kg instead of hanging in place.
	if (Body.Desc.bSimulatePhysics && !ensure(Body.Mass > 0.f))
	{
		Body.Mass = 1.f;
	}

	Body.LocalInertia.setZero();
	if (Body.PhysShapes.empty())
	{
		// A body without shapes still exists for the API; it neither collides nor gets hit.
		Body.PhysShapes.push_back(std::make_unique<btEmptyShape>());
		RootShape = Body.PhysShapes.back().get();
	}
	else if (Body.PhysShapes.size() == 1 && ChildFrames[0] == btTransform::getIdentity())
	{
		// A single centred, unrotated shape needs no compound. Its centre of mass is the body's
		// origin, so Principal stays the identity.
		RootShape = Body.PhysShapes[0].get();
		if (Body.Mass > 0.f)
		{
			RootShape->calculateLocalInertia(Body.Mass, Body.LocalInertia);
		}
	}
	else
	{
		auto Compound = std::make_unique<btCompoundShape>(false, int(Body.PhysShapes.size()));
		for (size_t Index = 0; Index < Body.PhysShapes.size(); ++Index)
		{
			Compound->addChildShape(ChildFrames[Index], Body.PhysShapes[Index].get());
		}
		if (Body.Mass > 0.f)
		{
			// The rigid body's frame must be the centre of mass on the principal axes; the children move
			// the other way.
			std::vector<btScalar> Masses(Volumes.size());
			for (size_t Index = 0; Index < Volumes.size(); ++Index)
			{
				// Mass is shared out by volume: 8 kg over volumes of 1000 and 3000 gives 2 and 6
				// kg. If no shape has volume the shares are equal, which avoids dividing by zero.
				Masses[Index] = TotalVolume > 0.f ? Body.Mass * Volumes[Index] / TotalVolume : Body.Mass / float(Volumes.size());
			}
			Compound->calculatePrincipalAxisTransform(Masses.data(), Body.Principal, Body.LocalInertia);
			const btTransform InversePrincipal = Body.Principal.inverse();
			for (int32 Index = 0; Index < Compound->getNumChildShapes(); ++Index)
			{
				// Passing false puts off the compound's bounds until the children are all in
				// place; the recalculation after the loop must therefore stay.
				Compound->updateChildTransform(Index, InversePrincipal * ChildFrames[Index], false);
			}
			Compound->recalculateLocalAabb();
		}
		Body.PhysShapes.push_back(std::move(Compound));
		RootShape = Body.PhysShapes.back().get();
	}

	const bool bSimulate = Body.Desc.bSimulatePhysics;
	// Mass 0 makes the rigid body static in Bullet, while Body.Mass keeps the real value for
	// GetMass. There is no motion state, so Step reads the transform from the rigid body directly.
	btRigidBody::btRigidBodyConstructionInfo Info(bSimulate ? Body.Mass : 0.f, nullptr, RootShape,
		bSimulate ? Body.LocalInertia : btVector3(0.f, 0.f, 0.f));
	// Bullet tracks the centre of mass, not the body's origin. Whoever writes the Bullet transform
	// multiplies by Principal as here, and Step multiplies by its inverse to get back.
	Info.m_startWorldTransform = Body.GetBodyFrame() * Body.Principal;
	Info.m_friction = Material.Friction;
	Info.m_restitution = Material.Restitution;
	Body.RigidBody = std::make_unique<btRigidBody>(Info);
	// Must come before the body joins the world, because the contact filter reads this pointer and
	// lets a pair pass on groups and masks alone when it is null.
	Body.RigidBody->setUserPointer(&Body);
	AddToDynamicsWorld(Body);
}

void FPhysScene::FImpl::ReleaseBody(FPhysBody& Body)
{
	// The world and the static tree have to let go of the body before its rigid body and shapes
	// are destroyed below.
	RemoveFromDynamicsWorld(Body);
	if (Body.QueryLeaf)
	{
		QueryTree.remove(Body.QueryLeaf);
		Body.QueryLeaf = nullptr;
	}
	// The rigid body refers to the shapes, and the scaled mesh shape to the shared mesh.
	Body.RigidBody.reset();
	Body.PhysShapes.clear();
	// The key is taken before the reference is dropped. If this was the last user the cache entry
	// has expired and is erased, so the cache does not collect dead entries.
	const FTriMesh* MeshKey = Body.Mesh ? Body.Mesh->Mesh.get() : nullptr;
	Body.Mesh.reset();
	if (MeshKey)
	{
		const auto Found = MeshCache.find(MeshKey);
		if (Found != MeshCache.end() && Found->second.expired())
		{
			MeshCache.erase(Found);
		}
	}
}

FPhysScene::FPhysScene() : Impl(std::make_unique<FImpl>())
{
	Impl->Configuration = std::make_unique<btDefaultCollisionConfiguration>();
	Impl->Dispatcher = std::make_unique<btCollisionDispatcher>(Impl->Configuration.get());
	Impl->Broadphase = std::make_unique<btDbvtBroadphase>();
	Impl->Solver = std::make_unique<btSequentialImpulseConstraintSolver>();
	Impl->World = std::make_unique<btDiscreteDynamicsWorld>(
		Impl->Dispatcher.get(), Impl->Broadphase.get(), Impl->Solver.get(), Impl->Configuration.get());
	// The pair cache and the world keep plain pointers to the filter and the parts made above, so
	// these must live as long as the world does.
	Impl->World->getPairCache()->setOverlapFilterCallback(&Impl->ContactFilter);
	// Static bodies sleep; only bodies that move need their bounds refreshed each step.
	Impl->World->setForceUpdateAllAabbs(false);
	Impl->World->setGravity(Impl->Gravity);
}

FPhysScene::~FPhysScene()
{
	for (const std::unique_ptr<FPhysBody>& Body : Impl->Bodies)
	{
		// Bodies take themselves out of the trees and the world, so this has to run while Impl
		// still holds them.
		Impl->ReleaseBody(*Body);
	}
	Impl->Bodies.clear();
}

FPhysBody* FPhysScene::CreateBody(const FPhysBodyDesc& Desc)
{
	auto Body = std::make_unique<FPhysBody>();
	Body->Desc = Desc;
	Body->Serial = Impl->NextSerial++;
	// The slot the body is about to get: nothing may be added to Bodies between here and the
	// push_back. The list holds pointers, so the returned address stays the same when the list
	// grows.
	Body->SceneIndex = int32(Impl->Bodies.size());
	Impl->BuildBody(*Body);
	Impl->Bodies.push_back(std::move(Body));
	return Impl->Bodies.back().get();
}

void FPhysScene::DestroyBody(FPhysBody* Body)
{
	if (!ensure(Body && Body->SceneIndex >= 0 && Body->SceneIndex < int32(Impl->Bodies.size())
			&& Impl->Bodies[Body->SceneIndex].get() == Body))
	{
		return;
	}
	Impl->ReleaseBody(*Body);
	const int32 Index = Body->SceneIndex;
	// The last body moves into the freed slot and gets its new index; pop_back then destroys Body.
	// When Body is the last one, the swap changes nothing.
	std::swap(Impl->Bodies[Index], Impl->Bodies.back());
	Impl->Bodies[Index]->SceneIndex = Index;
	Impl->Bodies.pop_back();
}

void FPhysScene::SetBodyTransform(FPhysBody* Body, const FTransform& Transform)
{
	check(Body);
	if (Transform.Translation.ContainsNaN() || Transform.Rotation.ContainsNaN() || Transform.Scale3D.ContainsNaN())
	{
		// The body stays where it was: a NaN in Bullet's world spreads to every body it touches.
		UE_LOG(LogPhysics, Warning, "A transform that is not finite was not given to a body");
		return;
	}
	if (Transform.Scale3D != Body->Desc.Transform.Scale3D)
	{
		// Scale is baked into the shapes; rebuild them, keeping the motion.
		const FVector Velocity = GetLinearVelocity(Body);
		// Velocities are read before ReleaseBody, which destroys the rigid body that holds them.
		// Angular velocity is in radians per second and needs no change of units.
		const btVector3 AngularVelocity = Body->RigidBody->getAngularVelocity();
		Impl->ReleaseBody(*Body);
		Body->Desc.Transform = Transform;
		Impl->BuildBody(*Body);
		if (Body->Desc.bSimulatePhysics)
		{
			Body->RigidBody->setLinearVelocity(ToBullet(Velocity));
			Body->RigidBody->setAngularVelocity(AngularVelocity);
		}
		return;
	}
	Body->Desc.Transform = Transform;
	// World frames first: both tree updates compute their bounds from the shapes' world centres
	// and axes.
	Body->UpdateWorldFrames();
	Impl->SyncQueryTree(*Body);
	Impl->SyncStaticTree(*Body);
	const btTransform Frame = Body->GetBodyFrame() * Body->Principal;
	Body->RigidBody->setWorldTransform(Frame);
	Body->RigidBody->setInterpolationWorldTransform(Frame);
	if (Body->bInDynamicsWorld)
	{
		// Steps do not refresh the bounds of inactive bodies, so without this a moved static body
		// would keep colliding at its old place.
		Impl->World->updateSingleAabb(Body->RigidBody.get());
	}
	if (Body->Desc.bSimulatePhysics)
	{
		Body->RigidBody->activate(true);
	}
}

FTransform FPhysScene::GetBodyTransform(const FPhysBody* Body) const
{
	check(Body);
	return Body->Desc.Transform;
}

void FPhysScene::SetCollisionEnabled(FPhysBody* Body, ECollisionEnabled Enabled)
{
	check(Body);
	Body->Desc.CollisionEnabled = Enabled;
	Impl->SyncQueryTree(*Body);
	// Re-adding drops the contact pairs that the old setting allowed.
	Impl->RemoveFromDynamicsWorld(*Body);
	// A simulating body returns to the world even with physics collision off: it keeps falling,
	// and the contact filter turns its pairs down. A static one returns to the static tree only if
	// its new setting includes physics.
	Impl->AddToDynamicsWorld(*Body);
}

void FPhysScene::SetObjectType(FPhysBody* Body, ECollisionChannel ObjectType)
{
	check(Body);
	Body->Desc.ObjectType = ObjectType;
	// A body outside the world has no contact pairs to drop; the filter reads the new type when it
	// joins.
	if (Body->bInDynamicsWorld)
	{
		Impl->RemoveFromDynamicsWorld(*Body);
		Impl->AddToDynamicsWorld(*Body);
	}
}

void FPhysScene::SetResponses(FPhysBody* Body, const FCollisionResponseContainer& Responses)
{
	check(Body);
	Body->Desc.Responses = Responses;
	if (Body->bInDynamicsWorld)
	{
		Impl->RemoveFromDynamicsWorld(*Body);
		Impl->AddToDynamicsWorld(*Body);
	}
}

void FPhysScene::SetSimulatePhysics(FPhysBody* Body, bool bSimulate)
{
	check(Body);
	if (Body->Desc.bSimulatePhysics == bSimulate)
	{
		return;
	}
	// Mass, the shape used for a mesh and the list the body belongs to all depend on this flag, so
	// the body is rebuilt. Its new rigid body starts at rest.
	Impl->ReleaseBody(*Body);
	Body->Desc.bSimulatePhysics = bSimulate;
	Impl->BuildBody(*Body);
}

bool FPhysScene::IsSimulatingPhysics(const FPhysBody* Body) const
{
	check(Body);
	return Body->Desc.bSimulatePhysics;
}

float FPhysScene::GetMass(const FPhysBody* Body) const
{
	check(Body);
	return Body->Mass;
}

FVector FPhysScene::GetLinearVelocity(const FPhysBody* Body) const
{
	check(Body);
	return Body->Desc.bSimulatePhysics ? FromBullet(Body->RigidBody->getLinearVelocity()) : FVector::ZeroVector;
}

void FPhysScene::SetLinearVelocity(FPhysBody* Body, const FVector& Velocity)
{
	check(Body);
	if (Velocity.ContainsNaN())
	{
		// Bullet would carry it into the body's transform and into every body it touches.
		UE_LOG(LogPhysics, Warning, "A velocity that is not finite was not given to a body");
		return;
	}
	if (Body->Desc.bSimulatePhysics)
	{
		Body->RigidBody->setLinearVelocity(ToBullet(Velocity));
		Body->RigidBody->activate(true);
	}
}

FVector FPhysScene::GetLinearVelocityAtPoint(const FPhysBody* Body, const FVector& Point) const
{
	check(Body);
	if (!Body->Desc.bSimulatePhysics)
	{
		return FVector::ZeroVector;
	}
	const btRigidBody& Rigid = *Body->RigidBody;
	const btVector3& Angular = Rigid.getAngularVelocity();
	// rad/s × cm gives cm/s directly.
	const FVector Lever = Point - FromBullet(Rigid.getCenterOfMassPosition());
	// The velocity at a point is that of the centre of mass plus spin × lever: 2 rad/s about Z,
	// 100 cm out along X, adds 200 cm/s along Y.
	return FromBullet(Rigid.getLinearVelocity()) + FVector::CrossProduct(FVector(Angular.x(), Angular.y(), Angular.z()), Lever);
}

void FPhysScene::AddImpulseAtLocation(FPhysBody* Body, const FVector& Impulse, const FVector& Location)
{
	check(Body);
	if (Impulse.ContainsNaN() || Location.ContainsNaN())
	{
		UE_LOG(LogPhysics, Warning, "An impulse that is not finite was not given to a body");
		return;
	}
	if (!Body->Desc.bSimulatePhysics || !Body->bInDynamicsWorld)
	{
		return;
	}
	btRigidBody& Rigid = *Body->RigidBody;
	// Bullet wants the point relative to the centre of mass, which may differ from the body's
	// origin. The scale turns kg·cm/s into kg·m/s.
	Rigid.applyImpulse(ToBullet(Impulse), ToBullet(Location) - Rigid.getCenterOfMassPosition());
	Rigid.activate(true);
}

void FPhysScene::Step(float DeltaSeconds, const FVector& Gravity)
{
	// Cleared before the early return, so a step that does nothing also reports no moved bodies.
	Impl->MovedBodies.clear();
	// Written as a negation so that a NaN frame time is turned away along with zero and negative
	// ones.
	if (Impl->SimBodies.empty() || !(DeltaSeconds > 0.f))
	{
		return;
	}
	const btVector3 BulletGravity = ToBullet(Gravity);
	if (BulletGravity != Impl->Gravity)
	{
		// The world's setter skips sleeping bodies.
		Impl->Gravity = BulletGravity;
		Impl->World->setGravity(BulletGravity);
		for (FPhysBody* Body : Impl->SimBodies)
		{
			Body->RigidBody->setGravity(BulletGravity);
		}
	}
	// Runs once with the whole frame's length, because no static body is brought in between the
	// substeps.
	Impl->UpdateResidentStatics(DeltaSeconds);
	// A frame of 0.02 s needs 2.4 substeps, so it takes 3 of 6.67 ms. A frame of 0.5 s would need
	// 60 and takes 16 of 31.25 ms.
	const int32 NumSubsteps = std::clamp(int32(std::ceil(DeltaSeconds / MaxSubstepSeconds)), 1, MaxSubsteps);
	const float Substep = DeltaSeconds / float(NumSubsteps);
	for (int32 Index = 0; Index < NumSubsteps; ++Index)
	{
		// No maximum substep count: Bullet takes exactly one step of the given length, without its own
		// accumulator and interpolation.
		Impl->World->stepSimulation(Substep, 0, Substep);
	}
	for (FPhysBody* Body : Impl->SimBodies)
	{
		btRigidBody& Rigid = *Body->RigidBody;
		// Looked at whether or not the body is active: Bullet takes a body whose bounds overflow out
		// of the simulation, leaving its state as it was.
		const btTransform Frame = Rigid.getWorldTransform() * Body->Principal.inverse();
		const FVector Location = FromBullet(Frame.getOrigin());
		const FQuat Rotation = FromBullet(Frame.getRotation());
		if (Location.ContainsNaN() || Rotation.ContainsNaN() || FromBullet(Rigid.getLinearVelocity()).ContainsNaN()
			|| FromBullet(Rigid.getAngularVelocity()).ContainsNaN())
		{
			// A NaN or an infinity (from an impulse or velocity that was one, or a solver that blew
			// up) never reaches the body's owner, and would spread to every body it touches: the body
			// goes back to where it last was, at rest.
			if (!Body->bReportedNonFinite)
			{
				UE_LOG(LogPhysics, Warning, "A simulating body's state became non-finite at ({}, {}, {}) cm; it is put back at rest",
					Body->Desc.Transform.Translation.X, Body->Desc.Transform.Translation.Y, Body->Desc.Transform.Translation.Z);
				Body->bReportedNonFinite = true;
			}
			// Desc.Transform still holds the last finite frame, because a non-finite result never
			// gets as far as the assignment below.
			const btTransform LastFrame = Body->GetBodyFrame() * Body->Principal;
			Rigid.setWorldTransform(LastFrame);
			Rigid.setInterpolationWorldTransform(LastFrame);
			Rigid.setLinearVelocity(btVector3(0.f, 0.f, 0.f));
			Rigid.setAngularVelocity(btVector3(0.f, 0.f, 0.f));
			Rigid.setInterpolationLinearVelocity(btVector3(0.f, 0.f, 0.f));
			Rigid.setInterpolationAngularVelocity(btVector3(0.f, 0.f, 0.f));
			Rigid.clearForces();
			// Bullet disables a body whose bounds overflow, and activate() alone does not lift
			// that state. It is forced first; activate() then restarts the sleep timer.
			Rigid.forceActivationState(ACTIVE_TAG);
			Rigid.activate(true);
			if (Body->bInDynamicsWorld)
			{
				Impl->World->updateSingleAabb(&Rigid);
			}
			continue;
		}
		// Sleeping bodies have not moved, so their frames and tree leaves are still right.
		if (!Rigid.isActive())
		{
			continue;
		}
		FTransform& Transform = Body->Desc.Transform;
		// An exact comparison: an awake body that stayed precisely in place causes no tree update
		// and is not reported as moved.
		if (Location == Transform.Translation && Rotation == Transform.Rotation)
		{
			continue;
		}
		Transform.Translation = Location;
		Transform.Rotation = Rotation;
		Body->UpdateWorldFrames();
		Impl->SyncQueryTree(*Body);
		Impl->MovedBodies.push_back(Body);
	}
}

void FPhysScene::VisitMovedBodies(void (*Visit)(void* Context, void* UserData, const FTransform& Transform), void* Context) const
{
	// Visit must not destroy or re-add a body: RemoveFromDynamicsWorld erases from this same list
	// while it is being walked.
	for (const FPhysBody* Body : Impl->MovedBodies)
	{
		Visit(Context, Body->Desc.UserData, Body->Desc.Transform);
	}
}

int32 FPhysScene::NumBodies() const
{
	return int32(Impl->Bodies.size());
}
