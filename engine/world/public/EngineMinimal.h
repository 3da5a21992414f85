#pragma once

#include "Actor.h"
#include "DrawDebugHelpers.h"
#include "GameplayStatics.h"
#include "HitResult.h"
#include "PrimitiveComponent.h"
#include "World.h"
