/*
 * Checks how one velocity step combines gravity with drag relative to the wind, and how the
 * density, speed of sound, wind and altitude behind it are found. A shared fixture supplies a
 * world, a bullet class and that class's default object; a test writes settings into the object,
 * calls one method and compares the result. Expected values come from double-precision formulas,
 * from reference numbers with a stated tolerance, or from exact float bits where the arithmetic
 * allows it. The last tests replace single hooks on a class and watch which ones a velocity step
 * calls, in what order and with what effect.
 */
#include "BulletTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// The bullet's physics is called here on a bullet class's default object, as the aim solver and
// the hit prediction call it: no bullet is spawned and no flight step runs.

namespace
{
constexpr double Pi = 3.14159265358979323846;

/// The drag velocity change over DeltaTime, cm/s, from ½·ρ·v²·Cd·A·FormFactor / Mass with v in m/s
/// and A = π·(Diameter / 200)² m², in double.
double DragDeltaOracle(double Speed, double Density, double Cd, double Diameter, double Mass, double FormFactor, double DeltaTime,
	double WorldScale = 1.0)
{
	// Speeds arrive in cm/s. For 100000 cm/s with the usual test values (density 1.21, Cd 0.25,
	// diameter 0.556, mass 0.005) this is 1000 m/s, the area is about 2.428e-5 m², and the
	// deceleration about 734.45 m/s².
	const double SpeedMetres = Speed / 100.0;
	const double Area = Pi * (Diameter / 200.0) * (Diameter / 200.0);
	const double DecelerationMetres = 0.5 * Density * SpeedMetres * SpeedMetres * Cd * Area * FormFactor / Mass;
	// The factor 100 returns to cm/s² before the step is applied: 734.45 m/s² over 0.01 s is
	// 734.45 cm/s. Dividing by WorldScale makes the change half as large at scale 2.
	return DecelerationMetres * 100.0 * DeltaTime / WorldScale;
}

/// Standard-atmosphere density, kg/m³, at AltitudeMetres, in double.
double EarthDensityOracle(double AltitudeMetres, double PressureHpa = 1012.5, double TemperatureC = 20.0, double Lapse = 0.00649,
	double Tropopause = 11000.0, double GasConstant = 287.058)
{
	const double Base = 1.0 - AltitudeMetres * 2.25577e-5;
	// A negative base raised to a fractional power is NaN, so the density has to be cut to zero
	// before the pow call. The base reaches zero at 1 / 2.25577e-5, about 44330.76 m.
	if (Base < 0.0)
	{
		return 0.0;
	}
	const double Pressure = PressureHpa * std::pow(Base, 5.25588);
	// The temperature stops falling at the tropopause: at 20 km it is 20 - 11000 × 0.00649 =
	// -51.39 °C, the same as at 11 km. Below sea level the minimum is the negative altitude, so
	// the air gets warmer.
	const double Temperature = TemperatureC - std::min(Tropopause, AltitudeMetres) * Lapse;
	// The gas law needs pascals and kelvins, hence the factor 100 on hPa and the 273.15. At sea
	// level this is 101250 / (293.15 × 287.058), about 1.2032.
	return Pressure * 100.0 / ((Temperature + 273.15) * GasConstant);
}

// Stricter than a float comparison: 0 and -0 have different bits and fail here, although they
// compare equal with ==.
void ExpectSameBits(float Actual, float Expected)
{
	EXPECT_EQ(FMath::FloatBits(Actual), FMath::FloatBits(Expected)) << Actual << " vs " << Expected;
}

/// The two lowest bits of a float, in units of the last place of Value: float rounding of a chain
/// of a dozen operations stays within a few of them.
float Ulps(double Value, float Count)
{
	// The unit is the gap from the magnitude to the next larger float. Near 99265 that gap is
	// 0.0078125, so a Count of 4 allows 0.03125. For a Value of 0 it is the smallest denormal,
	// which is why callers add a second term that grows with the drag change.
	const float Magnitude = std::fabs(float(Value));
	return Count * (std::nextafter(Magnitude, INFINITY) - Magnitude);
}

// These names select the hook that OverrideHook replaces. The signature given with a name has to
// fit that hook; density and speed of sound share FAtmosphereSig, so only the name tells those two
// apart.
const FName NAME_UpdateVelocity("UpdateVelocity");
const FName NAME_GetAirDensity("GetAirDensity");
const FName NAME_GetSpeedOfSound("GetSpeedOfSound");
const FName NAME_GetWind("GetWind");

using FAtmosphereSig = float(UWorld*, FVector);
using FWindSig = FVector(UWorld*, FVector);
using FUpdateSig = FVector(UWorld*, FVector, FVector, float);
}

// Holds what each test works on. GoogleTest constructs a new fixture object for every test, so the
// class, its default object and the world are set up again and settings written by one test are
// not carried in this object to the next.
class TJBulletPhysics : public ::testing::Test
{
protected:
	// Runs before the fixture's members are destroyed, so World still exists while the curves made
	// by MakeCurve are marked for removal.
	void TearDown() override
	{
		for (UCurveFloat* Curve : Curves)
		{
			Curve->MarkPendingKill();
		}
	}

	/// A linear curve through Keys (time, value).
	UCurveFloat* MakeCurve(std::initializer_list<std::pair<float, float>> Keys)
	{
		UCurveFloat* Curve = NewObject<UCurveFloat>();
		for (const auto& [Time, Value] : Keys)
		{
			Curve->FloatCurve.AddKey(Time, Value);
		}
		// Recording the curve here is what lets TearDown find it; a curve created without this
		// helper would not be marked.
		Curves.push_back(Curve);
		return Curve;
	}

	/// No gravity at all: drag is the only change.
	void NoGravity()
	{
		// The override flag makes the step take Gravity from the class instead of the world's Z
		// gravity, so a zero vector removes gravity whatever the world is set to. Tests that need
		// world gravity leave this out or reset the flag.
		Bullet.OverrideGravity = true;
		Bullet.Gravity = FVector::ZeroVector;
	}

