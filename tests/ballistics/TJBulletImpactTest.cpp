/*
 * Checks one step of an ATJBullet, TraceSegment, against boxes in a test world: which hit is
 * taken, what the impact does to the bullet, what the events receive and how much of the step is
 * left. The fixture builds a bullet class whose event hooks write into its vectors; a test places
 * walls, spawns a bullet, changes its fields, traces once and compares the records. The hooks also
 * copy the bullet's state while the event runs, so the order of moving, event and velocity change
 * is checked as well. Random draws are counted by comparing the bullet's stream with a copy taken
 * just before the trace. Tests that loop over cases share these vectors, so they must clear the
 * ones they read.
 */
#include "BulletTestUtils.h"
#include "DrawDebugHelpers.h"
#include "TJRandom.h"

#include "../../ballistics/private/TJBulletImpactMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

// The bullets here fly along +X at their class's muzzle speed (102400 cm/s) for 2^-9 s: a segment
// of exactly 200 cm from x = -100 to x = 100, and a speed ratio of exactly 1, so that a
// penetration depth of MinPenetration = MaxPenetration is that value to the bit. Walls are boxes
// across the path with their struck face at x = 0 unless a case says otherwise.

namespace
{
constexpr float MuzzleSpeed = 102400.f;
constexpr float StepSeconds = 1.f / 512.f;
const FVector StartLocation(-100.f, 0.f, 0.f);
const FVector MuzzleVelocity(MuzzleSpeed, 0.f, 0.f);
const FVector SegmentEnd(100.f, 0.f, 0.f);

const FName NAME_OnImpact("OnImpact");
const FName NAME_OnNetPredictedImpact("OnNetPredictedImpact");
const FName NAME_OnTrace("OnTrace");
const FName NAME_CollisionFilter("CollisionFilter");
const FName NAME_OnDeactivated("OnDeactivated");

using FImpactSig = void(bool, bool, FVector, FVector, FVector, FVector, FVector, FVector, float, AActor*, USceneComponent*, FName,
	UPhysicalMaterial*, FHitResult);

/// What an impact event received, and the bullet's state while it ran.
struct FImpactRecord
{
	// Record fills this struct by position, so the order of the fields must match its initializer
	// list. Several neighbours have the same type: swapping two of the FVector fields here would
	// still compile and quietly exchange their values.
	bool bRicochet = false;
	bool bPassedThrough = false;
	FVector Location;
	FVector IncomingVelocity;
	FVector Normal;
	FVector ExitLocation;
	FVector ExitVelocity;
	FVector Impulse;
	float PenetrationDepth = 0.f;
	AActor* Actor = nullptr;
	USceneComponent* Component = nullptr;
	FName BoneName;
	UPhysicalMaterial* PhysMaterial = nullptr;
	FHitResult Hit;
	FVector BulletLocationDuring;
	FVector BulletVelocityDuring;
	bool bOwnerSafeDuring = false;
	// A count of draws cannot be negative, so -1 marks a record that was never filled, whereas 0
	// would look like a real result.
	int32 DrawsBeforeEvent = -1;
};

struct FTraceRecord
{
	// Filled by position in the OnTrace hook, so the field order matters here too.
	FVector Start;
	FVector End;
	FVector BulletLocationDuring;
	bool bRetracePendingDuring = false;
};

// Compares with plain float equality per component, without a tolerance: a NaN fails, and -0
// equals 0. Use it where the numbers are exact in binary or where the test repeats the same
// arithmetic as the bullet; rounded results go through ExpectNearVector.
void ExpectSameVector(const FVector& Actual, const FVector& Expected)
{
	EXPECT_EQ(Actual.X, Expected.X);
	EXPECT_EQ(Actual.Y, Expected.Y);
	EXPECT_EQ(Actual.Z, Expected.Z);
}

}

class TJBulletImpactTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// GoogleTest builds a new fixture for each test, so each test starts with its own class
		// and empty records. The settings go on the class defaults, and a test that needs
		// something else changes the spawned bullet. The hooks below capture this fixture, so they
		// may run only while it exists.
		Class = MakeBulletClass();
		ATJBullet& Defaults = BulletDefaults(Class);
		Defaults.DoFirstStepImmediately = false;
		Defaults.SafeLaunch = false;
		Defaults.MuzzleVelocityMin = MuzzleSpeed;
		Defaults.MuzzleVelocityMax = MuzzleSpeed;
		// Deterministic unless a test asks for spread: head-on stops, no cone draws.
		Defaults.PenetrationEntryAngleSpread = 0.f;
		Defaults.PenetrationExitAngleSpread = 0.f;
		Defaults.RicochetSpread = 0.f;
		Defaults.RicochetProbability = 0.f;
		Defaults.RicochetProbabilityGrazing = 0.f;
		// The depth is Min + (Max - Min) * fraction, so equal limits give 20 + 0 * fraction = 20
		// for whatever fraction is drawn. The draw still takes place, which is why the expected
		// draw counts below start at 1.
		Defaults.MinPenetration = 20.f;
		Defaults.MaxPenetration = 20.f;

		// The parent implementation arrives as an unnamed argument and is not called: the event is
		// recorded in its place.
		ContentClass::OverrideHook<FImpactSig>(Class, NAME_OnImpact,
			[this](UObject& Self, const std::function<FImpactSig>&, bool Ricochet, bool PassedThrough, FVector Location, FVector Incoming,
				FVector Normal, FVector ExitLocation, FVector ExitVelocity, FVector Impulse, float Depth, AActor* Actor,
				USceneComponent* Component, FName BoneName, UPhysicalMaterial* Material, FHitResult Hit) {
				Impacts.push_back(Record(static_cast<ATJBullet&>(Self), Ricochet, PassedThrough, Location, Incoming, Normal, ExitLocation,
					ExitVelocity, Impulse, Depth, Actor, Component, BoneName, Material, Hit));
			});
		// Takes the same arguments as OnImpact but writes to a separate list, so that a test can
		// tell which of the two events was raised.
		ContentClass::OverrideHook<FImpactSig>(Class, NAME_OnNetPredictedImpact,
			[this](UObject& Self, const std::function<FImpactSig>&, bool Ricochet, bool PassedThrough, FVector Location, FVector Incoming,
				FVector Normal, FVector ExitLocation, FVector ExitVelocity, FVector Impulse, float Depth, AActor* Actor,
				USceneComponent* Component, FName BoneName, UPhysicalMaterial* Material, FHitResult Hit) {
				PredictedImpacts.push_back(Record(static_cast<ATJBullet&>(Self), Ricochet, PassedThrough, Location, Incoming, Normal,
					ExitLocation, ExitVelocity, Impulse, Depth, Actor, Component, BoneName, Material, Hit));
			});
		ContentClass::OverrideHook<void(FVector, FVector)>(Class, NAME_OnTrace,
			[this](UObject& Self, const std::function<void(FVector, FVector)>&, FVector Start, FVector End) {
				// The location and the pending flag are read while the event runs, which shows
				// what the bullet had already updated before raising it.
				const ATJBullet& Bullet = static_cast<ATJBullet&>(Self);
				Traces.push_back({Start, End, Bullet.GetActorLocation(), Bullet.bRetracePending});
			});
		ContentClass::OverrideHook<bool(FHitResult)>(Class, NAME_CollisionFilter,
			[this](UObject&, const std::function<bool(FHitResult)>& Super, FHitResult Hit) {
				FilteredHits.push_back(Hit);
				// The condition asks whether the optional holds an answer, not whether that answer
				// is true: a stored false refuses the hit, and an empty optional passes the
				// question on to the class's own filter.
				return FilterAnswer ? *FilterAnswer : Super(Hit);
			});
		// Counts the event without calling the parent implementation.
		ContentClass::OverrideHook<void()>(Class, NAME_OnDeactivated, [this](UObject&, const std::function<void()>&) { ++Deactivations; });
	}

	void TearDown() override
	{
		// CreateMap makes these objects with no outer and no world, so the fixture marks them
		// itself. It waits until teardown because bullets of the test refer to them until then.
		for (UTJMaterialResponseMap* Map : Maps)
		{
			Map->MarkPendingKill();
		}
	}

	// Turns the event's arguments and the bullet's present state into one record; both impact
	// hooks go through it. The draw count is measured from StreamBefore, so it means something
	// only if the step was started through Trace.
	FImpactRecord Record(ATJBullet& Bullet, bool Ricochet, bool PassedThrough, FVector Location, FVector Incoming, FVector Normal,
		FVector ExitLocation, FVector ExitVelocity, FVector Impulse, float Depth, AActor* Actor, USceneComponent* Component, FName BoneName,
		UPhysicalMaterial* Material, FHitResult Hit)
	{
		FImpactRecord Out{Ricochet, PassedThrough, Location, Incoming, Normal, ExitLocation, ExitVelocity, Impulse, Depth, Actor, Component,
			BoneName, Material, Hit, Bullet.GetActorLocation(), Bullet.Velocity, Bullet.OwnerSafe, DrawsSince(StreamBefore, Bullet.RandomStream)};
		// Runs after the snapshot, so a handler that changes the bullet cannot alter what the
		// record says about the state at the start of the event.
		if (DuringImpact)
		{
			DuringImpact(Bullet);
		}
		return Out;
	}

	/// A bullet of the test class at Location, begun play, with its stream seeded.
	ATJBullet& SpawnBullet(const FVector& Location = StartLocation, AActor* Owner = nullptr)
	{
		ATJBullet* Bullet = World->SpawnActorDeferred<ATJBullet>(Class, FTransform(Location), Owner);
		UGameplayStatics::FinishSpawningActor(Bullet, FTransform(Location));
		// These are set after spawning has finished, so that nothing done while spawning can
		// replace them. The fixed seed gives each bullet the same sequence of draws, which makes
		// cases comparable and lets a test replay them.
		Bullet->RandomStream.Initialize(20240607);
		Bullet->Velocity = MuzzleVelocity;
		Bullet->OwnerSafe = false;
		return *Bullet;
	}

	/// A wall across the path from x = Front to x = Front + Thickness.
	UPrimitiveComponent* CreateWall(float Front, float Thickness, UPhysicalMaterial* Material = nullptr)
	{
		return World.CreateBox({Front, -50.f, -50.f}, {Front + Thickness, 50.f, 50.f}, Material);
	}

	// The response is keyed by the material, so it takes effect only on a wall created with that
	// same material pointer.
	UTJMaterialResponseMap* CreateMap(UPhysicalMaterial* Material, const FTJMaterialResponseMapEntry& Entry)
	{
		UTJMaterialResponseMap* Map = NewObject<UTJMaterialResponseMap>();
		Map->Map[TObjectPtr<UPhysicalMaterial>(Material)] = Entry;
		Maps.push_back(Map);
		return Map;
	}

	/// Traces the standard segment from the bullet's location; remembers the stream it started with.
	float Trace(ATJBullet& Bullet, const FVector& PreviousVelocity = MuzzleVelocity, float DeltaTime = StepSeconds)
	{
		// This must be a copy taken before the step: the bullet advances its own stream, and both
		// DrawsSince and the replays in the tests need the state it started from.
		StreamBefore = Bullet.RandomStream;
		// PreviousVelocity is the velocity at the start of the step, and the bullet's own Velocity
		// is the one at its end. Set Bullet.Velocity before calling. The result is the part of
		// DeltaTime, in seconds, that was not flown.
		return Bullet.TraceSegment(Bullet.GetActorLocation(), PreviousVelocity, DeltaTime, ECC_WorldStatic);
	}

	FTestWorld World;
	UClass* Class = nullptr;
	std::vector<UTJMaterialResponseMap*> Maps;
	// Written by Trace, then read by Record and by tests that replay the draws.
	FRandomStream StreamBefore;
	std::vector<FImpactRecord> Impacts;
	std::vector<FImpactRecord> PredictedImpacts;
	std::vector<FTraceRecord> Traces;
	std::vector<FHitResult> FilteredHits;
	// Empty means that the class's own filter decides. A value set here answers for each bullet
	// whose class still uses the fixture's filter hook.
	std::optional<bool> FilterAnswer;
	// Optional extra handler, called from inside both impact events once the record has been
	// taken.
	std::function<void(ATJBullet&)> DuringImpact;
	int32 Deactivations = 0;
};

