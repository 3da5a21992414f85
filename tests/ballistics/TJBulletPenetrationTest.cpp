#include "BulletTestUtils.h"

#include <gtest/gtest.h>

// The penetration path of these tests: a bullet flying along +X strikes a wall whose faces lie at
// x = 0 and x = 10 (struck face normal -X). With a collision margin of 1 and a depth of 20 the path
// runs from A = (1, 0, 0), just behind the struck face, to B = (20, 0, 0). The exit on the wall's
// far face lies 9/19 of the way along it: measured from A by the forward trace, and as 1 minus the
// 10/19 that the backward traces measure from B, which in single precision is one ulp away.

namespace
{
constexpr float PathEndX = 20.f;
const FVector PathStart(1.f, 0.f, 0.f);
const FVector PathEnd(PathEndX, 0.f, 0.f);
const FVector FarFace(10.f, 0.f, 0.f);
const FVector OutOfFarFace(1.f, 0.f, 0.f);
constexpr float ForwardFarFaceFraction = 9.f / 19.f;

/// The fraction a backward trace reports for an exit face at x = ExitX, to the bit.
constexpr float BackwardFraction(float ExitX)
{
	return 1.f - (PathEndX - ExitX) / 19.f;
}
constexpr float LocationTolerance = 1e-4f;

// Written before each call so that an untouched output is recognisable.
const FVector SentinelLocation(-123.f, 456.f, -789.f);
const FVector SentinelNormal(0.f, 0.f, 7.f);

/// The wall across the path, 10 thick unless the case says otherwise.
UPrimitiveComponent* CreateWall(FTestWorld& World, float Thickness = 10.f)
{
	return World.CreateBox({0.f, -50.f, -50.f}, {Thickness, 50.f, 50.f});
}

/// A bullet that stands still in World: begin-play takes no step, so nothing moves it.
ATJBullet& SpawnBullet(FTestWorld& World, bool bTraceComplex = false)
{
	UClass* Class = MakeBulletClass();
	BulletDefaults(Class).DoFirstStepImmediately = false;
	BulletDefaults(Class).TraceComplex = bTraceComplex;
	ATJBullet* Bullet = World->SpawnActorDeferred<ATJBullet>(Class, FTransform(FVector(-100.f, 0.f, 0.f)));
	UGameplayStatics::FinishSpawningActor(Bullet, FTransform(FVector(-100.f, 0.f, 0.f)));
	return *Bullet;
}

/// What one call returned and wrote.
struct FExit
{
	float Fraction = 0.f;
	FVector Location = SentinelLocation;
	FVector Normal = SentinelNormal;
};

FExit TraceExit(const ATJBullet& Bullet, TWeakObjectPtr<UPrimitiveComponent> Component, EPenTraceType Method,
	ECollisionChannel Channel = ECC_WorldStatic, const FVector& Start = PathStart, const FVector& End = PathEnd)
{
	FExit Exit;
	Exit.Fraction = Bullet.PenetrationTrace(Start, End, Component, Method, Channel, Exit.Location, Exit.Normal);
	return Exit;
}

void ExpectExit(const FExit& Exit, float Fraction, const FVector& Location, const FVector& Normal)
{
	EXPECT_EQ(Exit.Fraction, Fraction);
	EXPECT_NEAR(Exit.Location.X, Location.X, LocationTolerance);
	EXPECT_NEAR(Exit.Location.Y, Location.Y, LocationTolerance);
	EXPECT_NEAR(Exit.Location.Z, Location.Z, LocationTolerance);
	EXPECT_NEAR(Exit.Normal.X, Normal.X, LocationTolerance);
	EXPECT_NEAR(Exit.Normal.Y, Normal.Y, LocationTolerance);
	EXPECT_NEAR(Exit.Normal.Z, Normal.Z, LocationTolerance);
}

/// No exit: exactly 1, and both outputs as the caller left them.
void ExpectNoExit(const FExit& Exit)
{
	EXPECT_EQ(Exit.Fraction, 1.f);
	EXPECT_EQ(Exit.Location, SentinelLocation);
	EXPECT_EQ(Exit.Normal, SentinelNormal);
}
}

TEST(TJBulletPenetration, BackwardMethodsFindTheFarFace)
{
	const EPenTraceType Methods[] = {EPenTraceType::PT_BackTrace, EPenTraceType::PT_ByComponent};
	FTestWorld World;
	UPrimitiveComponent* Wall = CreateWall(World);
	const ATJBullet& Bullet = SpawnBullet(World);
	for (EPenTraceType Method : Methods)
	{
		SCOPED_TRACE(static_cast<int32>(Method));
		const FExit Exit = TraceExit(Bullet, Wall, Method);
		ExpectExit(Exit, BackwardFraction(10.f), FarFace, OutOfFarFace);
		// The caller places the bullet one margin beyond the exit.
		const FVector Placed = Exit.Location + Exit.Normal * Bullet.CollisionMargin;
		EXPECT_NEAR(Placed.X, 11.f, LocationTolerance);
	}
}

