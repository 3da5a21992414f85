/*
 * Runs the bullet pool in small test worlds and checks what a return, a take and a reuse do to the
 * bullet, the pool, the script events, the remote calls and the on-screen messages. The helpers
 * build a fresh bullet class for a test, spawn bullets past the pool and record what happens. The
 * pool lives on the class default object, so class values are set before the bullets spawn, and
 * values on a single bullet are changed afterwards. The message history is global, so tests that
 * check messages clear it just before the step they look at. Locals captured by event hooks are
 * declared before the world and so outlive it.
 */
#include "BulletTestUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
/// A bullet class whose begin-play takes no flight step, so that only the pool acts on its bullets.
UClass* MakePoolClass(UClass* Parent = nullptr)
{
	UClass* Class = MakeBulletClass(Parent);
	ATJBullet& Defaults = BulletDefaults(Class);
	// The tests compare locations and velocities exactly, and a flight step in begin-play would
	// change them.
	Defaults.DoFirstStepImmediately = false;
	Defaults.RandomFirstStepDelta = false;
	return Class;
}

/// A bullet spawned past the pool; Role other than the authority makes it a client's copy.
ATJBullet* NewBullet(FTestWorld& World, UClass* Class, const FVector& Location = FVector::ZeroVector, ENetRole Role = ROLE_Authority)
{
	// The spawn is split in two so that the roles are in place before finishing it runs
	// begin-play; set later, begin-play would run as on the server.
	ATJBullet* Bullet = World->SpawnActorDeferred<ATJBullet>(Class, FTransform(Location));
	if (Role != ROLE_Authority)
	{
		Bullet->SetRoles(Role, ROLE_Authority);
	}
	UGameplayStatics::FinishSpawningActor(Bullet, FTransform(Location));
	return Bullet;
}

// Reads the pool from the class default object; a bullet's own GetPool stays empty. Entries are
// weak pointers, so destroying a pooled bullet leaves an invalid entry in its slot until a return
// or a take removes it.
const TArray<TWeakObjectPtr<ATJBullet>>& PoolOf(UClass* Class)
{
	return BulletDefaults(Class).GetPool();
}

/// Counts the raises of a script event of Class into Count.
void CountEvent(UClass* Class, const char* Event, int32& Count)
{
	// The hook replaces the event's body and never calls the original passed to it. Count is
	// captured by reference, so it has to outlive the bullets that raise the event.
	ContentClass::OverrideHook<void()>(Class, FName(Event), [&Count](UObject&, const std::function<void()>&) { ++Count; });
}

// One recorded remote call. The fields after Function are filled for ReactivationBroadcast and
// keep their defaults for other functions. The pointers serve for comparison, since the actor may
// be destroyed by the time a test looks at the record.
struct FRemoteCall
{
	AActor* Actor = nullptr;
	FName Function;
	FVector_NetQuantize NewLocation;
	FVector NewVelocity;
	AActor* BulletOwner = nullptr;
	APawn* BulletInstigator = nullptr;
};

/// A net driver that records every remote call and lets it run locally, as in a game without clients.
class FRecordingNetDriver : public INetDriverHooks
{
public:
	bool ProcessRemoteFunction(AActor* Actor, const FFunction* Function, void* Parms) override
	{
		FRemoteCall Call;
		Call.Actor = Actor;
		Call.Function = Function->Name;
		if (Function->Name == FName("ReactivationBroadcast"))
		{
			// The arguments are copied out during the call because Parms belongs to it. The names
			// must match the parameters of the broadcast, as the found parameter is dereferenced
			// directly.
			Call.NewLocation = *Function->FindParam(FName("NewLocation"))->ValuePtr<FVector_NetQuantize>(Parms);
			Call.NewVelocity = *Function->FindParam(FName("NewVelocity"))->ValuePtr<FVector>(Parms);
			Call.BulletOwner = *Function->FindParam(FName("BulletOwner"))->ValuePtr<AActor*>(Parms);
			Call.BulletInstigator = *Function->FindParam(FName("BulletInstigator"))->ValuePtr<APawn*>(Parms);
		}
		Calls.push_back(Call);
		// False makes the caller go on and run the function body locally, so a multicast also
		// executes on the server's own bullet.
		return false;
	}

	// Returns copies in call order, so a result taken earlier does not change when more calls are
	// recorded.
	std::vector<FRemoteCall> CallsOf(const char* Name) const
	{
		std::vector<FRemoteCall> Out;
		for (const FRemoteCall& Call : Calls)
		{
			if (Call.Function == FName(Name))
			{
				Out.push_back(Call);
			}
		}
		return Out;
	}

	std::vector<FRemoteCall> Calls;
};

// Empties both the messages on display and the history; the tests read the history, which would
// otherwise still hold messages from earlier steps or tests.
void ClearMessages()
{
	FOnScreenDebug::Get().Clear();
	FOnScreenDebug::Get().ClearHistory();
}

std::vector<std::string> MessageTexts()
{
	std::vector<std::string> Texts;
	for (const FOnScreenMessage& Message : FOnScreenDebug::Get().GetHistory())
	{
		Texts.push_back(Message.Text);
	}
	return Texts;
}

// White marks pool size and cleanup messages, orange a new spawn and green a recycled bullet.
const FColor White(255, 255, 255, 255);
const FColor Orange(243, 156, 18, 255);
const FColor Green(0, 255, 0, 255);

