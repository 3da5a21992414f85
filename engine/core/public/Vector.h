#pragma once

#include "CoreTypes.h"

#include <cmath>

/// Three single-precision floats: a location (cm), a velocity (cm/s) or a direction.
struct FVector
{
	float X = 0.f;
	float Y = 0.f;
	float Z = 0.f;

	constexpr FVector() = default;
	constexpr FVector(float InX, float InY, float InZ) : X(InX), Y(InY), Z(InZ) {}
	explicit constexpr FVector(float F) : X(F), Y(F), Z(F) {}

	static const FVector ZeroVector;
	static const FVector OneVector;
	static const FVector ForwardVector;
	static const FVector RightVector;
	static const FVector UpVector;

	constexpr FVector operator+(const FVector& V) const { return {X + V.X, Y + V.Y, Z + V.Z}; }
	constexpr FVector operator-(const FVector& V) const { return {X - V.X, Y - V.Y, Z - V.Z}; }
	constexpr FVector operator*(const FVector& V) const { return {X * V.X, Y * V.Y, Z * V.Z}; }
	constexpr FVector operator/(const FVector& V) const { return {X / V.X, Y / V.Y, Z / V.Z}; }
	constexpr FVector operator*(float S) const { return {X * S, Y * S, Z * S}; }
	constexpr FVector operator/(float S) const { return {X / S, Y / S, Z / S}; }
	constexpr FVector operator-() const { return {-X, -Y, -Z}; }
	constexpr FVector& operator+=(const FVector& V) { X += V.X; Y += V.Y; Z += V.Z; return *this; }
	constexpr FVector& operator-=(const FVector& V) { X -= V.X; Y -= V.Y; Z -= V.Z; return *this; }
	constexpr FVector& operator*=(float S) { X *= S; Y *= S; Z *= S; return *this; }
	constexpr bool operator==(const FVector& V) const { return X == V.X && Y == V.Y && Z == V.Z; }
	constexpr bool operator!=(const FVector& V) const { return !(*this == V); }

	float& operator[](int32 Index) { return Index == 0 ? X : (Index == 1 ? Y : Z); }
	float operator[](int32 Index) const { return Index == 0 ? X : (Index == 1 ? Y : Z); }

	/// Dot product, in single precision, summed X, Y, Z in that order.
	static constexpr float DotProduct(const FVector& A, const FVector& B) { return A.X * B.X + A.Y * B.Y + A.Z * B.Z; }
	static constexpr FVector CrossProduct(const FVector& A, const FVector& B)
	{
		return {A.Y * B.Z - A.Z * B.Y, A.Z * B.X - A.X * B.Z, A.X * B.Y - A.Y * B.X};
	}
	constexpr float operator|(const FVector& V) const { return DotProduct(*this, V); }
	constexpr FVector operator^(const FVector& V) const { return CrossProduct(*this, V); }

	constexpr float SizeSquared() const { return X * X + Y * Y + Z * Z; }
	float Size() const { return std::sqrt(SizeSquared()); }
	static float Dist(const FVector& A, const FVector& B) { return (A - B).Size(); }
	bool IsZero() const { return X == 0.f && Y == 0.f && Z == 0.f; }
	/// True when a component is NaN or infinite.
	bool ContainsNaN() const { return !std::isfinite(X) || !std::isfinite(Y) || !std::isfinite(Z); }
	bool IsNearlyZero(float Tolerance = 1e-4f) const
	{
		return std::fabs(X) <= Tolerance && std::fabs(Y) <= Tolerance && std::fabs(Z) <= Tolerance;
	}
	bool Equals(const FVector& V, float Tolerance = 1e-4f) const
	{
		return std::fabs(X - V.X) <= Tolerance && std::fabs(Y - V.Y) <= Tolerance && std::fabs(Z - V.Z) <= Tolerance;
	}

	/// Unit-length copy: the vector itself when its squared length is exactly 1, the zero vector when
	/// the squared length is below Tolerance, otherwise the vector times 1 / length.
	FVector GetSafeNormal(float Tolerance = 1e-8f) const
	{
		const float SquareSum = SizeSquared();
		if (SquareSum == 1.f)
		{
			return *this;
		}
		if (SquareSum < Tolerance)
		{
			return ZeroVector;
		}
		const float Scale = 1.f / std::sqrt(SquareSum);
		return *this * Scale;
	}

	/// Rodrigues' rotation about a unit Axis by AngleDeg degrees.
	FVector RotateAngleAxis(float AngleDeg, const FVector& Axis) const;

	/// The rotator whose forward axis points along this vector (roll 0).
	struct FRotator Rotation() const;
};

constexpr FVector operator*(float S, const FVector& V) { return V * S; }

inline constexpr FVector FVector::ZeroVector{0.f, 0.f, 0.f};
inline constexpr FVector FVector::OneVector{1.f, 1.f, 1.f};
inline constexpr FVector FVector::ForwardVector{1.f, 0.f, 0.f};
inline constexpr FVector FVector::RightVector{0.f, 1.f, 0.f};
inline constexpr FVector FVector::UpVector{0.f, 0.f, 1.f};

/// Three 32-bit integers: the world's origin location, in whole world units.
struct FIntVector
{
	int32 X = 0;
	int32 Y = 0;
	int32 Z = 0;

	constexpr FIntVector() = default;
	constexpr FIntVector(int32 InX, int32 InY, int32 InZ) : X(InX), Y(InY), Z(InZ) {}
	constexpr FIntVector operator+(const FIntVector& V) const { return {X + V.X, Y + V.Y, Z + V.Z}; }
	constexpr FIntVector operator-(const FIntVector& V) const { return {X - V.X, Y - V.Y, Z - V.Z}; }
	constexpr bool operator==(const FIntVector& V) const { return X == V.X && Y == V.Y && Z == V.Z; }
	constexpr FVector ToVector() const { return {float(X), float(Y), float(Z)}; }
	static const FIntVector ZeroValue;
};
inline constexpr FIntVector FIntVector::ZeroValue{0, 0, 0};
