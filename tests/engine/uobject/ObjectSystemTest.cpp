/*
 * Exercises the reflection and object layer through one native class, registered with its
 * properties, functions and enum under /Script/Tests. The tests read that class back from the
 * registry, call its functions through parameter blocks, derive content classes whose hooks
 * replace or wrap the native bodies, and follow weak pointers, names and delegates past an
 * object's death. Registry, object array and name table are reached through static calls and
 * shared between tests, so changes to them carry over from one test to the next. The module test
 * stands apart, with a local manager and a file-level event log.
 */
#include "ModuleManager.h"
#include "UObjectMinimal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

enum class ETestMode : uint8
{
	TM_First,
	TM_Second,
};
DECLARE_ENUM(ETestMode)
IMPLEMENT_ENUM(ETestMode, "/Script/Tests", "TM_First", "TM_Second")

class UTestThing : public UObject
{
	DECLARE_CLASS(UTestThing, UObject)

public:
	float Speed = 3.f;
	int32 Count = 7;
	ETestMode Mode = ETestMode::TM_First;
	FVector Where{1.f, 2.f, 3.f};
	TObjectPtr<UObject> Other;
	std::vector<TObjectPtr<UObject>> List;
	int32 Hidden = 5; // reflected without flags: stays on the object that has it

	/// Hook: doubles its argument unless content says otherwise.
	float Scale(float X) const { return DispatchHook<&UTestThing::Scale_Implementation>(this, FName("Scale"), X); }
	// The body that runs when no content class on the object's chain overrides "Scale", and the
	// last Super for those that do: 5 gives 10.
	float Scale_Implementation(float X) const { return X * 2.f; }

	// Unlike Scale this has no native body, so a call on an object without an override does
	// nothing.
	void Notify(int32 Value) { DispatchEvent<void(int32)>(this, FName("Notify"), Value); }

	// OutSum and the return value differ by a factor of ten, so a test can tell the two result
	// slots apart: 4 and 5 give 9 and 90.
	int32 Add(int32 A, int32 B, int32& OutSum) const { OutSum = A + B; return OutSum * 10; }
	static int32 Twice(int32 A) { return A * 2; }
};

// GetProperties returns the properties in the order of these lines, and the first reflection test
// picks them by position and compares the whole name list. A property added in the middle shifts
// those indexes.
IMPLEMENT_CLASS(UTestThing, "TestThing", "/Script/Tests", CLASS_Native, [](TClassBuilder<UTestThing>& B) {
	TJ_PROPERTY(B, UTestThing, Speed, CPF_Edit | CPF_BlueprintVisible);
	TJ_PROPERTY(B, UTestThing, Count, CPF_Edit);
	TJ_PROPERTY(B, UTestThing, Mode, CPF_Edit | CPF_SaveGame);
	TJ_PROPERTY(B, UTestThing, Where, CPF_BlueprintVisible | CPF_Net);
	TJ_PROPERTY(B, UTestThing, Other, CPF_Edit);
	TJ_PROPERTY(B, UTestThing, List, CPF_Edit);
	TJ_PROPERTY(B, UTestThing, Hidden, CPF_None);
	// Registers the dispatching Scale and not Scale_Implementation, so a call through reflection
	// also reaches content overrides.
	B.Function<&UTestThing::Scale>("Scale", FUNC_BlueprintEvent, {"X"});
	B.Event<void(int32)>("Notify", FUNC_BlueprintEvent, {"Value"});
	// Parameter names follow the order of the C++ signature; the return value gets no name here
	// but still takes a slot of its own.
	B.Function<&UTestThing::Add>("Add", FUNC_BlueprintCallable, {"A", "B", "OutSum"});
	B.Function<&UTestThing::Twice>("Twice", FUNC_BlueprintCallable, {"A"});
})