TEST_F(TJBulletImpactTest, SegmentWithoutHitMovesToTheEndAndRecordsTheRetrace)
{
	struct FCase
	{
		const char* Name;
		bool bRetrace;
	};
	const FCase Cases[] = {{"Retrace", true}, {"NoRetrace", false}};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// The fixture outlives the loop's cases, so without this the second case would find the
		// first one's trace as well.
		Traces.clear();
		ATJBullet& Bullet = SpawnBullet();
		Bullet.Retrace = Case.bRetrace;
		// The end velocity differs from the start's: the segment uses their mean.
		Bullet.Velocity = {51200.f, 0.f, 0.f};
		// The mean is (153600 + 51200) / 2 = 102400 cm/s, which over 1/512 s gives the usual 200
		// cm. Using either end velocity alone would give 300 or 100 cm instead.
		const FVector PreviousVelocity(153600.f, 0.f, 0.f);

		// Nothing was hit, so the whole step was flown and no time is left over.
		EXPECT_EQ(Trace(Bullet, PreviousVelocity), 0.f);

		EXPECT_EQ(DrawsSince(StreamBefore, Bullet.RandomStream), 0);
		ExpectSameVector(Bullet.GetActorLocation(), SegmentEnd);
		ASSERT_EQ(Traces.size(), 1u);
		ExpectSameVector(Traces[0].Start, StartLocation);
		ExpectSameVector(Traces[0].End, SegmentEnd);
		// OnTrace runs after the move: the bullet already stands at the end of the segment, and
		// the next check shows that the retrace flag is already set too.
		ExpectSameVector(Traces[0].BulletLocationDuring, SegmentEnd);
		EXPECT_EQ(Traces[0].bRetracePendingDuring, Case.bRetrace);
		EXPECT_EQ(Bullet.bRetracePending, Case.bRetrace);
		if (Case.bRetrace)
		{
			// The retrace keeps all the inputs of the segment: its start, both velocities and the
			// time. The current location alone would not do, since the bullet has moved on.
			ExpectSameVector(Bullet.RetraceStart, StartLocation);
			ExpectSameVector(Bullet.RetracePreviousVelocity, PreviousVelocity);
			ExpectSameVector(Bullet.RetraceVelocity, {51200.f, 0.f, 0.f});
			EXPECT_EQ(Bullet.RetraceDeltaTime, StepSeconds);
		}
		else
		{
			// A fresh bullet is spawned for each case, so these fields still hold their initial
			// zeros when nothing was recorded.
			ExpectSameVector(Bullet.RetraceStart, FVector::ZeroVector);
			EXPECT_EQ(Bullet.RetraceDeltaTime, 0.f);
		}
		ExpectSameVector(Bullet.Velocity, {51200.f, 0.f, 0.f});
		EXPECT_TRUE(Impacts.empty());
		EXPECT_EQ(Deactivations, 0);
		EXPECT_TRUE(World->DebugLines.empty());
	}
}

// Two walls that merely overlap the trace channel lie at 50 cm and 120 cm along the 200 cm path.
// With both refused, the result must equal that of an empty segment: an OnTrace event, a pending
// retrace and no draws.
TEST_F(TJBulletImpactTest, TouchingHitsRefusedByTheFilterAreFlownThrough)
{
	UPrimitiveComponent* Near = CreateWall(-50.f, 10.f);
	UPrimitiveComponent* Far = CreateWall(20.f, 10.f);
	Near->SetCollisionResponseToChannel(ECC_WorldStatic, ECR_Overlap);
	Far->SetCollisionResponseToChannel(ECC_WorldStatic, ECR_Overlap);
	FilterAnswer = false;
	ATJBullet& Bullet = SpawnBullet();

	EXPECT_EQ(Trace(Bullet), 0.f);

	// Each touching hit is asked about once, in order along the segment.
	ASSERT_EQ(FilteredHits.size(), 2u);
	EXPECT_EQ(FilteredHits[0].GetComponent(), Near);
	EXPECT_EQ(FilteredHits[1].GetComponent(), Far);
	EXPECT_FALSE(FilteredHits[0].bBlockingHit);
	EXPECT_TRUE(Impacts.empty());
	ASSERT_EQ(Traces.size(), 1u);
	ExpectSameVector(Traces[0].End, SegmentEnd);
	ExpectSameVector(Bullet.GetActorLocation(), SegmentEnd);
	EXPECT_TRUE(Bullet.bRetracePending);
	ExpectSameVector(Bullet.RetraceStart, StartLocation);
	EXPECT_EQ(DrawsSince(StreamBefore, Bullet.RandomStream), 0);
}

