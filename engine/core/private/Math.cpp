#include "Quat.h"
#include "Transform.h"
#include "UnrealMath.h"

#include <cmath>

FVector FVector::RotateAngleAxis(float AngleDeg, const FVector& Axis) const
{
	float S, C;
	FMath::SinCos(&S, &C, FMath::DegreesToRadians(AngleDeg));
	// v cos θ + (k × v) sin θ + k (k · v)(1 − cos θ), term by term in single precision.
	return *this * C + CrossProduct(Axis, *this) * S + Axis * (DotProduct(Axis, *this) * (1.f - C));
}

FRotator FVector::Rotation() const
{
	return MakeRotFromX(*this);
}

FRotator MakeRotFromX(const FVector& X)
{
	FRotator R;
	R.Yaw = FMath::RadiansToDegrees(std::atan2(X.Y, X.X));
	R.Pitch = FMath::RadiansToDegrees(std::atan2(X.Z, std::sqrt(X.X * X.X + X.Y * X.Y)));
	R.Roll = 0.f;
	return R;
}

namespace
{
/// Sine and cosine of half the angle atan2(Y, X), from the components: the unit vector halfway
/// between (1, 0) and (X, Y). Half-way vectors near a half turn are taken from the other side, where
/// they do not cancel. The angle is in (−180, 180] degrees, so the cosine is never negative.
void HalfAngleSinCos(float X, float Y, float& OutSin, float& OutCos)
{
	const float Length = std::sqrt(X * X + Y * Y);
	if (Length == 0.f)
	{
		OutSin = 0.f;
		OutCos = 1.f;
		return;
	}
	if (X >= 0.f)
	{
		const float Along = Length + X;
		const float Norm = std::sqrt(Along * Along + Y * Y);
		OutSin = Y / Norm;
		OutCos = Along / Norm;
	}
	else
	{
		const float Across = Length - X;
		const float Norm = std::sqrt(Y * Y + Across * Across);
		OutSin = std::copysign(Across / Norm, Y);
		OutCos = std::fabs(Y) / Norm;
	}
}

/// The quaternion of yaw about Z, then pitch about the new Y, then roll about the new X, from the
/// sines and cosines of the half angles.
FQuat ComposeYawPitchRoll(float SP, float CP, float SY, float CY, float SR, float CR)
{
	return FQuat(
		CR * SP * SY - SR * CP * CY,
		-CR * SP * CY - SR * CP * SY,
		CR * CP * SY - SR * SP * CY,
		CR * CP * CY + SR * SP * SY);
}
}

FQuat MakeQuatFromXAndRoll(const FVector& X, float RollDegrees)
{
	float SP, CP, SY, CY;
	HalfAngleSinCos(X.X, X.Y, SY, CY);
	HalfAngleSinCos(std::sqrt(X.X * X.X + X.Y * X.Y), X.Z, SP, CP);
	float SR = 0.f;
	float CR = 1.f;
	if (RollDegrees != 0.f)
	{
		constexpr float HalfDegToRad = PI / 180.f / 2.f;
		FMath::SinCos(&SR, &CR, FMath::Fmod(RollDegrees, 360.f) * HalfDegToRad);
	}
	return ComposeYawPitchRoll(SP, CP, SY, CY, SR, CR);
}

FQuat FRotator::Quaternion() const
{
	// Yaw about Z, then pitch about the new Y (positive pitch lifts the nose), then roll about the
	// new X; half angles of each, with the winding taken off first so large angles keep precision.
	constexpr float HalfDegToRad = PI / 180.f / 2.f;
	float SP, SY, SR, CP, CY, CR;
	FMath::SinCos(&SP, &CP, FMath::Fmod(Pitch, 360.f) * HalfDegToRad);
	FMath::SinCos(&SY, &CY, FMath::Fmod(Yaw, 360.f) * HalfDegToRad);
	FMath::SinCos(&SR, &CR, FMath::Fmod(Roll, 360.f) * HalfDegToRad);
	return ComposeYawPitchRoll(SP, CP, SY, CY, SR, CR);
}

