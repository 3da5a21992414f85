#include "TJBarrel.h"
// PENDING: hit prediction (being written).
void UTJBarrel::PredictHit(bool&, FVector&, float&, AActor*&, TArray<FVector>&, TSubclassOf<ATJBullet>, TArray<AActor*>, float, float) const {}
void UTJBarrel::PredictHitFromLocation(bool&, FVector&, float&, AActor*&, TArray<FVector>&, TSubclassOf<ATJBullet>, FVector, FVector, TArray<AActor*>, float, float) const {}
