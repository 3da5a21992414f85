#pragma once

#include "Rotator.h"

/// A rotation as a unit quaternion (X, Y, Z imaginary, W real).
struct FQuat
{
	float X = 0.f;
	float Y = 0.f;
	float Z = 0.f;
	float W = 1.f;

	constexpr FQuat() = default;
	constexpr FQuat(float InX, float InY, float InZ, float InW) : X(InX), Y(InY), Z(InZ), W(InW) {}
	static const FQuat Identity;

	/// Rotation about a unit axis by an angle in radians.
	static FQuat FromAxisAngle(const FVector& Axis, float AngleRad);
	/// The shortest-arc rotation that turns direction A onto direction B (neither needs unit length).
	static FQuat FindBetween(const FVector& A, const FVector& B);

	/// Composition: (A * B) rotates by B first, then by A.
	FQuat operator*(const FQuat& Q) const;
	constexpr bool operator==(const FQuat& Q) const { return X == Q.X && Y == Q.Y && Z == Q.Z && W == Q.W; }
	FVector RotateVector(const FVector& V) const;
	FVector UnrotateVector(const FVector& V) const;
	FQuat Inverse() const { return {-X, -Y, -Z, W}; }
	FQuat GetNormalized() const;
	FRotator Rotator() const;
	/// Rotator().Roll, degrees, to the bit; away from the poles without working out yaw and pitch.
	float RotatorRoll() const;
	FVector GetForwardVector() const { return RotateVector(FVector::ForwardVector); }
	FVector GetRightVector() const { return RotateVector(FVector::RightVector); }
	FVector GetUpVector() const { return RotateVector(FVector::UpVector); }
	bool Equals(const FQuat& Q, float Tolerance = 1e-4f) const;
	/// True when a component is NaN or infinite.
	bool ContainsNaN() const { return !std::isfinite(X) || !std::isfinite(Y) || !std::isfinite(Z) || !std::isfinite(W); }
};
inline constexpr FQuat FQuat::Identity{0.f, 0.f, 0.f, 1.f};
