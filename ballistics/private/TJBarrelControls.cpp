#include "TJBarrel.h"
// PENDING: trigger, server functions and ammunition (being written).
void UTJBarrel::Shoot(bool) {}
void UTJBarrel::SetAmmo(int32, bool, bool, bool, const TArray<TSubclassOf<ATJBullet>>&) {}
TArray<TSubclassOf<ATJBullet>> UTJBarrel::GetAmmo(bool) const { return {}; }
int32 UTJBarrel::GetAmmoCount(bool) const { return 0; }
void UTJBarrel::ShootRep_Implementation(bool) {}
void UTJBarrel::ShootRepCSA_Implementation(bool, FVector_NetQuantize, FVector_NetQuantizeNormal) {}
void UTJBarrel::GatlingSpool_Implementation(bool) {}
void UTJBarrel::SwitchFireMode_Implementation(EFireMode) {}
void UTJBarrel::UnloadChambered_Implementation(bool) {}
void UTJBarrel::Charge_Implementation() {}
