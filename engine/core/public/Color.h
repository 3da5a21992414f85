#pragma once

#include "CoreTypes.h"

struct FColor;

/// A linear-space colour, components in [0, 1] for displayable colours.
struct FLinearColor
{
	float R = 0.f;
	float G = 0.f;
	float B = 0.f;
	float A = 0.f;

	constexpr FLinearColor() = default;
	constexpr FLinearColor(float InR, float InG, float InB, float InA = 1.f) : R(InR), G(InG), B(InB), A(InA) {}
	/// From an sRGB-encoded 8-bit colour; alpha is linear.
	explicit FLinearColor(const FColor& Color);

	/// To 8 bits, sRGB-encoded when bSRGB is set; components clamped to [0, 1].
	FColor ToFColor(bool bSRGB) const;

	constexpr FLinearColor operator+(const FLinearColor& C) const { return {R + C.R, G + C.G, B + C.B, A + C.A}; }
	constexpr FLinearColor operator-(const FLinearColor& C) const { return {R - C.R, G - C.G, B - C.B, A - C.A}; }
	constexpr FLinearColor operator*(float S) const { return {R * S, G * S, B * S, A * S}; }
	constexpr bool operator==(const FLinearColor& C) const { return R == C.R && G == C.G && B == C.B && A == C.A; }

	static const FLinearColor White;
	static const FLinearColor Red;
	static const FLinearColor Green;
};
inline constexpr FLinearColor FLinearColor::White{1.f, 1.f, 1.f, 1.f};
inline constexpr FLinearColor FLinearColor::Red{1.f, 0.f, 0.f, 1.f};
inline constexpr FLinearColor FLinearColor::Green{0.f, 1.f, 0.f, 1.f};

/// An 8-bit-per-channel colour, sRGB-encoded.
struct FColor
{
	uint8 R = 0;
	uint8 G = 0;
	uint8 B = 0;
	uint8 A = 0;

	constexpr FColor() = default;
	constexpr FColor(uint8 InR, uint8 InG, uint8 InB, uint8 InA = 255) : R(InR), G(InG), B(InB), A(InA) {}
	constexpr bool operator==(const FColor& C) const { return R == C.R && G == C.G && B == C.B && A == C.A; }

	/// Linear components straight from bytes / 255, without the sRGB curve.
	FLinearColor ReinterpretAsLinear() const { return {R / 255.f, G / 255.f, B / 255.f, A / 255.f}; }

	static const FColor White;
	static const FColor Red;
	static const FColor Green;
	static const FColor Orange;
};
inline constexpr FColor FColor::White{255, 255, 255, 255};
inline constexpr FColor FColor::Red{255, 0, 0, 255};
inline constexpr FColor FColor::Green{0, 255, 0, 255};
inline constexpr FColor FColor::Orange{243, 156, 18, 255};
