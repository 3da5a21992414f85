#include "TJBarrel.h"
// PENDING: aim solver (being written).
void UTJBarrel::CalculateAimDirection(TSubclassOf<ATJBullet>, FVector, FVector, FVector&, FVector&, FVector&, float&, float&, float, float, int32) const {}
void UTJBarrel::CalculateAimDirectionFromLocation(TSubclassOf<ATJBullet>, FVector, FVector, FVector, FVector&, FVector&, FVector&, float&, float&, float, float, int32) const {}
