#include "GameProject.h"

#include <filesystem>
#include <system_error>

#ifndef VELMORANT_MAPS_FROM_EXECUTABLE
#error "VELMORANT_MAPS_FROM_EXECUTABLE names the maps' folder relative to the executable's; the build defines it"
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
	// The maps travel with the game (installed or in the build tree), so the path starts from the
	// running executable rather than from where the game was built.
	std::error_code Error;
	const std::filesystem::path Executable = std::filesystem::read_symlink("/proc/self/exe", Error);
	const std::filesystem::path Maps = std::filesystem::path(VELMORANT_MAPS_FROM_EXECUTABLE);
	const std::filesystem::path Map = Error ? Maps / "range.json" : Executable.parent_path() / Maps / "range.json";
	return Map.lexically_normal().string();
}
