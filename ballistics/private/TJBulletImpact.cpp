#include "DrawDebugHelpers.h"
#include "TJBullet.h"
#include "TJBulletImpactMath.h"
#include "TJBulletSafeLaunch.h"
#include "TJRandom.h"

#include <cmath>
#include <memory>
#include <vector>

namespace
{
/// Size of the debug point that marks an impact, added to the trail width.
constexpr float ImpactPointSize = 8.f;

/// Buffers of one segment trace, kept between calls so that the hot path allocates nothing once
/// warmed up.
struct FTraceScratch
{
	std::vector<FHitResult> Hits;
	FCollisionQueryParams Params;
	TArray<AActor*> SafeLaunchIgnored;
	/// The bullet that Params were last built for, and what they were built from.
	const ATJBullet* ParamsBuiltFor = nullptr;
	bool bOwnerSafeAtBuild = false;
	bool bTraceComplexAtBuild = false;
};

/// One scratch per nesting level: CollisionFilter and the impact events run content that may
/// spawn or step another bullet inside this call, and that trace must not overwrite the hits this
/// one is still reading. The scratches are heap-held so that a deeper level never moves them.
class FTraceScratchScope
{
public:
	FTraceScratchScope()
	{
		if (Depth == Stack.size())
		{
			Stack.push_back(std::make_unique<FTraceScratch>());
		}
		Scratch = Stack[Depth++].get();
	}
	~FTraceScratchScope() { --Depth; }
	FTraceScratchScope(const FTraceScratchScope&) = delete;
	FTraceScratchScope& operator=(const FTraceScratchScope&) = delete;

	FTraceScratch& Get() const { return *Scratch; }

private:
	static thread_local std::vector<std::unique_ptr<FTraceScratch>> Stack;
	static thread_local size_t Depth;
	FTraceScratch* Scratch = nullptr;
};
thread_local std::vector<std::unique_ptr<FTraceScratch>> FTraceScratchScope::Stack;
thread_local size_t FTraceScratchScope::Depth = 0;

/// The values of one impact: the bullet's, adjusted by the hit material's response.
struct FImpactResponse
{
	EPenTraceType Method;
	bool bNeverPenetrate;
	float DepthMultiplier;
	float Normalization;
	float NormalizationGrazing;
	float EntrySpread;
	float ExitSpread;
	bool bNeverRicochet;
	float ProbabilityMultiplier;
	float Restitution;
	float Friction;
	float RicochetSpread;
};

/// Clamped to [0, 1], a NaN taken as 0.
float Saturate(float X)
{
	return std::fmin(std::fmax(X, 0.f), 1.f);
}
}

