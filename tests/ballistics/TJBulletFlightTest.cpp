/*
 * Flies test bullets through a small world of boxes and checks how a flight step moves them, what
 * it reports and what it sends over the network. The fixture builds a bullet class whose script
 * events are hooked, and the hooks write into the fixture's record vectors. A test adjusts the
 * class defaults, spawns through Spawn, drives the bullet by a world tick or by StepFlight, and
 * then reads the records and the bullet's state. Defaults have to be set before the spawn. Tests
 * that loop over cases share one fixture, so they clear the records they count before the next
 * case.
 */
#include "BulletTestUtils.h"
#include "LogCapture.h"
#include "TJRandom.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

// The bullets here fly along +X from the origin at 1024 cm/s, and unless a test says otherwise
// their velocity update keeps the velocity as it is, so that a step of 0.125 s covers exactly
// 128 cm. Walls are boxes across the path, 100 cm high and wide.

namespace
{
// Speed and StepSeconds are both powers of two, so products such as 1024 * 0.125 = 128 are exact
// in float. Many tests compare positions for equality and would need tolerances with values such
// as 1000 and 0.1.
constexpr float Speed = 1024.f;
constexpr float StepSeconds = 0.125f;
const FVector Forward(Speed, 0.f, 0.f);
const FVector StepEnd(128.f, 0.f, 0.f);

const FName NAME_UpdateVelocity("UpdateVelocity");
const FName NAME_OnTrace("OnTrace");
const FName NAME_OnImpact("OnImpact");
const FName NAME_OnNetPredictedImpact("OnNetPredictedImpact");
const FName NAME_OnTrajectoryUpdateReceived("OnTrajectoryUpdateReceived");
const FName NAME_ReceiveBeginPlay("ReceiveBeginPlay");

using FUpdateVelocitySig = FVector(UWorld*, FVector, FVector, float);
using FImpactSig = void(bool, bool, FVector, FVector, FVector, FVector, FVector, FVector, float, AActor*, USceneComponent*, FName,
	UPhysicalMaterial*, FHitResult);
using FVectorPairSig = void(FVector, FVector);
using FTrajectorySig = void(FVector, FVector, FVector);

// One call of the velocity update, holding the arguments it was given. Since the hook records once
// per call, the number of these records is the number of steps taken.
struct FUpdateRecord
{
	FVector Location;
	FVector PreviousVelocity;
	float DeltaTime = 0.f;
	// OwnerSafe as it stood inside the call. It may be cleared later in the same step, so reading
	// it from the bullet afterwards would not show this.
	bool bOwnerSafeDuring = false;
};

// One OnTrace event. A pass that ends at an impact leaves no such record, so an empty vector after
// a step means that no pass of it was clear.
struct FTraceRecord
{
	FVector Start;
	FVector End;
	bool bOwnerSafeDuring = false;
};

struct FImpactRecord
{
	FVector Location;
	FVector IncomingVelocity;
	FVector ExitVelocity;
	// Tells which of the two impact events was raised: false for OnImpact, true for
	// OnNetPredictedImpact. Both go into the same vector, so their order is kept.
	bool bPredicted = false;
};

// One received trajectory update, with the event's arguments next to the bullet's own state at
// that moment. Comparing the two shows whether the event comes before or after the bullet takes
// the new values.
struct FTrajectoryRecord
{
	FVector Location;
	FVector OldVelocity;
	FVector NewVelocity;
	FVector BulletLocationDuring;
	FVector BulletVelocityDuring;
};

// One remote call as the net driver saw it. The vectors carry meaning only for functions that have
// parameters of those names.
struct FBroadcastRecord
{
	FName Function;
	FVector NewLocation;
	FVector NewVelocity;
};

/// A net driver that records the velocity broadcasts and lets every call run locally, as on a
/// listen server without clients.
class FBroadcastRecorder : public INetDriverHooks
{
public:
	bool ProcessRemoteFunction(AActor*, const FFunction* Function, void* Parms) override
	{
		FBroadcastRecord Record;
		Record.Function = Function->Name;
		// The driver sees other calls as well, such as DeactivationBroadcast, so each parameter is
		// looked up by name and skipped if the function lacks it. The type given to ValuePtr has
		// to match the declared parameter, which is FVector_NetQuantize for the location but a
		// plain FVector for the velocity.
		if (const FProperty* Location = Function->FindParam(FName("NewLocation")))
		{
			Record.NewLocation = *Location->ValuePtr<FVector_NetQuantize>(Parms);
		}
		if (const FProperty* NewVelocity = Function->FindParam(FName("NewVelocity")))
		{
			Record.NewVelocity = *NewVelocity->ValuePtr<FVector>(Parms);
		}
		Calls.push_back(Record);
		return false;
	}

	// Filters Calls down to the two velocity functions, in the order they were sent. Calls itself
	// stays complete, so a test can also check that nothing else was sent.
	std::vector<FBroadcastRecord> VelocityBroadcasts() const
	{
		std::vector<FBroadcastRecord> Out;
		for (const FBroadcastRecord& Call : Calls)
		{
			if (Call.Function == FName("VelocityChangeBroadcast") || Call.Function == FName("VelocityChangeBroadcastReliable"))
			{
				Out.push_back(Call);
			}
		}
		return Out;
	}

	std::vector<FBroadcastRecord> Calls;
};

// Compares without any tolerance, one component at a time so that a failure names the axis. It
// suits values reached by exact arithmetic or by plain copying; positions that come out of a sweep
// against a box are compared with ExpectNearVector instead.
void ExpectSameVector(const FVector& Actual, const FVector& Expected)
{
	EXPECT_EQ(Actual.X, Expected.X);
	EXPECT_EQ(Actual.Y, Expected.Y);
	EXPECT_EQ(Actual.Z, Expected.Z);
}

}

class TJBulletFlightTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// The class is made anew for each test, so defaults changed by one test do not reach the
		// next.
		Class = MakeBulletClass();
		ATJBullet& Defaults = BulletDefaults(Class);
		// Without this, the step taken in BeginPlay would already appear in Updates when Spawn
		// returns, and tests that count steps from their first tick or StepFlight call would be
		// one off.
		Defaults.DoFirstStepImmediately = false;
		Defaults.RandomFirstStepDelta = false;
		Defaults.SafeLaunch = false;
		// Impacts stop head-on without drawing a cone and never search for an exit.
		Defaults.MinPenetration = 0.f;
		Defaults.MaxPenetration = 0.f;
		Defaults.PenetrationEntryAngleSpread = 0.f;
		Defaults.RicochetSpread = 0.f;
		Defaults.RicochetProbability = 0.f;
		Defaults.RicochetProbabilityGrazing = 0.f;

		// The order inside this hook matters. The call is recorded first, so OnUpdate already
		// finds it in Updates, and UpdatedVelocity is read last, so a value set by OnUpdate would
		// count for the same call. Returning the previous velocity keeps the bullet at constant
		// speed.
		ContentClass::OverrideHook<FUpdateVelocitySig>(Class, NAME_UpdateVelocity,
			[this](UObject& Self, const std::function<FUpdateVelocitySig>&, UWorld*, FVector Location, FVector PreviousVelocity,
				float DeltaTime) {
				ATJBullet& Bullet = static_cast<ATJBullet&>(Self);
				Updates.push_back({Location, PreviousVelocity, DeltaTime, Bullet.OwnerSafe});
				if (OnUpdate)
				{
					OnUpdate(Bullet);
				}
				return UpdatedVelocity ? *UpdatedVelocity : PreviousVelocity;
			});
		ContentClass::OverrideHook<FVectorPairSig>(Class, NAME_OnTrace,
			[this](UObject& Self, const std::function<FVectorPairSig>&, FVector Start, FVector End) {
				Traces.push_back({Start, End, static_cast<ATJBullet&>(Self).OwnerSafe});
			});
		// Builds the same recorder for both impact events, differing only in the flag. The inner
		// lambda holds its own copy of bPredicted, so it stays valid after SetUp returns and this
		// local is gone.
		const auto RecordImpact = [this](bool bPredicted) {
			return [this, bPredicted](UObject&, const std::function<FImpactSig>&, bool, bool, FVector Location, FVector Incoming, FVector,
					   FVector, FVector ExitVelocity, FVector, float, AActor*, USceneComponent*, FName, UPhysicalMaterial*, FHitResult) {
				Impacts.push_back({Location, Incoming, ExitVelocity, bPredicted});
			};
		};
		ContentClass::OverrideHook<FImpactSig>(Class, NAME_OnImpact, RecordImpact(false));
		ContentClass::OverrideHook<FImpactSig>(Class, NAME_OnNetPredictedImpact, RecordImpact(true));
		ContentClass::OverrideHook<FTrajectorySig>(Class, NAME_OnTrajectoryUpdateReceived,
			[this](UObject& Self, const std::function<FTrajectorySig>&, FVector Location, FVector OldVelocity, FVector NewVelocity) {
				// Location and velocity are read from the bullet while the event runs; by the time
				// the test looks, the bullet may have taken the new trajectory.
				const ATJBullet& Bullet = static_cast<ATJBullet&>(Self);
				TrajectoryUpdates.push_back({Location, OldVelocity, NewVelocity, Bullet.GetActorLocation(), Bullet.Velocity});
			});
	}

	/// Impacts rebound head-on with their full speed, without a draw for the direction.
	void MakeBouncy()
	{
		// Writes to the class defaults, so it has to run before Spawn. With both probabilities at
		// 1 the bullet ricochets whatever the angle, and restitution 1 with friction 0 turns 1024
		// cm/s into -1024 cm/s at a wall across the path. The direction needs no draw because
		// SetUp left RicochetSpread at 0.
		ATJBullet& Defaults = BulletDefaults(Class);
		Defaults.RicochetProbability = 1.f;
		Defaults.RicochetProbabilityGrazing = 1.f;
		Defaults.RicochetRestitution = 1.f;
		Defaults.RicochetFriction = 0.f;
		Defaults.MaterialRestitutionControlsRicochet = false;
	}

	// Spawns in two halves because BeginPlay runs in the second and may already take a step:
	// velocity, seed and roles must be in place by then. Setup runs after the standard values and
	// can replace them for this one bullet, without touching the class defaults.
	ATJBullet& Spawn(const FVector& Location = FVector::ZeroVector, const FVector& Velocity = Forward,
		const std::function<void(ATJBullet&)>& Setup = {}, const FRotator& Rotation = FRotator::ZeroRotator)
	{
		const FTransform Transform(Rotation, Location);
		ATJBullet* Bullet = World->SpawnActorDeferred<ATJBullet>(Class, Transform);
		Bullet->Velocity = Velocity;
		// A fixed seed lets tests replay the draws with a stream of their own, or show that none
		// was made because the seed is still 4321.
		Bullet->RandomStream.Initialize(4321);
		if (Setup)
		{
			Setup(*Bullet);
		}
		UGameplayStatics::FinishSpawningActor(Bullet, Transform);
		return *Bullet;
	}

	/// A wall across the path, from MinX to MaxX.
	UPrimitiveComponent* Wall(float MinX, float MaxX)
	{
		return World.CreateBox({MinX, -50.f, -50.f}, {MaxX, 50.f, 50.f});
	}

	UClass* Class = nullptr;
	std::vector<FUpdateRecord> Updates;
	std::vector<FTraceRecord> Traces;
	std::vector<FImpactRecord> Impacts;
	std::vector<FTrajectoryRecord> TrajectoryUpdates;
	/// What the velocity update returns; unset: the previous velocity.
	std::optional<FVector> UpdatedVelocity;
	/// Runs inside each velocity update.
	std::function<void(ATJBullet&)> OnUpdate;
	// Attached to the world only by tests that look at broadcasts.
	FBroadcastRecorder NetDriver;
	// Declared last, so torn down first: its bullets still call into the recorders and the driver.
	FTestWorld World;
};

// One way of choosing the delta of the step taken in BeginPlay, with the number of random draws it
// should cost.
struct FFirstStepCase
{
	const char* Name;
	bool RandomFirstStepDelta;
	bool FixedStep;
	float ExpectedDelta;
	// Checked apart from the delta, because a draw can be made although its result is not used.
	int32 ExpectedDraws;
};

TEST_F(TJBulletFlightTest, BeginPlayTakesTheFirstStepWithTheFramesDelta)
{
	constexpr float FrameDelta = 0.0625f;
	constexpr float FixedSeconds = 0.25f;
	FRandomStream Expected;
	Expected.Initialize(4321);
	// Replays the bullet's first draw from the same seed, giving the exact share of the frame that
	// the random case should fly.
	const float ScaledDelta = FrameDelta * TJRandom::Fraction(Expected);
	const FFirstStepCase Cases[] = {
		{"FrameDelta", false, false, FrameDelta, 0},
		{"RandomShareOfTheFrame", true, false, ScaledDelta, 1},
		{"FixedStepStillDraws", true, true, FixedSeconds, 1},
		{"FixedStepWithoutDraw", false, true, FixedSeconds, 0},
	};
	// Gives the world a frame delta before any bullet exists, since a step taken in BeginPlay has
	// no tick of its own to take one from. The world is not ticked again, so bullets of earlier
	// cases can stay without adding updates.
	World.Tick(FrameDelta);
	ATJBullet& Defaults = BulletDefaults(Class);
	Defaults.DoFirstStepImmediately = true;
	Defaults.FixedStepSeconds = FixedSeconds;
	for (const FFirstStepCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Updates.clear();
		Defaults.RandomFirstStepDelta = Case.RandomFirstStepDelta;
		Defaults.FixedStep = Case.FixedStep;
		ATJBullet& Bullet = Spawn();
		ASSERT_EQ(Updates.size(), 1u);
		EXPECT_EQ(Updates[0].DeltaTime, Case.ExpectedDelta);
		ExpectSameVector(Updates[0].Location, FVector::ZeroVector);
		ExpectSameVector(Updates[0].PreviousVelocity, Forward);
		FRandomStream Seeded;
		Seeded.Initialize(4321);
		// Counts how far the bullet's stream has moved on from the seed. The fixed step with
		// RandomFirstStepDelta set still uses up one draw, so later draws of such a bullet start
		// from a different state than without the flag.
		EXPECT_EQ(DrawsSince(Seeded, Bullet.RandomStream), Case.ExpectedDraws);
		// At constant speed the distance follows from the delta alone: 64 cm for the frame's
		// 0.0625 s and 256 cm for the fixed 0.25 s.
		ExpectSameVector(Bullet.GetActorLocation(), Forward * Case.ExpectedDelta);
	}
}