	// Takes the velocity first, while UpdateVelocity takes the location first. Both are FVector,
	// so the compiler would not notice a swap.
	FVector Update(const FVector& PreviousVelocity, float DeltaTime, const FVector& Location = FVector::ZeroVector)
	{
		return Bullet.UpdateVelocity(&World.Get(), Location, PreviousVelocity, DeltaTime);
	}

	// Members are initialised in declaration order, and Bullet is bound from Class, so Class must
	// stay above it. Bullet refers to the class's default object: fields written through it are
	// the class defaults, and hooks replaced on Class act on calls through Bullet.
	FTestWorld World;
	UClass* Class = MakeBulletClass();
	ATJBullet& Bullet = BulletDefaults(Class);
	std::vector<UCurveFloat*> Curves;
};


// Drag of 734.45 cm/s takes 100000 to 99265.55 in still air. With a 1000 tailwind the relative
// speed is 99000 and the loss shrinks by 0.99² to about 719.84. A bullet at rest in that wind is
// pushed forward by 0.0734.
TEST_F(TJBulletPhysics, DragMatchesTheWorkedValues)
{
	struct FDragCase
	{
		const char* Name;
		FVector Wind;
		FVector Velocity;
		double ExpectedX; ///< The reference value.
		double ReferenceTolerance; ///< Half a unit of its last printed digit; 0: checked to the bit.
	};
	const FDragCase Cases[] = {
		{"StillAir", {0.f, 0.f, 0.f}, {100000.f, 0.f, 0.f}, 99265.55, 0.0},
		// Printed to two decimals: the float result is 99280.164, the exact value 99280.1616.
		{"IntoTheWind", {1000.f, 0.f, 0.f}, {100000.f, 0.f, 0.f}, 99280.16, 0.005},
		{"AtRestInTheWind", {1000.f, 0.f, 0.f}, {0.f, 0.f, 0.f}, 0.0734, 5e-5},
	};
	NoGravity();
	for (const FDragCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Bullet.Wind = Case.Wind;
		const FVector Result = Update(Case.Velocity, 0.01f);
		if (Case.ReferenceTolerance == 0.0)
		{
			// The double 99265.55 is first rounded to the nearest float, 99265.546875, and the
			// result has to be exactly that float.
			ExpectSameBits(Result.X, float(Case.ExpectedX));
		}
		else
		{
			EXPECT_NEAR(Result.X, Case.ExpectedX, Case.ReferenceTolerance);
		}
		EXPECT_EQ(Result.Y, 0.f);
		EXPECT_EQ(Result.Z, 0.f);

		// Drag opposes the velocity relative to the air, so its sign follows this difference. For
		// the bullet at rest it is 0 - 1000, and the change is added instead of subtracted.
		const double Relative = double(Case.Velocity.X) - double(Case.Wind.X);
		const double Change = DragDeltaOracle(std::fabs(Relative), 1.21, 0.25, 0.556, 0.005, 1.0, 0.01);
		const double Oracle = double(Case.Velocity.X) - (Relative < 0.0 ? -Change : Change);
		EXPECT_NEAR(Result.X, Oracle, Ulps(Oracle, 4.f) + 1e-6 * std::fabs(Oracle - Case.Velocity.X));
	}
}

TEST_F(TJBulletPhysics, StillAirDecelerationIs73445CmPerSecondSquared)
{
	NoGravity();
	const FVector Result = Update({100000.f, 0.f, 0.f}, 0.01f);
	// Neighbouring floats at this speed are 0.0078125 apart, and dividing by 0.01 enlarges that to
	// about 0.78. A tolerance of 1 covers one such step of rounding.
	EXPECT_NEAR((100000.f - Result.X) / 0.01f, 73445.4f, 1.f);
}

// Extends the check to three dimensions and varied settings: the speed change is computed from the
// length of the relative velocity and then shared out over the axes.
TEST_F(TJBulletPhysics, DragFollowsTheOracleOverSpeedsAndSettings)
{
	struct FOracleCase
	{
		const char* Name;
		FVector Velocity;
		FVector Wind;
		float Density;
		float Mass;
		float Diameter;
		float FormFactor;
		float DeltaTime;
	};
	const FOracleCase Cases[] = {
		{"Oblique", {30000.f, -40000.f, 12000.f}, {0.f, 0.f, 0.f}, 1.21f, 0.005f, 0.556f, 1.f, 0.01f},
		{"CrossWind", {80000.f, 0.f, 0.f}, {0.f, 2000.f, 0.f}, 1.0f, 0.01f, 0.762f, 1.3f, 0.02f},
		{"HeavyThinAir", {50000.f, 0.f, -5000.f}, {-300.f, 100.f, 0.f}, 0.4f, 0.05f, 1.27f, 0.8f, 0.05f},
		{"Subsonic", {25000.f, 0.f, 0.f}, {0.f, 0.f, 0.f}, 1.21f, 0.005f, 0.556f, 1.f, 0.1f},
	};
	NoGravity();
	for (const FOracleCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Bullet.Wind = Case.Wind;
		Bullet.SeaLevelAirDensity = Case.Density;
		Bullet.Mass = Case.Mass;
		Bullet.Diameter = Case.Diameter;
		Bullet.FormFactor = Case.FormFactor;
		const FVector Result = Update(Case.Velocity, Case.DeltaTime);

		const double Rx = double(Case.Velocity.X) - Case.Wind.X;
		const double Ry = double(Case.Velocity.Y) - Case.Wind.Y;
		const double Rz = double(Case.Velocity.Z) - Case.Wind.Z;
		const double Speed = std::sqrt(Rx * Rx + Ry * Ry + Rz * Rz);
		const double Change = DragDeltaOracle(Speed, Case.Density, 0.25, Case.Diameter, Case.Mass, Case.FormFactor, Case.DeltaTime);
		// Each axis gets its share of the change along the relative velocity. In CrossWind the
		// relative Y is 0 - 2000, so subtracting a negative share gives the bullet a sideways
		// speed in the wind's direction.
		const double Expected[3] = {Case.Velocity.X - Change * Rx / Speed, Case.Velocity.Y - Change * Ry / Speed,
			Case.Velocity.Z - Change * Rz / Speed};
		for (int32 Axis = 0; Axis < 3; ++Axis)
		{
			// The tolerance is set per axis. Where the starting component is 0 the Ulps term is
			// practically nothing, and the part proportional to Change carries the rounding.
			EXPECT_NEAR(Result[Axis], Expected[Axis], Ulps(Case.Velocity[Axis], 4.f) + 2e-6 * Change) << "axis " << Axis;
		}
	}
}

