#include "PhysSceneImpl.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The narrow phase for simple shapes is our own, in single precision on the shapes' exact
// dimensions: Bullet's convex ray tests work with margins and report nothing for a ray that starts
// inside a shape, which the penetration exit search relies on. Triangle meshes use Bullet's tree.

namespace
{
constexpr float Infinity = std::numeric_limits<float>::infinity();

/// Narrows [InOutMin, InOutMax] to the times at which the segment lies between the bounds' two
/// planes across one axis.
inline void ClipToSlab(float Start, float InvDelta, float SlabMin, float SlabMax, float& InOutMin, float& InOutMax)
{
	// An axis the segment does not move along gives infinities, or NaN when the start lies on the
	// bounds' plane; the argument order of min and max lets NaN drop out.
	const float T1 = (SlabMin - Start) * InvDelta;
	const float T2 = (SlabMax - Start) * InvDelta;
	InOutMin = std::max(InOutMin, std::min(T1, T2));
	InOutMax = std::min(InOutMax, std::max(T1, T2));
}

/// Time at which the segment enters the bounds, clipped to [0, MaxTime]; false when it misses.
bool RayHitsBounds(const FPhysRay& Ray, const btDbvtVolume& Volume, float MaxTime, float& OutEnterTime)
{
	// The axes one by one rather than in a loop: the tree walk runs this for every node it reaches,
	// and the components are fields, not an array.
	const btVector3& Min = Volume.Mins();
	const btVector3& Max = Volume.Maxs();
	float TMin = 0.f;
	float TMax = MaxTime;
	ClipToSlab(Ray.Start.X, Ray.InvDelta.X, float(Min.x()), float(Max.x()), TMin, TMax);
	ClipToSlab(Ray.Start.Y, Ray.InvDelta.Y, float(Min.y()), float(Max.y()), TMin, TMax);
	ClipToSlab(Ray.Start.Z, Ray.InvDelta.Z, float(Min.z()), float(Max.z()), TMin, TMax);
	OutEnterTime = TMin;
	return TMin <= TMax;
}

void StartInsideHit(const FPhysRay& Ray, FPhysBodyHit& OutHit)
{
	OutHit.Time = 0.f;
	OutHit.Location = Ray.Start;
	OutHit.Normal = -Ray.Dir;
	OutHit.FaceIndex = -1;
	OutHit.bStartPenetrating = true;
}

FVector ToWorld(const FPhysShapeInstance& Shape, float X, float Y, float Z)
{
	return Shape.Axes[0] * X + Shape.Axes[1] * Y + Shape.Axes[2] * Z;
}

bool TraceBox(const FPhysShapeInstance& Shape, const FPhysRay& Ray, float MaxTime, FPhysBodyHit& OutHit)
{
	const FVector Rel = Ray.Start - Shape.Center;
	const float Origin[3] = {Rel | Shape.Axes[0], Rel | Shape.Axes[1], Rel | Shape.Axes[2]};
	const float Delta[3] = {Ray.Delta | Shape.Axes[0], Ray.Delta | Shape.Axes[1], Ray.Delta | Shape.Axes[2]};
	const float Extent[3] = {Shape.Extent.X, Shape.Extent.Y, Shape.Extent.Z};
	if (std::fabs(Origin[0]) < Extent[0] && std::fabs(Origin[1]) < Extent[1] && std::fabs(Origin[2]) < Extent[2])
	{
		StartInsideHit(Ray, OutHit);
		return true;
	}
	float EnterTime = -Infinity;
	float ExitTime = Infinity;
	int32 EnterAxis = -1;
	float EnterSign = 0.f;
	for (int32 Axis = 0; Axis < 3; ++Axis)
	{
		if (Delta[Axis] == 0.f)
		{
			if (Origin[Axis] < -Extent[Axis] || Origin[Axis] > Extent[Axis])
			{
				return false;
			}
			continue;
		}
		// Divisions, not a reciprocal: a face crossed at a round fraction must report that fraction.
		const float NearFace = Delta[Axis] > 0.f ? -Extent[Axis] : Extent[Axis];
		const float NearTime = (NearFace - Origin[Axis]) / Delta[Axis];
		const float FarTime = (-NearFace - Origin[Axis]) / Delta[Axis];
		if (NearTime > EnterTime)
		{
			EnterTime = NearTime;
			EnterAxis = Axis;
			EnterSign = Delta[Axis] > 0.f ? -1.f : 1.f;
		}
		ExitTime = std::min(ExitTime, FarTime);
	}
	if (EnterAxis < 0 || EnterTime > ExitTime || EnterTime < 0.f || EnterTime > MaxTime)
	{
		return false;
	}
	float Local[3] = {Origin[0] + Delta[0] * EnterTime, Origin[1] + Delta[1] * EnterTime, Origin[2] + Delta[2] * EnterTime};
	// On the face exactly, whatever the rounding of the time.
	Local[EnterAxis] = EnterSign * Extent[EnterAxis];
	OutHit.Time = EnterTime;
	OutHit.Location = Shape.Center + ToWorld(Shape, Local[0], Local[1], Local[2]);
	OutHit.Normal = Shape.Axes[EnterAxis] * EnterSign;
	OutHit.FaceIndex = -1;
	OutHit.bStartPenetrating = false;
	return true;
}

/// Distance along the unit direction U from Origin (relative to the sphere's centre) to where it
/// enters a sphere of Radius; negative when it does not. Closest approach first: the textbook
/// quadratic loses the small sphere in rounding far from it.
float EnterSphere(const FVector& Origin, const FVector& U, float Radius)
{
	const float Closest = -(Origin | U);
	const FVector Offset = Origin + U * Closest;
	const float Half2 = Radius * Radius - (Offset | Offset);
	if (Half2 < 0.f)
	{
		return -1.f;
	}
	return Closest - std::sqrt(Half2);
}

bool TraceSphere(const FPhysShapeInstance& Shape, const FPhysRay& Ray, float MaxTime, FPhysBodyHit& OutHit)
{
	const FVector Rel = Ray.Start - Shape.Center;
	if ((Rel | Rel) < Shape.Radius * Shape.Radius)
	{
		StartInsideHit(Ray, OutHit);
		return true;
	}
	if (Ray.Length == 0.f)
	{
		return false;
	}
	const float Distance = EnterSphere(Rel, Ray.Dir, Shape.Radius);
	const float Time = Distance / Ray.Length;
	if (Distance < 0.f || Time > MaxTime)
	{
		return false;
	}
	OutHit.Time = Time;
	OutHit.Location = Ray.Start + Ray.Delta * Time;
	OutHit.Normal = (Rel + Ray.Dir * Distance).GetSafeNormal();
	OutHit.FaceIndex = -1;
	OutHit.bStartPenetrating = false;
	return true;
}

bool TraceCapsule(const FPhysShapeInstance& Shape, const FPhysRay& Ray, float MaxTime, FPhysBodyHit& OutHit)
{
	const FVector Rel = Ray.Start - Shape.Center;
	const FVector Origin(Rel | Shape.Axes[0], Rel | Shape.Axes[1], Rel | Shape.Axes[2]);
	const float Radius = Shape.Radius;
	const float Half = Shape.HalfSegment;
	const FVector ToCore = Origin - FVector(0.f, 0.f, std::clamp(Origin.Z, -Half, Half));
	if ((ToCore | ToCore) < Radius * Radius)
	{
		StartInsideHit(Ray, OutHit);
		return true;
	}
	if (Ray.Length == 0.f)
	{
		return false;
	}
	const FVector U(Ray.Dir | Shape.Axes[0], Ray.Dir | Shape.Axes[1], Ray.Dir | Shape.Axes[2]);
	// The capsule is the union of the side of a cylinder and two spheres; from outside, its entry is
	// the earliest entry into any of them.
	float Best = Infinity;
	FVector BestNormal;
	const float Across2 = U.X * U.X + U.Y * U.Y;
	if (Across2 > 1e-12f)
	{
		const float Closest = -(Origin.X * U.X + Origin.Y * U.Y) / Across2;
		const float OffsetX = Origin.X + U.X * Closest;
		const float OffsetY = Origin.Y + U.Y * Closest;
		const float Half2 = Radius * Radius - (OffsetX * OffsetX + OffsetY * OffsetY);
		if (Half2 >= 0.f)
		{
			const float Distance = Closest - std::sqrt(Half2 / Across2);
			const FVector Point = Origin + U * Distance;
			if (Distance >= 0.f && std::fabs(Point.Z) <= Half)
			{
				Best = Distance;
				BestNormal = FVector(Point.X, Point.Y, 0.f);
			}
		}
	}
	for (const float CapZ : {Half, -Half})
	{
		const FVector CapOrigin = Origin - FVector(0.f, 0.f, CapZ);
		const float Distance = EnterSphere(CapOrigin, U, Radius);
		if (Distance >= 0.f && Distance < Best)
		{
			Best = Distance;
			BestNormal = CapOrigin + U * Distance;
		}
	}
	const float Time = Best / Ray.Length;
	if (Best == Infinity || Time > MaxTime)
	{
		return false;
	}
	OutHit.Time = Time;
	OutHit.Location = Ray.Start + Ray.Delta * Time;
	OutHit.Normal = ToWorld(Shape, BestNormal.X, BestNormal.Y, BestNormal.Z).GetSafeNormal();
	OutHit.FaceIndex = -1;
	OutHit.bStartPenetrating = false;
	return true;
}

/// Nearest triangle hit in the mesh's own space. Bullet reports the face normal unflipped; which
/// side was struck is decided here in world space, where a mirroring scale has been undone.
struct FMeshRayCallback : public btTriangleRaycastCallback
{
	const FTransform& Transform;
	FVector WorldDelta;
	bool bTwoSided = false;
	bool bMirrored = false;
	bool bHit = false;
	float Time = 0.f;
	FVector Normal;
	int32 TriangleIndex = -1;

