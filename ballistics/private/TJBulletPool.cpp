#include "TJBullet.h"

#include <cstdlib>
#include <string>

namespace
{
// Pool messages share one key so that the latest pool count replaces the one before; spawn and
// recycle messages share another.
constexpr int32 PoolMessageKey = 2;
constexpr int32 SpawnMessageKey = 0;
constexpr float MessageSeconds = 2.0f;
constexpr FColor PoolMessageColor(255, 255, 255, 255);
constexpr FColor SpawnMessageColor(243, 156, 18, 255);
constexpr FColor RecycleMessageColor(0, 255, 0, 255);

void ShowPoolMessage(int32 Key, const FColor& Color, const std::string& Text)
{
	FOnScreenDebug::Get().AddOnScreenDebugMessage(Key, MessageSeconds, Color, Text, true, FVector(1.f, 1.f, 1.f));
}

/// The default object of Class as a bullet, or null when Class is none or not a bullet class.
ATJBullet* GetBulletDefaults(const UClass* Class)
{
	return Class ? Cast<ATJBullet>(Class->GetDefaultObject()) : nullptr;
}
}

void ATJBullet::Deactivate()
{
	// Clients wait for the server's DeactivationBroadcast: a client copy that stops on its own
	// stays active until then.
	if (GetLocalRole() != ROLE_Authority)
	{
		return;
	}
	// Raised first, while the bullet is still visible, ticking and in place.
	OnDeactivated();
	DeactivateToPool();
	// Sent also when the bullet was destroyed instead of pooled, so clients drop their copies too.
	DeactivationBroadcast();
}

void ATJBullet::LifeSpanExpired()
{
	// A spent life span returns the bullet to its pool rather than destroying it.
	Deactivate();
}

void ATJBullet::DeactivateToPool()
{
	ATJBullet* Defaults = GetBulletDefaults(GetClass());
	if (!Defaults || !EnablePooling)
	{
		Destroy();
		return;
	}

	SetActorHiddenInGame(true);
	SetActorTickEnabled(false);
	// Also zeroes this bullet's InitialLifeSpan; a reuse sets it again from the class default.
	SetLifeSpan(0.f);

	TArray<TWeakObjectPtr<ATJBullet>>& Pool = Defaults->Pooled;
	Pool.push_back(TWeakObjectPtr<ATJBullet>(this));

	// Only the first return finds the bullet in the has-begun-play state; later returns pass here
	// without effect, since a reused bullet's begin-play does not re-enter that state.
	EndPlay(EEndPlayReason::RemovedFromWorld);

	// One entry at most per return, even when MaxPoolSize was lowered below the pool's length. The
	// front entry is not necessarily the oldest (removal moves the last entry into the hole), and
	// with MaxPoolSize <= 0 on an otherwise empty pool it is this very bullet.
	if (int32(Pool.size()) > MaxPoolSize)
	{
		ATJBullet* Evicted = Pool.front().Get();
		Pool.front() = Pool.back();
		Pool.pop_back();
		if (Evicted)
		{
			Evicted->Destroy();
		}
	}

	if (DebugPooling)
	{
		ShowPoolMessage(PoolMessageKey, PoolMessageColor, "Bullet pooled: " + std::to_string(Pool.size()));
	}
}

ATJBullet* ATJBullet::GetFromPool(UWorld* World, TSubclassOf<ATJBullet> BulletClass)
{
	ATJBullet* Defaults = GetBulletDefaults(BulletClass.Get());
	if (!Defaults)
	{
		return nullptr;
	}

	TArray<TWeakObjectPtr<ATJBullet>>& Pool = Defaults->Pooled;
	ATJBullet* Found = nullptr;
	size_t Index = 0;
	for (; Index < Pool.size(); ++Index)
	{
		ATJBullet* Candidate = Pool[Index].Get();
		if (Candidate && Candidate->GetWorld() == World)
		{
			Found = Candidate;
			break;
		}
	}
	// Everything before the match was passed over; without a match, everything was.
	const bool bPassedOver = Index > 0;

	if (Found)
	{
		// Constant-time removal; entry order carries no meaning.
		Pool[Index] = Pool.back();
		Pool.pop_back();
	}

	// The full cleanup runs only when the scan had to step over entries: invalid entries lying
	// behind a first-entry match are left for a later take.
	if (bPassedOver)
	{
		if (Defaults->DebugPooling)
		{
			ShowPoolMessage(PoolMessageKey, PoolMessageColor, "Invalid reference in pool, cleaning up");
		}
		// A bullet of another world is only dropped from the pool; it stays hidden in its own world.
		std::erase_if(Pool, [World](const TWeakObjectPtr<ATJBullet>& Entry) {
			const ATJBullet* Bullet = Entry.Get();
			return !Bullet || Bullet->GetWorld() != World;
		});
	}
	return Found;
}

