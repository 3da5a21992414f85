/*
 * Carries components through registration, play and destruction, keeps the transforms of attached
 * scene components in step, and mirrors primitives into the physics and render scenes. A move
 * stores the relative and world transforms, calls OnUpdateTransform and then does the same for
 * each attached child. Primitives use that call to push the new pose to their body, and create and
 * destroy the body and render state in OnRegister and OnUnregister. A component finds its world
 * through its owner, so one without an owning actor has no world and gets neither tick nor body.
 */
#include "Actor.h"
#include "PrimitiveComponent.h"
#include "CollisionSceneProxy.h"
#include "PrimitiveSceneProxy.h"
#include "World.h"

#include <algorithm>

IMPLEMENT_CLASS(UActorComponent, "ActorComponent", "/Script/Engine", CLASS_Native | CLASS_Abstract, [](TClassBuilder<UActorComponent>& B) {
	TJ_PROPERTY(B, UActorComponent, bAutoActivate, CPF_Edit);
	B.Event<void(float)>("ReceiveTick", FUNC_BlueprintEvent, {"DeltaSeconds"});
})
IMPLEMENT_CLASS(USceneComponent, "SceneComponent", "/Script/Engine", CLASS_Native, [](TClassBuilder<USceneComponent>& B) {
	TJ_PROPERTY(B, USceneComponent, bHiddenInGame, CPF_Edit | CPF_BlueprintVisible);
	TJ_PROPERTY(B, USceneComponent, bVisible, CPF_Edit | CPF_BlueprintVisible);
	// Script sees the name SetWorldRotation but reaches the K2_ method, which takes a rotator and
	// converts it to a quaternion.
	B.Function<&USceneComponent::K2_SetWorldRotation>("SetWorldRotation", FUNC_BlueprintCallable | FUNC_Public, {"NewRotation"});
})
IMPLEMENT_CLASS(UPrimitiveComponent, "PrimitiveComponent", "/Script/Engine", CLASS_Native, [](TClassBuilder<UPrimitiveComponent>& B) {
	TJ_PROPERTY(B, UPrimitiveComponent, PhysMaterial, CPF_Edit | CPF_BlueprintVisible);
	TJ_PROPERTY(B, UPrimitiveComponent, MassInKgOverride, CPF_Edit);
})

UActorComponent::UActorComponent()
{
	PrimaryComponentTick.TickGroup = TG_DuringPhysics;
	PrimaryComponentTick.bCanEverTick = false;
}

// The owner is the outer object if that is an actor; a component placed inside anything else has
// none.
AActor* UActorComponent::GetOwner() const
{
	return Cast<AActor>(GetOuter());
}

UWorld* UActorComponent::GetWorld() const
{
	const AActor* Owner = GetOwner();
	return Owner ? Owner->GetWorld() : nullptr;
}

// The owner's role decides, so an authority-only function on a component is absorbed wherever it
// would be on its actor.
EFunctionCallspace UActorComponent::GetFunctionCallspace(const FFunction* Function) const
{
	const AActor* Owner = GetOwner();
	return Owner ? Owner->GetFunctionCallspace(Function) : Super::GetFunctionCallspace(Function);
}

bool UActorComponent::CallRemoteFunction(const FFunction* Function, void* Parms)
{
	UWorld* World = GetWorld();
	return World && World->NetDriver && World->NetDriver->ProcessComponentRemoteFunction(this, Function, Parms);
}

void UActorComponent::RegisterComponent()
{
	if (bRegistered || IsPendingKill())
	{
		return;
	}
	// Set before OnRegister and Activate run, so a nested RegisterComponent call returns at once
	// and IsRegistered already answers true there.
	bRegistered = true;
	PrimaryComponentTick.SetTickFunctionEnable(PrimaryComponentTick.bStartWithTickEnabled);
	AActor* TickOwner = GetOwner();
	UWorld* World = TickOwner ? TickOwner->GetWorld() : nullptr;
	if (World)
	{
		World->RegisterTickFunction(PrimaryComponentTick, TickOwner, this);
	}
	OnRegister();
	if (bAutoActivate)
	{
		Activate();
	}
	const AActor* Owner = GetOwner();
	// Covers a component registered while its actor is already in play. During a spawn the actor
	// has not begun yet, and AActor::BeginPlay starts the component later. Unregistering leaves
	// bHasBegunPlay set, so registering again does not begin play a second time.
	if (Owner && Owner->HasActorBegunPlay() && !bHasBegunPlay)
	{
		BeginPlay();
	}
}

