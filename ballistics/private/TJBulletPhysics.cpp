#include "TJBullet.h"
// PENDING: flight physics and atmosphere (being written).
FVector ATJBullet::UpdateVelocity_Implementation(UWorld*, FVector, FVector PreviousVelocity, float) const { return PreviousVelocity; }
float ATJBullet::GetAirDensity_Implementation(UWorld*, FVector) const { return SeaLevelAirDensity; }
float ATJBullet::GetSpeedOfSound_Implementation(UWorld*, FVector) const { return SeaLevelSpeedOfSound; }
FVector ATJBullet::GetWind_Implementation(UWorld*, FVector) const { return Wind; }
float ATJBullet::GetAltitude(UWorld*, FVector) const { return 0.f; }