TEST(TJBulletPenetration, TwoSidedGeometryTracesForwardAndNegatesTheNormal)
{
	FTestWorld World;
	UPrimitiveComponent* Mesh = World.CreateMesh(FTestWorld::MakeBoxMesh({0.f, -50.f, -50.f}, {10.f, 50.f, 50.f}, true));
	const ATJBullet& Bullet = SpawnBullet(World, true);
	// The forward trace meets the inside of the far face, whose own normal faces back to -X.
	const FExit Exit = TraceExit(Bullet, Mesh, EPenTraceType::PT_TwoSidedGeometry);
	ExpectExit(Exit, ForwardFarFaceFraction, FarFace, OutOfFarFace);
	EXPECT_NEAR(Exit.Fraction, BackwardFraction(10.f), 1e-6f);
}

TEST(TJBulletPenetration, TwoSidedMethodFindsNoInnerFaceInOneSidedGeometry)
{
	FTestWorld World;
	UPrimitiveComponent* Mesh = World.CreateMesh(FTestWorld::MakeBoxMesh({0.f, -50.f, -50.f}, {10.f, 50.f, 50.f}, false));
	const ATJBullet& Bullet = SpawnBullet(World, true);
	ExpectNoExit(TraceExit(Bullet, Mesh, EPenTraceType::PT_TwoSidedGeometry));
	// The same one-sided mesh is found from outside by the back trace.
	ExpectExit(TraceExit(Bullet, Mesh, EPenTraceType::PT_BackTrace), BackwardFraction(10.f), FarFace, OutOfFarFace);
}

TEST(TJBulletPenetration, PathEndingInsideTheWallFindsNoExit)
{
	const EPenTraceType Methods[] = {EPenTraceType::PT_BackTrace, EPenTraceType::PT_ByComponent};
	FTestWorld World;
	UPrimitiveComponent* Wall = CreateWall(World, 30.f);
	const ATJBullet& Bullet = SpawnBullet(World);
	for (EPenTraceType Method : Methods)
	{
		SCOPED_TRACE(static_cast<int32>(Method));
		// B lies inside the wall: the backward trace starts inside it and its hit, if any, is at
		// the very start, which is no exit.
		FVector Location;
		FVector Normal;
		EXPECT_EQ(Bullet.PenetrationTrace(PathStart, PathEnd, Wall, Method, ECC_WorldStatic, Location, Normal), 1.f);
	}
}

TEST(TJBulletPenetration, ObjectBehindTheWallTakesTheExitOnlyForTheWorldTrace)
{
	FTestWorld World;
	UPrimitiveComponent* Wall = CreateWall(World);
	World.CreateBox({14.f, -50.f, -50.f}, {16.f, 50.f, 50.f});
	const ATJBullet& Bullet = SpawnBullet(World);

	// The world back trace from B meets the second object's face towards B first.
	ExpectExit(TraceExit(Bullet, Wall, EPenTraceType::PT_BackTrace), BackwardFraction(16.f), {16.f, 0.f, 0.f}, OutOfFarFace);
	// The component trace sees the penetrated wall alone.
	ExpectExit(TraceExit(Bullet, Wall, EPenTraceType::PT_ByComponent), BackwardFraction(10.f), FarFace, OutOfFarFace);
}

TEST(TJBulletPenetration, WorldTracesUseTheChannelAndTheComponentTraceIgnoresIt)
{
	FTestWorld World;
	UPrimitiveComponent* Wall = CreateWall(World);
	Wall->SetCollisionResponseToChannel(ECC_WorldDynamic, ECR_Ignore);
	UPrimitiveComponent* Mesh = World.CreateMesh(FTestWorld::MakeBoxMesh({0.f, -50.f, -50.f}, {10.f, 50.f, 50.f}, true));
	Mesh->SetCollisionResponseToChannel(ECC_WorldDynamic, ECR_Ignore);
	const ATJBullet& Bullet = SpawnBullet(World, true);

	ExpectNoExit(TraceExit(Bullet, Wall, EPenTraceType::PT_BackTrace, ECC_WorldDynamic));
	ExpectNoExit(TraceExit(Bullet, Mesh, EPenTraceType::PT_TwoSidedGeometry, ECC_WorldDynamic));
	ExpectExit(TraceExit(Bullet, Wall, EPenTraceType::PT_ByComponent, ECC_WorldDynamic), BackwardFraction(10.f), FarFace, OutOfFarFace);
	// On a channel the wall blocks, the world trace finds it again.
	ExpectExit(TraceExit(Bullet, Wall, EPenTraceType::PT_BackTrace, ECC_WorldStatic), BackwardFraction(10.f), FarFace, OutOfFarFace);
}

