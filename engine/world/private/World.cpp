/*
 * Runs a world of actors from creation through play to teardown. Spawning appends to one actor
 * list and numbers each actor, and the number orders ticks within a group. Loops that call into
 * actors go over a copy of that list, so they may spawn or destroy others meanwhile; dead entries
 * stay until the list is compacted. Each frame runs the tick groups around the physics step,
 * copies moved bodies back to their components, fires timers and destroys actors that fell too
 * low. Line traces pass to the physics scene and come back as engine hit results.
 */
#include "World.h"
#include "PrimitiveComponent.h"

#include <algorithm>

IMPLEMENT_CLASS(UWorld, "World", "/Script/Engine", CLASS_Native, [](TClassBuilder<UWorld>&) {})

UWorld::UWorld() : PhysScene(std::make_unique<FPhysScene>())
{
}

UWorld::~UWorld() = default;

UWorld* UWorld::CreateWorld(FName Name)
{
	return NewObject<UWorld>(nullptr, nullptr, Name);
}

void UWorld::DestroyWorld()
{
	if (IsPendingKill())
	{
		return;
	}
	// Every actor ends play with Quit before any is destroyed, so the others still exist while it
	// does. EndPlay acts only on an actor in play, so the second end-play inside DestroyActor does
	// nothing for these.
	for (AActor* Actor : GetActors())
	{
		Actor->EndPlay(EEndPlayReason::Quit);
	}
	// From here SpawnActor returns null and falls below the kill height are no longer noted, so
	// the loop below cannot gain actors.
	bTearingDown = true;
	for (AActor* Actor : GetActors())
	{
		DestroyActor(Actor);
	}
	Actors.clear();
	MarkPendingKill();
}

void UWorld::BeginPlay()
{
	if (bBegunPlay)
	{
		return;
	}
	// Set before the loop: an actor spawned by another's begin-play is not in the copied list and
	// must find the world already in play when its spawn finishes.
	bBegunPlay = true;
	for (AActor* Actor : GetActors())
	{
		// A deferred spawn that is not finished yet is skipped; finishing it begins its play.
		if (Actor->IsActorInitialized())
		{
			Actor->DispatchBeginPlay();
		}
	}
}

std::vector<AActor*> UWorld::GetActors() const
{
	std::vector<AActor*> Live;
	Live.reserve(Actors.size());
	for (const TObjectPtr<AActor>& Actor : Actors)
	{
		if (AActor* Resolved = Actor.Get())
		{
			Live.push_back(Resolved);
		}
	}
	return Live;
}

AActor* UWorld::SpawnActor(const UClass* ActorClass, const FTransform& Transform, const FActorSpawnParameters& Params)
{
	if (bTearingDown || IsPendingKill() || !ActorClass || !ActorClass->IsChildOf(AActor::StaticClass())
		|| ActorClass->HasAnyClassFlags(CLASS_Abstract))
	{
		return nullptr;
	}
	AActor* Actor = static_cast<AActor*>(StaticConstructObject(ActorClass, this, Params.Name));
	Actors.push_back(TObjectPtr<AActor>(Actor));
	// Must precede FinishSpawning, which registers components: RegisterTickFunction turns away an
	// actor whose sequence is still 0.
	Actor->SpawnSequence = NextSpawnSequence++;
	Actor->SetOwner(Params.Owner);
	Actor->SetInstigator(Params.Instigator);
	if (USceneComponent* Root = Actor->GetRootComponent())
	{
		Root->SetWorldTransform(Transform, false, nullptr, ETeleportType::TeleportPhysics);
	}
	if (!Params.bDeferConstruction)
	{
		Actor->FinishSpawning(Transform);
	}
	return Actor;
}

bool UWorld::DestroyActor(AActor* Actor)
{
	if (!Actor || Actor->IsPendingKill() || Actor->GetWorld() != this)
	{
		return false;
	}
	// End-play runs while the actor and its components are still intact. It may call DestroyActor
	// on the same actor again, hence the second pending-kill test.
	Actor->EndPlay(EEndPlayReason::Destroyed);
	if (Actor->IsPendingKill())
	{
		return true; // content destroyed it from its end-play
	}
	TimerManager.ClearTimer(Actor->TimerHandle_LifeSpanExpired);
	if (NetDriver)
	{
		NetDriver->NotifyActorDestroyed(Actor);
	}
	// A destroyed actor never ticks again, also where its own tick is still running (a step that
	// destroyed it, a loop of fixed steps): its tick and its components' ticks are off from here.
	Actor->PrimaryActorTick.SetTickFunctionEnable(false);
	// Loops over a copy, so a change to OwnedComponents during unregistering cannot invalidate the
	// iteration.
	for (const TObjectPtr<UActorComponent>& Component : std::vector(Actor->OwnedComponents))
	{
		if (UActorComponent* Live = Component.Get())
		{
			Live->PrimaryComponentTick.SetTickFunctionEnable(false);
			Live->UnregisterComponent();
			Live->MarkPendingKill();
		}
	}
	Actor->MarkPendingKill();
	return true;
}

