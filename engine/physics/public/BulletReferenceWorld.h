#pragma once

#include "PhysScene.h"

#include <memory>

/// A plain Bullet collision world holding the same query shapes as a scene, built once, so that
/// benchmarks can set our traces next to Bullet's own all-hits ray test of the same segment.
/// Later changes to the scene are not followed.
class FBulletReferenceWorld
{
public:
	explicit FBulletReferenceWorld(const FPhysScene& Scene);
	~FBulletReferenceWorld();
	FBulletReferenceWorld(const FBulletReferenceWorld&) = delete;
	FBulletReferenceWorld& operator=(const FBulletReferenceWorld&) = delete;

	/// btCollisionWorld::rayTest with an all-hits callback over Start→End (cm); the number of hits.
	int32 RayTestAllHits(const FVector& Start, const FVector& End) const;
	int32 NumObjects() const;

private:
	struct FImpl;
	std::unique_ptr<FImpl> Impl;
};
