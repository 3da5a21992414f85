/*
 * Turns the collision shapes of a primitive component into line segments and draws them as a
 * wireframe. The constructor builds the segments once, in the component's local space, from the
 * simple shapes and the optional triangle mesh. Drawing then only moves them to world space, so a
 * change of shape needs a new proxy. The outline shows only in views whose family asks for
 * collision.
 */
#include "CollisionSceneProxy.h"

#include "PrimitiveComponent.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <utility>

namespace
{
/// Segments per full circle: round at picture sizes, cheap for a level of shapes.
constexpr int32 CircleSegments = 32;

/// Appends an arc of Radius about Center in the plane of the unit axes A and B, from angle From to
/// To (radians, measured from A towards B), as straight pieces.
void AddArc(const FTransform& Local, const FVector& Center, const FVector& A, const FVector& B, float Radius, float From, float To,
	std::vector<FOutlineSegment>& Out)
{
	// The share of a full circle, rounded up: a half circle gives 32 * pi / (2 * pi) = 16 pieces.
	// At least one piece is kept, so an empty arc does not divide by zero below.
	const int32 Pieces = std::max(1, int32(std::ceil(float(CircleSegments) * std::abs(To - From) / (2.f * std::numbers::pi_v<float>))));
	const auto At = [&](int32 Piece) {
		const float Angle = From + (To - From) * float(Piece) / float(Pieces);
		return Local.TransformPosition(Center + A * (Radius * std::cos(Angle)) + B * (Radius * std::sin(Angle)));
	};
	FVector Previous = At(0);
	for (int32 Piece = 1; Piece <= Pieces; ++Piece)
	{
		const FVector Next = At(Piece);
		Out.push_back({Previous, Next});
		// Each piece starts at the very point where the last one ended, so rounding leaves no
		// gaps.
		Previous = Next;
	}
}

void AddBox(const FTransform& Local, const FVector& Extent, std::vector<FOutlineSegment>& Out)
{
	// Bit 1 selects the positive X side, bit 2 Y and bit 4 Z: Corner(5) is (+X, -Y, +Z).
	const auto Corner = [&](int32 Bits) {
		return Local.TransformPosition({(Bits & 1) ? Extent.X : -Extent.X, (Bits & 2) ? Extent.Y : -Extent.Y, (Bits & 4) ? Extent.Z : -Extent.Z});
	};
	// Each edge joins two corners that differ in one axis bit.
	for (int32 Bits = 0; Bits < 8; ++Bits)
	{
		for (int32 Axis = 1; Axis < 8; Axis <<= 1)
		{
			// Starting only from the corner with the axis bit clear yields each of the 12 edges
			// once. Corner 0 joins 1, 2 and 4; corner 7 starts none.
			if ((Bits & Axis) == 0)
			{
				Out.push_back({Corner(Bits), Corner(Bits | Axis)});
			}
		}
	}
}

// Three full circles, one in each axis plane, 96 segments in all.
void AddSphere(const FTransform& Local, float Radius, std::vector<FOutlineSegment>& Out)
{
	const float Full = 2.f * std::numbers::pi_v<float>;
	AddArc(Local, FVector::ZeroVector, FVector::ForwardVector, FVector::RightVector, Radius, 0.f, Full, Out);
	AddArc(Local, FVector::ZeroVector, FVector::ForwardVector, FVector::UpVector, Radius, 0.f, Full, Out);
	AddArc(Local, FVector::ZeroVector, FVector::RightVector, FVector::UpVector, Radius, 0.f, Full, Out);
}

void AddCapsule(const FTransform& Local, float Radius, float HalfHeight, std::vector<FOutlineSegment>& Out)
{
	const float Pi = std::numbers::pi_v<float>;
	// The straight part between the centres of the two end caps.
	const float Half = std::max(0.f, HalfHeight - Radius);
	// HalfHeight counts the cap: with Radius 30 and HalfHeight 90 the cap centres lie at Z 60 and
	// -60. A HalfHeight below Radius gives 0, and the outline becomes a sphere's.
	const FVector Top(0.f, 0.f, Half);
	const FVector Bottom(0.f, 0.f, -Half);
	AddArc(Local, Top, FVector::ForwardVector, FVector::RightVector, Radius, 0.f, 2.f * Pi, Out);
	AddArc(Local, Bottom, FVector::ForwardVector, FVector::RightVector, Radius, 0.f, 2.f * Pi, Out);
	for (const FVector& Side : {FVector::ForwardVector, FVector::RightVector})
	{
		// Angles run from Side towards up, so 0 to pi arches over the top centre and pi to 2 pi
		// passes under the bottom one.
		AddArc(Local, Top, Side, FVector::UpVector, Radius, 0.f, Pi, Out);
		AddArc(Local, Bottom, Side, FVector::UpVector, Radius, Pi, 2.f * Pi, Out);
		for (const float Sign : {1.f, -1.f})
		{
			Out.push_back({Local.TransformPosition(Top + Side * (Sign * Radius)), Local.TransformPosition(Bottom + Side * (Sign * Radius))});
		}
	}
}

void AddMesh(const FTriMesh& Mesh, std::vector<FOutlineSegment>& Out)
{
	const std::size_t NumVertices = Mesh.Vertices.size();
	// Every edge with the normals of the faces that share it, keyed by its vertex pair.
	std::map<std::pair<uint32, uint32>, std::vector<FVector>> Edges;
	// Written as First + 2 so that an empty index list does not wrap below zero; one or two
	// indices left over at the end are ignored.
	for (std::size_t First = 0; First + 2 < Mesh.Indices.size(); First += 3)
	{
		const uint32 Corners[3] = {Mesh.Indices[First], Mesh.Indices[First + 1], Mesh.Indices[First + 2]};
		// A triangle with an index past the vertices is dropped whole, before any vertex is read.
		if (Corners[0] >= NumVertices || Corners[1] >= NumVertices || Corners[2] >= NumVertices)
		{
			continue;
		}
		const FVector& A = Mesh.Vertices[Corners[0]];
		const FVector Normal = FVector::CrossProduct(Mesh.Vertices[Corners[1]] - A, Mesh.Vertices[Corners[2]] - A).GetSafeNormal();
		for (int32 Side = 0; Side < 3; ++Side)
		{
			const uint32 From = Corners[Side];
			const uint32 To = Corners[(Side + 1) % 3];
			// Neighbouring faces usually walk a shared edge in opposite directions; ordering the
			// pair files both 3 to 7 and 7 to 3 under (3, 7). Vertices are matched by index, so
			// two at the same position count as different.
			Edges[{std::min(From, To), std::max(From, To)}].push_back(Normal);
		}
	}
	for (const auto& [Key, Normals] : Edges)
	{
		// Two faces in one plane (either way round, for a two-sided sheet) hide the edge between them.
		const bool bFlat = Normals.size() == 2 && std::abs(FVector::DotProduct(Normals[0], Normals[1])) > 0.9999f;
		// The 0.9999 limit hides edges where the faces bend by less than about 0.8 degrees. Edges
		// with one face, or with three or more, are kept. Equal ends come from a triangle that
		// repeats an index and would draw a line of no length.
		if (!bFlat && Key.first != Key.second)
		{
			Out.push_back({Mesh.Vertices[Key.first], Mesh.Vertices[Key.second]});
		}
	}
}
}