// Key and colour vary by message, while the two seconds of display and the unit scale are common
// to all of them. Pool size and cleanup share key 2; spawn and recycle share key 0.
void ExpectMessage(const FOnScreenMessage& Message, uint64 Key, const FColor& Color, const std::string& Text)
{
	EXPECT_EQ(Message.Key, Key);
	EXPECT_EQ(Message.DisplayColor, Color);
	EXPECT_EQ(Message.Text, Text);
	EXPECT_EQ(Message.TimeToDisplay, 2.0f);
	EXPECT_EQ(Message.TextScaleX, 1.f);
	EXPECT_EQ(Message.TextScaleY, 1.f);
}

/// The start values of a reuse in these tests.
const FVector ReuseLocation(250.f, -40.f, 75.5f);
const FVector ReuseVelocity(30000.f, 0.f, -125.f);
}

// Uses a class derived from another pool class to show that a bullet goes into the pool of its
// exact class, not into that of its parent or of the native class. The log fixes the order:
// OnDeactivated runs while the bullet is still shown and ticking, and end-play follows.
TEST(TJBulletPool, DeactivateHidesStopsAndReturnsIntoItsOwnClassPool)
{
	std::vector<std::string> Log;
	UClass* Parent = MakePoolClass();
	UClass* Class = MakePoolClass(Parent);
	ContentClass::OverrideHook<void()>(Class, FName("OnDeactivated"), [&Log](UObject& Self, const std::function<void()>&) {
		const ATJBullet& Bullet = static_cast<const ATJBullet&>(Self);
		Log.push_back(std::string("OnDeactivated") + (Bullet.IsHidden() ? " hidden" : " shown") + (Bullet.IsActorTickEnabled() ? " ticking" : ""));
	});
	ContentClass::OverrideHook<void(uint8)>(Class, FName("ReceiveEndPlay"), [&Log](UObject&, const std::function<void(uint8)>&, uint8 Reason) {
		Log.push_back("EndPlay " + std::to_string(Reason));
	});
	FTestWorld World;
	ATJBullet* Bullet = NewBullet(World, Class, FVector(10.f, 20.f, 30.f));
	// The native class default outlives a single test, so its pool is compared with its earlier
	// size instead of being expected empty.
	const size_t NativePoolSize = ATJBullet::StaticClass()->GetDefaultObject<ATJBullet>()->GetPool().size();

	Bullet->Deactivate();

	EXPECT_EQ(Log, (std::vector<std::string>{"OnDeactivated shown ticking", "EndPlay " + std::to_string(EEndPlayReason::RemovedFromWorld)}));
	EXPECT_TRUE(IsValid(Bullet));
	EXPECT_TRUE(Bullet->IsHidden());
	EXPECT_FALSE(Bullet->IsActorTickEnabled());
	EXPECT_FALSE(Bullet->HasActorBegunPlay());
	EXPECT_EQ(Bullet->GetActorLocation(), FVector(10.f, 20.f, 30.f));
	ASSERT_EQ(PoolOf(Class).size(), 1u);
	EXPECT_EQ(PoolOf(Class)[0].Get(), Bullet);
	EXPECT_TRUE(PoolOf(Parent).empty());
	EXPECT_TRUE(Bullet->GetPool().empty());
	EXPECT_EQ(ATJBullet::StaticClass()->GetDefaultObject<ATJBullet>()->GetPool().size(), NativePoolSize);
}

// A returning bullet is appended first and the size is then checked against its own MaxPoolSize.
// Over the limit, the front entry goes and the last one fills its slot: with a limit of 2, {0, 1}
// becomes {0, 1, 2} and then {2, 1}. A much longer pool still loses just one entry per return.
TEST(TJBulletPool, ReturnEvictsAtMostOneEntryFromTheFront)
{
	struct FEvictionCase
	{
		const char* Name;
		int32 Pooled;               ///< Bullets returned before, at the default MaxPoolSize.
		bool bFrontDestroyed;       ///< The front entry's bullet is destroyed before the return.
		int32 ReturningMaxPoolSize; ///< MaxPoolSize of the returning bullet, which is number Pooled.
		// Bullet numbers by slot, in the order the pool must hold them after the return.
		std::vector<int32> ExpectedPool;
		// Numbers of the bullets that no longer exist, including a front bullet the test itself
		// destroyed.
		std::vector<int32> ExpectedGone;
	};
	const FEvictionCase Cases[] = {
		{"AtTheLimitKeepsEveryEntry", 1, false, 2, {0, 1}, {}},
		{"OverTheLimitDestroysTheFrontAndMovesTheLastIntoIt", 2, false, 2, {2, 1}, {0}},
		{"InvalidFrontIsRemovedAndNothingIsDestroyed", 2, true, 2, {2, 1}, {0}},
		{"LongPoolLosesOnlyOneEntry", 4, false, 1, {4, 1, 2, 3}, {0}},
	};
	for (const FEvictionCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		UClass* Class = MakePoolClass();
		FTestWorld World;
		std::vector<ATJBullet*> Bullets;
		std::vector<TWeakObjectPtr<ATJBullet>> Weak;
		for (int32 Index = 0; Index <= Case.Pooled; ++Index)
		{
			// The loop bound is inclusive, so one bullet more than Pooled is spawned; the extra
			// one is the returning bullet. All are spawned before the first return, which keeps
			// their numbers equal to the spawn order.
			Bullets.push_back(NewBullet(World, Class));
			Weak.emplace_back(Bullets.back());
		}
		for (int32 Index = 0; Index < Case.Pooled; ++Index)
		{
			// The default MaxPoolSize must be at least 4 here, or the longest case would already
			// evict while its pool is being filled.
			Bullets[Index]->Deactivate();
		}
		if (Case.bFrontDestroyed)
		{
			// Leaves an invalid weak entry in slot 0, which then takes the place of the eviction:
			// the entry is dropped and no live bullet is destroyed for it.
			Bullets[0]->Destroy();
		}
		ATJBullet* Returning = Bullets[Case.Pooled];
		// Limit and debug switch are set on the returning bullet alone, so the outcome shows that
		// its own values decide and not those of the class default or of the pooled bullets.
		Returning->MaxPoolSize = Case.ReturningMaxPoolSize;
		Returning->DebugPooling = true;
		ClearMessages();

		Returning->Deactivate();

		ASSERT_EQ(PoolOf(Class).size(), Case.ExpectedPool.size());
		for (size_t Slot = 0; Slot < Case.ExpectedPool.size(); ++Slot)
		{
			EXPECT_EQ(PoolOf(Class)[Slot], Weak[Case.ExpectedPool[Slot]]) << "slot " << Slot;
		}
		std::vector<int32> Gone;
		for (int32 Index = 0; Index <= Case.Pooled; ++Index)
		{
			if (!Weak[Index].IsValid())
			{
				Gone.push_back(Index);
			}
		}
		EXPECT_EQ(Gone, Case.ExpectedGone);
		ASSERT_EQ(FOnScreenDebug::Get().GetHistory().size(), 1u);
		// The reported size is the one after the eviction: 4 pooled, 1 added and 1 removed gives
		// "Bullet pooled: 4".
		ExpectMessage(FOnScreenDebug::Get().GetHistory()[0], 2, White, "Bullet pooled: " + std::to_string(Case.ExpectedPool.size()));
	}
}

