#pragma once

// Shared by the benchmark programs: one core, medians of repeated timings, and a main that tears
// down what the benchmarks built while the object system still stands.
#include "EngineMinimal.h"

#include <benchmark/benchmark.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace BenchSupport
{
/// Pins the process to the first core it may run on (the one `taskset -c N` gives it), so that
/// every figure of a run comes from one core and its caches.
inline void PinToOneCore()
{
	cpu_set_t Allowed;
	CPU_ZERO(&Allowed);
	if (sched_getaffinity(0, sizeof(Allowed), &Allowed) != 0)
	{
		return;
	}
	for (int Core = 0; Core < CPU_SETSIZE; ++Core)
	{
		if (CPU_ISSET(Core, &Allowed))
		{
			cpu_set_t One;
			CPU_ZERO(&One);
			CPU_SET(Core, &One);
			if (sched_setaffinity(0, sizeof(One), &One) == 0)
			{
				std::fprintf(stderr, "pinned to core %d\n", Core);
			}
			return;
		}
	}
}

/// Seconds of one call of Work.
inline double TimeOnce(const std::function<void()>& Work)
{
	const auto Start = std::chrono::steady_clock::now();
	Work();
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

/// The median of Samples (which it sorts); 0 for none. On a shared machine a median ignores the
/// runs that another process slowed down.
inline double Median(std::vector<double>& Samples)
{
	if (Samples.empty())
	{
		return 0.0;
	}
	std::sort(Samples.begin(), Samples.end());
	const size_t Middle = Samples.size() / 2;
	return Samples.size() % 2 ? Samples[Middle] : 0.5 * (Samples[Middle - 1] + Samples[Middle]);
}

/// Work run before the program returns from main, while the object system still stands: worlds
/// kept by the benchmarks go there, not to static destructors that run after it.
inline std::vector<std::function<void()>>& TearDowns()
{
	static std::vector<std::function<void()>> Functions;
	return Functions;
}

inline int Main(int ArgCount, char** Args)
{
	PinToOneCore();
	benchmark::Initialize(&ArgCount, Args);
	if (benchmark::ReportUnrecognizedArguments(ArgCount, Args))
	{
		return 1;
	}
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	for (auto It = TearDowns().rbegin(); It != TearDowns().rend(); ++It)
	{
		(*It)();
	}
	TearDowns().clear();
	FUObjectArray::Get().CollectGarbage();
	return 0;
}
}

#define TRAJECTRA_BENCHMARK_MAIN() \
	int main(int ArgCount, char** Args) { return BenchSupport::Main(ArgCount, Args); }
