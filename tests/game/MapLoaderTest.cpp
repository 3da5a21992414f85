/*
 * Follows a map from JSON text to running worlds. Loading creates the map's assets and registers
 * its classes in the global reflection registry; BuildWorld places the actors in a world, and
 * RunTimeline makes the calls due by a given time, on the first world built or on a client's when
 * a call asks for it. The registered classes go when the map goes, so every test ends its worlds
 * before its map. A failed load returns null and an error that opens with the file's name,
 * followed by the place in the JSON where there is one.
 */
#include "MapLoader.h"

#include "GameProject.h"
#include "TJBarrel.h"
#include "TJBullet.h"
#include "TestWorld.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace
{
// Loads text that is meant to be valid and reports the loader's error if it is not. It uses EXPECT
// because GoogleTest's ASSERT macros return without a value and cannot stand in a function that
// returns one. The result is null after a failure, so callers that go on to use the map assert on
// it first.
std::unique_ptr<FMap> LoadOrFail(const std::string& Text)
{
	std::string Error;
	std::unique_ptr<FMap> Map = FMap::LoadFromText(Text, "test.json", Error);
	EXPECT_TRUE(Map) << Error;
	return Map;
}

/// A small valid map; broken variants below each change one thing.
const char* const TinyMap = R"({
	"materials": {"Steel": {"Density": 7.85}},
	"curves": {"Drag": {"keys": [[0, 0.2], [1, 0.4, "cubic"]]}},
	"classes": {"Slug": {"parent": "TJBullet", "properties": {"DoFirstStepImmediately": false, "MachDragCurve": "Drag"}}},
	"actors": [
		{"name": "Shooter"},
		{"name": "Parked", "class": "Slug", "location": [0, 0, 500]}
	],
	"timeline": [
		{"time": 0, "call": "SpawnWithExactVelocity", "repeat": 3, "interval": 0.5,
			"args": {"BulletClass": "Slug", "BulletOwner": "Shooter", "BulletLocation": [10, 20, 30], "BulletVelocity": [1000, 0, 0]}},
		{"time": 0.25, "call": "Deactivate", "target": "Parked"}
	],
	"duration": 2
})";
}

TEST(MapLoader, TheDefaultMapLoadsItsContentThroughReflection)
{
	std::string Error;
	// The expectations below restate the content of the default map, down to single numbers.
	// Editing a class, material or actor in that file can therefore fail this test without any
	// change in the loader.
	std::unique_ptr<FMap> Map = FMap::LoadFromFile(GetDefaultMapPath(), Error);
	ASSERT_TRUE(Map) << Error;
	EXPECT_GT(Map->GetDuration(), 0.0);

	// Parents come before their children.
	std::vector<std::string> ClassNames;
	for (const UClass* Class : Map->GetClasses())
	{
		ClassNames.push_back(Class->GetName());
	}
	// Compared whole and in order, so a class added to the default map has to be added here too.
	EXPECT_EQ(ClassNames, (std::vector<std::string>{"Rifle", "MatchRifle", "BoltAction", "SentryRound", "Sentry", "Buckshot"}));

	UClass* Rifle = FReflectionRegistry::Get().FindClass("Rifle");
	UClass* Match = FReflectionRegistry::Get().FindClass("MatchRifle");
	ASSERT_TRUE(Rifle && Match);
	EXPECT_TRUE(Match->IsChildOf(Rifle));
	// A class's default object holds the values the map gave the class, so they can be checked
	// before any world or actor exists.
	const ATJBullet& RifleDefaults = *Rifle->GetDefaultObject<ATJBullet>();
	const ATJBullet& MatchDefaults = *Match->GetDefaultObject<ATJBullet>();
	EXPECT_EQ(RifleDefaults.MuzzleVelocityMin, 88000.f);
	EXPECT_EQ(RifleDefaults.InitialLifeSpan, 3.f);
	// The range's rifles replicate, the match rifle by inheriting the rifle's defaults.
	EXPECT_TRUE(RifleDefaults.bReplicates);
	EXPECT_TRUE(MatchDefaults.bReplicates);
	// Compared by pointer: a name in the map has to lead to the one asset that the map holds, not
	// to a copy with equal values.
	EXPECT_EQ(RifleDefaults.MaterialResponseMap.Get(), Map->FindAsset("RangeResponses"));
	// The child's defaults start as a copy of its parent's, then take their own values.
	EXPECT_EQ(MatchDefaults.Mass, RifleDefaults.Mass);
	EXPECT_EQ(MatchDefaults.MaterialResponseMap.Get(), Map->FindAsset("RangeResponses"));
	EXPECT_EQ(MatchDefaults.AtmosphereType, ETJAtmosphereType::AT_Earth);
	EXPECT_EQ(MatchDefaults.MachDragCurve.Get(), Map->FindAsset("G7"));
	// The curve that MatchRifle sets must not appear in its parent. Copying goes from parent to
	// child only, and what the child sets afterwards stays with the child.
	EXPECT_EQ(RifleDefaults.MachDragCurve.Get(), nullptr);
	const UCurveFloat* G7 = Cast<UCurveFloat>(Map->FindAsset("G7"));
	ASSERT_TRUE(G7);
	EXPECT_EQ(G7->GetFloatValue(1.0f), 0.3803f);

	// Cast gives null for an asset of another kind, so the assertion below covers both that the
	// asset exists and that it has the right type.
	const UTJMaterialResponseMap* Responses = Cast<UTJMaterialResponseMap>(Map->FindAsset("RangeResponses"));
	const UPhysicalMaterial* Plywood = Cast<UPhysicalMaterial>(Map->FindAsset("Plywood"));
	ASSERT_TRUE(Responses && Plywood);
	EXPECT_EQ(Plywood->Density, 0.5f);
	// The lookup takes the material object, although the map file names the material by text.
	const FTJMaterialResponseMapEntry* Entry = Responses->FindEntry(Plywood);
	ASSERT_TRUE(Entry);
	EXPECT_EQ(Entry->PenTraceType, EPenTraceType::PT_TwoSidedGeometry);
	EXPECT_EQ(Entry->RicochetRestitution, 0.5f); // untouched fields keep the entry's defaults

	{
		// The inner scope ends the world before the garbage collection below and before Map is
		// destroyed. Placed actors and components can be instances of classes that the map owns,
		// and those classes have to outlive them.
		FTestWorld World(false);
		Map->BuildWorld(World.Get());
		EXPECT_EQ(World->GetGravityZ(), -980.f);
		EXPECT_EQ(World->KillZ, -HALF_WORLD_MAX); // the range does not set one
		AActor* Plate = Map->FindActor("GrazingPlate");
		ASSERT_TRUE(Plate);
		// Compared with a tolerance, because a transform holds its rotation as a quaternion, and
		// turning a rotator into one and back rounds.
		EXPECT_TRUE(Plate->GetActorRotation().Equals(FRotator(0.f, 10.f, 0.f)));
		EXPECT_EQ(Plate->GetName(), "GrazingPlate");
		const UPrimitiveComponent* PlateBody = Plate->FindComponentByClass<UPrimitiveComponent>();
		ASSERT_TRUE(PlateBody);
		EXPECT_EQ(PlateBody->PhysMaterial.Get(), Map->FindAsset("ArmorSteel"));
		ASSERT_EQ(PlateBody->SimpleShapes.size(), 1u);
		// Extents are half sizes, so this plate measures 300 by 5 by 100 cm.
		EXPECT_EQ(PlateBody->SimpleShapes[0].BoxExtent, FVector(150.f, 2.5f, 50.f));

		const UPrimitiveComponent* Crate = Map->FindActor("Crate")->FindComponentByClass<UPrimitiveComponent>();
		EXPECT_TRUE(Crate->IsSimulatingPhysics());
		// A mass given in the map takes the place of the one that would follow from volume and
		// density.
		EXPECT_EQ(Crate->MassInKgOverride, 4.f);
		const UPrimitiveComponent* Target = Map->FindActor("PaperTarget")->FindComponentByClass<UPrimitiveComponent>();
		ASSERT_TRUE(Target->ComplexMesh);
		EXPECT_TRUE(Target->ComplexMesh->bTwoSided);
		// Three indices to a triangle: 36 make twelve triangles, as many as a closed box needs
		// with two per face.
		EXPECT_EQ(Target->ComplexMesh->Indices.size(), 36u);

		EXPECT_EQ(Map->FindActor("Stand")->GetAttachParentActor(), Map->FindActor("ShotgunBoard"));
		// Actors without geometry still get a root to stand on.
		EXPECT_EQ(Map->FindActor("Shooter")->GetActorLocation(), FVector(0.f, 0.f, 150.f));
		// An unknown name gives null and no error. The lines above that use FindActor's result at
		// once rely on the name being in the map.
		EXPECT_FALSE(Map->FindActor("Nobody"));

		// The range's barrels: one of the native class set up in place, one of a content class.
		const UTJBarrel* Gunner = Cast<UTJBarrel>(Map->FindComponentIn(World.Get(), "Gunner", "Barrel"));
		ASSERT_TRUE(Gunner);
		EXPECT_EQ(Gunner->GetAttachParent(), Map->FindComponentIn(World.Get(), "Gunner", "Stand"));
		EXPECT_EQ(Gunner->GetComponentLocation(), FVector(40.f, 1200.f, 150.f));
		ASSERT_EQ(Gunner->Ammo.size(), 1u);
		EXPECT_EQ(Gunner->Ammo[0].Get(), Rifle);
		const UTJBarrel* Marksman = Cast<UTJBarrel>(Map->FindComponentIn(World.Get(), "Marksman", "Barrel"));
		ASSERT_TRUE(Marksman);
		EXPECT_EQ(Marksman->GetClass()->GetName(), "BoltAction");
		EXPECT_EQ(Marksman->FireMode, EFireMode::FM_Manual);
		EXPECT_EQ(Marksman->Ammo.size(), 3u);
		EXPECT_FALSE(Marksman->CycleAmmo);
		// Its first component is no shape, so the actor stands on a plain root of its own.
		EXPECT_EQ(Marksman->GetAttachParent(), Map->FindActor("Marksman")->GetRootComponent());
		EXPECT_EQ(Map->FindActor("Marksman")->GetRootComponent()->GetName(), "Root");
	}
	FUObjectArray::Get().CollectGarbage();
}

