/*
 * Tests ray traces and rigid-body simulation against small scenes with positions that can be
 * worked out by hand. A test describes bodies in an FPhysBodyDesc or uses the box shorthand, then
 * traces along a line and compares hit order, time, location and normal. What a trace reports
 * depends on the body's response to the trace channel combined with the response given by the
 * query, while a trace against a single body skips both. The later tests step the scene and read
 * back transforms and velocities, with lengths in centimetres and masses in kilograms.
 */
#include "PhysScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// Box bodies set their response on this channel and the traces ask on it; a response set on some
// other channel would not affect these traces.
constexpr ECollisionChannel TraceChannel = ECC_GameTraceChannel1;

/// A physics scene with shorthand for the bodies the tests build.
struct FPhysTestScene
{
	FPhysScene Scene;

	// Extent is half the size, so a box at X with an extent of 5 spans X - 5 to X + 5. The body
	// does not simulate and has no owner ids.
	FPhysBody* CreateBox(const FVector& Center, const FVector& Extent, ECollisionResponse Response = ECR_Block)
	{
		FPhysBodyDesc Desc;
		Desc.SimpleShapes.push_back(FBodyShape::MakeBox(Extent));
		Desc.Transform = FTransform(Center);
		Desc.Responses.SetResponse(TraceChannel, Response);
		return Scene.CreateBody(Desc);
	}

	/// The bodies' order along the hits and whether each blocks.
	std::vector<FPhysRaycastHit> Multi(const FVector& Start, const FVector& End, const FCollisionQueryParams& Params = {},
		const FCollisionResponseParams& Response = {}) const
	{
		std::vector<FPhysRaycastHit> Hits;
		// The returned flag for a blocking hit is dropped here; the test that needs it calls
		// RaycastMulti on the scene directly.
		Scene.RaycastMulti(Start, End, TraceChannel, Params, Response, Hits);
		return Hits;
	}
};

/// The 12 triangles of the box [0, 10] × [-5, 5] × [-5, 5], fronts facing out.
std::shared_ptr<FTriMesh> MakeBoxMesh(bool bTwoSided)
{
	auto Mesh = std::make_shared<FTriMesh>();
	Mesh->bTwoSided = bTwoSided;
	for (int32 Corner = 0; Corner < 8; ++Corner)
	{
		// The bits of the corner number choose the side: bit 0 for X, bit 1 for Y and bit 2 for Z.
		// Corner 6 is binary 110 and so lies at (0, 5, 5).
		Mesh->Vertices.push_back({(Corner & 1) ? 10.f : 0.f, (Corner & 2) ? 5.f : -5.f, (Corner & 4) ? 5.f : -5.f});
	}
	// Each face as a quad a, b, c, d counter-clockwise around its outward normal.
	const uint32 Quads[6][4] = {
		{0, 4, 6, 2}, // -X
		{1, 3, 7, 5}, // +X
		{0, 1, 5, 4}, // -Y
		{2, 6, 7, 3}, // +Y
		{0, 2, 3, 1}, // -Z
		{4, 5, 7, 6}, // +Z
	};
	for (const auto& Quad : Quads)
	{
		// Both triangles, a b c and a c d, keep the winding of the quad and share the diagonal
		// from a to c. Quad n yields triangles 2n and 2n + 1, which is why dividing a face index
		// by two gives the quad.
		Mesh->Indices.insert(Mesh->Indices.end(), {Quad[0], Quad[1], Quad[2], Quad[0], Quad[2], Quad[3]});
	}
	return Mesh;
}

// The tolerance is meant for curved shapes and meshes, where results carry rounding; box traces in
// these tests mostly compare exactly.
void ExpectVector(const FVector& Actual, const FVector& Expected, float Tolerance = 1e-4f)
{
	EXPECT_TRUE(Actual.Equals(Expected, Tolerance)) << "(" << Actual.X << ", " << Actual.Y << ", " << Actual.Z << ") vs (" << Expected.X
													<< ", " << Expected.Y << ", " << Expected.Z << ")";
}
}