void UActorComponent::UnregisterComponent()
{
	if (!bRegistered)
	{
		return;
	}
	// Runs while the component still counts as registered, and mirrors the order in
	// RegisterComponent.
	OnUnregister();
	bRegistered = false;
	FTickList::Unregister(PrimaryComponentTick);
}

void UActorComponent::BeginDestroy()
{
	// Also covers a component that is destroyed without passing through UnregisterComponent; the
	// tick list must not keep pointing at it.
	FTickList::Unregister(PrimaryComponentTick);
	Super::BeginDestroy();
}

// Ends play, unregisters, leaves the owner's list and only then marks itself. Marking comes last
// because weak references to the component read null from that point on.
void UActorComponent::DestroyComponent()
{
	if (IsPendingKill())
	{
		return;
	}
	if (bHasBegunPlay)
	{
		EndPlay(EEndPlayReason::Destroyed);
	}
	UnregisterComponent();
	if (AActor* Owner = GetOwner())
	{
		Owner->RemoveOwnedComponent(this);
	}
	MarkPendingKill();
}

void UActorComponent::BeginPlay()
{
	bHasBegunPlay = true;
}

void UActorComponent::EndPlay(EEndPlayReason::Type)
{
	bHasBegunPlay = false;
}

void UActorComponent::TickComponent(float DeltaTime, ELevelTick, FTickFunction*)
{
	ReceiveTick(DeltaTime);
}

void UActorComponent::ReceiveTick(float DeltaSeconds)
{
	static const FName NAME_ReceiveTick("ReceiveTick");
	DispatchEvent<void(float)>(this, NAME_ReceiveTick, DeltaSeconds);
}

void UActorComponent::SetComponentTickEnabled(bool bEnabled)
{
	PrimaryComponentTick.SetTickFunctionEnable(bEnabled);
}

void UActorComponent::Activate(bool)
{
	bIsActive = true;
}

void UActorComponent::Deactivate()
{
	bIsActive = false;
}

// Recomputes the world transform from the relative one, then recurses into the children through
// PropagateTransformUpdate. Only a component without a parent tests the kill height.
void USceneComponent::UpdateComponentToWorld(ETeleportType Teleport)
{
	const USceneComponent* Parent = AttachParent.Get();
	ComponentToWorld = Parent ? RelativeTransform * Parent->ComponentToWorld : RelativeTransform;
	if (!Parent)
	{
		CheckKillZ();
	}
	PropagateTransformUpdate(Teleport);
}

// Inline, ahead of the setters: every move of a flying actor comes here. One comparison in the
// common case; the world walks no actors for its kill height. A location that is not a number is
// out of the world too.
inline void USceneComponent::CheckKillZ()
{
	// The negated >= is what catches a NaN, for which every comparison is false; a plain Z < KillZ
	// would let it through. With KillZ at -1000, a Z of -1000 stays and -1000.5 is noted.
	// RegisteredWorld is null before registration, which switches the test off.
	if (RegisteredWorld && !(ComponentToWorld.Translation.Z >= RegisteredWorld->KillZ)) [[unlikely]]
	{
		NoteBelowKillZ();
	}
}

void USceneComponent::NoteBelowKillZ()
{
	AActor* Owner = GetOwner();
	// Only the actor's root speaks for the actor; another unattached component may lie below the
	// kill height without consequence. RegisteredWorld is used untested, as CheckKillZ has just
	// tested it.
	if (Owner && Owner->GetRootComponent() == this)
	{
		RegisteredWorld->NoteFellOutOfWorld(Owner);
	}
}

