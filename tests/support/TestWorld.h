#pragma once

#include "EngineMinimal.h"

#include <memory>

/// A world for tests: begun play, with helpers that place static and simulating bodies. Frees the
/// world and everything in it when it goes.
class FTestWorld
{
public:
	explicit FTestWorld(bool bBeginPlay = true)
	{
		World = UWorld::CreateWorld();
		if (bBeginPlay)
		{
			World->BeginPlay();
		}
	}
	~FTestWorld()
	{
		World->DestroyWorld();
		FUObjectArray::Get().CollectGarbage();
	}
	FTestWorld(const FTestWorld&) = delete;
	FTestWorld& operator=(const FTestWorld&) = delete;

	UWorld& Get() const { return *World; }
	UWorld* operator->() const { return World; }

	/// Ticks the world Frames times, then frees what was destroyed.
	void Tick(float DeltaSeconds, int32 Frames = 1)
	{
		for (int32 Frame = 0; Frame < Frames; ++Frame)
		{
			World->Tick(DeltaSeconds);
			FUObjectArray::Get().CollectGarbage();
		}
	}

	UPhysicalMaterial* CreateMaterial(float Density = 1.f, float Restitution = 0.3f)
	{
		UPhysicalMaterial* Material = NewObject<UPhysicalMaterial>();
		Material->Density = Density;
		Material->Restitution = Restitution;
		Materials.push_back(TObjectPtr<UPhysicalMaterial>(Material));
		return Material;
	}

	/// An actor with a scene component as its root, at Location.
	AActor* CreateActor(const FVector& Location = FVector::ZeroVector, const UClass* Class = nullptr)
	{
		AActor* Actor = World->SpawnActorDeferred<AActor>(Class ? Class : AActor::StaticClass(), FTransform(Location));
		if (!Actor->GetRootComponent())
		{
			Actor->CreateComponent<USceneComponent>(FName("Root"));
		}
		return Cast<AActor>(UGameplayStatics::FinishSpawningActor(Actor, FTransform(Location)));
	}

	/// An actor whose root is a primitive with one simple shape, placed at Transform.
	UPrimitiveComponent* CreateShape(const FBodyShape& Shape, const FTransform& Transform, UPhysicalMaterial* Material = nullptr,
		ECollisionChannel ObjectType = ECC_WorldStatic, bool bSimulate = false)
	{
		AActor* Actor = World->SpawnActorDeferred<AActor>(AActor::StaticClass(), Transform);
		UPrimitiveComponent* Primitive = Actor->CreateComponent<UPrimitiveComponent>(FName("Body"));
		Primitive->SimpleShapes.push_back(Shape);
		Primitive->PhysMaterial = Material;
		Primitive->SetCollisionObjectType(ObjectType);
		Primitive->SetSimulatePhysics(bSimulate);
		UGameplayStatics::FinishSpawningActor(Actor, Transform);
		return Primitive;
	}

	/// An axis-aligned box from Min to Max.
	UPrimitiveComponent* CreateBox(const FVector& Min, const FVector& Max, UPhysicalMaterial* Material = nullptr,
		ECollisionChannel ObjectType = ECC_WorldStatic, bool bSimulate = false)
	{
		return CreateShape(FBodyShape::MakeBox((Max - Min) * 0.5f), FTransform((Min + Max) * 0.5f), Material, ObjectType, bSimulate);
	}

	/// A triangle mesh actor (complex collision only) at the origin.
	UPrimitiveComponent* CreateMesh(std::shared_ptr<const FTriMesh> Mesh, UPhysicalMaterial* Material = nullptr)
	{
		AActor* Actor = World->SpawnActorDeferred<AActor>(AActor::StaticClass(), FTransform::Identity);
		UPrimitiveComponent* Primitive = Actor->CreateComponent<UPrimitiveComponent>(FName("Mesh"));
		Primitive->ComplexMesh = std::move(Mesh);
		Primitive->PhysMaterial = Material;
		UGameplayStatics::FinishSpawningActor(Actor, FTransform::Identity);
		return Primitive;
	}

	/// A closed box as a triangle mesh (12 triangles facing outwards).
	static std::shared_ptr<FTriMesh> MakeBoxMesh(const FVector& Min, const FVector& Max, bool bTwoSided)
	{
		auto Mesh = std::make_shared<FTriMesh>();
		Mesh->bTwoSided = bTwoSided;
		for (int32 Corner = 0; Corner < 8; ++Corner)
		{
			Mesh->Vertices.push_back({(Corner & 1) ? Max.X : Min.X, (Corner & 2) ? Max.Y : Min.Y, (Corner & 4) ? Max.Z : Min.Z});
		}
		// Counter-clockwise seen from outside.
		const uint32 Faces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
		for (const auto& Face : Faces)
		{
			Mesh->Indices.insert(Mesh->Indices.end(), {Face[0], Face[1], Face[2], Face[0], Face[2], Face[3]});
		}
		return Mesh;
	}

private:
	UWorld* World;
	std::vector<TObjectPtr<UPhysicalMaterial>> Materials;
};