TEST(PhysScene, MultiTraceKeepsTouchesInFrontOfTheNearestBlock)
{
	struct FBodyCase
	{
		float X;
		ECollisionResponse Response;
	};
	struct FExpectedHit
	{
		float X; ///< Of the hit location: the face at X − 5 of the box centred at X.
		bool bBlocking;
	};
	struct FCase
	{
		const char* Name;
		std::vector<FBodyCase> Bodies;
		ECollisionResponse QueryResponse;
		bool bIgnoreTouches;
		bool bIgnoreBlocks;
		std::vector<FExpectedHit> Expected;
	};
	// The weaker of the two responses wins: a blocking body under an overlapping query becomes a
	// touch, and Ignore on either side removes the hit. Several cases create the far body first,
	// so creation order cannot pass for order along the ray. With blocks ignored, the box at 0
	// neither appears nor hides the touch at 45.
	const FCase Cases[] = {
		{"TouchInFrontOfBlock", {{0.f, ECR_Block}, {-50.f, ECR_Overlap}}, ECR_Block, false, false, {{-55.f, false}, {-5.f, true}}},
		{"TouchBehindBlockDropped", {{50.f, ECR_Overlap}, {0.f, ECR_Block}}, ECR_Block, false, false, {{-5.f, true}}},
		{"NearestOfTwoBlocks", {{50.f, ECR_Block}, {0.f, ECR_Block}}, ECR_Block, false, false, {{-5.f, true}}},
		{"TouchesOrderedByTime", {{60.f, ECR_Overlap}, {-60.f, ECR_Overlap}, {0.f, ECR_Overlap}}, ECR_Block, false, false,
			{{-65.f, false}, {-5.f, false}, {55.f, false}}},
		{"IgnoredBodySkipped", {{0.f, ECR_Ignore}, {50.f, ECR_Block}}, ECR_Block, false, false, {{45.f, true}}},
		{"QueryOverlapTurnsBlocksIntoTouches", {{0.f, ECR_Block}, {50.f, ECR_Block}}, ECR_Overlap, false, false,
			{{-5.f, false}, {45.f, false}}},
		{"QueryIgnoreSeesNothing", {{0.f, ECR_Block}, {50.f, ECR_Overlap}}, ECR_Ignore, false, false, {}},
		{"IgnoreTouches", {{-50.f, ECR_Overlap}, {0.f, ECR_Block}}, ECR_Block, true, false, {{-5.f, true}}},
		{"IgnoreBlocksKeepsTouchesBehind", {{0.f, ECR_Block}, {50.f, ECR_Overlap}}, ECR_Block, false, true, {{45.f, false}}},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FPhysTestScene Phys;
		for (const FBodyCase& Body : Case.Bodies)
		{
			Phys.CreateBox({Body.X, 0.f, 0.f}, FVector(5.f), Body.Response);
		}
		FCollisionQueryParams Params;
		Params.bIgnoreTouches = Case.bIgnoreTouches;
		Params.bIgnoreBlocks = Case.bIgnoreBlocks;
		FCollisionResponseParams Response;
		Response.CollisionResponse.SetResponse(TraceChannel, Case.QueryResponse);
		std::vector<FPhysRaycastHit> Hits;
		const bool bBlock = Phys.Scene.RaycastMulti({-100.f, 0.f, 0.f}, {100.f, 0.f, 0.f}, TraceChannel, Params, Response, Hits);
		ASSERT_EQ(Hits.size(), Case.Expected.size());
		// A blocking hit can only be the last one, because whatever lies behind it is dropped; so
		// the last expected hit decides the return value.
		EXPECT_EQ(bBlock, !Case.Expected.empty() && Case.Expected.back().bBlocking);
		for (size_t Index = 0; Index < Hits.size(); ++Index)
		{
			EXPECT_EQ(Hits[Index].Location, FVector(Case.Expected[Index].X, 0.f, 0.f));
			EXPECT_EQ(Hits[Index].bBlockingHit, Case.Expected[Index].bBlocking);
			EXPECT_EQ(Hits[Index].Normal, FVector(-1.f, 0.f, 0.f));
			// The ray runs from -100 to 100, so a face at -55 is met at (-55 + 100) / 200 = 0.225.
			EXPECT_EQ(Hits[Index].Time, (Case.Expected[Index].X + 100.f) / 200.f);
			EXPECT_FALSE(Hits[Index].bStartPenetrating);
		}
	}
}

TEST(PhysScene, TouchWhoseBoundsComeFirstButSurfaceBehindTheBlockIsDropped)
{
	// The sphere's bounds start at x = -2, before the block's face at 0, but the ray at y = 0 meets
	// the sphere itself only at x ≈ 0.23.
	FPhysTestScene Phys;
	FPhysBodyDesc Desc;
	Desc.SimpleShapes.push_back(FBodyShape::MakeSphere(3.f));
	Desc.Transform = FTransform(FVector(1.f, 2.9f, 0.f));
	Desc.Responses.SetResponse(TraceChannel, ECR_Overlap);
	Phys.Scene.CreateBody(Desc);
	FPhysBody* Block = Phys.CreateBox({1.f, 0.f, 0.f}, FVector(1.f));
	const std::vector<FPhysRaycastHit> Hits = Phys.Multi({-10.f, 0.f, 0.f}, {10.f, 0.f, 0.f});
	// Distances to the bounds are not enough to decide this. The block is hit at time 10 / 20 =
	// 0.5 and the sphere at about 10.23 / 20 = 0.512, so the touch has to be compared by its real
	// hit time and dropped.
	ASSERT_EQ(Hits.size(), 1u);
	EXPECT_EQ(Hits[0].Body, Block);
}