	FMeshRayCallback(const btVector3& From, const btVector3& To, float MaxTime, const FTransform& InTransform)
		: btTriangleRaycastCallback(From, To, kF_KeepUnflippedNormal), Transform(InTransform)
	{
		m_hitFraction = MaxTime;
	}

	btScalar reportHit(const btVector3& LocalNormal, btScalar HitFraction, int /*PartId*/, int InTriangleIndex) override
	{
		// Normals take the inverse of the scale.
		const FVector& Scale = Transform.Scale3D;
		FVector WorldNormal =
			Transform.Rotation.RotateVector(FVector(LocalNormal.x() / Scale.X, LocalNormal.y() / Scale.Y, LocalNormal.z() / Scale.Z))
				.GetSafeNormal();
		if (bMirrored)
		{
			WorldNormal = -WorldNormal;
		}
		if ((WorldDelta | WorldNormal) >= 0.f)
		{
			if (!bTwoSided)
			{
				return m_hitFraction;
			}
			WorldNormal = -WorldNormal;
		}
		bHit = true;
		Time = HitFraction;
		Normal = WorldNormal;
		TriangleIndex = InTriangleIndex;
		return HitFraction;
	}
};

bool TraceMesh(const FPhysBody& Body, const FPhysRay& Ray, float MaxTime, FPhysBodyHit& OutHit)
{
	if (Ray.Length == 0.f)
	{
		return false;
	}
	const FTransform& Transform = Body.Desc.Transform;
	// An affine map keeps fractions along the segment, so the local hit fraction is the world one.
	const FVector LocalStart = Transform.InverseTransformPosition(Ray.Start);
	const FVector LocalEnd = Transform.InverseTransformPosition(Ray.End);
	FMeshRayCallback Callback(btVector3(LocalStart.X, LocalStart.Y, LocalStart.Z), btVector3(LocalEnd.X, LocalEnd.Y, LocalEnd.Z), MaxTime,
		Transform);
	Callback.WorldDelta = Ray.Delta;
	Callback.bTwoSided = Body.Mesh->Mesh->bTwoSided;
	Callback.bMirrored = Body.bMeshMirrored;
	Body.Mesh->Shape->performRaycast(&Callback, Callback.m_from, Callback.m_to);
	if (!Callback.bHit)
	{
		return false;
	}
	OutHit.Time = Callback.Time;
	OutHit.Location = Ray.Start + Ray.Delta * Callback.Time;
	OutHit.Normal = Callback.Normal;
	OutHit.FaceIndex = Callback.TriangleIndex;
	OutHit.bStartPenetrating = false;
	return true;
}

bool IsIgnored(const FPhysBody& Body, const FCollisionQueryParams& Params)
{
	const auto Contains = [](const std::vector<int32>& Ids, int32 Id)
	{ return Id >= 0 && std::find(Ids.begin(), Ids.end(), Id) != Ids.end(); };
	return Contains(Params.IgnoredActorIds, Body.Desc.OwnerActorId) || Contains(Params.IgnoredComponentIds, Body.Desc.ComponentId);
}

FPhysRaycastHit MakeHit(const FPhysBody& Body, const FPhysRay& Ray, const FPhysBodyHit& Hit, const FCollisionQueryParams& Params, bool bBlocking)
{
	FPhysRaycastHit Out;
	Out.Body = const_cast<FPhysBody*>(&Body);
	Out.UserData = Body.Desc.UserData;
	Out.Time = Hit.Time;
	Out.Distance = Hit.Time * Ray.Length;
	Out.Location = Hit.Location;
	Out.Normal = Hit.Normal;
	Out.FaceIndex = Params.bReturnFaceIndex ? Hit.FaceIndex : -1;
	Out.PhysMaterial = Params.bReturnPhysicalMaterial ? Body.Desc.PhysMaterial : nullptr;
	Out.bBlockingHit = bBlocking;
	Out.bStartPenetrating = Hit.bStartPenetrating;
	return Out;
}

bool HitsBefore(float TimeA, uint32 SerialA, float TimeB, uint32 SerialB)
{
	return TimeA < TimeB || (TimeA == TimeB && SerialA < SerialB);
}
}