// With a limit of 0 a single entry is already one too many, and the front entry is the returning
// bullet itself. The size message still appears and reports 0.
TEST(TJBulletPool, ZeroMaxPoolSizeDestroysTheReturningBullet)
{
	UClass* Class = MakePoolClass();
	BulletDefaults(Class).MaxPoolSize = 0;
	BulletDefaults(Class).DebugPooling = true;
	FTestWorld World;
	// Held weakly because the bullet is destroyed by the call under test, and the weak pointer can
	// still be asked afterwards.
	const TWeakObjectPtr<ATJBullet> Bullet(NewBullet(World, Class));
	ClearMessages();

	Bullet->Deactivate();

	EXPECT_FALSE(Bullet.IsValid());
	EXPECT_TRUE(PoolOf(Class).empty());
	ASSERT_EQ(FOnScreenDebug::Get().GetHistory().size(), 1u);
	ExpectMessage(FOnScreenDebug::Get().GetHistory()[0], 2, White, "Bullet pooled: 0");
}

// The pool holds {First, invalid, Third}. The take stops at the first usable entry, so it never
// reaches the invalid one and raises no cleanup message, although the debug switch is on. Calling
// GetFromPool directly raises no recycle message either.
TEST(TJBulletPool, TakeOfAMatchingFirstEntryLeavesLaterInvalidEntries)
{
	UClass* Class = MakePoolClass();
	BulletDefaults(Class).DebugPooling = true;
	FTestWorld World;
	ATJBullet* First = NewBullet(World, Class);
	ATJBullet* Second = NewBullet(World, Class);
	ATJBullet* Third = NewBullet(World, Class);
	const TWeakObjectPtr<ATJBullet> SecondWeak(Second);
	First->Deactivate();
	Second->Deactivate();
	Third->Deactivate();
	Second->Destroy();
	ClearMessages();

	EXPECT_EQ(ATJBullet::GetFromPool(&World.Get(), Class), First);

	// The last entry moved into the taken slot; the invalid one stays for a later cleanup.
	ASSERT_EQ(PoolOf(Class).size(), 2u);
	EXPECT_EQ(PoolOf(Class)[0].Get(), Third);
	// A comparison with the remembered weak pointer shows that the slot holds the very entry of
	// the destroyed bullet; a null check alone could not tell them apart.
	EXPECT_EQ(PoolOf(Class)[1], SecondWeak);
	EXPECT_FALSE(PoolOf(Class)[1].IsValid());
	EXPECT_TRUE(FOnScreenDebug::Get().GetHistory().empty());
}

// When no entry is usable, the take empties the pool and the call falls through to a new spawn.
TEST(TJBulletPool, TakeFromAPoolOfInvalidEntriesCleansUpAndSpawnsANewBullet)
{
	UClass* Class = MakePoolClass();
	BulletDefaults(Class).DebugPooling = true;
	FTestWorld World;
	ATJBullet* First = NewBullet(World, Class);
	ATJBullet* Second = NewBullet(World, Class);
	First->Deactivate();
	Second->Deactivate();
	First->Destroy();
	Second->Destroy();
	World.Tick(0.f);
	ClearMessages();

	ATJBullet* Bullet = ATJBullet::SpawnOrReactivate(&World.Get(), Class, FTransform(ReuseLocation), ReuseVelocity, nullptr, nullptr);

	ASSERT_NE(Bullet, nullptr);
	EXPECT_TRUE(PoolOf(Class).empty());
	EXPECT_EQ(World->GetActorsOfClass<ATJBullet>(), std::vector<ATJBullet*>{Bullet});
	EXPECT_EQ(Bullet->GetActorLocation(), ReuseLocation);
	const auto& History = FOnScreenDebug::Get().GetHistory();
	// Two invalid entries give one cleanup message, not one for each, followed by the spawn
	// message.
	ASSERT_EQ(History.size(), 2u);
	ExpectMessage(History[0], 2, White, "Invalid reference in pool, cleaning up");
	ExpectMessage(History[1], 0, Orange, "Spawning new bullet");
}