float ATJBullet::TraceSegment(const FVector& Start, const FVector& PreviousVelocity, float DeltaTime, ECollisionChannel Channel)
{
	UWorld* World = GetWorld();
	if (!ensure(World))
	{
		return 0.f;
	}

	// The mean of the velocities at the segment's two ends over its time.
	const FVector End = Start + (PreviousVelocity + Velocity) * 0.5f * DeltaTime;

	FTraceScratchScope ScratchScope;
	FTraceScratch& Scratch = ScratchScope.Get();
	FCollisionQueryParams& Params = Scratch.Params;
	// Used once: the step sets it for the trace right after a clear retrace of the same bullet.
	const bool bReuseQuery = bReuseTraceQuery && Scratch.ParamsBuiltFor == this && Scratch.bOwnerSafeAtBuild == OwnerSafe
		&& Scratch.bTraceComplexAtBuild == TraceComplex;
	bReuseTraceQuery = false;
	if (!bReuseQuery)
	{
		// Back to the engine's defaults field by field, keeping the lists' storage.
		Params.TraceTag = NAME_None;
		Params.bFindInitialOverlaps = true;
		Params.bIgnoreTouches = false;
		Params.bIgnoreBlocks = false;
		Params.IgnoredActorIds.clear();
		Params.IgnoredComponentIds.clear();
		Params.bTraceComplex = TraceComplex;
		Params.bReturnPhysicalMaterial = true;
		Params.bReturnFaceIndex = true;
		Params.AddIgnoredActor(this);
		for (const TObjectPtr<AActor>& Ignored : IgnoredActors)
		{
			Params.AddIgnoredActor(Ignored.Get());
		}
		if (OwnerSafe)
		{
			// Built anew for every trace but the one right after a clear retrace: what the owner
			// holds or is attached to may change in flight.
			TArray<AActor*>& SafeLaunchIgnored = Scratch.SafeLaunchIgnored;
			SafeLaunchIgnored.clear();
			TJBulletSafeLaunch::AppendIgnoredActors(*this, GetOwner(), SafeLaunchIgnored);
			for (AActor* Ignored : SafeLaunchIgnored)
			{
				Params.AddIgnoredActor(Ignored);
			}
		}
		Scratch.ParamsBuiltFor = this;
		Scratch.bOwnerSafeAtBuild = OwnerSafe;
		Scratch.bTraceComplexAtBuild = TraceComplex;
	}

	std::vector<FHitResult>& Hits = Scratch.Hits;
	World->LineTraceMultiByChannel(Hits, Start, End, Channel, Params);

	// Touching hits come first, in order along the segment, then at most one blocking hit. Only the
	// touching ones are up to content.
	const FHitResult* TakenHit = nullptr;
	for (const FHitResult& Candidate : Hits)
	{
		if (Candidate.bBlockingHit || CollisionFilter(Candidate))
		{
			TakenHit = &Candidate;
			break;
		}
	}

	if (!TakenHit)
	{
		if (Retrace)
		{
			RetraceStart = Start;
			RetracePreviousVelocity = PreviousVelocity;
			RetraceVelocity = Velocity;
			RetraceDeltaTime = DeltaTime;
			bRetracePending = true;
		}
		SetActorLocation(End, false, nullptr, ETeleportType::None);
		// Handlers see the bullet already at the end of the segment and the retrace recorded.
		OnTrace(Start, GetActorLocation());
		if (DebugEnabled)
		{
			const float SpeedRatio = Velocity.Size() * 2.f / (MuzzleVelocityMin + MuzzleVelocityMax);
			const FLinearColor Color = FMath::Lerp(DebugTrailColorSlow, DebugTrailColorFast, SpeedRatio);
			DrawDebugLine(World, Start, End, Color.ToFColor(true), false, DebugTrailTime, 0, DebugTrailWidth);
		}
		return 0.f;
	}

	// The hit is copied: the scratch belongs to this call, but handlers get a value of their own.
	const FHitResult Hit = *TakenHit;
	const float HitTime = Hit.Time;

	const FVector ImpactVelocity = FMath::Lerp(PreviousVelocity, Velocity, HitTime);
	Velocity = ImpactVelocity;
	const float Speed = ImpactVelocity.Size();

	FImpactResponse Response{DefaultPenTraceType, false, 1.f, PenetrationNormalization, PenetrationNormalizationGrazing,
		PenetrationEntryAngleSpread, PenetrationExitAngleSpread, false, 1.f, RicochetRestitution, RicochetFriction, RicochetSpread};
	UPhysicalMaterial* PhysMaterial = Hit.PhysMaterial.Get();
	if (PhysMaterial)
	{
		const UTJMaterialResponseMap* ResponseMap = MaterialResponseMap.Get();
		if (const FTJMaterialResponseMapEntry* Entry = ResponseMap ? ResponseMap->FindEntry(PhysMaterial) : nullptr)
		{
			Response.Method = Entry->PenTraceType;
			Response.bNeverPenetrate = Entry->NeverPenetrate;
			Response.DepthMultiplier = Entry->PenetrationDepthMultiplier;
			Response.Normalization += Entry->PenetrationNormalization;
			Response.NormalizationGrazing += Entry->PenetrationNormalizationGrazing;
			Response.EntrySpread += Entry->PenetrationEntryAngleSpread;
			Response.ExitSpread += Entry->PenetrationExitAngleSpread;
			Response.bNeverRicochet = Entry->NeverRicochet;
			Response.ProbabilityMultiplier = Entry->RicochetProbabilityMultiplier;
			Response.Restitution = FMath::Lerp(RicochetRestitution, Entry->RicochetRestitution, Entry->RicochetRestitutionInfluence);
			Response.Friction = FMath::Lerp(RicochetFriction, Entry->RicochetFriction, Entry->RicochetFrictionInfluence);
			Response.RicochetSpread += Entry->RicochetSpread;
		}
		// The material's own density and restitution apply with or without an entry.
		if (MaterialDensityControlsPenetrationDepth)
		{
			Response.DepthMultiplier /= PhysMaterial->Density;
		}
		if (MaterialRestitutionControlsRicochet)
		{
			Response.Restitution *= PhysMaterial->Restitution;
		}
	}

	const FVector Direction = ImpactVelocity.GetSafeNormal();
	const FVector Normal = Hit.Normal;
	// 0 head-on, 1 grazing; deliberately not clamped.
	const float GrazingBase = 1.f + FVector::DotProduct(Normal, Direction);
	// The rotation takes the unnormalised axis, so the tangent's length is |D × N|, not 1: a
	// ricochet keeps less of its speed along the surface the steeper it hits.
	const FVector Tangent = Normal.RotateAngleAxis(-90.f, FVector::CrossProduct(Direction, Normal));
	float Grazing = std::pow(GrazingBase, GrazingAngleExponent);
	if (GrazingBase < 0.f && std::isnan(Grazing))
	{
		// Rounding put a head-on hit a hair below 0, where a fractional exponent has no real power.
		Grazing = std::pow(0.f, GrazingAngleExponent);
	}

	if (DebugEnabled)
	{
		const float SpeedShare = Speed / MuzzleVelocityMax;
		const FColor Color(uint8(int32(255.f * Saturate(2.f * (1.f - SpeedShare)))), uint8(int32(255.f * Saturate(2.f * SpeedShare))), 0, 255);
		DrawDebugPoint(World, Hit.Location, ImpactPointSize + DebugTrailWidth, Color, false, DebugTrailTime);
	}

	// The draws below follow a fixed order and count (entry cone, depth, ricochet decision, then
	// the ricochet or exit cone). Every machine replays the bullet's stream, so a draw skipped or
	// moved here would change every later outcome of this bullet on that machine only.
	const FVector EntryDirection =
		Response.EntrySpread > 0.f ? TJRandom::RandomCone(ImpactVelocity, Response.EntrySpread, RandomStream) : Direction;
	// Drawn even when the bullet cannot penetrate.
	const float DepthFraction = TJRandom::Fraction(RandomStream);
	const float NormalizationHere = FMath::Lerp(Response.Normalization, Response.NormalizationGrazing, Grazing);
	// Left unnormalised: pulled towards the inward normal, the path also gets shorter.
	const FVector PenetrationDirection = FMath::Lerp(EntryDirection, -Normal, NormalizationHere);
	const float SpeedRatio = Speed * 2.f / (MuzzleVelocityMin + MuzzleVelocityMax);
	const float Depth = FMath::Lerp(MinPenetration, MaxPenetration, DepthFraction) * (SpeedRatio * SpeedRatio) * Response.DepthMultiplier;
	const float ReportedDepth = -FVector::DotProduct(Normal, PenetrationDirection) * Depth;

	float ExitFraction = 1.f;
	FVector ExitLocation = FVector::ZeroVector;
	FVector ExitNormal = FVector::ZeroVector;
	// A non-finite depth (a material of density 0, or no muzzle speed) gives no path to search.
	if (Depth > 0.f && std::isfinite(Depth) && !Response.bNeverPenetrate)
	{
		ExitFraction = PenetrationTrace(Hit.Location - Normal * CollisionMargin, Hit.Location + PenetrationDirection * Depth, Hit.Component,
			Response.Method, Channel, ExitLocation, ExitNormal);
	}

	bool bRicochet = false;
	const bool bPassedThrough = TJBulletImpactMath::PassesThrough(ExitFraction);
	FVector ExitVelocity = FVector::ZeroVector;
	if (!bPassedThrough)
	{
		SetActorLocation(Hit.Location + Normal * CollisionMargin, false, nullptr, ETeleportType::None);
		const float SpeedControl = SpeedControlsRicochetProbability ? Speed / MuzzleVelocityMax : 1.f;
		if (!Response.bNeverRicochet)
		{
			const float RicochetFraction = TJRandom::Fraction(RandomStream);
			const float Probability = FMath::Lerp(
				Response.ProbabilityMultiplier * RicochetProbability, Response.ProbabilityMultiplier * RicochetProbabilityGrazing, Grazing);
			// Only a draw at or above the probability stops the bullet: a NaN probability ricochets.
			if (!(RicochetFraction * SpeedControl >= Probability))
			{
				const FVector Rebound =
					Tangent * GrazingBase * (1.f - Response.Friction) + Normal * (1.f - GrazingBase) * Response.Restitution;
				const float ReboundShare = Rebound.Size();
				const FVector ReboundDirection =
					Response.RicochetSpread > 0.f ? TJRandom::RandomCone(Rebound, Response.RicochetSpread, RandomStream) : Rebound.GetSafeNormal();
				bRicochet = true;
				OwnerSafe = false;
				ExitVelocity = ReboundDirection * ReboundShare * Speed;
			}
		}
		// A stopped bullet keeps OwnerSafe: it has not left the surface it hit.
	}
	else
	{
		SetActorLocation(ExitLocation + ExitNormal * CollisionMargin, false, nullptr, ETeleportType::None);
		const float Kept = (1.f - ExitFraction) * (1.f - ExitFraction);
		const float ExitSpreadHere = (1.f - Kept) * Response.ExitSpread;
		const FVector ExitDirection =
			ExitSpreadHere > 0.f ? TJRandom::RandomCone(PenetrationDirection, ExitSpreadHere, RandomStream) : PenetrationDirection.GetSafeNormal();
		OwnerSafe = false;
		ExitVelocity = FMath::Lerp(ExitDirection, Direction, Kept) * Speed * Kept;
	}

	const FVector Impulse = (ImpactVelocity - ExitVelocity) * Mass * ImpulseMultiplier;
	UPrimitiveComponent* HitComponent = Hit.Component.Get();
	if (AddImpulse && HitComponent && HitComponent->IsSimulatingPhysics())
	{
		HitComponent->AddImpulseAtLocation(Impulse, Hit.Location, Hit.BoneName);
	}

	// Handlers see the bullet moved, the draws made and Velocity still at the impact velocity; the
	// outgoing velocity and the despawn check come after them and overrule what they set. Clients
	// resolve their copies' impacts too, but only the authority reports them as real.
	const FVector BulletLocation = GetActorLocation();
	AActor* HitActor = Hit.Actor.Get();
	if (GetLocalRole() == ROLE_Authority)
	{
		OnImpact(bRicochet, bPassedThrough, Hit.Location, ImpactVelocity, Normal, BulletLocation, ExitVelocity, Impulse, ReportedDepth, HitActor,
			HitComponent, Hit.BoneName, PhysMaterial, Hit);
	}
	else
	{
		OnNetPredictedImpact(bRicochet, bPassedThrough, Hit.Location, ImpactVelocity, Normal, BulletLocation, ExitVelocity, Impulse,
			ReportedDepth, HitActor, HitComponent, Hit.BoneName, PhysMaterial, Hit);
	}

	Velocity = ExitVelocity;
	if (ExitVelocity.Size() < DespawnVelocity || (!bRicochet && !bPassedThrough && DespawnVelocity > 0.f))
	{
		Deactivate();
	}
	bRetracePending = false;
	return (1.f - HitTime) * DeltaTime;
}