TEST_F(TJBulletPhysics, WithoutMachCurveTheDragCoefficientIsAQuarterAtAnyMach)
{
	// Mach 0.5 and Mach 3 at the default speed of sound of 34300 cm/s.
	const float Speeds[] = {17150.f, 102900.f};
	NoGravity();
	for (const float Speed : Speeds)
	{
		SCOPED_TRACE(Speed);
		const FVector Result = Update({Speed, 0.f, 0.f}, 0.01f);
		// The oracle keeps Cd at 0.25 for both speeds, so the change grows with the square of the
		// speed alone: six times the speed loses 36 times as much.
		const double Oracle = Speed - DragDeltaOracle(Speed, 1.21, 0.25, 0.556, 0.005, 1.0, 0.01);
		EXPECT_NEAR(Result.X, Oracle, Ulps(Oracle, 4.f) + 1e-6 * (Speed - Oracle));
	}
}

TEST_F(TJBulletPhysics, MachCurveGivesTheDragCoefficientAtSpeedOverSpeedOfSound)
{
	struct FMachCase { const char* Name; float Speed; bool bSpeedOfSoundFromCurve; double ExpectedCd; };
	// Cd over Mach: 0.1 at rest, 0.3 at Mach 1, 0.5 from Mach 3 on.
	const FMachCase Cases[] = {
		{"MachHalf", 17150.f, false, 0.2},
		{"MachTwo", 68600.f, false, 0.4},
		{"MachFour", 137200.f, false, 0.5},
		// The speed of sound halves up there, so the same speed is twice the Mach number.
		{"MachOneHighUp", 17150.f, true, 0.3},
	};
	NoGravity();
	Bullet.MachDragCurve = MakeCurve({{0.f, 0.1f}, {1.f, 0.3f}, {3.f, 0.5f}});
	// At the height used below the factor is 0.5, so sound travels at 17150 cm/s and a bullet at
	// 17150 is at Mach 1. The curve stays assigned in all the cases; the flag set in the loop
	// decides whether it counts.
	Bullet.SpeedOfSoundCurve = MakeCurve({{0.f, 1.f}, {100000.f, 0.5f}});
	const FVector HighUp(0.f, 0.f, 100000.f);
	for (const FMachCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Bullet.SpeedOfSoundVariesWithAltitude = Case.bSpeedOfSoundFromCurve;
		const FVector Result = Update({Case.Speed, 0.f, 0.f}, 0.01f, HighUp);
		// Density stays at 1.21 although the location is 100000 up: the test leaves the atmosphere
		// type at its default, so differences between cases come from the drag coefficient and the
		// speed.
		const double Oracle = Case.Speed - DragDeltaOracle(Case.Speed, 1.21, Case.ExpectedCd, 0.556, 0.005, 1.0, 0.01);
		EXPECT_NEAR(Result.X, Oracle, Ulps(Oracle, 4.f) + 1e-5 * (Case.Speed - Oracle));
	}
}

// One second of gravity gives -980, and drag at that speed takes back about 7.05, leaving about
// -972.95. Had drag used the velocity from before gravity, which is zero, the result would be
// exactly -980.
TEST_F(TJBulletPhysics, DragUsesTheVelocityAfterGravity)
{
	// At rest in still air under the world's gravity: the new downward speed already meets drag.
	World->SetGravityZ(-980.f);
	const FVector Result = Update(FVector::ZeroVector, 1.f);
	const double Oracle = -980.0 + DragDeltaOracle(980.0, 1.21, 0.25, 0.556, 0.005, 1.0, 1.0);
	EXPECT_GT(Result.Z, -980.f);
	EXPECT_NEAR(Result.Z, Oracle, Ulps(Oracle, 4.f) + 1e-6);
	EXPECT_EQ(Result.X, 0.f);
	EXPECT_EQ(Result.Y, 0.f);
}

// With zero relative velocity there is no direction for drag to act in, and the velocity must come
// back exactly unchanged, even at a density of 1000.
TEST_F(TJBulletPhysics, VelocityEqualToTheWindMeetsNoDrag)
{
	Bullet.Wind = FVector(1200.f, -700.f, 50.f);
	Bullet.SeaLevelAirDensity = 1000.f; // drag would show at once
	NoGravity();
	EXPECT_EQ(Update(Bullet.Wind, 0.5f), Bullet.Wind);

	// With gravity the bullet only falls: the relative speed gravity gives it in one step is far too
	// small for drag to matter at this density.
	Bullet.SeaLevelAirDensity = 1.21f;
	Bullet.OverrideGravity = false;
	World->SetGravityZ(-980.f);
	const FVector Result = Update(Bullet.Wind, 0.01f);
	EXPECT_EQ(Result.X, 1200.f);
	EXPECT_EQ(Result.Y, -700.f);
	// Gravity gives a relative speed of 9.8 cm/s, at which drag over this step is about 7e-6 cm/s,
	// within the 1e-5 allowed.
	EXPECT_NEAR(Result.Z, 50.f - 9.8f, 1e-5f);
}

