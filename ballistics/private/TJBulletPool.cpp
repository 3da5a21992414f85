#include "TJBullet.h"
// PENDING: pool, deactivation and reuse (being written).
void ATJBullet::Deactivate() {}
void ATJBullet::LifeSpanExpired() {}
void ATJBullet::DeactivateToPool() {}
ATJBullet* ATJBullet::GetFromPool(UWorld*, TSubclassOf<ATJBullet>) { return nullptr; }
ATJBullet* ATJBullet::SpawnOrReactivate(UWorld*, TSubclassOf<ATJBullet>, const FTransform&, const FVector&, AActor*, APawn*) { return nullptr; }
void ATJBullet::DeactivationBroadcast_Implementation() {}
void ATJBullet::ReactivationBroadcast_Implementation(FVector_NetQuantize, FVector, AActor*, APawn*) {}