void USceneComponent::PropagateTransformUpdate(ETeleportType Teleport)
{
	// This component's world transform must be final by now, since the children compose theirs
	// from it.
	OnUpdateTransform(Teleport);
	// Walks the live list, not a copy, so code run by a child's update must not attach to or
	// detach from this component.
	for (const TWeakObjectPtr<USceneComponent>& Child : AttachChildren)
	{
		if (USceneComponent* ChildComponent = Child.Get())
		{
			ChildComponent->UpdateComponentToWorld(Teleport);
		}
	}
}

// Inline, ahead of the setters that use it: each passes the parts of its new transform, mostly
// parts of the current one. Forced: with the kill-height test the compiler would call it instead,
// which costs a frame of flying bullets some 3% more instructions.
[[gnu::always_inline]] inline void USceneComponent::ApplyWorldTransform(
	const FQuat& Rotation, const FVector& Location, const FVector& Scale, ETeleportType Teleport)
{
	// The parent is resolved once for both transforms: nothing between them can detach it.
	if (const USceneComponent* Parent = AttachParent.Get())
	{
		// Below a parent the transform is stored relative, and the world one composed back from it.
		RelativeTransform = FTransform(Rotation, Location, Scale).GetRelativeTransform(Parent->ComponentToWorld);
		// With an unrotated, unscaled parent at X 100, a requested X of 130 is stored as 30 and
		// composed back to 130. Rounding may make the result differ slightly from the request, but
		// it agrees with what UpdateComponentToWorld would compute later.
		ComponentToWorld = RelativeTransform * Parent->ComponentToWorld;
	}
	else
	{
		// A root keeps the world transform bit for bit. Field by field, not through a whole temporary
		// transform: reading a transform back right after storing it in pieces stalls the processor on
		// every move of a flying actor. Each field is written from its own part only, so parts that
		// refer to either transform stay valid.
		RelativeTransform.Rotation = Rotation;
		RelativeTransform.Translation = Location;
		RelativeTransform.Scale3D = Scale;
		ComponentToWorld.Rotation = Rotation;
		ComponentToWorld.Translation = Location;
		ComponentToWorld.Scale3D = Scale;
		CheckKillZ();
	}
	PropagateTransformUpdate(Teleport);
}

void USceneComponent::SetWorldTransform(const FTransform& NewTransform, bool, FHitResult*, ETeleportType Teleport)
{
	ApplyWorldTransform(NewTransform.GetRotation(), NewTransform.GetLocation(), NewTransform.GetScale3D(), Teleport);
}

void USceneComponent::SetWorldLocation(const FVector& NewLocation, bool, FHitResult*, ETeleportType Teleport)
{
	// Hands over references into ComponentToWorld itself for the parts that stay as they are.
	ApplyWorldTransform(ComponentToWorld.GetRotation(), NewLocation, ComponentToWorld.GetScale3D(), Teleport);
}

void USceneComponent::K2_SetWorldRotation(FRotator NewRotation)
{
	SetWorldRotation(NewRotation.Quaternion());
}

void USceneComponent::SetWorldRotation(const FQuat& NewRotation, bool, FHitResult*, ETeleportType Teleport)
{
	ApplyWorldTransform(NewRotation, ComponentToWorld.GetLocation(), ComponentToWorld.GetScale3D(), Teleport);
}

void USceneComponent::SetWorldLocationAndRotation(const FVector& NewLocation, const FQuat& NewRotation, bool, FHitResult*, ETeleportType Teleport)
{
	ApplyWorldTransform(NewRotation, NewLocation, ComponentToWorld.GetScale3D(), Teleport);
}

void USceneComponent::SetWorldScale3D(const FVector& NewScale)
{
	FTransform NewTransform = ComponentToWorld;
	NewTransform.SetScale3D(NewScale);
	SetWorldTransform(NewTransform);
}

void USceneComponent::SetRelativeTransform(const FTransform& NewTransform, ETeleportType Teleport)
{
	RelativeTransform = NewTransform;
	UpdateComponentToWorld(Teleport);
}