TEST(PhysScene, TracesSkipIgnoredOwnersAndBodiesWithoutQueryCollision)
{
	FPhysTestScene Phys;
	FPhysBody* Near = Phys.CreateBox({0.f, 0.f, 0.f}, FVector(5.f));
	FPhysBody* Far = Phys.CreateBox({50.f, 0.f, 0.f}, FVector(5.f));
	FPhysBodyDesc Desc;
	Desc.SimpleShapes.push_back(FBodyShape::MakeBox(FVector(5.f)));
	Desc.Transform = FTransform(FVector(-50.f, 0.f, 0.f));
	Desc.OwnerActorId = 7;
	Desc.ComponentId = 8;
	// Along the ray the order is now Owned at -50, Near at 0 and Far at 50, so the body that is
	// hit tells which ones were skipped.
	FPhysBody* Owned = Phys.Scene.CreateBody(Desc);
	const FVector Start(-100.f, 0.f, 0.f);
	const FVector End(100.f, 0.f, 0.f);

	FCollisionQueryParams IgnoreActor;
	IgnoreActor.IgnoredActorIds = {7};
	FCollisionQueryParams IgnoreComponent;
	IgnoreComponent.IgnoredComponentIds = {8};
	// Ignoring by actor id and by component id must have the same effect: Owned disappears and the
	// blocking Near becomes the single hit.
	for (const FCollisionQueryParams* Params : {&IgnoreActor, &IgnoreComponent})
	{
		const std::vector<FPhysRaycastHit> Hits = Phys.Multi(Start, End, *Params);
		ASSERT_EQ(Hits.size(), 1u);
		EXPECT_EQ(Hits[0].Body, Near);
	}
	EXPECT_EQ(Phys.Multi(Start, End)[0].Body, Owned);

	Phys.Scene.SetCollisionEnabled(Owned, ECollisionEnabled::NoCollision);
	// PhysicsOnly takes a body out of traces just as NoCollision does, so the next hit is Far. The
	// trace against Near alone respects this setting too, although it ignores channels.
	Phys.Scene.SetCollisionEnabled(Near, ECollisionEnabled::PhysicsOnly);
	FPhysRaycastHit Hit;
	ASSERT_TRUE(Phys.Scene.RaycastSingle(Start, End, TraceChannel, {}, {}, Hit));
	EXPECT_EQ(Hit.Body, Far);
	EXPECT_FALSE(Phys.Scene.RaycastBody(Near, Start, End, {}, Hit));

	Phys.Scene.SetCollisionEnabled(Near, ECollisionEnabled::QueryOnly);
	ASSERT_TRUE(Phys.Scene.RaycastSingle(Start, End, TraceChannel, {}, {}, Hit));
	EXPECT_EQ(Hit.Body, Near);
	// Near must not be used after this call.
	Phys.Scene.DestroyBody(Near);
	ASSERT_TRUE(Phys.Scene.RaycastSingle(Start, End, TraceChannel, {}, {}, Hit));
	EXPECT_EQ(Hit.Body, Far);
	// Owned still counts although its collision is off; disabling collision does not remove a body
	// from the scene.
	EXPECT_EQ(Phys.Scene.NumBodies(), 2);
}

TEST(PhysScene, TraceStartingInsideASimpleShapeHitsAtTimeZero)
{
	struct FCase
	{
		const char* Name;
		FBodyShape Shape;
		ECollisionResponse Response;
	};
	// The half height of 40 includes the round caps of radius 10, so the cylinder part reaches 30
	// to either side of the centre and holds the start at 12 along the axis, 3 off it.
	FBodyShape Capsule = FBodyShape::MakeCapsule(10.f, 40.f);
	// Lying along X, so that the start lies in its cylinder part.
	Capsule.LocalTransform = FTransform(FRotator(90.f, 0.f, 0.f), FVector::ZeroVector);
	const FCase Cases[] = {
		{"Box", FBodyShape::MakeBox({20.f, 10.f, 10.f}), ECR_Block},
		{"Sphere", FBodyShape::MakeSphere(20.f), ECR_Block},
		{"Capsule", Capsule, ECR_Block},
		{"OverlappingBox", FBodyShape::MakeBox({20.f, 10.f, 10.f}), ECR_Overlap},
	};
	// The start lies inside each shape: within the box extents of 20 and 10, and about 12.4 from
	// the centre of the sphere of radius 20.
	const FVector Start(12.f, 3.f, 0.f);
	const FVector End(112.f, 3.f, 0.f);
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FPhysTestScene Phys;
		FPhysBodyDesc Desc;
		Desc.SimpleShapes.push_back(Case.Shape);
		Desc.Responses.SetResponse(TraceChannel, Case.Response);
		Phys.Scene.CreateBody(Desc);
		const std::vector<FPhysRaycastHit> Hits = Phys.Multi(Start, End);
		ASSERT_EQ(Hits.size(), 1u);
		EXPECT_EQ(Hits[0].Time, 0.f);
		EXPECT_EQ(Hits[0].Distance, 0.f);
		EXPECT_EQ(Hits[0].Location, Start);
		// There is no entry surface to take a normal from, so the hit reports the reverse of the
		// trace direction, the same for each shape.
		EXPECT_EQ(Hits[0].Normal, FVector(-1.f, 0.f, 0.f));
		EXPECT_TRUE(Hits[0].bStartPenetrating);
		EXPECT_EQ(Hits[0].bBlockingHit, Case.Response == ECR_Block);

		FCollisionQueryParams NoInitialOverlaps;
		NoInitialOverlaps.bFindInitialOverlaps = false;
		// With initial overlaps turned off the ray leaves the shape without a hit, so the inner
		// side of a simple shape is not reported as a surface either.
		EXPECT_TRUE(Phys.Multi(Start, End, NoInitialOverlaps).empty());
	}
}

