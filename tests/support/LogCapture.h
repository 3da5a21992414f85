#pragma once

#include "CoreTypes.h"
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

	/// Lines that contain Text.
	int32 Count(const std::string& Text) const
	{
		int32 Found = 0;
		for (const std::string& Line : Lines)
		{
			Found += Line.find(Text) != std::string::npos ? 1 : 0;
		}
		return Found;
	}

	std::vector<std::string> Lines;

private:
	std::string Category;
	FLog::FSink Previous;
};
