#include "TestWorld.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
/// What ticked, in order, with the delta it got.
struct FTickLog
{
	std::vector<std::string> Names;
	std::vector<float> Deltas;
	/// Runs inside the tick of the object of that name, before it is logged.
	std::function<void(const std::string&)> OnTick;

	void Add(const std::string& Name, float Delta)
	{
		if (OnTick)
		{
			OnTick(Name);
		}
		Names.push_back(Name);
		Deltas.push_back(Delta);
	}
	std::vector<std::string> Take()
	{
		std::vector<std::string> Out;
		Out.swap(Names);
		Deltas.clear();
		return Out;
	}
};
FTickLog GTickLog;
}

class ATickProbeActor : public AActor
{
	DECLARE_CLASS(ATickProbeActor, AActor)
public:
	ATickProbeActor() { PrimaryActorTick.bCanEverTick = true; }
	void Tick(float DeltaSeconds) override
	{
		Super::Tick(DeltaSeconds);
		GTickLog.Add(GetName(), DeltaSeconds);
	}
};
IMPLEMENT_CLASS(ATickProbeActor, "TickProbeActor", "/Script/Tests", CLASS_Native, [](TClassBuilder<ATickProbeActor>&) {})

class UTickProbeComponent : public UActorComponent
{
	DECLARE_CLASS(UTickProbeComponent, UActorComponent)
public:
	UTickProbeComponent() { PrimaryComponentTick.bCanEverTick = true; }
	void TickComponent(float DeltaTime, ELevelTick TickType, FTickFunction* ThisTickFunction) override
	{
		Super::TickComponent(DeltaTime, TickType, ThisTickFunction);
		GTickLog.Add(GetOwner()->GetName() + "." + GetName(), DeltaTime);
	}
};
IMPLEMENT_CLASS(UTickProbeComponent, "TickProbeComponent", "/Script/Tests", CLASS_Native, [](TClassBuilder<UTickProbeComponent>&) {})

namespace
{
class TickListTest : public ::testing::Test
{
protected:
	void SetUp() override { GTickLog = FTickLog(); }
	void TearDown() override { GTickLog = FTickLog(); }

	/// A ticking actor of that name in Group; non-ticking when bCanEverTick is false.
	AActor* Spawn(const char* Name, ETickingGroup Group = TG_PrePhysics, bool bCanEverTick = true)
	{
		FActorSpawnParameters Params;
		Params.Name = Name ? FName(Name) : NAME_None;
		Params.bDeferConstruction = true;
		AActor* Actor = World->SpawnActor<AActor>(ATickProbeActor::StaticClass(), FTransform::Identity, Params);
		Actor->PrimaryActorTick.TickGroup = Group;
		Actor->PrimaryActorTick.bCanEverTick = bCanEverTick;
		UGameplayStatics::FinishSpawningActor(Actor, FTransform::Identity);
		return Actor;
	}
	UActorComponent* AddComponent(AActor* Actor, const char* Name, ETickingGroup Group = TG_PrePhysics)
	{
		UTickProbeComponent* Component = NewObject<UTickProbeComponent>(Actor, nullptr, FName(Name));
		Component->PrimaryComponentTick.TickGroup = Group;
		Actor->AddOwnedComponent(Component);
		Component->RegisterComponent();
		return Component;
	}