TEST(Reflection, PropertiesInDeclarationOrderWithTypesAndFlags)
{
	UClass* Class = FReflectionRegistry::Get().FindClass("/Script/Tests.TestThing");
	ASSERT_EQ(Class, UTestThing::StaticClass());
	EXPECT_EQ(FReflectionRegistry::Get().FindClass("TestThing"), Class);
	EXPECT_TRUE(Class->IsChildOf(UObject::StaticClass()));
	EXPECT_FALSE(UObject::StaticClass()->IsChildOf(Class));
	const std::vector<const FProperty*>& Props = Class->GetProperties();
	const char* Names[] = {"Speed", "Count", "Mode", "Where", "Other", "List", "Hidden"};
	ASSERT_EQ(Props.size(), std::size(Names));
	for (size_t I = 0; I < Props.size(); ++I)
	{
		EXPECT_EQ(Props[I]->Name.ToString(), Names[I]);
	}
	EXPECT_EQ(Props[2]->Type->Kind, EPropertyKind::Enum);
	EXPECT_EQ(Props[2]->Type->Enum(), StaticEnum<ETestMode>());
	EXPECT_EQ(Props[4]->Type->Kind, EPropertyKind::Object);
	// List's own type describes the container, so the object kind sits one level down, in Inner.
	EXPECT_EQ(Props[5]->Type->Inner->Kind, EPropertyKind::Object);
	EXPECT_TRUE(Props[3]->HasAnyPropertyFlags(CPF_Net));
	EXPECT_FALSE(Props[3]->HasAnyPropertyFlags(CPF_Edit));

	const UTestThing* Default = GetDefault<UTestThing>();
	EXPECT_TRUE(Default->HasAnyFlags(RF_ClassDefaultObject));
	// ValuePtr gives the address of the property inside the object passed to it. The default
	// object holds the member initialisers, so a test that writes to the native default has to put
	// the old value back.
	EXPECT_EQ(*Props[0]->ValuePtr<float>(Default), 3.f);
	EXPECT_EQ(*Props[3]->ValuePtr<FVector>(Default), FVector(1.f, 2.f, 3.f));
}

TEST(Reflection, EnumValuesRegisterWithTheEnumInFront)
{
	UEnum* Enum = FReflectionRegistry::Get().FindEnum("ETestMode");
	ASSERT_EQ(Enum, StaticEnum<ETestMode>());
	EXPECT_EQ(Enum->NumEnums(), 2);
	EXPECT_EQ(Enum->GetNameByIndex(1).ToString(), "ETestMode::TM_Second");
	EXPECT_EQ(Enum->GetIndexByNameString("ETestMode::TM_Second"), 1);
	EXPECT_EQ(Enum->GetIndexByNameString("TM_First"), 0);
	// An unknown name gives -1, because 0 is already the index of TM_First. Names are accepted
	// with or without the enum in front.
	EXPECT_EQ(Enum->GetIndexByNameString("TM_Third"), -1);
	EXPECT_EQ(Enum->GetPathName(), "/Script/Tests.ETestMode");
}

TEST(Reflection, FunctionsCarryParametersAndInvokeTheirBodies)
{
	UTestThing* Thing = NewObject<UTestThing>();
	const FFunction* Add = Thing->GetClass()->FindFunctionByName("Add");
	ASSERT_NE(Add, nullptr);
	// A, B and OutSum plus the return value make four.
	ASSERT_EQ(Add->NumParms(), 4);
	EXPECT_TRUE(Add->Params[2].HasAnyPropertyFlags(CPF_OutParm));
	EXPECT_TRUE(Add->HasAnyFunctionFlags(FUNC_HasOutParms | FUNC_Const));
	// One block serves both directions: inputs are written into it before the call, and OutSum and
	// the return value are read from it afterwards. Its layout comes from the function it was
	// built for, so it must not be passed to another one.
	FFunctionParms Parms(*Add);
	*Add->FindParam("A")->ValuePtr<int32>(Parms.Data()) = 4;
	*Add->FindParam("B")->ValuePtr<int32>(Parms.Data()) = 5;
	Thing->ProcessEvent(Add, Parms.Data());
	EXPECT_EQ(*Add->FindParam("OutSum")->ValuePtr<int32>(Parms.Data()), 9);
	EXPECT_EQ(*Add->GetReturnProperty()->ValuePtr<int32>(Parms.Data()), 90);

	const FFunction* Twice = Thing->GetClass()->FindFunctionByName("Twice");
	EXPECT_TRUE(Twice->HasAnyFunctionFlags(FUNC_Static));
	FFunctionParms TwiceParms(*Twice);
	*Twice->FindParam("A")->ValuePtr<int32>(TwiceParms.Data()) = 21;
	// A static function has no object to run on, so null takes its place.
	Twice->Invoke(nullptr, TwiceParms.Data());
	EXPECT_EQ(*Twice->GetReturnProperty()->ValuePtr<int32>(TwiceParms.Data()), 42);
	EXPECT_TRUE(Thing->GetClass()->FindFunctionByName("Notify")->HasAnyFunctionFlags(FUNC_Event));
	Thing->MarkPendingKill();
}