// A touching hit has to be accepted by the filter, while a blocking hit is taken without a
// question. In the refused case the filter is therefore called once, for the touch, and not again
// for the block behind it.
TEST_F(TJBulletImpactTest, HitSelection)
{
	struct FCase
	{
		const char* Name;
		bool bTouchInFront;
		std::optional<bool> FilterAnswer;
		bool bExpectTouchTaken;
		size_t ExpectedFilterCalls;
	};
	const FCase Cases[] = {
		{"DefaultFilterTakesTheTouchInFront", true, std::nullopt, true, 1},
		{"RefusedTouchLeavesTheBlock", true, false, false, 1},
		{"BlockIsTakenWithoutAsking", false, false, false, 0},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// A world per case keeps the boxes of earlier cases out of the path. Bullets spawned here
		// do not pass through SpawnBullet, so their stream is not given the fixed seed; the
		// results checked do not depend on what is drawn.
		FTestWorld CaseWorld;
		Impacts.clear();
		FilteredHits.clear();
		FilterAnswer = Case.FilterAnswer;
		UPrimitiveComponent* Touch = nullptr;
		if (Case.bTouchInFront)
		{
			Touch = CaseWorld.CreateBox({-50.f, -50.f, -50.f}, {-40.f, 50.f, 50.f});
			Touch->SetCollisionResponseToChannel(ECC_WorldStatic, ECR_Overlap);
		}
		UPrimitiveComponent* Block = CaseWorld.CreateBox({0.f, -50.f, -50.f}, {100.f, 50.f, 50.f});
		ATJBullet* Bullet = CaseWorld->SpawnActorDeferred<ATJBullet>(Class, FTransform(StartLocation));
		UGameplayStatics::FinishSpawningActor(Bullet, FTransform(StartLocation));
		Bullet->Velocity = MuzzleVelocity;
		// With a limit of 0 the stopped bullet is not deactivated, as DespawnDecision shows.
		Bullet->DespawnVelocity = 0.f;

		const float Remaining = Trace(*Bullet);

		EXPECT_EQ(FilteredHits.size(), Case.ExpectedFilterCalls);
		ASSERT_EQ(Impacts.size(), 1u);
		const FImpactRecord& Impact = Impacts[0];
		EXPECT_EQ(Impact.Component, Case.bExpectTouchTaken ? Touch : Block);
		EXPECT_EQ(Impact.Actor, Impact.Component->GetOwner());
		EXPECT_EQ(Impact.Hit.bBlockingHit, !Case.bExpectTouchTaken);
		EXPECT_EQ(Impact.Location.X, Case.bExpectTouchTaken ? -50.f : 0.f);
		// Computed from the reported hit time with the same arithmetic, so exact equality is fair.
		// The touch at x = -50 is met at 50 / 200 = 0.25 and leaves three quarters of the step;
		// the block at x = 0 leaves half.
		EXPECT_EQ(Remaining, (1.f - Impact.Hit.Time) * StepSeconds);
		// A segment that ends in an impact raises no OnTrace and leaves no retrace pending.
		EXPECT_TRUE(Traces.empty());
		EXPECT_FALSE(Bullet->bRetracePending);
	}
}

// The hit time is a fraction of the segment, and the incoming velocity is blended by that same
// fraction. At 0.5 it is 153600 - 102400 * 0.5 = 102400 cm/s; at 0.8 it is 153600 - 102400 * 0.8 =
// 71680 cm/s.
TEST_F(TJBulletImpactTest, ImpactAtTimeTReturnsTheTimeNotFlown)
{
	// Slowing from 153600 cm/s to 51200 cm/s, the segment covers the mean velocity: 200 cm again.
	const FVector PreviousVelocity(153600.f, 0.f, 0.f);
	const FVector EndVelocity(51200.f, 0.f, 0.f);
	struct FCase
	{
		const char* Name;
		float WallFront;
		float ExpectedTime;
	};
	// The bullet starts at x = -100 and covers 200 cm, so the face at 0 gives 100 / 200 = 0.5 and
	// the one at 60 gives 160 / 200 = 0.8. A wall from -150 to -50 already contains the start,
	// which counts as a hit at time 0.
	const FCase Cases[] = {
		{"StartsInsideTheWall", -150.f, 0.f},
		{"Halfway", 0.f, 0.5f},
		{"Late", 60.f, 0.8f},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FTestWorld CaseWorld;
		Impacts.clear();
		CaseWorld.CreateBox({Case.WallFront, -50.f, -50.f}, {Case.WallFront + 100.f, 50.f, 50.f});
		ATJBullet* Bullet = CaseWorld->SpawnActorDeferred<ATJBullet>(Class, FTransform(StartLocation));
		UGameplayStatics::FinishSpawningActor(Bullet, FTransform(StartLocation));
		Bullet->Velocity = EndVelocity;
		Bullet->DespawnVelocity = 0.f;
		// Set beforehand so that the last check proves that the impact clears the flag, not just
		// that it was never set.
		Bullet->bRetracePending = true;

		const float Remaining = Trace(*Bullet, PreviousVelocity);

		ASSERT_EQ(Impacts.size(), 1u);
		const float Time = Impacts[0].Hit.Time;
		// 0.8 has no exact float, so the time gets a tolerance here. The checks after it use the
		// reported time itself and can stay exact.
		EXPECT_NEAR(Time, Case.ExpectedTime, 1e-6f);
		EXPECT_EQ(Remaining, (1.f - Time) * StepSeconds);
		ExpectSameVector(Impacts[0].IncomingVelocity, PreviousVelocity + (EndVelocity - PreviousVelocity) * Time);
		EXPECT_FALSE(Bullet->bRetracePending);
	}
}

// Pins the edge of the blend exactly: at time 0 nothing has been flown, so the full step comes
// back and the end velocity of 51200 cm/s has no influence.
TEST_F(TJBulletImpactTest, TimeZeroLeavesTheWholeStepAndThePreviousVelocity)
{
	World.CreateBox({-150.f, -50.f, -50.f}, {-50.f, 50.f, 50.f});
	ATJBullet& Bullet = SpawnBullet();
	Bullet.Velocity = {51200.f, 0.f, 0.f};
	Bullet.DespawnVelocity = 0.f;
	const FVector PreviousVelocity(153600.f, 0.f, 0.f);

	EXPECT_EQ(Trace(Bullet, PreviousVelocity), StepSeconds);

	ASSERT_EQ(Impacts.size(), 1u);
	EXPECT_EQ(Impacts[0].Hit.Time, 0.f);
	ExpectSameVector(Impacts[0].IncomingVelocity, PreviousVelocity);
	// Before the event the bullet's own Velocity is replaced by the velocity at the impact.
	// Without that, the handler would see the 51200 cm/s set above.
	ExpectSameVector(Impacts[0].BulletVelocityDuring, PreviousVelocity);
}

