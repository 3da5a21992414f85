#include "TJBarrel.h"

namespace
{
/// The trigger state that ShootRep and ShootRepCSA share; runs on the authority.
void ApplyTrigger(UTJBarrel& Barrel, bool Trigger)
{
	const bool bBurstMode = Barrel.FireMode == EFireMode::FM_Burst || Barrel.FireMode == EFireMode::FM_InterBurst;
	if (Trigger)
	{
		// A press re-arms the burst, also in the middle of a running one.
		if (bBurstMode)
		{
			Barrel.BurstRemaining = Barrel.BurstCount;
		}
		Barrel.Shooting = true;
		return;
	}
	// A started FM_Burst runs to its end after the release; FM_InterBurst stops at once.
	if (Barrel.FireMode == EFireMode::FM_Burst && Barrel.BurstRemaining > 0)
	{
		return;
	}
	Barrel.Shooting = false;
}
}

void UTJBarrel::Shoot(bool Trigger)
{
	const AActor* Owner = GetOwner();
	// Only a press on a client copy carries the aim: the server fires with the client's muzzle
	// until the next aim arrives. A release needs no aim and goes through ShootRep.
	if (ClientSideAim && Owner && Owner->GetRemoteRole() == ROLE_Authority && Trigger)
	{
		FiringDirection = GetForwardVector();
		FiringLocation = GetComponentLocation();
		ShootRepCSA(Trigger, UGameplayStatics::RebaseLocalOriginOntoZero(this, FiringLocation), FiringDirection);
		return;
	}
	ShootRep(Trigger);
}

void UTJBarrel::SetAmmo(int32 count, bool UnloadChambered, bool CancelShooting, bool ManualCharge, const TArray<TSubclassOf<ATJBullet>>& NewAmmo)
{
	// CycleAmmoPos stays: a position past the new list wraps at the next chambering.
	Ammo = NewAmmo;
	CycleAmmoCount = count;
	if (UnloadChambered)
	{
		ChamberedBullet = nullptr;
	}
	if (CancelShooting)
	{
		BurstRemaining = 0;
		Shooting = false;
	}
	if (ManualCharge)
	{
		LoadNext = false;
	}
}

TArray<TSubclassOf<ATJBullet>> UTJBarrel::GetAmmo(bool CountChambered) const
{
	if (CountChambered && ChamberedBullet.GetIfValid())
	{
		TArray<TSubclassOf<ATJBullet>> Out;
		Out.reserve(Ammo.size() + 1);
		Out.push_back(ChamberedBullet);
		Out.insert(Out.end(), Ammo.begin(), Ammo.end());
		return Out;
	}
	return Ammo;
}

int32 UTJBarrel::GetAmmoCount(bool CountChambered) const
{
	int32 Count = CycleAmmo ? CycleAmmoCount : static_cast<int32>(Ammo.size());
	if (CountChambered && ChamberedBullet.GetIfValid())
	{
		++Count;
	}
	return Count;
}

void UTJBarrel::ShootRep_Implementation(bool Trigger)
{
	ApplyTrigger(*this, Trigger);
}

void UTJBarrel::ShootRepCSA_Implementation(bool Trigger, FVector_NetQuantize NewLocation, FVector_NetQuantizeNormal NewAim)
{
	// Stored as received; the tick clamps the location to the component before any shot uses it.
	FiringLocation = UGameplayStatics::RebaseZeroOriginOntoLocal(this, NewLocation);
	FiringDirection = NewAim;
	bRemoteAimValid = true;
	ApplyTrigger(*this, Trigger);
}

void UTJBarrel::GatlingSpool_Implementation(bool Spool)
{
	Spooling = Spool;
}

void UTJBarrel::SwitchFireMode_Implementation(EFireMode NewFireMode)
{
	// The trigger, burst, charge, cooldown and gatling state carry over into the new mode.
	FireMode = NewFireMode;
}

void UTJBarrel::UnloadChambered_Implementation(bool ManualCharge)
{
	// The unloaded class is dropped, not returned to Ammo.
	ChamberedBullet = nullptr;
	if (ManualCharge)
	{
		LoadNext = false;
	}
}

void UTJBarrel::Charge_Implementation()
{
	LoadNext = true;
}
