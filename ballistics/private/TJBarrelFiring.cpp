#include "TJBarrel.h"

#include "TJRandom.h"

void UTJBarrel::NextBullet()
{
	// A set chamber that holds no bullet class is overwritten like an empty one.
	if (ChamberedBullet.GetIfValid())
	{
		return;
	}

	// Not latched: every call that finds nothing raises the event again.
	if (Ammo.empty())
	{
		AmmoDepleted.Broadcast();
		return;
	}
	if (CycleAmmo && !CycleAmmoUnlimited && CycleAmmoCount <= 0)
	{
		AmmoDepleted.Broadcast();
		return;
	}

	if (CycleAmmo)
	{
		// Content may write any position: one past the list (or before it) starts the cycle over,
		// so no index outside Ammo is ever read.
		int32 Index = CycleAmmoPos;
		if (Index < 0 || Index >= static_cast<int32>(Ammo.size()))
		{
			Index = 0;
			CycleAmmoPos = 0;
		}
		ChamberedBullet = Ammo[Index];
		CycleAmmoPos = Index + 1;
		if (!CycleAmmoUnlimited)
		{
			--CycleAmmoCount;
		}
	}
	else
	{
		// The list is the magazine: the front entry leaves it.
		ChamberedBullet = Ammo.front();
		Ammo.erase(Ammo.begin());
	}

	// Also for an empty entry: it is "chambered" as none, and the next call takes the following one.
	ReadyToShoot.Broadcast();
}

void UTJBarrel::SpawnBullet(AActor* BulletOwner, FVector InLocation, FVector InDirection)
{
	UClass* const BulletClass = ChamberedBullet.GetIfValid();
	if (!BulletClass)
	{
		return;
	}

	// An override that leaves an output unwritten passes that input through.
	FVector Location = InLocation;
	FVector Direction = InDirection;
	InitialBulletTransform(InLocation, InDirection, Location, Direction);

	const ATJBullet& Defaults = *BulletClass->GetDefaultObject<ATJBullet>();

	// The draws on FireRandomStream keep a fixed order so a seed fixes every shot: cone (two draws,
	// only for a positive spread), muzzle speed, then the rate of fire.
	const float ShotSpreadAngle = Spread + Defaults.Spread;
	const FVector ShotDirection = TJRandom::RandomCone(Direction, ShotSpreadAngle, FireRandomStream);
	const float Speed = TJRandom::ValueBetween(
		MuzzleVelocityMultiplierMin * Defaults.MuzzleVelocityMin, MuzzleVelocityMultiplierMax * Defaults.MuzzleVelocityMax, FireRandomStream);
	FVector LaunchVelocity = ShotDirection * Speed + AdditionalVelocity;

	if (UPrimitiveComponent* const Parent = Cast<UPrimitiveComponent>(GetAttachParent()))
	{
		if (Parent->IsSimulatingPhysics())
		{
			LaunchVelocity = LaunchVelocity + InheritVelocity * Parent->GetPhysicsLinearVelocityAtPoint(Location);
		}
		// The recoil answers the whole launch velocity, inherited part included.
		FVector Impulse = -(LaunchVelocity * Defaults.Mass * RecoilMultiplier);
		if (Defaults.Shotgun)
		{
			Impulse = Impulse * static_cast<float>(Defaults.ShotCount);
		}
		// Called for a parent at rest too: an override may push a kinematic parent its own way.
		ApplyRecoil(Parent, Location, Impulse);
	}

	BeforeShotFired.Broadcast();

	// Returns after the bullet's begin-play, so a point-blank impact is reported before the
	// cooldown and ShotFired below.
	ATJBullet::SpawnWithExactVelocity(BulletClass, BulletOwner, BulletOwner ? BulletOwner->GetInstigator() : nullptr, Location, LaunchVelocity);

	ChamberedBullet = nullptr;

	// The gatling rate paces FM_Gatling; that mode neither draws a rate nor sets the cooldown.
	if (FireMode != EFireMode::FM_Gatling)
	{
		Cooldown = 1.f / TJRandom::ValueBetween(FireRateMin, FireRateMax, FireRandomStream);
	}

	switch (FireMode)
	{
	case EFireMode::FM_Auto:
	case EFireMode::FM_Burst:
	case EFireMode::FM_InterBurst:
	case EFireMode::FM_Gatling:
		LoadNext = true;
		break;
	case EFireMode::FM_Semiauto:
		Shooting = false;
		LoadNext = true;
		break;
	case EFireMode::FM_Manual:
		Shooting = false;
		LoadNext = false;
		break;
	case EFireMode::FM_Slamfire:
		LoadNext = false;
		break;
	}

	if (BurstRemaining > 0)
	{
		--BurstRemaining;
	}

	if (ReplicateShotFiredEvents)
	{
		ShotFiredMulticast();
	}
	else
	{
		ShotFired.Broadcast();
	}
}

void UTJBarrel::ShotFiredMulticast_Implementation()
{
	ShotFired.Broadcast();
}

void UTJBarrel::ApplyRecoil_Implementation(UPrimitiveComponent* Component, FVector InLocation, FVector Impulse)
{
	if (Component && Component->IsSimulatingPhysics())
	{
		Component->AddImpulseAtLocation(Impulse, InLocation);
	}
}

void UTJBarrel::InitialBulletTransform_Implementation(FVector InLocation, FVector InDirection, FVector& OutLocation, FVector& OutDirection)
{
	OutLocation = InLocation;
	OutDirection = InDirection;
}
