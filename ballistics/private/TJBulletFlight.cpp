#include "TJBullet.h"
// PENDING: flight loop (being written).
void ATJBullet::BeginPlay() { Super::BeginPlay(); }
void ATJBullet::Tick(float DeltaSeconds) { Super::Tick(DeltaSeconds); }
void ATJBullet::StepFlight(float) {}
void ATJBullet::ApplyWorldOffset(const FVector& InOffset, bool bWorldShift) { Super::ApplyWorldOffset(InOffset, bWorldShift); }
void ATJBullet::VelocityChangeBroadcast_Implementation(FVector_NetQuantize, FVector) {}
