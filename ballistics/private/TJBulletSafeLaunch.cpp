#include "TJBullet.h"

TArray<AActor*> ATJBullet::GetSafeLaunchIgnoredActors(AActor* BulletOwner) const
{
	// Null entries and duplicates are kept: the trace treats the list as a set and skips nulls.
	TArray<AActor*> Ignored;
	Ignored.reserve(SafeLaunchIgnoredActors.size() + 1);
	for (const TObjectPtr<AActor>& Actor : SafeLaunchIgnoredActors)
	{
		Ignored.push_back(Actor.Get());
	}
	Ignored.push_back(BulletOwner);
	if (!SafeLaunchIgnoreAttachParent || BulletOwner == nullptr)
	{
		return Ignored;
	}

	AActor* Topmost = BulletOwner;
	while (AActor* Parent = Topmost->GetAttachParentActor())
	{
		Ignored.push_back(Parent);
		Topmost = Parent;
	}
	// Everything below the top of the chain, so the owner's siblings (other passengers and what
	// they carry) are safe too, not only what hangs off the owner.
	if (SafeLaunchIgnoreAllAttached)
	{
		const TArray<AActor*> Attached = GetAttachedActorsRecursive(Topmost);
		Ignored.insert(Ignored.end(), Attached.begin(), Attached.end());
	}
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
