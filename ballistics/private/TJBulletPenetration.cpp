#include "TJBullet.h"
// PENDING: penetration exit trace (being written).
float ATJBullet::PenetrationTrace(const FVector&, const FVector&, TWeakObjectPtr<UPrimitiveComponent>, EPenTraceType, ECollisionChannel, FVector&, FVector&) const { return 1.f; }
