/*
 * Pins down what UTJBarrel shows to the reflection system and what a freshly built barrel holds.
 * Expected properties, replicated fields, events and functions sit in tables that are compared
 * with the registered class, either by position or by name. Other tests read the class default
 * object or create barrels to check starting values, random seeding and event binding. Most
 * expectations are exact, so adding, moving or reflagging a reflected property means updating the
 * tables here.
 */
#include "BulletTestUtils.h"
#include "TJBarrel.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// One expected property. Flags is compared for equality, so an extra flag on the real property
// fails just as a missing one does.
struct FBarrelPropertyRow
{
	const char* Name;
	EPropertyKind Kind;
	EPropertyFlags Flags;
};
}

TEST(TJBarrelClass, PropertiesInDeclarationOrderWithTypesAndFlags)
{
	using K = EPropertyKind;
	constexpr EPropertyFlags E = CPF_Edit;
	constexpr EPropertyFlags V = CPF_BlueprintVisible;
	constexpr EPropertyFlags R = CPF_Net;
	// Position matters: row N is compared with own property N, so a property inserted in the
	// middle shifts every later row. The rows carrying R are the same eight fields that the
	// replication test lists, though in a different order there.
	const FBarrelPropertyRow Rows[] = {
		{"DebugArrowSize", K::Float, E | V},
		{"InheritVelocity", K::Float, E | V},
		{"RecoilMultiplier", K::Float, E | V},
		{"AdditionalVelocity", K::Vector, E | V},
		{"Spread", K::Float, E | V},
		{"MuzzleVelocityMultiplierMin", K::Float, E | V},
		{"MuzzleVelocityMultiplierMax", K::Float, E | V},
		{"FireRateMin", K::Float, E | V},
		{"FireRateMax", K::Float, E | V},
		{"FireMode", K::Enum, E | V | R},
		{"ShootingBlocked", K::Bool, E | V | R},
		{"BurstCount", K::Int32, E | V},
		{"GatlingAutoSpool", K::Bool, E | V},
		{"GatlingSpoolUpTime", K::Float, E | V},
		{"GatlingSpoolDownTime", K::Float, E | V},
		{"GatlingPhase", K::Float, V},
		{"CycleAmmo", K::Bool, E | V},
		{"CycleAmmoUnlimited", K::Bool, E | V},
		{"Ammo", K::Array, E | V | R},
		{"CycleAmmoCount", K::Int32, E | V | R},
		{"CycleAmmoPos", K::Int32, E | V | R},
		{"ChamberedBullet", K::Class, V | R},
		{"Shooting", K::Bool, V | R},
		{"Spooling", K::Bool, V | R},
		{"GatlingRPS", K::Float, V},
		{"LoadNext", K::Bool, V},
		{"Cooldown", K::Float, V},
		{"BurstRemaining", K::Int32, V},
		{"ReplicateVariables", K::Bool, E},
		{"ReplicateShotFiredEvents", K::Bool, E},
		{"ClientSideAim", K::Bool, E},
		{"ClientAimUpdateFrequency", K::Float, E},
		{"ClientAimDistanceLimit", K::Float, E},
		{"BeforeShotFired", K::MulticastDelegate, CPF_BlueprintAssignable},
		{"ShotFired", K::MulticastDelegate, CPF_BlueprintAssignable},
		{"AmmoDepleted", K::MulticastDelegate, CPF_BlueprintAssignable},
		{"ReadyToShoot", K::MulticastDelegate, CPF_BlueprintAssignable},
	};
	// Looking the class up by path, then comparing it with StaticClass(), proves that the
	// registered name leads to this very class object.
	const UClass* Class = FReflectionRegistry::Get().FindClass("/Script/Trajectra.TJBarrel");
	ASSERT_EQ(Class, UTJBarrel::StaticClass());
	EXPECT_EQ(Class->GetSuperClass(), UPrimitiveComponent::StaticClass());
	const std::vector<FProperty>& Own = Class->GetOwnProperties();
	// Must be fatal: the loop runs to Own.size() and indexes Rows with the same counter, so a
	// longer class would read past the table.
	ASSERT_EQ(Own.size(), std::size(Rows));
	for (size_t Index = 0; Index < Own.size(); ++Index)
	{
		SCOPED_TRACE(Rows[Index].Name);
		EXPECT_EQ(Own[Index].Name.ToString(), Rows[Index].Name);
		EXPECT_EQ(Own[Index].Type->Kind, Rows[Index].Kind);
		EXPECT_EQ(Own[Index].Flags, Rows[Index].Flags);
	}
	// The kind alone does not say which enum or class a property refers to. Counting rows from
	// zero, 9 is FireMode, 18 is Ammo and 21 is ChamberedBullet; these indices must move if the
	// table does.
	EXPECT_EQ(Own[9].Type->Enum(), StaticEnum<EFireMode>());
	EXPECT_EQ(Own[18].Type->Inner->Kind, EPropertyKind::Class);
	EXPECT_EQ(Own[18].Type->Inner->PropertyClass(), ATJBullet::StaticClass());
	EXPECT_EQ(Own[21].Type->PropertyClass(), ATJBullet::StaticClass());
}