TEST(MapLoader, TheTimelineCallsReflectedFunctionsAtTheirTimes)
{
	// TinyMap's two timeline entries make four calls: the spawn comes three times, at 0, 0.5 and 1
	// s, and Deactivate once at 0.25 s.
	std::unique_ptr<FMap> Map = LoadOrFail(TinyMap);
	ASSERT_TRUE(Map);
	UClass* Slug = FReflectionRegistry::Get().FindClass("Slug");
	ASSERT_TRUE(Slug);
	{
		FTestWorld World(false);
		Map->BuildWorld(World.Get());
		// Play begins once the level is in place. The world is never ticked in this test, only
		// RunTimeline moves things on, so no bullet flies or expires between the steps.
		World->BeginPlay();
		ATJBullet* Parked = Cast<ATJBullet>(Map->FindActor("Parked"));
		ASSERT_TRUE(Parked);
		// Every bullet class of a map gets a root, or it could not move.
		ASSERT_TRUE(Parked->GetRootComponent());
		EXPECT_EQ(Parked->GetActorLocation(), FVector(0.f, 0.f, 500.f));

		struct FStep
		{
			double Time;
			int32 CallsMade;
			// Counts pooled bullets too, as pooling does not destroy the actor.
			size_t Bullets;
			bool bParkedPooled;
		};
		// At 0 the first spawn joins Parked, which makes 2 bullets. At 0.25 Deactivate puts Parked
		// in the pool, where it still counts. At 0.5 the second spawn takes Parked out again
		// instead of making a third bullet. The step to 10 passes 1 s, where the third spawn finds
		// the pool empty and makes a new one: 4 calls and 3 bullets. By 20 nothing is left to do.
		const FStep Steps[] = {
			{0.0, 1, 2, false},
			{0.2, 1, 2, false},
			{0.25, 2, 2, true},
			// The next spawn reuses the pooled bullet.
			{0.5, 3, 2, false},
			{10.0, 4, 3, false},
			{20.0, 4, 3, false},
		};
		for (const FStep& Step : Steps)
		{
			SCOPED_TRACE(Step.Time);
			// The argument is the time since the start, not since the last step. A call due
			// exactly then is made, as Deactivate is at 0.25, and a long step such as the one from
			// 0.5 to 10 makes up for what fell due in between.
			Map->RunTimeline(Step.Time);
			EXPECT_EQ(Map->GetCallsMade(), Step.CallsMade);
			EXPECT_EQ(World->GetActorsOfClass<ATJBullet>().size(), Step.Bullets);
			// The pool is kept on the default object of the bullet's class, so it is read there.
			// Parked is the only bullet deactivated here, so looking at the front is enough.
			const auto& Pool = Slug->GetDefaultObject<ATJBullet>()->GetPool();
			EXPECT_EQ(!Pool.empty() && Pool.front().Get() == Parked, Step.bParkedPooled);
		}
		for (ATJBullet* Bullet : World->GetActorsOfClass<ATJBullet>())
		{
			// SpawnWithExactVelocity took the arguments as given, the reused bullet included.
			EXPECT_EQ(Bullet->GetActorLocation(), FVector(10.f, 20.f, 30.f));
			// The values can be compared exactly because Slug turns DoFirstStepImmediately off and
			// nothing ticks, so no bullet has moved since its spawn. Parked was placed at (0, 0,
			// 500), so it also shows that reuse overwrites the old state.
			EXPECT_EQ(Bullet->Velocity, FVector(1000.f, 0.f, 0.f));
			EXPECT_EQ(Bullet->GetOwner(), Map->FindActor("Shooter"));
		}
	}
	// The order is world, garbage, map: the bullets are instances of Slug, a class that goes away
	// with the map.
	FUObjectArray::Get().CollectGarbage();
	Map.reset();
	// The map's classes go with it, so a later map may use the same names.
	EXPECT_FALSE(FReflectionRegistry::Get().FindClass("Slug"));
	EXPECT_TRUE(LoadOrFail(TinyMap));
}