TEST(PhysScene, SphereAndCapsuleFacesFromOutside)
{
	FPhysTestScene Phys;
	FPhysBodyDesc Desc;
	Desc.SimpleShapes.push_back(FBodyShape::MakeSphere(10.f));
	Desc.Transform = FTransform(FVector(100.f, 0.f, 0.f));
	Phys.Scene.CreateBody(Desc);
	// The descriptor is reused after CreateBody, so the shape list is replaced rather than
	// extended; otherwise the second body would also carry the sphere.
	Desc.SimpleShapes = {FBodyShape::MakeCapsule(10.f, 30.f)};
	Desc.Transform = FTransform(FVector(0.f, 100.f, 0.f));
	Phys.Scene.CreateBody(Desc);

	FPhysRaycastHit Hit;
	ASSERT_TRUE(Phys.Scene.RaycastSingle({0.f, 0.f, 0.f}, {200.f, 0.f, 0.f}, TraceChannel, {}, {}, Hit));
	ExpectVector(Hit.Location, {90.f, 0.f, 0.f});
	ExpectVector(Hit.Normal, {-1.f, 0.f, 0.f});
	EXPECT_NEAR(Hit.Distance, 90.f, 1e-4f);
	// Down onto the capsule's top cap, then sideways into its cylinder.
	ASSERT_TRUE(Phys.Scene.RaycastSingle({0.f, 100.f, 100.f}, {0.f, 100.f, -100.f}, TraceChannel, {}, {}, Hit));
	ExpectVector(Hit.Location, {0.f, 100.f, 30.f});
	ExpectVector(Hit.Normal, {0.f, 0.f, 1.f});
	// With a radius of 10 and a half height of 30 the cylinder part spans z from -20 to 20. At z =
	// 15 the ray therefore meets the straight side at x = -10.
	ASSERT_TRUE(Phys.Scene.RaycastSingle({-50.f, 100.f, 15.f}, {50.f, 100.f, 15.f}, TraceChannel, {}, {}, Hit));
	ExpectVector(Hit.Location, {-10.f, 100.f, 15.f});
	ExpectVector(Hit.Normal, {-1.f, 0.f, 0.f});
	// Above the core, the rounded cap is narrower.
	ASSERT_TRUE(Phys.Scene.RaycastSingle({-50.f, 100.f, 29.f}, {50.f, 100.f, 29.f}, TraceChannel, {}, {}, Hit));
	// The cap is a sphere of radius 10 centred at z = 20. At z = 29 the ray is 9 above that
	// centre, so the half width is sqrt(100 - 81) = sqrt(19), about 4.36.
	EXPECT_NEAR(Hit.Location.X, -std::sqrt(19.f), 1e-4f);
}

