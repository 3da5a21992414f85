#include "TJBullet.h"

float ATJBullet::PenetrationTrace(const FVector& Start, const FVector& End, TWeakObjectPtr<UPrimitiveComponent> HitComponent,
	EPenTraceType Method, ECollisionChannel Channel, FVector& OutExitLocation, FVector& OutExitNormal) const
{
	// Nothing is ignored, not even this bullet or the penetrated actor: the exit search must see the
	// very body the bullet is inside.
	FCollisionQueryParams Params;
	Params.bTraceComplex = TraceComplex;
	const FCollisionResponseParams ResponseParams;

	FHitResult Hit;
	switch (Method)
	{
	case EPenTraceType::PT_BackTrace:
	{
		const UWorld* World = GetWorld();
		if (!ensure(World != nullptr) || !World->LineTraceSingleByChannel(Hit, End, Start, Channel, Params, ResponseParams))
		{
			return 1.f;
		}
		// The trace runs from End, so its Time measures from the far end of the path; a hit at
		// Time 0 (End inside a body) therefore reads as no exit.
		OutExitLocation = Hit.Location;
		OutExitNormal = Hit.Normal;
		return 1.f - Hit.Time;
	}
	case EPenTraceType::PT_ByComponent:
	{
		const UPrimitiveComponent* Component = HitComponent.Get();
		if (Component == nullptr || !Component->LineTraceComponent(Hit, End, Start, Params))
		{
			return 1.f;
		}
		OutExitLocation = Hit.Location;
		OutExitNormal = Hit.Normal;
		return 1.f - Hit.Time;
	}
	case EPenTraceType::PT_TwoSidedGeometry:
	{
		const UWorld* World = GetWorld();
		if (!ensure(World != nullptr) || !World->LineTraceSingleByChannel(Hit, Start, End, Channel, Params, ResponseParams))
		{
			return 1.f;
		}
		// The forward trace meets the inner side of the far face, whose normal faces back into
		// the material; the exit normal points out of it.
		OutExitLocation = Hit.Location;
		OutExitNormal = -Hit.Normal;
		return Hit.Time;
	}
	}
	// A method byte outside the enum finds no exit.
	return 1.f;
}