ATJBullet* ATJBullet::SpawnOrReactivate(UWorld* World, TSubclassOf<ATJBullet> BulletClass, const FTransform& SpawnTransform,
	const FVector& BulletVelocity, AActor* BulletOwner, APawn* BulletInstigator)
{
	ATJBullet* Defaults = GetBulletDefaults(BulletClass.Get());
	// Without a world there is nowhere to spawn, and no pooled bullet can belong to it.
	if (!Defaults || !World)
	{
		return nullptr;
	}
	// Copies: the begin-play below may move and slow the bullet, and the broadcast carries the start values.
	const FTransform StartTransform = SpawnTransform;
	const FVector StartVelocity = BulletVelocity;

	if (ATJBullet* Bullet = GetFromPool(World, BulletClass))
	{
		// Reset first, so content's K2_OnReset still sees the old owner and place.
		Bullet->Reset();
		Bullet->SetOwner(BulletOwner);
		Bullet->SetInstigator(BulletInstigator);
		Bullet->SetActorTransform(StartTransform, false, nullptr, ETeleportType::TeleportPhysics);
		Bullet->Velocity = StartVelocity;
		Bullet->SetActorHiddenInGame(Defaults->bHidden);
		Bullet->SetActorTickEnabled(true);
		Bullet->bRetracePending = false;
		Bullet->IgnoredActors = Defaults->IgnoredActors;
		Bullet->SafeDelay = Defaults->SafeDelay;
		// Re-arms the life span on the authority (stopped at pooling); stays stopped for 0 or less.
		Bullet->SetLifeSpan(Defaults->InitialLifeSpan);
		// The RandomStream is deliberately kept: clients replay the same stream from where it stood.
		if (!Bullet->HasActorBegunPlay())
		{
			// May already step, hit and even deactivate the bullet again.
			Bullet->BeginPlay();
		}
		Bullet->ReactivationBroadcast(
			FVector_NetQuantize(UGameplayStatics::RebaseLocalOriginOntoZero(Bullet, StartTransform.GetLocation())), StartVelocity,
			BulletOwner, BulletInstigator);
		if (!Bullet->IsPendingKill() && !Bullet->IsActorTickEnabled())
		{
			// The first step above returned the bullet to its pool, and that deactivation went out
			// ahead of the reactivation: clients would bring their copies back and let them fly on
			// their own. Told once more, they end pooled as this bullet is.
			Bullet->DeactivationBroadcast();
		}
		if (Bullet->DebugPooling)
		{
			ShowPoolMessage(SpawnMessageKey, RecycleMessageColor, "Recycling pooled bullet");
		}
		return Bullet;
	}

	ATJBullet* Bullet = World->SpawnActorDeferred<ATJBullet>(
		BulletClass.Get(), StartTransform, BulletOwner, BulletInstigator, ESpawnActorCollisionHandlingMethod::Undefined);
	if (!Bullet)
	{
		return nullptr;
	}
	// Seed and velocity go in before FinishSpawningActor, whose begin-play takes the first step.
	Bullet->RandomStream.Initialize(int32(rand()));
	Bullet->Velocity = StartVelocity;
	UGameplayStatics::FinishSpawningActor(Bullet, StartTransform);
	if (Bullet->DebugPooling)
	{
		ShowPoolMessage(SpawnMessageKey, SpawnMessageColor, "Spawning new bullet");
	}
	return Bullet;
}

void ATJBullet::DeactivationBroadcast_Implementation()
{
	// The authority has already deactivated its bullet in Deactivate.
	if (GetLocalRole() == ROLE_Authority)
	{
		return;
	}
	OnDeactivated();
	DeactivateToPool();
}

void ATJBullet::ReactivationBroadcast_Implementation(
	FVector_NetQuantize NewLocation, FVector NewVelocity, AActor* BulletOwner, APawn* BulletInstigator)
{
	// The authority has already reactivated its bullet in SpawnOrReactivate.
	if (GetLocalRole() == ROLE_Authority)
	{
		return;
	}
	// The bullet's own class, so a content class hidden by default stays hidden here too.
	ATJBullet* Defaults = GetBulletDefaults(GetClass());
	if (!ensure(Defaults))
	{
		return;
	}
	// An active copy is in no pool, as the server's bullet left its pool in the take. A stale entry
	// would let a later return's eviction destroy this copy in flight, or a spawn on this machine
	// take it over, and each deactivation would add one more entry for it.
	std::erase_if(Defaults->Pooled, [this](const TWeakObjectPtr<ATJBullet>& Entry) { return Entry.Get() == this; });
	SetOwner(BulletOwner);
	SetInstigator(BulletInstigator);
	// Location only: the copy keeps its rotation until its own flight turns it.
	SetActorLocation(UGameplayStatics::RebaseZeroOriginOntoLocal(this, NewLocation), false, nullptr, ETeleportType::None);
	Velocity = NewVelocity;
	bRetracePending = false;
	SetActorHiddenInGame(Defaults->bHidden);
	SetActorTickEnabled(Defaults->IsActorTickEnabled());
	SafeDelay = Defaults->SafeDelay;
	OwnerSafe = Defaults->SafeLaunch;
	// Always: the copy takes its own first step from the received start values. Clients run no
	// life span, take no reset and keep their IgnoredActors.
	BeginPlay();
}