// The pool belongs to the class and not to a world, so it holds {BulletA, BulletB} from two worlds
// at once. A take for WorldB must not hand out BulletA: it drops that entry and goes on to
// BulletB. BulletA stays alive and hidden in its own world but is no longer pooled.
TEST(TJBulletPool, TakeInAnotherWorldDropsThatWorldsBulletsWithoutDestroyingThem)
{
	UClass* Class = MakePoolClass();
	// The cleanup message follows the class default's switch, the recycle message the bullet's own.
	BulletDefaults(Class).DebugPooling = true;
	FTestWorld WorldA;
	FTestWorld WorldB;
	ATJBullet* BulletA = NewBullet(WorldA, Class);
	ATJBullet* BulletB = NewBullet(WorldB, Class);
	// Switched off after the spawn, since the bullets took the class default's value when they
	// were created.
	BulletA->DebugPooling = false;
	BulletB->DebugPooling = false;
	BulletA->Deactivate();
	BulletB->Deactivate();
	ASSERT_EQ(PoolOf(Class).size(), 2u);
	ClearMessages();

	ATJBullet* Reused = ATJBullet::SpawnOrReactivate(&WorldB.Get(), Class, FTransform(ReuseLocation), ReuseVelocity, nullptr, nullptr);

	EXPECT_EQ(Reused, BulletB);
	EXPECT_TRUE(PoolOf(Class).empty());
	EXPECT_TRUE(IsValid(BulletA));
	EXPECT_TRUE(BulletA->IsHidden());
	EXPECT_FALSE(BulletA->IsActorTickEnabled());
	EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Invalid reference in pool, cleaning up"});
}

TEST(TJBulletPool, DisabledPoolingDestroysTheBulletAndStillBroadcasts)
{
	FRecordingNetDriver Driver;
	std::vector<size_t> BroadcastsAtDeactivation;
	UClass* Class = MakePoolClass();
	ContentClass::OverrideHook<void()>(Class, FName("OnDeactivated"), [&](UObject&, const std::function<void()>&) {
		// Notes how many broadcasts have gone out when the event runs; the expected 0 means that
		// OnDeactivated comes before the broadcast.
		BroadcastsAtDeactivation.push_back(Driver.CallsOf("DeactivationBroadcast").size());
	});
	FTestWorld World;
	World->NetDriver = &Driver;
	ATJBullet* Bullet = NewBullet(World, Class);
	const TWeakObjectPtr<ATJBullet> Weak(Bullet);
	// The returning bullet's own switch counts, not the class default's.
	Bullet->EnablePooling = false;

	Bullet->Deactivate();

	EXPECT_EQ(BroadcastsAtDeactivation, std::vector<size_t>{0});
	EXPECT_FALSE(Weak.IsValid());
	EXPECT_TRUE(PoolOf(Class).empty());
	const std::vector<FRemoteCall> Broadcasts = Driver.CallsOf("DeactivationBroadcast");
	ASSERT_EQ(Broadcasts.size(), 1u);
	// Compares addresses only, as the bullet is already destroyed here.
	EXPECT_EQ(Broadcasts[0].Actor, Bullet);
	// Detaches the driver so that nothing done while the world is torn down is passed to it.
	World->NetDriver = nullptr;
}

// Returning a bullet is up to the authority. On a client copy both calls leave the bullet shown,
// ticking and out of the pool, and send nothing; the server's broadcast is what pools it.
TEST(TJBulletPool, DeactivateAndLifeSpanExpiryDoNothingOnAClientCopy)
{
	FRecordingNetDriver Driver;
	int32 Deactivations = 0;
	UClass* Class = MakePoolClass();
	CountEvent(Class, "OnDeactivated", Deactivations);
	FTestWorld World;
	World->NetDriver = &Driver;
	ATJBullet* Bullet = NewBullet(World, Class, FVector::ZeroVector, ROLE_SimulatedProxy);

	Bullet->Deactivate();
	Bullet->LifeSpanExpired();

	EXPECT_EQ(Deactivations, 0);
	EXPECT_TRUE(IsValid(Bullet));
	EXPECT_FALSE(Bullet->IsHidden());
	EXPECT_TRUE(Bullet->IsActorTickEnabled());
	EXPECT_TRUE(PoolOf(Class).empty());
	EXPECT_TRUE(Driver.Calls.empty());
	World->NetDriver = nullptr;
}

// The server runs the multicast body as well, after it has dealt with the bullet itself. The role
// check keeps that second run from deactivating the bullet again, while a client copy does its
// whole return here.
TEST(TJBulletPool, DeactivationBroadcastBodyActsOnClientCopiesOnly)
{
	struct FRoleCase
	{
		const char* Name;
		ENetRole Role;
		bool bExpectPooled;
	};
	const FRoleCase Cases[] = {
		{"Authority", ROLE_Authority, false},
		{"SimulatedProxy", ROLE_SimulatedProxy, true},
	};
	for (const FRoleCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		int32 Deactivations = 0;
		UClass* Class = MakePoolClass();
		CountEvent(Class, "OnDeactivated", Deactivations);
		FTestWorld World;
		ATJBullet* Bullet = NewBullet(World, Class, FVector::ZeroVector, Case.Role);

		// Calling the implementation directly runs the body alone, without going through the net
		// driver.
		Bullet->DeactivationBroadcast_Implementation();

		EXPECT_EQ(Deactivations, Case.bExpectPooled ? 1 : 0);
		EXPECT_EQ(Bullet->IsHidden(), Case.bExpectPooled);
		EXPECT_EQ(PoolOf(Class).size(), Case.bExpectPooled ? 1u : 0u);
	}
}