FPhysRay::FPhysRay(const FVector& InStart, const FVector& InEnd)
	: Start(InStart), End(InEnd), Delta(InEnd - InStart), Dir(Delta.GetSafeNormal()), Length(Delta.Size()),
	  InvDelta(1.f / Delta.X, 1.f / Delta.Y, 1.f / Delta.Z)
{
}

template <typename Fn>
void FPhysScene::FImpl::WalkQueryTree(const FPhysRay& Ray, float& MaxTime, Fn&& Visit)
{
	float EnterTime = 0.f;
	if (!QueryTree.m_root || !RayHitsBounds(Ray, QueryTree.m_root->volume, MaxTime, EnterTime))
	{
		return;
	}
	QueryStack.clear();
	QueryStack.push_back({QueryTree.m_root, EnterTime});
	while (!QueryStack.empty())
	{
		const FStackEntry Entry = QueryStack.back();
		QueryStack.pop_back();
		// A closer block found since this node was pushed may have put it out of reach.
		if (Entry.EnterTime > MaxTime)
		{
			continue;
		}
		if (Entry.Node->isleaf())
		{
			Visit(*static_cast<const FPhysBody*>(Entry.Node->data), MaxTime);
			continue;
		}
		float Enter0 = 0.f;
		float Enter1 = 0.f;
		const bool bHit0 = RayHitsBounds(Ray, Entry.Node->childs[0]->volume, MaxTime, Enter0);
		const bool bHit1 = RayHitsBounds(Ray, Entry.Node->childs[1]->volume, MaxTime, Enter1);
		// The nearer child goes on top so that its blocks can prune the farther one.
		if (bHit0 && bHit1)
		{
			const bool bFirstNearer = Enter0 <= Enter1;
			QueryStack.push_back({Entry.Node->childs[bFirstNearer ? 1 : 0], bFirstNearer ? Enter1 : Enter0});
			QueryStack.push_back({Entry.Node->childs[bFirstNearer ? 0 : 1], bFirstNearer ? Enter0 : Enter1});
		}
		else if (bHit0)
		{
			QueryStack.push_back({Entry.Node->childs[0], Enter0});
		}
		else if (bHit1)
		{
			QueryStack.push_back({Entry.Node->childs[1], Enter1});
		}
	}
}

