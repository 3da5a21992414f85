#pragma once

#include "TJBullet.h"

namespace TJBulletSafeLaunch
{
/// Appends to OutIgnored what ATJBullet::GetSafeLaunchIgnoredActors returns, in the same order:
/// the trace keeps one array for it instead of a new one per call.
void AppendIgnoredActors(const ATJBullet& Bullet, AActor* BulletOwner, TArray<AActor*>& OutIgnored);
}