TEST(MapLoader, EveryWorldGetsItsOwnLevelAndTheFirstRunsTheTimeline)
{
	std::unique_ptr<FMap> Map = LoadOrFail(TinyMap);
	ASSERT_TRUE(Map);
	{
		FTestWorld Server(false);
		FTestWorld Client(false);
		// The order of these two calls matters, because the first world built is the one that
		// FindActor and the timeline work on.
		Map->BuildWorld(Server.Get());
		Map->BuildWorld(Client.Get());
		Server->BeginPlay();
		Client->BeginPlay();
		for (const char* Name : {"Shooter", "Parked"})
		{
			SCOPED_TRACE(Name);
			AActor* OnServer = Map->FindActorIn(Server.Get(), Name);
			AActor* OnClient = Map->FindActorIn(Client.Get(), Name);
			ASSERT_TRUE(OnServer && OnClient);
			EXPECT_NE(OnServer, OnClient);
			EXPECT_EQ(OnServer->GetWorld(), &Server.Get());
			EXPECT_EQ(OnClient->GetWorld(), &Client.Get());
			EXPECT_EQ(OnClient->GetActorLocation(), OnServer->GetActorLocation());
			EXPECT_EQ(Map->FindActor(Name), OnServer);
		}
		// The calls act on the first world built: its Shooter fires, its Parked bullet is pooled.
		Map->RunTimeline(0.25);
		// By 0.25 s the server has had one spawn, so Parked and one new bullet make 2. The client
		// has only its own Parked, as no call reached it.
		EXPECT_EQ(Server->GetActorsOfClass<ATJBullet>().size(), 2u);
		EXPECT_EQ(Client->GetActorsOfClass<ATJBullet>().size(), 1u);
		// A pooled bullet is hidden and not destroyed, which is how the two copies of Parked can
		// be told apart here.
		EXPECT_TRUE(Map->FindActorIn(Server.Get(), "Parked")->IsHidden());
		EXPECT_FALSE(Map->FindActorIn(Client.Get(), "Parked")->IsHidden());

		FTestWorld Elsewhere(false);
		// A world that the map never built gives null; the lookup does not fall back to the first
		// world.
		EXPECT_FALSE(Map->FindActorIn(Elsewhere.Get(), "Shooter"));
	}
	FUObjectArray::Get().CollectGarbage();
}

namespace
{
/// A map with barrels: a content barrel class, a native one set up in place, attachments and
/// timeline calls on them.
const char* const BarrelMap = R"({
	"classes": {
		"Slug": {"parent": "TJBullet", "properties": {"DoFirstStepImmediately": false}},
		"Carbine": {"parent": "TJBarrel", "properties": {"FireMode": "FM_Burst", "BurstCount": 2, "Ammo": ["Slug", "TJBullet"]}}
	},
	"actors": [
		{
			"name": "Turret",
			"location": [100, 0, 50],
			"rotation": [0, 90, 0],
			"components": [
				{"name": "Base", "shape": "box", "extent": [10, 10, 10]},
				{"name": "Muzzle", "class": "Carbine", "attachTo": "Mount", "location": [30, 0, 0], "properties": {"Spread": 0.01}},
				{"name": "Mount", "class": "SceneComponent", "location": [0, 0, 20], "rotation": [10, 0, 0]},
				{"name": "Spare", "class": "TJBarrel", "properties": {"FireMode": "FM_Semiauto", "FireRateMin": 4}}
			]
		}
	],
	"timeline": [
		{"time": 0.5, "call": "SwitchFireMode", "target": "Turret.Muzzle", "args": {"NewFireMode": "FM_Manual"}},
		{"time": 1, "call": "SetAmmo", "target": "Turret.Spare",
			"args": {"count": 5, "UnloadChambered": true, "CancelShooting": false, "ManualCharge": false, "NewAmmo": ["Slug"]}}
	],
	"duration": 2
})";
}

TEST(MapLoader, ComponentsOfAClassCarryTheirPropertiesAndAttachments)
{
	// BarrelMap lists Muzzle before Mount, which it attaches to. Attaching each component as it is
	// read would therefore fail to find the parent.
	std::unique_ptr<FMap> Map = LoadOrFail(BarrelMap);
	ASSERT_TRUE(Map);
	UClass* Carbine = FReflectionRegistry::Get().FindClass("Carbine");
	UClass* Slug = FReflectionRegistry::Get().FindClass("Slug");
	ASSERT_TRUE(Carbine && Slug);
	EXPECT_TRUE(Carbine->IsChildOf(UTJBarrel::StaticClass()));
	{
		FTestWorld World(false);
		Map->BuildWorld(World.Get());
		World->BeginPlay();
		AActor* Turret = Map->FindActor("Turret");
		ASSERT_TRUE(Turret);
		UTJBarrel* Muzzle = Cast<UTJBarrel>(Map->FindComponentIn(World.Get(), "Turret", "Muzzle"));
		UTJBarrel* Spare = Cast<UTJBarrel>(Map->FindComponentIn(World.Get(), "Turret", "Spare"));
		USceneComponent* Mount = Cast<USceneComponent>(Map->FindComponentIn(World.Get(), "Turret", "Mount"));
		ASSERT_TRUE(Muzzle && Spare && Mount);
		EXPECT_EQ(Muzzle->GetClass(), Carbine);
		EXPECT_EQ(Muzzle->GetOwner(), Turret);
		// The class's defaults, then the component's own properties over them.
		EXPECT_EQ(Muzzle->FireMode, EFireMode::FM_Burst);
		EXPECT_EQ(Muzzle->BurstCount, 2);
		// Spread is set on the placed component and BurstCount on Carbine, so both layers have to
		// arrive: the component's own properties must not wipe out those of its class.
		EXPECT_EQ(Muzzle->Spread, 0.01f);
		ASSERT_EQ(Muzzle->Ammo.size(), 2u);
		EXPECT_EQ(Muzzle->Ammo[0].Get(), Slug);
		EXPECT_EQ(Muzzle->Ammo[1].Get(), ATJBullet::StaticClass());
		EXPECT_EQ(Spare->GetClass(), UTJBarrel::StaticClass());
		EXPECT_EQ(Spare->FireMode, EFireMode::FM_Semiauto);
		EXPECT_EQ(Spare->FireRateMin, 4.f);
		// Spare is a plain TJBarrel. The ammunition given to Carbine must not have leaked into the
		// native class that Carbine derives from.
		EXPECT_TRUE(Spare->Ammo.empty());

		// A component attaches to the one it names, even one listed after it, else to the root (the
		// first shape); each is placed relative to its parent.
		EXPECT_EQ(Muzzle->GetAttachParent(), Mount);
		// Mount names no parent in the map. If it were left loose, Muzzle would end up in the
		// wrong place along with it.
		EXPECT_EQ(Mount->GetAttachParent(), Turret->GetRootComponent());
		EXPECT_EQ(Spare->GetAttachParent(), Turret->GetRootComponent());
		EXPECT_EQ(Turret->GetRootComponent(), Map->FindComponentIn(World.Get(), "Turret", "Base"));
		// Transforms multiply from the inside out: Muzzle within Mount, Mount within the root, and
		// the root in the world with Turret's location and rotation. Another order would turn the
		// offsets about the wrong axes. With these numbers the 30 cm offset, pitched by 10
		// degrees, covers about 29.5 cm on the level, and the yaw of 90 degrees lays that along Y.
		const FTransform Expected = FTransform(FVector(30.f, 0.f, 0.f)) * FTransform(FRotator(10.f, 0.f, 0.f), FVector(0.f, 0.f, 20.f))
			* FTransform(FRotator(0.f, 90.f, 0.f), FVector(100.f, 0.f, 50.f));
		EXPECT_TRUE(Muzzle->GetComponentLocation().Equals(Expected.GetLocation(), 1e-3f));
		EXPECT_TRUE(Muzzle->GetForwardVector().Equals(Expected.GetUnitAxisX(), 1e-5f));
		EXPECT_FALSE(Map->FindComponentIn(World.Get(), "Turret", "Nothing"));

		// Timeline calls reach the components through reflection, enum and class-list arguments included.
		Map->RunTimeline(0.5);
		// Muzzle began with FM_Burst from its class, so this value can only come from the call due
		// at 0.5 s.
		EXPECT_EQ(Muzzle->FireMode, EFireMode::FM_Manual);
		Map->RunTimeline(1.0);
		EXPECT_EQ(Map->GetCallsMade(), 2);
		ASSERT_EQ(Spare->Ammo.size(), 1u);
		EXPECT_EQ(Spare->Ammo[0].Get(), Slug);
		// The argument named count ends up in this field; it is 5 although NewAmmo holds a single
		// class.
		EXPECT_EQ(Spare->CycleAmmoCount, 5);

		std::vector<std::string> Paths;
		Map->ForEachComponentIn(World.Get(), [&](const std::string& Path, UActorComponent&) { Paths.push_back(Path); });
		// A path has the form of a timeline target, Actor.Component. The order is that of the map
		// file and not of the attachments, so Muzzle comes before its parent Mount.
		EXPECT_EQ(Paths, (std::vector<std::string>{"Turret.Base", "Turret.Muzzle", "Turret.Mount", "Turret.Spare"}));
	}
	FUObjectArray::Get().CollectGarbage();
	Map.reset();
	EXPECT_FALSE(FReflectionRegistry::Get().FindClass("Carbine"));
}