// At 10 m/s and density 1000 the deceleration is about 6070 cm/s². Held constant over 10 s it
// removes about 60699 cm/s, turning 1000 into roughly -59699. A limit added to the drag term would
// break this expectation.
TEST_F(TJBulletPhysics, LongStepWithStrongDragOvershoots)
{
	// Nothing limits the drag term: over a long step it reverses the velocity relative to the air.
	NoGravity();
	Bullet.SeaLevelAirDensity = 1000.f;
	const FVector Result = Update({1000.f, 0.f, 0.f}, 10.f);
	const double Oracle = 1000.0 - DragDeltaOracle(1000.0, 1000.0, 0.25, 0.556, 0.005, 1.0, 10.0);
	EXPECT_LT(Result.X, 0.f);
	EXPECT_NEAR(Result.X, Oracle, 1e-5 * std::fabs(Oracle));
}

TEST_F(TJBulletPhysics, DoublingWorldScaleHalvesTheDragChange)
{
	NoGravity();
	Bullet.Wind = FVector(1000.f, 0.f, 0.f);
	// Starting at rest, the returned X is the drag change itself, with no rounding from adding it
	// to a large velocity. That is what permits the bit-exact comparison of the two scales.
	const float AtScaleOne = Update(FVector::ZeroVector, 0.01f).X;
	Bullet.WorldScale = 2.f;
	const float AtScaleTwo = Update(FVector::ZeroVector, 0.01f).X;
	// Multiplying by 1 / 2 is exact: the change is halved to the bit.
	ExpectSameBits(AtScaleTwo, AtScaleOne * 0.5f);
	EXPECT_NEAR(AtScaleTwo, DragDeltaOracle(1000.0, 1.21, 0.25, 0.556, 0.005, 1.0, 0.01, 2.0), 1e-8);

	Bullet.Wind = FVector::ZeroVector;
	const float FastAtTwo = 100000.f - Update({100000.f, 0.f, 0.f}, 0.01f).X;
	Bullet.WorldScale = 1.f;
	const float FastAtOne = 100000.f - Update({100000.f, 0.f, 0.f}, 0.01f).X;
	// Here each change is recovered by subtracting from 100000, where floats are 0.0078125 apart,
	// so the halving can be checked only to about one such step.
	EXPECT_NEAR(FastAtTwo, FastAtOne * 0.5f, 0.01f);
}


TEST_F(TJBulletPhysics, GravityOnlyOnZUnlessOverridden)
{
	struct FGravityCase
	{
		const char* Name;
		bool bOverride;
		float WorldGravityZ;
		FVector Expected;
	};
	// Vacuum, so only gravity acts; Gravity (100, 0, -980) is set on the class throughout.
	const FGravityCase Cases[] = {
		{"WorldGravity", false, -1234.f, {500.f, -200.f, 10.f + -1234.f * 0.01f}},
		{"ZeroWorldGravity", false, 0.f, {500.f, -200.f, 10.f}},
		{"Overridden", true, -1234.f, {500.f + 100.f * 0.01f, -200.f, 10.f + -980.f * 0.01f}},
	};
	Bullet.SeaLevelAirDensity = 0.f;
	// The X part of 100 would show up as 501 instead of 500 after one step, so it reveals any case
	// that uses the class gravity without the override.
	Bullet.Gravity = FVector(100.f, 0.f, -980.f);
	for (const FGravityCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Bullet.OverrideGravity = Case.bOverride;
		World->SetGravityZ(Case.WorldGravityZ);
		const FVector Result = Update({500.f, -200.f, 10.f}, 0.01f);
		// The expected values are written as the same float operations as velocity plus gravity
		// times time step. Precomputed decimals such as -2.34 could differ in the last bit.
		ExpectSameBits(Result.X, Case.Expected.X);
		ExpectSameBits(Result.Y, Case.Expected.Y);
		ExpectSameBits(Result.Z, Case.Expected.Z);
	}
}


TEST_F(TJBulletPhysics, EarthDensityFollowsTheStandardAtmosphere)
{
	struct FDensityCase
	{
		const char* Name;
		float AltitudeWorld; ///< World units above sea level.
		float WorldScale;
		float Reference; ///< Reference value; negative: checked against the model only.
		float ReferenceTolerance; ///< 0: given to single precision, checked to the bit.
	};
	const FDensityCase Cases[] = {
		{"SeaLevel", 0.f, 1.f, 1.2031934f, 0.f},
		{"TenKilometres", 1000000.f, 1.f, 0.40318f, 5e-6f},
		// Above the tropopause the temperature holds while the pressure keeps falling.
		{"TwentyKilometres", 2000000.f, 1.f, 0.067940f, 5e-7f},
		// The model reads the altitude in centimetres: at scale 2 a world height of 20 km is 10 km.
		{"TenKilometresAtScaleTwo", 2000000.f, 2.f, 0.40318f, 5e-6f},
		{"BelowSeaLevel", -50000.f, 1.f, -1.f, 0.f},
		{"JustBelowTheTop", 4433000.f, 1.f, -1.f, 0.f},
	};
	Bullet.AtmosphereType = ETJAtmosphereType::AT_Earth;
	for (const FDensityCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Bullet.WorldScale = Case.WorldScale;
		const float Density = Bullet.GetAirDensity(&World.Get(), {123.f, -456.f, Case.AltitudeWorld});
		// Three ways to check: a reference with zero tolerance must match to the bit, one with a
		// tolerance must be near, and a negative reference skips both. The oracle comparison after
		// this applies to every case.
		if (Case.Reference >= 0.f && Case.ReferenceTolerance == 0.f)
		{
			ExpectSameBits(Density, Case.Reference);
		}
		else if (Case.Reference >= 0.f)
		{
			EXPECT_NEAR(Density, Case.Reference, Case.ReferenceTolerance);
		}
		// World units are divided by WorldScale to get centimetres, then turned into metres:
		// 2000000 at scale 2 gives 10000 m.
		const double Oracle = EarthDensityOracle(double(Case.AltitudeWorld) / Case.WorldScale * 0.01);
		EXPECT_GT(Density, 0.f);
		// The relative term suits ordinary densities. At 44330 m the base is about 1.7e-5, a
		// difference of nearly equal numbers that float rounding distorts strongly, so the
		// absolute 1e-9 takes over there.
		EXPECT_NEAR(Density, Oracle, 2e-6 * Oracle + 1e-9);
	}
}

