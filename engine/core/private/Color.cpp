/*
 * Converts colours between sRGB-encoded bytes and linear floats; alpha skips the curve both ways.
 */
#include "Color.h"
#include "UnrealMath.h"

#include <cmath>

namespace
{
float SRGBToLinear(uint8 Byte)
{
	const float C = Byte / 255.f;
	return C <= 0.04045f ? C / 12.92f : std::pow((C + 0.055f) / 1.055f, 2.4f);
}

float LinearToSRGB(float C)
{
	return C <= 0.0031308f ? C * 12.92f : 1.055f * std::pow(C, 1.f / 2.4f) - 0.055f;
}

uint8 ToByte(float C)
{
	// Scaling by 255.999 gives the bytes nearly equal shares of [0, 1]: 0.5 becomes 127, and 1
	// becomes 255 without reaching 256.
	return uint8(FMath::Clamp(int32(C * 255.999f), 0, 255));
}
}

FLinearColor::FLinearColor(const FColor& Color)
	: R(SRGBToLinear(Color.R)), G(SRGBToLinear(Color.G)), B(SRGBToLinear(Color.B)), A(Color.A / 255.f)
{
}

FColor FLinearColor::ToFColor(bool bSRGB) const
{
	const auto Encode = [bSRGB](float C) {
		C = FMath::Clamp(C, 0.f, 1.f);
		return ToByte(bSRGB ? LinearToSRGB(C) : C);
	};
	return FColor(Encode(R), Encode(G), Encode(B), ToByte(FMath::Clamp(A, 0.f, 1.f)));
}
