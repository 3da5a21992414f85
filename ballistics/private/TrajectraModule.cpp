#include "Trajectra.h"

void FTrajectraModule::StartupModule()
{
}

void FTrajectraModule::ShutdownModule()
{
}

// The registrant creates the module with a non-throwing new, so a failed allocation yields null
// and the module manager reports the module as not started.
IMPLEMENT_MODULE(FTrajectraModule, Trajectra)