FVector FRotator::Vector() const
{
	const float P = FMath::DegreesToRadians(FMath::Fmod(Pitch, 360.f));
	const float Y = FMath::DegreesToRadians(FMath::Fmod(Yaw, 360.f));
	const float CP = std::cos(P);
	return {CP * std::cos(Y), CP * std::sin(Y), std::sin(P)};
}

FVector FRotator::RotateVector(const FVector& V) const
{
	return Quaternion().RotateVector(V);
}

bool FRotator::Equals(const FRotator& R, float Tolerance) const
{
	return std::fabs(NormalizeAxis(Pitch - R.Pitch)) <= Tolerance && std::fabs(NormalizeAxis(Yaw - R.Yaw)) <= Tolerance
		&& std::fabs(NormalizeAxis(Roll - R.Roll)) <= Tolerance;
}

float FRotator::NormalizeAxis(float Angle)
{
	Angle = FMath::Fmod(Angle, 360.f);
	if (Angle < 0.f)
	{
		Angle += 360.f;
	}
	if (Angle > 180.f)
	{
		Angle -= 360.f;
	}
	return Angle;
}

FQuat FQuat::FromAxisAngle(const FVector& Axis, float AngleRad)
{
	const float S = std::sin(AngleRad * 0.5f);
	return {Axis.X * S, Axis.Y * S, Axis.Z * S, std::cos(AngleRad * 0.5f)};
}

FQuat FQuat::FindBetween(const FVector& A, const FVector& B)
{
	const float NormAB = std::sqrt(A.SizeSquared() * B.SizeSquared());
	const float W = NormAB + FVector::DotProduct(A, B);
	FQuat Result;
	if (W >= 1e-6f * NormAB)
	{
		const FVector Axis = FVector::CrossProduct(A, B);
		Result = FQuat(Axis.X, Axis.Y, Axis.Z, W);
	}
	else
	{
		// Opposite directions: half a turn about any axis perpendicular to A.
		Result = std::fabs(A.X) > std::fabs(A.Y) ? FQuat(-A.Z, 0.f, A.X, 0.f) : FQuat(0.f, -A.Z, A.Y, 0.f);
	}
	return Result.GetNormalized();
}

FQuat FQuat::GetNormalized() const
{
	const float SquareSum = X * X + Y * Y + Z * Z + W * W;
	if (SquareSum >= 1e-8f)
	{
		const float Scale = 1.f / std::sqrt(SquareSum);
		return {X * Scale, Y * Scale, Z * Scale, W * Scale};
	}
	return Identity;
}

FQuat FQuat::operator*(const FQuat& Q) const
{
	return {
		W * Q.X + X * Q.W + Y * Q.Z - Z * Q.Y,
		W * Q.Y - X * Q.Z + Y * Q.W + Z * Q.X,
		W * Q.Z + X * Q.Y - Y * Q.X + Z * Q.W,
		W * Q.W - X * Q.X - Y * Q.Y - Z * Q.Z};
}

FVector FQuat::RotateVector(const FVector& V) const
{
	// v' = v + w t + q × t with t = 2 (q × v).
	const FVector Q(X, Y, Z);
	const FVector T = FVector::CrossProduct(Q, V) * 2.f;
	return V + T * W + FVector::CrossProduct(Q, T);
}

FVector FQuat::UnrotateVector(const FVector& V) const
{
	return Inverse().RotateVector(V);
}

namespace
{
constexpr float SingularityThreshold = 0.4999995f;

/// Sine of the pitch over two; beyond ±SingularityThreshold the rotation is at a pole.
float SingularityTestOf(const FQuat& Q)
{
	return Q.Z * Q.X - Q.W * Q.Y;
}

bool IsAtPole(float SingularityTest)
{
	return SingularityTest < -SingularityThreshold || SingularityTest > SingularityThreshold;
}

/// The roll away from the poles, where it depends on neither yaw nor pitch.
float RollAwayFromPoles(const FQuat& Q)
{
	return FMath::RadiansToDegrees(std::atan2(-2.f * (Q.W * Q.X + Q.Y * Q.Z), 1.f - 2.f * (Q.X * Q.X + Q.Y * Q.Y)));
}
}