// Makes a bullet's state differ from its class, returns it and takes it again. Class values come
// back, start values come from the call, and the random stream goes on where it stopped.
TEST(TJBulletPoolReuse, ReuseRestartsTheBulletFromTheClassDefaultsAndKeepsItsStream)
{
	struct FHiddenCase
	{
		const char* Name;
		bool bClassHidden;
	};
	const FHiddenCase Cases[] = {{"ShownClass", false}, {"HiddenClass", true}};
	for (const FHiddenCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		std::vector<std::string> Log;
		int32 BeginPlays = 0;
		UClass* Class = MakePoolClass();
		CountEvent(Class, "ReceiveBeginPlay", BeginPlays);
		FTestWorld World;
		AActor* OldOwner = World.CreateActor();
		AActor* NewOwner = World.CreateActor();
		APawn* NewInstigator = World->SpawnActor<APawn>(APawn::StaticClass(), FTransform::Identity);
		AActor* Ignored = World.CreateActor();
		// Records whether the old owner is still set when the reset event runs, which fixes the
		// order: the reset comes before the new owner is assigned.
		ContentClass::OverrideHook<void()>(Class, FName("K2_OnReset"), [&Log, OldOwner](UObject& Self, const std::function<void()>&) {
			Log.push_back(static_cast<AActor&>(Self).GetOwner() == OldOwner ? "Reset with old owner" : "Reset");
		});
		ATJBullet& Defaults = BulletDefaults(Class);
		Defaults.bHidden = Case.bClassHidden;
		Defaults.SafeDelay = 0.75f;
		Defaults.IgnoredActors = {TObjectPtr<AActor>(Ignored)};
		Defaults.DebugPooling = true;

		// The pool is empty, so this spawns a new bullet and accounts for the first of the two
		// expected begin-plays.
		ATJBullet* Bullet = ATJBullet::SpawnOrReactivate(&World.Get(), Class, FTransform(FVector(1.f, 2.f, 3.f)), FVector(5.f, 0.f, 0.f), OldOwner, nullptr);
		ASSERT_NE(Bullet, nullptr);
		// These values differ from the class defaults on purpose; without them a reuse that
		// restored nothing would pass as well.
		Bullet->IgnoredActors.push_back(TObjectPtr<AActor>(NewOwner));
		Bullet->SafeDelay = -0.5f;
		Bullet->bRetracePending = true;
		// Three draws move the stream away from its seed, so the later comparison would notice
		// both a reseeding and a rewind to the start.
		for (int32 Draw = 0; Draw < 3; ++Draw)
		{
			(void)Bullet->RandomStream.GetFraction();
		}
		const FRandomStream Stream = Bullet->RandomStream;
		Bullet->Deactivate();
		ClearMessages();

		const FTransform Start(FRotator(10.f, 80.f, -30.f).Quaternion(), ReuseLocation, FVector(1.f, 1.f, 1.f));
		ATJBullet* Reused = ATJBullet::SpawnOrReactivate(&World.Get(), Class, Start, ReuseVelocity, NewOwner, NewInstigator);

		ASSERT_EQ(Reused, Bullet);
		EXPECT_TRUE(PoolOf(Class).empty());
		EXPECT_EQ(Log, std::vector<std::string>{"Reset with old owner"});
		EXPECT_EQ(BeginPlays, 2);
		EXPECT_EQ(Bullet->GetOwner(), NewOwner);
		EXPECT_EQ(Bullet->GetInstigator(), NewInstigator);
		EXPECT_EQ(Bullet->GetActorLocation(), ReuseLocation);
		EXPECT_EQ(Bullet->GetActorQuat(), Start.GetRotation());
		EXPECT_EQ(Bullet->Velocity, ReuseVelocity);
		// Reuse takes the visibility from the class default and does not simply show the bullet,
		// so a bullet of a hidden class stays hidden.
		EXPECT_EQ(Bullet->IsHidden(), Case.bClassHidden);
		EXPECT_TRUE(Bullet->IsActorTickEnabled());
		EXPECT_FALSE(Bullet->bRetracePending);
		EXPECT_EQ(Bullet->IgnoredActors, Defaults.IgnoredActors);
		EXPECT_EQ(Bullet->SafeDelay, 0.75f);
		EXPECT_EQ(Bullet->RandomStream, Stream);
		ASSERT_EQ(FOnScreenDebug::Get().GetHistory().size(), 1u);
		ExpectMessage(FOnScreenDebug::Get().GetHistory()[0], 0, Green, "Recycling pooled bullet");
	}
}

