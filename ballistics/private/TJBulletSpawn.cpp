#include "TJBullet.h"
// PENDING: spawning (being written).
void ATJBullet::Spawn(TSubclassOf<ATJBullet>, AActor*, APawn*, FVector, FVector) {}
void ATJBullet::SpawnWithExactVelocity(TSubclassOf<ATJBullet>, AActor*, APawn*, FVector, FVector) {}
