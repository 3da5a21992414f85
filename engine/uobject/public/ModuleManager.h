#pragma once

#include "CoreMinimal.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

/// The interface every code module implements. The defaults do nothing.
class IModuleInterface
{
public:
	virtual ~IModuleInterface() = default;
	virtual void StartupModule() {}
	virtual void PreUnloadCallback() {}
	virtual void PostLoadCallback() {}
	virtual void ShutdownModule() {}
	virtual bool SupportsDynamicReloading() { return true; }
	virtual bool SupportsAutomaticShutdown() { return true; }
	virtual bool IsGameModule() const { return false; }
};

/// The module implementation for modules without code of their own.
class FDefaultModuleImpl : public IModuleInterface
{
};

/// The same, for game modules.
class FDefaultGameModuleImpl : public FDefaultModuleImpl
{
public:
	bool IsGameModule() const override { return true; }
};

/// When a module loads, as its descriptor names it.
enum class ELoadingPhase : uint8
{
	EarliestPossible,
	PostConfigInit,
	PostSplashScreen,
	PreEarlyLoadingScreen,
	PreLoadingScreen,
	PreDefault,
	Default,
	PostDefault,
	PostEngineInit,
};

/// A module named by the project or by one of its plug-ins.
struct FModuleDescriptor
{
	std::string Name;
	ELoadingPhase LoadingPhase = ELoadingPhase::Default;
	bool bFromPlugin = false;
};

/// Statically linked modules, registered at static initialisation, loaded phase by phase and shut
/// down in reverse load order.
class FModuleManager
{
public:
	using FInitializeModule = std::function<IModuleInterface*()>;

	static FModuleManager& Get();

	/// Records a statically linked module (name + creation routine). Nothing loads yet.
	void RegisterStaticallyLinkedModule(const std::string& Name, FInitializeModule Initialize);
	bool IsRegistered(const std::string& Name) const;

	/// Loads every module of Descriptors that names Phase: the project's first, then the plug-ins',
	/// each group in its listed order. Returns false when a module is not linked into the program.
	[[nodiscard]] bool LoadModulesForPhase(ELoadingPhase Phase, const std::vector<FModuleDescriptor>& Descriptors);
	/// Creates the module, then calls its start-up. Null when it is not linked or creation failed.
	IModuleInterface* LoadModule(const std::string& Name);
	IModuleInterface* GetModule(const std::string& Name) const;
	bool IsModuleLoaded(const std::string& Name) const { return GetModule(Name) != nullptr; }

	/// Shuts every loaded module down in reverse load order and frees it.
	void UnloadModulesAtShutdown();

	/// Module names in the order they were loaded.
	std::vector<std::string> GetLoadOrder() const;

	/// Listeners of loads and shut-downs (tests and the game's log).
	std::function<void(const std::string& Name, bool bLoaded)> OnModuleEvent;

private:
	struct FRegistrant
	{
		std::string Name;
		FInitializeModule Initialize;
	};
	struct FLoaded
	{
		std::string Name;
		std::unique_ptr<IModuleInterface> Module;
	};
	std::vector<FRegistrant> Registrants;
	std::vector<FLoaded> Loaded;
};

/// Registers a statically linked module at static initialisation.
template <typename ModuleClass>
class FStaticallyLinkedModuleRegistrant
{
public:
	explicit FStaticallyLinkedModuleRegistrant(const char* ModuleName)
	{
		FModuleManager::Get().RegisterStaticallyLinkedModule(ModuleName, []() -> IModuleInterface* {
			return new (std::nothrow) ModuleClass();
		});
	}
};

#define IMPLEMENT_MODULE(ModuleImplClass, ModuleName) \
	static FStaticallyLinkedModuleRegistrant<ModuleImplClass> ModuleRegistrant##ModuleName(#ModuleName);

#define IMPLEMENT_GAME_MODULE(ModuleImplClass, ModuleName) IMPLEMENT_MODULE(ModuleImplClass, ModuleName)

#define IMPLEMENT_PRIMARY_GAME_MODULE(ModuleImplClass, ModuleName, GameName) IMPLEMENT_MODULE(ModuleImplClass, ModuleName)