// The broadcast must carry the values passed to SpawnOrReactivate, not the bullet's state once
// begin-play has run. The location is sent with the world origin added, so that machines with
// different origins can agree on it.
TEST(TJBulletPoolReuse, ReactivationBroadcastCarriesTheStartValuesInSharedCoordinates)
{
	FRecordingNetDriver Driver;
	bool bDisturbBeginPlay = false;
	UClass* Class = MakePoolClass();
	// Stands in for a first step that hits at once: the bullet has moved and stopped when the
	// broadcast goes out.
	ContentClass::OverrideHook<void()>(Class, FName("ReceiveBeginPlay"), [&bDisturbBeginPlay](UObject& Self, const std::function<void()>&) {
		if (bDisturbBeginPlay)
		{
			ATJBullet& Bullet = static_cast<ATJBullet&>(Self);
			Bullet.SetActorLocation(FVector(-1.f, -1.f, -1.f));
			Bullet.Velocity = FVector::ZeroVector;
		}
	});
	FTestWorld World;
	World->NetDriver = &Driver;
	World->OriginLocation = FIntVector(100000, -20000, 300);
	AActor* Owner = World.CreateActor();
	APawn* Instigator = World->SpawnActor<APawn>(APawn::StaticClass(), FTransform::Identity);
	ATJBullet* Bullet = ATJBullet::SpawnOrReactivate(&World.Get(), Class, FTransform(FVector::ZeroVector), FVector::ZeroVector, nullptr, nullptr);
	// A new bullet reaches clients through replication, not through this multicast.
	EXPECT_TRUE(Driver.CallsOf("ReactivationBroadcast").empty());
	Bullet->Deactivate();
	// Switched on after the first spawn and return, so that just the begin-play of the reuse
	// disturbs the bullet.
	bDisturbBeginPlay = true;

	ATJBullet::SpawnOrReactivate(&World.Get(), Class, FTransform(ReuseLocation), ReuseVelocity, Owner, Instigator);

	const std::vector<FRemoteCall> Calls = Driver.CallsOf("ReactivationBroadcast");
	ASSERT_EQ(Calls.size(), 1u);
	EXPECT_EQ(Calls[0].Actor, Bullet);
	// ReuseLocation plus the origin: 250 + 100000, -40 - 20000 and 75.5 + 300. Had the disturbed
	// location been sent, the result would be 99999, -20001, 299.
	EXPECT_EQ(FVector(Calls[0].NewLocation), FVector(100250.f, -20040.f, 375.5f));
	EXPECT_EQ(Calls[0].NewVelocity, ReuseVelocity);
	EXPECT_EQ(Calls[0].BulletOwner, Owner);
	EXPECT_EQ(Calls[0].BulletInstigator, Instigator);
	// The server's run of the multicast left the disturbed state alone.
	EXPECT_EQ(Bullet->Velocity, FVector::ZeroVector);
	EXPECT_EQ(Bullet->GetActorLocation(), FVector(-1.f, -1.f, -1.f));
	World->NetDriver = nullptr;
}

// Runs the client side of a reuse on a simulated copy. Location, velocity, owner and instigator
// come from the broadcast; visibility, ticking, SafeDelay and OwnerSafe come from the class
// default.
TEST(TJBulletPoolReuse, ClientReactivationTakesItsOwnClassDefaults)
{
	struct FClientCase
	{
		const char* Name;
		bool bClassHidden;
		bool bClassTicks;
		float ClassSafeDelay;
		bool bClassSafeLaunch;
	};
	// Each bullet starts with the opposite of its class's values, and the parent class holds
	// values of its own, so only the bullet's own class default can produce the result.
	const FClientCase Cases[] = {
		{"HiddenSafeClass", true, false, 0.25f, true},
		{"ShownUnsafeClass", false, true, 2.5f, false},
	};
	for (const FClientCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		int32 BeginPlays = 0;
		int32 Resets = 0;
		UClass* Parent = MakePoolClass();
		UClass* Class = MakePoolClass(Parent);
		CountEvent(Class, "ReceiveBeginPlay", BeginPlays);
		CountEvent(Class, "K2_OnReset", Resets);
		ATJBullet& ParentDefaults = BulletDefaults(Parent);
		ParentDefaults.bHidden = !Case.bClassHidden;
		ParentDefaults.SafeDelay = 9.f;
		ParentDefaults.SafeLaunch = !Case.bClassSafeLaunch;
		ATJBullet& Defaults = BulletDefaults(Class);
		Defaults.bHidden = Case.bClassHidden;
		Defaults.SetActorTickEnabled(Case.bClassTicks);
		Defaults.SafeDelay = Case.ClassSafeDelay;
		Defaults.SafeLaunch = Case.bClassSafeLaunch;
		FTestWorld World;
		World->OriginLocation = FIntVector(1000, 2000, -500);
		AActor* Owner = World.CreateActor();
		APawn* Instigator = World->SpawnActor<APawn>(APawn::StaticClass(), FTransform::Identity);
		AActor* Ignored = World.CreateActor();
		ATJBullet* Bullet = NewBullet(World, Class, FVector(7.f, 8.f, 9.f), ROLE_SimulatedProxy);
		const FQuat Rotation = FRotator(5.f, 40.f, 12.f).Quaternion();
		// The broadcast carries no rotation, so the copy has to keep this one.
		Bullet->SetActorRotation(Rotation);
		Bullet->SetActorHiddenInGame(!Case.bClassHidden);
		Bullet->SetActorTickEnabled(!Case.bClassTicks);
		Bullet->SafeDelay = -1.f;
		Bullet->SafeLaunch = false; // so begin-play keeps what the reactivation put into OwnerSafe
		Bullet->OwnerSafe = !Case.bClassSafeLaunch;
		Bullet->bRetracePending = true;
		Bullet->IgnoredActors = {TObjectPtr<AActor>(Ignored)};
		// Spawning the bullet already raised one begin-play, which must not count towards the
		// reactivation.
		BeginPlays = 0;

		Bullet->ReactivationBroadcast_Implementation(FVector_NetQuantize(5000.f, 0.f, 100.f), ReuseVelocity, Owner, Instigator);

		// The client subtracts its own origin from the shared location: 5000 - 1000, 0 - 2000 and
		// 100 + 500.
		EXPECT_EQ(Bullet->GetActorLocation(), FVector(4000.f, -2000.f, 600.f));
		EXPECT_EQ(Bullet->GetActorQuat(), Rotation);
		EXPECT_EQ(Bullet->Velocity, ReuseVelocity);
		EXPECT_EQ(Bullet->GetOwner(), Owner);
		EXPECT_EQ(Bullet->GetInstigator(), Instigator);
		EXPECT_FALSE(Bullet->bRetracePending);
		EXPECT_EQ(Bullet->IsHidden(), Case.bClassHidden);
		EXPECT_EQ(Bullet->IsActorTickEnabled(), Case.bClassTicks);
		EXPECT_EQ(Bullet->SafeDelay, Case.ClassSafeDelay);
		EXPECT_EQ(Bullet->OwnerSafe, Case.bClassSafeLaunch);
		EXPECT_EQ(BeginPlays, 1);
		// No reset, no life span and the copy's own ignore list on the client side.
		EXPECT_EQ(Resets, 0);
		EXPECT_EQ(Bullet->GetLifeSpan(), 0.f);
		EXPECT_EQ(Bullet->IgnoredActors, (TArray<TObjectPtr<AActor>>{TObjectPtr<AActor>(Ignored)}));
	}
}