// The count adds up from the parts: 1 for the depth, 2 for an entry cone with spread, 1 for the
// ricochet decision unless the material forbids it, and 2 for a ricochet cone with spread. With
// both spreads that makes 2 + 1 + 1 + 2 = 6. The order and number of draws are part of the
// behaviour: an extra one would shift all later random results of the stream.
TEST_F(TJBulletImpactTest, DrawsPerOutcome)
{
	struct FCase
	{
		const char* Name;
		float EntrySpread;
		float RicochetSpread;
		float ExitSpread;
		float RicochetProbability;
		bool bNeverRicochet;
		int32 ExpectedDraws;
		bool bExpectRicochet;
	};
	// The wall is 100 cm thick, deeper than the 20 cm path: no exit, so stop or ricochet.
	const FCase Cases[] = {
		{"NoEntrySpreadNeverRicochet", 0.f, 0.3f, 0.3f, 1.f, true, 1, false},
		{"AllSpreadsZeroStop", 0.f, 0.f, 0.f, 0.f, false, 2, false},
		{"AllSpreadsZeroRicochet", 0.f, 0.f, 0.f, 1.f, false, 2, true},
		{"EntrySpreadStop", 0.1f, 0.1f, 0.1f, 0.f, false, 4, false},
		{"RicochetSpreadRicochet", 0.f, 0.1f, 0.1f, 1.f, false, 4, true},
		{"BothSpreadsRicochet", 0.1f, 0.1f, 0.1f, 1.f, false, 6, true},
	};
	// Density 1 and restitution 1 are neutral factors. The material is there because the response
	// map is looked up by it.
	UPhysicalMaterial* Material = World.CreateMaterial(1.f, 1.f);
	CreateWall(0.f, 100.f, Material);
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Impacts.clear();
		ATJBullet& Bullet = SpawnBullet();
		Bullet.PenetrationEntryAngleSpread = Case.EntrySpread;
		Bullet.RicochetSpread = Case.RicochetSpread;
		Bullet.PenetrationExitAngleSpread = Case.ExitSpread;
		// Both probabilities get the same value of 0 or 1, so the decision does not depend on the
		// angle that the entry cone gives the path.
		Bullet.RicochetProbability = Case.RicochetProbability;
		Bullet.RicochetProbabilityGrazing = Case.RicochetProbability;
		FTJMaterialResponseMapEntry Entry;
		Entry.NeverRicochet = Case.bNeverRicochet;
		Bullet.MaterialResponseMap = CreateMap(Material, Entry);

		Trace(Bullet);

		EXPECT_EQ(DrawsSince(StreamBefore, Bullet.RandomStream), Case.ExpectedDraws);
		ASSERT_EQ(Impacts.size(), 1u);
		// Equal to the total after the step: all draws are made before the event runs, so none
		// follows it.
		EXPECT_EQ(Impacts[0].DrawsBeforeEvent, Case.ExpectedDraws);
		EXPECT_EQ(Impacts[0].bRicochet, Case.bExpectRicochet);
		EXPECT_FALSE(Impacts[0].bPassedThrough);
		EXPECT_EQ(Impacts[0].PhysMaterial, Material);
		// Removes this case's bullet from the shared world before the next one is spawned.
		Bullet.Destroy();
	}
}

// Here the parts are 1 for the depth, 2 for an entry cone and 2 for an exit cone, each cone
// costing nothing when its spread is 0: 2 + 1 + 2 = 5 with both.
TEST_F(TJBulletImpactTest, DrawsWhenPassingThrough)
{
	struct FCase
	{
		const char* Name;
		float EntrySpread;
		float ExitSpread;
		int32 ExpectedDraws;
	};
	// A 10 cm wall and a 20 cm path: the bullet comes out of the far face.
	const FCase Cases[] = {
		{"NoSpread", 0.f, 0.f, 1},
		{"ExitSpread", 0.f, 0.1f, 3},
		{"EntryAndExitSpread", 0.05f, 0.1f, 5},
	};
	CreateWall(0.f, 10.f);
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Impacts.clear();
		ATJBullet& Bullet = SpawnBullet();
		Bullet.PenetrationEntryAngleSpread = Case.EntrySpread;
		Bullet.PenetrationExitAngleSpread = Case.ExitSpread;
		// A ricochet decision would add a draw: it is never made when the bullet passes through.
		Bullet.RicochetProbability = 1.f;
		Bullet.RicochetProbabilityGrazing = 1.f;

		Trace(Bullet);

		EXPECT_EQ(DrawsSince(StreamBefore, Bullet.RandomStream), Case.ExpectedDraws);
		ASSERT_EQ(Impacts.size(), 1u);
		EXPECT_TRUE(Impacts[0].bPassedThrough);
		EXPECT_FALSE(Impacts[0].bRicochet);
		Bullet.Destroy();
	}
}

// The path runs 20 cm deep, and the back trace covers the 19 cm from x = 20 to x = 1. It meets the
// far face after 10 cm, so the bullet keeps (10 / 19)² = 0.277 of its velocity, about 28366 cm/s.
TEST_F(TJBulletImpactTest, PassThroughAThinWall)
{
	CreateWall(0.f, 10.f);
	ATJBullet& Bullet = SpawnBullet();
	Bullet.OwnerSafe = true;

	Trace(Bullet);

	ASSERT_EQ(Impacts.size(), 1u);
	const FImpactRecord& Impact = Impacts[0];
	EXPECT_TRUE(Impact.bPassedThrough);
	// The back trace from x = 20 meets the far face at 10/19 of its length: f = 9/19.
	const float Kept = (10.f / 19.f) * (10.f / 19.f);
	// The exit point lies 1 cm beyond the far face at x = 10. 10 / 19 is not exact in binary,
	// hence the tolerances.
	ExpectNearVector(Impact.ExitLocation, {11.f, 0.f, 0.f}, 1e-4f);
	ExpectNearVector(Impact.ExitVelocity, MuzzleVelocity * Kept, 0.05f);
	ExpectNearVector(Bullet.Velocity, MuzzleVelocity * Kept, 0.05f);
	// The event reports the drawn depth of 20 cm, not the 10 cm of wall that was crossed.
	EXPECT_EQ(Impact.PenetrationDepth, 20.f);
	EXPECT_FALSE(Bullet.OwnerSafe);
	EXPECT_EQ(DrawsSince(StreamBefore, Bullet.RandomStream), 1);
}

TEST_F(TJBulletImpactTest, PassThroughAtExitFractionZeroKeepsTheVelocity)
{
	// The forward exit search starts CollisionMargin behind the struck face, inside the wall, and
	// reports an exit at its very start: f = 0, so the layer takes nothing.
	CreateWall(0.f, 100.f);
	ATJBullet& Bullet = SpawnBullet();
	// This trace type makes the exit search run forward, in contrast to the back trace of the thin
	// wall test.
	Bullet.DefaultPenTraceType = EPenTraceType::PT_TwoSidedGeometry;
	Bullet.PenetrationExitAngleSpread = 0.5f;

	Trace(Bullet);

	ASSERT_EQ(Impacts.size(), 1u);
	EXPECT_TRUE(Impacts[0].bPassedThrough);
	ExpectSameVector(Impacts[0].ExitVelocity, MuzzleVelocity);
	ExpectSameVector(Bullet.Velocity, MuzzleVelocity);
	// The search begins at x = 1, and the exit point is set another 1 cm beyond the exit it finds,
	// which gives x = 2.
	ExpectSameVector(Impacts[0].ExitLocation, {2.f, 0.f, 0.f});
	// m = 1 leaves no exit spread to draw: the depth fraction is the only draw.
	EXPECT_EQ(DrawsSince(StreamBefore, Bullet.RandomStream), 1);
	EXPECT_EQ(Deactivations, 0);
}

// The test is strict: a fraction equal to the threshold already counts as no exit. Neighbouring
// floats are given by their bits because decimal literals this close together are easily rounded
// to the wrong one. No fixture is needed, since the function takes just a number.
TEST(TJBulletImpactMath, PassThroughThresholdIsTheFloatNearest0_999999)
{
	// Floats just below 1 are 2^-24 apart. One millionth is about 16.8 such steps, so the nearest
	// float lies 17 steps below 1, and 0x3F800000 - 17 = 0x3F7FFFEF.
	EXPECT_EQ(FMath::FloatBits(TJBulletImpactMath::PassThroughThreshold), 0x3F7FFFEFu);
	struct FCase
	{
		const char* Name;
		float ExitFraction;
		bool bExpectPassThrough;
	};
	const FCase Cases[] = {
		{"Threshold", FMath::BitsToFloat(0x3F7FFFEFu), false},
		{"NextBelow", FMath::BitsToFloat(0x3F7FFFEEu), true},
		{"NoExit", 1.f, false},
		{"NextAbove", FMath::BitsToFloat(0x3F7FFFF0u), false},
		{"Entry", 0.f, true},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		EXPECT_EQ(TJBulletImpactMath::PassesThrough(Case.ExitFraction), Case.bExpectPassThrough);
	}
}