void UWorld::NoteFellOutOfWorld(AActor* Actor)
{
	if (Actor && Actor->GetWorld() == this && !bTearingDown)
	{
		// Held weakly, as the actor may be gone before the list is worked through. An actor noted
		// twice is destroyed once, since DestroyActor refuses one that is pending kill.
		FellOutOfWorld.push_back(TWeakObjectPtr<AActor>(Actor));
	}
}

void UWorld::DestroyActorsOutOfWorld()
{
	// By index: an end-play may move another actor below the kill height, which appends to the list.
	for (size_t Index = 0; Index < FellOutOfWorld.size(); ++Index)
	{
		AActor* Actor = FellOutOfWorld[Index].Get();
		// A move below may have been followed by one back up within the same frame.
		if (!Actor || Actor->GetActorLocation().Z >= KillZ)
		{
			continue;
		}
		UE_LOG(LogWorld, Display, "{} fell below the kill height ({} cm) at {} cm and is destroyed", Actor->GetName(), KillZ,
			Actor->GetActorLocation().Z);
		DestroyActor(Actor);
	}
	FellOutOfWorld.clear();
}

void UWorld::SetNewWorldOrigin(const FIntVector& NewOrigin)
{
	if (NewOrigin == OriginLocation)
	{
		return;
	}
	// Old origin minus new: moving it from X 0 to 1000 gives -1000, so an actor at 1500 lands at
	// 500 and its shared coordinate, 500 + 1000, is unchanged.
	const FVector Offset = (OriginLocation - NewOrigin).ToVector();
	OriginLocation = NewOrigin;
	for (AActor* Actor : GetActors())
	{
		Actor->ApplyWorldOffset(Offset, true);
	}
	for (std::vector<FDebugLine>* Lines : {&DebugLines, &DebugLineHistory.Lines})
	{
		for (FDebugLine& Line : *Lines)
		{
			Line.Start += Offset;
			Line.End += Offset;
		}
	}
}

void FDebugLineHistory::Add(const FDebugLine& Line)
{
	if (!bEnabled)
	{
		return;
	}
	// A full history keeps its oldest lines and only counts the new ones it turns away.
	if (Lines.size() >= MaxLines)
	{
		++NumDropped;
		return;
	}
	Lines.push_back(Line);
}

void UWorld::RegisterTickFunction(FTickFunction& Function, AActor* Actor, UActorComponent* Component)
{
	// An ineligible tick is ignored silently, except that a group out of range also trips the
	// ensure; it would index past TickLists. Sequence and place must be non-zero because they give
	// the tick its order.
	if (!Function.bCanEverTick || Function.IsTickFunctionRegistered() || !Actor || Actor->SpawnSequence == 0 || Actor->GetWorld() != this
		|| (Component && Component->PlaceInOwner == 0) || !ensure(Function.TickGroup < TG_MAX))
	{
		return;
	}
	if (Component)
	{
		// The list finds the object from the tick's place inside it, so only the component's own
		// primary tick may be registered here.
		check(&Function == &Component->PrimaryComponentTick && Component->GetOuter() == Actor);
		TickLists[Function.TickGroup].Register(*Component);
	}
	else
	{
		check(&Function == &Actor->PrimaryActorTick);
		TickLists[Function.TickGroup].Register(*Actor);
	}
}

void UWorld::RunTickGroup(ETickingGroup Group, float DeltaSeconds)
{
	// Within a group: actors in spawn order, each actor's own tick before its components' in their
	// order. Actors spawned during the group tick from the next group on; destroyed ones stop at once.
	TickLists[Group].Run(DeltaSeconds, NextSpawnSequence);
}