void USceneComponent::SetWorldTransformFromPhysics(const FTransform& NewTransform)
{
	// Stops OnUpdateTransform from sending the pose back to the body it just came from. The flag
	// belongs to this component alone, so attached children with bodies of their own still push
	// their new poses.
	bUpdatingFromPhysics = true;
	SetWorldTransform(NewTransform);
	bUpdatingFromPhysics = false;
}

bool USceneComponent::AttachToComponent(USceneComponent* Parent, const FAttachmentTransformRules& Rules)
{
	// The walk starts at Parent itself, so attaching to oneself is refused as well as attaching to
	// a descendant. Either would make a loop that transform updates never leave. Nothing has been
	// changed at this point.
	for (const USceneComponent* Ancestor = Parent; Ancestor; Ancestor = Ancestor->GetAttachParent())
	{
		if (Ancestor == this)
		{
			return false;
		}
	}
	const FTransform WorldTransform = ComponentToWorld;
	DetachFromComponent();
	// A null Parent is a plain detach and counts as success.
	if (!Parent)
	{
		return true;
	}
	AttachParent = Parent;
	// Both directions are recorded: AttachParent is used to compose the transform, AttachChildren
	// to pass moves down. DetachFromComponent has to undo both.
	Parent->AttachChildren.push_back(TWeakObjectPtr<USceneComponent>(this));
	switch (Rules.Rule)
	{
	// KeepWorld turns the saved world transform into one relative to the parent: with both
	// unrotated and unscaled, a component at X 130 under a parent at X 100 gets X 30. SnapToTarget
	// drops offset and rotation and keeps only the scale.
	case EAttachmentRule::KeepWorld: RelativeTransform = WorldTransform.GetRelativeTransform(Parent->ComponentToWorld); break;
	case EAttachmentRule::SnapToTarget: RelativeTransform = FTransform(FQuat::Identity, FVector::ZeroVector, RelativeTransform.GetScale3D()); break;
	case EAttachmentRule::KeepRelative: break;
	}
	// Needed for each rule, as it also brings the body and the children up to date.
	UpdateComponentToWorld(ETeleportType::TeleportPhysics);
	return true;
}

void USceneComponent::DetachFromComponent()
{
	USceneComponent* Parent = AttachParent.Get();
	if (!Parent)
	{
		// Clears a reference to a parent that is gone, so that it reads as never set.
		AttachParent.Reset();
		return;
	}
	const TWeakObjectPtr<USceneComponent> Self(this);
	std::erase(Parent->AttachChildren, Self);
	AttachParent.Reset();
	// Without a parent the relative transform is the world one. The component stays where it is,
	// so no update has to be sent.
	RelativeTransform = ComponentToWorld;
}

void USceneComponent::ApplyWorldOffset(const FVector& InOffset, bool)
{
	// An attached component is carried along by its parent; shifting it here too would move it
	// twice.
	if (!AttachParent.Get())
	{
		SetWorldLocation(GetComponentLocation() + InOffset, false, nullptr, ETeleportType::TeleportPhysics);
	}
}

void USceneComponent::OnRegister()
{
	Super::OnRegister();
	// Kept so that the kill-height test on every move need not look the world up through the
	// owner.
	RegisteredWorld = GetWorld();
	// A component placed below the kill height before it was registered is out of the world too.
	if (!AttachParent.Get())
	{
		CheckKillZ();
	}
}

void USceneComponent::OnUnregister()
{
	RegisteredWorld = nullptr;
	Super::OnUnregister();
}

void USceneComponent::BeginDestroy()
{
	// Detaching a child can erase its entry from AttachChildren, so the loop runs over a copy.
	for (const TWeakObjectPtr<USceneComponent>& Child : std::vector(AttachChildren))
	{
		if (USceneComponent* ChildComponent = Child.Get())
		{
			ChildComponent->DetachFromComponent();
		}
	}
	DetachFromComponent();
	Super::BeginDestroy();
}

UPrimitiveComponent::UPrimitiveComponent() = default;

