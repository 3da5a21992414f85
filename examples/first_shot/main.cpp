// One shot: a barrel fires a bullet down a range into a wall, and the bullet's impact is printed.
#include "EngineMinimal.h"
#include "TJBarrel.h"
#include "TJBullet.h"

#include <cstdio>

namespace
{
using FImpactSignature = void(bool, bool, FVector, FVector, FVector, FVector, FVector, FVector, float, AActor*, USceneComponent*, FName,
	UPhysicalMaterial*, FHitResult);

/// A bullet class as the game's content makes one: derived from ATJBullet, with a root component
/// that the flight moves (without one a bullet stays at the origin), and its impact event handled.
UClass* MakeBulletClass(int& OutImpacts)
{
	UClass* Slug = ContentClass::Create("Slug", ATJBullet::StaticClass());
	Slug->ContentConstructors.push_back([](UObject& Bullet) {
		static_cast<AActor&>(Bullet).CreateComponent<USceneComponent>(FName("Root"));
	});
	ContentClass::OverrideHook<FImpactSignature>(Slug, FName("OnImpact"),
		[&OutImpacts](UObject&, const std::function<FImpactSignature>&, bool Ricochet, bool PassedThrough, FVector Location,
			FVector IncomingVelocity, FVector, FVector, FVector, FVector, float, AActor*, USceneComponent* Component, FName,
			UPhysicalMaterial*, FHitResult) {
			++OutImpacts;
			std::printf("impact on %s at (%.1f, %.1f, %.1f) cm, %.0f cm/s%s\n", Component ? Component->GetName().c_str() : "nothing",
				Location.X, Location.Y, Location.Z, IncomingVelocity.Size(), Ricochet ? ", ricochet" : PassedThrough ? ", passed through" : "");
		});
	return Slug;
}
}

int main()
{
	UWorld* World = UWorld::CreateWorld();
	World->BeginPlay();

	// A wall 50 m down range: an actor whose root is a box with collision.
	const FTransform WallAt(FVector(5000.f, 0.f, 100.f));
	AActor* Wall = World->SpawnActorDeferred<AActor>(AActor::StaticClass(), WallAt);
	Wall->CreateComponent<UPrimitiveComponent>(FName("Body"))->SimpleShapes.push_back(FBodyShape::MakeBox(FVector(20.f, 300.f, 300.f)));
	UGameplayStatics::FinishSpawningActor(Wall, WallAt);

	// The shooter: a root and a barrel on it, facing +X, with the bullet class as its ammunition.
	int Impacts = 0;
	const FTransform ShooterAt(FVector(0.f, 0.f, 100.f));
	AActor* Shooter = World->SpawnActorDeferred<AActor>(AActor::StaticClass(), ShooterAt);
	USceneComponent* Root = Shooter->CreateComponent<USceneComponent>(FName("Root"));
	UTJBarrel* Barrel = Shooter->CreateComponent<UTJBarrel>(FName("Barrel"));
	Barrel->AttachToComponent(Root, FAttachmentTransformRules::KeepRelativeTransform);
	Barrel->FireMode = EFireMode::FM_Semiauto;
	Barrel->Ammo = {MakeBulletClass(Impacts)};
	UGameplayStatics::FinishSpawningActor(Shooter, ShooterAt);

	// Pull the trigger once and play two seconds at 60 frames a second.
	Barrel->Shoot(true);
	for (int Frame = 0; Frame < 120; ++Frame)
	{
		World->Tick(1.f / 60.f);
		FUObjectArray::Get().CollectGarbage();
	}

	World->DestroyWorld();
	FUObjectArray::Get().CollectGarbage();
	return Impacts > 0 ? 0 : 1;
}
