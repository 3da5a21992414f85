#include "TJBullet.h"
// PENDING: trace and impact resolution (being written).
float ATJBullet::TraceSegment(const FVector&, const FVector&, float, ECollisionChannel) { return 0.f; }