TEST(PhysScene, BackTraceThroughAWallMeetsItsFarFace)
{
	// A bullet along +X entered the face x = 0; the exit search traces back from 20 to 1.
	const FVector From(20.f, 0.f, 0.f);
	const FVector To(1.f, 0.f, 0.f);
	FPhysTestScene Phys;
	FPhysBody* Wall = Phys.CreateBox({5.f, 0.f, 0.f}, {5.f, 100.f, 100.f});
	FPhysRaycastHit Hit;
	ASSERT_TRUE(Phys.Scene.RaycastSingle(From, To, TraceChannel, {}, {}, Hit));
	// The wall spans x from 0 to 10 and the trace is 19 long, so the far face is met after 10 of
	// 19 units. The trace ends at x = 1, still inside the wall, and so does not reach the entry
	// face.
	EXPECT_EQ(Hit.Time, 10.f / 19.f);
	EXPECT_EQ(Hit.Location, FVector(10.f, 0.f, 0.f));
	EXPECT_EQ(Hit.Normal, FVector(1.f, 0.f, 0.f));
	EXPECT_FALSE(Hit.bStartPenetrating);
	FPhysRaycastHit BodyHit;
	ASSERT_TRUE(Phys.Scene.RaycastBody(Wall, From, To, {}, BodyHit));
	EXPECT_EQ(BodyHit.Time, Hit.Time);
	EXPECT_EQ(BodyHit.Location, Hit.Location);
	EXPECT_EQ(BodyHit.Normal, Hit.Normal);

	// Something between the far face and the back trace's start takes the exit's place, except for
	// a trace against the wall alone.
	Phys.CreateBox({15.f, 0.f, 0.f}, FVector(2.f));
	ASSERT_TRUE(Phys.Scene.RaycastSingle(From, To, TraceChannel, {}, {}, Hit));
	EXPECT_EQ(Hit.Location, FVector(17.f, 0.f, 0.f));
	ASSERT_TRUE(Phys.Scene.RaycastBody(Wall, From, To, {}, BodyHit));
	EXPECT_EQ(BodyHit.Location, FVector(10.f, 0.f, 0.f));

	// A wall 30 thick holds the back trace's start inside it.
	FPhysTestScene Thick;
	// The wall now spans x from 0 to 30 and the start at 20 is inside it. A hit at time 0
	// therefore means that the far face lies beyond the start of the back trace, not that an exit
	// was found there.
	FPhysBody* ThickWall = Thick.CreateBox({15.f, 0.f, 0.f}, {15.f, 100.f, 100.f});
	ASSERT_TRUE(Thick.Scene.RaycastSingle(From, To, TraceChannel, {}, {}, Hit));
	EXPECT_EQ(Hit.Time, 0.f);
	EXPECT_TRUE(Hit.bStartPenetrating);
	ASSERT_TRUE(Thick.Scene.RaycastBody(ThickWall, From, To, {}, BodyHit));
	EXPECT_EQ(BodyHit.Time, 0.f);
}

TEST(PhysScene, TriangleMeshSidesAndFaceIndex)
{
	struct FCase
	{
		const char* Name;
		bool bTwoSided;
		FVector Start;
		FVector End;
		bool bHit;
		float Time;
		FVector Normal;
	};
	// Off the faces' diagonals, which run where y = z.
	const FCase Cases[] = {
		// From inside, forward through the far face.
		{"TwoSidedFromInside", true, {1.f, 1.f, 2.f}, {20.f, 1.f, 2.f}, true, 9.f / 19.f, {-1.f, 0.f, 0.f}},
		{"OneSidedFromInside", false, {1.f, 1.f, 2.f}, {20.f, 1.f, 2.f}, false, 0.f, {}},
		{"OneSidedFront", false, {20.f, 1.f, 2.f}, {1.f, 1.f, 2.f}, true, 10.f / 19.f, {1.f, 0.f, 0.f}},
		{"TwoSidedFront", true, {-10.f, 1.f, 2.f}, {20.f, 1.f, 2.f}, true, 1.f / 3.f, {-1.f, 0.f, 0.f}},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FPhysTestScene Phys;
		FPhysBodyDesc Desc;
		Desc.ComplexMesh = MakeBoxMesh(Case.bTwoSided);
		FPhysBody* Body = Phys.Scene.CreateBody(Desc);
		FCollisionQueryParams Params;
		// The body has a mesh and no simple shapes, so the trace has to ask for complex collision
		// to find anything.
		Params.bTraceComplex = true;
		Params.bReturnFaceIndex = true;
		FPhysRaycastHit Hit;
		ASSERT_EQ(Phys.Scene.RaycastSingle(Case.Start, Case.End, TraceChannel, Params, {}, Hit), Case.bHit);
		FPhysRaycastHit BodyHit;
		ASSERT_EQ(Phys.Scene.RaycastBody(Body, Case.Start, Case.End, Params, BodyHit), Case.bHit);
		if (!Case.bHit)
		{
			continue;
		}
		EXPECT_NEAR(Hit.Time, Case.Time, 1e-6f);
		ExpectVector(Hit.Normal, Case.Normal);
		// A normal towards +X means that the +X face at 10 was hit from outside. Otherwise the
		// start tells the cases apart: a start below 0 meets the -X face at 0, and a start inside
		// meets the far face at 10.
		EXPECT_NEAR(Hit.Location.X, Case.Normal.X > 0.f ? 10.f : (Case.Start.X < 0.f ? 0.f : 10.f), 1e-4f);
		// Triangles 0-1 are the -X face, 2-3 the +X face.
		EXPECT_EQ(Hit.FaceIndex / 2, Hit.Location.X < 5.f ? 0 : 1);
		// The scene trace and the single-body trace have to name the same triangle.
		EXPECT_EQ(BodyHit.FaceIndex, Hit.FaceIndex);
		Params.bReturnFaceIndex = false;
		ASSERT_TRUE(Phys.Scene.RaycastSingle(Case.Start, Case.End, TraceChannel, Params, {}, Hit));
		// The face index is filled in just on request; -1 stands for none, since 0 is a valid
		// triangle.
		EXPECT_EQ(Hit.FaceIndex, -1);
	}
}