TEST(MapLoader, ABrokenMapNamesTheFileAndThePlace)
{
	struct FBrokenCase
	{
		const char* Name;
		// The whole map text. Numbers can fail at two stages: 1e318 is beyond a double and stops
		// the parsing of the JSON, while 1e300 is a valid double and fails only when a float
		// property is to take it.
		std::string Text;
		const char* Expected; ///< What follows "test.json: " in the error.
	};
	// The helpers from here on wrap a fragment of JSON in a map that is otherwise valid, so the
	// fault lies in the fragment and the error has to point into it. This one takes the properties
	// of a bullet class named Rifle.
	auto WithClass = [](const std::string& Properties) {
		return R"({"classes": {"Rifle": {"parent": "TJBullet", "properties": )" + Properties + R"(}}, "duration": 1})";
	};
	// Call may hold several entries with commas between them; the error names an entry by its
	// place in the list, starting at 0.
	auto WithTimeline = [](const std::string& Call) {
		return std::string(R"({"classes": {"Rifle": {"parent": "TJBullet"}}, "actors": [{"name": "Shooter"}], "timeline": [)") + Call
			+ R"(], "duration": 1})";
	};
	auto WithActor = [](const std::string& Actor) { return R"({"actors": [)" + Actor + R"(], "duration": 1})"; };
	// Rifle is defined so that a list of ammunition can begin with a valid bullet class. The error
	// for the wrong class after it then has to name element 1 and not the whole list.
	auto WithComponent = [](const std::string& Components) {
		return R"({"classes": {"Rifle": {"parent": "TJBullet"}}, "actors": [{"name": "Shooter", "components": [)" + Components
			+ R"(]}], "duration": 1})";
	};
	// Shooter has a barrel, so a call can target Shooter or Shooter.Barrel. Two of the cases are
	// calls that would run almost without end and have to be refused while loading: MaxTime 1e30
	// with Step 0.001 asks for 1e33 steps, against a limit of 1000000, and the solver asks for two
	// billion iterations, against 100.
	auto WithBarrelTimeline = [](const std::string& Call) {
		return std::string(R"({"actors": [{"name": "Shooter", "components": [{"name": "Barrel", "class": "TJBarrel"}]}], "timeline": [)") + Call
			+ R"(], "duration": 1})";
	};
	// A turret that replicates and one that does not, each with a barrel, and who plays them.
	auto WithPlayers = [](const std::string& Players, const std::string& Call = "") {
		// Neighbouring string literals join into one text. Without Call the timeline is an empty
		// list, which is valid, so the cases about players carry no second fault. Post can be a
		// player because its class replicates; Shooter cannot.
		return std::string(R"({"classes": {"Sentry": {"parent": "Actor", "replicates": true}}, "actors": [)"
						   R"({"name": "Post", "class": "Sentry", "components": [{"name": "Barrel", "class": "TJBarrel"}]},)"
						   R"({"name": "Shooter", "components": [{"name": "Barrel", "class": "TJBarrel"}]}], "players": )")
			+ Players + R"(, "timeline": [)" + Call + R"(], "duration": 1})";
	};
	std::string ThirtyThreeNulls = "[null";
	// Starts at 1 because the text already holds the null for client 0. Adding 32 more makes 33
	// entries, one above the 32 allowed.
	for (int32 Client = 1; Client < 33; ++Client)
	{
		ThirtyThreeNulls += ", null";
	}
	ThirtyThreeNulls += "]";
	// A solver call named Zero, then a prediction whose arguments are Args.
	auto AfterZero = [&](const std::string& Args) {
		// The prediction is listed after Zero and is due at the same time, so neither order nor
		// time is at fault, and the cases built on this fail because of Args alone.
		return WithBarrelTimeline(R"({"name": "Zero", "time": 0, "call": "CalculateAimDirection", "target": "Shooter.Barrel"},
			{"time": 0, "call": "PredictHitFromLocation", "target": "Shooter.Barrel", "args": )" + Args + "}");
	};
	// Each case pairs a map with the start of its error. Places are JSON Pointers: array elements
	// count from 0, and a slash or tilde inside a key is written as ~1 or ~0, so the class a/b~c
	// shows as a~1b~0c. Control characters in a key appear escaped, which keeps the message on one
	// line. Some messages list the accepted values or the parameters of a function, so adding an
	// enum value or a parameter changes the text expected here.
	const FBrokenCase Cases[] = {
		{"Malformed", "{\n  \"duration\": 1,\n}", "malformed JSON: parse error at line 3, column 1"},
		{"NumberBeyondDouble", R"({"duration": 1e400})", "number overflow parsing '1e400': too large for any number"},
		{"PropertyBeyondDouble", WithClass(R"({"Mass": 1e318})"), "number overflow parsing '1e318': too large for any number"},
		{"NewlineInKey", R"({"dura\ntion": 1})", "/dura\\ntion: unknown key"},
		{"NulInKey", R"({"classes": {"Rifle": {"parent": "TJBullet", "properties": {"Ma\u0000ss": 1}}}, "duration": 1})",
			"/classes/Rifle/properties/Ma\\u0000ss: Rifle has no property Ma\\u0000ss"},
		{"SimulatingWithoutDensity", R"({"materials": {"Foam": {"Density": 0}}, "actors": [{"name": "A", "components": [{"name": "B", "shape": "box", "extent": [1, 1, 1], "material": "Foam", "simulate": true}]}], "duration": 1})",
			"/actors/0/components/0/material: a simulating body without \"mass\" weighs its volume times its material's density, and Foam has a Density of 0"},
		{"SimulatingWithNegativeDensity", R"({"materials": {"Foam": {"Density": -2}}, "actors": [{"name": "A", "components": [{"name": "B", "shape": "sphere", "radius": 5, "material": "Foam", "simulate": true, "mass": 0}]}], "duration": 1})",
			"/actors/0/components/0/material: a simulating body without \"mass\" weighs its volume times its material's density, and Foam has a Density of -2"},
		{"NotAnObject", "[1, 2]", "expected the map to be a JSON object"},
		{"UnknownSection", R"({"actor": [], "duration": 1})", "/actor: unknown key"},
		{"NoDuration", R"({})", "missing \"duration\""},
		{"ZeroDuration", R"({"duration": 0})", "/duration: expected seconds above 0"},
		{"KillHeightNotANumber", R"({"world": {"killZ": "deep"}, "duration": 1})", "/world/killZ: expected a number"},
		{"KillHeightBelowTheWorld", R"({"world": {"killZ": -2000000}, "duration": 1})", "/world/killZ: expected a height within ±1048576 cm"},
		{"WrongType", WithClass(R"({"MuzzleVelocityMax": "fast"})"), "/classes/Rifle/properties/MuzzleVelocityMax: expected a number"},
		{"FloatOutOfRange", WithClass(R"({"Mass": 1e300})"), "/classes/Rifle/properties/Mass: number out of range for a float"},
		{"IntegerExpected", WithClass(R"({"ShotCount": 2.5})"), "/classes/Rifle/properties/ShotCount: expected an integer"},
		{"UnknownProperty", WithClass(R"({"MuzzleSpeed": 1})"), "/classes/Rifle/properties/MuzzleSpeed: Rifle has no property MuzzleSpeed"},
		{"NotEditable", WithClass(R"({"Velocity": [1, 2, 3]})"), "/classes/Rifle/properties/Velocity: Velocity is not editable"},
		{"BadEnum", WithClass(R"({"AtmosphereType": "AT_Mars"})"),
			"/classes/Rifle/properties/AtmosphereType: expected a value of ETJAtmosphereType (AT_Constant, AT_Curve, AT_Earth)"},
		{"BadVector", WithClass(R"({"Wind": [1, 2]})"), "/classes/Rifle/properties/Wind: expected [x, y, z]"},
		{"BadArrayElement", WithClass(R"({"IgnoredActors": [null, 3]})"),
			"/classes/Rifle/properties/IgnoredActors/1: expected the name of an Actor or null"},
		{"ActorInClassDefaults", WithClass(R"({"IgnoredActors": ["Shooter"]})"),
			"/classes/Rifle/properties/IgnoredActors/0: class defaults cannot refer to placed actors"},
		{"UnknownReference", WithClass(R"({"MachDragCurve": "G8"})"),
			"/classes/Rifle/properties/MachDragCurve: no material, curve or response map named 'G8'"},
		{"ReferenceOfAnotherKind", R"({"materials": {"Steel": {}}, "classes": {"Rifle": {"parent": "TJBullet", "properties": {"MachDragCurve": "Steel"}}}, "duration": 1})",
			"/classes/Rifle/properties/MachDragCurve: 'Steel' is a PhysicalMaterial, expected a CurveFloat"},
		{"UnknownParent", R"({"classes": {"Rifle": {"parent": "Bulet"}}, "duration": 1})", "/classes/Rifle/parent: unknown class 'Bulet'"},
		{"ParentLoop", R"({"classes": {"A": {"parent": "B"}, "B": {"parent": "A"}}, "duration": 1})",
			"/classes/A/parent: the class hierarchy loops back to A"},
		{"ParentNotAnActor", R"({"classes": {"Rifle": {"parent": "CurveFloat"}}, "duration": 1})", "/classes/Rifle/parent: 'CurveFloat' is not an actor or component class"},
		{"NameTaken", R"({"classes": {"Actor": {"parent": "TJBullet"}}, "duration": 1})", "/classes/Actor: the class name Actor is taken"},
		{"EscapedPointer", R"({"classes": {"a/b~c": {"parent": "TJBullet"}}, "duration": 1})", "/classes/a~1b~0c: a class name must be"},
		{"ReplicatesNotBool", R"({"classes": {"Rifle": {"parent": "TJBullet", "replicates": 1}}, "duration": 1})",
			"/classes/Rifle/replicates: expected true or false"},
		{"MaterialField", R"({"materials": {"Steel": {"Hardness": 9}}, "duration": 1})", "/materials/Steel/Hardness: PhysicalMaterial has no property Hardness"},
		{"CurveMode", R"({"curves": {"C": {"keys": [[0, 1, "smooth"]]}}, "duration": 1})", "/curves/C/keys/0/2: expected \"linear\", \"constant\" or \"cubic\""},
		{"AssetNameTwice", R"({"materials": {"X": {}}, "curves": {"X": {"keys": []}}, "duration": 1})",
			"/curves/X: the name X is taken by the PhysicalMaterial of that name"},
		{"ResponseForUnknownMaterial", R"({"responseMaps": {"M": {"entries": {"Glass": {}}}}, "duration": 1})",
			"/responseMaps/M/entries/Glass: no material named 'Glass'"},
		{"ResponseField", R"({"materials": {"Steel": {}}, "responseMaps": {"M": {"entries": {"Steel": {"Bounce": 1}}}}, "duration": 1})",
			"/responseMaps/M/entries/Steel/Bounce: TJMaterialResponseMapEntry has no property Bounce"},
		{"UnknownActorClass", WithActor(R"({"name": "A", "class": "Tank"})"), "/actors/0/class: unknown class 'Tank'"},
		{"DuplicateActor", WithActor(R"({"name": "A"}, {"name": "A"})"), "/actors/1/name: another actor is named A"},
		{"AttachLoop", WithActor(R"({"name": "A", "attachTo": "B"}, {"name": "B", "attachTo": "A"})"), "/actors/0/attachTo: attaching A makes a loop"},
		{"UnknownShape", WithActor(R"({"name": "A", "components": [{"name": "C", "shape": "cone"}]})"),
			"/actors/0/components/0/shape: expected \"box\", \"sphere\", \"capsule\" or \"mesh\""},
		{"KeyOfAnotherShape", WithActor(R"({"name": "A", "components": [{"name": "C", "shape": "sphere", "radius": 1, "extent": [1, 1, 1]}]})"),
			"/actors/0/components/0/extent: unknown key"},
		{"NegativeExtent", WithActor(R"({"name": "A", "components": [{"name": "C", "shape": "box", "extent": [1, -1, 1]}]})"),
			"/actors/0/components/0/extent/1: expected a half size above 0"},
		{"FlatCapsule", WithActor(R"({"name": "A", "components": [{"name": "C", "shape": "capsule", "radius": 10, "halfHeight": 5}]})"),
			"/actors/0/components/0/halfHeight: a capsule's half height"},
		{"MeshIndexOutOfRange", WithActor(R"({"name": "A", "components": [{"name": "C", "shape": "mesh", "vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "indices": [0, 1, 3]}]})"),
			"/actors/0/components/0/indices/2: expected an integer from 0 to 2"},
		{"MeshIndicesNotTriangles", WithActor(R"({"name": "A", "components": [{"name": "C", "shape": "mesh", "vertices": [[0, 0, 0]], "indices": [0, 0]}]})"),
			"/actors/0/components/0/indices: expected three vertex indices per triangle"},
		{"UnknownChannel", WithActor(R"({"name": "A", "components": [{"name": "C", "shape": "sphere", "radius": 1, "objectType": "ECC_Water"}]})"),
			"/actors/0/components/0/objectType: unknown collision channel 'ECC_Water'"},
		{"BadResponse", WithActor(R"({"name": "A", "components": [{"name": "C", "shape": "sphere", "radius": 1, "responses": {"ECC_Pawn": "bounce"}}]})"),
			"/actors/0/components/0/responses/ECC_Pawn: expected \"block\", \"overlap\" or \"ignore\""},
		{"UnknownMaterial", WithActor(R"({"name": "A", "components": [{"name": "C", "shape": "sphere", "radius": 1, "material": "Jelly"}]})"),
			"/actors/0/components/0/material: no material, curve or response map named 'Jelly'"},
		{"UnknownFunction", WithTimeline(R"({"time": 0, "call": "Shoot"})"), "/timeline/0/call: TJBullet has no function Shoot"},
		{"HookNotCallable", WithTimeline(R"({"time": 0, "call": "UpdateVelocity"})"), "/timeline/0/call: UpdateVelocity cannot be called from a script"},
		{"UnknownParameter", WithTimeline(R"({"time": 0, "call": "Spawn", "args": {"Speed": 1}})"),
			"/timeline/0/args/Speed: Spawn has no parameter Speed (parameters: BulletClass, BulletOwner, BulletInstigator, BulletLocation, BulletVelocity)"},
		{"ClassArgumentOfAnotherKind", WithTimeline(R"({"time": 0, "call": "Spawn", "args": {"BulletClass": "Actor"}})"),
			"/timeline/0/args/BulletClass: class 'Actor' is not a TJBullet"},
		{"UnknownActorArgument", WithTimeline(R"({"time": 0, "call": "Spawn", "args": {"BulletOwner": "Nobody"}})"),
			"/timeline/0/args/BulletOwner: no actor named 'Nobody'"},
		{"MemberWithoutTarget", WithTimeline(R"({"time": 0, "call": "Deactivate"})"), "/timeline/0: Deactivate is called on an actor; missing \"target\""},
		{"StaticWithTarget", WithTimeline(R"({"time": 0, "call": "Spawn", "target": "Shooter"})"), "/timeline/0/call: Actor has no function Spawn"},
		{"NegativeTime", WithTimeline(R"({"time": -1, "call": "Spawn"})"), "/timeline/0/time: expected seconds of play, 0 or more"},
		{"RepeatZero", WithTimeline(R"({"time": 0, "call": "Spawn", "repeat": 0})"), "/timeline/0/repeat: expected an integer from 1 to 1000000"},
		{"UnknownComponentClass", WithComponent(R"({"name": "Barrel", "class": "TJBarel"})"),
			"/actors/0/components/0/class: unknown class 'TJBarel'"},
		{"NotAComponentClass", WithComponent(R"({"name": "Barrel", "class": "TJBullet"})"),
			"/actors/0/components/0/class: 'TJBullet' is not a class of components that can be placed"},
		{"AbstractComponentClass", WithComponent(R"({"name": "Barrel", "class": "ActorComponent"})"),
			"/actors/0/components/0/class: 'ActorComponent' is not a class of components that can be placed"},
		{"ShapeAndClass", WithComponent(R"({"name": "Barrel", "class": "TJBarrel", "shape": "box", "extent": [1, 1, 1]})"),
			"/actors/0/components/0/class: a component is either a shape"},
		{"NeitherShapeNorClass", WithComponent(R"({"name": "Barrel"})"), "/actors/0/components/0: missing \"shape\" (or \"class\""},
		{"BadComponentProperty", WithComponent(R"({"name": "Barrel", "class": "TJBarrel", "properties": {"FireMode": "FM_Laser"}})"),
			"/actors/0/components/0/properties/FireMode: expected a value of EFireMode (FM_Auto, FM_Semiauto, FM_Burst, FM_InterBurst, "
			"FM_Manual, FM_Slamfire, FM_Gatling)"},
		{"UnknownComponentProperty", WithComponent(R"({"name": "Barrel", "class": "TJBarrel", "properties": {"RateOfFire": 5}})"),
			"/actors/0/components/0/properties/RateOfFire: TJBarrel has no property RateOfFire"},
		{"RuntimeComponentProperty", WithComponent(R"({"name": "Barrel", "class": "TJBarrel", "properties": {"Shooting": true}})"),
			"/actors/0/components/0/properties/Shooting: Shooting is not editable"},
		{"AmmoOfAnotherKind", WithComponent(R"({"name": "Barrel", "class": "TJBarrel", "properties": {"Ammo": ["Rifle", "Actor"]}})"),
			"/actors/0/components/0/properties/Ammo/1: class 'Actor' is not a TJBullet"},
		{"ActorInComponentProperties", WithComponent(R"({"name": "Barrel", "class": "TJBarrel", "properties": {"PhysMaterial": "Shooter"}})"),
			"/actors/0/components/0/properties/PhysMaterial: component properties cannot refer to placed actors"},
		{"AttachToNothing", WithComponent(R"({"name": "Barrel", "class": "TJBarrel", "attachTo": "Arm"})"),
			"/actors/0/components/0/attachTo: Shooter has no component named 'Arm'"},
		{"ComponentAttachLoop", WithComponent(R"({"name": "A", "class": "SceneComponent", "attachTo": "B"}, {"name": "B", "class": "SceneComponent", "attachTo": "A"})"),
			"/actors/0/components/0/attachTo: attaching A makes a loop"},
		{"PlaceNonScene", R"({"classes": {"Brain": {"parent": "ActorComponent"}}, "actors": [{"name": "A", "components": [{"name": "B", "class": "Brain", "location": [1, 2, 3]}]}], "duration": 1})",
			"/actors/0/components/0/location: 'Brain' is not a scene component; it has no place to be attached or moved"},
		{"AttachToNonScene", R"({"classes": {"Brain": {"parent": "ActorComponent"}}, "actors": [{"name": "A", "components": [{"name": "B", "class": "Brain"}, {"name": "C", "class": "TJBarrel", "attachTo": "B"}]}], "duration": 1})",
			"/actors/0/components/1/attachTo: 'B' is a Brain, which has no place to attach to"},
		{"RootNameTaken", WithComponent(R"({"name": "Root", "class": "TJBarrel"})"),
			"/actors/0/components/0/name: Root is the name of the root that Shooter gets"},
		{"ComponentClassReplicates", R"({"classes": {"Gun": {"parent": "TJBarrel", "replicates": true}}, "duration": 1})",
			"/classes/Gun/replicates: a component replicates with its actor"},
		{"ComponentClassProperty", R"({"classes": {"Gun": {"parent": "TJBarrel", "properties": {"FireRate": 2}}}, "duration": 1})",
			"/classes/Gun/properties/FireRate: Gun has no property FireRate"},
		{"UnknownTargetComponent", WithBarrelTimeline(R"({"time": 0, "call": "Shoot", "target": "Shooter.Barel", "args": {"Trigger": true}})"),
			"/timeline/0/target: Shooter has no component named 'Barel'"},
		{"UnknownTargetActor", WithBarrelTimeline(R"({"time": 0, "call": "Shoot", "target": "Shoter.Barrel"})"),
			"/timeline/0/target: no actor named 'Shoter.Barrel'"},
		{"NotAMemberOfTheComponent", WithBarrelTimeline(R"({"time": 0, "call": "Deactivate", "target": "Shooter.Barrel"})"),
			"/timeline/0/call: TJBarrel has no function Deactivate"},
		{"NotAMemberOfTheActor", WithBarrelTimeline(R"({"time": 0, "call": "Shoot", "target": "Shooter"})"),
			"/timeline/0/call: Actor has no function Shoot"},
		{"OutputOfNoCall", WithBarrelTimeline(R"({"time": 0, "call": "PredictHitFromLocation", "target": "Shooter.Barrel",
			"args": {"AimDirection": {"output": "Zero.AimDirection"}}})"),
			"/timeline/0/args/AimDirection/output: no earlier timeline call is named 'Zero'"},
		{"OutputOfALaterCall", WithBarrelTimeline(R"({"name": "Zero", "time": 2, "call": "CalculateAimDirection", "target": "Shooter.Barrel"},
			{"time": 1, "call": "PredictHitFromLocation", "target": "Shooter.Barrel", "args": {"AimDirection": {"output": "Zero.AimDirection"}}})"),
			"/timeline/1/args/AimDirection/output: Zero is first due at 2 s, after this call at 1 s"},
		{"UnknownOutput", AfterZero(R"({"AimDirection": {"output": "Zero.Aim"}})"),
			"/timeline/1/args/AimDirection/output: Zero (CalculateAimDirection) has no output Aim (outputs: AimDirection, PredictedTargetLocation, "
			"PredictedIntersectionLocation, PredictedFlightTime, Error)"},
		{"InputIsNoOutput", AfterZero(R"({"AimDirection": {"output": "Zero.TargetLocation"}})"),
			"/timeline/1/args/AimDirection/output: Zero (CalculateAimDirection) has no output TargetLocation"},
		{"OutputNotAVector", AfterZero(R"({"AimDirection": {"output": "Zero.Error"}})"),
			"/timeline/1/args/AimDirection/output: Error of Zero is float, expected a vector"},
		{"OutputForAFloat", AfterZero(R"({"MaxTime": {"output": "Zero.AimDirection"}})"),
			"/timeline/1/args/MaxTime: MaxTime is float; only a vector or rotator parameter takes an earlier call's output"},
		{"OutputWithoutCallName", WithBarrelTimeline(R"({"time": 0, "call": "PredictHitFromLocation", "target": "Shooter.Barrel",
			"args": {"AimDirection": {"output": "AimDirection"}}})"),
			"/timeline/0/args/AimDirection/output: expected \"CallName.OutputName\""},
		{"EndlessPrediction", WithBarrelTimeline(R"({"time": 0, "call": "PredictHit", "target": "Shooter.Barrel", "args": {"MaxTime": 1e30, "Step": 0.001}})"),
			"/timeline/0/args/Step: MaxTime / Step asks for 1e+33 steps of simulated flight; at most 1000000"},
		{"EndlessSolver", WithBarrelTimeline(R"({"time": 0, "call": "CalculateAimDirection", "target": "Shooter.Barrel",
			"args": {"MaxTime": 4, "Step": 0.01, "NumIterations": 2000000000}})"),
			"/timeline/0/args/NumIterations: expected at most 100 iterations"},
		{"CallNameTwice", WithBarrelTimeline(R"({"name": "Zero", "time": 0, "call": "GetAmmoCount", "target": "Shooter.Barrel"},
			{"name": "Zero", "time": 0, "call": "GetAmmoCount", "target": "Shooter.Barrel"})"),
			"/timeline/1/name: another timeline call is named Zero"},
		{"EngineOnlyComponentFunction", WithBarrelTimeline(R"({"time": 0, "call": "NextBullet", "target": "Shooter.Barrel"})"),
			"/timeline/0/call: NextBullet cannot be called from a script"},
		{"ServerFunctionBehindShoot", WithBarrelTimeline(R"({"time": 0, "call": "ShootRep", "target": "Shooter.Barrel"})"),
			"/timeline/0/call: ShootRep cannot be called from a script"},
		{"BadComponentArgument", WithBarrelTimeline(R"({"time": 0, "call": "SwitchFireMode", "target": "Shooter.Barrel", "args": {"NewFireMode": 3}})"),
			"/timeline/0/args/NewFireMode: expected a value of EFireMode"},
		{"PlayersNotAList", WithPlayers(R"({"0": "Post"})"), "/players: expected an array"},
		{"PlayerUnknown", WithPlayers(R"(["Pots"])"), "/players/0: no actor named 'Pots'"},
		{"PlayerNotAName", WithPlayers(R"([null, 1])"), "/players/1: expected the name of the actor that client 1 owns, or null for none"},
		{"PlayerDoesNotReplicate", WithPlayers(R"(["Shooter"])"),
			"/players/0: Shooter is an Actor, which does not replicate; a player's class needs \"replicates\": true"},
		{"PlayerOfTwoClients", WithPlayers(R"(["Post", "Post"])"), "/players/1: Post is already the player of client 0"},
		{"TooManyPlayers", WithPlayers(ThirtyThreeNulls), "/players: expected at most 32 players, one per client"},
		{"OnNotAMachine", WithPlayers("[]", R"({"time": 0, "on": "client", "call": "Shoot", "target": "Post.Barrel"})"),
			"/timeline/0/on: expected \"server\" or \"client N\" with N from 0 to 31"},
		{"OnClientOutOfRange", WithPlayers("[]", R"({"time": 0, "on": "client 32", "call": "Shoot", "target": "Post.Barrel"})"),
			"/timeline/0/on: expected \"server\" or \"client N\" with N from 0 to 31"},
		{"OnClientSigned", WithPlayers("[]", R"({"time": 0, "on": "client +1", "call": "Shoot", "target": "Post.Barrel"})"),
			"/timeline/0/on: expected \"server\" or \"client N\" with N from 0 to 31"},
		{"OnNotAString", WithPlayers("[]", R"({"time": 0, "on": 0, "call": "Shoot", "target": "Post.Barrel"})"),
			"/timeline/0/on: expected \"server\" or \"client N\" with N from 0 to 31"},
		{"OnAStaticCall", WithPlayers("[]", R"({"time": 0, "on": "client 0", "call": "Spawn", "args": {"BulletClass": "TJBullet"}})"),
			"/timeline/0/on: Spawn is static: it calls no actor's copy, and runs on the server"},
		{"OnAnActorThatDoesNotReplicate", WithPlayers("[]", R"({"time": 0, "on": "client 1", "call": "Shoot", "target": "Shooter.Barrel"})"),
			"/timeline/0/on: Shooter is an Actor, which does not replicate: client 1 holds no copy of the server's Shooter"},
	};
	for (const FBrokenCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		std::string Error;
		EXPECT_FALSE(FMap::LoadFromText(Case.Text, "test.json", Error));
		const std::string Expected = std::string("test.json: ") + Case.Expected;
		// Only the beginning is compared, so a case may leave out the end of a long message. An
		// error that is shorter than expected is returned whole by substr and then fails to match.
		// The search that follows states the length 2, because the null character would otherwise
		// end the string.
		EXPECT_EQ(Error.substr(0, Expected.size()), Expected) << Error;
		// One whole line, whatever the map's keys hold.
		EXPECT_EQ(Error.find_first_of(std::string("\n\0", 2)), std::string::npos);
		// A failed load leaves nothing behind.
		EXPECT_FALSE(FReflectionRegistry::Get().FindClass("Rifle"));
		// Many cases define Rifle, so a class left in the registry would also make the next of
		// them fail with a name that is taken. A belongs to the parent loop, a hierarchy that can
		// never be completed.
		EXPECT_FALSE(FReflectionRegistry::Get().FindClass("A"));
	}
}