ECollisionEnabled UPrimitiveComponent::EffectiveCollision() const
{
	const AActor* Owner = GetOwner();
	// The actor's switch overrides the component's setting without overwriting it, so
	// CollisionEnabled applies again once the actor's collision is turned back on.
	return Owner && !Owner->GetActorEnableCollision() ? ECollisionEnabled::NoCollision : CollisionEnabled;
}

void UPrimitiveComponent::CreatePhysicsState()
{
	UWorld* World = GetWorld();
	// Makes no second body, and none without a world or without a shape. This early return is why
	// RecreatePhysicsState has to destroy the old body first.
	if (Body || !World || (SimpleShapes.empty() && !ComplexMesh))
	{
		return;
	}
	FPhysBodyDesc Desc;
	Desc.SimpleShapes = SimpleShapes;
	Desc.ComplexMesh = ComplexMesh;
	Desc.Transform = GetComponentTransform();
	Desc.bSimulatePhysics = bSimulatePhysics;
	Desc.MassInKgOverride = MassInKgOverride;
	Desc.CollisionEnabled = EffectiveCollision();
	Desc.ObjectType = ObjectType;
	Desc.Responses = Responses;
	Desc.PhysMaterial = PhysMaterial.Get();
	const AActor* Owner = GetOwner();
	Desc.OwnerActorId = Owner ? Owner->GetUniqueID() : -1;
	Desc.ComponentId = GetUniqueID();
	// The body keeps a plain pointer to this component, so it must be destroyed before the
	// component is freed; OnUnregister sees to that.
	Desc.UserData = this;
	Body = World->GetPhysicsScene().CreateBody(Desc);
}

void UPrimitiveComponent::DestroyPhysicsState()
{
	if (Body)
	{
		if (UWorld* World = GetWorld())
		{
			World->GetPhysicsScene().DestroyBody(Body);
		}
		Body = nullptr;
	}
}

// Takes up changes to the values that are only read while a body is created, such as the shapes or
// MassInKgOverride. An unregistered component ends up without a body.
void UPrimitiveComponent::RecreatePhysicsState()
{
	DestroyPhysicsState();
	if (IsRegistered())
	{
		CreatePhysicsState();
	}
}

void UPrimitiveComponent::OnRegister()
{
	Super::OnRegister();
	// The body comes before the render state, because FCollisionSceneProxy asks it whether it is
	// simulating to choose a colour.
	CreatePhysicsState();
	CreateRenderState();
}

void UPrimitiveComponent::OnUnregister()
{
	// Leaves both scenes first, while the base class still holds its world.
	DestroyPhysicsState();
	DestroyRenderState();
	Super::OnUnregister();
}

void UPrimitiveComponent::CreateRenderState()
{
	// Set even without a scene to add to, so the flag tells that this step ran, not that a proxy
	// exists.
	bRenderStateCreated = true;
	bRenderStateDirty = false;
	UWorld* World = GetWorld();
	if (World && World->Scene)
	{
		World->Scene->AddPrimitive(this);
	}
}

void UPrimitiveComponent::DestroyRenderState()
{
	UWorld* World = GetWorld();
	if (World && World->Scene)
	{
		World->Scene->RemovePrimitive(this);
	}
	// A proxy can only come from the world's scene; without one left there is nothing to hand back.
	check(!SceneProxy || (World && World->Scene));
	bRenderStateCreated = false;
}

FPrimitiveSceneProxy* UPrimitiveComponent::CreateSceneProxy()
{
	// No proxy when there is nothing to outline, by the same test that denies such a component a
	// body. The caller takes over the new object.
	return SimpleShapes.empty() && !ComplexMesh ? nullptr : new FCollisionSceneProxy(this);
}

void UPrimitiveComponent::RecreateRenderState()
{
	if (!IsRegistered())
	{
		return;
	}
	DestroyRenderState();
	CreateRenderState();
}

void UPrimitiveComponent::OnUpdateTransform(ETeleportType Teleport)
{
	Super::OnUpdateTransform(Teleport);
	if (Body && !bUpdatingFromPhysics)
	{
		// CreatePhysicsState makes a body only when there is a world, and this call, like those
		// below, relies on that world still being reachable while Body is set.
		GetWorld()->GetPhysicsScene().SetBodyTransform(Body, GetComponentTransform());
	}
}

