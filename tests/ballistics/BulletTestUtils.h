#pragma once

#include "TJBullet.h"
#include "TestWorld.h"

#include <gtest/gtest.h>

#include <string>

/// A content bullet class derived from ATJBullet (or Parent) with a scene component as the root of
/// every bullet, as the game's bullet classes have. Each call makes a new class.
inline UClass* MakeBulletClass(UClass* Parent = nullptr)
{
	static int32 Counter = 0;
	UClass* Class = ContentClass::Create("TestBullet_" + std::to_string(Counter++), Parent ? Parent : ATJBullet::StaticClass());
	Class->ContentConstructors.push_back([](UObject& Object) {
		static_cast<AActor&>(Object).CreateComponent<USceneComponent>(FName("Root"));
	});
	return Class;
}

/// The default object of a bullet class, for setting the class's values.
inline ATJBullet& BulletDefaults(UClass* Class)
{
	return *Class->GetDefaultObject<ATJBullet>();
}

/// The number of fractions drawn from Stream since it was at Before (searching a few hundred steps).
inline int32 DrawsSince(const FRandomStream& Before, const FRandomStream& After)
{
	FRandomStream Probe = Before;
	for (int32 Draws = 0; Draws < 1000; ++Draws)
	{
		if (Probe.Seed == After.Seed)
		{
			return Draws;
		}
		Probe.MutateSeed();
	}
	return -1;
}

/// Each component of Actual within Tolerance of Expected's.
inline void ExpectNearVector(const FVector& Actual, const FVector& Expected, float Tolerance = 1e-3f)
{
	EXPECT_NEAR(Actual.X, Expected.X, Tolerance);
	EXPECT_NEAR(Actual.Y, Expected.Y, Tolerance);
	EXPECT_NEAR(Actual.Z, Expected.Z, Tolerance);
}