bool FPhysScene::FImpl::TraceBody(const FPhysBody& Body, const FPhysRay& Ray, bool bTraceComplex, float MaxTime, FPhysBodyHit& OutHit) const
{
	if (Body.Mesh && (bTraceComplex || Body.Shapes.empty()))
	{
		return TraceMesh(Body, Ray, MaxTime, OutHit);
	}
	bool bHit = false;
	for (const FPhysShapeInstance& Shape : Body.Shapes)
	{
		FPhysBodyHit ShapeHit;
		bool bShapeHit = false;
		switch (Shape.Type)
		{
		case FBodyShape::EType::Box:
			bShapeHit = TraceBox(Shape, Ray, MaxTime, ShapeHit);
			break;
		case FBodyShape::EType::Sphere:
			bShapeHit = TraceSphere(Shape, Ray, MaxTime, ShapeHit);
			break;
		case FBodyShape::EType::Capsule:
			bShapeHit = TraceCapsule(Shape, Ray, MaxTime, ShapeHit);
			break;
		}
		if (bShapeHit && (!bHit || ShapeHit.Time < OutHit.Time))
		{
			OutHit = ShapeHit;
			bHit = true;
			MaxTime = ShapeHit.Time;
		}
	}
	return bHit;
}

bool FPhysScene::FImpl::TraceWorld(const FPhysRay& Ray, ECollisionChannel Channel, const FCollisionQueryParams& Params,
	const FCollisionResponseParams& ResponseParams, bool bWantTouches, std::vector<FPhysRaycastHit>* OutTouches, FPhysRaycastHit& OutBlock)
{
	const ECollisionResponse QueryResponse = ResponseParams.CollisionResponse.GetResponse(Channel);
	const bool bTakeTouches = bWantTouches && OutTouches && !Params.bIgnoreTouches;
	const FPhysBody* BlockBody = nullptr;
	FPhysBodyHit BlockHit;
	float MaxTime = 1.f;
	WalkQueryTree(Ray, MaxTime,
		[&](const FPhysBody& Body, float& InOutMaxTime)
		{
			// Ignore < Overlap < Block: the weaker of the body's and the query's answer counts.
			const ECollisionResponse Response = std::min(Body.Desc.Responses.GetResponse(Channel), QueryResponse);
			if (Response == ECR_Ignore || (Response == ECR_Block ? Params.bIgnoreBlocks : !bTakeTouches) || IsIgnored(Body, Params))
			{
				return;
			}
			FPhysBodyHit Hit;
			if (!TraceBody(Body, Ray, Params.bTraceComplex, InOutMaxTime, Hit) || (Hit.bStartPenetrating && !Params.bFindInitialOverlaps))
			{
				return;
			}
			if (Response == ECR_Overlap)
			{
				OutTouches->push_back(MakeHit(Body, Ray, Hit, Params, false));
				return;
			}
			if (!BlockBody || HitsBefore(Hit.Time, Body.Serial, BlockHit.Time, BlockBody->Serial))
			{
				BlockBody = &Body;
				BlockHit = Hit;
				InOutMaxTime = Hit.Time;
			}
		});
	if (bTakeTouches)
	{
		if (BlockBody)
		{
			// Touches found before the block was known may lie behind it.
			const float BlockTime = BlockHit.Time;
			OutTouches->erase(std::remove_if(OutTouches->begin(), OutTouches->end(),
								  [BlockTime](const FPhysRaycastHit& Touch) { return Touch.Time > BlockTime; }),
				OutTouches->end());
		}
		std::sort(OutTouches->begin(), OutTouches->end(), [](const FPhysRaycastHit& A, const FPhysRaycastHit& B)
			{ return HitsBefore(A.Time, A.Body->Serial, B.Time, B.Body->Serial); });
	}
	if (!BlockBody)
	{
		return false;
	}
	OutBlock = MakeHit(*BlockBody, Ray, BlockHit, Params, true);
	return true;
}