void UPrimitiveComponent::SetCollisionEnabled(ECollisionEnabled NewEnabled)
{
	CollisionEnabled = NewEnabled;
	// Goes through EffectiveCollision, so while the actor's collision is off the body stays
	// without collision and the new setting waits.
	OnActorCollisionChanged();
}

void UPrimitiveComponent::OnActorCollisionChanged()
{
	if (Body)
	{
		GetWorld()->GetPhysicsScene().SetCollisionEnabled(Body, EffectiveCollision());
	}
}

void UPrimitiveComponent::SetCollisionObjectType(ECollisionChannel Channel)
{
	// The setters from here on store the value first and then pass it to an existing body. Without
	// a body the stored value takes effect when CreatePhysicsState next reads it.
	ObjectType = Channel;
	if (Body)
	{
		GetWorld()->GetPhysicsScene().SetObjectType(Body, Channel);
	}
}

void UPrimitiveComponent::SetCollisionResponseToChannel(ECollisionChannel Channel, ECollisionResponse Response)
{
	Responses.SetResponse(Channel, Response);
	if (Body)
	{
		GetWorld()->GetPhysicsScene().SetResponses(Body, Responses);
	}
}

void UPrimitiveComponent::SetCollisionResponseToAllChannels(ECollisionResponse Response)
{
	Responses.SetAllChannels(Response);
	if (Body)
	{
		GetWorld()->GetPhysicsScene().SetResponses(Body, Responses);
	}
}

void UPrimitiveComponent::SetSimulatePhysics(bool bSimulate)
{
	bSimulatePhysics = bSimulate;
	if (Body)
	{
		GetWorld()->GetPhysicsScene().SetSimulatePhysics(Body, bSimulate);
	}
}

bool UPrimitiveComponent::IsSimulatingPhysics(FName) const
{
	// Asks the body, not bSimulatePhysics: a component set to simulate but not yet registered
	// answers false.
	return Body && GetWorld()->GetPhysicsScene().IsSimulatingPhysics(Body);
}

FVector UPrimitiveComponent::GetPhysicsLinearVelocity(FName) const
{
	return Body ? GetWorld()->GetPhysicsScene().GetLinearVelocity(Body) : FVector::ZeroVector;
}

FVector UPrimitiveComponent::GetPhysicsLinearVelocityAtPoint(const FVector& Point, FName) const
{
	return Body ? GetWorld()->GetPhysicsScene().GetLinearVelocityAtPoint(Body, Point) : FVector::ZeroVector;
}

void UPrimitiveComponent::SetPhysicsLinearVelocity(const FVector& NewVelocity)
{
	if (Body)
	{
		GetWorld()->GetPhysicsScene().SetLinearVelocity(Body, NewVelocity);
	}
}

void UPrimitiveComponent::AddImpulseAtLocation(const FVector& Impulse, const FVector& Location, FName)
{
	if (Body)
	{
		GetWorld()->GetPhysicsScene().AddImpulseAtLocation(Body, Impulse, Location);
	}
}

float UPrimitiveComponent::GetMass() const
{
	// Zero stands for no body, so test it before dividing by the mass.
	return Body ? GetWorld()->GetPhysicsScene().GetMass(Body) : 0.f;
}

// Tests the segment against this component's body alone. On a miss, or without a body, it returns
// false and leaves OutHit untouched.
bool UPrimitiveComponent::LineTraceComponent(FHitResult& OutHit, const FVector& Start, const FVector& End, const FCollisionQueryParams& Params) const
{
	if (!Body)
	{
		return false;
	}
	FPhysRaycastHit Hit;
	if (!GetWorld()->GetPhysicsScene().RaycastBody(Body, Start, End, Params, Hit))
	{
		return false;
	}
	UWorld::ConvertHit(Hit, Start, End, OutHit);
	// Set after the conversion so that it holds whatever ConvertHit wrote: a hit on the one body
	// asked about counts as blocking.
	OutHit.bBlockingHit = true;
	return true;
}
