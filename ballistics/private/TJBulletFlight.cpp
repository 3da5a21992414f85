#include "TJBullet.h"
#include "TJRandom.h"

#include <algorithm>

namespace
{
/// Logs, once per bullet class, that MaxTracePassesPerLoop cut a loop short.
void NoteTracePassLimit(const ATJBullet& Bullet)
{
	ATJBullet* Defaults = Cast<ATJBullet>(Bullet.GetClass()->GetDefaultObject());
	if (Defaults && !Defaults->bTracePassLimitLogged)
	{
		Defaults->bTracePassLimitLogged = true;
		UE_LOG(LogTrajectra, Warning, "{}: MaxTracesPerStep {} is cut to {} trace passes per loop; the time left is not flown",
			Bullet.GetClass()->GetName(), Bullet.MaxTracesPerStep, ATJBullet::MaxTracePassesPerLoop);
	}
}

/// Runs trace passes from the bullet's location: the first with PreviousVelocity over DeltaTime,
/// every later one with the outgoing velocity over the time the pass before left. Ends at the
/// first pass that leaves no time or after MaxTracesPerStep passes (at least one); time left after
/// the last permitted pass is not flown. Also ends once an impact has destroyed the bullet. True
/// when any pass was cut short by an impact.
bool RunTracePasses(ATJBullet& Bullet, FVector PreviousVelocity, float DeltaTime, ECollisionChannel Channel)
{
	bool bChanged = false;
	// Read once per loop: content that changes it during an impact affects the next loop.
	const int32 PassesPermitted = std::max(Bullet.MaxTracesPerStep, 1);
	int32 PassesLeft = std::min(PassesPermitted, ATJBullet::MaxTracePassesPerLoop);
	for (;;)
	{
		const float Remaining = Bullet.TraceSegment(Bullet.GetActorLocation(), PreviousVelocity, DeltaTime, Channel);
		if (Bullet.IsPendingKill())
		{
			// Its components are gone: a further pass would start at the world origin.
			return true;
		}
		// After an impact the segment starts with the outgoing velocity, so the pass covers no trapezoid.
		PreviousVelocity = Bullet.Velocity;
		DeltaTime = Remaining;
		--PassesLeft;
		if (!(Remaining > 0.f))
		{
			break;
		}
		bChanged = true;
		if (PassesLeft <= 0)
		{
			if (PassesPermitted > ATJBullet::MaxTracePassesPerLoop)
			{
				NoteTracePassLimit(Bullet);
			}
			break;
		}
	}
	return bChanged;
}
}

void ATJBullet::BeginPlay()
{
	SetActorEnableCollision(AllowComponentCollisions);

	if (!bBegunPlayOnce)
	{
		Super::BeginPlay();
		bBegunPlayOnce = true;
	}
	else
	{
		// A reused bullet: the pool arms its life span, and its components have begun play already.
		ReceiveBeginPlay();
	}

	// A clear SafeLaunch leaves OwnerSafe as it stands.
	if (SafeLaunch)
	{
		OwnerSafe = true;
	}

	if (!DoFirstStepImmediately)
	{
		return;
	}

	float FirstDelta = UGameplayStatics::GetWorldDeltaSeconds(this);
	if (RandomFirstStepDelta)
	{
		// Shots fired in the same frame spread over it instead of leaving the muzzle in a clump.
		FirstDelta *= TJRandom::Fraction(RandomStream);
	}
	if (FixedStep)
	{
		// The draw above is made all the same: the stream must advance alike whatever the step mode,
		// since every machine replays the bullet's draws in one order.
		FirstDelta = FixedStepSeconds;
	}
	// Inside the spawn: the first step is taken before the spawning call returns.
	StepFlight(FirstDelta);
}

void ATJBullet::Tick(float DeltaSeconds)
{
	Super::Tick(DeltaSeconds);

	// A step of no positive length would never drain the accumulator: such a bullet steps once per
	// frame with the frame's time instead, as without FixedStep.
	if (!FixedStep || !(FixedStepSeconds > 0.f))
	{
		StepFlight(DeltaSeconds);
		return;
	}

	FixedStepAccumulator += DeltaSeconds;
	// FixedStepSeconds is read again after each step: content may change it during one, and a
	// value of 0 or below set there ends the loop rather than spinning it.
	bool bFlying = true;
	while (FixedStepSeconds > 0.f && FixedStepAccumulator >= FixedStepSeconds)
	{
		// A step that returned the bullet to its pool (or destroyed it) switched its tick off: a pooled
		// bullet must not fly on, hit again and be returned a second time. The steps it would have
		// taken are still used up, so the accumulator carries the same remainder as a bullet that
		// kept flying.
		if (bFlying)
		{
			StepFlight(FixedStepSeconds);
			bFlying = IsActorTickEnabled();
		}
		const float Drained = FixedStepAccumulator - FixedStepSeconds;
		// A step far below the float resolution of the accumulator drains nothing: the loop could
		// never end, so the frame's steps end with this one and the time carries over.
		if (!(Drained < FixedStepAccumulator))
		{
			break;
		}
		FixedStepAccumulator = Drained;
	}
}

