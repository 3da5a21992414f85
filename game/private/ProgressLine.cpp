#include "ProgressLine.h"

#include <fmt/format.h>

#include <algorithm>

std::string FProgressLine::Update(double WallSeconds, double PlayedSeconds)
{
	if (WallSeconds < QuietSeconds || (LastShown >= 0.0 && WallSeconds - LastShown < IntervalSeconds))
	{
		return {};
	}
	LastShown = WallSeconds;
	const double Share = TotalSeconds > 0.0 ? std::clamp(PlayedSeconds / TotalSeconds, 0.0, 1.0) : 1.0;
	// Carriage return and erase to the end of the line: the line is rewritten where it stands.
	return fmt::format("\r\x1b[Kvelmorant: {:.1f} of {:.1f} s played ({:.0f}%)", PlayedSeconds, TotalSeconds, Share * 100.0);
}

std::string FProgressLine::Finish() const
{
	return LastShown >= 0.0 ? "\r\x1b[K" : "";
}