TEST(TJBarrelClass, ConstructionDefaults)
{
	// Reads the class default object, so the values are those of construction, with no world or
	// owner involved.
	const UTJBarrel* Barrel = GetDefault<UTJBarrel>();
	EXPECT_EQ(Barrel->DebugArrowSize, 100.f);
	EXPECT_EQ(Barrel->BurstCount, 3);
	EXPECT_EQ(Barrel->ClientAimUpdateFrequency, 30.f);
	EXPECT_EQ(Barrel->ClientAimDistanceLimit, 200.f);
	for (const float Value : {Barrel->InheritVelocity, Barrel->RecoilMultiplier, Barrel->MuzzleVelocityMultiplierMin,
			 Barrel->MuzzleVelocityMultiplierMax, Barrel->FireRateMin, Barrel->FireRateMax, Barrel->GatlingSpoolUpTime,
			 Barrel->GatlingSpoolDownTime, Barrel->GatlingRPS})
	{
		EXPECT_EQ(Value, 1.f);
	}
	EXPECT_EQ(Barrel->FireMode, EFireMode::FM_Auto);
	for (const bool bSet : {Barrel->CycleAmmo, Barrel->CycleAmmoUnlimited, Barrel->GatlingAutoSpool, Barrel->LoadNext,
			 Barrel->ReplicateVariables, Barrel->ReplicateShotFiredEvents})
	{
		EXPECT_TRUE(bSet);
	}
	// bRemoteAimValid has no row in the property table, so reflection does not cover it and its
	// start value is checked directly.
	for (const bool bClear : {Barrel->ShootingBlocked, Barrel->Shooting, Barrel->Spooling, Barrel->ClientSideAim, Barrel->bRemoteAimValid})
	{
		EXPECT_FALSE(bClear);
	}
	EXPECT_TRUE(Barrel->Ammo.empty());
	EXPECT_EQ(Barrel->ChamberedBullet.Get(), nullptr);
	EXPECT_EQ(Barrel->AdditionalVelocity, FVector::ZeroVector);
	EXPECT_EQ(Barrel->Spread, 0.f);
	EXPECT_EQ(Barrel->GatlingPhase, 0.f);
	EXPECT_EQ(Barrel->Cooldown, 0.f);
	EXPECT_EQ(Barrel->BurstRemaining, 0);
	EXPECT_TRUE(Barrel->PrimaryComponentTick.bCanEverTick);
	EXPECT_EQ(Barrel->PrimaryComponentTick.TickGroup, TG_DuringPhysics);
	EXPECT_TRUE(Barrel->bHiddenInGame);
	EXPECT_TRUE(Barrel->bAutoActivate);
	EXPECT_TRUE(Barrel->GetIsReplicated());
}

TEST(TJBarrelClass, EachBarrelSeedsItsStreamWithTheNextRandAndKeepsItsConstructionRate)
{
	FTestWorld World;
	AActor* Actor = World.CreateActor();
	UClass* Fast = ContentClass::Create("FastBarrel", UTJBarrel::StaticClass());
	// Changes the default object of the derived class alone; B below is created without that
	// class. This also happens before the second srand, so that nothing drawn while building the
	// class can shift the sequence.
	Fast->GetDefaultObject<UTJBarrel>()->FireRateMin = 10.f;
	std::srand(77);
	const int32 First = std::rand();
	const int32 Second = std::rand();
	// Seeding again with the same value rewinds the generator, so the two creations below should
	// draw First and Second in that order. Another rand call in between would break the match.
	std::srand(77);
	UTJBarrel* A = Actor->CreateComponent<UTJBarrel>("A", Fast);
	UTJBarrel* B = Actor->CreateComponent<UTJBarrel>("B");
	EXPECT_EQ(A->FireRandomStream.InitialSeed, First);
	// Seed still equals InitialSeed, which shows that creating the barrel drew nothing from its
	// own stream.
	EXPECT_EQ(A->FireRandomStream.Seed, First);
	EXPECT_EQ(B->FireRandomStream.InitialSeed, Second);
	// Content's FireRateMin arrives after construction: the gatling rate starts at the default 1.
	EXPECT_EQ(A->FireRateMin, 10.f);
	EXPECT_EQ(A->GatlingRPS, 1.f);
}