void ATJBullet::StepFlight(float DeltaTime)
{
	bool bChanged = false;

	// The segment that found nothing last step is traced again from where it started, with its own
	// velocities and time: what moved into it since (or blocks only the retrace channel) is hit now.
	bool bRetraceClear = false;
	if (Retrace && bRetracePending)
	{
		SetActorLocation(RetraceStart, false, nullptr, ETeleportType::None);
		Velocity = RetraceVelocity;
		const ECollisionChannel Channel = RetraceOnAnotherChannel ? RetraceChannel : TraceChannel;
		const bool bRetraceHit = RunTracePasses(*this, RetracePreviousVelocity, RetraceDeltaTime, Channel);
		bChanged |= bRetraceHit;
		if (IsPendingKill())
		{
			return;
		}
		bRetraceClear = !bRetraceHit;
	}
	// Also drops what a clear retrace just recorded again: only this step's own trace may record.
	bRetracePending = false;

	// Between a clear retrace and the trace below only native code runs when the class has no
	// content overrides and no native subclass: what the query ignores cannot have changed, so the
	// trace takes the retrace's settings instead of building them again.
	const UClass* BulletClass = GetClass();
	bReuseTraceQuery =
		bRetraceClear && !BulletClass->HasHookOverridesInChain() && BulletClass->GetNativeClass() == ATJBullet::StaticClass();

	const FVector StartVelocity = Velocity;
	Velocity = UpdateVelocity(GetWorld(), GetActorLocation(), StartVelocity, DeltaTime);
	bChanged |= RunTracePasses(*this, StartVelocity, DeltaTime, TraceChannel);
	// Destroyed by an impact (pooling off, or evicted from a full pool): a pooled bullet finishes
	// its step, a destroyed one has nothing left to step or to tell the clients beyond its
	// deactivation.
	if (IsPendingKill())
	{
		return;
	}

	if (bChanged)
	{
		// No role test: on the server the multicast reaches the clients and runs here too; a client's
		// own call runs only locally.
		const FVector_NetQuantize SharedLocation(UGameplayStatics::RebaseLocalOriginOntoZero(this, GetActorLocation()));
		if (ReliableReplication)
		{
			VelocityChangeBroadcastReliable(SharedLocation, Velocity);
		}
		else
		{
			VelocityChangeBroadcast(SharedLocation, Velocity);
		}
	}

	// OwnerSafe goes in the first step that begins with the delay used up, not in the step that
	// uses it up; this step's traces above still ignored the safe-launch list.
	if (SafeDelay > 0.f)
	{
		SafeDelay -= DeltaTime;
	}
	else
	{
		OwnerSafe = false;
	}

	if (RotateActor)
	{
		// Faces along the velocity and keeps the roll it was spawned with; the quaternion comes from
		// the velocity's components, not through its pitch and yaw angles.
		const USceneComponent* Root = GetRootComponent();
		const float Roll = Root ? Root->GetComponentQuat().RotatorRoll() : 0.f;
		SetActorRotation(MakeQuatFromXAndRoll(Velocity, Roll), ETeleportType::None);
	}
}

void ATJBullet::ApplyWorldOffset(const FVector& InOffset, bool bWorldShift)
{
	Super::ApplyWorldOffset(InOffset, bWorldShift);
	// The recorded segment moves with the world; its velocities and time need no change.
	RetraceStart += InOffset;
}

void ATJBullet::VelocityChangeBroadcast_Implementation(FVector_NetQuantize NewLocation, FVector NewVelocity)
{
	// The authority made the change itself in its own step.
	if (GetLocalRole() == ROLE_Authority)
	{
		return;
	}
	const FVector Location = UGameplayStatics::RebaseZeroOriginOntoLocal(this, NewLocation);
	// Raised first, so content still sees the copy's own location and velocity.
	OnTrajectoryUpdateReceived(Location, Velocity, NewVelocity);
	SetActorLocation(Location, false, nullptr, ETeleportType::None);
	Velocity = NewVelocity;
	// The server's trajectory replaces the segment this copy had flown on its own.
	bRetracePending = false;
}
