#include "TJBulletSafeLaunch.h"

void TJBulletSafeLaunch::AppendIgnoredActors(const ATJBullet& Bullet, AActor* BulletOwner, TArray<AActor*>& OutIgnored)
{
	// Null entries and duplicates are kept: the trace treats the list as a set and skips nulls.
	for (const TObjectPtr<AActor>& Actor : Bullet.SafeLaunchIgnoredActors)
	{
		OutIgnored.push_back(Actor.Get());
	}
	OutIgnored.push_back(BulletOwner);
	if (!Bullet.SafeLaunchIgnoreAttachParent || BulletOwner == nullptr)
	{
		return;
	}

	AActor* Topmost = BulletOwner;
	while (AActor* Parent = Topmost->GetAttachParentActor())
	{
		OutIgnored.push_back(Parent);
		Topmost = Parent;
	}
	// Everything below the top of the chain, so the owner's siblings (other passengers and what
	// they carry) are safe too, not only what hangs off the owner.
	if (Bullet.SafeLaunchIgnoreAllAttached)
	{
		const TArray<AActor*> Attached = Bullet.GetAttachedActorsRecursive(Topmost);
		OutIgnored.insert(OutIgnored.end(), Attached.begin(), Attached.end());
	}
}

TArray<AActor*> ATJBullet::GetSafeLaunchIgnoredActors(AActor* BulletOwner) const
{
	TArray<AActor*> Ignored;
	Ignored.reserve(SafeLaunchIgnoredActors.size() + 1);
	TJBulletSafeLaunch::AppendIgnoredActors(*this, BulletOwner, Ignored);
	return Ignored;
}

TArray<AActor*> ATJBullet::GetAttachedActorsRecursive(AActor* Actor) const
{
	TArray<AActor*> Attached;
	if (!ensure(Actor != nullptr))
	{
		return Attached;
	}
	Actor->GetAttachedActors(Attached, true);
	// Direct children first, then each child's subtree in the children's order. The index loop is
	// needed because the appends reallocate the array.
	const size_t DirectCount = Attached.size();
	for (size_t Index = 0; Index < DirectCount; ++Index)
	{
		const TArray<AActor*> Below = GetAttachedActorsRecursive(Attached[Index]);
		Attached.insert(Attached.end(), Below.begin(), Below.end());
	}
	return Attached;
}
