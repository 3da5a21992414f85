#pragma once

#include <fmt/format.h>

#include <functional>
#include <string>

enum class ELogVerbosity : unsigned char
{
	Error,
	Warning,
	Display,
	Log,
	Verbose,
};

/// A small logger: lines go to standard error unless a sink is set (tests capture with one).
class FLog
{
public:
	using FSink = std::function<void(ELogVerbosity, const std::string& Category, const std::string& Text)>;

	static void Write(ELogVerbosity Verbosity, const char* Category, const std::string& Text);
	/// Replaces the sink; returns the previous one. An empty sink restores standard error.
	static FSink SetSink(FSink Sink);
	/// Lines above this verbosity are dropped. Default: Display.
	static void SetMaxVerbosity(ELogVerbosity Verbosity);
};

#define UE_LOG(Category, Verbosity, ...) ::FLog::Write(ELogVerbosity::Verbosity, #Category, fmt::format(__VA_ARGS__))
