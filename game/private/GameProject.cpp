#include "GameProject.h"

#ifndef VELMORANT_SOURCE_DIR
#error "VELMORANT_SOURCE_DIR names the source tree; the build defines it"
#endif

// The primary game module has no code of its own: content does everything.
IMPLEMENT_PRIMARY_GAME_MODULE(FDefaultGameModuleImpl, Velmorant, "Velmorant")

std::vector<FModuleDescriptor> GetVelmorantModules()
{
	return {
		{"Velmorant", ELoadingPhase::Default, false},
		{"Trajectra", ELoadingPhase::PreDefault, true},
	};
}

std::string GetDefaultMapPath()
{
	return std::string(VELMORANT_SOURCE_DIR) + "/content/maps/range.json";
}
