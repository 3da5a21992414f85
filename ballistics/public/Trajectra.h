#pragma once

#include "ModuleManager.h"

/// The ballistics module object. Holds no data; its types register at static initialisation,
/// before the engine loads it.
class FTrajectraModule : public IModuleInterface
{
public:
	/// Nothing to start: the module's types are registered already.
	void StartupModule() override;
	/// Nothing to release.
	void ShutdownModule() override;
};
