#include "TJBarrel.h"
// PENDING: chambering and firing one shot (being written).
void UTJBarrel::NextBullet() {}
void UTJBarrel::SpawnBullet(AActor*, FVector, FVector) {}
void UTJBarrel::ShotFiredMulticast_Implementation() {}
void UTJBarrel::ApplyRecoil_Implementation(UPrimitiveComponent*, FVector, FVector) {}
void UTJBarrel::InitialBulletTransform_Implementation(FVector InLocation, FVector InDirection, FVector& OutLocation, FVector& OutDirection) { OutLocation = InLocation; OutDirection = InDirection; }
