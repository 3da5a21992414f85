#include "TJBullet.h"

#include <cmath>

// Every formula here is single precision on purpose: the server, each client and the aim solver
// step the same bullets and must reach the same floats. The few double-precision steps are named
// where they happen, and the constants stay exactly as written (1e-4 × 2.5e-5 × 157.0796 is not
// replaced by π / 800): a rewritten constant changes the last bits of every trajectory.

FVector ATJBullet::UpdateVelocity_Implementation(UWorld* World, FVector Location, FVector PreviousVelocity, float DeltaTime) const
{
	check(World);
	FVector NewVelocity = PreviousVelocity;

	// The three atmosphere hooks go through the dispatch, once each and in this order, also when the
	// speed of sound ends up unused: content overrides may count or log them.
	const float AirDensity = GetAirDensity(World, Location);
	const float SpeedOfSound = GetSpeedOfSound(World, Location);

	if (OverrideGravity)
	{
		NewVelocity = NewVelocity + Gravity * DeltaTime;
	}
	else
	{
		NewVelocity.Z = NewVelocity.Z + World->GetGravityZ() * DeltaTime;
	}

	const FVector WindVelocity = GetWind(World, Location);

	// Drag acts on the velocity relative to the air after this step's gravity, so wind both slows a
	// bullet flying into it and carries a bullet at rest along with it.
	const FVector Relative = NewVelocity - WindVelocity;
	const float Speed = Relative.Size();

	const UCurveFloat* DragCurve = MachDragCurve.Get();
	const float DragCoefficient = DragCurve ? DragCurve->GetFloatValue(Speed / SpeedOfSound) : 0.25f;

	// ½·ρ·v²·Cd·A in SI units with v = Speed / 100 m/s and A = π·(Diameter / 200)² m².
	const float CrossSection = Diameter * Diameter * 2.5e-5f;
	const float Drag = Speed * Speed * 1e-4f * DragCoefficient * CrossSection * 157.0796f * AirDensity * FormFactor;

	// No limit on the drag change: over a long step it may exceed the relative speed and reverse it.
	const FVector Direction = Relative.GetSafeNormal();
	return NewVelocity - Direction * Drag * (1.f / Mass) * DeltaTime * (1.f / WorldScale);
}

float ATJBullet::GetAltitude(UWorld* World, FVector Location) const
{
	check(World);
	// Shared coordinates: the altitude of a place stays the same when the world's origin is rebased.
	const FVector Origin = World->OriginLocation.ToVector();
	if (!SphericalAltitude)
	{
		return (Location.Z - WorldCenterLocation.Z) + Origin.Z;
	}
	return (Location - WorldCenterLocation + Origin).Size() - SeaLevelRadius;
}

float ATJBullet::GetAirDensity_Implementation(UWorld* World, FVector Location) const
{
	switch (AtmosphereType)
	{
	case ETJAtmosphereType::AT_Curve:
	{
		const UCurveFloat* Curve = AirDensityCurve.Get();
		if (!Curve)
		{
			return SeaLevelAirDensity;
		}
		// The curve is keyed in centimetres of the physics model; its value at 0 is sea level.
		const float Altitude = GetAltitude(World, Location);
		return Curve->GetFloatValue(Altitude / WorldScale) * (SeaLevelAirDensity / Curve->GetFloatValue(0.f));
	}
	case ETJAtmosphereType::AT_Earth:
	{
		const float AltitudeMetres = GetAltitude(World, Location) / WorldScale * 0.01f;
		// The base is formed in double and only then rounded: near the model's top it is a small
		// difference of numbers close to 1.
		const float Base = float(1.0 - double(AltitudeMetres) * 2.25577e-5);
		// Above 44330.76 m the base is negative and the power has no real value: no air there.
		float Pressure = Base < 0.f ? 0.f : SeaLevelAirPressure * std::pow(Base, 5.25588f);
		if (Pressure < 0.f)
		{
			Pressure = 0.f;
		}
		// The pressure keeps following the tropospheric formula; only the temperature stops at the tropopause.
		const float Temperature = SeaLevelAirTemperature - FMath::Min(TropopauseAltitude, AltitudeMetres) * TemperatureLapseRate;
		// hPa to Pa; the denominator and the quotient are formed in double and rounded once.
		return float(double(Pressure * 100.f) / ((double(Temperature) + 273.15) * double(SpecificGasConstant)));
	}
	case ETJAtmosphereType::AT_Constant:
	default:
		// A byte outside the known models (old or hand-edited data) falls back to the constant.
		return SeaLevelAirDensity;
	}
}

float ATJBullet::GetSpeedOfSound_Implementation(UWorld* World, FVector Location) const
{
	if (SpeedOfSoundVariesWithAltitude)
	{
		if (const UCurveFloat* Curve = SpeedOfSoundCurve.Get())
		{
			// Unlike the density curve, this curve is keyed in world units: the altitude is not divided.
			const float Altitude = GetAltitude(World, Location);
			return Curve->GetFloatValue(Altitude) * WorldScale * (SeaLevelSpeedOfSound / Curve->GetFloatValue(0.f));
		}
	}
	return SeaLevelSpeedOfSound * WorldScale;
}

FVector ATJBullet::GetWind_Implementation(UWorld*, FVector) const
{
	return Wind;
}