TEST(ContentClass, DefaultObjectCopiesTheParentThenTakesOverrides)
{
	UClass* Content = ContentClass::Create("TestThing_Fast", UTestThing::StaticClass());
	ASSERT_NE(Content, nullptr);
	// A name already in use is refused with null, so a test that creates a content class needs a
	// name no other test has taken.
	EXPECT_EQ(ContentClass::Create("TestThing_Fast", UTestThing::StaticClass()), nullptr);
	EXPECT_TRUE(Content->IsChildOf(UTestThing::StaticClass()));
	EXPECT_EQ(Content->GetNativeClass(), UTestThing::StaticClass());

	UTestThing* NativeDefault = UTestThing::StaticClass()->GetDefaultObject<UTestThing>();
	// Changed before Content's default object is first fetched. The 5 found there, and not 99,
	// shows that an unflagged property keeps its member initialiser.
	NativeDefault->Hidden = 99; // no flags: not inherited
	UTestThing* Default = Content->GetDefaultObject<UTestThing>();
	EXPECT_NE(Default, NativeDefault);
	EXPECT_EQ(Default->Speed, 3.f);
	EXPECT_EQ(Default->Hidden, 5);
	// New instances start from the class default, whether it was written through the property, as
	// here, or through the member, as with Mode below.
	Content->FindPropertyByName("Speed")->ValuePtr<float>(Default)[0] = 50.f;
	Default->Mode = ETestMode::TM_Second;
	// The native default object is shared with the other tests, so the change is undone.
	NativeDefault->Hidden = 5;

	UTestThing* Instance = NewObject<UTestThing>(nullptr, Content);
	EXPECT_EQ(Instance->GetClass(), Content);
	EXPECT_EQ(Instance->Speed, 50.f);
	EXPECT_EQ(Instance->Mode, ETestMode::TM_Second);
	// Overrides on the content default do not reach the parent: a plain native object still starts
	// at 3.
	EXPECT_EQ(NewObject<UTestThing>()->Speed, 3.f);
	Instance->MarkPendingKill();
}

TEST(ContentClass, HookDispatchFindsTheNearestOverrideAndItsParent)
{
	UClass* Middle = ContentClass::Create("TestThing_Middle", UTestThing::StaticClass());
	UClass* Leaf = ContentClass::Create("TestThing_Leaf", Middle);
	UTestThing* Plain = NewObject<UTestThing>();
	UTestThing* LeafThing = NewObject<UTestThing>(nullptr, Leaf);
	EXPECT_EQ(LeafThing->Scale(5.f), 10.f);

	// LeafThing exists before this override is added and still picks it up, so the lookup happens
	// at the call and not when the object is made. Leaf has no override yet, so the nearest one is
	// Middle's: 5 * 2 + 1 = 11.
	ContentClass::OverrideHook<float(float)>(Middle, "Scale",
		[](UObject&, const std::function<float(float)>& Super, float X) { return Super(X) + 1.f; });
	EXPECT_EQ(LeafThing->Scale(5.f), 11.f);
	// Super in Leaf's override is Middle's override, whose own Super is the native body: (5 * 2 +
	// 1) * 100 = 1100.
	ContentClass::OverrideHook<float(float)>(Leaf, "Scale",
		[](UObject&, const std::function<float(float)>& Super, float X) { return Super(X) * 100.f; });
	EXPECT_EQ(LeafThing->Scale(5.f), 1100.f);
	EXPECT_EQ(Plain->Scale(5.f), 10.f);

	// A reflective call goes through the same dispatch.
	const FFunction* Scale = Leaf->FindFunctionByName("Scale");
	FFunctionParms Parms(*Scale);
	*Scale->FindParam("X")->ValuePtr<float>(Parms.Data()) = 1.f;
	LeafThing->ProcessEvent(Scale, Parms.Data());
	// Both overrides take part again: (1 * 2 + 1) * 100 = 300.
	EXPECT_EQ(*Scale->GetReturnProperty()->ValuePtr<float>(Parms.Data()), 300.f);

	std::vector<int32> Seen;
	ContentClass::OverrideHook<void(int32)>(Leaf, "Notify", [&Seen](UObject& Self, const std::function<void(int32)>&, int32 V) {
		Seen.push_back(V);
		EXPECT_EQ(Self.GetClass()->GetName(), "TestThing_Leaf");
	});
	LeafThing->Notify(4);
	// Plain is of the native class, which the override on Leaf does not touch, so 5 must not show
	// up in Seen.
	Plain->Notify(5);
	EXPECT_EQ(Seen, std::vector<int32>{4});
	Plain->MarkPendingKill();
	LeafThing->MarkPendingKill();
}

