#pragma once

#include "ModuleManager.h"

#include <string>
#include <vector>

/// The modules of the Velmorant project: its primary game module (Default phase) and the
/// Trajectra plug-in's module (PreDefault, before any content uses its classes).
std::vector<FModuleDescriptor> GetVelmorantModules();

/// The map played when none is given: range.json among the maps that travel with the game
/// (share/velmorant/maps beside the folder of the running executable, installed or in the build
/// tree), as an absolute path, so the game finds it from any working directory.
std::string GetDefaultMapPath();