// Appends to OutSegments without clearing it. Mesh may be null, and its vertices are used as they
// are, without a local transform.
void BuildCollisionOutline(const std::vector<FBodyShape>& Shapes, const FTriMesh* Mesh, std::vector<FOutlineSegment>& OutSegments)
{
	for (const FBodyShape& Shape : Shapes)
	{
		switch (Shape.Type)
		{
		case FBodyShape::EType::Box: AddBox(Shape.LocalTransform, Shape.BoxExtent, OutSegments); break;
		case FBodyShape::EType::Sphere: AddSphere(Shape.LocalTransform, Shape.Radius, OutSegments); break;
		case FBodyShape::EType::Capsule: AddCapsule(Shape.LocalTransform, Shape.Radius, Shape.HalfHeight, OutSegments); break;
		}
	}
	if (Mesh)
	{
		AddMesh(*Mesh, OutSegments);
	}
}

FCollisionSceneProxy::FCollisionSceneProxy(const UPrimitiveComponent* InComponent)
	: FPrimitiveSceneProxy(InComponent)
{
	bWillEverBeLit = false;
	BuildCollisionOutline(InComponent->SimpleShapes, InComponent->ComplexMesh.get(), LocalSegments);
	// Chosen once, from the state of the body at this moment, so the body has to exist before the
	// proxy is built.
	Color = FLinearColor(InComponent->IsSimulatingPhysics() ? SimulatingColor : StaticColor);
}

std::size_t FCollisionSceneProxy::GetTypeHash() const
{
	static const char TypeTag = 0;
	// The address of a function's static differs from that of every other object, which makes it a
	// unique type key within one run, but not a value to store.
	return reinterpret_cast<std::size_t>(&TypeTag);
}

void FCollisionSceneProxy::DrawStaticElements(FPrimitiveDrawInterface* PDI) const
{
	const FTransform& LocalToWorld = GetLocalToWorld();
	for (const FOutlineSegment& Segment : LocalSegments)
	{
		PDI->DrawLine(LocalToWorld.TransformPosition(Segment.Start), LocalToWorld.TransformPosition(Segment.End), Color, SDPG_World, 0.f);
	}
}

FPrimitiveViewRelevance FCollisionSceneProxy::GetViewRelevance(const FSceneView* View) const
{
	FPrimitiveViewRelevance Relevance;
	Relevance.bDrawRelevance = IsShown(View) && View->Family && View->Family->bShowCollision;
	Relevance.bStaticRelevance = true;
	return Relevance;
}

uint32 FCollisionSceneProxy::GetMemoryFootprint() const
{
	// Counts capacity, not size, since the memory the vector has reserved is in use either way.
	return static_cast<uint32>(sizeof(*this) + LocalSegments.capacity() * sizeof(FOutlineSegment)) + GetAllocatedSize();
}