// Both cases must use the same number of draws, so that forbidding penetration for a material does
// not shift the later random results. Both bullets have the same seed and hence the same drawn
// depth.
TEST_F(TJBulletImpactTest, NeverPenetrateMakesNoExitSearchButStillDrawsTheDepth)
{
	struct FCase
	{
		const char* Name;
		bool bNeverPenetrate;
		bool bExpectPassThrough;
	};
	const FCase Cases[] = {{"NeverPenetrate", true, false}, {"Penetrates", false, true}};
	UPhysicalMaterial* Material = World.CreateMaterial(1.f, 1.f);
	CreateWall(0.f, 10.f, Material);
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Impacts.clear();
		ATJBullet& Bullet = SpawnBullet();
		FTJMaterialResponseMapEntry Entry;
		Entry.NeverPenetrate = Case.bNeverPenetrate;
		Entry.NeverRicochet = true;
		Bullet.MaterialResponseMap = CreateMap(Material, Entry);
		Bullet.MinPenetration = 10.f;
		Bullet.MaxPenetration = 30.f;
		Bullet.DespawnVelocity = 0.f;

		Trace(Bullet);

		ASSERT_EQ(Impacts.size(), 1u);
		EXPECT_EQ(Impacts[0].bPassedThrough, Case.bExpectPassThrough);
		EXPECT_EQ(DrawsSince(StreamBefore, Bullet.RandomStream), 1);
		// Head-on the path stays straight, N·P = −1, and the reported depth is the drawn depth.
		FRandomStream Replay = StreamBefore;
		// With no entry spread the depth is the first draw of the step, so one draw from the saved
		// stream gives the fraction the bullet used. A fraction of 0.5, for example, would mean 10
		// + 20 * 0.5 = 20 cm.
		const float DepthFraction = TJRandom::Fraction(Replay);
		EXPECT_EQ(Impacts[0].PenetrationDepth, 10.f + (30.f - 10.f) * DepthFraction);
		if (!Case.bExpectPassThrough)
		{
			// A stopped bullet is placed 1 cm in front of the struck face, not on it.
			ExpectSameVector(Impacts[0].ExitLocation, {-1.f, 0.f, 0.f});
			ExpectSameVector(Bullet.Velocity, FVector::ZeroVector);
		}
		Bullet.Destroy();
	}
}

TEST_F(TJBulletImpactTest, ReportedDepthFollowsThePathBelowTheSurface)
{
	// With the entry cone the path leaves the normal, and only its part along −N counts as depth.
	CreateWall(0.f, 100.f);
	ATJBullet& Bullet = SpawnBullet();
	Bullet.PenetrationEntryAngleSpread = 0.8f;
	// At 0 the path keeps the direction drawn from the cone, which the replay below relies on.
	Bullet.PenetrationNormalization = 0.f;
	Bullet.DespawnVelocity = 0.f;

	Trace(Bullet);

	ASSERT_EQ(Impacts.size(), 1u);
	FRandomStream Replay = StreamBefore;
	// The cone is drawn before the depth, so it can be replayed straight from the saved stream.
	// Equal limits make the later depth fraction irrelevant to the result.
	const FVector EntryDirection = TJRandom::RandomCone(MuzzleVelocity, 0.8f, Replay);
	// Guards the test itself: if the seeded direction were almost head-on, the depth would be
	// close to 20 cm with or without the projection.
	EXPECT_LT(EntryDirection.X, 0.99f);
	// The normal is (-1, 0, 0), so the depth is the direction's X times 20: a direction with X =
	// 0.9 would reach 18 cm below the surface.
	EXPECT_EQ(Impacts[0].PenetrationDepth, -FVector::DotProduct({-1.f, 0.f, 0.f}, EntryDirection) * 20.f);
}

// The depth is divided by the density: 20 cm becomes 10 at density 2 and 40 at density 0.5. Powers
// of two keep the comparison exact. With the switch off, the density of 2 is ignored.
TEST_F(TJBulletImpactTest, MaterialDensityScalesTheDepth)
{
	struct FCase
	{
		const char* Name;
		float Density;
		bool bDensityControlsDepth;
		float ExpectedFactor;
	};
	const FCase Cases[] = {
		{"DensityOne", 1.f, true, 1.f},
		{"DensityTwoHalves", 2.f, true, 0.5f},
		{"DensityHalfDoubles", 0.5f, true, 2.f},
		{"SwitchOff", 2.f, false, 1.f},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FTestWorld CaseWorld;
		Impacts.clear();
		UPhysicalMaterial* Material = CaseWorld.CreateMaterial(Case.Density, 1.f);
		CaseWorld.CreateBox({0.f, -50.f, -50.f}, {100.f, 50.f, 50.f}, Material);
		ATJBullet* Bullet = CaseWorld->SpawnActorDeferred<ATJBullet>(Class, FTransform(StartLocation));
		UGameplayStatics::FinishSpawningActor(Bullet, FTransform(StartLocation));
		Bullet->Velocity = MuzzleVelocity;
		Bullet->MaterialDensityControlsPenetrationDepth = Case.bDensityControlsDepth;
		// No exit search, so that only the depth differs between the cases.
		FTJMaterialResponseMapEntry Entry;
		Entry.NeverPenetrate = true;
		Bullet->MaterialResponseMap = CreateMap(Material, Entry);

		Trace(*Bullet);

		ASSERT_EQ(Impacts.size(), 1u);
		EXPECT_EQ(Impacts[0].PenetrationDepth, 20.f * Case.ExpectedFactor);
	}
}

TEST_F(TJBulletImpactTest, HeadOnRicochetLeavesAlongTheNormalAtRestitution)
{
	// The friction acts on the tangential part only, which a head-on hit does not have.
	const float Frictions[] = {0.f, 0.7f, 1.f};
	CreateWall(0.f, 100.f);
	for (const float Friction : Frictions)
	{
		SCOPED_TRACE(Friction);
		Impacts.clear();
		ATJBullet& Bullet = SpawnBullet();
		// The grazing probability stays at the 0 from SetUp. A head-on hit gives it no weight, so
		// this value alone decides and the bullet always ricochets.
		Bullet.RicochetProbability = 1.f;
		Bullet.RicochetRestitution = 0.5f;
		Bullet.RicochetFriction = Friction;
		Bullet.DespawnVelocity = 0.f;
		Bullet.OwnerSafe = true;

		Trace(Bullet);

		ASSERT_EQ(Impacts.size(), 1u);
		EXPECT_TRUE(Impacts[0].bRicochet);
		ExpectSameVector(Impacts[0].ExitVelocity, FVector(-1.f, 0.f, 0.f) * 0.5f * MuzzleSpeed);
		ExpectSameVector(Bullet.Velocity, {-51200.f, 0.f, 0.f});
		ExpectSameVector(Impacts[0].ExitLocation, {-1.f, 0.f, 0.f});
		EXPECT_FALSE(Bullet.OwnerSafe);
		Bullet.Destroy();
	}
}

TEST_F(TJBulletImpactTest, ANaNRicochetProbabilityRicochets)
{
	// A negative exponent on a head-on hit makes the grazing weight infinite, and the blend of two
	// equal probabilities by it NaN: only a draw at or above the probability stops the bullet.
	CreateWall(0.f, 100.f);
	ATJBullet& Bullet = SpawnBullet();
	Bullet.GrazingAngleExponent = -1.f;
	Bullet.RicochetProbability = 0.5f;
	Bullet.RicochetProbabilityGrazing = 0.5f;
	Bullet.RicochetRestitution = 0.5f;
	Bullet.RicochetSpread = 0.f;
	Bullet.MinPenetration = 0.f;
	Bullet.MaxPenetration = 0.f;
	Bullet.DespawnVelocity = 0.f;

	Trace(Bullet);

	ASSERT_EQ(Impacts.size(), 1u);
	// The blend is 0.5 + (0.5 - 0.5) * infinity, and 0 * infinity is NaN. A comparison with NaN is
	// false, so "draw >= probability" does not stop the bullet. Rewriting the decision as
	// "ricochet if draw < probability" looks equivalent but would turn this case into a stop.
	EXPECT_TRUE(Impacts[0].bRicochet);
	ExpectSameVector(Impacts[0].ExitVelocity, FVector(-1.f, 0.f, 0.f) * 0.5f * MuzzleSpeed);
}

