#pragma once

#include "Class.h"
#include "Containers.h"
#include "Delegate.h"
#include "Dispatch.h"
#include "Object.h"
#include "ObjectArray.h"
#include "Reflection.h"
#include "SubclassOf.h"
#include "WeakObjectPtr.h"
