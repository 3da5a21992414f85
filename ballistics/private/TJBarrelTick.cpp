#include "TJBarrel.h"

#include <cmath>

namespace
{
bool HasValidChamberedBullet(const UTJBarrel& Barrel)
{
	return Barrel.ChamberedBullet.GetIfValid() != nullptr;
}

/// Logs, once per barrel, that MaxGatlingPassesPerTick cut a tick short.
void NoteGatlingPassLimit(UTJBarrel& Barrel)
{
	if (!Barrel.bGatlingPassLimitLogged)
	{
		Barrel.bGatlingPassLimitLogged = true;
		UE_LOG(LogTrajectra, Warning, "{}: {} gatling shots due in one tick; the first {} are taken and the rest spent unfired",
			Barrel.GetName(), Barrel.GatlingPhase, UTJBarrel::MaxGatlingPassesPerTick);
	}
}
}

void UTJBarrel::TickComponent(float DeltaTime, ELevelTick TickType, FTickFunction* ThisTickFunction)
{
	Super::TickComponent(DeltaTime, TickType, ThisTickFunction);

	// A barrel always lives on an actor; without one it still follows its muzzle but fires nothing,
	// since every shot needs an owner and the authority is read from it.
	AActor* const Owner = GetOwner();
	const bool bClientCopy = Owner && Owner->GetRemoteRole() == ROLE_Authority;

	const auto TakeComponentAim = [this]
	{
		FiringDirection = GetForwardVector();
		FiringLocation = GetComponentLocation();
	};

	if (!ClientSideAim)
	{
		TakeComponentAim();
	}
	else if (bClientCopy)
	{
		// The timer runs while the trigger is released too, so the first frame with the trigger
		// held after a pause sends at once. A frequency of 0 gives an infinite period: no send.
		ClientAimTimer = ClientAimTimer + DeltaTime;
		const float Period = 1.f / ClientAimUpdateFrequency;
		if (ClientAimTimer >= Period && Shooting)
		{
			TakeComponentAim();
			ClientAim(UGameplayStatics::RebaseLocalOriginOntoZero(this, FiringLocation), FiringDirection);
			// Keeping the remainder holds the send rate without drift.
			ClientAimTimer = FMath::Fmod(ClientAimTimer, Period);
		}
	}
	else if (!bRemoteAimValid)
	{
		TakeComponentAim();
	}
	else
	{
		// The received aim stays in force; only its location is held near the muzzle, against the
		// component's current location, every frame. A location exactly at the limit stays.
		const FVector ComponentLocation = GetComponentLocation();
		const FVector Offset = FiringLocation - ComponentLocation;
		if (Offset.Size() > ClientAimDistanceLimit)
		{
			FiringLocation = ComponentLocation + Offset.GetSafeNormal() * ClientAimDistanceLimit;
		}
	}

	// Chambering, firing, the cooldown, the burst and the gatling state belong to the authority;
	// clients receive their replicated part.
	if (!Owner || Owner->GetLocalRole() != ROLE_Authority)
	{
		return;
	}

	if (FireMode == EFireMode::FM_Gatling)
	{
		const bool bSpooled = Spooling || (GatlingAutoSpool && Shooting);
		const float TargetRPS = bSpooled ? FireRateMax : FireRateMin;
		const float Blend = FMath::Min(DeltaTime * (bSpooled ? GatlingSpoolUpTime : GatlingSpoolDownTime), 1.f);
		GatlingRPS = GatlingRPS + Blend * (TargetRPS - GatlingRPS);
		// The phase grows with the rate just blended.
		GatlingPhase = GatlingPhase + GatlingRPS * DeltaTime;

		// One pass per whole gatling shot. An infinite phase would never end the loop, and a phase
		// of 2^31 or more would overflow a 32-bit counter.
		if (std::isfinite(GatlingPhase))
		{
			for (int64 Pass = 1; static_cast<float>(Pass) <= GatlingPhase; ++Pass)
			{
				if (Pass > MaxGatlingPassesPerTick)
				{
					NoteGatlingPassLimit(*this);
					break;
				}
				// The cooldown is neither counted down nor set in this mode: one left from another
				// mode keeps the chamber closed until the mode changes back.
				if (Cooldown <= 0.f && LoadNext)
				{
					NextBullet();
				}
				if (Shooting && HasValidChamberedBullet(*this) && !ShootingBlocked)
				{
					SpawnBullet(Owner, FiringLocation, FiringDirection);
				}
			}
		}
		// The whole shots are spent whether or not they fired; only the fraction carries over.
		GatlingPhase = FMath::Fmod(GatlingPhase, 1.f);
		return;
	}

	// Each shot's cooldown is paid out of the frame's remaining time, so a high rate fires several
	// shots in one frame, all from the same aim. A negative cooldown becomes 0 in the first pass and
	// its magnitude is added to the remaining time.
	float Remaining = DeltaTime;
	bool bStalled = false;
	do
	{
		const float Step = FMath::Min(Cooldown, Remaining);
		const float RemainingBefore = Remaining;
		Cooldown = Cooldown - Step;
		Remaining = Remaining - Step;

		if (Cooldown <= 0.f && LoadNext)
		{
			NextBullet();
		}
		// Firing does not look at the cooldown: a bullet left chambered while the trigger was
		// released leaves in the first pass after the next press.
		if (Shooting && HasValidChamberedBullet(*this) && !ShootingBlocked)
		{
			if (BurstRemaining <= 0 && (FireMode == EFireMode::FM_Burst || FireMode == EFireMode::FM_InterBurst))
			{
				// The burst is over; the chambered bullet stays for the next press.
				Shooting = false;
			}
			else
			{
				SpawnBullet(Owner, FiringLocation, FiringDirection);
			}
		}

		// A cooldown below the float resolution of the remaining time pays nothing off it; the loop
		// would fire for ever within one frame, so the frame ends there.
		bStalled = Step > 0.f && Remaining == RemainingBefore;
	} while (Remaining > 0.f && Cooldown > 0.f && !bStalled);
}

void UTJBarrel::ClientAim_Implementation(FVector_NetQuantize NewLocation, FVector_NetQuantizeNormal NewAim)
{
	// Stored as received; the next tick clamps the location before any shot uses it.
	FiringLocation = UGameplayStatics::RebaseZeroOriginOntoLocal(this, NewLocation);
	FiringDirection = NewAim;
	bRemoteAimValid = true;
}
