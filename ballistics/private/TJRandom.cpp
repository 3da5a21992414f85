#include "TJRandom.h"

#include <cmath>

namespace TJRandom
{
float Fraction(FRandomStream& Stream)
{
	return Stream.GetFraction();
}

float ValueBetween(float A, float B, FRandomStream& Stream)
{
	return A + (B - A) * Stream.GetFraction();
}

FVector RandomCone(const FVector& D, float S, FRandomStream& Stream)
{
	// Written so that a NaN half-angle also takes this branch and draws nothing.
	if (!(S > 0.f))
	{
		return D.GetSafeNormal();
	}

	// Draw order is part of the replicated outcome: u1 (around the axis) before u2 (away from it).
	const float U1 = Stream.GetFraction();
	const float U2 = Stream.GetFraction();

	// The remainder folds the arc cosine into [0, S); for S above pi it leaves the angle as it is,
	// which spreads the draws over the whole sphere.
	const float Polar = FMath::Fmod(FMath::Acos(FMath::Clamp(2.f * U2 - 1.f, -1.f, 1.f)), S);

	// Forward and right axes of D's rotation with roll 0, from the angles in radians directly.
	const float Yaw = std::atan2(D.Y, D.X);
	const float Pitch = std::atan2(D.Z, std::sqrt(D.X * D.X + D.Y * D.Y));
	const float CosPitch = std::cos(Pitch);
	const FVector AxisX = FVector(CosPitch * std::cos(Yaw), CosPitch * std::sin(Yaw), std::sin(Pitch)).GetSafeNormal();
	const FVector AxisY = FVector(-std::sin(Yaw), std::cos(Yaw), 0.f).GetSafeNormal();

	// 57.2957763671875 is 180 / pi as a single-precision float; it must stay as written.
	const FVector Tilted = D.RotateAngleAxis(Polar * 57.2957763671875f, AxisY);
	const FVector Turned = Tilted.RotateAngleAxis(U1 * 360.f, AxisX);
	return Turned.GetSafeNormal();
}
}