// The counterpart for the server's own run of the multicast: a pooled bullet on the authority
// keeps its place, velocity and owner, stays hidden and begins no play.
TEST(TJBulletPoolReuse, ReactivationBroadcastBodyDoesNothingOnTheAuthority)
{
	int32 BeginPlays = 0;
	UClass* Class = MakePoolClass();
	CountEvent(Class, "ReceiveBeginPlay", BeginPlays);
	FTestWorld World;
	AActor* Owner = World.CreateActor();
	ATJBullet* Bullet = NewBullet(World, Class, FVector(7.f, 8.f, 9.f));
	Bullet->Deactivate();
	BeginPlays = 0;

	Bullet->ReactivationBroadcast_Implementation(FVector_NetQuantize(5000.f, 0.f, 100.f), ReuseVelocity, Owner, nullptr);

	EXPECT_EQ(Bullet->GetActorLocation(), FVector(7.f, 8.f, 9.f));
	EXPECT_EQ(Bullet->Velocity, FVector::ZeroVector);
	EXPECT_EQ(Bullet->GetOwner(), nullptr);
	EXPECT_TRUE(Bullet->IsHidden());
	EXPECT_EQ(BeginPlays, 0);
}

// A return clears both the running life span and the bullet's InitialLifeSpan, so a reuse has to
// fetch the 5 seconds from the class default again.
TEST(TJBulletPoolLifeSpan, PoolingStopsTheLifeSpanAndReuseArmsItFromTheClassDefault)
{
	UClass* Class = MakePoolClass();
	BulletDefaults(Class).InitialLifeSpan = 5.f;
	FTestWorld World;
	ATJBullet* Bullet = ATJBullet::SpawnOrReactivate(&World.Get(), Class, FTransform(FVector::ZeroVector), FVector::ZeroVector, nullptr, nullptr);
	ASSERT_NE(Bullet, nullptr);
	EXPECT_EQ(Bullet->GetLifeSpan(), 5.f);

	Bullet->Deactivate();
	EXPECT_EQ(Bullet->GetLifeSpan(), 0.f);
	EXPECT_EQ(Bullet->InitialLifeSpan, 0.f);
	// Ten ticks of one second go well past the 5 seconds; a life span still running would expire
	// in the pool.
	World.Tick(1.f, 10);
	EXPECT_TRUE(IsValid(Bullet));
	EXPECT_TRUE(Bullet->IsHidden());
	ASSERT_EQ(PoolOf(Class).size(), 1u);

	EXPECT_EQ(ATJBullet::SpawnOrReactivate(&World.Get(), Class, FTransform(ReuseLocation), ReuseVelocity, nullptr, nullptr), Bullet);
	EXPECT_EQ(Bullet->GetLifeSpan(), 5.f);
	EXPECT_EQ(Bullet->InitialLifeSpan, 5.f);
}

TEST(TJBulletPoolLifeSpan, ExpiryDeactivatesIntoThePoolInsteadOfDestroying)
{
	int32 Deactivations = 0;
	UClass* Class = MakePoolClass();
	CountEvent(Class, "OnDeactivated", Deactivations);
	BulletDefaults(Class).InitialLifeSpan = 0.5f;
	FTestWorld World;
	ATJBullet* Bullet = ATJBullet::SpawnOrReactivate(&World.Get(), Class, FTransform(FVector::ZeroVector), FVector::ZeroVector, nullptr, nullptr);
	ASSERT_NE(Bullet, nullptr);
	// The flight is not under test here; the life span runs on the world's timers regardless.
	Bullet->SetActorTickEnabled(false);

	// Four ticks of 0.2 seconds reach 0.8, past the life span of 0.5. The single deactivation also
	// shows that the ticks after the expiry do not trigger it again.
	World.Tick(0.2f, 4);

	EXPECT_TRUE(IsValid(Bullet));
	EXPECT_EQ(Deactivations, 1);
	EXPECT_TRUE(Bullet->IsHidden());
	ASSERT_EQ(PoolOf(Class).size(), 1u);
	EXPECT_EQ(PoolOf(Class)[0].Get(), Bullet);
}