// The entry's influence first chooses between the bullet's 0.25 and the entry's 0.5; the
// material's restitution then multiplies the result if its switch is on. For
// MaterialHalfOnTheEntrys that is 0.5 * 0.5 = 0.25, and for MaterialHalfHalves 0.25 * 0.5 = 0.125,
// or 12800 cm/s back along the normal.
TEST_F(TJBulletImpactTest, RicochetRestitutionFromBulletEntryAndMaterial)
{
	struct FCase
	{
		const char* Name;
		bool bMaterial;
		float MaterialRestitution;
		bool bEntry;
		float EntryInfluence;
		bool bRestitutionControlsRicochet;
		float ExpectedRestitution;
	};
	// Bullet 0.25, entry 0.5: powers of two keep every product exact.
	const FCase Cases[] = {
		{"NoMaterial", false, 1.f, false, 0.f, true, 0.25f},
		{"EntryInfluenceZeroKeepsTheBullets", true, 1.f, true, 0.f, true, 0.25f},
		{"EntryInfluenceOneTakesTheEntrys", true, 1.f, true, 1.f, true, 0.5f},
		{"MaterialHalfHalves", true, 0.5f, false, 0.f, true, 0.125f},
		{"MaterialHalfOnTheEntrys", true, 0.5f, true, 1.f, true, 0.25f},
		{"MaterialSwitchOff", true, 0.5f, false, 0.f, false, 0.25f},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FTestWorld CaseWorld;
		Impacts.clear();
		UPhysicalMaterial* Material = Case.bMaterial ? CaseWorld.CreateMaterial(1.f, Case.MaterialRestitution) : nullptr;
		CaseWorld.CreateBox({0.f, -50.f, -50.f}, {100.f, 50.f, 50.f}, Material);
		ATJBullet* Bullet = CaseWorld->SpawnActorDeferred<ATJBullet>(Class, FTransform(StartLocation));
		UGameplayStatics::FinishSpawningActor(Bullet, FTransform(StartLocation));
		Bullet->RicochetProbability = 1.f;
		Bullet->RicochetRestitution = 0.25f;
		Bullet->DespawnVelocity = 0.f;
		Bullet->MaterialRestitutionControlsRicochet = Case.bRestitutionControlsRicochet;
		if (Case.bEntry)
		{
			FTJMaterialResponseMapEntry Entry;
			Entry.RicochetRestitution = 0.5f;
			Entry.RicochetRestitutionInfluence = Case.EntryInfluence;
			Bullet->MaterialResponseMap = CreateMap(Material, Entry);
		}
		// Two hits on the same material use the same restitution: nothing is written back.
		for (int32 HitIndex = 0; HitIndex < 2; ++HitIndex)
		{
			// The first hit leaves the bullet at the wall and flying backwards, so both location
			// and velocity are restored to repeat the same hit.
			Bullet->SetActorLocation(StartLocation);
			Bullet->Velocity = MuzzleVelocity;
			Trace(*Bullet);
		}

		ASSERT_EQ(Impacts.size(), 2u);
		for (const FImpactRecord& Impact : Impacts)
		{
			EXPECT_TRUE(Impact.bRicochet);
			ExpectSameVector(Impact.ExitVelocity, {-Case.ExpectedRestitution * MuzzleSpeed, 0.f, 0.f});
		}
		// The combined value must stay local to the hit. Stored on the bullet, MaterialHalfHalves
		// would give 0.125 at the first hit and 0.0625 at the second.
		EXPECT_EQ(Bullet->RicochetRestitution, 0.25f);
	}
}

// While OwnerSafe is set, the trace ignores the bullet's owner, as IgnoredActors shows. A bullet
// that has bounced off or come out of something may meet its owner again, so the flag goes; one
// that stopped has not left the surface and keeps it.
TEST_F(TJBulletImpactTest, OwnerSafeIsClearedByLeavingTheSurface)
{
	struct FCase
	{
		const char* Name;
		float WallThickness;
		float RicochetProbability;
		bool bExpectOwnerSafe;
	};
	const FCase Cases[] = {
		{"StopKeepsIt", 100.f, 0.f, true},
		{"RicochetClearsIt", 100.f, 1.f, false},
		{"PassThroughClearsIt", 10.f, 0.f, false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FTestWorld CaseWorld;
		Impacts.clear();
		CaseWorld.CreateBox({0.f, -50.f, -50.f}, {Case.WallThickness, 50.f, 50.f});
		ATJBullet* Bullet = CaseWorld->SpawnActorDeferred<ATJBullet>(Class, FTransform(StartLocation));
		UGameplayStatics::FinishSpawningActor(Bullet, FTransform(StartLocation));
		Bullet->Velocity = MuzzleVelocity;
		Bullet->RicochetProbability = Case.RicochetProbability;
		Bullet->RicochetProbabilityGrazing = Case.RicochetProbability;
		Bullet->DespawnVelocity = 0.f;
		Bullet->OwnerSafe = true;

		Trace(*Bullet);

		ASSERT_EQ(Impacts.size(), 1u);
		// Already cleared (or kept) when the event runs.
		EXPECT_EQ(Impacts[0].bOwnerSafeDuring, Case.bExpectOwnerSafe);
		EXPECT_EQ(Bullet->OwnerSafe, Case.bExpectOwnerSafe);
	}
}

// Exactly one of the two events is raised per impact, chosen by the bullet's network role, and the
// predicted one must carry the same arguments as the authority's. That is why the checks below run
// on whichever list was filled.
TEST_F(TJBulletImpactTest, ClientCopiesRaiseThePredictedImpact)
{
	struct FCase
	{
		const char* Name;
		ENetRole LocalRole;
		ENetRole RemoteRole;
		bool bExpectAuthorityEvent;
	};
	const FCase Cases[] = {
		{"Authority", ROLE_Authority, ROLE_SimulatedProxy, true},
		{"Standalone", ROLE_Authority, ROLE_None, true},
		{"ClientCopy", ROLE_SimulatedProxy, ROLE_Authority, false},
	};
	UPrimitiveComponent* Wall = CreateWall(0.f, 100.f);
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Impacts.clear();
		PredictedImpacts.clear();
		Deactivations = 0;
		ATJBullet& Bullet = SpawnBullet();
		Bullet.SetRoles(Case.LocalRole, Case.RemoteRole);

		// DespawnVelocity is left at the class's default here. The deactivation expected at the
		// end depends on that default being above 0.
		Trace(Bullet);

		EXPECT_EQ(Impacts.size(), Case.bExpectAuthorityEvent ? 1u : 0u);
		EXPECT_EQ(PredictedImpacts.size(), Case.bExpectAuthorityEvent ? 0u : 1u);
		const std::vector<FImpactRecord>& Raised = Case.bExpectAuthorityEvent ? Impacts : PredictedImpacts;
		ASSERT_EQ(Raised.size(), 1u);
		const FImpactRecord& Impact = Raised[0];
		EXPECT_FALSE(Impact.bRicochet);
		EXPECT_FALSE(Impact.bPassedThrough);
		ExpectSameVector(Impact.Location, FVector::ZeroVector);
		ExpectSameVector(Impact.IncomingVelocity, MuzzleVelocity);
		ExpectSameVector(Impact.Normal, {-1.f, 0.f, 0.f});
		ExpectSameVector(Impact.ExitLocation, {-1.f, 0.f, 0.f});
		ExpectSameVector(Impact.ExitVelocity, FVector::ZeroVector);
		// All the momentum is given up in a stop: 102400 cm/s times a mass of 0.005 kg is 512
		// kg·cm/s.
		ExpectSameVector(Impact.Impulse, MuzzleVelocity * 0.005f);
		EXPECT_EQ(Impact.Component, Wall);
		EXPECT_EQ(Impact.Actor, Wall->GetOwner());
		EXPECT_EQ(Impact.BoneName, NAME_None);
		// The wall was made without a material, and the event passes that on as null, so a handler
		// has to expect it.
		EXPECT_EQ(Impact.PhysMaterial, nullptr);
		EXPECT_EQ(Impact.Hit.GetComponent(), Wall);
		// A stopped bullet is deactivated, which only the authority does.
		EXPECT_EQ(Deactivations, Case.bExpectAuthorityEvent ? 1 : 0);
		Bullet.Destroy();
	}
}