TEST(PhysScene, ComplexTracesUseTheMeshAndSimpleTracesTheShapes)
{
	FPhysTestScene Phys;
	FPhysBodyDesc Desc;
	// The simple box is larger than the mesh on purpose: its front lies at 100 - 20 = 80 and the
	// mesh's at 100 + 0 = 100, so the hit location shows which geometry was used.
	Desc.SimpleShapes.push_back(FBodyShape::MakeBox(FVector(20.f)));
	Desc.ComplexMesh = MakeBoxMesh(false);
	Desc.Transform = FTransform(FVector(100.f, 0.f, 0.f));
	Phys.Scene.CreateBody(Desc);
	FCollisionQueryParams Complex;
	Complex.bTraceComplex = true;
	FPhysRaycastHit Hit;
	ASSERT_TRUE(Phys.Scene.RaycastSingle({0.f, 1.f, 2.f}, {200.f, 1.f, 2.f}, TraceChannel, {}, {}, Hit));
	EXPECT_EQ(Hit.Location, FVector(80.f, 1.f, 2.f));
	ASSERT_TRUE(Phys.Scene.RaycastSingle({0.f, 1.f, 2.f}, {200.f, 1.f, 2.f}, TraceChannel, Complex, {}, Hit));
	EXPECT_NEAR(Hit.Location.X, 100.f, 1e-4f);
}

TEST(PhysScene, PhysicalMaterialOnlyWhenAskedAndNeverADefault)
{
	FPhysTestScene Phys;
	UPhysicalMaterial* Material = NewObject<UPhysicalMaterial>();
	FPhysBodyDesc Desc;
	Desc.SimpleShapes.push_back(FBodyShape::MakeBox(FVector(5.f)));
	Desc.PhysMaterial = Material;
	Phys.Scene.CreateBody(Desc);
	Phys.CreateBox({50.f, 0.f, 0.f}, FVector(5.f), ECR_Overlap);
	FCollisionQueryParams WithMaterial;
	WithMaterial.bReturnPhysicalMaterial = true;

	// The trace runs towards -X, so the overlapping box at 50 comes first and the blocking box
	// with the material second.
	std::vector<FPhysRaycastHit> Hits = Phys.Multi({100.f, 0.f, 0.f}, {-100.f, 0.f, 0.f}, WithMaterial);
	ASSERT_EQ(Hits.size(), 2u);
	// This box was created without a material, and the hit says so with null even though materials
	// were requested, which lets a caller choose its own fallback.
	EXPECT_EQ(Hits[0].PhysMaterial, nullptr);
	EXPECT_EQ(Hits[1].PhysMaterial, Material);
	Hits = Phys.Multi({100.f, 0.f, 0.f}, {-100.f, 0.f, 0.f});
	ASSERT_EQ(Hits.size(), 2u);
	EXPECT_EQ(Hits[1].PhysMaterial, nullptr);
}

TEST(PhysScene, BodyTraceIgnoresChannelsAndResponses)
{
	FPhysTestScene Phys;
	FPhysBody* Body = Phys.CreateBox({0.f, 0.f, 0.f}, FVector(5.f), ECR_Ignore);
	FPhysRaycastHit Hit;
	EXPECT_FALSE(Phys.Scene.RaycastSingle({-20.f, 0.f, 0.f}, {20.f, 0.f, 0.f}, TraceChannel, {}, {}, Hit));
	ASSERT_TRUE(Phys.Scene.RaycastBody(Body, {-20.f, 0.f, 0.f}, {20.f, 0.f, 0.f}, {}, Hit));
	// The hit counts as blocking although the body ignores the channel; a trace against one body
	// does not consult responses.
	EXPECT_TRUE(Hit.bBlockingHit);
	EXPECT_EQ(Hit.Body, Body);
	EXPECT_EQ(Hit.Location, FVector(-5.f, 0.f, 0.f));
	EXPECT_EQ(Hit.Distance, 15.f);
	// The ray at y = 10 passes the box, which ends at y = 5, so a trace against a single body can
	// still miss.
	EXPECT_FALSE(Phys.Scene.RaycastBody(Body, {-20.f, 10.f, 0.f}, {20.f, 10.f, 0.f}, {}, Hit));
}