TEST_F(TJBulletFlightTest, WithoutAnImmediateStepTheFirstTickTakesIt)
{
	// Set to show that the random share belongs to the immediate step only: the first tick below
	// flies its full 0.125 s and the seed does not move.
	BulletDefaults(Class).RandomFirstStepDelta = true;
	World.Tick(0.0625f);
	ATJBullet& Bullet = Spawn();
	EXPECT_TRUE(Updates.empty());
	EXPECT_EQ(Bullet.RandomStream.Seed, 4321);
	ExpectSameVector(Bullet.GetActorLocation(), FVector::ZeroVector);

	World.Tick(StepSeconds);
	ASSERT_EQ(Updates.size(), 1u);
	EXPECT_EQ(Updates[0].DeltaTime, StepSeconds);
	EXPECT_EQ(Bullet.RandomStream.Seed, 4321);
	ExpectSameVector(Bullet.GetActorLocation(), StepEnd);
}

// OwnerSafe before and after BeginPlay, for launches with and without SafeLaunch.
struct FBeginPlayCase
{
	const char* Name;
	bool AllowComponentCollisions;
	bool SafeLaunch;
	bool OwnerSafeBefore;
	bool ExpectedOwnerSafe;
};

TEST_F(TJBulletFlightTest, BeginPlaySwitchesCollisionThenRaisesTheEventThenMakesTheOwnerSafe)
{
	const FBeginPlayCase Cases[] = {
		{"SafeLaunchSetsOwnerSafe", false, true, false, true},
		{"WithoutSafeLaunchASetFlagStays", true, false, true, true},
		{"WithoutSafeLaunchAClearFlagStays", true, false, false, false},
	};
	// The bullet's state as the script event finds it. Steps holds the number of velocity updates
	// so far, so 0 means that the event came before the first step.
	struct FSeen
	{
		bool bCollision;
		bool bOwnerSafe;
		size_t Steps;
	};
	std::vector<FSeen> Seen;
	ContentClass::OverrideHook<void()>(Class, NAME_ReceiveBeginPlay, [this, &Seen](UObject& Self, const std::function<void()>&) {
		const ATJBullet& Bullet = static_cast<ATJBullet&>(Self);
		Seen.push_back({Bullet.GetActorEnableCollision(), Bullet.OwnerSafe, Updates.size()});
	});
	ATJBullet& Defaults = BulletDefaults(Class);
	Defaults.DoFirstStepImmediately = true;
	for (const FBeginPlayCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Seen.clear();
		Updates.clear();
		Defaults.AllowComponentCollisions = Case.AllowComponentCollisions;
		Defaults.SafeLaunch = Case.SafeLaunch;
		// The flag is set on the bullet before its spawn is finished, so BeginPlay finds it as the
		// case wants it.
		ATJBullet& Bullet = Spawn(FVector::ZeroVector, Forward, [&Case](ATJBullet& B) { B.OwnerSafe = Case.OwnerSafeBefore; });
		ASSERT_EQ(Seen.size(), 1u);
		EXPECT_EQ(Seen[0].bCollision, Case.AllowComponentCollisions);
		// Inside the event the flag still has its old value, while collision has already been
		// switched. In the first case it is false here and true after the spawn.
		EXPECT_EQ(Seen[0].bOwnerSafe, Case.OwnerSafeBefore);
		EXPECT_EQ(Seen[0].Steps, 0u);
		EXPECT_EQ(Bullet.GetActorEnableCollision(), Case.AllowComponentCollisions);
		EXPECT_EQ(Bullet.OwnerSafe, Case.ExpectedOwnerSafe);
		EXPECT_EQ(Updates.size(), 1u);
		EXPECT_TRUE(Bullet.bBegunPlayOnce);
	}
}

TEST_F(TJBulletFlightTest, ALaterBeginPlayRaisesOnlyTheScriptEventAndStepsAgain)
{
	int32 BeginPlays = 0;
	ContentClass::OverrideHook<void()>(Class, NAME_ReceiveBeginPlay, [&BeginPlays](UObject&, const std::function<void()>&) { ++BeginPlays; });
	ATJBullet& Defaults = BulletDefaults(Class);
	Defaults.DoFirstStepImmediately = true;
	Defaults.SafeLaunch = true;
	World.Tick(StepSeconds);
	// The life span is set on the bullet before BeginPlay, which starts it: GetLifeSpan reads 5
	// right after the spawn.
	ATJBullet& Bullet = Spawn(FVector::ZeroVector, Forward, [](ATJBullet& B) { B.InitialLifeSpan = 5.f; });
	EXPECT_EQ(BeginPlays, 1);
	EXPECT_EQ(Bullet.GetLifeSpan(), 5.f);

	// As after pooling: no life span runs and the owner is no longer safe.
	Bullet.SetLifeSpan(0.f);
	Bullet.InitialLifeSpan = 5.f;
	Bullet.OwnerSafe = false;
	// Set against what BeginPlay should leave behind. The checks below can then tell that the
	// second call switched collision off and made the owner safe again, while the life span stays
	// at 0 although InitialLifeSpan is 5.
	Bullet.SetActorEnableCollision(true);
	Bullet.BeginPlay();
	EXPECT_EQ(BeginPlays, 2);
	EXPECT_EQ(Bullet.GetLifeSpan(), 0.f);
	EXPECT_FALSE(Bullet.GetActorEnableCollision());
	EXPECT_TRUE(Bullet.OwnerSafe);
	EXPECT_EQ(Updates.size(), 2u);
}

// A series of ticks for one bullet, the steps each tick should take and the time left over at the
// end.
struct FTickCase
{
	const char* Name;
	bool FixedStep;
	float FixedStepSeconds;
	std::vector<float> Ticks;
	// Needs one entry per tick, since the test indexes it with the tick's number; an empty entry
	// means that the tick takes no step.
	std::vector<std::vector<float>> StepsPerTick; ///< The delta of each step, tick by tick.
	float ExpectedAccumulator;
};