TEST(MapLoader, AMissingFileIsAnError)
{
	std::string Error;
	EXPECT_FALSE(FMap::LoadFromFile("/nonexistent/range.json", Error));
	// There is no JSON to point into, so the error gives the path, what failed and the system's
	// own reason.
	EXPECT_EQ(Error, "/nonexistent/range.json: cannot open the map file: No such file or directory");
}

TEST(MapLoader, OnlyARegularFileOfAtMost64MiBIsReadAsAMap)
{
	// The process id keeps test runs that share the temporary directory out of each other's files.
	const std::filesystem::path Dir = std::filesystem::temp_directory_path() / ("velmorant-files-" + std::to_string(::getpid()));
	std::filesystem::create_directories(Dir);
	const std::string Empty = (Dir / "empty.json").string();
	std::ofstream(Empty).close();
	const std::string Huge = (Dir / "huge.json").string();
	// Created first, because resize_file needs an existing file. The new size is 64 * 1048576 + 1
	// = 67108865 bytes, one above the limit and so the smallest size that must be refused.
	std::ofstream(Huge).close();
	// Sparse: no 64 MiB are written, and none may be read.
	std::filesystem::resize_file(Huge, (size_t(64) << 20) + 1);
	const std::string Small = (Dir / "small.json").string();
	// The temporary stream is destroyed at the end of the statement, which writes out and closes
	// the file before the loader opens it.
	std::ofstream(Small) << R"({"duration": 1})";
	struct FFileCase
	{
		const char* Name;
		std::string Path;
		std::string Expected; ///< The whole error; empty: the map loads.
	};
	// Some paths have to be refused for what they are, before any reading: /dev/zero has no end,
	// so reading until one is found would never return. Small shows that an ordinary file still
	// gets through the same checks.
	const FFileCase Cases[] = {
		{"Directory", Dir.string(), Dir.string() + ": is a directory, not a map file"},
		{"EndlessDevice", "/dev/zero", "/dev/zero: not a regular file; a map is read from a file"},
		{"Empty", Empty, Empty + ": the map file is empty"},
		{"LargerThanTheLimit", Huge, Huge + ": the map file is larger than 64 MiB"},
		{"Small", Small, ""},
	};
	for (const FFileCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		std::string Error;
		const std::unique_ptr<FMap> Map = FMap::LoadFromFile(Case.Path, Error);
		EXPECT_EQ(Map != nullptr, Case.Expected.empty());
		// Compared whole, unlike the errors of broken maps, and it has to stay empty when the map
		// loads.
		EXPECT_EQ(Error, Case.Expected);
	}
	// Reached even after a failed case, as EXPECT lets the test go on, so no files are left in the
	// temporary directory.
	std::filesystem::remove_all(Dir);
}

