#pragma once

#include "Quat.h"

/// Translation (cm), rotation and per-axis scale. Applied to a point: scale, then rotate, then translate.
struct FTransform
{
	FQuat Rotation = FQuat::Identity;
	FVector Translation = FVector::ZeroVector;
	FVector Scale3D = FVector::OneVector;

	FTransform() = default;
	FTransform(const FQuat& InRotation, const FVector& InTranslation, const FVector& InScale = FVector::OneVector)
		: Rotation(InRotation), Translation(InTranslation), Scale3D(InScale) {}
	FTransform(const FRotator& InRotation, const FVector& InTranslation, const FVector& InScale = FVector::OneVector)
		: Rotation(InRotation.Quaternion()), Translation(InTranslation), Scale3D(InScale) {}
	explicit FTransform(const FVector& InTranslation) : Translation(InTranslation) {}
	static const FTransform Identity;

	const FVector& GetLocation() const { return Translation; }
	const FQuat& GetRotation() const { return Rotation; }
	const FVector& GetScale3D() const { return Scale3D; }
	FRotator Rotator() const { return Rotation.Rotator(); }
	void SetLocation(const FVector& V) { Translation = V; }
	void SetRotation(const FQuat& Q) { Rotation = Q; }
	void SetScale3D(const FVector& S) { Scale3D = S; }

	FVector TransformPosition(const FVector& V) const { return Rotation.RotateVector(V * Scale3D) + Translation; }
	FVector TransformVector(const FVector& V) const { return Rotation.RotateVector(V * Scale3D); }
	FVector TransformVectorNoScale(const FVector& V) const { return Rotation.RotateVector(V); }
	FVector InverseTransformPosition(const FVector& V) const;
	FVector GetUnitAxisX() const { return Rotation.GetForwardVector(); }

	/// This transform expressed in Parent's space: (*this) * Parent applies this one first.
	FTransform operator*(const FTransform& Parent) const;
	/// The transform that maps Other's space into this one's: Relative * Other == *this.
	FTransform GetRelativeTransform(const FTransform& Other) const;
};
inline const FTransform FTransform::Identity{};