bool FPhysScene::RaycastMulti(const FVector& Start, const FVector& End, ECollisionChannel Channel, const FCollisionQueryParams& Params,
	const FCollisionResponseParams& ResponseParams, std::vector<FPhysRaycastHit>& OutHits) const
{
	OutHits.clear();
	FPhysRaycastHit Block;
	const bool bBlock = Impl->TraceWorld(FPhysRay(Start, End), Channel, Params, ResponseParams, true, &OutHits, Block);
	if (bBlock)
	{
		OutHits.push_back(Block);
	}
	return bBlock;
}

bool FPhysScene::RaycastSingle(const FVector& Start, const FVector& End, ECollisionChannel Channel, const FCollisionQueryParams& Params,
	const FCollisionResponseParams& ResponseParams, FPhysRaycastHit& OutHit) const
{
	OutHit = FPhysRaycastHit();
	return Impl->TraceWorld(FPhysRay(Start, End), Channel, Params, ResponseParams, false, nullptr, OutHit);
}

bool FPhysScene::RaycastBody(const FPhysBody* Body, const FVector& Start, const FVector& End, const FCollisionQueryParams& Params,
	FPhysRaycastHit& OutHit) const
{
	OutHit = FPhysRaycastHit();
	if (!ensure(Body) || !Body->IsQueryEnabled())
	{
		return false;
	}
	const FPhysRay Ray(Start, End);
	FPhysBodyHit Hit;
	if (!Impl->TraceBody(*Body, Ray, Params.bTraceComplex, 1.f, Hit) || (Hit.bStartPenetrating && !Params.bFindInitialOverlaps))
	{
		return false;
	}
	OutHit = MakeHit(*Body, Ray, Hit, Params, true);
	return true;
}