void UWorld::Tick(float DeltaSeconds)
{
	DeltaTimeSeconds = DeltaSeconds;
	TimeSeconds += DeltaSeconds;
	++FrameNumber;

	// Lines drawn last frame have been seen; age the rest.
	std::erase_if(DebugLines, [](const FDebugLine& Line) { return !Line.bPersistent && Line.RemainingLifeTime <= 0.f; });
	// Ageing comes after the removal, so a line with 0.02 s left in a 0.02 s frame drops to 0, is
	// still there this frame and goes at the next tick.
	for (FDebugLine& Line : DebugLines)
	{
		Line.RemainingLifeTime -= DeltaSeconds;
	}

	if (bBegunPlay)
	{
		RunTickGroup(TG_PrePhysics, DeltaSeconds);
		RunTickGroup(TG_StartPhysics, DeltaSeconds);
	}
	// Physics steps even before play has begun; only the tick groups wait for it.
	PhysScene->Step(DeltaSeconds, FVector(0.f, 0.f, GravityZ));
	if (bBegunPlay)
	{
		// These ticks run after the step has returned but before its results reach the components
		// below.
		RunTickGroup(TG_DuringPhysics, DeltaSeconds);
	}
	PhysScene->ForEachMovedBody([](void* UserData, const FTransform& Transform) {
		UPrimitiveComponent* Component = static_cast<UPrimitiveComponent*>(UserData);
		if (IsValid(Component))
		{
			Component->SyncFromPhysics(Transform);
		}
	});
	// This first pass spares fallen actors the later groups; the one after the last group catches
	// those moved by later ticks or timers.
	if (!FellOutOfWorld.empty())
	{
		DestroyActorsOutOfWorld();
	}
	if (bBegunPlay)
	{
		RunTickGroup(TG_EndPhysics, DeltaSeconds);
		RunTickGroup(TG_PostPhysics, DeltaSeconds);
	}
	TimerManager.Tick(DeltaSeconds);
	if (bBegunPlay)
	{
		RunTickGroup(TG_PostUpdateWork, DeltaSeconds);
		RunTickGroup(TG_LastDemotable, DeltaSeconds);
	}
	if (!FellOutOfWorld.empty())
	{
		DestroyActorsOutOfWorld();
	}
	if (DestroyedActorCount > 0)
	{
		CompactActors();
	}
}

// Compacts once the dead exceed half the list plus 64. If every spawned actor is destroyed at
// once, that is at the 129th: 129 > 64 + 64. Each pass thus removes over half the entries, which
// keeps its cost per destruction low.
void UWorld::NoteActorDestroyed()
{
	// Spawning and destroying in a loop without a frame must not grow the list either.
	if (++DestroyedActorCount > int32(Actors.size() / 2) + 64)
	{
		CompactActors();
	}
}

void UWorld::CompactActors()
{
	DestroyedActorCount = 0;
	// Erasing keeps the remaining actors in spawn order.
	std::erase_if(Actors, [](const TObjectPtr<AActor>& Actor) { return !Actor.Get(); });
}

void UWorld::ConvertHit(const FPhysRaycastHit& In, const FVector& Start, const FVector& End, FHitResult& Out)
{
	Out = FHitResult(Start, End);
	Out.bBlockingHit = In.bBlockingHit;
	Out.bStartPenetrating = In.bStartPenetrating;
	Out.Time = In.Time;
	Out.Distance = In.Distance;
	Out.Location = In.Location;
	// A line has no thickness, so the trace's position at the hit and the point of contact
	// coincide; the same holds for the two normals.
	Out.ImpactPoint = In.Location;
	Out.Normal = In.Normal;
	Out.ImpactNormal = In.Normal;
	Out.FaceIndex = In.FaceIndex;
	Out.PhysMaterial = In.PhysMaterial;
	UPrimitiveComponent* Component = static_cast<UPrimitiveComponent*>(In.UserData);
	Out.Component = Component;
	Out.Actor = Component ? Component->GetOwner() : nullptr;
}

bool UWorld::LineTraceMultiByChannel(std::vector<FHitResult>& OutHits, const FVector& Start, const FVector& End, ECollisionChannel TraceChannel,
	const FCollisionQueryParams& Params, const FCollisionResponseParams& ResponseParam) const
{
	OutHits.clear();
	if (TraceRecorder)
	{
		TraceRecorder->push_back({Start, End});
	}
	// Results pass through the world's shared ScratchHits, so two multi traces on one world must
	// not overlap. The returned flag tells whether something blocked, not whether OutHits has
	// entries.
	const bool bBlocking = PhysScene->RaycastMulti(Start, End, TraceChannel, Params, ResponseParam, ScratchHits);
	OutHits.resize(ScratchHits.size());
	for (size_t Index = 0; Index < ScratchHits.size(); ++Index)
	{
		ConvertHit(ScratchHits[Index], Start, End, OutHits[Index]);
	}
	return bBlocking;
}

bool UWorld::LineTraceSingleByChannel(FHitResult& OutHit, const FVector& Start, const FVector& End, ECollisionChannel TraceChannel,
	const FCollisionQueryParams& Params, const FCollisionResponseParams& ResponseParam) const
{
	if (TraceRecorder)
	{
		TraceRecorder->push_back({Start, End});
	}
	FPhysRaycastHit Hit;
	if (!PhysScene->RaycastSingle(Start, End, TraceChannel, Params, ResponseParam, Hit))
	{
		// A miss still resets OutHit to the traced segment, so a caller reusing the struct sees no
		// earlier hit.
		OutHit = FHitResult(Start, End);
		return false;
	}
	ConvertHit(Hit, Start, End, OutHit);
	return true;
}
