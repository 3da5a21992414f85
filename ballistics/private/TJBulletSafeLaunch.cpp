#include "TJBullet.h"
// PENDING: safe-launch ignore list (being written).
TArray<AActor*> ATJBullet::GetSafeLaunchIgnoredActors(AActor*) const { return {}; }
TArray<AActor*> ATJBullet::GetAttachedActorsRecursive(AActor*) const { return {}; }