TEST_F(TJBulletFlightTest, TickTakesOneStepOrTheFixedStepsDue)
{
	// With a fixed step, a tick adds its delta to the accumulator and a step is taken for each
	// full length in it. A tick of 0.3125 s holds two steps of 0.125 s and leaves 0.0625 s, and
	// two ticks of 0.0625 s make one step in the second tick. The values are exact in float, so
	// the remainders can be compared for equality.
	const FTickCase Cases[] = {
		{"OneStepPerFrame", false, 0.125f, {0.0625f, 0.3125f}, {{0.0625f}, {0.3125f}}, 0.f},
		{"ShortTickCarriesItsTime", true, 0.125f, {0.0625f}, {{}}, 0.0625f},
		{"TwoAndAHalfStepsTakeTwo", true, 0.125f, {0.3125f}, {{0.125f, 0.125f}}, 0.0625f},
		{"CarryCompletesAStep", true, 0.125f, {0.0625f, 0.0625f}, {{}, {0.125f}}, 0.f},
		// A step of no length would never drain the accumulator: one step of the frame instead.
		{"ZeroStepLengthStepsPerFrame", true, 0.f, {0.0625f, 0.3125f}, {{0.0625f}, {0.3125f}}, 0.f},
		{"NegativeStepLengthStepsPerFrame", true, -1.f, {0.0625f}, {{0.0625f}}, 0.f},
	};
	ATJBullet& Defaults = BulletDefaults(Class);
	for (const FTickCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Defaults.FixedStep = Case.FixedStep;
		Defaults.FixedStepSeconds = Case.FixedStepSeconds;
		ATJBullet& Bullet = Spawn();
		for (size_t Tick = 0; Tick < Case.Ticks.size(); ++Tick)
		{
			// Cleared before each tick, not just before each case, so that Deltas holds the steps
			// of this tick alone.
			Updates.clear();
			World.Tick(Case.Ticks[Tick]);
			std::vector<float> Deltas;
			for (const FUpdateRecord& Update : Updates)
			{
				Deltas.push_back(Update.DeltaTime);
			}
			EXPECT_EQ(Deltas, Case.StepsPerTick[Tick]) << "tick " << Tick;
		}
		EXPECT_EQ(Bullet.FixedStepAccumulator, Case.ExpectedAccumulator);
		// A bullet left alive would step in the ticks of the next case and add its updates to the
		// ones counted there.
		Bullet.Destroy();
	}
}

// The step changes its own length from 0.125 s to 0.25 s. The new length is what comes off the
// accumulator: 0.375 - 0.25 leaves 0.125, too little for another step. Taking off the old length
// would leave 0.25 and allow a second step.
TEST_F(TJBulletFlightTest, FixedStepLengthIsReadAgainAfterEachStep)
{
	ATJBullet& Defaults = BulletDefaults(Class);
	Defaults.FixedStep = true;
	Defaults.FixedStepSeconds = 0.125f;
	ATJBullet& Bullet = Spawn();
	OnUpdate = [](ATJBullet& B) { B.FixedStepSeconds = 0.25f; };
	World.Tick(0.375f);
	ASSERT_EQ(Updates.size(), 1u);
	EXPECT_EQ(Updates[0].DeltaTime, 0.125f);
	EXPECT_EQ(Bullet.FixedStepAccumulator, 0.125f);
}

TEST_F(TJBulletFlightTest, ADilatedBulletStepsWithTheScaledDelta)
{
	ATJBullet& Bullet = Spawn();
	// The dilation is the bullet's own, so the world still ticks 0.125 s while the bullet steps
	// 0.0625 s and covers 64 cm.
	Bullet.CustomTimeDilation = 0.5f;
	World.Tick(StepSeconds);
	ASSERT_EQ(Updates.size(), 1u);
	EXPECT_EQ(Updates[0].DeltaTime, StepSeconds * 0.5f);
	ExpectSameVector(Bullet.GetActorLocation(), StepEnd * 0.5f);
}

TEST_F(TJBulletFlightTest, FixedStepsEndWhenAStepReturnsTheBulletToThePool)
{
	ATJBullet& Defaults = BulletDefaults(Class);
	Defaults.FixedStep = true;
	Defaults.FixedStepSeconds = StepSeconds;
	// Every step pulls the bullet along again, as gravity would: a pooled bullet that kept stepping
	// would strike the wall it stopped at once more.
	UpdatedVelocity = Forward;
	Wall(64.f, 80.f);
	ATJBullet& Bullet = Spawn();
	// Three and a half steps are due, but the bullet meets the wall after 64 cm, halfway through
	// the first. One update and one impact show that the other two steps were not flown.
	World.Tick(StepSeconds * 3.5f);
	EXPECT_EQ(Updates.size(), 1u);
	EXPECT_EQ(Impacts.size(), 1u);
	EXPECT_FALSE(Bullet.IsActorTickEnabled());
	EXPECT_EQ(BulletDefaults(Class).GetPool().size(), 1u);
	// The steps not flown are used up all the same.
	EXPECT_EQ(Bullet.FixedStepAccumulator, StepSeconds * 0.5f);
}

TEST_F(TJBulletFlightTest, ABulletDestroyedByAnImpactTakesNoFurtherPassOrBroadcast)
{
	// Without its components a destroyed bullet would read as standing at the origin, inside this
	// box: every pass left would strike it again there.
	World.CreateBox({-50.f, -50.f, -50.f}, {50.f, 50.f, 50.f});
	BulletDefaults(Class).EnablePooling = false;
	World->NetDriver = &NetDriver;
	// The box face at -50 is 64 cm away, so half of the step's time is still left at the impact
	// and further passes would be possible. The bullet is held weakly because the step destroys it
	// and the test has to ask whether it still exists.
	const TWeakObjectPtr<ATJBullet> Bullet(&Spawn({-114.f, 0.f, 0.f}));
	Bullet->StepFlight(StepSeconds);
	EXPECT_FALSE(Bullet.IsValid());
	ASSERT_EQ(Impacts.size(), 1u);
	ExpectNearVector(Impacts[0].Location, {-50.f, 0.f, 0.f});
	EXPECT_TRUE(NetDriver.VelocityBroadcasts().empty());
	std::vector<FName> Calls;
	for (const FBroadcastRecord& Call : NetDriver.Calls)
	{
		Calls.push_back(Call.Function);
	}
	// Checks the complete list of calls: the deactivation is sent, and no velocity change follows
	// it.
	EXPECT_EQ(Calls, std::vector<FName>{FName("DeactivationBroadcast")});
	// Detaches the driver at the end of the test. A failed ASSERT returns before this line, but
	// the driver still outlives the world because of the order in which the fixture declares them.
	World->NetDriver = nullptr;
}

TEST_F(TJBulletFlightTest, FixedStepsEndWhenAStepDestroysTheBullet)
{
	ATJBullet& Defaults = BulletDefaults(Class);
	Defaults.FixedStep = true;
	Defaults.FixedStepSeconds = StepSeconds;
	Defaults.EnablePooling = false;
	Wall(64.f, 80.f);
	ATJBullet& Bullet = Spawn();
	// Not the test world's tick: the bullet must still be readable after the frame.
	World->Tick(StepSeconds * 3.5f);
	EXPECT_TRUE(Bullet.IsPendingKill());
	EXPECT_FALSE(Bullet.IsActorTickEnabled());
	EXPECT_EQ(Updates.size(), 1u);
	EXPECT_EQ(Impacts.size(), 1u);
	// The single step ended at the wall, so a recorded trace would mean that the bullet flew on
	// after its destruction.
	EXPECT_TRUE(Traces.empty());
}