TEST(TJBarrelClass, ReplicatedListIsTheBaseThenTheEightInOrder)
{
	std::vector<FLifetimeProperty> Props;
	GetDefault<UTJBarrel>()->GetLifetimeReplicatedProps(Props);
	std::vector<FLifetimeProperty> Base;
	// The qualified call bypasses the virtual override and collects just the base class's entries.
	// Their number is the offset at which the barrel's own entries begin.
	GetDefault<UTJBarrel>()->UPrimitiveComponent::GetLifetimeReplicatedProps(Base);
	const char* Names[] = {"FireMode", "CycleAmmoCount", "CycleAmmoPos", "Ammo", "ChamberedBullet", "Shooting", "ShootingBlocked", "Spooling"};
	// Fatal because the loop reads Props at Base.size() + Index, which would run past the end of a
	// shorter list.
	ASSERT_EQ(Props.size(), Base.size() + std::size(Names));
	for (size_t Index = 0; Index < std::size(Names); ++Index)
	{
		const FLifetimeProperty& Prop = Props[Base.size() + Index];
		ASSERT_NE(Prop.Property, nullptr);
		EXPECT_EQ(Prop.Property->Name.ToString(), Names[Index]);
		// Each field goes out without a replication condition, and none relies on being marked
		// dirty by hand.
		EXPECT_EQ(Prop.Condition, COND_None);
		EXPECT_FALSE(Prop.bIsPushBased);
	}
}

TEST(TJBarrelClass, TheFourEventsAreMulticastDelegatesWithRegisteredSignatures)
{
	const UClass* Class = UTJBarrel::StaticClass();
	UTJBarrel* Barrel = NewObject<UTJBarrel>();
	// Pairs each reflected name with the address of the native member, so the loop can check that
	// both lead to the same delegate.
	const std::pair<const char*, FMulticastScriptDelegate*> Events[] = {
		{"BeforeShotFired", &Barrel->BeforeShotFired},
		{"ShotFired", &Barrel->ShotFired},
		{"AmmoDepleted", &Barrel->AmmoDepleted},
		{"ReadyToShoot", &Barrel->ReadyToShoot},
	};
	for (const auto& [Name, Member] : Events)
	{
		SCOPED_TRACE(Name);
		const FProperty* Property = Class->FindPropertyByName(FName(Name));
		ASSERT_NE(Property, nullptr);
		EXPECT_EQ(Property->Type->Kind, EPropertyKind::MulticastDelegate);
		// Equal addresses prove that the registered offset points at this member and not at one of
		// its neighbours.
		EXPECT_EQ(Property->ContainerPtrToValuePtr(Barrel), static_cast<void*>(Member));
		// Signatures are found by a name built from the event, for example
		// ShotFired__DelegateSignature.
		const FFunction* Signature = Class->FindFunctionByName(FName(std::string(Name) + "__DelegateSignature"));
		ASSERT_NE(Signature, nullptr);
		EXPECT_EQ(Property->SignatureFunction, Signature);
		EXPECT_EQ(Signature->OwnerClass, Class);
		// Masking with both flags and comparing with both requires the two together; a plain
		// non-zero test would accept either one.
		EXPECT_EQ(Signature->FunctionFlags & (FUNC_Delegate | FUNC_MulticastDelegate), FUNC_Delegate | FUNC_MulticastDelegate);
		EXPECT_EQ(Signature->FunctionFlags & (FUNC_BlueprintCallable | FUNC_BlueprintEvent | FUNC_Native), 0u);
		EXPECT_EQ(Signature->NumParms(), 0);
		// Bound through what reflection sees, a handler hears the barrel's own broadcast.
		int32 Heard = 0;
		Property->ValuePtr<FMulticastScriptDelegate>(Barrel)->AddNative(Barrel, [&Heard] { ++Heard; });
		Member->Broadcast();
		EXPECT_EQ(Heard, 1);
	}
	Barrel->MarkPendingKill();
}