// Walks through the steps that can raise a message with the debug switch off. The pool goes from
// {First} to {Second} by eviction, to {Second, Third}, and is empty once Second's invalid entry is
// dropped and Third is taken, so the last call has to spawn.
TEST(TJBulletPool, NoMessageWithoutDebugPooling)
{
	UClass* Class = MakePoolClass();
	BulletDefaults(Class).MaxPoolSize = 1;
	FTestWorld World;
	ATJBullet* First = NewBullet(World, Class);
	ATJBullet* Second = NewBullet(World, Class);
	ATJBullet* Third = NewBullet(World, Class);
	ClearMessages();

	// An eviction, a take over an invalid entry with its cleanup, a reuse and a new spawn.
	First->Deactivate();
	Second->Deactivate();
	ASSERT_FALSE(IsValid(First));
	// Raises the limit on Third alone so that its return evicts nothing and Second's entry stays
	// in front.
	Third->MaxPoolSize = 50;
	Third->Deactivate();
	Second->Destroy();
	EXPECT_EQ(ATJBullet::SpawnOrReactivate(&World.Get(), Class, FTransform(ReuseLocation), ReuseVelocity, nullptr, nullptr), Third);
	EXPECT_TRUE(PoolOf(Class).empty());
	EXPECT_NE(ATJBullet::SpawnOrReactivate(&World.Get(), Class, FTransform(ReuseLocation), ReuseVelocity, nullptr, nullptr), nullptr);

	EXPECT_TRUE(FOnScreenDebug::Get().GetHistory().empty());
}

// Captures stream and velocity inside begin-play, because the state after the spawn could not show
// whether they were set before or after it.
TEST(TJBulletPool, NewBulletIsSeededFromRandBeforeItsBeginPlay)
{
	struct FAtBeginPlay
	{
		FRandomStream Stream;
		FVector Velocity;
	};
	std::vector<FAtBeginPlay> Seen;
	UClass* Class = MakePoolClass();
	ContentClass::OverrideHook<void()>(Class, FName("ReceiveBeginPlay"), [&Seen](UObject& Self, const std::function<void()>&) {
		const ATJBullet& Bullet = static_cast<const ATJBullet&>(Self);
		Seen.push_back({Bullet.RandomStream, Bullet.Velocity});
	});
	FTestWorld World;
	AActor* Owner = World.CreateActor();
	APawn* Instigator = World->SpawnActor<APawn>(APawn::StaticClass(), FTransform::Identity);
	// Draws the first two numbers of a fixed seed and then seeds again, so the spawn should get
	// the first. The second is kept to check at the end that the spawn drew exactly once. The
	// sequence of rand is global, so another draw in between would break both checks.
	srand(4242u);
	const int32 Expected = rand();
	const int32 Following = rand();
	srand(4242u);

	ATJBullet* Bullet = ATJBullet::SpawnOrReactivate(&World.Get(), Class, FTransform(ReuseLocation), ReuseVelocity, Owner, Instigator);

	ASSERT_NE(Bullet, nullptr);
	ASSERT_EQ(Seen.size(), 1u);
	EXPECT_EQ(Seen[0].Stream, FRandomStream(Expected));
	EXPECT_EQ(Seen[0].Velocity, ReuseVelocity);
	EXPECT_EQ(Bullet->RandomStream, FRandomStream(Expected));
	EXPECT_EQ(Bullet->GetOwner(), Owner);
	EXPECT_EQ(Bullet->GetInstigator(), Instigator);
	EXPECT_EQ(Bullet->GetActorLocation(), ReuseLocation);
	EXPECT_TRUE(Bullet->HasActorBegunPlay());
	// Exactly one call of rand per new bullet.
	EXPECT_EQ(rand(), Following);
}

// A null class and actor classes that do not derive from the bullet give null from both entry
// points, and the unchanged actor count shows that nothing was spawned on the way.
TEST(TJBulletPool, RejectsClassesThatAreNotBulletClasses)
{
	FTestWorld World;
	const size_t Actors = World->GetActors().size();
	const UClass* NotBullets[] = {nullptr, AActor::StaticClass(), APawn::StaticClass()};
	for (const UClass* Class : NotBullets)
	{
		SCOPED_TRACE(Class ? Class->GetName() : "null");
		UClass* Mutable = const_cast<UClass*>(Class);
		EXPECT_EQ(ATJBullet::SpawnOrReactivate(&World.Get(), Mutable, FTransform::Identity, ReuseVelocity, nullptr, nullptr), nullptr);
		EXPECT_EQ(ATJBullet::GetFromPool(&World.Get(), Mutable), nullptr);
	}
	EXPECT_EQ(World->GetActors().size(), Actors);
}

// One spawn and two reuses raise begin-play three times, while three returns raise end-play just
// once, at the first. Script that pairs the two events therefore cannot rely on an end-play for
// each begin-play.
TEST(TJBulletPoolLifeSpan, EndPlayComesOnlyAtTheFirstReturnWhileBeginPlayComesAtEveryActivation)
{
	int32 BeginPlays = 0;
	int32 EndPlays = 0;
	UClass* Class = MakePoolClass();
	CountEvent(Class, "ReceiveBeginPlay", BeginPlays);
	// CountEvent hooks events without parameters, and this one passes a reason, so it needs a hook
	// of its own signature.
	ContentClass::OverrideHook<void(uint8)>(Class, FName("ReceiveEndPlay"), [&EndPlays](UObject&, const std::function<void(uint8)>&, uint8) {
		++EndPlays;
	});
	FTestWorld World;
	ATJBullet* Bullet = ATJBullet::SpawnOrReactivate(&World.Get(), Class, FTransform(FVector::ZeroVector), FVector::ZeroVector, nullptr, nullptr);
	ASSERT_NE(Bullet, nullptr);
	for (int32 Reuse = 0; Reuse < 2; ++Reuse)
	{
		Bullet->Deactivate();
		ASSERT_EQ(ATJBullet::SpawnOrReactivate(&World.Get(), Class, FTransform(ReuseLocation), ReuseVelocity, nullptr, nullptr), Bullet);
	}
	Bullet->Deactivate();

	EXPECT_EQ(BeginPlays, 3);
	EXPECT_EQ(EndPlays, 1);
	EXPECT_FALSE(Bullet->HasActorBegunPlay());
}