TEST_F(TJBulletFlightTest, AFixedStepBelowTheAccumulatorsResolutionEndsTheFramesSteps)
{
	ATJBullet& Defaults = BulletDefaults(Class);
	Defaults.FixedStep = true;
	// Near 0.125, neighbouring floats lie more than 7e-9 apart, so 0.125 - 1e-10 rounds back to
	// 0.125. A loop that only waited for the accumulator to fall below the step length would not
	// end.
	Defaults.FixedStepSeconds = 1e-10f;
	ATJBullet& Bullet = Spawn();
	// Should the loop spin, content ends it after a thousand steps, as a zero step set in one does.
	OnUpdate = [this](ATJBullet& Stepped) {
		if (Updates.size() >= 1000)
		{
			Stepped.FixedStepSeconds = 0.f;
		}
	};
	World.Tick(StepSeconds);
	EXPECT_EQ(Updates.size(), 1u);
	EXPECT_EQ(Updates[0].DeltaTime, 1e-10f);
	// Nothing could be taken off; the frame's time carries over.
	EXPECT_EQ(Bullet.FixedStepAccumulator, StepSeconds);
}

TEST_F(TJBulletFlightTest, TraceLoopsStopAtThePassLimit)
{
	// A two-sided exit search in a closed box finds its exit where it starts: every pass passes
	// through a hair further on, at full speed, and the loop would take every pass it is allowed.
	ATJBullet& Defaults = BulletDefaults(Class);
	// These values replace the zeros from SetUp, under which an impact does not search for an exit
	// at all.
	Defaults.DefaultPenTraceType = EPenTraceType::PT_TwoSidedGeometry;
	Defaults.MinPenetration = 10.f;
	Defaults.MaxPenetration = 10.f;
	Wall(64.f, 80.f);
	// Both values lie above MaxTracePassesPerLoop, so the limit and not MaxTracesPerStep has to
	// end the loop.
	const int32 Allowed[] = {ATJBullet::MaxTracePassesPerLoop + 500, 282317779};
	for (const int32 MaxTraces : Allowed)
	{
		SCOPED_TRACE(MaxTraces);
		Defaults.MaxTracesPerStep = MaxTraces;
		// Cleared for each case, so that the one log line expected below does not depend on what
		// an earlier case left in the defaults.
		Defaults.bTracePassLimitLogged = false;
		Impacts.clear();
		FLogCapture Log("LogTrajectra");
		ATJBullet& Bullet = Spawn();
		Bullet.StepFlight(StepSeconds);
		// A new bullet has no retrace pending, so the first step runs only its own loop and the
		// impacts count the passes of that one loop.
		ASSERT_EQ(Impacts.size(), size_t(ATJBullet::MaxTracePassesPerLoop));
		Bullet.StepFlight(StepSeconds);
		// Two steps have been flown by now, and the log still holds a single line for this bullet.
		EXPECT_EQ(Log.Lines.size(), 1u);
		Bullet.Destroy();
	}
}

// The second step first repeats the segment from 0 to 128 cm and then flies on from 128 to 256 cm.
// Clear passes alone, in either loop, send nothing.
TEST_F(TJBulletFlightTest, AStepWithoutImpactSendsNoBroadcast)
{
	World->NetDriver = &NetDriver;
	ATJBullet& Bullet = Spawn();
	Bullet.StepFlight(StepSeconds);
	Bullet.StepFlight(StepSeconds);
	EXPECT_TRUE(NetDriver.VelocityBroadcasts().empty());
	EXPECT_EQ(Traces.size(), 3u); // Two steps' traces and the second step's retrace.
	ExpectSameVector(Bullet.GetActorLocation(), StepEnd * 2.f);
	World->NetDriver = nullptr;
}

// Pairs the replication setting with the name of the function that should carry the broadcast.
struct FBroadcastCase
{
	const char* Name;
	bool ReliableReplication;
	const char* ExpectedFunction;
};

TEST_F(TJBulletFlightTest, AnImpactSendsTheSharedLocationAndVelocityOnce)
{
	const FBroadcastCase Cases[] = {
		{"Unreliable", false, "VelocityChangeBroadcast"},
		{"Reliable", true, "VelocityChangeBroadcastReliable"},
	};
	MakeBouncy();
	const FIntVector Origin(1000, -2000, 0);
	// Shifted before the wall is built, because a shift moves everything already in the world and
	// would carry the wall out of the bullet's path.
	World->SetNewWorldOrigin(Origin);
	World->NetDriver = &NetDriver;
	Wall(64.f, 80.f);
	for (const FBroadcastCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		NetDriver.Calls.clear();
		Impacts.clear();
		BulletDefaults(Class).ReliableReplication = Case.ReliableReplication;
		ATJBullet& Bullet = Spawn();
		Bullet.StepFlight(StepSeconds);
		ASSERT_EQ(Impacts.size(), 1u);
		const std::vector<FBroadcastRecord> Broadcasts = NetDriver.VelocityBroadcasts();
		ASSERT_EQ(Broadcasts.size(), 1u);
		EXPECT_EQ(Broadcasts[0].Function, FName(Case.ExpectedFunction));
		// The location is sent in coordinates that do not depend on the local world origin. The
		// bullet ends near (-1, 0, 0), so about (999, -2000, 0) goes out. It is the place at the
		// end of the step, not the point of impact.
		ExpectSameVector(Broadcasts[0].NewLocation, Bullet.GetActorLocation() + Origin.ToVector());
		ExpectSameVector(Broadcasts[0].NewVelocity, Bullet.Velocity);
		ExpectNearVector(Bullet.Velocity, -Forward);
		// Rebounded at the wall and flown back for the rest of the step.
		ExpectNearVector(Bullet.GetActorLocation(), {63.f - Speed * (StepSeconds - 64.f / Speed), 0.f, 0.f});
		Bullet.Destroy();
	}
	World->NetDriver = nullptr;
}

TEST_F(TJBulletFlightTest, AnImpactOfTheRetraceAloneSendsABroadcast)
{
	World->NetDriver = &NetDriver;
	ATJBullet& Bullet = Spawn();
	Bullet.StepFlight(StepSeconds);
	// A clear step leaves its segment to be traced again by the next one; without this the wall
	// added below would go unnoticed behind the bullet.
	ASSERT_TRUE(Bullet.bRetracePending);
	// Something moves into the segment just flown; the bullet stops at it.
	Wall(64.f, 80.f);
	Bullet.StepFlight(StepSeconds);
	ASSERT_EQ(Impacts.size(), 1u);
	ExpectNearVector(Impacts[0].Location, {64.f, 0.f, 0.f});
	const std::vector<FBroadcastRecord> Broadcasts = NetDriver.VelocityBroadcasts();
	// The retrace and the step's own trace share one broadcast, sent after both, so the stop at 63
	// cm is reported once.
	ASSERT_EQ(Broadcasts.size(), 1u);
	ExpectNearVector(Broadcasts[0].NewLocation, {63.f, 0.f, 0.f});
	ExpectSameVector(Broadcasts[0].NewVelocity, FVector::ZeroVector);
	ExpectNearVector(Bullet.GetActorLocation(), {63.f, 0.f, 0.f});
	// The step's own trace went on from there with the stopped bullet's velocity.
	ASSERT_EQ(Updates.size(), 2u);
	ExpectNearVector(Updates[1].Location, {63.f, 0.f, 0.f});
	ExpectSameVector(Updates[1].PreviousVelocity, FVector::ZeroVector);
	World->NetDriver = nullptr;
}

// The same two steps, with the retrace on its own channel or on the flight's.
struct FRetraceChannelCase
{
	const char* Name;
	bool RetraceOnAnotherChannel;
	size_t ExpectedImpacts;
};