// The impulse is 512 kg·cm/s, or 1024 with the multiplier at 2, and the body's velocity changes by
// impulse / mass. Both the bullet's switch and a simulating body are needed for the push.
TEST_F(TJBulletImpactTest, ImpulsePushesSimulatingBodiesOnly)
{
	struct FCase
	{
		const char* Name;
		bool bSimulate;
		bool bAddImpulse;
		float Multiplier;
		bool bExpectPush;
	};
	const FCase Cases[] = {
		{"Simulating", true, true, 1.f, true},
		{"SimulatingDoubled", true, true, 2.f, true},
		{"SimulatingSwitchedOff", true, false, 1.f, false},
		{"Static", false, true, 1.f, false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FTestWorld CaseWorld;
		Impacts.clear();
		UPrimitiveComponent* Box =
			CaseWorld.CreateBox({0.f, -50.f, -50.f}, {100.f, 50.f, 50.f}, nullptr, ECC_PhysicsBody, Case.bSimulate);
		ATJBullet* Bullet = CaseWorld->SpawnActorDeferred<ATJBullet>(Class, FTransform(StartLocation));
		UGameplayStatics::FinishSpawningActor(Bullet, FTransform(StartLocation));
		Bullet->Velocity = MuzzleVelocity;
		Bullet->AddImpulse = Case.bAddImpulse;
		Bullet->ImpulseMultiplier = Case.Multiplier;

		Trace(*Bullet);

		ASSERT_EQ(Impacts.size(), 1u);
		// A stop: the whole momentum goes into the impulse, kg·cm/s.
		const FVector Impulse = MuzzleVelocity * 0.005f * Case.Multiplier;
		// The event reports the impulse in all four cases, including those in which none is
		// applied to the body.
		ExpectSameVector(Impacts[0].Impulse, Impulse);
		const FVector Expected = Case.bExpectPush ? Impulse * (1.f / Box->GetMass()) : FVector::ZeroVector;
		// The push acts through the box's centre along X: no spin, all of it linear.
		ExpectNearVector(Box->GetPhysicsLinearVelocity(), Expected, 1e-4f);
	}
}

// Fixes the order of an impact: the bullet is moved to its exit point and given the velocity of
// the impact, then the event runs, and the outgoing velocity is written last. A handler can
// therefore still read the incoming velocity from the bullet, but cannot change the outgoing one
// by setting Velocity.
TEST_F(TJBulletImpactTest, ImpactEventSeesTheBulletMovedWithTheImpactVelocity)
{
	struct FCase
	{
		const char* Name;
		float RicochetProbability;
		FVector ExpectedLocationDuring;
		FVector ExpectedVelocityAfter;
	};
	const FCase Cases[] = {
		{"Stop", 0.f, {-1.f, 0.f, 0.f}, FVector::ZeroVector},
		{"Ricochet", 1.f, {-1.f, 0.f, 0.f}, {-0.5f * MuzzleSpeed, 0.f, 0.f}},
	};
	CreateWall(0.f, 100.f);
	// A handler that sets the velocity is overruled by the outgoing velocity.
	DuringImpact = [](ATJBullet& Bullet) { Bullet.Velocity = {1.f, 2.f, 3.f}; };
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Impacts.clear();
		ATJBullet& Bullet = SpawnBullet();
		Bullet.RicochetProbability = Case.RicochetProbability;
		Bullet.RicochetRestitution = 0.5f;
		Bullet.DespawnVelocity = 0.f;
		Bullet.bRetracePending = true;

		Trace(Bullet);

		ASSERT_EQ(Impacts.size(), 1u);
		ExpectSameVector(Impacts[0].BulletLocationDuring, Case.ExpectedLocationDuring);
		ExpectSameVector(Impacts[0].ExitLocation, Case.ExpectedLocationDuring);
		ExpectSameVector(Impacts[0].BulletVelocityDuring, MuzzleVelocity);
		ExpectSameVector(Bullet.Velocity, Case.ExpectedVelocityAfter);
		ExpectSameVector(Bullet.GetActorLocation(), Case.ExpectedLocationDuring);
		EXPECT_FALSE(Bullet.bRetracePending);
		// The counter is not reset between the cases, so this also covers the case before.
		EXPECT_EQ(Deactivations, 0);
		Bullet.Destroy();
	}
}

// The outgoing speed is compared with DespawnVelocity. The slow ricochet leaves at 102400 / 1024 =
// 100 cm/s, below the limit of 200, and is deactivated; the fast one leaves at 51200 and flies on.
// A stop has speed 0 and stays in the world only when the limit is 0.
TEST_F(TJBulletImpactTest, DespawnDecision)
{
	struct FCase
	{
		const char* Name;
		float RicochetProbability;
		float Restitution;
		float DespawnVelocity;
		bool bExpectRicochet;
		int32 ExpectedDeactivations;
	};
	const FCase Cases[] = {
		{"StopDeactivates", 0.f, 0.5f, 100.f, false, 1},
		{"StopStaysWithoutDespawnVelocity", 0.f, 0.5f, 0.f, false, 0},
		{"SlowRicochetDeactivates", 1.f, 1.f / 1024.f, 200.f, true, 1},
		{"FastRicochetFliesOn", 1.f, 0.5f, 200.f, true, 0},
	};
	CreateWall(0.f, 100.f);
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Impacts.clear();
		Deactivations = 0;
		ATJBullet& Bullet = SpawnBullet();
		Bullet.RicochetProbability = Case.RicochetProbability;
		Bullet.RicochetRestitution = Case.Restitution;
		Bullet.DespawnVelocity = Case.DespawnVelocity;

		const float Remaining = Trace(Bullet);

		ASSERT_EQ(Impacts.size(), 1u);
		EXPECT_EQ(Impacts[0].bRicochet, Case.bExpectRicochet);
		EXPECT_EQ(Deactivations, Case.ExpectedDeactivations);
		// A deactivated bullet still reports the time it did not fly.
		EXPECT_EQ(Remaining, (1.f - Impacts[0].Hit.Time) * StepSeconds);
		// A bullet that stays after a stop rests 1 cm in front of the wall with no velocity.
		if (Case.ExpectedDeactivations == 0 && !Case.bExpectRicochet)
		{
			ExpectSameVector(Bullet.Velocity, FVector::ZeroVector);
			ExpectSameVector(Bullet.GetActorLocation(), {-1.f, 0.f, 0.f});
		}
		Bullet.Destroy();
	}
}