TEST(TJBarrelClass, FunctionTableKindsAndValidations)
{
	// Required flags must all be set and Forbidden ones must all be clear. A flag named in neither
	// column is left unchecked, so a row states only what matters for that function.
	struct FRow
	{
		const char* Name;
		EFunctionFlags Required;
		EFunctionFlags Forbidden;
	};
	// ClientAim spells its flags out instead of using this set, because it is a server call that
	// must not be reliable.
	constexpr EFunctionFlags ServerReliable = FUNC_Net | FUNC_NetServer | FUNC_NetReliable;
	const FRow Rows[] = {
		{"ApplyRecoil", FUNC_BlueprintEvent | FUNC_Native, FUNC_BlueprintCallable},
		{"CalculateAimDirection", FUNC_BlueprintPure | FUNC_Const, FUNC_Net},
		{"CalculateAimDirectionFromLocation", FUNC_BlueprintPure | FUNC_Const, FUNC_Net},
		{"Charge", ServerReliable | FUNC_BlueprintCallable, FUNC_None},
		{"ClientAim", FUNC_Net | FUNC_NetServer | FUNC_Private, FUNC_NetReliable | FUNC_BlueprintCallable},
		{"GatlingSpool", ServerReliable | FUNC_BlueprintCallable, FUNC_None},
		{"GetAmmo", FUNC_BlueprintPure | FUNC_Const, FUNC_Net},
		{"GetAmmoCount", FUNC_BlueprintPure | FUNC_Const, FUNC_Net},
		{"InitialBulletTransform", FUNC_BlueprintEvent | FUNC_Native, FUNC_BlueprintCallable},
		{"NextBullet", FUNC_Final | FUNC_Native, FUNC_BlueprintCallable | FUNC_BlueprintEvent},
		{"PredictHit", FUNC_BlueprintPure | FUNC_Const, FUNC_Net},
		{"PredictHitFromLocation", FUNC_BlueprintPure | FUNC_Const, FUNC_Net},
		{"SetAmmo", FUNC_BlueprintCallable | FUNC_BlueprintAuthorityOnly, FUNC_Net},
		{"Shoot", FUNC_BlueprintCallable, FUNC_Net},
		{"ShootRep", ServerReliable | FUNC_Private, FUNC_BlueprintCallable},
		{"ShootRepCSA", ServerReliable | FUNC_Private, FUNC_BlueprintCallable},
		{"ShotFiredMulticast", FUNC_Net | FUNC_NetMulticast | FUNC_NetReliable | FUNC_Private, FUNC_BlueprintCallable},
		{"SwitchFireMode", ServerReliable | FUNC_BlueprintCallable, FUNC_None},
		{"UnloadChambered", ServerReliable | FUNC_BlueprintCallable, FUNC_None},
	};
	const UClass* Class = UTJBarrel::StaticClass();
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(Row.Name);
		const FFunction* Function = Class->FindFunctionByName(FName(Row.Name));
		ASSERT_NE(Function, nullptr);
		EXPECT_EQ(Function->FunctionFlags & Row.Required, Row.Required);
		EXPECT_EQ(Function->FunctionFlags & Row.Forbidden, 0u);
		// Decided by the registered flags and not by the table, so a function that becomes a
		// server call is checked for its validator without a change to its row.
		if (Function->HasAnyFunctionFlags(FUNC_NetServer))
		{
			// Every server call is accepted, whatever its arguments.
			const FFunction* Validate = Class->FindFunctionByName(FName(std::string(Row.Name) + "_Validate"));
			ASSERT_NE(Validate, nullptr);
			// The validator takes the same parameters as its function, and the one extra is the
			// bool result read below.
			EXPECT_EQ(Validate->NumParms(), Function->NumParms() + 1);
			FFunctionParms Parms(*Validate);
			UTJBarrel* Barrel = NewObject<UTJBarrel>();
			Validate->Invoke(Barrel, Parms.Data());
			EXPECT_TRUE(*Validate->GetReturnProperty()->ValuePtr<bool>(Parms.Data()));
			Barrel->MarkPendingKill();
		}
	}
	EXPECT_EQ(Class->FindFunctionByName("CalculateAimDirection")->NumParms(), 11);
	EXPECT_EQ(Class->FindFunctionByName("PredictHitFromLocation")->NumParms(), 11);
	EXPECT_EQ(Class->FindFunctionByName("SetAmmo")->Params[0].Name.ToString(), "count");
	// The new ammunition is read, not written: a constant reference, no output.
	const FProperty& NewAmmo = Class->FindFunctionByName("SetAmmo")->Params[4];
	EXPECT_EQ(NewAmmo.Name.ToString(), "NewAmmo");
	// Compared for equality, so an added output flag on the parameter would fail here.
	EXPECT_EQ(NewAmmo.Flags, CPF_Parm | CPF_ConstParm | CPF_ReferenceParm);
	EXPECT_FALSE(Class->FindFunctionByName("SetAmmo")->HasAnyFunctionFlags(FUNC_HasOutParms));
	EXPECT_EQ(Class->FindFunctionByName("ClientAim")->Params[1].Type->Struct()->GetName(), "Vector_NetQuantizeNormal");
}