TEST_F(TJBulletFlightTest, RetraceOnAnotherChannelFindsWhatTheFlightChannelPassed)
{
	const FRetraceChannelCase Cases[] = {
		{"RetraceChannel", true, 1},
		{"TraceChannel", false, 0},
	};
	UPrimitiveComponent* Glass = Wall(64.f, 80.f);
	// Ignoring all channels has to come first, as it would also undo the single blocking response
	// set on the next line.
	Glass->SetCollisionResponseToAllChannels(ECR_Ignore);
	Glass->SetCollisionResponseToChannel(ECC_GameTraceChannel1, ECR_Block);
	ATJBullet& Defaults = BulletDefaults(Class);
	Defaults.RetraceChannel = ECC_GameTraceChannel1;
	for (const FRetraceChannelCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Impacts.clear();
		Defaults.RetraceOnAnotherChannel = Case.RetraceOnAnotherChannel;
		ATJBullet& Bullet = Spawn();
		Bullet.StepFlight(StepSeconds);
		// The first step flies through the box on the flight channel, whichever case runs. Only
		// the retrace in the second step can find it, and it then pulls the bullet back from 128
		// to 63 cm.
		EXPECT_TRUE(Impacts.empty());
		ExpectSameVector(Bullet.GetActorLocation(), StepEnd);
		Bullet.StepFlight(StepSeconds);
		ASSERT_EQ(Impacts.size(), Case.ExpectedImpacts);
		if (Case.ExpectedImpacts > 0)
		{
			ExpectNearVector(Impacts[0].Location, {64.f, 0.f, 0.f});
			ExpectNearVector(Bullet.GetActorLocation(), {63.f, 0.f, 0.f});
		}
		else
		{
			ExpectSameVector(Bullet.GetActorLocation(), StepEnd * 2.f);
		}
		Bullet.Destroy();
	}
}

// The first step records its segment, its velocities and its duration. The second step replays
// that record and then flies on from its end, so the bullet's location and velocity between the
// steps do not enter the result.
TEST_F(TJBulletFlightTest, AClearRetraceEndsWhereTheBulletWasWithTheRecordedVelocity)
{
	ATJBullet& Bullet = Spawn();
	UpdatedVelocity = FVector(512.f, 0.f, 0.f);
	Bullet.StepFlight(StepSeconds);
	// The first segment ran from 1024 to 512 cm/s: 96 cm.
	const FVector FirstEnd(96.f, 0.f, 0.f);
	ExpectSameVector(Bullet.GetActorLocation(), FirstEnd);
	ASSERT_TRUE(Bullet.bRetracePending);
	ExpectSameVector(Bullet.RetraceStart, FVector::ZeroVector);
	ExpectSameVector(Bullet.RetracePreviousVelocity, Forward);
	ExpectSameVector(Bullet.RetraceVelocity, FVector(512.f, 0.f, 0.f));
	EXPECT_EQ(Bullet.RetraceDeltaTime, StepSeconds);

	// Whatever moved the bullet in between, the retrace takes it back along the recorded segment.
	Bullet.SetActorLocation({0.f, 500.f, 0.f});
	Bullet.Velocity = FVector(0.f, 0.f, 3000.f);
	Traces.clear();
	Updates.clear();
	Bullet.StepFlight(StepSeconds);
	ASSERT_EQ(Traces.size(), 2u);
	ExpectSameVector(Traces[0].Start, FVector::ZeroVector);
	ExpectSameVector(Traces[0].End, FirstEnd);
	ASSERT_EQ(Updates.size(), 1u);
	ExpectSameVector(Updates[0].Location, FirstEnd);
	ExpectSameVector(Updates[0].PreviousVelocity, FVector(512.f, 0.f, 0.f));
	ExpectSameVector(Traces[1].Start, FirstEnd);
	// The second step starts with the recorded 512 cm/s and the update returns the same, so it
	// adds 512 * 0.125 = 64 cm and ends at 160.
	ExpectSameVector(Bullet.GetActorLocation(), FirstEnd + FVector(64.f, 0.f, 0.f));
	// The step's own clear trace is the one recorded now.
	EXPECT_TRUE(Bullet.bRetracePending);
	ExpectSameVector(Bullet.RetraceStart, FirstEnd);
}

TEST_F(TJBulletFlightTest, APendingRetraceIsDroppedWhenRetraceIsOff)
{
	BulletDefaults(Class).Retrace = false;
	ATJBullet& Bullet = Spawn();
	Bullet.bRetracePending = true;
	// Placed off the flight path, so that a retrace made in spite of the setting would show as a
	// first trace starting at Y = 500.
	Bullet.RetraceStart = FVector(0.f, 500.f, 0.f);
	Bullet.StepFlight(StepSeconds);
	// The step was clear and would have set the flag again with Retrace on, so this also shows
	// that no new segment is recorded.
	EXPECT_FALSE(Bullet.bRetracePending);
	ASSERT_EQ(Traces.size(), 1u);
	ExpectSameVector(Traces[0].Start, FVector::ZeroVector);
	ExpectSameVector(Bullet.GetActorLocation(), StepEnd);
}

// A limit of passes and the impacts it should allow; limits below 1 count as 1.
struct FPassesCase
{
	const char* Name;
	int32 MaxTracesPerStep;
	size_t ExpectedImpacts;
};

TEST_F(TJBulletFlightTest, EachLoopMakesAtMostMaxTracesPerStepPasses)
{
	const FPassesCase Cases[] = {
		{"Eight", 8, 8},
		{"Three", 3, 3},
		{"One", 1, 1},
		{"ZeroActsAsOne", 0, 1},
		{"NegativeActsAsOne", -4, 1},
	};
	MakeBouncy();
	// Two walls 128 cm apart: over a whole second the bullet would rebound between them eight times.
	Wall(64.f, 80.f);
	Wall(-80.f, -64.f);
	ATJBullet& Defaults = BulletDefaults(Class);
	for (const FPassesCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Impacts.clear();
		Updates.clear();
		Defaults.MaxTracesPerStep = Case.MaxTracesPerStep;
		ATJBullet& Bullet = Spawn();
		// One second is enough for 1024 cm. The first wall is 64 cm away and each later leg runs
		// 127 cm, from 63 to the opposite face, so eight impacts take 64 + 7 * 127 = 953 cm. A
		// ninth would need 1080 cm and is out of reach even without a limit.
		Bullet.StepFlight(1.f);
		ASSERT_EQ(Impacts.size(), Case.ExpectedImpacts);
		for (size_t Index = 0; Index < Impacts.size(); ++Index)
		{
			// Every later pass flies the outgoing velocity, so the impacts alternate between the walls.
			const float Side = Index % 2 == 0 ? 1.f : -1.f;
			ExpectNearVector(Impacts[Index].Location, {64.f * Side, 0.f, 0.f});
			ExpectNearVector(Impacts[Index].IncomingVelocity, Forward * Side);
		}
		// The time left after the last pass is not flown: the bullet waits where it rebounded.
		const float LastSide = Impacts.size() % 2 == 1 ? 1.f : -1.f;
		// An odd number of impacts ends at the +X wall, an even one at the -X wall. With eight
		// passes 71 cm are left over; flying them would take the bullet from -63 to 8.
		ExpectNearVector(Bullet.GetActorLocation(), {63.f * LastSide, 0.f, 0.f});
		EXPECT_TRUE(Traces.empty());
		// The velocity update runs once per step, not once per pass; the later passes go on with
		// the velocity the impact left.
		EXPECT_EQ(Updates.size(), 1u);
		Bullet.Destroy();
	}
}