TEST(WeakObjectPtr, ReadsNullOncePendingAndAfterTheSlotIsReused)
{
	UTestThing* Thing = NewObject<UTestThing>();
	TWeakObjectPtr<UTestThing> Weak(Thing);
	TObjectPtr<UObject> Ref(Thing);
	EXPECT_EQ(Weak.Get(), Thing);
	EXPECT_EQ(static_cast<UObject*>(Ref), Thing);
	Thing->MarkPendingKill();
	EXPECT_EQ(Weak.Get(), nullptr);
	EXPECT_FALSE(Ref);
	EXPECT_FALSE(IsValid(Thing)); // still allocated until the collection
	FUObjectArray::Get().CollectGarbage();
	// The new object may take over the freed slot. The old weak pointer must keep reading null and
	// not resolve to the newcomer.
	UTestThing* Next = NewObject<UTestThing>();
	EXPECT_EQ(Weak.Get(), nullptr);
	// A pointer whose object has died is told apart from one that was never set, though Get
	// returns null for both.
	EXPECT_FALSE(Weak.IsExplicitlyNull());
	EXPECT_TRUE(TWeakObjectPtr<UTestThing>().IsExplicitlyNull());
	Next->MarkPendingKill();
	FUObjectArray::Get().CollectGarbage();
}

TEST(ObjectSystem, UnnamedObjectsShareTheirClassNameAndLeaveNoNameBehind)
{
	// Objects that earlier tests left pending are collected first, so that their names do not
	// disturb the count taken below.
	FUObjectArray::Get().CollectGarbage();
	NewObject<UTestThing>()->MarkPendingKill(); // the class name is interned by the first one
	FUObjectArray::Get().CollectGarbage();
	const uint32 Interned = FName::NumInterned();
	std::vector<UTestThing*> Things;
	for (int32 Index = 0; Index < 100; ++Index)
	{
		Things.push_back(NewObject<UTestThing>());
	}
	// The index refers to the shared text. Two instances have the same index but unequal names, so
	// the difference lies in the number that follows the class name.
	EXPECT_EQ(Things[0]->GetFName().GetIndex(), UTestThing::StaticClass()->GetFName().GetIndex());
	EXPECT_NE(Things[0]->GetFName(), Things[1]->GetFName());
	EXPECT_EQ(FName(Things[7]->GetName()), Things[7]->GetFName());
	EXPECT_EQ(Things[7]->GetName().rfind("TestThing_", 0), 0u);
	for (UTestThing* Thing : Things)
	{
		Thing->MarkPendingKill();
	}
	FUObjectArray::Get().CollectGarbage();
	// The count holds even after the string round trip above, so reading "TestThing_" plus a
	// number back into an FName added no entry either.
	EXPECT_EQ(FName::NumInterned(), Interned);
}