TEST(MapLoader, ASimulatingBodyOfAMassLessMaterialLoadsWithAMassOfItsOwn)
{
	// Without a mass of its own this body would be refused, since its volume times a density of 0
	// gives a simulating body no mass. The mass of 2 makes the density irrelevant. A mass of 0
	// would not help: the case with a negative density above gives one and is still refused.
	const std::unique_ptr<FMap> Map = LoadOrFail(R"({"materials": {"Foam": {"Density": 0}},
		"actors": [{"name": "A", "components": [{"name": "B", "shape": "box", "extent": [1, 1, 1], "material": "Foam", "simulate": true, "mass": 2}]}],
		"duration": 1})");
	EXPECT_TRUE(Map);
}

TEST(MapLoader, TheWorldsKillHeightComesFromTheMap)
{
	std::unique_ptr<FMap> Map = LoadOrFail(R"({
		"world": {"killZ": -300},
		"actors": [{"name": "Crate", "location": [0, 0, 0], "components": [{"name": "Body", "shape": "box", "extent": [10, 10, 10], "simulate": true, "mass": 1}]}],
		"duration": 2
	})");
	ASSERT_TRUE(Map);
	// Declared after Map, so it is destroyed before it.
	FTestWorld World(false);
	Map->BuildWorld(World.Get());
	World->BeginPlay();
	EXPECT_EQ(World->KillZ, -300.f);
	// Nothing holds the crate up: it falls past the height in under a second and is gone.
	const TWeakObjectPtr<AActor> Crate(Map->FindActor("Crate"));
	// Checked before the ticks, or a crate that was never placed would pass for one that fell.
	ASSERT_TRUE(Crate.IsValid());
	// Sixty frames of 1/60 s make one second. A free fall of 300 cm takes about 0.78 s, which
	// leaves some 13 frames to spare.
	World.Tick(1.f / 60.f, 60);
	EXPECT_FALSE(Crate.IsValid());
}