FRotator FQuat::Rotator() const
{
	const float SingularityTest = SingularityTestOf(*this);
	const float YawY = 2.f * (W * Z + X * Y);
	const float YawX = 1.f - 2.f * (Y * Y + Z * Z);

	FRotator R;
	R.Yaw = FMath::RadiansToDegrees(std::atan2(YawY, YawX));
	if (SingularityTest < -SingularityThreshold)
	{
		R.Pitch = -90.f;
		R.Roll = FRotator::NormalizeAxis(-R.Yaw - 2.f * FMath::RadiansToDegrees(std::atan2(X, W)));
	}
	else if (SingularityTest > SingularityThreshold)
	{
		R.Pitch = 90.f;
		R.Roll = FRotator::NormalizeAxis(R.Yaw - 2.f * FMath::RadiansToDegrees(std::atan2(X, W)));
	}
	else
	{
		R.Pitch = FMath::RadiansToDegrees(std::asin(2.f * SingularityTest));
		R.Roll = RollAwayFromPoles(*this);
	}
	return R;
}

float FQuat::RotatorRoll() const
{
	// At a pole the roll takes the yaw with it: only the full conversion gives it.
	return IsAtPole(SingularityTestOf(*this)) ? Rotator().Roll : RollAwayFromPoles(*this);
}

bool FQuat::Equals(const FQuat& Q, float Tolerance) const
{
	// q and -q are the same rotation.
	const auto Near = [Tolerance](const FQuat& A, const FQuat& B) {
		return std::fabs(A.X - B.X) <= Tolerance && std::fabs(A.Y - B.Y) <= Tolerance && std::fabs(A.Z - B.Z) <= Tolerance
			&& std::fabs(A.W - B.W) <= Tolerance;
	};
	return Near(*this, Q) || Near(*this, FQuat(-Q.X, -Q.Y, -Q.Z, -Q.W));
}

FVector FTransform::InverseTransformPosition(const FVector& V) const
{
	const FVector Unrotated = Rotation.UnrotateVector(V - Translation);
	const auto SafeDiv = [](float A, float B) { return B != 0.f ? A / B : 0.f; };
	return {SafeDiv(Unrotated.X, Scale3D.X), SafeDiv(Unrotated.Y, Scale3D.Y), SafeDiv(Unrotated.Z, Scale3D.Z)};
}

FTransform FTransform::operator*(const FTransform& Parent) const
{
	FTransform Out;
	Out.Rotation = Parent.Rotation * Rotation;
	Out.Scale3D = Scale3D * Parent.Scale3D;
	Out.Translation = Parent.Rotation.RotateVector(Translation * Parent.Scale3D) + Parent.Translation;
	return Out;
}

FTransform FTransform::GetRelativeTransform(const FTransform& Other) const
{
	FTransform Out;
	const FQuat InvRotation = Other.Rotation.Inverse();
	const auto SafeDiv = [](float A, float B) { return B != 0.f ? A / B : 0.f; };
	Out.Scale3D = {SafeDiv(Scale3D.X, Other.Scale3D.X), SafeDiv(Scale3D.Y, Other.Scale3D.Y), SafeDiv(Scale3D.Z, Other.Scale3D.Z)};
	Out.Rotation = InvRotation * Rotation;
	const FVector Local = InvRotation.RotateVector(Translation - Other.Translation);
	Out.Translation = {SafeDiv(Local.X, Other.Scale3D.X), SafeDiv(Local.Y, Other.Scale3D.Y), SafeDiv(Local.Z, Other.Scale3D.Z)};
	return Out;
}
