/*
 * Stateless scalar helpers for single-precision code: comparisons, thin wrappers over the C math
 * library with angles in radians, a remainder, and access to a float's raw bits.
 */
#pragma once

#include "CoreTypes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

inline constexpr float PI = 3.1415926535897932f;
inline constexpr float SMALL_NUMBER = 1.e-8f;
inline constexpr float KINDA_SMALL_NUMBER = 1.e-4f;

struct FMath
{
	// A NaN X fails both tests and comes out as Max.
	template <typename T>
	static constexpr T Clamp(T X, T Min, T Max) { return X < Min ? Min : (X < Max ? X : Max); }
	template <typename T>
	static constexpr T Min(T A, T B) { return A <= B ? A : B; }
	template <typename T>
	static constexpr T Max(T A, T B) { return A >= B ? A : B; }
	template <typename T>
	static constexpr T Square(T A) { return A * A; }
	template <typename T>
	static constexpr T Abs(T A) { return A >= T(0) ? A : -A; }

	/// A + (B - A) * Alpha, Alpha not clamped.
	template <typename T, typename U>
	static constexpr T Lerp(const T& A, const T& B, const U& Alpha) { return A + (B - A) * Alpha; }

	static float Sqrt(float F) { return std::sqrt(F); }
	static float Sin(float F) { return std::sin(F); }
	static float Cos(float F) { return std::cos(F); }
	static float Acos(float F) { return std::acos(F); }
	static float Atan2(float Y, float X) { return std::atan2(Y, X); }
	static float Pow(float A, float B) { return std::pow(A, B); }
	static bool IsNaN(float F) { return std::isnan(F); }
	// The default tolerance is finer than the float spacing around 1, so there it amounts to exact
	// equality.
	static bool IsNearlyEqual(float A, float B, float Tolerance = SMALL_NUMBER) { return std::fabs(A - B) <= Tolerance; }
	static constexpr float RadiansToDegrees(float Rad) { return Rad * (180.f / PI); }
	static constexpr float DegreesToRadians(float Deg) { return Deg * (PI / 180.f); }
	static void SinCos(float* OutSin, float* OutCos, float Rad) { *OutSin = std::sin(Rad); *OutCos = std::cos(Rad); }

	/// Floating-point remainder of X / Y: 0 when |Y| <= 1e-8; the quotient truncated towards zero
	/// while it is exact in single precision; the result clamped to [-|Y|, |Y|].
	static float Fmod(float X, float Y)
	{
		const float AbsY = std::fabs(Y);
		if (AbsY <= 1.e-8f)
		{
			return 0.f;
		}
		const float Div = X / Y;
		// From 2^23 up a float has no fractional bits to cut. Fmod(-7, 3) has Quotient -2 and
		// IntPortion -6, and returns -1, with the sign of X.
		const float Quotient = std::fabs(Div) < 8388608.f ? std::trunc(Div) : Div;
		float IntPortion = Y * Quotient;
		// Rounding can push the product past X, which would flip the remainder's sign; taking X
		// instead makes it 0.
		if (std::fabs(IntPortion) > std::fabs(X))
		{
			IntPortion = X;
		}
		return Clamp(X - IntPortion, -AbsY, AbsY);
	}

	// Copying the bytes avoids the undefined behaviour of a pointer cast; 1.f gives 0x3F800000.
	static uint32 FloatBits(float F) { uint32 U; std::memcpy(&U, &F, sizeof U); return U; }
	static float BitsToFloat(uint32 U) { float F; std::memcpy(&F, &U, sizeof F); return F; }
};
