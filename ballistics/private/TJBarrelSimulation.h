#pragma once

#include "TJBarrel.h"

#include <algorithm>

/// What the aim solver and the hit prediction share: the checks of a simulated bullet class and the
/// velocity a simulating attach parent lends.
namespace TJBarrelSimulation
{
/// The default object of BulletClass when it is a live bullet class, else null. Classes live in the
/// reflection registry: one that content has removed is no longer there, and its pointer is
/// compared before anything is read through it.
inline const ATJBullet* FindBulletDefaults(TSubclassOf<ATJBullet> BulletClass)
{
	const std::vector<UClass*>& LiveClasses = FReflectionRegistry::Get().GetClasses();
	if (!BulletClass.Get() || std::find(LiveClasses.begin(), LiveClasses.end(), BulletClass.Get()) == LiveClasses.end())
	{
		return nullptr;
	}
	const UClass* Class = BulletClass.GetIfValid();
	return Class ? Class->GetDefaultObject<ATJBullet>() : nullptr;
}

/// InheritVelocity × the velocity at Location of a physics-simulating attach parent; zero otherwise.
inline FVector InheritedVelocity(const UTJBarrel& Barrel, const FVector& Location)
{
	const UPrimitiveComponent* Parent = Cast<UPrimitiveComponent>(Barrel.GetAttachParent());
	return Parent && Parent->IsSimulatingPhysics() ? Barrel.InheritVelocity * Parent->GetPhysicsLinearVelocityAtPoint(Location)
												   : FVector::ZeroVector;
}
}