// The lowest altitude, 44331 m, lies just past the point where the base changes sign. The result
// must be positive zero, and a step at 45 km must return the velocity unchanged.
TEST_F(TJBulletPhysics, EarthDensityIsZeroAboveTheModelTop)
{
	// The base 1 − h × 2.25577e-5 turns negative above 44330.76 m; no negative or undefined density.
	const float Altitudes[] = {4433100.f, 4500000.f, 10000000.f, 1e12f};
	Bullet.AtmosphereType = ETJAtmosphereType::AT_Earth;
	for (const float Altitude : Altitudes)
	{
		SCOPED_TRACE(Altitude);
		ExpectSameBits(Bullet.GetAirDensity(&World.Get(), {0.f, 0.f, Altitude}), 0.f);
	}
	NoGravity();
	EXPECT_EQ(Update({100000.f, 0.f, 0.f}, 0.01f, {0.f, 0.f, 4500000.f}), FVector(100000.f, 0.f, 0.f));
}

TEST_F(TJBulletPhysics, DensityCurveScalesSeaLevelDensity)
{
	struct FCurveCase { const char* Name; float AltitudeWorld; float WorldScale; double ExpectedRelative; };
	// Relative density 2 at 0 (mapped to SeaLevelAirDensity), 1 at 100000 cm, 0.5 at 200000 cm.
	const FCurveCase Cases[] = {
		{"SeaLevel", 0.f, 1.f, 1.0},
		{"OneKilometre", 100000.f, 1.f, 0.5},
		{"TwoKilometres", 200000.f, 1.f, 0.25},
		{"Between", 150000.f, 1.f, 0.375},
		// With WorldScale 2 a world altitude of 200000 is read at 100000.
		{"ScaleTwo", 200000.f, 2.f, 0.5},
	};
	Bullet.AtmosphereType = ETJAtmosphereType::AT_Curve;
	Bullet.AirDensityCurve = MakeCurve({{0.f, 2.f}, {100000.f, 1.f}, {200000.f, 0.5f}});
	for (const FCurveCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Bullet.WorldScale = Case.WorldScale;
		// The curve is taken relative to its value at sea level: at 150000 it reads 0.75, which
		// divided by the 2 at altitude 0 gives 0.375 of SeaLevelAirDensity.
		EXPECT_NEAR(Bullet.GetAirDensity(&World.Get(), {0.f, 0.f, Case.AltitudeWorld}), 1.21 * Case.ExpectedRelative, 1e-6);
	}
}

TEST_F(TJBulletPhysics, WorldScaleReadsTheDensityCurveDividedAndTheSoundCurveUndivided)
{
	// Distinct values at 100000 and 200000 tell which input each curve was read at.
	Bullet.WorldScale = 2.f;
	Bullet.AtmosphereType = ETJAtmosphereType::AT_Curve;
	Bullet.AirDensityCurve = MakeCurve({{0.f, 1.f}, {100000.f, 0.8f}, {200000.f, 0.3f}});
	Bullet.SpeedOfSoundVariesWithAltitude = true;
	Bullet.SpeedOfSoundCurve = MakeCurve({{0.f, 1.f}, {100000.f, 0.95f}, {200000.f, 0.9f}});
	const FVector Location(0.f, 0.f, 200000.f);
	// At scale 2 the density curve is read at 100000 and gives 0.8; an undivided reading would
	// give 0.3.
	EXPECT_NEAR(Bullet.GetAirDensity(&World.Get(), Location), 1.21 * 0.8, 1e-6);
	// The sound curve is read at the full 200000 and gives 0.9, and the result is then multiplied
	// by WorldScale: 61740. A divided reading would give 0.95 and 65170.
	EXPECT_NEAR(Bullet.GetSpeedOfSound(&World.Get(), Location), 0.9 * 2.0 * 34300.0, 0.01);
}

// The curve counts only when the flag is set and a curve is present; otherwise the speed is 34300
// times WorldScale. CurveDoubled gives 2 × 34300 × 0.8 = 54880, so the scale applies to the result
// and not to the height at which the curve is read.
TEST_F(TJBulletPhysics, SpeedOfSoundIsScaledAndIgnoresTheDensityModel)
{
	struct FSoundCase
	{
		const char* Name;
		bool bVaries;
		bool bWithCurve;
		ETJAtmosphereType Atmosphere;
		float WorldScale;
		double Expected;
	};
	// The curve: relative speed 1 at 0, 0.8 at 500000 world units; read at 500000 below.
	const FSoundCase Cases[] = {
		{"Constant", false, true, ETJAtmosphereType::AT_Constant, 1.f, 34300.0},
		{"ConstantDoubled", false, true, ETJAtmosphereType::AT_Constant, 2.f, 68600.0},
		{"NotFromTheEarthTemperature", false, false, ETJAtmosphereType::AT_Earth, 1.f, 34300.0},
		{"VariesWithoutCurve", true, false, ETJAtmosphereType::AT_Constant, 2.f, 68600.0},
		{"Curve", true, true, ETJAtmosphereType::AT_Earth, 1.f, 34300.0 * 0.8},
		{"CurveDoubled", true, true, ETJAtmosphereType::AT_Constant, 2.f, 2.0 * 34300.0 * 0.8},
	};
	UCurveFloat* Curve = MakeCurve({{0.f, 1.f}, {500000.f, 0.8f}});
	for (const FSoundCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Bullet.SpeedOfSoundVariesWithAltitude = Case.bVaries;
		Bullet.SpeedOfSoundCurve = Case.bWithCurve ? Curve : nullptr;
		Bullet.AtmosphereType = Case.Atmosphere;
		Bullet.WorldScale = Case.WorldScale;
		EXPECT_NEAR(Bullet.GetSpeedOfSound(&World.Get(), {0.f, 0.f, 500000.f}), Case.Expected, 0.01);
	}
	// Without a curve the scaled constant is exact.
	Bullet.SpeedOfSoundVariesWithAltitude = false;
	Bullet.WorldScale = 2.f;
	ExpectSameBits(Bullet.GetSpeedOfSound(&World.Get(), FVector::ZeroVector), 68600.f);
}

