/*
 * Checks the line segments that BuildCollisionOutline makes from simple shapes and from a triangle
 * mesh. Boxes and meshes are judged by how many segments come out, boxes and round shapes by how
 * far they reach, which MaxReach measures along each axis from a chosen centre. No test depends on
 * the order of the segments.
 */
#include "CollisionSceneProxy.h"
#include "PhysScene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
/// Largest distance of any outline point from Center along each axis.
FVector MaxReach(const std::vector<FOutlineSegment>& Segments, const FVector& Center)
{
	FVector Reach = FVector::ZeroVector;
	for (const FOutlineSegment& Segment : Segments)
	{
		for (const FVector& Point : {Segment.Start, Segment.End})
		{
			for (int32 Axis = 0; Axis < 3; ++Axis)
			{
				Reach[Axis] = std::max(Reach[Axis], std::abs(Point[Axis] - Center[Axis]));
			}
		}
	}
	return Reach;
}

/// A unit cube's eight corners and its twelve triangles, two per face.
FTriMesh MakeCubeMesh()
{
	FTriMesh Mesh;
	// Each bit of the index picks the sign of one axis: 5 is binary 101, so vertex 5 lies at (1,
	// -1, 1).
	for (int32 Bits = 0; Bits < 8; ++Bits)
	{
		Mesh.Vertices.push_back({(Bits & 1) ? 1.f : -1.f, (Bits & 2) ? 1.f : -1.f, (Bits & 4) ? 1.f : -1.f});
	}
	// The two triangles of a face share its diagonal, 0-6 for the first pair. That makes 18
	// distinct edges: 12 of the cube and 6 flat diagonals.
	Mesh.Indices = {0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5, 0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3, 0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6};
	return Mesh;
}
}

TEST(CollisionOutline, BoxIsItsTwelveEdgesWhereItsShapeSits)
{
	FBodyShape Box = FBodyShape::MakeBox({10.f, 20.f, 30.f});
	Box.LocalTransform = FTransform(FVector(100.f, 0.f, 0.f));
	std::vector<FOutlineSegment> Segments;
	BuildCollisionOutline({Box}, nullptr, Segments);
	ASSERT_EQ(Segments.size(), 12u);
	for (const FOutlineSegment& Segment : Segments)
	{
		// Every edge runs along one axis for the full size of the box on that axis.
		const FVector Edge = Segment.End - Segment.Start;
		const float Length = Edge.Size();
		EXPECT_TRUE(Length == 20.f || Length == 40.f || Length == 60.f) << Length;
	}
	// Measured from the shape's own offset. An outline that ignored LocalTransform would reach 110
	// on X instead of 10.
	EXPECT_EQ(MaxReach(Segments, {100.f, 0.f, 0.f}), FVector(10.f, 20.f, 30.f));
}

TEST(CollisionOutline, RoundShapesReachTheirRadiusAndHeight)
{
	std::vector<FOutlineSegment> Sphere;
	BuildCollisionOutline({FBodyShape::MakeSphere(50.f)}, nullptr, Sphere);
	const FVector SphereReach = MaxReach(Sphere, FVector::ZeroVector);
	for (int32 Axis = 0; Axis < 3; ++Axis)
	{
		EXPECT_NEAR(SphereReach[Axis], 50.f, 1e-3f);
	}
	std::vector<FOutlineSegment> Capsule;
	BuildCollisionOutline({FBodyShape::MakeCapsule(10.f, 40.f)}, nullptr, Capsule);
	const FVector CapsuleReach = MaxReach(Capsule, FVector::ZeroVector);
	EXPECT_NEAR(CapsuleReach.X, 10.f, 1e-3f);
	EXPECT_NEAR(CapsuleReach.Y, 10.f, 1e-3f);
	// The second argument is half the whole height, caps included; were the caps added on top, the
	// reach would be 50.
	EXPECT_NEAR(CapsuleReach.Z, 40.f, 1e-3f);
}

TEST(CollisionOutline, MeshShowsItsCreasesAndOpenEdgesButNotTheDiagonalsOfFlatFaces)
{
	const FTriMesh Cube = MakeCubeMesh();
	std::vector<FOutlineSegment> CubeOutline;
	BuildCollisionOutline({}, &Cube, CubeOutline);
	EXPECT_EQ(CubeOutline.size(), 12u);

	FTriMesh Sheet;
	Sheet.Vertices = {{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {1.f, 1.f, 0.f}, {0.f, 1.f, 0.f}};
	Sheet.Indices = {0, 1, 2, 0, 2, 3};
	std::vector<FOutlineSegment> SheetOutline;
	BuildCollisionOutline({}, &Sheet, SheetOutline);
	// Of the five distinct edges, 0-2 lies between two coplanar triangles and is left out.
	EXPECT_EQ(SheetOutline.size(), 4u);

	// Indices past the vertices are skipped, not read.
	Sheet.Indices.insert(Sheet.Indices.end(), {0, 2, 99});
	SheetOutline.clear();
	BuildCollisionOutline({}, &Sheet, SheetOutline);
	EXPECT_EQ(SheetOutline.size(), 4u);
}