TEST(PhysScene, MovedBodiesAreTracedWhereTheyAre)
{
	FPhysTestScene Phys;
	FPhysBody* Body = Phys.CreateBox({0.f, 0.f, 0.f}, FVector(5.f));
	Phys.Scene.SetBodyTransform(Body, FTransform(FVector(0.f, 500.f, 0.f)));
	FPhysRaycastHit Hit;
	// The old place has to be empty at once, without a simulation step in between; a trace that
	// relied on outdated bounds would still hit here.
	EXPECT_FALSE(Phys.Scene.RaycastSingle({-20.f, 0.f, 0.f}, {20.f, 0.f, 0.f}, TraceChannel, {}, {}, Hit));
	ASSERT_TRUE(Phys.Scene.RaycastSingle({-20.f, 500.f, 0.f}, {20.f, 500.f, 0.f}, TraceChannel, {}, {}, Hit));
	EXPECT_EQ(Hit.Location, FVector(-5.f, 500.f, 0.f));
	// Scale applies to the shapes.
	Phys.Scene.SetBodyTransform(Body, FTransform(FQuat::Identity, FVector(0.f, 500.f, 0.f), FVector(2.f)));
	ASSERT_TRUE(Phys.Scene.RaycastSingle({-20.f, 500.f, 0.f}, {20.f, 500.f, 0.f}, TraceChannel, {}, {}, Hit));
	// A scale of 2 turns the extent of 5 into 10, which moves the face from -5 to -10.
	EXPECT_EQ(Hit.Location, FVector(-10.f, 500.f, 0.f));
}

TEST(PhysScene, SimulatingBoxFallsFreely)
{
	FPhysTestScene Phys;
	FPhysBodyDesc Desc;
	Desc.SimpleShapes.push_back(FBodyShape::MakeBox(FVector(10.f)));
	Desc.Transform = FTransform(FVector(0.f, 0.f, 10000.f));
	Desc.bSimulatePhysics = true;
	int32 Marker = 0;
	// Just the address matters: it comes back in ForEachMovedBody and identifies the body. The
	// marker has to stay alive as long as that pointer is compared.
	Desc.UserData = &Marker;
	FPhysBody* Body = Phys.Scene.CreateBody(Desc);
	// A static body that must neither move nor be reported.
	Phys.CreateBox({0.f, 0.f, -1000.f}, FVector(100.f));

	constexpr float Gravity = -980.f;
	constexpr int32 NumFrames = 60;
	for (int32 Frame = 0; Frame < NumFrames; ++Frame)
	{
		Phys.Scene.Step(1.f / 60.f, {0.f, 0.f, Gravity});
		int32 NumMoved = 0;
		// Moved bodies are read after each step. The falling box has to be reported once per step,
		// with the same position that GetBodyTransform gives.
		Phys.Scene.ForEachMovedBody([&](void* UserData, const FTransform& Transform) {
			++NumMoved;
			EXPECT_EQ(UserData, &Marker);
			EXPECT_EQ(Transform.Translation, Phys.Scene.GetBodyTransform(Body).Translation);
		});
		EXPECT_EQ(NumMoved, 1);
	}
	const float Fallen = 10000.f - Phys.Scene.GetBodyTransform(Body).Translation.Z;
	// Sixty steps of 1/60 s make one second, so the exact fall is 0.5 * 980 * 1² = 490 cm. The
	// tolerance of 1.5 percent, about 7.35 cm, leaves room for the error of stepping in finite
	// intervals.
	const float Expected = -0.5f * Gravity * 1.f * 1.f;
	EXPECT_NEAR(Fallen, Expected, Expected * 0.015f);
	EXPECT_NEAR(Phys.Scene.GetLinearVelocity(Body).Z, Gravity * 1.f, 1.f);
	// The simulated body is traced where it fell to.
	const float Z = Phys.Scene.GetBodyTransform(Body).Translation.Z;
	FPhysRaycastHit Hit;
	ASSERT_TRUE(Phys.Scene.RaycastSingle({-50.f, 0.f, Z}, {50.f, 0.f, Z}, TraceChannel, {}, {}, Hit));
	EXPECT_EQ(Hit.Body, Body);
}

TEST(PhysScene, MassFromVolumeAndDensityOrOverride)
{
	FPhysTestScene Phys;
	UPhysicalMaterial* Dense = NewObject<UPhysicalMaterial>();
	Dense->Density = 2.5f;
	FPhysBodyDesc Desc;
	Desc.SimpleShapes.push_back(FBodyShape::MakeBox(FVector(5.f)));
	Desc.bSimulatePhysics = true;
	// An extent of 5 makes a cube of 10 cm with 1000 cm³. Without a material the density is 1
	// g/cm³, which gives 1000 g or 1 kg; a density of 2.5 gives 2.5 kg. The override replaces the
	// computed mass altogether. The three bodies overlap at the origin, which does not matter as
	// the scene is not stepped.
	EXPECT_FLOAT_EQ(Phys.Scene.GetMass(Phys.Scene.CreateBody(Desc)), 1.f);
	Desc.PhysMaterial = Dense;
	EXPECT_FLOAT_EQ(Phys.Scene.GetMass(Phys.Scene.CreateBody(Desc)), 2.5f);
	Desc.MassInKgOverride = 7.f;
	EXPECT_FLOAT_EQ(Phys.Scene.GetMass(Phys.Scene.CreateBody(Desc)), 7.f);
}

