/*
 * Starts and stops modules that have registered an initialiser under a name. LoadModulesForPhase
 * selects the descriptors of one phase and passes their names to LoadModule, which runs the
 * initialiser, records the module in Loaded and starts it. Loaded keeps the load order, and
 * shutdown takes it from the back, so later modules stop before the earlier ones they may use.
 */
#include "ModuleManager.h"

#include <algorithm>

FModuleManager& FModuleManager::Get()
{
	static FModuleManager Instance;
	return Instance;
}

void FModuleManager::RegisterStaticallyLinkedModule(const std::string& Name, FInitializeModule Initialize)
{
	Registrants.push_back({Name, std::move(Initialize)});
}

bool FModuleManager::IsRegistered(const std::string& Name) const
{
	return std::any_of(Registrants.begin(), Registrants.end(), [&](const FRegistrant& R) { return R.Name == Name; });
}

bool FModuleManager::LoadModulesForPhase(ELoadingPhase Phase, const std::vector<FModuleDescriptor>& Descriptors)
{
	bool bAllLoaded = true;
	// Modules outside plugins load first: a list of plugin Alpha, then non-plugin Beta, starts
	// Beta before Alpha.
	for (const bool bPlugins : {false, true})
	{
		for (const FModuleDescriptor& Descriptor : Descriptors)
		{
			if (Descriptor.LoadingPhase == Phase && Descriptor.bFromPlugin == bPlugins && !IsModuleLoaded(Descriptor.Name))
			{
				if (!LoadModule(Descriptor.Name))
				{
					UE_LOG(LogModuleManager, Error, "Module '{}' is not linked into this program or failed to start", Descriptor.Name);
					bAllLoaded = false;
				}
			}
		}
	}
	return bAllLoaded;
}

IModuleInterface* FModuleManager::LoadModule(const std::string& Name)
{
	if (IModuleInterface* Existing = GetModule(Name))
	{
		return Existing;
	}
	const auto It = std::find_if(Registrants.begin(), Registrants.end(), [&](const FRegistrant& R) { return R.Name == Name; });
	if (It == Registrants.end())
	{
		return nullptr;
	}
	std::unique_ptr<IModuleInterface> Module(It->Initialize());
	if (!Module)
	{
		return nullptr;
	}
	IModuleInterface* Raw = Module.get();
	// Listed before StartupModule runs, so code called from there can already find the module by
	// name.
	Loaded.push_back({Name, std::move(Module)});
	Raw->StartupModule();
	UE_LOG(LogModuleManager, Log, "Loaded module {}", Name);
	if (OnModuleEvent)
	{
		OnModuleEvent(Name, true);
	}
	return Raw;
}

IModuleInterface* FModuleManager::GetModule(const std::string& Name) const
{
	const auto It = std::find_if(Loaded.begin(), Loaded.end(), [&](const FLoaded& L) { return L.Name == Name; });
	return It != Loaded.end() ? It->Module.get() : nullptr;
}

void FModuleManager::UnloadModulesAtShutdown()
{
	while (!Loaded.empty())
	{
		// Taken off the list before its callbacks, so GetModule no longer finds it, yet kept alive
		// by Last until the event is sent.
		FLoaded Last = std::move(Loaded.back());
		Loaded.pop_back();
		Last.Module->PreUnloadCallback();
		Last.Module->ShutdownModule();
		if (OnModuleEvent)
		{
			OnModuleEvent(Last.Name, false);
		}
	}
}

std::vector<std::string> FModuleManager::GetLoadOrder() const
{
	std::vector<std::string> Names;
	for (const FLoaded& L : Loaded)
	{
		Names.push_back(L.Name);
	}
	return Names;
}