TEST(Delegate, BroadcastsToLiveBindingsOnly)
{
	UClass* Handler = ContentClass::Create("TestThing_Handler", UTestThing::StaticClass());
	int32 Calls = 0;
	ContentClass::OverrideHook<void()>(Handler, "OnFired", [&Calls](UObject&, const std::function<void()>&) { ++Calls; });
	UTestThing* A = NewObject<UTestThing>(nullptr, Handler);
	UTestThing* B = NewObject<UTestThing>(nullptr, Handler);
	FMulticastScriptDelegate Delegate;
	Delegate.AddDynamic(A, "OnFired");
	// Binding the same object and name again adds nothing: the first broadcast makes two calls,
	// one for A and one for B, not three.
	Delegate.AddDynamic(A, "OnFired");
	Delegate.AddDynamic(B, "OnFired");
	int32 NativeCalls = 0;
	Delegate.AddNative(A, [&NativeCalls] { ++NativeCalls; });
	Delegate.Broadcast();
	EXPECT_EQ(Calls, 2);
	EXPECT_EQ(NativeCalls, 1);
	// B's binding stays in place but is skipped once B is pending, so the next broadcast raises
	// Calls only from 2 to 3.
	B->MarkPendingKill();
	Delegate.Broadcast();
	EXPECT_EQ(Calls, 3);
	// Removes the named binding only. A's native one still fires, which takes NativeCalls to 3
	// while Calls stays put.
	Delegate.RemoveDynamic(A, "OnFired");
	Delegate.Broadcast();
	EXPECT_EQ(Calls, 3);
	EXPECT_EQ(NativeCalls, 3);
	Delegate.RemoveAll(A);
	// B's binding was never removed by hand, yet it does not count as bound, since its object is
	// dead.
	EXPECT_FALSE(Delegate.IsBound());
	A->MarkPendingKill();
}

namespace
{
// Filled by the modules as they start and stop. Nothing empties it, so another test that reads it
// would have to clear it first.
std::vector<std::string> GEvents;

class FTestModule : public IModuleInterface
{
public:
	explicit FTestModule(std::string InName) : Name(std::move(InName)) {}
	void StartupModule() override { GEvents.push_back("start " + Name); }
	void ShutdownModule() override { GEvents.push_back("stop " + Name); }
	std::string Name;
};
}

TEST(ModuleManager, LoadsPhaseByPhaseProjectFirstAndShutsDownInReverse)
{
	FModuleManager Manager;
	for (const char* Name : {"PluginEarly", "Game", "Plugin", "Late"})
	{
		// Name is captured as a pointer to a string literal, so it stays valid when the factory
		// runs after the loop has ended.
		Manager.RegisterStaticallyLinkedModule(Name, [Name] { return new FTestModule(Name); });
	}
	// The list order is not the load order. The phase decides first; within Default, Game with
	// false goes ahead of Plugin with true.
	const std::vector<FModuleDescriptor> Descriptors = {
		{"Plugin", ELoadingPhase::Default, true},
		{"Late", ELoadingPhase::PostEngineInit, false},
		{"Game", ELoadingPhase::Default, false},
		{"PluginEarly", ELoadingPhase::PreDefault, true},
	};
	for (ELoadingPhase Phase : {ELoadingPhase::PreDefault, ELoadingPhase::Default, ELoadingPhase::PostEngineInit})
	{
		EXPECT_TRUE(Manager.LoadModulesForPhase(Phase, Descriptors));
	}
	EXPECT_EQ(Manager.GetLoadOrder(), (std::vector<std::string>{"PluginEarly", "Game", "Plugin", "Late"}));
	// A module that was never registered turns the result to false, and the event log below shows
	// no trace of it.
	EXPECT_FALSE(Manager.LoadModulesForPhase(ELoadingPhase::Default, {{"Missing", ELoadingPhase::Default, false}}));
	Manager.UnloadModulesAtShutdown();
	EXPECT_EQ(GEvents, (std::vector<std::string>{"start PluginEarly", "start Game", "start Plugin", "start Late", "stop Late",
						   "stop Plugin", "stop Game", "stop PluginEarly"}));
}