// The owner is skipped only while OwnerSafe is set; being the owner is not enough. Actors in
// IgnoredActors are skipped regardless of that flag.
TEST_F(TJBulletImpactTest, IgnoredActors)
{
	struct FCase
	{
		const char* Name;
		bool bIgnoreWall;
		bool bWallIsOwner;
		bool bOwnerSafe;
		bool bExpectHit;
	};
	const FCase Cases[] = {
		{"Hit", false, false, false, true},
		{"ListedInIgnoredActors", true, false, false, false},
		{"OwnerWhileNotSafe", false, true, false, true},
		{"OwnerWhileSafe", false, true, true, false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FTestWorld CaseWorld;
		Impacts.clear();
		UPrimitiveComponent* Wall = CaseWorld.CreateBox({0.f, -50.f, -50.f}, {100.f, 50.f, 50.f});
		ATJBullet* Bullet =
			CaseWorld->SpawnActorDeferred<ATJBullet>(Class, FTransform(StartLocation), Case.bWallIsOwner ? Wall->GetOwner() : nullptr);
		UGameplayStatics::FinishSpawningActor(Bullet, FTransform(StartLocation));
		Bullet->Velocity = MuzzleVelocity;
		Bullet->OwnerSafe = Case.bOwnerSafe;
		// Each case carries a null entry, because the list may contain one and the trace has to
		// cope with it.
		Bullet->IgnoredActors.push_back(nullptr);
		if (Case.bIgnoreWall)
		{
			Bullet->IgnoredActors.push_back(Wall->GetOwner());
		}

		Trace(*Bullet);

		EXPECT_EQ(Impacts.size(), Case.bExpectHit ? 1u : 0u);
	}
}

TEST_F(TJBulletImpactTest, TheBulletNeverHitsItself)
{
	// A bullet class whose root has collision, as a bullet with AllowComponentCollisions has.
	UClass* SolidClass = ContentClass::Create("TestBullet_Solid", ATJBullet::StaticClass());
	SolidClass->ContentConstructors.push_back([](UObject& Object) {
		UPrimitiveComponent* Root = static_cast<AActor&>(Object).CreateComponent<UPrimitiveComponent>(FName("Root"));
		Root->SimpleShapes.push_back(FBodyShape::MakeBox({5.f, 5.f, 5.f}));
	});
	// This class derives from ATJBullet directly, not from the fixture's class, so SetUp's
	// defaults and hooks do not apply to it. Without the recording hooks, the test judges by the
	// returned time and the final location.
	BulletDefaults(SolidClass).DoFirstStepImmediately = false;
	BulletDefaults(SolidClass).AllowComponentCollisions = true;
	ATJBullet* Bullet = World->SpawnActorDeferred<ATJBullet>(SolidClass, FTransform(StartLocation));
	UGameplayStatics::FinishSpawningActor(Bullet, FTransform(StartLocation));
	Bullet->Velocity = MuzzleVelocity;
	// The bullet's box really is in the world's collision.
	FHitResult Probe;
	// Checked first, because without a body in the world's collision the trace below would miss
	// the bullet for the wrong reason and the test would prove nothing.
	ASSERT_TRUE(World->LineTraceSingleByChannel(Probe, {-100.f, 0.f, 20.f}, {-100.f, 0.f, -20.f}, ECC_WorldStatic));
	ASSERT_EQ(Probe.GetActor(), Bullet);

	// The segment starts inside the bullet's own box. If the bullet were not excluded, this would
	// be a hit at time 0 that returned the whole step.
	EXPECT_EQ(Bullet->TraceSegment(StartLocation, MuzzleVelocity, StepSeconds, ECC_WorldStatic), 0.f);
	ExpectSameVector(Bullet->GetActorLocation(), SegmentEnd);
}

// The same speed gives different colours for the two kinds of drawing. At half speed the segment
// blends red and green to (0.5, 0.5, 0) and converts that to sRGB, while the impact is exactly at
// yellow. At a quarter the impact is halfway from red to yellow: 255 * 0.5 = 127.5, stored as 127.
TEST_F(TJBulletImpactTest, DebugDrawColours)
{
	struct FCase
	{
		const char* Name;
		float Speed;
		bool bWall;
		bool bExpectPoint;
		FColor ExpectedColor;
	};
	// A segment goes from the slow colour at rest to the fast one at the mean muzzle speed, on the
	// linear colours; an impact runs red, yellow, green over the highest muzzle speed.
	const FCase Cases[] = {
		{"SegmentAtMuzzleSpeed", MuzzleSpeed, false, false, FColor(0, 255, 0, 255)},
		{"SegmentAtHalfSpeed", MuzzleSpeed * 0.5f, false, false, FLinearColor(0.5f, 0.5f, 0.f, 1.f).ToFColor(true)},
		{"ImpactAtMuzzleSpeed", MuzzleSpeed, true, true, FColor(0, 255, 0, 255)},
		{"ImpactAtHalfSpeed", MuzzleSpeed * 0.5f, true, true, FColor(255, 255, 0, 255)},
		{"ImpactAtQuarterSpeed", MuzzleSpeed * 0.25f, true, true, FColor(255, 127, 0, 255)},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FTestWorld CaseWorld;
		if (Case.bWall)
		{
			CaseWorld.CreateBox({0.f, -50.f, -50.f}, {100.f, 50.f, 50.f});
		}
		ATJBullet* Bullet = CaseWorld->SpawnActorDeferred<ATJBullet>(Class, FTransform(StartLocation));
		UGameplayStatics::FinishSpawningActor(Bullet, FTransform(StartLocation));
		Bullet->DebugEnabled = true;
		Bullet->DebugTrailTime = 3.f;
		Bullet->DebugTrailWidth = 2.f;
		Bullet->DespawnVelocity = 0.f;
		// Passed as the start velocity and set as the end velocity, so the mean is the case's
		// speed. At a quarter of the muzzle speed, 25600 cm/s, the step below lasts 200 / 25600 =
		// 1/128 s.
		const FVector Velocity(Case.Speed, 0.f, 0.f);
		Bullet->Velocity = Velocity;
		// Always the 200 cm segment, whatever the speed.
		Bullet->TraceSegment(StartLocation, Velocity, 200.f / Case.Speed, ECC_WorldStatic);

		// An impact draws a point in place of the segment's line, not in addition to it.
		ASSERT_EQ(CaseWorld->DebugLines.size(), 1u);
		const FDebugLine& Line = CaseWorld->DebugLines[0];
		EXPECT_EQ(Line.bPoint, Case.bExpectPoint);
		EXPECT_EQ(Line.Color, Case.ExpectedColor);
		EXPECT_EQ(Line.RemainingLifeTime, 3.f);
		ExpectSameVector(Line.Start, Case.bExpectPoint ? FVector::ZeroVector : StartLocation);
		if (!Case.bExpectPoint)
		{
			ExpectSameVector(Line.End, SegmentEnd);
			EXPECT_EQ(Line.Thickness, 2.f);
		}
	}
}

TEST_F(TJBulletImpactTest, ATraceInsideAHandlerLeavesTheOuterHitsAlone)
{
	// Content may step another bullet from inside CollisionFilter (or an impact event); that trace
	// must not disturb the hits the outer call is still examining.
	UPrimitiveComponent* Near = CreateWall(-50.f, 10.f);
	// This wall is the one the outer bullet must end up hitting. Its hit is still waiting to be
	// examined when the inner trace runs.
	UPrimitiveComponent* Far = CreateWall(20.f, 10.f);
	Near->SetCollisionResponseToChannel(ECC_WorldStatic, ECR_Overlap);
	Far->SetCollisionResponseToChannel(ECC_WorldStatic, ECR_Overlap);
	// The inner bullet's path, at y = 500, crosses three touching boxes of its own.
	for (const float Front : {-80.f, -20.f, 40.f})
	{
		// Three touches for the inner bullet against two for the outer: if both traces shared one
		// list of hits, the inner one would overwrite all that the outer still needs. At y = 450
		// to 550 these boxes are clear of the outer path.
		World.CreateBox({Front, 450.f, -50.f}, {Front + 10.f, 550.f, 50.f})->SetCollisionResponseToChannel(ECC_WorldStatic, ECR_Overlap);
	}
	ATJBullet& Inner = SpawnBullet({-100.f, 500.f, 0.f});
	FilterAnswer = false;
	// Derived from the fixture's class, so the recording hooks for impacts and traces still apply
	// and just the filter is replaced. The inner bullet keeps the fixture's filter, which refuses
	// everything here.
	UClass* FilterClass = MakeBulletClass(Class);
	bool bInnerTraced = false;
	// The hook holds references to locals of this test, so bullets of this class must not be
	// traced after the test body ends.
	ContentClass::OverrideHook<bool(FHitResult)>(FilterClass, NAME_CollisionFilter,
		[&](UObject&, const std::function<bool(FHitResult)>&, FHitResult Hit) {
			// The filter is asked about both walls. The inner step runs at the first question,
			// while the far hit is still to come, and is not repeated at the second.
			if (!bInnerTraced)
			{
				bInnerTraced = true;
				EXPECT_EQ(Inner.TraceSegment(Inner.GetActorLocation(), MuzzleVelocity, StepSeconds, ECC_WorldStatic), 0.f);
			}
			// The outer bullet refuses the near touch and takes the far one.
			return Hit.GetComponent() == Far;
		});
	ATJBullet* Filtered = World->SpawnActorDeferred<ATJBullet>(FilterClass, FTransform(StartLocation));
	UGameplayStatics::FinishSpawningActor(Filtered, FTransform(StartLocation));
	Filtered->Velocity = MuzzleVelocity;
	Filtered->DespawnVelocity = 0.f;

	Trace(*Filtered);

	EXPECT_TRUE(bInnerTraced);
	// The one OnTrace belongs to the inner bullet, as its end at y = 500 shows; the outer segment
	// ended in an impact and raised none.
	ASSERT_EQ(Traces.size(), 1u);
	ExpectSameVector(Traces[0].End, {100.f, 500.f, 0.f});
	ASSERT_EQ(Impacts.size(), 1u);
	EXPECT_EQ(Impacts[0].Component, Far);
	EXPECT_EQ(Impacts[0].Location.X, 20.f);
}