TEST(MapLoader, ACallOnAClientActsOnThatClientsCopiesAndNamesItsActors)
{
	// A wall in front of the sentry, a backstop behind it; the prediction ignores the wall it names.
	std::unique_ptr<FMap> Map = LoadOrFail(R"({
		"classes": {"Slug": {"parent": "TJBullet", "properties": {"MuzzleVelocityMin": 50000, "MuzzleVelocityMax": 50000}},
			"Sentry": {"parent": "Actor", "replicates": true}},
		"actors": [
			{"name": "Post", "class": "Sentry", "components": [{"name": "Barrel", "class": "TJBarrel"}]},
			{"name": "Wall", "location": [500, 0, 0], "components": [{"name": "Face", "shape": "box", "extent": [5, 100, 100]}]},
			{"name": "Backstop", "location": [1000, 0, 0], "components": [{"name": "Face", "shape": "box", "extent": [5, 100, 100]}]}
		],
		"timeline": [
			{"time": 0, "on": "client 1", "call": "PredictHit", "target": "Post.Barrel",
				"args": {"BulletClass": "Slug", "IgnoredActors": ["Wall"], "MaxTime": 1, "Step": 0.01}}
		],
		"duration": 1
	})");
	ASSERT_TRUE(Map);
	{
		FTestWorld Server(false);
		FTestWorld ClientA(false);
		FTestWorld ClientB(false);
		// The order of building gives each world its part: the first is the server, the second
		// client 0 and the third client 1. The timeline's client 1 therefore means ClientB.
		for (FTestWorld* World : {&Server, &ClientA, &ClientB})
		{
			Map->BuildWorld(World->Get());
			(*World)->BeginPlay();
		}
		std::vector<const AActor*> HitActors;
		std::vector<int32> Clients;
		Map->SetAnswerListener([&](const FTimelineAnswer& Answer) {
			// The results lie in a raw block of parameters, so the value is reached through the
			// function's description, by the parameter's name and with its type spelled out. The
			// compiler cannot check either of them.
			HitActors.push_back(*Answer.Function.FindParam(FName("HitActor"))->ValuePtr<AActor*>(Answer.Parms));
			Clients.push_back(Answer.Client);
			EXPECT_EQ(Answer.World, &ClientB.Get());
		});
		// The listener has run by the time this returns. At 50000 cm/s the slug needs about 0.02 s
		// to the backstop at 1000 cm, well within the MaxTime of 1 s.
		Map->RunTimeline(0.0);
		// Client 1's wall is the one ignored, so client 1's backstop is hit.
		ASSERT_EQ(HitActors.size(), 1u);
		// If the name Wall had been looked up in the server's world, the prediction would ignore
		// an actor that is not in ClientB and stop at ClientB's own wall, whose face is at 495 cm.
		EXPECT_EQ(HitActors[0], Map->FindActorIn(ClientB.Get(), "Backstop"));
		EXPECT_EQ(Clients, std::vector<int32>{1});
		// Map outlives this scope while the listener refers to variables inside it, so the
		// listener is taken off before they are gone.
		Map->SetAnswerListener({});
	}
	FUObjectArray::Get().CollectGarbage();
}