TEST_F(TJBulletPhysics, UnknownOrCurvelessAtmosphereGivesTheConstantDensity)
{
	// Earth and curve settings that would give other densities at this altitude.
	Bullet.SeaLevelAirDensity = 0.9f;
	Bullet.AirDensityCurve = MakeCurve({{0.f, 1.f}, {100000.f, 0.1f}});
	const FVector Location(0.f, 0.f, 100000.f);
	const uint8 UnknownBytes[] = {3, 4, 255};
	for (const uint8 Byte : UnknownBytes)
	{
		SCOPED_TRACE(int32(Byte));
		// Copies the raw byte into the enum field, giving it values that have no named enumerator.
		// The density must then fall back to SeaLevelAirDensity, not to the curve, which would
		// give a tenth of it here.
		std::memcpy(&Bullet.AtmosphereType, &Byte, sizeof Byte);
		ExpectSameBits(Bullet.GetAirDensity(&World.Get(), Location), 0.9f);
	}
	Bullet.AtmosphereType = ETJAtmosphereType::AT_Constant;
	ExpectSameBits(Bullet.GetAirDensity(&World.Get(), Location), 0.9f);
	Bullet.AtmosphereType = ETJAtmosphereType::AT_Curve;
	Bullet.AirDensityCurve = nullptr;
	ExpectSameBits(Bullet.GetAirDensity(&World.Get(), Location), 0.9f);
}

TEST_F(TJBulletPhysics, WindIsTheClassWindEverywhere)
{
	Bullet.Wind = FVector(300.f, -20.f, 4.f);
	EXPECT_EQ(Bullet.GetWind(&World.Get(), FVector::ZeroVector), Bullet.Wind);
	EXPECT_EQ(Bullet.GetWind(&World.Get(), {1e6f, -3e5f, 2e6f}), Bullet.Wind);
}


// Altitudes are taken after adding the world origin to the local location. FlatShiftedOrigin gives
// -27500 + 30000 - 1000 = 1500. For Sphere the offset from the centre is (300, 400, 1200) with
// length 1300, and subtracting the radius of 1000 leaves 300.
TEST_F(TJBulletPhysics, AltitudeIsMeasuredInSharedCoordinates)
{
	struct FAltitudeCase
	{
		const char* Name;
		bool bSpherical;
		float SeaLevelRadius;
		FVector WorldCenter;
		FIntVector Origin;
		FVector Location;
		float Expected;
	};
	const FAltitudeCase Cases[] = {
		{"FlatAtTheCentre", false, 0.f, {0.f, 0.f, 0.f}, {0, 0, 0}, {0.f, 0.f, 2500.f}, 2500.f},
		// Only Z enters a flat altitude, of the location and of the centre alike.
		{"FlatFarAway", false, 0.f, {7e5f, -3e5f, 0.f}, {0, 0, 0}, {-9e6f, 4e6f, 2500.f}, 2500.f},
		{"FlatRaisedSea", false, 0.f, {0.f, 0.f, 1000.f}, {0, 0, 0}, {50.f, 50.f, 2500.f}, 1500.f},
		{"FlatShiftedOrigin", false, 0.f, {0.f, 0.f, 1000.f}, {40000, -80000, 30000}, {50.f, 50.f, -27500.f}, 1500.f},
		{"Sphere", true, 1000.f, {100.f, 200.f, 300.f}, {0, 0, 0}, {400.f, 600.f, 1500.f}, 300.f},
		{"SphereBelow", true, 1000.f, {100.f, 200.f, 300.f}, {0, 0, 0}, {100.f, 200.f, 800.f}, -500.f},
		{"SphereShiftedOrigin", true, 1000.f, {100.f, 200.f, 300.f}, {10, 20, 30}, {390.f, 580.f, 1470.f}, 300.f},
		// 637100000 is 637100032 in single precision; 64000 above it is exact.
		{"EarthRadius", true, 637100000.f, {0.f, 0.f, 0.f}, {0, 0, 0}, {0.f, 0.f, 637164032.f}, 64000.f},
	};
	for (const FAltitudeCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Bullet.SphericalAltitude = Case.bSpherical;
		Bullet.SeaLevelRadius = Case.SeaLevelRadius;
		Bullet.WorldCenterLocation = Case.WorldCenter;
		// The origin is assigned directly, so nothing in the world is moved; the case's Location
		// is already given relative to that origin.
		World->OriginLocation = Case.Origin;
		ExpectSameBits(Bullet.GetAltitude(&World.Get(), Case.Location), Case.Expected);
	}
}

TEST_F(TJBulletPhysics, FlatAltitudeIgnoresXAndY)
{
	Bullet.AtmosphereType = ETJAtmosphereType::AT_Earth;
	const FVector Here(0.f, 0.f, 750000.f);
	const FVector FarAway(5e7f, -8e7f, 750000.f);
	ExpectSameBits(Bullet.GetAltitude(&World.Get(), FarAway), Bullet.GetAltitude(&World.Get(), Here));
	ExpectSameBits(Bullet.GetAirDensity(&World.Get(), FarAway), Bullet.GetAirDensity(&World.Get(), Here));
}

