#pragma once

#include "Color.h"
#include "CoreTypes.h"
#include "Logging.h"
#include "Name.h"
#include "OnScreenDebug.h"
#include "Quat.h"
#include "RandomStream.h"
#include "Rotator.h"
#include "Transform.h"
#include "UnrealMath.h"
#include "Vector.h"
