#pragma once

#include "UObjectMinimal.h"

/// Surface properties that traces report and bodies simulate with.
class UPhysicalMaterial : public UObject
{
	DECLARE_CLASS(UPhysicalMaterial, UObject)

public:
	/// Friction coefficient for simulation.
	float Friction = 0.7f;
	/// Bounciness for simulation, 0 to 1.
	float Restitution = 0.3f;
	/// g/cm³; gives the mass of simulating bodies from their volume.
	float Density = 1.0f;
};