// Measures at a marker, shifts the origin, and measures again at the marker's new local position.
// All coordinates are whole numbers below 2^24, which floats hold exactly, so the shift loses
// nothing and the results can be compared to the bit.
TEST_F(TJBulletPhysics, RebasingTheOriginKeepsAltitudeAndAtmosphere)
{
	struct FRebaseCase { const char* Name; bool bSpherical; FIntVector NewOrigin; };
	const FRebaseCase Cases[] = {
		{"FlatUp", false, {0, 0, 400000}},
		{"FlatSideways", false, {3000000, -2000000, -100000}},
		{"Sphere", true, {250000, 0, -600000}},
	};
	Bullet.AtmosphereType = ETJAtmosphereType::AT_Earth;
	Bullet.SpeedOfSoundVariesWithAltitude = true;
	Bullet.SpeedOfSoundCurve = MakeCurve({{0.f, 1.f}, {2000000.f, 0.85f}});
	Bullet.SeaLevelRadius = 10000000.f;
	Bullet.WorldCenterLocation = FVector(0.f, 0.f, -10000000.f);
	for (const FRebaseCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Bullet.SphericalAltitude = Case.bSpherical;
		// Each case starts from a zero origin, so the marker is created at the same shared
		// position and Before can serve as the zero-origin location in the check below.
		World->SetNewWorldOrigin(FIntVector::ZeroValue);
		// A marker actor stands at the place; the rebase moves it in local coordinates.
		AActor* Marker = World.CreateActor({120000.f, -64000.f, 850000.f});
		const FVector Before = Marker->GetActorLocation();
		const float Altitude = Bullet.GetAltitude(&World.Get(), Before);
		const float Density = Bullet.GetAirDensity(&World.Get(), Before);
		const float SpeedOfSound = Bullet.GetSpeedOfSound(&World.Get(), Before);

		World->SetNewWorldOrigin(Case.NewOrigin);
		const FVector After = Marker->GetActorLocation();
		// Makes sure the rebase really changed the local position; without a move the comparisons
		// that follow would prove nothing.
		ASSERT_NE(After, Before);
		EXPECT_EQ(UGameplayStatics::RebaseLocalOriginOntoZero(&World.Get(), After), Before);
		ExpectSameBits(Bullet.GetAltitude(&World.Get(), After), Altitude);
		ExpectSameBits(Bullet.GetAirDensity(&World.Get(), After), Density);
		ExpectSameBits(Bullet.GetSpeedOfSound(&World.Get(), After), SpeedOfSound);
		World->DestroyActor(Marker);
	}
	World->SetNewWorldOrigin(FIntVector::ZeroValue);
}


// Shows that the drag step gets density and wind through the replaceable hooks: the replaced
// density must be asked for once, at the location handed to UpdateVelocity.
TEST_F(TJBulletPhysics, AtmosphereOverridesReachTheDrag)
{
	NoGravity();
	std::vector<FVector> SeenLocations;
	ContentClass::OverrideHook<FAtmosphereSig>(Class, NAME_GetAirDensity,
		[&SeenLocations](UObject&, const std::function<FAtmosphereSig>&, UWorld*, FVector Location) {
			SeenLocations.push_back(Location);
			return 2.42f;
		});
	ContentClass::OverrideHook<FWindSig>(Class, NAME_GetWind,
		[](UObject&, const std::function<FWindSig>&, UWorld*, FVector) { return FVector(0.f, 0.f, 1000.f); });
	const FVector Location(10.f, 20.f, 30.f);
	const FVector Result = Update({100000.f, 0.f, 1000.f}, 0.01f, Location);
	ASSERT_EQ(SeenLocations.size(), 1u);
	EXPECT_EQ(SeenLocations[0], Location);
	// Relative to that wind the bullet flies straight along X at 100000 through twice the density.
	const double Oracle = 100000.0 - DragDeltaOracle(100000.0, 2.42, 0.25, 0.556, 0.005, 1.0, 0.01);
	// With density 2.42 the change is twice the still-air 734.45, about 1468.9. Velocity and wind
	// share the Z of 1000, so the relative Z is zero and Z stays exact.
	EXPECT_NEAR(Result.X, Oracle, Ulps(Oracle, 4.f) + 1e-6 * (100000.0 - Oracle));
	EXPECT_EQ(Result.Z, 1000.f);

	// A bullet class whose density override gives vacuum flies without drag.
	UClass* Vacuum = MakeBulletClass();
	ContentClass::OverrideHook<FAtmosphereSig>(Vacuum, NAME_GetAirDensity,
		[](UObject&, const std::function<FAtmosphereSig>&, UWorld*, FVector) { return 0.f; });
	ATJBullet& VacuumBullet = BulletDefaults(Vacuum);
	// NoGravity acts on the fixture's Bullet, so this second class needs its own gravity switched
	// off.
	VacuumBullet.OverrideGravity = true;
	VacuumBullet.Gravity = FVector::ZeroVector;
	EXPECT_EQ(VacuumBullet.UpdateVelocity(&World.Get(), Location, {100000.f, 0.f, 0.f}, 0.01f), FVector(100000.f, 0.f, 0.f));
}

// At the overridden 68600 the bullet is at Mach 1 and Cd is 0.3. The default speed of sound would
// make it Mach 2 with Cd 0.4, which the tolerance would reject.
TEST_F(TJBulletPhysics, SpeedOfSoundOverrideSetsTheMachNumber)
{
	NoGravity();
	Bullet.MachDragCurve = MakeCurve({{0.f, 0.1f}, {1.f, 0.3f}, {3.f, 0.5f}});
	ContentClass::OverrideHook<FAtmosphereSig>(Class, NAME_GetSpeedOfSound,
		[](UObject&, const std::function<FAtmosphereSig>&, UWorld*, FVector) { return 68600.f; });
	const FVector Result = Update({68600.f, 0.f, 0.f}, 0.01f);
	const double Oracle = 68600.0 - DragDeltaOracle(68600.0, 1.21, 0.3, 0.556, 0.005, 1.0, 0.01);
	EXPECT_NEAR(Result.X, Oracle, Ulps(Oracle, 4.f) + 1e-5 * (68600.0 - Oracle));
}

