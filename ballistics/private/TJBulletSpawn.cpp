#include "TJBullet.h"

#include "TJRandom.h"

namespace
{
/// The shared body of Spawn and SpawnWithExactVelocity. Every draw comes from the class default
/// object's stream, in this order: roll, then (Spawn only) cone and muzzle speed, then per pellet
/// its speed factor and cone. Barrels and scripts of one class continue that one stream, so the
/// order is part of what makes a sequence of shots repeatable.
void SpawnBullets(TSubclassOf<ATJBullet> BulletClass, AActor* BulletOwner, APawn* BulletInstigator, const FVector& BulletLocation,
	const FVector& BulletVelocity, bool bExactVelocity)
{
	if (!BulletClass.GetIfValid() || !BulletOwner)
	{
		return;
	}
	ATJBullet* Defaults = Cast<ATJBullet>(BulletClass->GetDefaultObject());
	if (!ensure(Defaults))
	{
		return;
	}
	FRandomStream& Stream = Defaults->RandomStream;

	// Nothing reads a bullet's rotation when RotateActor is off (flight, traces and events use its
	// location and velocity), so such a bullet spawns unrotated, and no roll is drawn for it.
	FQuat Rotation = FQuat::Identity;
	if (Defaults->RotateActor)
	{
		// From the velocity received, before any spread.
		FRotator Rotator = MakeRotFromX(BulletVelocity);
		if (Defaults->RotateRandomRoll)
		{
			Rotator.Roll += TJRandom::Fraction(Stream) * 360.f - 180.f;
		}
		Rotation = Rotator.Quaternion();
	}
	// One transform for every bullet of the call: pellets share location, rotation and roll.
	const FTransform SpawnTransform(Rotation, BulletLocation, Defaults->GetActorScale3D());

	FVector ShotVelocity = BulletVelocity;
	if (!bExactVelocity)
	{
		const float Length = BulletVelocity.Size();
		// The cone draw is the safe normal, and draws nothing, when Spread is not above 0.
		ShotVelocity = TJRandom::RandomCone(BulletVelocity, Defaults->Spread, Stream) * Length;
		// Drawn also for a shotgun class, and also when it spawns no pellet.
		ShotVelocity = ShotVelocity * TJRandom::ValueBetween(Defaults->MuzzleVelocityMin, Defaults->MuzzleVelocityMax, Stream);
	}

	if (!Defaults->Shotgun)
	{
		ATJBullet::SpawnOrReactivate(BulletOwner->GetWorld(), BulletClass, SpawnTransform, ShotVelocity, BulletOwner, BulletInstigator);
		return;
	}

	// Every pellet scatters around the same shot velocity, and each is drawn and handed over before
	// the next one's first draw.
	const float ShotSpeed = ShotVelocity.Size();
	for (int32 Pellet = 0; Pellet < Defaults->ShotCount; ++Pellet)
	{
		const float SpeedFactor =
			TJRandom::ValueBetween(1.f - Defaults->ShotVelocitySpread, 1.f + Defaults->ShotVelocitySpread, Stream);
		const float PelletSpeed = ShotSpeed * SpeedFactor;
		const FVector PelletVelocity = TJRandom::RandomCone(ShotVelocity, Defaults->ShotSpread, Stream) * PelletSpeed;
		ATJBullet::SpawnOrReactivate(BulletOwner->GetWorld(), BulletClass, SpawnTransform, PelletVelocity, BulletOwner, BulletInstigator);
	}
}
}

void ATJBullet::Spawn(TSubclassOf<ATJBullet> BulletClass, AActor* BulletOwner, APawn* BulletInstigator, FVector BulletLocation, FVector BulletVelocity)
{
	SpawnBullets(BulletClass, BulletOwner, BulletInstigator, BulletLocation, BulletVelocity, false);
}

void ATJBullet::SpawnWithExactVelocity(
	TSubclassOf<ATJBullet> BulletClass, AActor* BulletOwner, APawn* BulletInstigator, FVector BulletLocation, FVector BulletVelocity)
{
	SpawnBullets(BulletClass, BulletOwner, BulletInstigator, BulletLocation, BulletVelocity, true);
}