TEST_F(TJBulletFlightTest, OnePassPerStepAllowsOneImpactInEachLoop)
{
	MakeBouncy();
	BulletDefaults(Class).MaxTracesPerStep = 1;
	ATJBullet& Bullet = Spawn();
	// Takes the bullet to 128 cm before the walls exist, so the segment from 0 to 128 is waiting
	// for a retrace that will now meet the first wall.
	Bullet.StepFlight(StepSeconds);
	Wall(64.f, 80.f);
	Wall(-80.f, -64.f);
	Bullet.StepFlight(1.f);
	// The retrace rebounds at the near wall, the step's own pass at the far one.
	ASSERT_EQ(Impacts.size(), 2u);
	ExpectNearVector(Impacts[0].Location, {64.f, 0.f, 0.f});
	ExpectNearVector(Impacts[1].Location, {-64.f, 0.f, 0.f});
	ExpectNearVector(Bullet.GetActorLocation(), {-63.f, 0.f, 0.f});
}

// A step that finds some delay left only counts it down and keeps the owner safe, even if the
// delay drops below zero. The next step finds nothing left and clears the flag. With 1 s and steps
// of 0.4 s the delay goes 0.6, 0.2, -0.2, and the fourth step clears the flag without changing the
// delay.
TEST_F(TJBulletFlightTest, SafeDelayCountsDownAndTheNextStepClearsOwnerSafe)
{
	ATJBullet& Defaults = BulletDefaults(Class);
	Defaults.SafeLaunch = true;
	Defaults.SafeDelay = 1.f;
	ATJBullet& Bullet = Spawn();
	ASSERT_TRUE(Bullet.OwnerSafe);
	// Subtracted one step at a time, as the bullet does, so that the rounding agrees and the
	// comparison can be exact. The checks after the loop tie these values to the decimal figures.
	const float After1 = 1.f - 0.4f;
	const float After2 = After1 - 0.4f;
	const float After3 = After2 - 0.4f;
	const float ExpectedDelay[] = {After1, After2, After3, After3};
	const bool ExpectedSafe[] = {true, true, true, false};
	for (int32 Step = 0; Step < 4; ++Step)
	{
		SCOPED_TRACE(Step);
		Bullet.StepFlight(0.4f);
		EXPECT_EQ(Bullet.SafeDelay, ExpectedDelay[Step]);
		EXPECT_EQ(Bullet.OwnerSafe, ExpectedSafe[Step]);
	}
	EXPECT_NEAR(After1, 0.6f, 1e-6f);
	EXPECT_NEAR(After2, 0.2f, 1e-6f);
	EXPECT_NEAR(After3, -0.2f, 1e-6f);
}

TEST_F(TJBulletFlightTest, NoSafeDelayClearsOwnerSafeAfterTheFirstStepsTraces)
{
	const float Delays[] = {0.f, -1.f};
	ATJBullet& Defaults = BulletDefaults(Class);
	Defaults.SafeLaunch = true;
	Defaults.DoFirstStepImmediately = true;
	// The step in BeginPlay takes the frame's delta, so the world needs to have ticked once for it
	// to have a length.
	World.Tick(StepSeconds);
	for (const float Delay : Delays)
	{
		SCOPED_TRACE(Delay);
		Updates.clear();
		Traces.clear();
		Defaults.SafeDelay = Delay;
		ATJBullet& Bullet = Spawn();
		EXPECT_FALSE(Bullet.OwnerSafe);
		EXPECT_EQ(Bullet.SafeDelay, Delay);
		ASSERT_EQ(Updates.size(), 1u);
		ASSERT_EQ(Traces.size(), 1u);
		// The flag was still set during the update and the trace, although it is clear once Spawn
		// returns. The launch step therefore runs with the owner safe even without a delay.
		EXPECT_TRUE(Updates[0].bOwnerSafeDuring);
		EXPECT_TRUE(Traces[0].bOwnerSafeDuring);
		Bullet.Destroy();
	}
}

// A velocity and the rotation the actor should have after one step with it.
struct FRotationCase
{
	const char* Name;
	bool RotateActor;
	FVector Velocity;
	FRotator Expected;
};

TEST_F(TJBulletFlightTest, TheBulletFacesAlongItsVelocityAndKeepsItsRoll)
{
	const FRotator Spawned(30.f, 40.f, 25.f);
	// The Z part equals the length of the XY part, 512 * sqrt(2), so the direction has a pitch and
	// a yaw of 45 degrees. The last two checks of the test confirm this, since the expected
	// rotation comes from the same kind of calculation the bullet may use.
	const FVector Climbing(512.f, 512.f, 724.0773f);
	const FRotator ClimbingRotation = MakeRotFromX(Climbing);
	const FRotationCase Cases[] = {
		{"AtRest", true, FVector::ZeroVector, FRotator(0.f, 0.f, 25.f)},
		{"Climbing", true, Climbing, FRotator(ClimbingRotation.Pitch, ClimbingRotation.Yaw, 25.f)},
		{"NotRotated", false, Climbing, Spawned},
	};
	ATJBullet& Defaults = BulletDefaults(Class);
	for (const FRotationCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Defaults.RotateActor = Case.RotateActor;
		ATJBullet& Bullet = Spawn({0.f, 0.f, 1000.f}, Case.Velocity, {}, Spawned);
		Bullet.StepFlight(StepSeconds);
		const FRotator Rotation = Bullet.GetActorRotation();
		EXPECT_NEAR(Rotation.Pitch, Case.Expected.Pitch, 1e-3f);
		EXPECT_NEAR(Rotation.Yaw, Case.Expected.Yaw, 1e-3f);
		EXPECT_NEAR(Rotation.Roll, Case.Expected.Roll, 1e-3f);
		Bullet.Destroy();
	}
	EXPECT_NEAR(ClimbingRotation.Pitch, 45.f, 1e-3f);
	EXPECT_NEAR(ClimbingRotation.Yaw, 45.f, 1e-3f);
}

TEST_F(TJBulletFlightTest, ABulletWithoutRootStaysAtTheOriginWithoutRoll)
{
	// Uses the native class and not the fixture's, so none of the hooks are in place and the
	// settings go on the bullet itself. Without a root component there is nothing to hold the
	// spawn location of 10 cm or the 128 cm of the step, so the actor reads as standing at the
	// origin.
	ATJBullet* Bullet = World->SpawnActorDeferred<ATJBullet>(ATJBullet::StaticClass(), FTransform(FVector(10.f, 0.f, 0.f)));
	Bullet->DoFirstStepImmediately = false;
	Bullet->Velocity = Forward;
	UGameplayStatics::FinishSpawningActor(Bullet, FTransform(FVector(10.f, 0.f, 0.f)));
	// The rest of the test has a meaning only if there is no root, so this is checked first.
	ASSERT_EQ(Bullet->GetRootComponent(), nullptr);
	Bullet->StepFlight(StepSeconds);
	ExpectSameVector(Bullet->GetActorLocation(), FVector::ZeroVector);
	EXPECT_EQ(Bullet->GetActorRotation(), FRotator::ZeroRotator);
}

