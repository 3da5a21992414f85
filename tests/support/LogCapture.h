#pragma once

#include "Logging.h"

#include <string>
#include <utility>
#include <vector>

/// Collects the lines of one log category while it lives, and restores the sink before it.
class FLogCapture
{
public:
	explicit FLogCapture(std::string InCategory) : Category(std::move(InCategory))
	{
		Previous = FLog::SetSink([this](ELogVerbosity, const std::string& LineCategory, const std::string& Text) {
			if (LineCategory == Category)
			{
				Lines.push_back(Text);
			}
		});
	}
	~FLogCapture() { FLog::SetSink(std::move(Previous)); }
	FLogCapture(const FLogCapture&) = delete;
	FLogCapture& operator=(const FLogCapture&) = delete;

	std::vector<std::string> Lines;

private:
	std::string Category;
	FLog::FSink Previous;
};