	FTestWorld World;
};

using FNames = std::vector<std::string>;

TEST_F(TickListTest, ActorsTickInSpawnOrderEachBeforeItsComponents)
{
	AActor* A = Spawn("A");
	AddComponent(A, "Early");
	Spawn("B", TG_PostPhysics);
	AActor* C = Spawn("C");
	AddComponent(C, "Late", TG_PostPhysics);
	// Added after B and C were spawned, it still ticks with its own actor, after its sibling.
	AddComponent(A, "Added");
	World.Tick(0.1f);
	EXPECT_EQ(GTickLog.Take(), (FNames{"A", "A.Early", "A.Added", "C", "B", "C.Late"}));

	// Switched off and on again, as a pool does, A keeps its place ahead of the actors after it.
	A->SetActorTickEnabled(false);
	World.Tick(0.1f);
	EXPECT_EQ(GTickLog.Take(), (FNames{"A.Early", "A.Added", "C", "B", "C.Late"}));
	A->SetActorTickEnabled(true);
	World.Tick(0.1f);
	EXPECT_EQ(GTickLog.Take(), (FNames{"A", "A.Early", "A.Added", "C", "B", "C.Late"}));
}

TEST_F(TickListTest, ChangesDuringAGroupActAsACursorOverTheActors)
{
	AActor* A = Spawn("A");
	Spawn("B");
	AActor* C = Spawn("C");
	AActor* D = Spawn("D");
	AActor* E = Spawn("E");
	A->SetActorTickEnabled(false);
	C->SetActorTickEnabled(false);
	bool bChanged = false;
	GTickLog.OnTick = [&](const std::string& Name) {
		if (Name != "B" || bChanged)
		{
			return;
		}
		bChanged = true;
		A->SetActorTickEnabled(true); // behind the cursor: from the next frame on
		C->SetActorTickEnabled(true); // ahead of it: in this group
		D->Destroy();                 // stops at once
		E->SetActorTickEnabled(false);
		Spawn("F");                   // spawned during the group: waits for the next frame
		Spawn("G", TG_PostPhysics);   // ticks in a later group of this frame
	};
	World.Tick(0.1f);
	EXPECT_EQ(GTickLog.Take(), (FNames{"B", "C", "G"}));
	World.Tick(0.1f);
	EXPECT_EQ(GTickLog.Take(), (FNames{"A", "B", "C", "F", "G"}));
}

TEST_F(TickListTest, ComponentsTickWithTheDilationTheirActorHadBeforeItsTick)
{
	AActor* A = Spawn("A");
	AddComponent(A, "Part");
	A->CustomTimeDilation = 0.5f;
	GTickLog.OnTick = [&](const std::string& Name) {
		if (Name == "A")
		{
			A->CustomTimeDilation = 2.f;
		}
	};
	World.Tick(0.1f);
	ASSERT_EQ(GTickLog.Deltas.size(), 2u);
	EXPECT_FLOAT_EQ(GTickLog.Deltas[0], 0.05f);
	EXPECT_FLOAT_EQ(GTickLog.Deltas[1], 0.05f);
	GTickLog.Take();
	World.Tick(0.1f);
	ASSERT_EQ(GTickLog.Deltas.size(), 2u);
	EXPECT_FLOAT_EQ(GTickLog.Deltas[1], 0.2f);
}

TEST_F(TickListTest, OnlyEnabledTicksAreListed)
{
	for (int32 Index = 0; Index < 1000; ++Index)
	{
		Spawn(nullptr, TG_PrePhysics, false);
	}
	AActor* Ticking = Spawn("Ticking");
	UActorComponent* Part = AddComponent(Ticking, "Part", TG_DuringPhysics);
	EXPECT_EQ(World->GetNumListedTicks(TG_PrePhysics), 1);
	EXPECT_EQ(World->GetNumListedTicks(TG_DuringPhysics), 1);
	Ticking->SetActorTickEnabled(false);
	Part->SetComponentTickEnabled(false);
	World.Tick(0.1f);
	EXPECT_EQ(World->GetNumListedTicks(TG_PrePhysics), 0);
	EXPECT_EQ(World->GetNumListedTicks(TG_DuringPhysics), 0);
	EXPECT_TRUE(GTickLog.Take().empty());
	Ticking->SetActorTickEnabled(true);
	Part->UnregisterComponent();
	EXPECT_EQ(World->GetNumListedTicks(TG_PrePhysics), 1);
	Ticking->Destroy();
	EXPECT_EQ(World->GetNumListedTicks(TG_PrePhysics), 0);
	World.Tick(0.1f);
	EXPECT_TRUE(GTickLog.Take().empty());
}
}