struct FReceivedBroadcastCase
{
	const char* Name;
	bool bReliable;
};

TEST_F(TJBulletFlightTest, AVelocityBroadcastMovesOnlyAClientsCopy)
{
	const FReceivedBroadcastCase Cases[] = {
		{"Unreliable", false},
		{"Reliable", true},
	};
	const FIntVector Origin(0, 1000, 0);
	World->SetNewWorldOrigin(Origin);
	const FVector Shared(300.f, 1200.f, 50.f);
	// The location arrives in shared coordinates and the receiver takes its own origin off: (300,
	// 1200, 50) becomes (300, 200, 50).
	const FVector Local = Shared - Origin.ToVector();
	const FVector NewVelocity(-200.f, 10.f, 0.f);
	const FVector OwnStart(10.f, 20.f, 30.f);
	for (const FReceivedBroadcastCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const auto Send = [&Case, &Shared, &NewVelocity](ATJBullet& Bullet) {
			if (Case.bReliable)
			{
				Bullet.VelocityChangeBroadcastReliable(FVector_NetQuantize(Shared), NewVelocity);
			}
			else
			{
				Bullet.VelocityChangeBroadcast(FVector_NetQuantize(Shared), NewVelocity);
			}
		};

		TrajectoryUpdates.clear();
		ATJBullet& Server = Spawn(OwnStart);
		// Set by hand, as the bullet has not flown yet. On the server the flag has to survive the
		// call, on the client it has to be cleared.
		Server.bRetracePending = true;
		Send(Server);
		EXPECT_TRUE(TrajectoryUpdates.empty());
		ExpectSameVector(Server.GetActorLocation(), OwnStart);
		ExpectSameVector(Server.Velocity, Forward);
		EXPECT_TRUE(Server.bRetracePending);

		// The roles are set before the spawn is finished, so the bullet counts as a client's copy
		// from its BeginPlay on.
		ATJBullet& Client = Spawn(OwnStart, Forward, [](ATJBullet& B) { B.SetRoles(ROLE_SimulatedProxy, ROLE_Authority); });
		Client.bRetracePending = true;
		Send(Client);
		ASSERT_EQ(TrajectoryUpdates.size(), 1u);
		const FTrajectoryRecord& Update = TrajectoryUpdates[0];
		ExpectSameVector(Update.Location, Local);
		ExpectSameVector(Update.OldVelocity, Forward);
		ExpectSameVector(Update.NewVelocity, NewVelocity);
		// Raised before the copy takes the new trajectory.
		ExpectSameVector(Update.BulletLocationDuring, OwnStart);
		ExpectSameVector(Update.BulletVelocityDuring, Forward);
		ExpectSameVector(Client.GetActorLocation(), Local);
		ExpectSameVector(Client.Velocity, NewVelocity);
		// A retrace kept here would take the bullet back to its old segment in the next step and
		// undo the location just received.
		EXPECT_FALSE(Client.bRetracePending);
		Server.Destroy();
		Client.Destroy();
	}
}

// The outcome of a step with a rebound for each role. ExpectedUpdates counts the trajectory events
// that the bullet's own broadcast raises on itself.
struct FOwnBroadcastCase
{
	const char* Name;
	ENetRole Role;
	size_t ExpectedUpdates;
	bool ExpectedRetracePending;
};

// No driver is attached, so the broadcast at the end of the step runs on the sending bullet
// itself. A server ignores it and keeps the segment flown after the rebound for the next retrace.
// A client's copy handles it like a received one, which drops that segment.
TEST_F(TJBulletFlightTest, AClientsOwnBroadcastKeepsItsFlightAndDropsTheRetrace)
{
	const FOwnBroadcastCase Cases[] = {
		{"Server", ROLE_Authority, 0, true},
		{"Client", ROLE_SimulatedProxy, 1, false},
	};
	MakeBouncy();
	Wall(64.f, 80.f);
	for (const FOwnBroadcastCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		TrajectoryUpdates.clear();
		Impacts.clear();
		ATJBullet& Bullet = Spawn(FVector::ZeroVector, Forward, [&Case](ATJBullet& B) {
			if (Case.Role != ROLE_Authority)
			{
				B.SetRoles(Case.Role, ROLE_Authority);
			}
		});
		Bullet.StepFlight(StepSeconds);
		ASSERT_EQ(Impacts.size(), 1u);
		EXPECT_EQ(Impacts[0].bPredicted, Case.Role != ROLE_Authority);
		const FVector Rebounded(63.f - Speed * (StepSeconds - 64.f / Speed), 0.f, 0.f);
		ExpectNearVector(Bullet.GetActorLocation(), Rebounded);
		ExpectNearVector(Bullet.Velocity, -Forward);
		EXPECT_EQ(Bullet.bRetracePending, Case.ExpectedRetracePending);
		ASSERT_EQ(TrajectoryUpdates.size(), Case.ExpectedUpdates);
		if (Case.ExpectedUpdates > 0)
		{
			// The broadcast carries the values the bullet already has, so taking them over changes
			// neither its place nor its velocity; the pending retrace is the only thing lost.
			ExpectSameVector(TrajectoryUpdates[0].OldVelocity, TrajectoryUpdates[0].NewVelocity);
			ExpectSameVector(TrajectoryUpdates[0].Location, TrajectoryUpdates[0].BulletLocationDuring);
		}
		Bullet.Destroy();
	}
}

TEST_F(TJBulletFlightTest, AWorldOriginShiftKeepsThePendingRetraceInPlace)
{
	ATJBullet& Bullet = Spawn({-200.f, 0.f, 0.f});
	Bullet.StepFlight(StepSeconds);
	ASSERT_TRUE(Bullet.bRetracePending);
	// Built inside the segment from -200 to -72 that the bullet has already flown, so only the
	// retrace can meet it.
	Wall(-136.f, -120.f);
	World->SetNewWorldOrigin(FIntVector(1000, 0, 0));
	const FVector Offset(-1000.f, 0.f, 0.f);
	// A shift moves places and leaves velocities and durations alone: the start goes from -200 to
	// -1200 and the bullet from -72 to -1072. With a start left at -200, the retrace would miss
	// the wall, whose near face is now at -1136.
	ExpectSameVector(Bullet.RetraceStart, FVector(-200.f, 0.f, 0.f) + Offset);
	ExpectSameVector(Bullet.GetActorLocation(), FVector(-72.f, 0.f, 0.f) + Offset);
	ExpectSameVector(Bullet.RetraceVelocity, Forward);
	EXPECT_EQ(Bullet.RetraceDeltaTime, StepSeconds);

	// The wall moved with the world, and the retrace still finds it where the bullet passed it.
	Bullet.StepFlight(StepSeconds);
	ASSERT_EQ(Impacts.size(), 1u);
	ExpectNearVector(Impacts[0].Location, FVector(-136.f, 0.f, 0.f) + Offset);
}
