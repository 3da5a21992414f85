#pragma once

#include "PrimitiveSceneProxy.h"

#include <memory>
#include <vector>

struct FBodyShape;
struct FTriMesh;

/// One straight piece of an outline, cm.
struct FOutlineSegment
{
	FVector Start;
	FVector End;
};

/// Appends the edges that outline Shapes and Mesh in their body's space (before the body's
/// transform): a box's twelve edges, three great circles of a sphere, a capsule's two end circles,
/// four sides and end arcs, and a mesh's open edges and creases (edges between faces that do not
/// lie in one plane), so that the diagonals that split a flat face are left out. Mesh may be null.
void BuildCollisionOutline(const std::vector<FBodyShape>& Shapes, const FTriMesh* Mesh, std::vector<FOutlineSegment>& OutSegments);

/// Draws a primitive's collision shapes as outlines, in views whose family shows collision: static
/// bodies in grey, simulating ones in blue. The outline is built once, when the proxy is made; it
/// follows the primitive's transform.
class FCollisionSceneProxy final : public FPrimitiveSceneProxy
{
public:
	/// Outline colour of a body that does not simulate.
	static constexpr FColor StaticColor{150, 158, 172, 255};
	/// Outline colour of a simulating body.
	static constexpr FColor SimulatingColor{80, 160, 255, 255};

	/// Game thread: copies the outline of InComponent's shapes and whether it simulates.
	explicit FCollisionSceneProxy(const UPrimitiveComponent* InComponent);

	std::size_t GetTypeHash() const override;
	void DrawStaticElements(FPrimitiveDrawInterface* PDI) const override;
	FPrimitiveViewRelevance GetViewRelevance(const FSceneView* View) const override;
	uint32 GetMemoryFootprint() const override;

private:
	std::vector<FOutlineSegment> LocalSegments; ///< In the component's space, before its transform.
	FLinearColor Color;
};
