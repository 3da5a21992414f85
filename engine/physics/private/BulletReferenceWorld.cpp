/*
 * Builds a plain Bullet collision world from a scene's query-enabled bodies, so ray hits can be
 * counted there independently. The constructor makes one collision object per simple shape, placed
 * by the shape's world centre and rotation; a body that has only a mesh adds none. The world is a
 * snapshot: later changes to the scene do not reach it.
 */
#include "PhysSceneImpl.h"

#include "BulletReferenceWorld.h"

struct FBulletReferenceWorld::FImpl
{
	btDefaultCollisionConfiguration Configuration;
	btCollisionDispatcher Dispatcher{&Configuration};
	btDbvtBroadphase Broadphase;
	btCollisionWorld World{&Dispatcher, &Broadphase, &Configuration};
	std::vector<std::unique_ptr<btCollisionShape>> Shapes;
	// Declared after World and so destroyed before it, which is why the destructor first takes the
	// objects out: World holds only raw pointers to them.
	std::vector<std::unique_ptr<btCollisionObject>> Objects;
};

namespace
{
btVector3 ToCm(const FVector& V)
{
	return btVector3(V.X, V.Y, V.Z);
}
}

FBulletReferenceWorld::FBulletReferenceWorld(const FPhysScene& Scene) : Impl(std::make_unique<FImpl>())
{
	// Everything stays in centimetres, like the traces it is compared with.
	for (const std::unique_ptr<FPhysBody>& Body : Scene.Impl->Bodies)
	{
		if (!Body || !Body->IsQueryEnabled())
		{
			continue;
		}
		const FQuat BodyRotation = Body->Desc.Transform.GetRotation();
		for (const FPhysShapeInstance& Shape : Body->Shapes)
		{
			std::unique_ptr<btCollisionShape> BulletShape;
			switch (Shape.Type)
			{
			case FBodyShape::EType::Box: BulletShape = std::make_unique<btBoxShape>(ToCm(Shape.Extent)); break;
			case FBodyShape::EType::Sphere: BulletShape = std::make_unique<btSphereShape>(Shape.Radius); break;
			// Bullet wants the whole distance between the cap centres, without the caps: a
			// HalfSegment of 30 gives a height of 60.
			case FBodyShape::EType::Capsule: BulletShape = std::make_unique<btCapsuleShapeZ>(Shape.Radius, 2.f * Shape.HalfSegment); break;
			}
			const FQuat Rotation = BodyRotation * Shape.LocalRotation;
			auto Object = std::make_unique<btCollisionObject>();
			Object->setCollisionShape(BulletShape.get());
			Object->setWorldTransform(btTransform(btQuaternion(Rotation.X, Rotation.Y, Rotation.Z, Rotation.W), ToCm(Shape.Center)));
			Impl->World.addCollisionObject(Object.get());
			Impl->Shapes.push_back(std::move(BulletShape));
			Impl->Objects.push_back(std::move(Object));
		}
	}
	Impl->World.updateAabbs();
}

FBulletReferenceWorld::~FBulletReferenceWorld()
{
	for (const std::unique_ptr<btCollisionObject>& Object : Impl->Objects)
	{
		Impl->World.removeCollisionObject(Object.get());
	}
}

int32 FBulletReferenceWorld::RayTestAllHits(const FVector& Start, const FVector& End) const
{
	btCollisionWorld::AllHitsRayResultCallback Callback(ToCm(Start), ToCm(End));
	Impl->World.rayTest(ToCm(Start), ToCm(End), Callback);
	return Callback.m_collisionObjects.size();
}

int32 FBulletReferenceWorld::NumObjects() const
{
	return int32(Impl->Objects.size());
}
