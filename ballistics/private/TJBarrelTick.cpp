#include "TJBarrel.h"
// PENDING: barrel tick, gatling spool and client aim (being written).
void UTJBarrel::TickComponent(float DeltaTime, ELevelTick TickType, FTickFunction* ThisTickFunction) { Super::TickComponent(DeltaTime, TickType, ThisTickFunction); }
void UTJBarrel::ClientAim_Implementation(FVector_NetQuantize, FVector_NetQuantizeNormal) {}
