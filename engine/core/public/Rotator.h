#pragma once

#include "Vector.h"

struct FQuat;

/// Pitch (about Y), yaw (about Z) and roll (about X), in degrees.
struct FRotator
{
	float Pitch = 0.f;
	float Yaw = 0.f;
	float Roll = 0.f;

	constexpr FRotator() = default;
	constexpr FRotator(float InPitch, float InYaw, float InRoll) : Pitch(InPitch), Yaw(InYaw), Roll(InRoll) {}
	static const FRotator ZeroRotator;

	constexpr bool operator==(const FRotator& R) const { return Pitch == R.Pitch && Yaw == R.Yaw && Roll == R.Roll; }
	constexpr FRotator operator+(const FRotator& R) const { return {Pitch + R.Pitch, Yaw + R.Yaw, Roll + R.Roll}; }

	FQuat Quaternion() const;
	/// The unit forward (X) axis of this rotation.
	FVector Vector() const;
	FVector RotateVector(const FVector& V) const;
	bool Equals(const FRotator& R, float Tolerance = 1e-4f) const;
	/// Angle mapped into (-180, 180].
	static float NormalizeAxis(float Angle);
};
inline constexpr FRotator FRotator::ZeroRotator{0.f, 0.f, 0.f};

/// The rotator whose forward axis points along X (roll 0); the zero rotator for the zero vector.
FRotator MakeRotFromX(const FVector& X);
/// The rotation of MakeRotFromX(X) with its roll set to RollDegrees, as a quaternion, taken from X's
/// components without going through its angles (it may differ from the rotator's quaternion in
/// the last bits).
FQuat MakeQuatFromXAndRoll(const FVector& X, float RollDegrees);