TEST(PhysScene, ImpulseChangesLinearAndAngularVelocity)
{
	// A 10 cm cube of 1 kg: I = m a² / 6 = 1/600 kg·m².
	FPhysTestScene Phys;
	FPhysBodyDesc Desc;
	Desc.SimpleShapes.push_back(FBodyShape::MakeBox(FVector(5.f)));
	Desc.Transform = FTransform(FVector(100.f, 200.f, 300.f));
	Desc.bSimulatePhysics = true;
	FPhysBody* Body = Phys.Scene.CreateBody(Desc);
	FPhysBody* Static = Phys.CreateBox({0.f, 0.f, -100.f}, FVector(5.f));

	// 100 kg·cm/s sideways, 5 cm off the centre: v = J / m = 100 cm/s, ω = r J / I = 30 rad/s about Z.
	Phys.Scene.AddImpulseAtLocation(Body, {0.f, 100.f, 0.f}, {105.f, 200.f, 300.f});
	// The impulse changes the velocity right away; no step is needed before reading it.
	ExpectVector(Phys.Scene.GetLinearVelocity(Body), {0.f, 100.f, 0.f}, 1e-3f);
	ExpectVector(Phys.Scene.GetLinearVelocityAtPoint(Body, {100.f, 200.f, 300.f}), {0.f, 100.f, 0.f}, 1e-3f);
	// The velocity at a point is v + ω × r. With ω = 30 about Z, 5 cm towards +X adds 150 to 100
	// and gives 250, and 5 cm towards -X gives 100 - 150 = -50. At 10 cm towards +Y the spin adds
	// -300 along X and leaves Y at 100.
	ExpectVector(Phys.Scene.GetLinearVelocityAtPoint(Body, {105.f, 200.f, 300.f}), {0.f, 250.f, 0.f}, 1e-2f);
	ExpectVector(Phys.Scene.GetLinearVelocityAtPoint(Body, {95.f, 200.f, 300.f}), {0.f, -50.f, 0.f}, 1e-2f);
	ExpectVector(Phys.Scene.GetLinearVelocityAtPoint(Body, {100.f, 210.f, 300.f}), {-300.f, 100.f, 0.f}, 1e-2f);

	// An impulse on a body that does not simulate has to be ignored without an error.
	Phys.Scene.AddImpulseAtLocation(Static, {0.f, 100.f, 0.f}, {0.f, 0.f, -100.f});
	EXPECT_EQ(Phys.Scene.GetLinearVelocity(Static), FVector::ZeroVector);
}

TEST(PhysScene, FallingBoxRestsOnTheFloorItBlocks)
{
	struct FCase
	{
		const char* Name;
		ECollisionResponse ResponseToStatic;
		bool bRests;
	};
	const FCase Cases[] = {{"Blocks", ECR_Block, true}, {"Overlaps", ECR_Overlap, false}};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FPhysTestScene Phys;
		// The floor's top lies at z = -50 + 50 = 0, so a resting box with an extent of 10 has its
		// centre at z = 10.
		Phys.CreateBox({0.f, 0.f, -50.f}, {500.f, 500.f, 50.f});
		FPhysBodyDesc Desc;
		Desc.SimpleShapes.push_back(FBodyShape::MakeBox(FVector(10.f)));
		Desc.Transform = FTransform(FVector(0.f, 0.f, 100.f));
		Desc.bSimulatePhysics = true;
		Desc.ObjectType = ECC_PhysicsBody;
		// The floor keeps its default object type, and this is the response that decides whether
		// the box collides with it or falls through.
		Desc.Responses.SetResponse(ECC_WorldStatic, Case.ResponseToStatic);
		FPhysBody* Body = Phys.Scene.CreateBody(Desc);
		for (int32 Frame = 0; Frame < 120; ++Frame)
		{
			Phys.Scene.Step(1.f / 60.f, {0.f, 0.f, -980.f});
		}
		const float Z = Phys.Scene.GetBodyTransform(Body).Translation.Z;
		if (Case.bRests)
		{
			EXPECT_NEAR(Z, 10.f, 0.5f);
		}
		else
		{
			// Two seconds of free fall cover about 0.5 * 980 * 2² = 1960 cm, so a box that starts
			// at 100 and passes the floor ends near -1860, well below this bound.
			EXPECT_LT(Z, -1000.f);
		}
	}
}
