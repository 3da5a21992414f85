/*
 * Sends each log line to the installed sink or, without one, to standard error, and backs the
 * check and ensure macros. One mutex guards the sink and the verbosity limit, and stays held while
 * a line is written. A failed check ends the process, while a failed ensure logs through the same
 * path and lets the caller go on.
 */
#include "CoreTypes.h"
#include "Logging.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <utility>

namespace
{
std::mutex GLogMutex;
FLog::FSink GSink;
ELogVerbosity GMaxVerbosity = ELogVerbosity::Display;

const char* VerbosityName(ELogVerbosity Verbosity)
{
	switch (Verbosity)
	{
	case ELogVerbosity::Error: return "Error";
	case ELogVerbosity::Warning: return "Warning";
	case ELogVerbosity::Display: return "Display";
	case ELogVerbosity::Log: return "Log";
	case ELogVerbosity::Verbose: return "Verbose";
	}
	return "Log";
}
}

void FLog::Write(ELogVerbosity Verbosity, const char* Category, const std::string& Text)
{
	std::lock_guard Lock(GLogMutex);
	// The sink also gets lines above GMaxVerbosity, which limits standard error alone. It runs
	// under GLogMutex, so it must not log or call SetSink.
	if (GSink)
	{
		GSink(Verbosity, Category, Text);
		return;
	}
	if (Verbosity > GMaxVerbosity)
	{
		return;
	}
	std::fprintf(stderr, "%s: %s: %s\n", Category, VerbosityName(Verbosity), Text.c_str());
}

FLog::FSink FLog::SetSink(FSink Sink)
{
	std::lock_guard Lock(GLogMutex);
	return std::exchange(GSink, std::move(Sink));
}

void FLog::SetMaxVerbosity(ELogVerbosity Verbosity)
{
	std::lock_guard Lock(GLogMutex);
	GMaxVerbosity = Verbosity;
}

namespace Trajectra::Private
{
void CheckFailed(const char* Expr, const char* File, int Line)
{
	std::fprintf(stderr, "Assertion failed: %s [%s:%d]\n", Expr, File, Line);
	std::fflush(stderr);
	std::abort();
}

bool EnsureFailed(const char* Expr, const char* File, int Line)
{
	static std::mutex Mutex;
	static std::set<std::pair<const char*, int>> Reported;
	{
		std::lock_guard Lock(Mutex);
		if (!Reported.emplace(File, Line).second)
		{
			return false;
		}
	}
	FLog::Write(ELogVerbosity::Error, "LogEnsure", fmt::format("Ensure failed: {} [{}:{}]", Expr, File, Line));
	return false;
}
}