TEST(TJBulletPenetration, TraceComplexSelectsTheCollisionThatIsTraced)
{
	// Simple collision ends at x = 10, the complex mesh of the same component at x = 12.
	struct FComplexCase { const char* Name; bool bTraceComplex; EPenTraceType Method; float ExitX; };
	const FComplexCase Cases[] = {
		{"WorldSimple", false, EPenTraceType::PT_BackTrace, 10.f},
		{"WorldComplex", true, EPenTraceType::PT_BackTrace, 12.f},
		{"ComponentSimple", false, EPenTraceType::PT_ByComponent, 10.f},
		{"ComponentComplex", true, EPenTraceType::PT_ByComponent, 12.f},
	};
	FTestWorld World;
	UPrimitiveComponent* Wall = CreateWall(World);
	// The mesh is in the body's space; the box body is centred on (5, 0, 0).
	Wall->ComplexMesh = FTestWorld::MakeBoxMesh({-5.f, -50.f, -50.f}, {7.f, 50.f, 50.f}, false);
	Wall->RecreatePhysicsState();
	for (const FComplexCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const ATJBullet& Bullet = SpawnBullet(World, Case.bTraceComplex);
		ExpectExit(TraceExit(Bullet, Wall, Case.Method), BackwardFraction(Case.ExitX), {Case.ExitX, 0.f, 0.f}, OutOfFarFace);
	}
}

TEST(TJBulletPenetration, NothingIsIgnored)
{
	FTestWorld World;
	UPrimitiveComponent* Wall = CreateWall(World);
	AActor* WallActor = Wall->GetOwner();
	ATJBullet& Bullet = SpawnBullet(World);
	// Every ignore list of the flight traces names the wall: the exit search still sees it.
	Bullet.SetOwner(WallActor);
	Bullet.IgnoredActors.push_back(WallActor);
	Bullet.SafeLaunchIgnoredActors.push_back(WallActor);
	Bullet.OwnerSafe = true;
	ExpectExit(TraceExit(Bullet, Wall, EPenTraceType::PT_BackTrace), BackwardFraction(10.f), FarFace, OutOfFarFace);
}

TEST(TJBulletPenetration, NoExitLeavesTheOutputsUntouched)
{
	struct FNoExitCase { const char* Name; EPenTraceType Method; };
	const FNoExitCase Cases[] = {
		{"BackTrace", EPenTraceType::PT_BackTrace},
		{"ByComponent", EPenTraceType::PT_ByComponent},
		{"TwoSidedGeometry", EPenTraceType::PT_TwoSidedGeometry},
		// Method bytes outside the enum: no trace at all, even though the wall lies on the path.
		{"MethodThree", static_cast<EPenTraceType>(3)},
		{"MethodMax", static_cast<EPenTraceType>(255)},
	};
	FTestWorld World;
	UPrimitiveComponent* Wall = CreateWall(World);
	const ATJBullet& Bullet = SpawnBullet(World);
	const FVector ClearStart(1.f, 500.f, 0.f);
	const FVector ClearEnd(20.f, 500.f, 0.f);
	for (const FNoExitCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		if (static_cast<uint8>(Case.Method) <= static_cast<uint8>(EPenTraceType::PT_TwoSidedGeometry))
		{
			// A path beside the wall meets nothing.
			ExpectNoExit(TraceExit(Bullet, Wall, Case.Method, ECC_WorldStatic, ClearStart, ClearEnd));
		}
		else
		{
			ExpectNoExit(TraceExit(Bullet, Wall, Case.Method));
		}
	}
}

TEST(TJBulletPenetration, DestroyedComponentGivesNoExit)
{
	FTestWorld World;
	UPrimitiveComponent* Wall = CreateWall(World);
	const TWeakObjectPtr<UPrimitiveComponent> WeakWall(Wall);
	const ATJBullet& Bullet = SpawnBullet(World);
	// A second body on the path shows that nothing else is traced in the wall's place.
	World.CreateBox({0.f, -50.f, -50.f}, {10.f, 50.f, 50.f});
	Wall->DestroyComponent();
	ASSERT_EQ(WeakWall.Get(), nullptr);
	ExpectNoExit(TraceExit(Bullet, WeakWall, EPenTraceType::PT_ByComponent));
	// The weak reference stays null once the object is freed.
	World.Tick(0.01f);
	ExpectNoExit(TraceExit(Bullet, WeakWall, EPenTraceType::PT_ByComponent));
}