// The expected order is the same with and without a Mach curve: the speed of sound is asked for
// even when no curve uses it.
TEST_F(TJBulletPhysics, HooksAreDispatchedOnceEachInOrder)
{
	struct FOrderCase { const char* Name; bool bMachCurve; bool bUpdateOverride; };
	const FOrderCase Cases[] = {
		{"NoMachCurve", false, false},
		{"MachCurve", true, false},
		{"UpdateOverrideCallingSuper", false, true},
	};
	for (const FOrderCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// A new class for each case keeps recorders from an earlier case out of the list. The
		// recorders hold a reference to Calls, which lives for one loop pass, so this class must
		// not be called after that pass.
		UClass* Recorded = MakeBulletClass();
		ATJBullet& Defaults = BulletDefaults(Recorded);
		Defaults.MachDragCurve = Case.bMachCurve ? MakeCurve({{0.f, 0.2f}, {3.f, 0.4f}}) : nullptr;
		std::vector<std::string> Calls;
		ContentClass::OverrideHook<FAtmosphereSig>(Recorded, NAME_GetAirDensity,
			[&Calls](UObject&, const std::function<FAtmosphereSig>& Super, UWorld* W, FVector L) {
				Calls.push_back("GetAirDensity");
				return Super(W, L);
			});
		ContentClass::OverrideHook<FAtmosphereSig>(Recorded, NAME_GetSpeedOfSound,
			[&Calls](UObject&, const std::function<FAtmosphereSig>& Super, UWorld* W, FVector L) {
				Calls.push_back("GetSpeedOfSound");
				return Super(W, L);
			});
		ContentClass::OverrideHook<FWindSig>(Recorded, NAME_GetWind,
			[&Calls](UObject&, const std::function<FWindSig>& Super, UWorld* W, FVector L) {
				Calls.push_back("GetWind");
				return Super(W, L);
			});
		if (Case.bUpdateOverride)
		{
			ContentClass::OverrideHook<FUpdateSig>(Recorded, NAME_UpdateVelocity,
				[&Calls](UObject&, const std::function<FUpdateSig>& Super, UWorld* W, FVector L, FVector V, float Dt) {
					Calls.push_back("UpdateVelocity");
					// Calling Super runs the normal step, whose atmosphere calls are recorded
					// between the two markers. Without it the three inner entries would be
					// missing.
					const FVector Result = Super(W, L, V, Dt);
					Calls.push_back("UpdateVelocityDone");
					return Result;
				});
		}

		// The same class without the recorders gives the same velocity: recording changes nothing.
		UClass* Plain = MakeBulletClass();
		BulletDefaults(Plain).MachDragCurve = Defaults.MachDragCurve;
		const FVector Location(0.f, 0.f, 500.f);
		const FVector Velocity(90000.f, 1000.f, -300.f);
		const FVector Result = Defaults.UpdateVelocity(&World.Get(), Location, Velocity, 0.02f);
		const FVector Expected = BulletDefaults(Plain).UpdateVelocity(&World.Get(), Location, Velocity, 0.02f);
		EXPECT_EQ(Result, Expected);

		std::vector<std::string> ExpectedCalls = {"GetAirDensity", "GetSpeedOfSound", "GetWind"};
		if (Case.bUpdateOverride)
		{
			ExpectedCalls.insert(ExpectedCalls.begin(), "UpdateVelocity");
			ExpectedCalls.push_back("UpdateVelocityDone");
		}
		EXPECT_EQ(Calls, ExpectedCalls);
	}
}

// Replacing UpdateVelocity without calling Super replaces the whole step: the velocity is just
// halved, and the shared counter must stay at 0 for density, speed of sound and wind.
TEST_F(TJBulletPhysics, UpdateOverrideWithoutSuperCallsNoAtmosphereHook)
{
	int32 AtmosphereCalls = 0;
	const auto CountAtmosphere = [&AtmosphereCalls](UObject&, const std::function<FAtmosphereSig>& Super, UWorld* W, FVector L) {
		++AtmosphereCalls;
		return Super(W, L);
	};
	ContentClass::OverrideHook<FAtmosphereSig>(Class, NAME_GetAirDensity, CountAtmosphere);
	ContentClass::OverrideHook<FAtmosphereSig>(Class, NAME_GetSpeedOfSound, CountAtmosphere);
	ContentClass::OverrideHook<FWindSig>(Class, NAME_GetWind, [&AtmosphereCalls](UObject&, const std::function<FWindSig>& Super, UWorld* W, FVector L) {
		++AtmosphereCalls;
		return Super(W, L);
	});
	ContentClass::OverrideHook<FUpdateSig>(Class, NAME_UpdateVelocity,
		[](UObject&, const std::function<FUpdateSig>&, UWorld*, FVector, FVector V, float) { return V * 0.5f; });

	EXPECT_EQ(Update({1000.f, 0.f, 0.f}, 0.01f), FVector(500.f, 0.f, 0.f));
	EXPECT_EQ(AtmosphereCalls, 0);

	// A content class below it inherits the override.
	UClass* Child = MakeBulletClass(Class);
	EXPECT_EQ(BulletDefaults(Child).UpdateVelocity(&World.Get(), FVector::ZeroVector, {1000.f, 0.f, 0.f}, 0.01f), FVector(500.f, 0.f, 0.f));
	EXPECT_EQ(AtmosphereCalls, 0);
}
